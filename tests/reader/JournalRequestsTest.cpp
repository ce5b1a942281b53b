// ReadJournal and range requests of the thirteen journal kinds.

#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsCodec.h"

#include "MmsTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel::reader;
// Pins down, byte for byte, the requests built for reading device journals over MMS, without a
// connection. One test compares complete packets with literal hex, the next checks packet length
// and invoke ID per journal kind and mode, and the rest cover start entries, count encoding,
// invoke ID wrap, date ranges, option parsing and the send buffer. The tests share no state, but
// within a test one parameter object is often changed step by step, so a later check inherits the
// fields set earlier.
constexpr auto dt = quorvel::testing::utcTime;
using quorvel::testing::hex;
using quorvel::testing::qsonicHandles;

TEST(JournalRequests, WorkedHourlyTemplates)
{
  // The handle bytes become the last part of the journal name: 23 prefix characters plus 8 from
  // the handle give 31, the 1F in the expected packets.
  const JournalHandles h = qsonicHandles();
  const QByteArray name = QByteArray("ArchiveFiscal_I01_GR01_") + "0A1B2C3D";
  // The entry number travels as four bytes, low byte first: 513 is 0x0201, hence 01 02 00 00.
  const QByteArray start = hex("01 02 00 00");  // entry 513

  ReadJournalParams p;
  p.startEntry = 513;
  const QByteArray whole = readJournalRequest(h, p);
  EXPECT_EQ(whole, hex("03 00 00 4F 02 F0 80 01 00 01 00 61 42 30 40 02 01 03 A0 3B A0 39 02 01 39 BF 41 33 A0 21 "
                       "80 1F") + name + hex("A1 06 81 04") + start + hex("A2 06 81 04 7F FF FF FF"));

  // Start entry 513 carries over from the whole read. The one-byte count saves three bytes against
  // the four-byte 7F FF FF FF, while invoke ID 297 needs two bytes instead of one, so the packet
  // goes from 79 to 77 bytes.
  p.mode = JournalReadMode::LastRecords;
  p.form = CountForm::OneByte;
  p.count = 100;
  EXPECT_EQ(readJournalRequest(h, p),
            hex("03 00 00 4D 02 F0 80 01 00 01 00 61 40 30 3E 02 01 03 A0 39 A0 37 02 02 01 29 BF 41 30 A0 21 80 1F") +
                name + hex("A1 06 81 04") + start + hex("A2 03 81 01 64"));

  // Unlike the start entry, the count is sent high byte first: 300 is 01 2C.
  p.form = CountForm::TwoBytes;
  p.count = 300;
  EXPECT_EQ(readJournalRequest(h, p),
            hex("03 00 00 4E 02 F0 80 01 00 01 00 61 41 30 3F 02 01 03 A0 3A A0 38 02 02 02 DD BF 41 31 A0 21 80 1F") +
                name + hex("A1 06 81 04") + start + hex("A2 04 81 02 01 2C"));

  // A range request carries the journal name and both dates as text. 11 characters of
  // "ArchRange(:", 31 of name and 27 of dates and punctuation make 69, the 45 after tag 81.
  const QByteArray range = rangeRequest(h, JournalKind::QSonicHourly, dt("31.12.2024 23:59:58"),
                                        dt("01.01.2025 00:00:00"));
  EXPECT_EQ(range, hex("03 00 00 6D 02 F0 80 01 00 01 00 61 60 30 5E 02 01 03 A0 59 A0 57 02 02 03 B9 BF 28 50 80 07") +
                       "PI_Info" + hex("81 45") + "ArchRange(:" + name + ",241231235958,250101000000)");
}

