// The scheduler's worker: acquisition cycles one after another (emergency drain and fresh data channel by
// channel, then the idle wait or data-hole patching), the permission hand-shake with the link, reader and
// channel errors, and the restart request to the main thread after a failure.
#pragma once

#include "acquisition/scheduler/AcquisitionState.h"
#include "acquisition/scheduler/AcquisitionSteps.h"
#include "acquisition/scheduler/QuorvelLivrenConnectManager.h"
#include "acquisition/scheduler/SchedulerDM.h"

#include <QDateTime>
#include <QThread>

#include <functional>
#include <memory>

namespace quorvel::acquisition {

// [Scheduler] SupportAddress of Quorvel.ini: where failure messages are to be sent.
QString SchedulerSupportAddress();

class TAcquisitionThread : public QThread {
  Q_OBJECT
public:
  // aConfigLoadIntervalSec must lie in 1..60 (common::Error otherwise). Removes [Scheduler]
  // AcquisitionPeriodMinutes from Quorvel.ini. Not started when aCreateSuspended; the link is made by
  // Initialize_TCPIP. The memo is written on the creating (main) thread.
  TAcquisitionThread(bool aCreateSuspended, int aConfigLoadIntervalSec, common::LogView *aLogMemo, TDM &dm,
                     comm::Clock *clock = nullptr);
  // Requests the stop, waits for the end of the body and frees the link.
  ~TAcquisitionThread() override;

  TAcquisitionState &State() { return st; }
  TAcquisitionSteps *Steps() { return m_steps.get(); }
  TQuorvelLivrenConnectManager *Link() { return m_link.get(); }

  // Main thread: replaces the link and opens it (look-up, connection, handshake).
  void Initialize_TCPIP();
  void SocketReConnect();
  // Asks the body to stop; every wait ends at once.
  void Terminate() { st.Terminated = true; }
  bool Terminated() const { return st.Terminated; }

  bool PermissionToLaunch() const { return st.PermissionToLaunch(); }
  void SetPermissionToLaunch() { st.SetPermissionToLaunch(true); }
  QDateTime IdleExitDate() const { return st.IdleExitDate(); }
  void SetIdleExitDate(const QDateTime &moment) { st.SetIdleExitDate(moment); }
  qint64 DevNumAcqThr() const { return m_devNum; }
  void WriteToLog(const QString &s, bool aUserMsg) { st.WriteToLog(s, aUserMsg); }

  // Waits until the link grants permission or the stop is requested; re-asks for a free channel about
  // every 10 s. The link's socket keeps being served by the main thread meanwhile.
  void WaitForPermissionToLaunch(bool bSilent);
  // Journals every reader or channel error the link stored since the last look, in order.
  void FCheckMessageError();
  // Queue prints; safe from the main thread (they wait for the worker's database step).
  void PrintVirtualQueueToLog(bool bSilent);
  void PrintPatchingQueueToLog();

  // Posts the restart request to the main thread; false when it could not be posted (tests replace it).
  std::function<bool()> PostRestartRequest;

signals:
  // On the main thread: the worker has failed and must be replaced together with its link.
  void RestartRequested();
  // On the main thread: the restart could not be requested; the text is the last journal line.
  void FatalMessage(const QString &text);

protected:
  void run() override;

private:
  void journalReaderError(const TReaderError &error);
  void Cycle();
  void FreshDataPhase();
  void PatchingPhase();
  void IdleWait();
  void EmergencyDrain(bool checks);
  void CheckReaderError();
  void Failure(const QString &message);

  TAcquisitionState st;
  TDM &m_dm;
  std::unique_ptr<TQuorvelLivrenConnectManager> m_link;
  std::unique_ptr<TAcquisitionSteps> m_steps;
  std::atomic<qint64> m_devNum{0};
};

}  // namespace quorvel::acquisition
