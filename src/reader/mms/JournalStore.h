// The tables of the MMS journals and the store of their entries: an entry goes in only when no row of it
// (device, entry number and, in the FC1 stream tables, stream) is stored; lookup and insert run in one
// transaction of their own. Used by the journal readers of the read-out page and the automatic reader.
#pragma once

#include "common/FirebirdDatabase.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quorvel::reader {

// Column names and values of one row.
using JournalRow = QList<QPair<QString, QVariant>>;

// Table names (our own identifiers).
namespace journal_tables {
inline const QString kHours = QStringLiteral("MMS_Q_HOURS_ARC");
inline const QString kDaily = QStringLiteral("MMS_Q_DAILY_ARC");
inline const QString kErrors = QStringLiteral("MMS_Q_ERROR_ARC");
inline const QString kEventQ = QStringLiteral("MMS_Q_EVENT_ARC");
inline const QString kEventFc1 = QStringLiteral("MMS_FC1_EVENT_ARC");
inline const QString kSysParamQ = QStringLiteral("MMS_Q_SYSPARAM_ARC");
inline const QString kSysParamFc1 = QStringLiteral("MMS_FC1_SYSPARAM_ARC");
inline const QString kMetrologyQ = QStringLiteral("MMS_Q_METROLOGY_ARC");
inline const QString kMetrologyFc1 = QStringLiteral("MMS_FC1_METROLOGY_ARC");
inline const QString kFc1Interval = QStringLiteral("MMS_FC1_INTERVAL_FR_ARC");
inline const QString kFc1Daily = QStringLiteral("MMS_FC1_DAILY_FR_ARC");
inline const QString kFc1Monthly = QStringLiteral("MMS_FC1_MONTHLY_FR_ARC");
inline const QString kFc1GasQuality = QStringLiteral("MMS_FC1_GQ_INTERVAL");
}  // namespace journal_tables

// Width of the device type columns.
constexpr int kDevTypeWidth = 20;

class JournalStore {
public:
  explicit JournalStore(common::FirebirdDatabase &db) : m_db(db) {}

  // Inserts the rows of one entry unless a row of it is stored already; one transaction, rolled back and
  // rethrown on error (within a page: the page's transaction). Returns whether the rows were inserted.
  bool insertEntry(const QString &table, qint64 device, qint32 number, std::optional<int> stream,
                   const QList<JournalRow> &rows);
  // The columns of a stored row of the entry, none when the entry is not stored.
  std::optional<QVariantList> storedValues(const QString &table, qint64 device, qint32 number,
                                           const QStringList &columns);
  // The time of the device's highest stored entry (of the stream in the FC1 stream tables); none when the
  // device has no entry above 0 or its time is empty.
  std::optional<QDateTime> highestEntryTime(const QString &table, qint64 device, std::optional<int> stream);
  // The device's highest stored entry number whose time lies from `from` (itself only when `fromIncluded`)
  // up to `to`; none when no such entry is stored.
  std::optional<qint64> highestNumberBetween(const QString &table, qint64 device, std::optional<int> stream,
                                             const QDateTime &from, const QDateTime &to, bool fromIncluded);

  // The entries inserted from beginPage() to commitPage() share one transaction; rollbackPage() drops them.
  void beginPage();
  void commitPage();
  void rollbackPage();

private:
  common::FirebirdDatabase &m_db;
  bool m_page = false;
};

// A time stamp bound as the device's wall-clock time (no zone shift).
QVariant journalTimeValue(const QDateTime &deviceTime);
// A double rounded to four decimals ("0.0000" read back); an absent value is NULL.
QVariant journalNumberValue(const std::optional<double> &value);
double roundTo4(double value);

}  // namespace quorvel::reader
