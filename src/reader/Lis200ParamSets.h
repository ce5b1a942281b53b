// Parameter sets of the LIS-200 page: the addresses of a set's entries, the values of one run bound to the
// columns of MB_EK_PARAMetric, the store of a run, and the timing of periodic and daily runs.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

// Entries a set holds at most (entry 0 is the time column).
constexpr int kLis200SetEntries = 118;
inline const QString kSetTimeColumn = QStringLiteral("Время считывания");

// The text between the first "(" and the following ")" trimmed, with a leading R1/W1 order removed;
// nullopt when the entry has no parentheses.
std::optional<QString> Lis200SetAddress(const QString &entry);
// The protocol key of the device's sets: "Lis200", "Lis200220" (TC2, 220, ОРН-TK12) or "Lis200EK290".
QString Lis200SetProtocolKey(const QString &protocolDev, const QString &typeDevice);

// The column of MB_EK_PARAMetric an address fills; empty when none.
QString Lis200SetColumn(const QString &address);
// The columns one row stores for a device type: 52 for an EK290, 20 for a TC220, 32 otherwise.
QStringList Lis200SetColumns(const QString &deviceType);

// The values of one run: each run starts empty and what it did not read stays NULL.
class TLis200SetRun {
public:
  // Converts the answer for the address's column; throws std::invalid_argument for a value that is not a
  // number. Addresses that fill no column are ignored.
  void assign(const QString &address, const QString &answer);
  QVariant value(const QString &column) const { return m_values.value(column); }
  // One row of the run in a transaction of its own.
  void store(common::FirebirdDatabase &db, qint64 devNum, const QString &devType, const QString &nameNabor,
             const QDateTime &timeWrite) const;

private:
  QMap<QString, QVariant> m_values;
};

// The number part of an answer: the text up to an asterisk standing at position 2 or later.
QString Lis200SetNumberPart(const QString &answer, bool *cut = nullptr);
// The number of an answer ("12.5*bar" 12.5; a comma is taken for the point when the point fails).
std::optional<double> Lis200SetNumber(const QString &answer);

// The period of "Старт" for n minutes: n × 59400 ms for n = 1, n × 59800 for 2 to 4, n × 60000 from 5.
qint64 Lis200SetStartPeriodMs(int minutes);
// The period box's item k (0 "нет", 1 5 minutes … 12 60 minutes): k × 300000 ms; 10000 for "нет".
qint64 Lis200SetBoxPeriodMs(int item);

// When set runs are due. One busy flag covers every run of the page, periodic and daily: a run that is due
// while another runs waits for the next check; a failed run counts as a run.
class TLis200SetSchedule {
public:
  qint64 delay = 10000;    // period in ms
  qint64 starttime = 0;    // clock time of the last periodic run
  QDateTime nextDaily;     // the next daily run
  bool busy = false;       // flagkoncaoprosa

  // Periodic check at clock time `nowMs`: true when a run is due and none runs.
  bool periodicDue(qint64 nowMs) const { return !busy && nowMs - starttime > delay; }
  // Daily check: true when `now` is past the next daily run and none runs; the next one moves on a day.
  bool takeDaily(const QDateTime &now);
  // The first daily run: today at `timeOfDay` (a time already past runs at the next check).
  void activate(const QDateTime &now, const QTime &timeOfDay) { nextDaily = QDateTime(now.date(), timeOfDay); }
};

// "Сохранить в файл": each row whose first cell is not empty starts a new line (after the first row); every
// non-empty cell adds "<column>:(<text>) ".
QString Lis200SetTableText(const QList<QStringList> &rows);

}  // namespace quorvel::reader
