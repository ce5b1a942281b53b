// The configurator's work that is no window's: deleting objects with the rows that hang on them, the
// messages of a refused delete, the daily polling window and the urgent read-out request of a device.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::topology {

// The statements of one delete; a refusal of the database propagates and nothing is deleted. A server goes
// with its channels in one transaction.
void DeleteCommServer(common::FirebirdDatabase &db, qint64 aID);
void DeleteChannel(common::FirebirdDatabase &db, qint64 aID);
void DeleteModem(common::FirebirdDatabase &db, qint64 aID);
void DeleteMobileOperator(common::FirebirdDatabase &db, qint64 aID);
void DeleteDeviceGroup(common::FirebirdDatabase &db, qint64 aID);
void DeleteDevice(common::FirebirdDatabase &db, qint64 aDevNum);
void DeleteGroupDevice(common::FirebirdDatabase &db, qint64 aGroupID, qint64 aDevNum);

// The message of a refused delete for one referencing table: the reference message when the error text
// names a foreign key and the table (an empty table never matches); nullopt otherwise.
std::optional<QString> DeleteReferenceText(const QString &aErrorText, const QString &aConstraint,
                                           const QString &aObjectName);
// The message of a refusal for another reason.
QString DeleteFailureText(const QString &aErrorText);
// A group delete refused because members hang on it.
bool IsGroupWithMembersError(const QString &aErrorText);

// Whether the time lies in the daily window (minutes of the day; the window's last ten minutes count as
// outside; equal start and stop are the whole day). An invalid time gives false.
bool IsTimeInDailyWindow(const QTime &aStart, const QTime &aStop, const QTime &aTime);

// When an urgent read-out of the device may start without the busy question, and its daily window.
struct TSwiftTiming {
  QDateTime NextSwiftDate;
  QTime TimeSlotStart{0, 0}, TimeSlotStop{0, 0};
};
// From the device's row: the latest of its swift, enquiry and patching dates plus ExitPeriod + 1 minutes;
// a device without a row gives `now` and the whole day.
TSwiftTiming NextSwiftTiming(common::FirebirdDatabase &db, qint64 aDevNum, const QDateTime &now);
// Marks the device for an urgent read-out at `now` in a transaction of its own and wakes the scheduler.
void RequestSwiftEnquery(common::FirebirdDatabase &db, qint64 aDevNum, const QDateTime &now);

}  // namespace quorvel::topology
