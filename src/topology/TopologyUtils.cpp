/*
 * Deletes topology objects, turns deletion errors into messages and works out when a device may be
 * polled out of turn. Deletions run in their own transactions and report failure by exceptions,
 * whose text the message functions then examine. NextSwiftTiming supplies the earliest moment and
 * the daily window, IsTimeInDailyWindow tests a time against such a window, and
 * RequestSwiftEnquery records the request and wakes the scheduler.
 */
#include "topology/TopologyUtils.h"

#include "acquisition/scheduler/SchedulerDM.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "topology/EditDbObj.h"
#include "topology/TopologyRefs.h"

namespace quorvel::topology {

namespace {

void run(common::FirebirdDatabase &db, const char *sql, const QVariant &params)
{
  common::ExecIBQueryInTransaction(db, QString::fromLatin1(sql), params);
}

// A missing date becomes 30.12.1899, so it loses to a real one when the latest is chosen.
QDateTime dateOrZero(const QVariant &v)
{
  return v.isNull() || !v.isValid() ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)) : v.toDateTime();
}

// The column may arrive as a time or as a date with time; both are reduced to the time of day.
QTime timeOrMidnight(const QVariant &v)
{
  if (v.isNull() || !v.isValid())
    return QTime(0, 0);
  const QTime t = v.metaType().id() == QMetaType::QTime ? v.toTime() : v.toDateTime().time();
  return t.isValid() ? t : QTime(0, 0);
}

// The membership table may hold no key to its group or device (upgraded databases lose them); a group with
// members and a device in a group are refused here as the keys would refuse them.
void refuseWhenReferenced(common::FirebirdDatabase &db, const char *countSql, qint64 id)
{
  common::Restart_Transaction(db);
  // The wording matters: IsGroupWithMembersError searches for the second line, and
  // DeleteReferenceText for "FOREIGN" and the constraint name it is given.
  if (common::GetQueryAloneFieldValue(db, QString::fromLatin1(countSql), id, 0).toInt() > 0)
    throw ETopologyError(QStringLiteral("violation of FOREIGN KEY constraint on table \"X_GROUPDEVICE\"\n"
                                        "Foreign key references are present for the record."));
}

}  // namespace

void DeleteCommServer(common::FirebirdDatabase &db, qint64 aID)
{
  // Work still pending on this connection is committed first, so a later rollback undoes the two
  // deletions and nothing earlier.
  if (db.transactionActive())
    db.commit();
  db.startTransaction();
  try {
    // Channels go before the server they refer to, in the same transaction, so a failure leaves
    // both in place.
    common::ExecIBQuery(db, QStringLiteral("delete from x_Channel where CommServerID = :p1"), aID);
    common::ExecIBQuery(db, QStringLiteral("delete from x_CommServer where ID = :p1"), aID);
    db.commit();
  } catch (...) {
    if (db.transactionActive())
      db.rollback();
    throw;
  }
}

void DeleteChannel(common::FirebirdDatabase &db, qint64 aID) { run(db, "delete from x_Channel where ID = :p1", aID); }

void DeleteModem(common::FirebirdDatabase &db, qint64 aID) { run(db, "delete from X_Modem where ID = :p1", aID); }

void DeleteMobileOperator(common::FirebirdDatabase &db, qint64 aID)
{
  run(db, "delete from X_MobileOperator where ID = :p1", aID);
}

void DeleteDeviceGroup(common::FirebirdDatabase &db, qint64 aID)
{
  refuseWhenReferenced(db, "select count(*) from X_GROUPDEVICE where GROUPID = :p1", aID);
  run(db, "delete from X_Group where ID = :p1", aID);
}

void DeleteDevice(common::FirebirdDatabase &db, qint64 aDevNum)
{
  refuseWhenReferenced(db, "select count(*) from X_GROUPDEVICE where DEVNUM = :p1", aDevNum);
  run(db, "delete from X_Device where DEVNUM = :p1", aDevNum);
}

