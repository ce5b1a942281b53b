/*
 * Reads one archive journal of an MMS device page by page, shows most kinds in a grid, stores the
 * entries in the database and reports whether the journal was read completely. read() sets up a
 * Run, which carries the state shared by the steps; outside the whole-journal mode setUpRange
 * first asks the device for its entry numbers. exchanges() then requests pages, awaitPage()
 * filters out answers to other requests, and takeEntry() passes entries to the store method of
 * their kind. Refusals and gaps end in fail(), while a broken link leaves as an exception.
 */
#include "reader/mms/JournalReader.h"

#include "common/Utils.h"
#include "reader/mms/MmsAssociation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <exception>

namespace quorvel::reader {

namespace {

using K = JournalKind;
using M = JournalReadMode;

const QString kLinkBrokenText = QStringLiteral("Обрыв соединения с прибором! Проверьте настройки подключения!");
const QString kLogKind = QStringLiteral("M");

// Selects the store method in takeEntry, and with it the shape that the entry's values must have.
enum class Handler { Counters, Errors, Texts, Fc1 };

// Places of the FC1 journals: 'F' a floating-point value, 'U' an unsigned one in 1e-6 units.
constexpr const char *kIntervalLayout = "FFUUFUFUUFUFUUFUFUUFUFFFFFFFFF";
// A layout and its column list must have the same number of places, because storeFc1 pairs them by
// index; this one has 23.
constexpr const char *kDailyLayout = "FFUUFUFUUFUFUUFUFUUFUFF";
constexpr const char *kGasQualityLayout = "FFFFFFFFFFFFFFF";

// Table columns of the FC1 places, in place order.
constexpr const char *kIntervalColumns =
    "P_FD1,T_FD1,VC_FD1,VC_B_FD1,VC_B_DELTA_FD1,VC_O_FD1,VC_O_DELTA_FD1,VC_FD2,VC_B_FD2,VC_B_DELTA_FD2,VC_O_FD2,"
    "VC_O_DELTA_FD2,VP_FD1,VP_B_FD1,VP_B_DELTA_FD1,VP_O_FD1,VP_O_DELTA_FD1,VP_FD2,VP_B_FD2,VP_B_DELTA_FD2,"
    "VP_O_FD2,VP_O_DELTA_FD2,QC_FD1,QC_FD2,QP_FD1,QP_FD2,K_KOR_FD1,Z_FD1,ZC_FD1,K_FD1";
// The order differs from the interval list: here the VC_O and VP_O columns come before the VC_B
// and VP_B ones. Swapping the lists would put volumes into the wrong columns without an error.
constexpr const char *kDailyColumns =
    "P_FD1,T_FD1,VC_FD1,VC_O_FD1,VC_O_DELTA_FD1,VC_B_FD1,VC_B_DELTA_FD1,VC_FD2,VC_O_FD2,VC_O_DELTA_FD2,VC_B_FD2,"
    "VC_B_DELTA_FD2,VP_FD1,VP_O_FD1,VP_O_DELTA_FD1,VP_B_FD1,VP_B_DELTA_FD1,VP_FD2,VP_O_FD2,VP_O_DELTA_FD2,"
    "VP_B_FD2,VP_B_DELTA_FD2,K_KOR_FD1";
constexpr const char *kGasQualityColumns = "CH4,C2H6,C3H8,IC4H10,NC4H10,IC5H12,NC5H12,CO2,N2,HE,HSV,HIV,WS,WI,RD";

// In the order of the four volumes kept by storeCounters, which reads the stored values back by
// these positions.
const QStringList kCounterColumns = {QStringLiteral("VPFORA"), QStringLiteral("VPREVA"), QStringLiteral("VPFORB"),
                                     QStringLiteral("VPREVB")};

// What sets the journal kinds apart beyond their request templates.
struct KindProfile {
  Handler handler = Handler::Counters;
  JournalValues values = JournalValues::Counters;
  JournalGrid grid = JournalGrid::Hours;
  QString table;     // QSonic table (texts) or the journal's table
  QString tableFc1;  // texts of an FC1
  // Longest text stored, in characters; the grid shows the text uncut.
  int textLimit = 0;
  const char *layout = nullptr;
  const char *columns = nullptr;
  // Empty for kinds that belong to no stream; storeFc1 then writes no STREAM column.
  std::optional<int> stream;
};

KindProfile profileOf(JournalKind kind)
{
  namespace t = journal_tables;
  // The defaults describe the hourly counter journal, so that kind sets nothing but its table.
  KindProfile p;
  switch (kind) {
  case K::QSonicHourly: p.table = t::kHours; break;
  case K::QSonicDaily:
    p.table = t::kDaily;
    p.grid = JournalGrid::Daily;
    break;
  case K::QSonicErrors:
    p.handler = Handler::Errors;
    p.values = JournalValues::PathFloats;
    p.grid = JournalGrid::Error;
    p.table = t::kErrors;
    break;
  case K::Events:
  case K::SysParamChanges:
  case K::MetParamChanges:
    p.handler = Handler::Texts;
    p.values = JournalValues::Texts;
    p.grid = kind == K::Events ? JournalGrid::Event : kind == K::SysParamChanges ? JournalGrid::SysP : JournalGrid::MP;
    p.table = kind == K::Events ? t::kEventQ : kind == K::SysParamChanges ? t::kSysParamQ : t::kMetrologyQ;
    p.tableFc1 = kind == K::Events ? t::kEventFc1 : kind == K::SysParamChanges ? t::kSysParamFc1 : t::kMetrologyFc1;
    p.textLimit = kind == K::SysParamChanges ? 300 : 200;
    break;
  case K::Fc1IntervalStream1:
  case K::Fc1IntervalStream2:
    p.handler = Handler::Fc1;
    p.values = JournalValues::Fc1;
    p.table = t::kFc1Interval;
    p.layout = kIntervalLayout;
    p.columns = kIntervalColumns;
    p.stream = kind == K::Fc1IntervalStream1 ? 1 : 2;
    break;
  case K::Fc1DailyStream1:
  case K::Fc1DailyStream2:
  case K::Fc1MonthlyStream1:
  case K::Fc1MonthlyStream2:
    p.handler = Handler::Fc1;
    p.values = JournalValues::Fc1;
    p.table = kind == K::Fc1DailyStream1 || kind == K::Fc1DailyStream2 ? t::kFc1Daily : t::kFc1Monthly;
    p.layout = kDailyLayout;
    p.columns = kDailyColumns;
    p.stream = kind == K::Fc1DailyStream1 || kind == K::Fc1MonthlyStream1 ? 1 : 2;
    break;
  case K::Fc1GasQuality:
    p.handler = Handler::Fc1;
    p.values = JournalValues::Fc1Floats;
    p.table = t::kFc1GasQuality;
    p.layout = kGasQualityLayout;
    p.columns = kGasQualityColumns;
    break;
  }
  return p;
}

QString timeText(const QDateTime &t) { return t.toString(QStringLiteral("dd.MM.yy HH:mm:ss")); }

// A journal named by the device's name pattern: "ArchiveFiscal_I01_GR..", "LogArchive_I01_GR..", "Archive_I01_GR..".
const QRegularExpression kJournalNamePattern(QStringLiteral("(?:ArchiveFiscal|LogArchive|Archive)_I01_GR[0-9A-Za-z_]*"));

// The journal a range text names in front of its "=", empty when it names none.
QString rangeJournal(const QByteArray &text)
{
  // Without a "=" the whole text is searched. Of several names the last one counts, being the
  // nearest to the numbers.
  const qsizetype eq = text.indexOf('=');
  const QString before = QString::fromLatin1(eq < 0 ? text : text.left(eq));
  QString last;
  for (auto it = kJournalNamePattern.globalMatch(before); it.hasNext();)
    last = it.next().captured();
  return last;
}

// "0.0000" with the user's decimal separator.
QString shown(double v)
{
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(roundTo4(v), 'f', 4);
}

std::optional<double> unsignedVolume(const JournalValue &v)
{
  // A float, or a value without raw digits, gives no volume, which later becomes an empty cell and
  // a null column. A raw value of 1234567 gives 1.234567.
  if (v.isFloat || !v.raw)
    return std::nullopt;
  return double(*v.raw) / 1000000.0;
}

// "=first LF last LF" of a range reply; the first "=" that is followed by the two numbers.
std::optional<std::pair<qint64, qint64>> rangeNumbers(const QByteArray &reply)
{
  // For "=5", line feed, "12", line feed the result is 5 and 12. A "=" whose two numbers are
  // missing, unreadable or longer than 20 characters is passed over, and the search goes on at the
  // next one. Twenty characters hold a signed 64-bit number.
  for (qsizetype eq = reply.indexOf('='); eq >= 0; eq = reply.indexOf('=', eq + 1)) {
    const qsizetype lf1 = reply.indexOf('\n', eq + 1);
    const qsizetype lf2 = lf1 < 0 ? -1 : reply.indexOf('\n', lf1 + 1);
    if (lf2 < 0 || lf1 - eq > 21 || lf2 - lf1 > 21)
      continue;
    bool ok1 = false, ok2 = false;
    const qint64 first = reply.mid(eq + 1, lf1 - eq - 1).trimmed().toLongLong(&ok1);
    const qint64 last = reply.mid(lf1 + 1, lf2 - lf1 - 1).trimmed().toLongLong(&ok2);
    if (ok1 && ok2)
      return std::pair{first, last};
  }
  return std::nullopt;
}

// Entry numbers are signed 32-bit: a range beyond them is none a journal can hold.
bool entryNumbers(qint64 first, qint64 last)
{
  // The check matters because the start number is later narrowed to 32 bits for the page request.
  constexpr qint64 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
  return first >= lo && first <= hi && last >= lo && last <= hi;
}

// Also true for an empty handle, since both counts are then zero.
bool zeroHandle(const QByteArray &handle) { return handle.count('\0') == handle.size(); }

}  // namespace

QString archiveStatusText(int percent) { return QStringLiteral("Cчитывание архива(%1%).").arg(percent); }

int progressPercent(int position, int maximum)
{
  // Nothing to read counts as finished, which also avoids a division by zero.
  if (maximum <= 0)
    return 100;
  // The product is formed in 64 bits, so a large position cannot overflow; position 1 of 3 gives
  // 33.
  return int(qBound(qint64(0), qint64(100) * position / maximum, qint64(100)));
}

// The match is case-sensitive, and at least one character has to stand before "onic".
bool isQSonicType(const QString &typeDevice) { return typeDevice.indexOf(QStringLiteral("onic")) >= 1; }

QString journalTitle(JournalKind kind)
{
  switch (kind) {
  case K::QSonicHourly: return QStringLiteral("Часовой архив");
  case K::QSonicDaily: return QStringLiteral("Суточный архив");
  case K::QSonicErrors: return QStringLiteral("Архив ошибок");
  case K::Events: return QStringLiteral("Архив событий");
  case K::SysParamChanges: return QStringLiteral("Архив системных параметров");
  case K::MetParamChanges: return QStringLiteral("Архив метрологических параметров");
  case K::Fc1IntervalStream1: return QStringLiteral("Интервальный архив потока 1");
  case K::Fc1IntervalStream2: return QStringLiteral("Интервальный архив потока 2");
  case K::Fc1DailyStream1: return QStringLiteral("Суточный архив потока 1");
  case K::Fc1DailyStream2: return QStringLiteral("Суточный архив потока 2");
  case K::Fc1MonthlyStream1: return QStringLiteral("Месячный архив потока 1");
  case K::Fc1MonthlyStream2: return QStringLiteral("Месячный архив потока 2");
  case K::Fc1GasQuality: return QStringLiteral("Интервальный архив (Состав газа)");
  }
  return {};
}

QString journalTable(JournalKind kind, bool qsonic)
{
  const KindProfile p = profileOf(kind);
  // Only the three text kinds have a second table for an FC1; the other kinds use one table
  // whatever the device.
  return qsonic || p.tableFc1.isEmpty() ? p.table : p.tableFc1;
}

std::optional<int> journalStream(JournalKind kind) { return profileOf(kind).stream; }

void SetCaptionTable(MmsJournalPage &page)
{
  const QStringList counters = {QStringLiteral("№"),
                                QStringLiteral("Время"),
                                QStringLiteral("Vp Прям.[m3]"),
                                QStringLiteral("Delta Vp Прям.[m3]"),
                                QStringLiteral("Vp обр.[m3]"),
                                QStringLiteral("Delta Vp обр.[m3]"),
                                QStringLiteral("Vp.B Прям.[m3]"),
                                QStringLiteral("Delta Vp.B Прям.[m3]"),
                                QStringLiteral("Vp.B обр.[m3]"),
                                QStringLiteral("Delta Vp.B обр.[m3]")};
  QStringList errors = {QStringLiteral("№"), QStringLiteral("Время")};
  // Four quantities for eight paths fill columns 2 to 33, which puts the operating mode in column
  // 34, where storeError writes it.
  for (const QString &q : {QStringLiteral("Диаг. инфо. К%1"), QStringLiteral("Качество связи К%1[%]"),
                           QStringLiteral("VOG К%1[m/c]"), QStringLiteral("VOS К%1[m/c]")})
    for (int path = 1; path <= 8; ++path)
      errors.append(q.arg(path));
  errors.append(QStringLiteral("Режим работы"));
  const QStringList texts = {QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Данные"), QString()};
  auto set = [&](JournalGrid g, const QStringList &captions) {
    common::TextGrid &grid = page.journalGrid(g);
    grid.setColumnCount(int(captions.size()));
    // Rows already present are kept; a smaller grid is brought to the heading and one row.
    if (grid.rowCount() < 2)
      grid.setRowCount(2);
    for (int c = 0; c < captions.size(); ++c)
      grid.setCell(c, 0, captions[c]);
  };
  set(JournalGrid::Hours, counters);
  set(JournalGrid::Daily, counters);
  set(JournalGrid::Error, errors);
  set(JournalGrid::Event, texts);
  set(JournalGrid::SysP, texts);
  set(JournalGrid::MP, texts);
}

QList<int> captionWidths(JournalGrid grid)
{
  switch (grid) {
  case JournalGrid::Event:
  case JournalGrid::MP: return {-1, 100, 1000, -1};
  case JournalGrid::SysP: return {-1, 150, 1000, -1};
  default: return {100};
  }
}

// State of one read() call, shared by its steps. The clock is taken from the link, so link has to
// stay declared before clock. The device type is cut to the column width for storing, but whether
// it is a QSonic is judged from the full type.
struct MmsJournalReaders::Run {
  Run(MmsJournalPage &page, JournalKind k, JournalReadMode m)
      : kind(k), mode(m), t(journalTemplate(k)), p(profileOf(k)),
        handles(page.journalHandles()), device(page.NumberDevice()),
        devType(page.TypeDevice().left(kDevTypeWidth)), qsonic(isQSonicType(page.TypeDevice())),
        store(page.IBDatabase1()), link(page.MMSClient()), clock(link.clock())
  {
  }
  JournalKind kind;
  JournalReadMode mode;
  const JournalTemplate &t;
  KindProfile p;
  JournalHandles handles;
  qint64 device;
  QString devType;
  bool qsonic;
  JournalStore store;
  MmsTransport &link;
  comm::Clock &clock;

  qint64 start = 0;
  // The starting values serve the whole-journal read, which asks for no range: it begins at 0 with
  // the largest count. setUpRange replaces both in the other modes.
  qint64 count = 2147483647;
  CountForm form = CountForm::FourBytes;
  int position = 0;
  int maximum = 0;
  int exchangeNo = 0;
  // Only rises during a pass. An entry numbered at or below it is taken as sent again, and the
  // next request starts one above it.
  std::optional<qint32> last;       // number of the last entry taken
  qint64 taken = 0;                 // entries taken by this read
  qint64 inserted = 0;              // of them stored now (the database lacked them)
  int row = 1;                      // next grid row
  // The volumes kept of the entry taken last (its number), and those shown in the grid row before the next.
  std::optional<std::pair<qint32, std::array<std::optional<double>, 4>>> lastCounters;
  std::optional<std::array<std::optional<double>, 4>> lastShown;
  bool eventChunks = false;  // the between-dates event read asks in runs of 100
  // Entries still to come in the chunked read, the chunk in hand included.
  qint64 eventRest = 0;
  qint64 rangeFirst = 0;            // the range the device gave (modes 1 and 2)
  std::optional<qint64> rangeLast;
  std::optional<quint32> rangeId;   // the invoke ID of the range request whose answer is in use
  std::optional<std::pair<qint64, qint64>> disputed;  // a second, differing answer to it came meanwhile
  QList<std::pair<qint64, qint64>> skipped;  // runs of announced entries the device left out
  // Counts all runs left out, while the list above keeps only the first eight for the message.
  int skippedRuns = 0;
  qint64 asked = 0;                 // entries the request in hand asked for
  QString name() const { return QString::fromLatin1(handles.journalName(kind)); }
  // The highest entry number a page may hold.
  qint64 windowEnd() const { return rangeLast.value_or(std::numeric_limits<qint64>::max()); }
  QString table() const { return journalTable(kind, qsonic); }
  // Back to the state before the range request: the journal is read again from a new range (the entries
  // stored meanwhile stay and are not stored twice).
  void restart()
  {
    // The counters exchangeNo and inserted are left alone: the rows already stored remain in the
    // database and still belong to this read.
    start = 0;
    count = 2147483647;
    form = CountForm::FourBytes;
    position = maximum = 0;
    last.reset();
    taken = 0;
    row = 1;
    lastCounters.reset();
    lastShown.reset();
    eventChunks = false;
    eventRest = 0;
    rangeFirst = 0;
    rangeLast.reset();
    rangeId.reset();
    disputed.reset();
    skipped.clear();
    skippedRuns = 0;
  }
};

namespace {

QString rangeText(std::pair<qint64, qint64> range)
{
  return QStringLiteral("%1-%2").arg(range.first).arg(range.second);
}

// "с 3 по 5, 9": the runs of entry numbers.
QString runsText(const QList<std::pair<qint64, qint64>> &runs, int total)
{
  QStringList parts;
  for (const auto &[from, to] : runs)
    parts.append(from == to ? QString::number(from) : QStringLiteral("с %1 по %2").arg(from).arg(to));
  // The total may exceed the runs listed: with 8 of 11 given, the text ends with a note of 3 more.
  if (total > runs.size())
    parts.append(QStringLiteral("ещё %1").arg(total - runs.size()));
  return parts.join(QStringLiteral(", "));
}

}  // namespace

void MmsJournalReaders::progress(Run &r)
{
  r.position = qMin(r.position, r.maximum);
  m_page.setJournalProgress(r.position, r.maximum);
  m_page.setStatusText(archiveStatusText(progressPercent(r.position, r.maximum)));
}

bool MmsJournalReaders::fail(Run &r, const QString &cause)
{
  // Keeps the cause for the caller and logs it. The result is always false, so that a failing step
  // can return this call directly.
  m_failure = cause;
  m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1 не считан до конца: %2").arg(r.name(), cause));
  return false;
}

void MmsJournalReaders::logDropped(Run &r)
{
  for (const QString &reply : r.link.takeDroppedReplies())
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: пропущен чужой ответ: %2.").arg(r.name(), reply));
}

std::optional<JournalReply> MmsJournalReaders::awaitPage(Run &r)
{
  // The template's wait is when to look first; the reply is taken whole whenever it comes within the
  // answer time-out. A reply with an entry before the asked start, or with entries none of which lies in
  // what was asked, answers another request: a further answer carrying the request's invoke ID is awaited,
  // for the template's wait once one such has come. When none comes, the device answered all the same.
  qint64 deadline = r.clock.nowMs() + r.link.answerTimeoutMs();
  // Waiting here does not extend the time-out, because the deadline was fixed before it.
  r.clock.wait(r.t.replyWaitMs[int(r.mode)]);
  QString misplaced;  // what the device sent instead of the asked entries
  for (;;) {
    MmsReply reply;
    try {
      // Once the deadline has passed, the time left is held at zero rather than going negative.
      reply = r.link.receive(qMax<qint64>(0, deadline - r.clock.nowMs()));
    } catch (const MmsTransportError &e) {
      logDropped(r);
      // The device did answer, only with the wrong entries, so this time-out becomes a failure
      // that names them. Thrown on, it would be reported as a silent device.
      if (e.failure() == MmsFailure::Timeout && !misplaced.isEmpty()) {
        fail(r, misplaced);
        return std::nullopt;
      }
      throw;
    }
    logDropped(r);
    JournalReply page = walkJournalReply(reply.bytes, r.p.values);
    std::optional<qint32> lowest, highest;
    bool inWindow = false;
    for (const JournalEntry &e : std::as_const(page.entries)) {
      // Entries without a number do not help to place the page. A page with none numbered, or with
      // no entries, is accepted here and judged in exchanges.
      if (!e.number)
        continue;
      lowest = lowest ? qMin(*lowest, *e.number) : *e.number;
      highest = highest ? qMax(*highest, *e.number) : *e.number;
      inWindow = inWindow || (*e.number >= r.start && *e.number <= r.windowEnd());
    }
    // Even one entry below the start rejects the page: when 100 was asked, a page from 97 to 105
    // is dropped. At the upper end one entry inside the window is enough, and exchanges leaves out
    // the surplus.
    if (lowest && *lowest < r.start) {
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: пропущен ответ с записью %2 до запрошенной %3.")
                                        .arg(r.name())
                                        .arg(*lowest)
                                        .arg(r.start));
      misplaced = QStringLiteral("прибор присылает записи с %1 вместо запрошенной %2").arg(*lowest).arg(r.start);
    } else if (lowest && !inWindow && r.start <= r.windowEnd()) {
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: пропущен ответ с записями %2-%3 вместо запрошенных %4-%5.")
                                        .arg(r.name())
                                        .arg(*lowest)
                                        .arg(*highest)
                                        .arg(r.start)
                                        .arg(r.windowEnd()));
      misplaced = QStringLiteral("прибор присылает записи %1-%2 вместо запрошенных %3-%4")
                      .arg(*lowest)
                      .arg(*highest)
                      .arg(r.start)
                      .arg(r.windowEnd());
    } else {
      return page;
    }
    r.link.disownAnswer();
    // The deadline can only move closer, so a device that keeps sending misplaced pages cannot
    // hold the read beyond the original time-out.
    deadline = qMin(deadline, r.clock.nowMs() + r.t.replyWaitMs[int(r.mode)]);
  }
}

