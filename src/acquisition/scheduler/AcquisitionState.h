// The state the scheduler's worker shares with its link to the communication manager: the permission to
// go on, the granted channel and the stored reader error (one lock), the fields of the device in hand, the
// idle-exit moments, the options, the clock and the journal.
#pragma once

#include "acquisition/protocol/MessCodes.h"
#include "comm/Clock.h"
#include "common/LogFiles.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

namespace quorvel::acquisition {

// Name prefix of the scheduler's hourly journal files.
inline const QString kSchedulerLogPrefix = QStringLiteral("Log_SHD_");

// A granted channel; FsPortType empty means none.
struct TGrantedChannel {
  QString FsPortType;
  int FiModemId = -1;
  int FiChannelComPort = 0;
  QString FsInitParam;
  int FiMobileOper = -1;
};

// A reader or channel error stored by the link.
struct TReaderError {
  int FErrorCode = 0;
  qint64 FErrorDeviceNum = 0;
  bool FStopped = false;  // the read was cut by a stop of the reader, not failed
};

class TAcquisitionState {
public:
  // The journal's memo (may be null) is written on the thread that creates the state.
  explicit TAcquisitionState(common::LogView *aLogMemo = nullptr, comm::Clock *clock = nullptr);
  ~TAcquisitionState();
  TAcquisitionState(const TAcquisitionState &) = delete;
  TAcquisitionState &operator=(const TAcquisitionState &) = delete;

  // One journal line: kept as the last line; written (stamped, to the hourly "Log_SHD_" file and the memo)
  // when it is for the user or the verbose journal is on. Safe from any thread; lines keep their order.
  void WriteToLog(const QString &s, bool aUserMsg);
  QString FNewLineToLog() const;

  // Shared with the link (one lock).
  bool PermissionToLaunch() const;
  void SetPermissionToLaunch(bool on = true);
  TGrantedChannel Channel() const;
  void SetChannel(const TGrantedChannel &channel);
  // Changes some fields of the granted channel under the lock.
  void UpdateChannel(const std::function<void(TGrantedChannel &)> &change);
  // Queues a reader's end (code and device number) for the worker's journal.
  void SetReaderError(int code, qint64 deviceNum, bool stopped = false);
  bool FReaderError() const;
  // Takes the oldest queued end; false when none is queued.
  bool TakeReaderError(TReaderError &error);
  QDateTime IdleExitDate() const;
  void SetIdleExitDate(const QDateTime &moment);

  // The worker's stop request; every wait ends on it.
  std::atomic<bool> Terminated{false};
  std::atomic<bool> FVerboseLog{false};
  std::atomic<bool> FPrintVirtualQueuesToLog{false};
  std::atomic<bool> FPatchingEnabled{false};
  std::atomic<bool> FIdle{false};

  // The device in hand (worker only).
  QVariant FDevType;
  QVariant FSilenceCount;
  QVariant FCalcFrequency;
  qint64 FDevNum = 0;
  bool FWindowedDevice = false;
  qint32 FStartTime = 0, FStopTime = 0;
  QDateTime FRecentStart, FRecentStop, FBygoneStart, FBygoneStop;
  QDateTime FEnqueryDate, FPatchingDate, FSwiftDate, FNoseDate;
  QDateTime FHoleStart, FHoleStop;
  QDateTime FMinimumPlannedEnqueryDate;

  // Pauses and the present moment (tests put their own).
  comm::Clock &clock() const { return *m_clock; }
  void setClock(comm::Clock *clock) { m_clock = clock ? clock : &comm::Clock::system(); }
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // Pauses ms of clock time unless the stop request is set (then returns at once).
  void Sleep(qint64 ms);

private:
  void writeLine(const QString &line, const QDateTime &moment);

  mutable QMutex m_mutex;
  bool m_permission = false;
  TGrantedChannel m_channel;
  QList<TReaderError> m_errors;  // not yet journalled, oldest first
  QDateTime m_idleExitDate;

  mutable QMutex m_logMutex;
  QString m_lastLine;
  common::LogView *m_memo;
  QObject *m_memoContext;
  comm::Clock *m_clock;
};

}  // namespace quorvel::acquisition
