// Requests of the journal readers: ReadJournal and the "PI_Info" range request of the thirteen journal
// kinds, their template values, the journal handles, the request buffer and the read options.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace quorvel::reader {

enum class JournalKind {
  QSonicHourly,
  QSonicDaily,
  QSonicErrors,
  Events,
  SysParamChanges,
  MetParamChanges,
  Fc1IntervalStream1,
  Fc1IntervalStream2,
  Fc1DailyStream1,
  Fc1DailyStream2,
  Fc1MonthlyStream1,
  Fc1MonthlyStream2,
  Fc1GasQuality,
};
constexpr int kJournalKindCount = 13;

// Read modes of the device options: the whole journal, the last N entries, the entries between two dates.
enum class JournalReadMode { Whole = 0, LastRecords = 1, BetweenDates = 2 };

// Width of numberOfEntries: four bytes in the whole-journal read; one or two bytes in the other modes,
// chosen once from the first count.
enum class CountForm { FourBytes, OneByte, TwoBytes };

// Template values of one journal kind.
struct JournalTemplate {
  JournalKind kind;
  const char *prefix;          // journal-name prefix before the handle
  int handleWidth;             // 8 or 11
  quint32 wholeInvokeId;       // mode 0 (the event journal's first one; it rises per exchange)
  quint32 rangeInvokeId;
  quint32 oneByteInvokeId[2];  // modes 1 and 2
  quint32 twoByteInvokeId[2];
  int replyWaitMs[3];          // per mode, after a ReadJournal
  int secondWaitMs;            // events mode 2: a further wait when nothing has arrived
  int rangePauseMs[3];         // per mode, after every range request (mode 0 sends none)
  bool rangePausePumps[3];     // that pause processes window messages
  int exchangeEndWaitMs;       // FC1: a message-pumping wait at the end of every exchange
  int wholeProgressMax;
  bool risingInvokeId;         // mode 0 invoke ID rises by one per exchange
};
const JournalTemplate &journalTemplate(JournalKind kind);

// Journal handles filled by the association (the characters after the name prefix as upper-case ASCII);
// all zero bytes until then.
struct JournalHandles {
  QByteArray ArcHandleHours = QByteArray(8, '\0');
  QByteArray ArcHandleDaily = QByteArray(8, '\0');
  QByteArray ArcHandleError = QByteArray(8, '\0');
  QByteArray ArcHandleEvent = QByteArray(8, '\0');
  QByteArray ArcHandleSysParam = QByteArray(8, '\0');
  QByteArray ArcHandleMetParam = QByteArray(8, '\0');
  QByteArray ArcHandleIntervalArcFCS1 = QByteArray(11, '\0');
  QByteArray ArcHandleIntervalArcFCS2 = QByteArray(11, '\0');
  QByteArray ArcHandleDailyArcFCS1 = QByteArray(11, '\0');
  QByteArray ArcHandleDailyArcFCS2 = QByteArray(11, '\0');
  QByteArray ArcHandleMonthlyArcFCS1 = QByteArray(11, '\0');
  QByteArray ArcHandleMonthlyArcFCS2 = QByteArray(11, '\0');
  QByteArray ArcHandleIntervalGQArcFC = QByteArray(11, '\0');
  // FC1 journals whose description the device refused: "name (cause)".
  QStringList undescribed;

  QByteArray &handle(JournalKind kind);
  const QByteArray &handle(JournalKind kind) const;
  // Prefix + handle, padded or cut to the handle width.
  QByteArray journalName(JournalKind kind) const;
};

// The read options of the device options frame, filled by the caller.
struct JournalReadOptions {
  std::optional<JournalReadMode> rgArchivaMMS;  // no item selected: no reader runs
  QString edtKolvoZap = QStringLiteral("100");  // N of mode 1
  QDateTime dtpBeginDate;
  QDateTime dtpEndDate;
  bool chkStream1 = false;
  bool chkStream2 = false;
  bool chkIntervalGQ = false;

  // N of mode 1 as the edit gives it (digits only, at most 65000); none when empty or not a number.
  std::optional<qint64> count() const;
};
constexpr qint64 kMaxKolvoZap = 65000;

// No journal holds entries before this day: the last-entries read asks the range from it up to now.
inline const QDate kJournalsBegin{2000, 1, 1};
// The two dates of a range request of the kind in mode 1 or 2: the last N entries lie in the whole journal
// (from kJournalsBegin up to now), the entries between dates between the two pickers.
std::pair<QDateTime, QDateTime> rangeDates(JournalReadMode mode, const JournalReadOptions &options,
                                           const QDateTime &now);
// The 12 digit bytes of a range date, yyMMddHHmmss.
QByteArray rangeDateDigits(const QDateTime &dateTime);

// Count forms: chosen once from the first count of modes 1 and 2 (two bytes above 255); the count sent is
// capped at 127 in the one-byte form and 32767 in the two-byte form, so it stays a positive BER integer.
CountForm chooseCountForm(JournalReadMode mode, qint64 firstCount);
qint64 sendableCount(CountForm form, qint64 count);

// The invoke ID of a ReadJournal of the kind, mode and count form (the event journal's mode 0 sequence
// starts at the returned value).
quint32 readJournalInvokeId(JournalKind kind, JournalReadMode mode, CountForm form);

struct ReadJournalParams {
  JournalKind kind = JournalKind::QSonicHourly;
  JournalReadMode mode = JournalReadMode::Whole;
  CountForm form = CountForm::FourBytes;
  qint32 startEntry = 0;
  qint64 count = 2147483647;
  std::optional<quint32> invokeId;  // default: the template's
};
QByteArray readJournalRequest(const JournalHandles &handles, const ReadJournalParams &params);
// Start of "PI_Info" with "ArchRange(:" + journal name + "," + from + "," + to + ")" (invoke ID: the template's
// unless given).
QByteArray rangeRequest(const JournalHandles &handles, JournalKind kind, const QDateTime &from,
                        const QDateTime &to, std::optional<quint32> invokeId = std::nullopt);

// The request buffer shared by the journal readers and the keep-alive: a request is written from byte 0
// and sent with its own length.
class JournalRequestBuffer {
public:
  static constexpr int kSize = 110;
  // Bytes 0 to 100 to zero.
  void clear();
  // Writes the request at byte 0; returns the bytes to send. A request longer than the buffer is refused.
  QByteArray put(const QByteArray &request);
  const std::array<quint8, kSize> &bytes() const { return bufMMSArch; }

private:
  std::array<quint8, kSize> bufMMSArch{};
};

}  // namespace quorvel::reader
