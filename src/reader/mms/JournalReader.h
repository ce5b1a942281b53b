// The journal read loop of the MMS read-out page and the 39 readers built on it (13 journal kinds, 3 read
// modes): range read, exchanges, the walk over each reply, the grids, the store, progress and status.
#pragma once

#include "reader/mms/JournalScan.h"
#include "reader/mms/JournalStore.h"
#include "reader/mms/MmsJournalPage.h"

#include <QMap>

#include <optional>

namespace quorvel::reader {

// The status text of a journal read: "Cчитывание архива(" + percentage + ")." (the C is Latin).
QString archiveStatusText(int percent);
int progressPercent(int position, int maximum);

// Columns and captions of the six journal grids.
void SetCaptionTable(MmsJournalPage &page);
// Default column widths of a grid (the page applies them): column index -> width, -1 for the rest.
QList<int> captionWidths(JournalGrid grid);

// How a journal read ended: read to its end, skipped (the device lists no such journal), or ended by a
// fault of the device (no reply within the answer time-out, an error or reject answer, a reply that is no
// ReadJournal response, no or impossible range numbers); entries stored before a fault stay.
enum class JournalReadResult { Complete, Skipped, Failed };

class MmsJournalReaders {
public:
  explicit MmsJournalReaders(MmsJournalPage &page) : m_page(page) {}

  // Reads one journal in one mode; a skip or a fault is logged with the journal's name and its cause. The
  // link breaking raises MmsLinkBroken (the error journal's whole read handles it itself); database and
  // conversion errors pass through.
  JournalReadResult read(JournalKind kind, JournalReadMode mode);
  // The cause of the last skip or fault.
  QString failure() const { return m_failure; }
  // The last fault was the device's silence (no reply within the answer time-out).
  bool silent() const { return m_silent; }
  // Entries the last read stored (those the database lacked), also when it failed later.
  qint64 inserted() const { return m_inserted; }
  // Entries the last read took from the device, stored now or before.
  qint64 taken() const { return m_taken; }
  // What the last read asked the device for: "весь архив", "последние 100 записей", "записи с … по …".
  QString asked() const { return m_asked; }

  void GetArcHoursCount() { read(JournalKind::QSonicHourly, JournalReadMode::Whole); }
  void GetArcHoursCountLastRecord() { read(JournalKind::QSonicHourly, JournalReadMode::LastRecords); }
  void GetArcHoursCountOtandDo() { read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates); }
  void GetArcDailyCount() { read(JournalKind::QSonicDaily, JournalReadMode::Whole); }
  void GetArcDailyCountLastRecord() { read(JournalKind::QSonicDaily, JournalReadMode::LastRecords); }
  void GetArcDailyCountOtandDo() { read(JournalKind::QSonicDaily, JournalReadMode::BetweenDates); }
  void GetArcError() { read(JournalKind::QSonicErrors, JournalReadMode::Whole); }
  void GetArcErrorLastRecord() { read(JournalKind::QSonicErrors, JournalReadMode::LastRecords); }
  void GetArcErrorOtandDo() { read(JournalKind::QSonicErrors, JournalReadMode::BetweenDates); }
  void GetArcEvent() { read(JournalKind::Events, JournalReadMode::Whole); }
  void GetArcEventLastRecord() { read(JournalKind::Events, JournalReadMode::LastRecords); }
  void GetArcEventOtandDo() { read(JournalKind::Events, JournalReadMode::BetweenDates); }
  void GetArcSystemParam() { read(JournalKind::SysParamChanges, JournalReadMode::Whole); }
  void GetArcSystemParamLastRecord() { read(JournalKind::SysParamChanges, JournalReadMode::LastRecords); }
  void GetArcSystemParamOtandDo() { read(JournalKind::SysParamChanges, JournalReadMode::BetweenDates); }
  void GetArcMetrologParam() { read(JournalKind::MetParamChanges, JournalReadMode::Whole); }
  void GetArcMetrologParamLastRecord() { read(JournalKind::MetParamChanges, JournalReadMode::LastRecords); }
  void GetArcMetrologParamOtandDo() { read(JournalKind::MetParamChanges, JournalReadMode::BetweenDates); }
  void GetArcIntervalFCStream1() { read(JournalKind::Fc1IntervalStream1, JournalReadMode::Whole); }
  void GetArcIntervalFCStream1LastRecord() { read(JournalKind::Fc1IntervalStream1, JournalReadMode::LastRecords); }
  void GetArcIntervalFCStream1CountOtandDo() { read(JournalKind::Fc1IntervalStream1, JournalReadMode::BetweenDates); }
  void GetArcIntervalFCStream2() { read(JournalKind::Fc1IntervalStream2, JournalReadMode::Whole); }
  void GetArcIntervalFCStream2LastRecord() { read(JournalKind::Fc1IntervalStream2, JournalReadMode::LastRecords); }
  void GetArcIntervalFCStream2CountOtandDo() { read(JournalKind::Fc1IntervalStream2, JournalReadMode::BetweenDates); }
  void GetArcDailyFCStream1() { read(JournalKind::Fc1DailyStream1, JournalReadMode::Whole); }
  void GetArcDailyFCStream1LastRecord() { read(JournalKind::Fc1DailyStream1, JournalReadMode::LastRecords); }
  void GetArcDailyFCStream1CountOtandDo() { read(JournalKind::Fc1DailyStream1, JournalReadMode::BetweenDates); }
  void GetArcDailyFCStream2() { read(JournalKind::Fc1DailyStream2, JournalReadMode::Whole); }
  void GetArcDailyFCStream2LastRecord() { read(JournalKind::Fc1DailyStream2, JournalReadMode::LastRecords); }
  void GetArcDailyFCStream2CountOtandDo() { read(JournalKind::Fc1DailyStream2, JournalReadMode::BetweenDates); }
  void GetArcMonthlyFCStream1() { read(JournalKind::Fc1MonthlyStream1, JournalReadMode::Whole); }
  void GetArcMonthlyFCStream1LastRecord() { read(JournalKind::Fc1MonthlyStream1, JournalReadMode::LastRecords); }
  void GetArcMonthlyFCStream1CountOtandDo() { read(JournalKind::Fc1MonthlyStream1, JournalReadMode::BetweenDates); }
  void GetArcMonthlyFCStream2() { read(JournalKind::Fc1MonthlyStream2, JournalReadMode::Whole); }
  void GetArcMonthlyFCStream2LastRecord() { read(JournalKind::Fc1MonthlyStream2, JournalReadMode::LastRecords); }
  void GetArcMonthlyFCStream2CountOtandDo() { read(JournalKind::Fc1MonthlyStream2, JournalReadMode::BetweenDates); }
  void GetArcIntervalGQFC() { read(JournalKind::Fc1GasQuality, JournalReadMode::Whole); }
  void GetArcIntervalGQFCLastRecord() { read(JournalKind::Fc1GasQuality, JournalReadMode::LastRecords); }
  void GetArcIntervalGQFCCountOtandDo() { read(JournalKind::Fc1GasQuality, JournalReadMode::BetweenDates); }

