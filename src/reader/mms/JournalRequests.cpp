/*
 * Builds the two MMS requests of the journal readers, a journal read and a date-range call, as
 * finished byte arrays. A constant table indexed by journal kind supplies the name prefix, handle
 * width and invoke IDs, and the handle fields supply the rest of the name. For a read,
 * chooseCountForm settles the width of the count; readJournalRequest then caps the count to that
 * form, picks the invoke ID and nests the fields as tag-length-value elements for
 * confirmedRequest. rangeRequest puts the same name and two digit-coded dates into a text
 * argument. JournalRequestBuffer keeps a copy of the request handed to it.
 */
#include "reader/mms/JournalRequests.h"

#include "reader/mms/MmsCodec.h"
#include "reader/mms/MmsDecode.h"

#include <limits>

namespace quorvel::reader {

namespace {

using K = JournalKind;

// Kind, prefix, width, mode 0 id, range id, 1-byte ids, 2-byte ids, reply waits, second wait, range
// pauses, pumping pauses, exchange-end wait, mode 0 progress maximum, rising id.
const JournalTemplate kTemplates[kJournalKindCount] = {
    {K::QSonicHourly, "ArchiveFiscal_I01_GR01_", 8, 57, 953, {297, 297}, {733, 733}, {1700, 1700, 1700}, 0,
     {0, 1000, 1000}, {false, false, false}, 0, 1500, false},
    {K::QSonicDaily, "ArchiveFiscal_I01_GR02_", 8, 57, 953, {297, 297}, {733, 733}, {1700, 1700, 1700}, 0,
     {0, 1000, 1000}, {false, false, false}, 0, 1500, false},
    {K::QSonicErrors, "ArchiveFiscal_I01_GR13_", 8, 2627, 1425, {1890, 1890}, {733, 733}, {1000, 1000, 1000},
     0, {0, 1000, 1000}, {false, false, false}, 0, 1500, false},
    {K::Events, "LogArchive_I01_GR10_", 8, 45, 47, {1769, 31}, {5246, 49}, {1000, 1000, 1800}, 1400,
     {0, 1700, 1000}, {false, true, false}, 0, 700, true},
    {K::SysParamChanges, "LogArchive_I01_GR01_", 8, 846, 47, {846, 49}, {950, 49}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 0, 700, false},
    {K::MetParamChanges, "LogArchive_I01_GR02_", 8, 532, 47, {846, 49}, {950, 49}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 0, 1500, false},
    {K::Fc1IntervalStream1, "Archive_I01_GR", 11, 1021, 858, {349, 349}, {349, 349}, {1000, 1000, 1700}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1IntervalStream2, "Archive_I01_GR", 11, 1232, 858, {349, 349}, {349, 349}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1DailyStream1, "Archive_I01_GR", 11, 1087, 858, {349, 349}, {349, 349}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1DailyStream2, "Archive_I01_GR", 11, 1325, 858, {349, 349}, {349, 349}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1MonthlyStream1, "Archive_I01_GR", 11, 1140, 858, {349, 349}, {349, 349}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1MonthlyStream2, "Archive_I01_GR", 11, 1382, 858, {349, 349}, {349, 349}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
    {K::Fc1GasQuality, "Archive_I01_GR", 11, 67, 858, {349, 349}, {625, 625}, {1000, 1000, 1000}, 0,
     {0, 1000, 1000}, {false, false, false}, 900, 1500, false},
};

// The length goes into one byte, which BER reads as a plain length only up to 127, so the content
// must stay below 128 bytes. The longest journal name, 23 + 8 = 31 bytes, gives 80 1F and then the
// name.
QByteArray tlv(quint8 tag, const QByteArray &content)
{
  return QByteArray(1, char(tag)) + char(content.size()) + content;
}

}  // namespace

// Indexes by the enum value without looking at the row's own kind field, so the table rows must
// stay in the order of JournalKind, and a new kind needs its row at the matching position.
const JournalTemplate &journalTemplate(JournalKind kind) { return kTemplates[int(kind)]; }

QByteArray &JournalHandles::handle(JournalKind kind)
{
  switch (kind) {
  case K::QSonicHourly: return ArcHandleHours;
  case K::QSonicDaily: return ArcHandleDaily;
  case K::QSonicErrors: return ArcHandleError;
  case K::Events: return ArcHandleEvent;
  case K::SysParamChanges: return ArcHandleSysParam;
  case K::MetParamChanges: return ArcHandleMetParam;
  case K::Fc1IntervalStream1: return ArcHandleIntervalArcFCS1;
  case K::Fc1IntervalStream2: return ArcHandleIntervalArcFCS2;
  case K::Fc1DailyStream1: return ArcHandleDailyArcFCS1;
  case K::Fc1DailyStream2: return ArcHandleDailyArcFCS2;
  case K::Fc1MonthlyStream1: return ArcHandleMonthlyArcFCS1;
  case K::Fc1MonthlyStream2: return ArcHandleMonthlyArcFCS2;
  case K::Fc1GasQuality: return ArcHandleIntervalGQArcFC;
  }
  // Reached only by a value outside the enum, since the switch has a case for every kind.
  return ArcHandleHours;
}

const QByteArray &JournalHandles::handle(JournalKind kind) const
{
  // The non-const overload picks a field and writes nothing, so the cast leaves the object
  // unchanged and the switch exists once.
  return const_cast<JournalHandles *>(this)->handle(kind);
}

QByteArray JournalHandles::journalName(JournalKind kind) const
{
  const JournalTemplate &t = journalTemplate(kind);
  // Cutting first keeps the padding length on the next line from going negative. The name thus has
  // a fixed length per kind, 14 + 11 = 25 bytes for an FC1 journal, even while its handle is still
  // zero bytes.
  QByteArray h = handle(kind).left(t.handleWidth);
  h.append(QByteArray(t.handleWidth - h.size(), '\0'));
  return QByteArray(t.prefix) + h;
}

std::optional<qint64> JournalReadOptions::count() const
{
  // An empty text would pass the digit loop, fail the conversion and come out as the maximum, so
  // it is sorted out first.
  if (edtKolvoZap.isEmpty())
    return std::nullopt;
  // toLongLong would also take a sign or surrounding blanks; with this check "-5" and "+5" give no
  // count.
  for (QChar c : edtKolvoZap)
    if (c < u'0' || c > u'9')
      return std::nullopt;
  bool ok = false;
  const qint64 n = edtKolvoZap.toLongLong(&ok);
  if (!ok)
    return kMaxKolvoZap;  // more digits than a 64-bit number holds
  // The maximum is a ceiling, not an error: "70000" gives 65000, while "0" passes through as 0.
  return qMin(n, kMaxKolvoZap);
}

std::pair<QDateTime, QDateTime> rangeDates(JournalReadMode mode, const JournalReadOptions &options,
                                           const QDateTime &now)
{
  // The start takes the time spec of now, so a UTC now gets a UTC start. Any other mode, Whole
  // included, gets the two picker dates.
  if (mode == JournalReadMode::LastRecords)
    return {QDateTime(kJournalsBegin, QTime(0, 0), now.timeSpec()), now};
  return {options.dtpBeginDate, options.dtpEndDate};
}

QByteArray rangeDateDigits(const QDateTime &dateTime)
{
  // Qt formats an invalid date or time as empty text, so such a value collects too few digits and
  // ends in the exception below.
  const QString text = dateTime.date().toString(QStringLiteral("dd.MM.yy")) + u' ' +
                       dateTime.time().toString(QStringLiteral("HH:mm:ss"));
  QByteArray collected;
  for (QChar c : text) {
    if (c == u'.' || c == u':' || c == u' ')
      continue;
    collected.append(char(ReplaceBytestoAscii(QStringView(&c, 1))));
    if (collected.size() == 12)
      break;
  }
  if (collected.size() != 12)
    throw common::ConversionError(QStringLiteral("Invalid range date"));
  // Swaps day and year and leaves the rest in place: 05.03.24 14:07:09 is collected as
  // 050324140709 and comes out as 240305140709.
  static const int order[12] = {4, 5, 2, 3, 0, 1, 6, 7, 8, 9, 10, 11};
  QByteArray out(12, '\0');
  for (int i = 0; i < 12; ++i)
    out[i] = collected[order[i]];
  return out;
}

CountForm chooseCountForm(JournalReadMode mode, qint64 firstCount)
{
  if (mode == JournalReadMode::Whole)
    return CountForm::FourBytes;
  // The limit is what an unsigned byte holds, not what sendableCount lets through: a first count
  // of 200 stays in the one-byte form and is sent as 127, while 300 takes two bytes.
  return firstCount > 255 ? CountForm::TwoBytes : CountForm::OneByte;
}

qint64 sendableCount(CountForm form, qint64 count)
{
  // The caps are the largest values whose top bit is clear at the given width, 7F, 7F FF and 7F FF
  // FF FF. A negative count becomes 0.
  const qint64 cap = form == CountForm::OneByte    ? 127
                     : form == CountForm::TwoBytes ? 32767
                                                   : std::numeric_limits<qint32>::max();
  return qBound<qint64>(0, count, cap);
}

quint32 readJournalInvokeId(JournalKind kind, JournalReadMode mode, CountForm form)
{
  const JournalTemplate &t = journalTemplate(kind);
  // The four-byte form has no entry in the per-mode arrays, so it gets the whole-journal ID in
  // whatever mode it is asked for.
  if (mode == JournalReadMode::Whole || form == CountForm::FourBytes)
    return t.wholeInvokeId;
  // The arrays leave out mode 0, so LastRecords is index 0 and BetweenDates index 1: a one-byte
  // read of the event journal uses 1769 or 31.
  const int m = mode == JournalReadMode::LastRecords ? 0 : 1;
  return form == CountForm::OneByte ? t.oneByteInvokeId[m] : t.twoByteInvokeId[m];
}

QByteArray readJournalRequest(const JournalHandles &handles, const ReadJournalParams &p)
{
  const QByteArray name = handles.journalName(p.kind);
  const quint32 start = quint32(p.startEntry);
  QByteArray startBytes;
  // The start entry goes out least significant byte first, the order in which entry numbers come
  // back in replies: entry 300 is 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    startBytes.append(char((start >> (8 * i)) & 0xFF));
  const quint32 count = quint32(sendableCount(p.form, p.count));
  const int width = p.form == CountForm::FourBytes ? 4 : p.form == CountForm::TwoBytes ? 2 : 1;
  QByteArray countBytes;
  // The count is a BER integer and goes out most significant byte first, the reverse of the start
  // entry: 300 in two bytes is 01 2C.
  for (int i = width - 1; i >= 0; --i)
    countBytes.append(char((count >> (8 * i)) & 0xFF));
  // An hourly whole-journal read adds up to 35 + 8 + 8 = 51 bytes, within the single length byte
  // written after the two-byte tag BF 41.
  const QByteArray body = tlv(0xA0, tlv(0x80, name)) + tlv(0xA1, tlv(0x81, startBytes)) +
                          tlv(0xA2, tlv(0x81, countBytes));
  const quint32 id = p.invokeId.value_or(readJournalInvokeId(p.kind, p.mode, p.form));
  return confirmedRequest(id, QByteArray("\xBF\x41", 2) + char(body.size()) + body);
}

QByteArray rangeRequest(const JournalHandles &handles, JournalKind kind, const QDateTime &from,
                        const QDateTime &to, std::optional<quint32> invokeId)
{
  // The text is joined as a QByteArray, so zero bytes of an unfilled handle stay in it. For the
  // hourly journal it has 11 + 31 + 27 = 69 bytes, and the body below 9 + 71 = 80. An invalid date
  // throws before anything is built.
  const QByteArray argument = "ArchRange(:" + handles.journalName(kind) + ',' + rangeDateDigits(from) + ',' +
                              rangeDateDigits(to) + ')';
  const QByteArray body = tlv(0x80, "PI_Info") + tlv(0x81, argument);
  return confirmedRequest(invokeId.value_or(journalTemplate(kind).rangeInvokeId),
                          QByteArray("\xBF\x28", 2) + char(body.size()) + body);
}

void JournalRequestBuffer::clear() { std::fill(bufMMSArch.begin(), bufMMSArch.begin() + 101, 0); }

QByteArray JournalRequestBuffer::put(const QByteArray &request)
{
  // Checked before the copy, so a refused request leaves the buffer as it was; exactly kSize bytes
  // still fit.
  if (request.size() > kSize)
    throw MmsEncodeError(QStringLiteral("MMS: a request of %1 bytes does not fit the request buffer")
                             .arg(request.size()));
  // Bytes behind the request keep their earlier content, so the length to send must come from the
  // returned array and not from the buffer.
  std::copy(request.begin(), request.end(), bufMMSArch.begin());
  return request;
}

}  // namespace quorvel::reader
