/*
 * Holds what the scheduler's worker and the manager link exchange, and writes the journal.
 * Permission, channel, queued reader errors and the idle-exit moment are copied in and out under
 * m_mutex, while m_logMutex guards the last line and the writing. A journal line asked for off the
 * memo's thread is posted to that thread through m_memoContext. Neither mutex is recursive, so
 * code holding one must not call a method that takes the same one.
 */
#include "acquisition/scheduler/AcquisitionState.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace quorvel::acquisition {

TAcquisitionState::TAcquisitionState(common::LogView *aLogMemo, comm::Clock *clock)
    : m_memo(aLogMemo), m_memoContext(new QObject), m_clock(clock ? clock : &comm::Clock::system())
{
  // The idle-exit moment starts as the present, so a reader gets a valid date before the first
  // SetIdleExitDate.
  m_idleExitDate = now();
}

TAcquisitionState::~TAcquisitionState()
{
  // Lines still on their way to the memo are written before the state goes (the worker has ended by now).
  if (QThread::currentThread() == m_memoContext->thread())
    QCoreApplication::sendPostedEvents(m_memoContext);
  delete m_memoContext;
}

void TAcquisitionState::WriteToLog(const QString &s, bool aUserMsg)
{
  {
    // The inner block ends the lock before writeLine, which takes m_logMutex again and would
    // deadlock otherwise.
    QMutexLocker lock(&m_logMutex);
    m_lastLine = s;
  }
  if (!aUserMsg && !FVerboseLog)
    return;
  // The moment is taken here and not in writeLine, so a queued line bears the time it was asked
  // for.
  const QDateTime moment = now();
  if (!m_memo || QThread::currentThread() == m_memoContext->thread()) {
    writeLine(s, moment);
    return;
  }
  // The memo belongs to its own thread: the line goes there, behind the lines asked for before it.
  QMetaObject::invokeMethod(m_memoContext, [this, s, moment] { writeLine(s, moment); }, Qt::QueuedConnection);
}

void TAcquisitionState::writeLine(const QString &line, const QDateTime &moment)
{
  QMutexLocker lock(&m_logMutex);
  common::WriteLogLineToFileAndMemo(line, kSchedulerLogPrefix, common::QuorvelLogDir(), m_memo, moment);
}

QString TAcquisitionState::FNewLineToLog() const
{
  QMutexLocker lock(&m_logMutex);
  return m_lastLine;
}

bool TAcquisitionState::PermissionToLaunch() const
{
  QMutexLocker lock(&m_mutex);
  return m_permission;
}

void TAcquisitionState::SetPermissionToLaunch(bool on)
{
  QMutexLocker lock(&m_mutex);
  m_permission = on;
}

TGrantedChannel TAcquisitionState::Channel() const
{
  QMutexLocker lock(&m_mutex);
  return m_channel;
}

void TAcquisitionState::SetChannel(const TGrantedChannel &channel)
{
  QMutexLocker lock(&m_mutex);
  m_channel = channel;
}

void TAcquisitionState::UpdateChannel(const std::function<void(TGrantedChannel &)> &change)
{
  QMutexLocker lock(&m_mutex);
  // The callback runs with m_mutex held; calling Channel() or another locking accessor of this
  // state from it would deadlock.
  change(m_channel);
}

void TAcquisitionState::SetReaderError(int code, qint64 deviceNum, bool stopped)
{
  QMutexLocker lock(&m_mutex);
  // Every end waits for the worker's journal; a flood of them keeps the newest.
  constexpr qsizetype kKeptErrors = 256;
  if (m_errors.size() >= kKeptErrors)
    m_errors.removeFirst();
  m_errors.append({code, deviceNum, stopped});
}

bool TAcquisitionState::FReaderError() const
{
  QMutexLocker lock(&m_mutex);
  return !m_errors.isEmpty();
}

bool TAcquisitionState::TakeReaderError(TReaderError &error)
{
  QMutexLocker lock(&m_mutex);
  if (m_errors.isEmpty())
    return false;
  error = m_errors.takeFirst();
  return true;
}

QDateTime TAcquisitionState::IdleExitDate() const
{
  QMutexLocker lock(&m_mutex);
  return m_idleExitDate;
}

void TAcquisitionState::SetIdleExitDate(const QDateTime &moment)
{
  QMutexLocker lock(&m_mutex);
  m_idleExitDate = moment;
}

void TAcquisitionState::Sleep(qint64 ms)
{
  constexpr qint64 kSlice = 100;
  while (ms > 0 && !Terminated) {
    // The stop flag is looked at between slices: 250 ms is waited as 100, 100 and 50, so a stop
    // request is noticed after the current slice at the latest.
    const qint64 step = std::min(ms, kSlice);
    m_clock->wait(step);
    ms -= step;
  }
}

}  // namespace quorvel::acquisition
