// The worker's queue steps: the emergency step, the fresh-data step and launch, and the virtual queue with
// the idle-exit date. They run on the calling thread and use the data module under its lock.
#pragma once

#include "acquisition/scheduler/AcquisitionState.h"
#include "acquisition/scheduler/SchedulerDM.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::acquisition {

class TDM;
class TQuorvelLivrenConnectManager;

class TAcquisitionSteps {
public:
  TAcquisitionSteps(TAcquisitionState &state, TDM &dm, TQuorvelLivrenConnectManager &link);

  // Serves the oldest due emergency request. True when a device was handled: launched, or cleared because
  // it has no gap; false when the queue is empty or the launch did not go out (the request stays).
  bool ProcessSwiftQueue();
  // Loads the first due device the granted channel can serve; true when there is one.
  bool TakeFirstRecentDevice();
  // Launches the fresh read-out of the loaded device when it is due; true when the launch went out.
  bool LaunchRecentSession();
  // Planned moments of all live devices, silence resets and the earliest moment; printed unless silent and
  // only with the print option.
  void PrintVirtualQueueToLog(bool bSilent);
  // The same computation; the idle wait then ends at the earliest planned moment. False, with the idle-exit
  // date left alone, when no moment was found.
  bool UpdateIdleExitDate();
  // The planned moment, or now when it has passed, moved into the access window [start, end) (minutes of
  // the day).
  QDateTime CalcExactPlannedEnqueryDate(quint16 aStartMin, quint16 aStopMin, const QDateTime &aPlanned) const;
  // Resets the device's silence counter when its last read-out was effective.
  void FZeroizeSilencecount(const QDateTime &aRecentStart, const QDateTime &aNoseDate, const QDateTime &aEnqueryDate,
                            qint64 aDevNum);

  // Chooses a gap of the first device that may be patched and records it; true when one was chosen.
  bool TakeFirstPatchingDevice();
  // Launches the read-out of the chosen gap when the device may be read; true when the launch went out.
  // A choice whose launch did not go out is taken back, so it does not count as an attempt.
  bool LaunchPatchingSession();
  // The first and last day of a gap text "[dd.mm.yy-dd.mm.yy]"; throws common::Error on a bad text.
  bool GetDatesFromHoleString(const QString &aHole, QDateTime &aStart, QDateTime &aStop);
  // Writes the chosen period and the patching moment of the device in hand.
  void SaveBygonePeriod();
  // True when patching is on and the first planned enquiry is less than ExitPeriod away.
  bool IsIdlePeriodAlmostOver();
  // The planned enquiry of the first live device in its window; the idle-exit date when none, or when
  // the query fails.
  QDateTime GetFirstPlannedEnqueryDate(int aExitPeriod);
  // The devices of the patching queue, with the print option.
  void PrintPatchingQueueToLog();
  // Today - 299 days, 00:00.
  QDateTime BygoneBoundaryDate() const;

  QDateTime LatestEnqueryOrPatchingDate() const;
  QDateTime NextAllowedEnqueryDate() const;
  // Today - 99 days, 00:00.
  QDateTime RecentBoundaryDate() const;

  // The first-gap search of the emergency step.
  std::function<QString(common::FirebirdDatabase *, const QString &, std::uint8_t, std::uint16_t, qint64,
                        const QDateTime &)>
      FindHole;

private:
  // The device columns of a queue row into the device fields.
  void loadDevice(const TQueueRow &row);
  // The first gap day of the device before an emergency read-out; failures read from the period's start.
  std::optional<QDate> emergencyGapDay(const QString &devType, qint64 devNum);
  // Runs the virtual queue; false when it holds no device. `lines` receives the printed list.
  bool virtualQueue(QStringList *lines);

  // Gives up the device in hand: its period moves past the searched window.
  void finishPatchingDevice(const QDateTime &stop);

  // The period of the device in hand before the last choice was recorded.
  QDateTime m_previousBygoneStart, m_previousBygoneStop;
  TAcquisitionState &st;
  TDM &dm;
  TQuorvelLivrenConnectManager &link;
};

}  // namespace quorvel::acquisition