std::optional<std::pair<qint64, qint64>> MmsJournalReaders::otherRange(Run &r, quint32 invokeId,
                                                                   std::pair<qint64, qint64> taken)
{
  if (!r.link.answeredAgain(invokeId))
    return std::nullopt;
  const std::optional<QByteArray> other = r.link.otherAnswer(invokeId);
  // Returns numbers only for a real contradiction. A second answer that names another journal, has
  // no readable numbers or repeats the range already taken is no dispute.
  if (!other)
    return std::nullopt;
  const QString named = rangeJournal(*other);
  if (!named.isEmpty() && named != r.name())
    return std::nullopt;  // another journal's numbers: no answer to this request
  const auto numbers = rangeNumbers(*other);
  if (!numbers || *numbers == taken)
    return std::nullopt;
  return numbers;
}

std::optional<std::pair<qint64, qint64>> MmsJournalReaders::readRange(Run &r)
{
  const auto [from, to] = rangeDates(r.mode, m_page.readOptions(), m_page.now());
  const QString own = r.name();
  // Numbers of another journal, whatever form they come in, are not this journal's range.
  const auto foreign = [&](const QByteArray &text) {
    const QString named = rangeJournal(text);
    if (named.isEmpty() || named == own)
      return false;
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: пропущены границы архива %2.").arg(own, named));
    return true;
  };
  // Tells the exchange which text to accept as the range: it must hold two numbers and must not
  // name another journal.
  const auto withNumbers = [&](const QByteArray &text) { return rangeNumbers(text).has_value() && !foreign(text); };
  int askedAgain = 0;
  // An answer with no numbers, or with those of another journal, uses up one attempt. Two
  // differing answers do not, and are limited by askedAgain instead.
  for (int attempt = 0; attempt < kRangeAttempts; ++attempt) {
    // Each range request with an invoke ID of its own: an earlier range reply never answers it.
    const QByteArray request =
        rangeRequest(r.handles, r.kind, from, to, r.link.freshInvokeId(r.t.rangeInvokeId));
    std::optional<QByteArray> text;
    try {
      text = startInfoExchange(r.link, request, r.link.answerTimeoutMs(), withNumbers,
                               r.t.rangePauseMs[int(r.mode)]);
    } catch (const MmsTransportError &e) {
      logDropped(r);
      // Silence and a refusal fail this journal with a cause and leave the link in use. Other
      // transport errors mean that the link is gone and are raised as MmsLinkBroken.
      switch (e.failure()) {
      case MmsFailure::Timeout:
        m_silent = true;
        fail(r, QStringLiteral("прибор не ответил на запрос границ архива"));
        return std::nullopt;
      case MmsFailure::ErrorPdu:
      case MmsFailure::Reject:
        fail(r, QStringLiteral("прибор отклонил запрос границ архива (%1)").arg(e.message()));
        return std::nullopt;
      default: throw MmsLinkBroken(e.message());
      }
    }
    logDropped(r);
    if (text && foreign(*text))
      continue;
    if (const auto numbers = text ? rangeNumbers(*text) : std::nullopt) {
      if (!entryNumbers(numbers->first, numbers->second)) {
        fail(r, QStringLiteral("прибор сообщил недопустимые номера записей %1 и %2")
                    .arg(numbers->first)
                    .arg(numbers->second));
        return std::nullopt;
      }
      // Two different answers to one request: which one is its own, the request cannot tell.
      const quint32 id = r.link.lastInvokeId().value_or(0);
      if (const auto other = otherRange(r, id, *numbers)) {
        if (askedAgain++ >= kAskAgain) {
          fail(r, QStringLiteral("на запрос границ архива прибор присылает по два разных ответа (записи %1 и %2)")
                      .arg(rangeText(*numbers), rangeText(*other)));
          return std::nullopt;
        }
        m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: на запрос границ архива прибор прислал два разных ответа "
                                                     "(записи %2 и %3): границы запрошены снова.")
                                          .arg(own, rangeText(*numbers), rangeText(*other)));
        // Cancels the loop's increment, so asking again after a dispute costs no attempt;
        // kAskAgain still ends the repetition.
        --attempt;
        continue;
      }
      // Remembered so that exchanges can notice a second, differing answer that arrives while
      // pages are being read.
      r.rangeId = id;
      return numbers;
    }
  }
  fail(r, QStringLiteral("прибор не сообщил номера записей архива"));
  return std::nullopt;
}