  // Attempts of the range request before a journal is given up.
  static constexpr int kRangeAttempts = 3;
  // A request answered twice, with two different answers, is asked again at most this many times.
  static constexpr int kAskAgain = 2;
  // Entries a whole-journal read takes at most.
  static constexpr qint64 kWholeReadEntries = 1500;

private:
  struct Run;
  enum class RangeSetup { Ready, Nothing, Failed };
  // The range request and the read window it gives (modes 1 and 2).
  RangeSetup setUpRange(Run &run, std::optional<qint64> lastCount);
  std::optional<std::pair<qint64, qint64>> readRange(Run &run);
  // The other range a second, differing answer to the range request gave; none when it got none.
  std::optional<std::pair<qint64, qint64>> otherRange(Run &run, quint32 invokeId, std::pair<qint64, qint64> taken);
  // The page answering the request in hand; none when the device answered with other entries (the journal
  // failed with that cause).
  std::optional<JournalReply> awaitPage(Run &run);
  void logDropped(Run &run);
  bool exchanges(Run &run);
  bool fail(Run &run, const QString &cause);
  // Shows and stores a whole entry; the reason when it holds nothing the journal can keep.
  QString takeEntry(Run &run, const JournalEntry &entry);
  void storeCounters(Run &run, const JournalEntry &entry, int row);
  void storeError(Run &run, const JournalEntry &entry);
  void storeText(Run &run, const JournalEntry &entry);
  QString storeFc1(Run &run, const JournalEntry &entry);
  void progress(Run &run);

  MmsJournalPage &m_page;
  QString m_failure;
  bool m_silent = false;
  qint64 m_inserted = 0;
  qint64 m_taken = 0;
  QString m_asked;
};

// True when the device type names a QSonic meter ("onic" from its second character on).
bool isQSonicType(const QString &typeDevice);
// What a journal is, for the log: "Часовой архив", "Месячный архив потока 1" ...
QString journalTitle(JournalKind kind);

// The table the entries of a journal kind go to (change logs by model).
QString journalTable(JournalKind kind, bool qsonic);
// The stream of an FC1 stream journal, none for the others.
std::optional<int> journalStream(JournalKind kind);

}  // namespace quorvel::reader