TEST(JournalRequests, LengthsAndInvokeIdsOfEveryKind)
{
  using K = JournalKind;
  // mode 0, range, mode 1 one-byte, mode 2 one-byte, mode 1 two-byte, mode 2 two-byte: length / invoke ID.
  const struct {
    K kind;
    // Lengths within a column differ by name length and by invoke ID size, since a BER integer
    // above 127 takes a second byte. Events in mode 1 has ID 1769 and 74 bytes, in mode 2 ID 31
    // and 73 bytes.
    int len[6];
    quint32 id[6];
  } rows[] = {
      {K::QSonicHourly, {79, 109, 77, 77, 78, 78}, {57, 953, 297, 297, 733, 733}},
      {K::QSonicDaily, {79, 109, 77, 77, 78, 78}, {57, 953, 297, 297, 733, 733}},
      {K::QSonicErrors, {80, 109, 77, 77, 78, 78}, {2627, 1425, 1890, 1890, 733, 733}},
      {K::Events, {76, 105, 74, 73, 75, 74}, {45, 47, 1769, 31, 5246, 49}},
      {K::SysParamChanges, {77, 105, 74, 73, 75, 74}, {846, 47, 846, 49, 950, 49}},
      {K::MetParamChanges, {77, 105, 74, 73, 75, 74}, {532, 47, 846, 49, 950, 49}},
      {K::Fc1IntervalStream1, {74, 103, 71, 71, 72, 72}, {1021, 858, 349, 349, 349, 349}},
      {K::Fc1IntervalStream2, {74, 103, 71, 71, 72, 72}, {1232, 858, 349, 349, 349, 349}},
      {K::Fc1DailyStream1, {74, 103, 71, 71, 72, 72}, {1087, 858, 349, 349, 349, 349}},
      {K::Fc1DailyStream2, {74, 103, 71, 71, 72, 72}, {1325, 858, 349, 349, 349, 349}},
      {K::Fc1MonthlyStream1, {74, 103, 71, 71, 72, 72}, {1140, 858, 349, 349, 349, 349}},
      {K::Fc1MonthlyStream2, {74, 103, 71, 71, 72, 72}, {1382, 858, 349, 349, 349, 349}},
      {K::Fc1GasQuality, {73, 103, 71, 71, 72, 72}, {67, 858, 349, 349, 625, 625}},
  };
  const JournalHandles h;
  const QDateTime t = dt("01.02.2025 10:00:00");
  for (const auto &row : rows) {
    const int k = int(row.kind);
    QList<QByteArray> got;
    ReadJournalParams p;
    p.kind = row.kind;
    got << readJournalRequest(h, p) << rangeRequest(h, row.kind, t, t);
    // The nesting order matters: form outside, mode inside, so that results are appended in the
    // column order of the table.
    for (auto [form, count] : {std::pair{CountForm::OneByte, 10}, std::pair{CountForm::TwoBytes, 300}})
      for (auto mode : {JournalReadMode::LastRecords, JournalReadMode::BetweenDates}) {
        p.mode = mode;
        p.form = form;
        p.count = count;
        got << readJournalRequest(h, p);
      }
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(got[i].size(), row.len[i]) << "kind " << k << " column " << i;
      // Byte 3 is the low byte of the 16-bit TPKT length, which counts the whole packet including
      // its header. It is enough here because the expected lengths stay below 256.
      EXPECT_EQ(quint8(got[i][3]), row.len[i]) << "kind " << k << " column " << i;
      EXPECT_EQ(requestInvokeId(got[i]), row.id[i]) << "kind " << k << " column " << i;
    }
    // The name goes as prefix + handle of the kind's width (zero bytes before the association).
    EXPECT_TRUE(got[0].contains(QByteArray(journalTemplate(row.kind).prefix) +
                                QByteArray(journalTemplate(row.kind).handleWidth, '\0')));
  }
}

