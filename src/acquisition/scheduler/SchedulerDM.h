// The scheduler's data module: the server database (one connection, one default transaction), the device
// queues computed on it, and the lock that keeps the worker's and the window's uses apart.
#pragma once

#include "common/FirebirdDatabase.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

#include <functional>

namespace quorvel::acquisition {

// One fetched row: column values by upper-case name; a missing value is an invalid QVariant.
using TQueueRow = QHash<QString, QVariant>;

// Which extra filter the fresh queue applies for the granted channel.
enum class TRecentQueueFilter { None, MobileOperator, ComPort };

// [Param] ExitPeriod of Quorvel.ini in minutes; 15 when missing or not an integer.
int SchedulerExitPeriod();

class TDM {
public:
  TDM();
  TDM(const TDM &) = delete;
  TDM &operator=(const TDM &) = delete;

  common::FirebirdDatabase IBDatabase1;
  common::IBQuery qSwiftQueue;
  common::IBQuery qRecentQueue1;
  common::IBQuery qRecentVirtual;
  common::IBQuery qPatchingQueue1;
  common::IBQuery qPatchingVirtual;
  common::IBQuery qIdleExiteDate;

  // Held around every use of the data module.
  QRecursiveMutex &lock() { return m_lock; }

  // The moment the queue queries take as the server's present; unset: the server's CURRENT_TIMESTAMP.
  std::function<QDateTime()> serverNow;

  // The queue queries return the wide device row: all x_device columns plus EXIT_PERIOD_1, CALCFREQUENCY,
  // MAXREADOUTDATE, NOW_TS, AGO_100Y, NOW_MIN, START_MIN, STOP_MIN, WINDOW_MIN and PLANNEDENQUERY.
  // The window test over a device row named q.
  static QString WindowTestSql();
  static QString SwiftQueueSql();
  static QString RecentQueueSql(TRecentQueueFilter filter);
  static QString RecentVirtualSql();
  // The first live device that may be patched now (at most one row), with PATCHINGFREEDATE.
  static QString PatchingQueueSql();
  // Every live device with its PATCHINGFREEDATE, for the print.
  static QString PatchingVirtualSql();
  // The first live device inside its window in fresh-queue order, whether due or not.
  static QString IdleExitDateSql();

  // Binds a named parameter (every occurrence); unknown names are ignored.
  static void Bind(common::IBQuery &query, const QString &name, const QVariant &value);
  // Binds pNow and pExitPeriod where the query has them.
  void BindCommon(common::IBQuery &query, int exitPeriod) const;
  // Opens the query and reads every row; the query is closed afterwards.
  static QList<TQueueRow> FetchAll(common::IBQuery &query);

private:
  QRecursiveMutex m_lock;
};

// A row's date: the empty date for a missing value.
QDateTime RowDate(const TQueueRow &row, const QString &name);

}  // namespace quorvel::acquisition