void DeleteGroupDevice(common::FirebirdDatabase &db, qint64 aGroupID, qint64 aDevNum)
{
  // The parameters follow :p1 and :p2 in the statement, which is the reverse of the function's
  // arguments.
  run(db, "delete from X_GroupDevice where DEVNUM = :p1 AND GroupID = :p2", QVariantList{aDevNum, aGroupID});
}

std::optional<QString> DeleteReferenceText(const QString &aErrorText, const QString &aConstraint,
                                           const QString &aObjectName)
{
  // An empty constraint name is refused first, because contains() finds an empty string in every
  // text.
  if (aConstraint.isEmpty() || !aErrorText.contains(QLatin1String("FOREIGN"), Qt::CaseInsensitive) ||
      !aErrorText.contains(aConstraint, Qt::CaseInsensitive))
    return std::nullopt;
  return QStringLiteral("Прежде, чем удалить выбранный объект, удалите ссылку не него из свойств объекта \"%1\".")
      .arg(aObjectName);
}

QString DeleteFailureText(const QString &aErrorText)
{
  return QStringLiteral("Не удалось удалить объект. Ошибка: ") + aErrorText + QStringLiteral("; ") +
         common::GetLastWindowsErrorText();
}

bool IsGroupWithMembersError(const QString &aErrorText)
{
  return aErrorText.contains(QLatin1String("Foreign key references are present for the record"));
}

bool IsTimeInDailyWindow(const QTime &aStart, const QTime &aStop, const QTime &aTime)
{
  if (!aStart.isValid() || !aStop.isValid() || !aTime.isValid())
    return false;
  const auto minute = [](const QTime &t) { return t.hour() * 60 + t.minute(); };
  const int start = minute(aStart), stop = minute(aStop), time = minute(aTime);
  // The window closes ten minutes before its stop time. For 08:00 to 09:00 the bounds are 480 and
  // 530, so 08:49 is accepted and 08:50 is not. A window within one day that lasts ten minutes or
  // less admits no time.
  const int stopLess10 = stop - 10;
  if (start == stop)
    return true;
  if (start < stop)
    return start <= time && time < stopLess10;
  // The window runs over midnight: 22:00 to 02:00 accepts times from 22:00 on, or before 01:50.
  return time >= start || time < stopLess10;
}

TSwiftTiming NextSwiftTiming(common::FirebirdDatabase &db, qint64 aDevNum, const QDateTime &now)
{
  common::Restart_Transaction(db);
  auto q = common::OpenIBQuery(&db, QStringLiteral("select * from x_device where devnum = :pdn"), aDevNum);
  TSwiftTiming timing;
  // An unknown device may be asked at once, with the time slot left at its defaults.
  if (!q || q->eof()) {
    timing.NextSwiftDate = now;
    return timing;
  }
  const QDateTime latest = std::max({dateOrZero(q->value(QStringLiteral("SWIFT_DATE"))),
                                     dateOrZero(q->value(QStringLiteral("ENQUERY_DATE"))),
                                     dateOrZero(q->value(QStringLiteral("PATCHING_DATE")))});
  // The wait is the exit period plus one minute: with a period of 15 and a latest date of 12:00
  // the result is 12:16. If none of the three dates is set, the result lies far in the past.
  timing.NextSwiftDate = latest.addSecs(qint64(acquisition::SchedulerExitPeriod() + 1) * 60);
  timing.TimeSlotStart = timeOrMidnight(q->value(QStringLiteral("TIMESLOTSTART")));
  timing.TimeSlotStop = timeOrMidnight(q->value(QStringLiteral("TIMESLOTSTOP")));
  return timing;
}

void RequestSwiftEnquery(common::FirebirdDatabase &db, qint64 aDevNum, const QDateTime &now)
{
  // The date is written before the scheduler is woken, so the request is already stored when it
  // looks. A failed update throws and no wake-up is sent. NextSwiftTiming counts this date too, so
  // a request postpones the next one.
  common::ExecIBQueryInTransaction(db, QStringLiteral("update x_device set swift_date=:p1 where devnum=:p2"),
                                   QVariantList{now, aDevNum});
  PostMessageWakeUpScheduler();
}

}  // namespace quorvel::topology