MmsJournalReaders::RangeSetup MmsJournalReaders::setUpRange(Run &r, std::optional<qint64> n)
{
  const auto range = readRange(r);
  if (!range)
    return RangeSetup::Failed;
  const auto [first, lastNumber] = *range;
  if (lastNumber < first)
    m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: прибор сообщил номера записей %2 и %3: последний меньше "
                                                 "первого.")
                                      .arg(r.name())
                                      .arg(first)
                                      .arg(lastNumber));
  if (first == 0 && lastNumber == 0)
    return RangeSetup::Nothing;  // the device's answer for dates that hold no entry
  if (r.mode == M::LastRecords) {
    // With a range of 1 to 500 and 20 entries wanted, the read starts at 481. In a range of 1 to
    // 10 the start is held at 1, and the read ends at the range's last entry although the count
    // stays 20.
    r.start = qMax(first, lastNumber - *n + 1);
    r.count = *n;
  } else {
    r.start = first;
    r.count = lastNumber < first ? 0 : lastNumber - first + 1;
    if (r.count == 0)
      return RangeSetup::Nothing;
    // The range agrees with what is stored of its dates: an entry stored inside them beyond the range's
    // last fails the journal; the read goes on from the highest entry stored of them, so that no entry
    // after it is left out by a range that begins later.
    const auto [from, to] = rangeDates(r.mode, m_page.readOptions(), m_page.now());
    const auto stream = journalStream(r.kind);
    if (const auto inside = r.store.highestNumberBetween(r.table(), r.device, stream, from, to, false);
        inside && *inside > lastNumber) {
      fail(r, QStringLiteral("прибор сообщил записи %1, а в базе есть запись %2 из тех же дат")
                  .arg(rangeText(*range))
                  .arg(*inside));
      return RangeSetup::Failed;
    }
    if (const auto stored = r.store.highestNumberBetween(r.table(), r.device, stream, from, to, true);
        stored && *stored + 1 < first) {
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: прибор сообщил записи %2, в базе последняя запись тех же "
                                                   "дат %3: записи читаются с %4.")
                                        .arg(r.name(), rangeText(*range))
                                        .arg(*stored)
                                        .arg(*stored + 1));
      // With entry 40 stored and a range of 45 to 50 announced, the read starts at 41 and asks for
      // 10 entries. Since rangeFirst stays 45, the numbers 41 to 44 are not reported as missing if
      // the device does not send them.
      r.start = *stored + 1;
      r.count = lastNumber - r.start + 1;
    }
  }
  // The count has to be final here, since the form of the request depends on it.
  r.form = chooseCountForm(r.mode, r.count);
  r.maximum = int(qMin<qint64>(r.count, std::numeric_limits<int>::max()));
  r.rangeFirst = first;
  // Left empty when the last number is below the first, which only the last-records mode gets
  // past. The read then has no upper bound and reports no gaps.
  if (lastNumber >= first)
    r.rangeLast = lastNumber;
  if (r.kind == K::Events && r.mode == M::BetweenDates) {
    if (r.form == CountForm::TwoBytes) {
      r.count += 18;
    } else if (r.count >= 100) {
      // A run of 250 entries is asked as 100, 100 and 50; exchanges takes the next portion from
      // eventRest when the current one is used up.
      r.eventChunks = true;
      r.eventRest = r.count;
      r.count = 100;
    }
  }
  return RangeSetup::Ready;
}

