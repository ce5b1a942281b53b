/*
 * Stores journal entries in Firebird tables and answers what is already there, keyed by device,
 * record number and, where given, stream. Inserts run either inside a page, where beginPage opens
 * one transaction for many insertEntry calls and commitPage or rollbackPage ends it, or singly,
 * where insertEntry opens and ends its own. The flag m_page tells the two apart. Times keep the
 * device's clock digits on the way in and out, without zone conversion.
 */
#include "reader/mms/JournalStore.h"

#include "common/FirebirdUtils.h"

#include <QDateTime>

#include <cmath>

namespace quorvel::reader {

namespace {

// The placeholder order must match the order in which keyParams fills its list: device, number,
// then the optional stream.
QString keyWhere(std::optional<int> stream)
{
  return stream ? QStringLiteral(" WHERE DEVNUM = :p1 AND NUMBERRECORD = :p2 AND STREAM = :p3")
                : QStringLiteral(" WHERE DEVNUM = :p1 AND NUMBERRECORD = :p2");
}

QVariantList keyParams(qint64 device, qint32 number, std::optional<int> stream)
{
  QVariantList p{QVariant::fromValue(device), QVariant::fromValue(number)};
  if (stream)
    p.append(*stream);
  return p;
}

}  // namespace

void JournalStore::beginPage()
{
  common::Restart_Transaction(m_db);
  // Set after the restart, so a throw there does not leave a page marked as open.
  m_page = true;
}

void JournalStore::commitPage()
{
  // Cleared before the commit, so that if it throws, a later insertEntry does not take itself to
  // be inside a page.
  m_page = false;
  m_db.commit();
}

void JournalStore::rollbackPage()
{
  m_page = false;
  // Without this test a call with no active transaction would ask for a rollback of nothing.
  if (m_db.transactionActive())
    m_db.rollback();
}

// Returns true when the entry was new. The key is looked up once for the whole list, so the rows
// of one entry must come in a single call: a second call with the same key finds the first one's
// rows and inserts nothing.
bool JournalStore::insertEntry(const QString &table, qint64 device, qint32 number, std::optional<int> stream,
                               const QList<JournalRow> &rows)
{
  if (!m_page)
    common::Restart_Transaction(m_db);
  try {
    const auto found =
        common::OpenIBQuery(&m_db, QStringLiteral("SELECT FIRST 1 1 FROM ") + table + keyWhere(stream),
                            keyParams(device, number, stream));
    const bool stored = found && !found->eof();
    if (!stored) {
      for (const JournalRow &row : rows) {
        QStringList columns, marks;
        QVariantList values;
        for (const auto &[column, value] : row) {
          columns.append(column);
          // Numbered from the marks already present, so the first column gets :p1 and the names
          // stay in step with values.
          marks.append(QStringLiteral(":p%1").arg(marks.size() + 1));
          values.append(value);
        }
        common::ExecIBQuery(m_db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, columns.join(u','), marks.join(u',')),
                            values);
      }
    }
    if (!m_page)
      m_db.commit();
    return !stored;
  } catch (...) {
    // Inside a page the transaction also holds earlier entries, so the rollback is left to the
    // owner of the page and the exception is just passed on.
    if (!m_page && m_db.transactionActive())
      m_db.rollback();
    throw;
  }
}

// Looks up without a stream. Values come back in the order of columns, and none means that no row
// was found.
std::optional<QVariantList> JournalStore::storedValues(const QString &table, qint64 device, qint32 number,
                                                       const QStringList &columns)
{
  const auto q = common::OpenIBQuery(
      &m_db, QStringLiteral("SELECT FIRST 1 %1 FROM %2").arg(columns.join(u','), table) + keyWhere({}),
      keyParams(device, number, {}));
  if (!q || q->eof())
    return std::nullopt;
  QVariantList out;
  for (int i = 0; i < columns.size(); ++i)
    out.append(q->value(i));
  return out;
}

std::optional<QDateTime> JournalStore::highestEntryTime(const QString &table, qint64 device,
                                                       std::optional<int> stream)
{
  const QString where = stream ? QStringLiteral(" WHERE DEVNUM = :p1 AND STREAM = :p2")
                               : QStringLiteral(" WHERE DEVNUM = :p1");
  QVariantList params{QVariant::fromValue(device)};
  if (stream)
    params.append(*stream);
  // Takes the time of the highest record number, which need not be the latest time. MAX over no
  // rows is NULL and gives none, as does a number of 0 or less.
  const QVariant highest = common::GetQueryAloneFieldValue(
      m_db, QStringLiteral("SELECT MAX(NUMBERRECORD) FROM ") + table + where, params, QVariant());
  if (highest.isNull() || highest.toLongLong() <= 0)
    return std::nullopt;
  // Appended behind the optional stream, so the number is :p3 with a stream and :p2 without one.
  params.append(highest);
  const QVariant time = common::GetQueryAloneFieldValue(
      m_db,
      QStringLiteral("SELECT FIRST 1 TIMERECORD FROM ") + table + where +
          (stream ? QStringLiteral(" AND NUMBERRECORD = :p3") : QStringLiteral(" AND NUMBERRECORD = :p2")),
      params, QVariant());
  const QDateTime t = time.toDateTime();
  if (!t.isValid())
    return std::nullopt;
  // Relabels the stored date and time as UTC without shifting them, the counterpart of
  // journalTimeValue.
  return QDateTime(t.date(), t.time(), Qt::UTC);
}

std::optional<qint64> JournalStore::highestNumberBetween(const QString &table, qint64 device,
                                                         std::optional<int> stream, const QDateTime &from,
                                                         const QDateTime &to, bool fromIncluded)
{
  QString sql = QStringLiteral("SELECT MAX(NUMBERRECORD) FROM ") + table + QStringLiteral(" WHERE DEVNUM = :p1");
  QVariantList params{QVariant::fromValue(device)};
  if (stream) {
    sql += QStringLiteral(" AND STREAM = :p2");
    params.append(*stream);
  }
  // The numbers come from the list size before the two times are appended: :p2 and :p3 without a
  // stream, :p3 and :p4 with one. The upper end is always included.
  sql += QStringLiteral(" AND TIMERECORD %1 :p%2 AND TIMERECORD <= :p%3")
             .arg(fromIncluded ? QStringLiteral(">=") : QStringLiteral(">"))
             .arg(params.size() + 1)
             .arg(params.size() + 2);
  params.append(journalTimeValue(from));
  params.append(journalTimeValue(to));
  const QVariant highest = common::GetQueryAloneFieldValue(m_db, sql, params, QVariant());
  if (highest.isNull())
    return std::nullopt;
  return highest.toLongLong();
}

QVariant journalTimeValue(const QDateTime &deviceTime)
{
  // Dropping the UTC mark while keeping the digits stops a conversion from shifting the device's
  // clock time.
  return QDateTime(deviceTime.date(), deviceTime.time());
}

// Rounds through decimal text, so 1.23456 becomes "1.2346" and then the double nearest to it.
double roundTo4(double value) { return QString::number(value, 'f', 4).toDouble(); }

QVariant journalNumberValue(const std::optional<double> &value)
{
  // A missing, infinite or NaN value becomes a null of type double, so the column receives NULL.
  if (!value || !std::isfinite(*value))
    return QVariant(QMetaType::fromType<double>());
  return roundTo4(*value);
}

}  // namespace quorvel::reader