TEST(JournalRequests, StartEntryAndCountForms)
{
  const JournalHandles h = qsonicHandles();
  ReadJournalParams p;
  p.mode = JournalReadMode::LastRecords;
  // A negative start entry goes out as 32-bit two's complement: -49 is 0xFFFFFFCF, low byte first
  // CF FF FF FF.
  p.startEntry = -49;
  p.form = chooseCountForm(p.mode, 300);
  ASSERT_EQ(p.form, CountForm::TwoBytes);
  p.count = 250;  // the form stays after the count falls below 256
  QByteArray r = readJournalRequest(h, p);
  // The last six bytes are the two-byte count field, A2 04 81 02 and its value, so the four before
  // them are the start entry.
  EXPECT_EQ(r.mid(r.size() - 10, 4), hex("CF FF FF FF"));
  EXPECT_EQ(r.right(2), hex("00 FA"));

  // Counts are capped so that they stay positive BER integers; the loop asks for the rest.
  const struct {
    qint64 first;
    qint64 count;
    const char *sent;
  } cases[] = {{100, 100, "A2 03 81 01 64"}, {200, 200, "A2 03 81 01 7F"}, {255, 127, "A2 03 81 01 7F"},
               {256, 256, "A2 04 81 02 01 00"}, {70000, 70000, "A2 04 81 02 7F FF"},
               {40000, 32768, "A2 04 81 02 7F FF"}, {10, -2, "A2 03 81 01 00"}};
  for (const auto &c : cases) {
    // The form comes from the first count and the value from the current one. A first count of 255
    // still selects one byte and 256 selects two; the value is then limited to 127 or 32767, and a
    // negative count is sent as 0.
    p.form = chooseCountForm(p.mode, c.first);
    p.count = c.count;
    r = readJournalRequest(h, p);
    const QByteArray tail = hex(c.sent);
    EXPECT_EQ(r.right(tail.size()).toHex(' '), tail.toHex(' ')) << c.first << " " << c.count;
  }
  EXPECT_EQ(chooseCountForm(JournalReadMode::Whole, 5), CountForm::FourBytes);

  // The event journal's whole read: rising invoke IDs stay in the one-byte form.
  p = ReadJournalParams();
  p.kind = JournalKind::Events;
  quint32 id = readJournalInvokeId(p.kind, p.mode, p.form);
  EXPECT_EQ(id, 45u);
  QList<quint32> sent;
  for (int exchange = 0; exchange < 200; ++exchange) {
    p.invokeId = id;
    r = readJournalRequest(h, p);
    ASSERT_EQ(r.size(), 76);
    // Byte 24 is the invoke ID value as long as the ID has one byte. An ID of 128 would need a
    // leading zero byte, which would make the packet 77 bytes long and shift what follows.
    ASSERT_LT(quint8(r[24]), 0x80);
    sent << quint8(r[24]);
    id = nextOneByteInvokeId(id);
  }
  EXPECT_EQ(sent.mid(0, 3), (QList<quint32>{45, 46, 47}));
  // Counting from 45, index 82 holds 45 + 82 = 127. The next ID is 1, so 0 is skipped.
  EXPECT_EQ(sent.mid(82, 3), (QList<quint32>{127, 1, 2}));  // the 84th exchange wraps instead of sending 128
}

TEST(JournalRequests, RangeDatesAndOptions)
{
  EXPECT_EQ(rangeDateDigits(dt("31.12.2024 23:59:58")), QByteArray("241231235958"));
  EXPECT_EQ(rangeDateDigits(dt("01.01.2025 00:00:00")), QByteArray("250101000000"));

  JournalReadOptions o;
  o.dtpBeginDate = dt("01.03.2025 00:00:00");
  o.dtpEndDate = dt("02.03.2025 12:00:00");
  // This moment lies before both picker dates, so a result that took the wrong source would show
  // up in either mode.
  const QDateTime now = dt("29.02.2024 08:30:00");
  // The last entries lie anywhere in the journal, whatever the pickers hold (after a read both are "now").
  auto [from, to] = rangeDates(JournalReadMode::LastRecords, o, now);
  EXPECT_EQ(from, dt("01.01.2000 00:00:00"));
  EXPECT_EQ(to, now);
  std::tie(from, to) = rangeDates(JournalReadMode::BetweenDates, o, now);
  EXPECT_EQ(from, o.dtpBeginDate);
  EXPECT_EQ(to, o.dtpEndDate);

  const struct {
    const char *text;
    // An empty value means the text is not a number, which is kept apart from a valid 0. Numbers
    // that are too large are cut to 65000 rather than rejected.
    std::optional<qint64> n;
  } counts[] = {{"100", 100}, {"", std::nullopt}, {"12a", std::nullopt}, {"70000", 65000}, {"0", 0}};
  for (const auto &c : counts) {
    o.edtKolvoZap = QString::fromLatin1(c.text);
    EXPECT_EQ(o.count(), c.n) << c.text;
  }

  JournalRequestBuffer buf;
  const QByteArray req = readJournalRequest(qsonicHandles(), ReadJournalParams());
  EXPECT_EQ(buf.put(req), req);
  // Byte 3 of the stored request is its packet length, 79 for the default whole read. After
  // clear() the same position stays readable and holds zero.
  EXPECT_EQ(buf.bytes()[3], 79);
  buf.clear();
  EXPECT_EQ(buf.bytes()[3], 0);
  // An oversized request is refused with an exception, not cut short. The longest request in the
  // length table above has 109 bytes.
  EXPECT_THROW(buf.put(QByteArray(111, 'x')), MmsEncodeError);
}