JournalReadResult MmsJournalReaders::read(JournalKind kind, JournalReadMode mode)
{
  // Cleared first, so that the results describe this read alone, also when it ends early.
  m_failure.clear();
  m_silent = false;
  m_inserted = 0;
  m_taken = 0;
  Run r(m_page, kind, mode);
  m_asked = mode == M::Whole ? QStringLiteral("весь архив") : QString();
  // Without a handle there is nothing to request. An FC1 journal fails if the device refused some
  // description, since the refused one may be this journal; otherwise the journal is skipped as
  // not offered by the device.
  if (zeroHandle(r.handles.handle(kind))) {
    // An FC1 journal is named by its description: one the device refused may be this one.
    if (r.p.handler == Handler::Fc1 && !r.handles.undescribed.isEmpty()) {
      m_failure = QStringLiteral("архив не опознан: прибор отклонил описание архивов: ") +
                  r.handles.undescribed.join(QStringLiteral("; "));
      m_page.Write2LogMMS(kLogKind, QStringLiteral("%1 не считан: %2").arg(journalTitle(kind), m_failure));
      return JournalReadResult::Failed;
    }
    m_failure = QStringLiteral("прибор не назвал этот архив в списке архивов");
    m_page.Write2LogMMS(kLogKind, QStringLiteral("%1 пропущен: %2").arg(journalTitle(kind), m_failure));
    return JournalReadResult::Skipped;
  }
  std::optional<qint64> n;
  if (mode == M::LastRecords) {
    const JournalReadOptions options = m_page.readOptions();
    n = options.count();
    // Text that is no number raises an error before a request is sent. A count of zero or less is
    // a finished read: progress shows 100 percent, because the maximum is still 0.
    if (!n)
      throw common::ConversionError(QStringLiteral("\"%1\" is not a valid integer value").arg(options.edtKolvoZap));
    m_asked = QStringLiteral("последние %1 записей").arg(*n);
    if (*n <= 0) {
      progress(r);
      return JournalReadResult::Complete;
    }
    n = qMin<qint64>(*n, std::numeric_limits<qint32>::max());  // no journal holds more
  } else if (mode == M::BetweenDates) {
    const auto [from, to] = rangeDates(mode, m_page.readOptions(), m_page.now());
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    m_asked = QStringLiteral("записи с %1 по %2").arg(from.toString(format), to.toString(format));
  }

  // The exception is held back so that the counts of inserted and taken entries are published
  // before it leaves.
  std::exception_ptr failure;
  bool broken = false;
  bool complete = false;
  try {
    // A further round starts only when the range turned out to be disputed. The whole-journal mode
    // has no range request and so passes through once.
    for (int again = 0;; ++again) {
      if (mode == M::Whole) {
        r.maximum = r.t.wholeProgressMax;
      } else if (const RangeSetup setup = setUpRange(r, n); setup != RangeSetup::Ready) {
        // Dates that hold no entries count as a complete read.
        complete = setup == RangeSetup::Nothing;
        break;
      }
      progress(r);
      complete = exchanges(r);
      if (!r.disputed)
        break;
      // The range in use is in doubt: asked again, and the journal read again from the range then given.
      const QString both = QStringLiteral("записи %1 и %2").arg(rangeText({r.rangeFirst, r.windowEnd()}),
                                                                 rangeText(*r.disputed));
      if (again >= kAskAgain) {
        complete = fail(r, QStringLiteral("на запрос границ архива прибор присылает разные ответы (%1)").arg(both));
        break;
      }
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: на запрос границ архива прибор прислал второй, другой "
                                                   "ответ (%2): границы запрошены снова, архив читается заново.")
                                        .arg(r.name(), both));
      r.restart();
      // The new pass writes from row 1 again, so rows of the abandoned one are cut away. FC1
      // journals fill no grid here.
      if (r.p.handler != Handler::Fc1)
        m_page.journalGrid(r.p.grid).setRowCount(2);
    }
  } catch (const MmsLinkBroken &) {
    broken = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  // For the error journal read whole, a broken link is shown to the user and reported to the page,
  // and the call returns Failed. For the other kinds and modes the exception goes on to the
  // caller.
  if (r.p.handler == Handler::Errors && broken && mode == M::Whole) {
    m_page.showError(kLinkBrokenText);
    m_page.Write2LogMMS(kLogKind, kLinkBrokenText);
    m_page.connectionBroken();
    failure = nullptr;
    m_failure = kLinkBrokenText;
  }
  m_inserted = r.inserted;
  m_taken = r.taken;
  if (failure)
    std::rethrow_exception(failure);
  return complete ? JournalReadResult::Complete : JournalReadResult::Failed;
}

