// Bound statements on a test's database connection: one to run (a failure fails the test) and one to read
// the first column of the first row.
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel::testsupport {

inline void execBound(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
  QSqlQuery q(db);
  ASSERT_TRUE(q.prepare(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  for (const QVariant &v : values)
    q.addBindValue(v);
  ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

inline QVariant valueBound(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
  QSqlQuery q(db);
  q.prepare(sql);
  for (const QVariant &v : values)
    q.addBindValue(v);
  if (!q.exec() || !q.next())
    return {};
  return q.value(0);
}

}  // namespace quorvel::testsupport