bool MmsJournalReaders::exchanges(Run &r)
{
  // A request answered twice, differently, is asked again kAskAgain times; a page stored from a request
  // that got a second, differing answer later fails the journal.
  int askedAgain = 0;
  // Kept for the whole read, because a second answer to an early request may arrive many pages
  // later.
  QList<quint32> stored;  // invoke IDs of the requests whose pages were stored
  const auto storedFromAnotherAnswer = [&]() -> std::optional<quint32> {
    for (quint32 id : std::as_const(stored))
      if (r.link.answeredAgain(id))
        return id;
    return std::nullopt;
  };
  // The range in use got a second, differing answer since it was taken: the caller asks it again.
  const auto rangeDisputed = [&]() {
    if (r.rangeId)
      r.disputed = otherRange(r, *r.rangeId, {r.rangeFirst, r.windowEnd()});
    return r.disputed.has_value();
  };
  // The read of a range ends at its last entry; entries it announced and did not send leave it incomplete.
  const auto ended = [&]() -> bool {
    // Checked before the stored pages: a disputed range can be cured by reading again, while a
    // page stored from a doubtful answer fails the journal.
    if (rangeDisputed())
      return false;
    if (const auto id = storedFromAnotherAnswer())
      return fail(r, QStringLiteral("на запрос %1 прибор прислал второй, другой ответ после того, как страница "
                                    "была сохранена").arg(*id));
    QStringList missing;
    if (!r.skipped.isEmpty())
      missing.append(QStringLiteral("прибор пропустил записи %1 из сообщённых").arg(runsText(r.skipped, r.skippedRuns)));
    // If the range ends at 20 and the last entry taken is 17, entries 18 to 20 are named as
    // missing. With nothing taken, the gap begins at the start of the read, but not before the
    // range's first number.
    if (r.rangeLast && (!r.last || *r.last < *r.rangeLast))
      missing.append(QStringLiteral("прибор не прислал записи с %1 по %2 из сообщённых")
                         .arg(r.last ? qint64(*r.last) + 1 : qMax(r.start, r.rangeFirst))
                         .arg(*r.rangeLast));
    if (!missing.isEmpty())
      return fail(r, missing.join(QStringLiteral("; ")));
    return true;
  };
  // Entries of the range the device left out between two it sent.
  const auto skippedBefore = [&](qint32 number) {
    if (!r.rangeLast)
      return;
    // The gap is measured from the entry taken last: after 7 the arrival of 10 gives the run 8 to
    // 9. The bound at rangeFirst keeps numbers that the device never announced out of the list.
    const qint64 from = qMax(r.last ? qint64(*r.last) + 1 : r.start, r.rangeFirst);
    if (number <= from)
      return;
    constexpr int kNamedRuns = 8;
    if (r.skippedRuns++ < kNamedRuns)
      r.skipped.append({from, qint64(number) - 1});
  };
  for (;;) {
    // The narrowing of start is sound: range numbers were checked to fit 32 bits, and the loop
    // ends once the highest possible number has been taken.
    ReadJournalParams params{r.kind, r.mode, r.form, qint32(r.start), r.count, std::nullopt};
    quint32 preferred = readJournalInvokeId(r.kind, r.mode, r.form);
    // The preferred IDs rise by one with each exchange and repeat after 83 of them.
    if (r.t.risingInvokeId && r.mode == M::Whole)
      preferred = r.t.wholeInvokeId + quint32(r.exchangeNo % 83);  // stays a one-byte invoke ID
    params.invokeId = r.link.freshInvokeId(preferred);
    ++r.exchangeNo;
    // The number of entries that this request can really ask for; more new ones in the page are
    // left out below.
    r.asked = sendableCount(r.form, r.count);
    std::optional<JournalReply> answer;
    try {
      r.link.send(readJournalRequest(r.handles, params));
      answer = awaitPage(r);
    } catch (const MmsTransportError &e) {
      switch (e.failure()) {
      case MmsFailure::Timeout:
        m_silent = true;
        return fail(r, QStringLiteral("прибор не ответил за %1 с").arg(r.link.answerTimeoutMs() / 1000));
      case MmsFailure::ErrorPdu:
      case MmsFailure::Reject: return fail(r, QStringLiteral("прибор отклонил запрос (%1)").arg(e.message()));
      default: throw MmsLinkBroken(e.message());
      }
    }
    if (!answer)
      return false;  // the device answered with other entries than asked
    // The ID actually used is read back from the link, and the one prepared is only the fallback.
    const quint32 id = r.link.lastInvokeId().value_or(*params.invokeId);
    if (r.link.answeredAgain(id)) {
      // One of the two is another request's page: which one, the request in hand cannot tell.
      if (askedAgain++ >= kAskAgain)
        return fail(r, QStringLiteral("на запрос страницы прибор присылает по два разных ответа"));
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: на запрос %2 прибор прислал два разных ответа: страница "
                                                   "запрошена снова.")
                                        .arg(r.name())
                                        .arg(id));
      // Nothing was taken from the page, so start and count are unchanged and the same entries are
      // asked again under a fresh ID.
      continue;
    }
    // Only disputes in a row count towards the limit; one page answered once starts the count
    // anew.
    askedAgain = 0;
    const JournalReply &page = *answer;
    // One transaction per page; the event loop runs between its entries (the manager's probe, the window).
    int brought = 0;
    // Differs from brought on purpose: a page of entries sent again is usable although it brings
    // nothing new, so it ends the read normally instead of failing it.
    int usable = 0;  // entries with a number and nothing amiss, also those sent again or left out
    qint64 inPage = 0;  // new entries of the page, at most the count asked
    QList<qint32> beyondRange, beyondCount;  // entries left out
    int unnumbered = 0;
    QString unnumberedWhy;
    const qint64 windowEnd = r.windowEnd();
    const qint64 insertedBefore = r.inserted;
    r.store.beginPage();
    try {
      for (const JournalEntry &e : std::as_const(page.entries)) {
        if (!e.number) {
          if (unnumbered++ == 0)
            unnumberedWhy = e.problem;
          continue;
        }
        // The comparison relies on rising numbers: after entry 12, a page holding 11, 12 and 13
        // adds only 13.
        if (r.last && *e.number <= *r.last) {
          ++usable;
          continue;  // sent again: taken already
        }
        if (*e.number > windowEnd || inPage >= r.asked) {
          ++usable;
          (*e.number > windowEnd ? beyondRange : beyondCount).append(*e.number);
          continue;
        }
        ++inPage;
        // Has to run before last is moved, since it measures the gap from the previous entry.
        skippedBefore(*e.number);
        // Moved even if the entry then proves unreadable. The problem is logged and the read goes
        // on behind it, rather than asking for the same entry again.
        r.last = *e.number;
        ++brought;
        ++r.taken;
        if (const QString problem = e.problem.isEmpty() ? takeEntry(r, e) : e.problem; !problem.isEmpty())
          m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: запись %2 не прочитана: %3.")
                                            .arg(r.name())
                                            .arg(*e.number)
                                            .arg(problem));
        else
          ++usable;
        QCoreApplication::processEvents();
      }
      // The page is stored as a whole. If an entry throws, even through the event loop, the
      // rollback removes the page's rows, and the inserted count returns to its value before the
      // page.
      r.store.commitPage();
    } catch (...) {
      r.store.rollbackPage();
      r.inserted = insertedBefore;  // the page's entries are not stored
      throw;
    }
    // Only a page that gave new entries can have stored something from a doubtful answer.
    if (brought > 0)
      stored.append(id);
    const auto leftOut = [&](const QList<qint32> &numbers, const QString &why) {
      if (numbers.isEmpty())
        return;
      m_page.Write2LogMMS(kLogKind, numbers.size() == 1
                                        ? QStringLiteral("Архив %1: запись %2 оставлена: %3.").arg(r.name()).arg(numbers[0]).arg(why)
                                        : QStringLiteral("Архив %1: записи %2-%3 (%4) оставлены: %5.")
                                              .arg(r.name())
                                              .arg(numbers.first())
                                              .arg(numbers.last())
                                              .arg(numbers.size())
                                              .arg(why));
    };
    leftOut(beyondRange, QStringLiteral("вне номеров %1-%2, сообщённых прибором").arg(r.rangeFirst).arg(windowEnd));
    leftOut(beyondCount, QStringLiteral("сверх %1 запрошенных с %2").arg(r.asked).arg(r.start));
    if (unnumbered > 0)
      m_page.Write2LogMMS(kLogKind, QStringLiteral("Архив %1: в ответе пропущено записей без номера: %2 (%3).")
                                        .arg(r.name())
                                        .arg(unnumbered)
                                        .arg(unnumberedWhy));
    // Entries in front of the damaged place are already committed at this point, so the failure
    // does not lose them.
    if (!page.broken.isEmpty())
      return fail(r, page.broken);
    // An empty page is not caught here: it brings nothing new and goes on to ended(), which
    // decides whether the journal is complete.
    if (!page.entries.isEmpty() && usable == 0)
      return fail(r, QStringLiteral("в ответе нет ни одной пригодной записи"));
    // Tested after each page, so a range in doubt stops the read early and read() can start again.
    if (rangeDisputed())
      return false;
    if (r.t.exchangeEndWaitMs > 0)
      r.clock.wait(r.t.exchangeEndWaitMs);
    r.position += r.mode == M::Whole ? 6 : brought;
    const bool atMaximum = r.position >= r.maximum;
    progress(r);
    // A page without new entries ends the read, since the same request would be repeated without
    // end. The test of brought comes first because last may still be empty.
    if (brought == 0 || *r.last == std::numeric_limits<qint32>::max())
      return ended();  // nothing new, or no entry number can follow
    // The whole-journal read ends at its progress maximum (250 exchanges of 1500) or at its entry bound.
    if (r.mode == M::Whole && (atMaximum || r.taken >= kWholeReadEntries))
      return fail(r, QStringLiteral("чтение всего архива остановлено после %1 записей за %2 запросов")
                         .arg(r.taken)
                         .arg(r.exchangeNo));
    r.start = qint64(*r.last) + 1;
    r.count -= brought;
    if (r.mode == M::Whole) {
      // In the whole-journal read the count does not mark the end, so it is held at 1 or more and
      // the next request still asks for something.
      r.count = qMax<qint64>(r.count, 1);
      continue;
    }
    if (r.eventChunks && r.count <= 0 && r.eventRest > 0) {
      // For 250 entries the rest goes 250, 150, 50 and the counts are 100, 100, 50. After the
      // third portion the rest is -50, so the count stays at or below zero and the read ends.
      r.eventRest -= 100;
      r.count = qMin<qint64>(r.eventRest, 100);
    }
    // Whichever comes first ends the read. The range test is needed because the count can exceed
    // what the range holds, for example when more last records are wanted than exist.
    if (r.count <= 0 || (r.rangeLast && r.start > *r.rangeLast))
      return ended();
  }
}

QString MmsJournalReaders::takeEntry(Run &r, const JournalEntry &e)
{
  switch (r.p.handler) {
  case Handler::Counters:
    // The four volumes stand at places 0, 2, 4 and 6, so seven values are the least that
    // storeCounters can index. The test comes before the row is used up, so a short entry leaves
    // no blank row.
    if (e.values.size() < 7)  // no volume to keep at the fourth place
      return QStringLiteral("в ней %1 значений из 8").arg(e.values.size());
    storeCounters(r, e, r.row++);
    m_page.journalGrid(r.p.grid).setRowCount(r.row);
    return {};
  case Handler::Errors: storeError(r, e); return {};
  case Handler::Texts: storeText(r, e); return {};
  case Handler::Fc1: return storeFc1(r, e);
  }
  return {};
}

void MmsJournalReaders::storeCounters(Run &r, const JournalEntry &e, int row)
{
  std::array<std::optional<double>, 4> kept;
  // Volumes are rounded before the differences are formed, so the changes agree with the values
  // shown and stored.
  for (int k = 0; k < 4; ++k)
    if (const auto v = unsignedVolume(e.values[2 * k]))
      kept[k] = roundTo4(*v);

  // The grid shows each volume and its change over the row above.
  common::TextGrid &grid = m_page.journalGrid(r.p.grid);
  grid.setRowCount(qMax(grid.rowCount(), row + 1));
  grid.setCell(0, row, QString::number(*e.number));
  grid.setCell(1, row, timeText(*e.time));
  for (int k = 0; k < 4; ++k) {
    grid.setCell(2 + 2 * k, row, kept[k] ? shown(*kept[k]) : QString());
    // The first row of a pass has no row above, and its change cells are not written. Afterwards
    // 10.5 followed by 12.25 shows a change of 1.7500, and a volume missing in either row leaves
    // the cell empty.
    if (r.lastShown) {
      const auto &above = (*r.lastShown)[k];
      grid.setCell(3 + 2 * k, row, kept[k] && above ? shown(*kept[k] - *above) : QString());
    }
  }
  r.lastShown = kept;

  // Each volume's increase over the entry one number before, read now or stored before.
  std::array<std::optional<double>, 4> before;
  // Copied before lastCounters is overwritten with this entry, or the entry would be compared with
  // itself.
  const auto previous = r.lastCounters;
  r.lastCounters = std::pair{*e.number, kept};
  // Number minus one would overflow here.
  if (*e.number == std::numeric_limits<qint32>::min()) {
    // no entry before the lowest number
  } else if (previous && previous->first == *e.number - 1) {
    before = previous->second;
  } else if (const auto stored = r.store.storedValues(r.p.table, r.device, *e.number - 1, kCounterColumns)) {
    for (int k = 0; k < 4; ++k)
      if (!stored->at(k).isNull())
        before[k] = stored->at(k).toDouble();
  }
  auto delta = [&](int k) -> std::optional<double> {
    if (!kept[k] || !before[k])
      return std::nullopt;
    return *kept[k] - *before[k];
  };
  const JournalRow columns = {
      {QStringLiteral("DEVNUM"), r.device},
      {QStringLiteral("DEVTYPE"), r.devType},
      {QStringLiteral("NUMBERRECORD"), *e.number},
      {QStringLiteral("TIMERECORD"), journalTimeValue(*e.time)},
      {QStringLiteral("VPFORA"), journalNumberValue(kept[0])},
      {QStringLiteral("VPFORADELT"), journalNumberValue(delta(0))},
      {QStringLiteral("VPREVA"), journalNumberValue(kept[1])},
      {QStringLiteral("VPREVADELT"), journalNumberValue(delta(1))},
      {QStringLiteral("VPFORB"), journalNumberValue(kept[2])},
      {QStringLiteral("VPFORBDELT"), journalNumberValue(delta(2))},
      {QStringLiteral("VPREVB"), journalNumberValue(kept[3])},
      {QStringLiteral("VPREVBDELT"), journalNumberValue(delta(3))},
  };
  r.inserted += r.store.insertEntry(r.p.table, r.device, *e.number, std::nullopt, {columns}) ? 1 : 0;
}

void MmsJournalReaders::storeError(Run &r, const JournalEntry &e)
{
  common::TextGrid &grid = m_page.journalGrid(r.p.grid);
  const int row = r.row++;
  grid.setRowCount(qMax(grid.rowCount(), row + 1));
  auto value = [&](int k) -> std::optional<double> {
    // A value that is absent or not a float gives an empty cell and a null column, so a short
    // entry is still stored.
    if (k >= e.values.size() || !e.values[k].isFloat)
      return std::nullopt;
    return e.values[k].number;
  };
  grid.setCell(0, row, QString::number(*e.number));
  grid.setCell(1, row, timeText(*e.time));
  for (int k = 0; k < 24; ++k) {
    // The entry brings six paths per quantity, while the grid keeps eight columns for each. Value
    // 5 goes to column 7, columns 8 and 9 get dashes, and value 6 starts the next quantity at
    // column 10.
    const int column = 2 + (k / 6) * 8 + k % 6;
    const auto v = value(k);
    grid.setCell(column, row, v ? shown(*v) : QString());
    if (k % 6 == 5) {
      grid.setCell(column + 1, row, QStringLiteral("-"));
      grid.setCell(column + 2, row, QStringLiteral("-"));
    }
  }
  const auto opStatus = value(24);
  grid.setCell(34, row, opStatus ? shown(*opStatus) : QString());

  QList<JournalRow> rows;
  // One entry becomes six rows, one for each path. Path 1 takes values 0, 6, 12 and 18, path 2
  // takes 1, 7, 13 and 19; the operating status is repeated in all six.
  for (int path = 1; path <= 6; ++path)
    rows.append({{QStringLiteral("DEVNUM"), r.device},
                 {QStringLiteral("DEVTYPE"), r.devType},
                 {QStringLiteral("NUMBERRECORD"), *e.number},
                 {QStringLiteral("TIMERECORD"), journalTimeValue(*e.time)},
                 {QStringLiteral("PATHNUM"), path},
                 {QStringLiteral("DIAGBITPATH"), journalNumberValue(value(path - 1))},
                 {QStringLiteral("PERFORMPATH"), journalNumberValue(value(5 + path))},
                 {QStringLiteral("VOGPATH"), journalNumberValue(value(11 + path))},
                 {QStringLiteral("VOSPATH"), journalNumberValue(value(17 + path))},
                 {QStringLiteral("OPSTATUS"), journalNumberValue(opStatus)}});
  r.inserted += r.store.insertEntry(r.p.table, r.device, *e.number, std::nullopt, rows) ? 1 : 0;
}

void MmsJournalReaders::storeText(Run &r, const JournalEntry &e)
{
  // The same journal kind is decoded differently for a QSonic and an FC1, and below it also goes
  // to a different table.
  const QString text = journalText(*e.text, !r.qsonic);
  common::TextGrid &grid = m_page.journalGrid(r.p.grid);
  const int row = r.row++;
  grid.setRowCount(qMax(grid.rowCount(), row + 1));
  grid.setCell(0, row, QString::number(*e.number));
  grid.setCell(1, row, timeText(*e.time));
  grid.setCell(2, row, text);
  const JournalRow columns = {{QStringLiteral("DEVNUM"), r.device},
                              {QStringLiteral("DEVTYPE"), r.devType},
                              {QStringLiteral("NUMBERRECORD"), *e.number},
                              {QStringLiteral("TIMERECORD"), journalTimeValue(*e.time)},
                              {QStringLiteral("DATARECORD"), text.left(r.p.textLimit)}};
  r.inserted += r.store.insertEntry(r.qsonic ? r.p.table : r.p.tableFc1, r.device, *e.number, std::nullopt, {columns}) ? 1 : 0;
}

QString MmsJournalReaders::storeFc1(Run &r, const JournalEntry &e)
{
  const QByteArray layout(r.p.layout);
  // Starts with all places empty, so places that a short entry does not reach are stored as null.
  QList<std::optional<double>> fields(layout.size());
  int place = 0;
  for (const JournalValue &v : e.values) {
    if (place >= layout.size())
      break;
    if (!v.isFloat && v.raw && *v.raw == 1024)
      continue;  // the device's filler: takes no place
    // A value of the wrong type still uses up its place but leaves it null, so the values after it
    // stay in their columns. In the daily layout an unsigned 2500000 at the third place becomes
    // 2.5 in VC_FD1.
    if (v.isFloat == (layout[place] == 'F'))
      fields[place] = v.isFloat ? v.number : unsignedVolume(v);
    ++place;
  }
  // Reached when the entry is empty or holds only fillers; returning the problem here keeps a row
  // without data out of the table.
  if (place == 0)
    return QStringLiteral("в ней нет значений");
  JournalRow columns = {{QStringLiteral("DEVTYPE"), r.devType}, {QStringLiteral("DEVNUM"), r.device}};
  if (r.p.stream)
    columns.append({QStringLiteral("STREAM"), *r.p.stream});
  columns.append({QStringLiteral("NUMBERRECORD"), *e.number});
  columns.append({QStringLiteral("TIMERECORD"), journalTimeValue(*e.time)});
  const QStringList names = QString::fromLatin1(r.p.columns).split(u',');
  for (int k = 0; k < layout.size(); ++k)
    columns.append({names.at(k), journalNumberValue(fields[k])});
  // The stream is passed along with the number, because the interval, daily and monthly tables
  // each hold both streams.
  r.inserted += r.store.insertEntry(r.p.table, r.device, *e.number, r.p.stream, {columns}) ? 1 : 0;
  ++r.row;
  return {};
}

}  // namespace quorvel::reader
