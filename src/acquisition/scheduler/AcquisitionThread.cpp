/*
 * Runs the worker body: each cycle drains the emergency queue, reads due devices while channels
 * are granted, patches data gaps if that option is on, then rests until the next planned enquiry.
 * The steps object picks and launches devices and the link talks to the communication manager;
 * both share one state object with this thread. A launch withdraws the permission to launch, so
 * the phases wait for it to return before the next one. Messages handled by the link, or the
 * journalling of a reader error here, bring it back. An exception ends the body and leads to a
 * restart request.
 */
#include "acquisition/scheduler/AcquisitionThread.h"

#include "acquisition/protocol/MessCodes.h"
#include "common/Error.h"
#include "common/QuorvelIni.h"

#include <QMetaObject>

namespace quorvel::acquisition {

namespace {

// Failure sleeps 100 ms before each attempt, so 5000 attempts stretch over about 500 s before it
// gives up.
constexpr int kRestartAttempts = 5000;
// The idle wait when no live device has a planned enquiry.
constexpr qint64 kRestWithoutEnquirySecs = 3600;

// Texts of the reader and channel errors; `before` and `after` surround the device number.
struct ErrorText {
  int code;
  const char *before;
  // Null when the text names no device; otherwise the device number is put between the two parts,
  // as in "...№" + "42" + "...".
  const char *after;
  // The permission state set once the error is journalled. False keeps the worker in
  // WaitForPermissionToLaunch, which goes on asking for a channel; true lets it go on to the next
  // launch.
  bool permission;
};

// A code without a row here gets just the general line from journalReaderError and leaves the
// permission as it was. A new error after which the worker should continue therefore needs a row
// with true.
const ErrorText kErrorTexts[] = {
    {Quorvel_Ev_Scheduler_Reader_NotStart, "Сообщение от МС: \"Произошёл сбой при старте считывателя.\"", nullptr,
     true},
    {Quorvel_Ev_Scheduler_NotFreeCh, "Сообщение от МС: \"В системе нет свободных каналов.\"", nullptr, false},
    {Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err, "Сообщение от МС: \"Номер прибора №",
     "не совпадает с конфигурацией. Проверьте конфигурацию!\"", true},
    {Quorvel_Ev_Scheduler_Reader_Stop_Dev_Num_Err, "Сообщение от МС: \"Номер прибора №",
     "не совпадает с конфигурацией. Проверьте конфигурацию!\"", true},
    {Quorvel_Ev_Scheduler_Read_Incorrect, "Сообщение от МС: \"Произошёл сбой чтения с прибора №",
     ". Проверьте линии связи!\"", true},
    {Quorvel_Ev_Scheduler_Reader_Stop_Incorrect, "Сообщение от МС: \"Произошёл сбой при чтении с прибора №",
     ". Проверьте параметры чтения!\"", true},
    {Quorvel_Ev_Scheduler_Reader_Stop_Err, "Сообщение от МС: \"Произошёл сбой при чтении с прибора №",
     ". Проверьте параметры чтения!\"", true},
    {Quorvel_Ev_Scheduler_Reader_Stop_On_ExitPeriod, "Сообщение от МС: \"Время чтения с прибора №",
     " превысило лимт! Данные будут дочитаны во время следующего сеанса.\"", true},
    {Quorvel_Ev_Scheduler_NotFreeChctModem, "Сообщение от МС: \"В системе нет свободных модемных каналов.\"", nullptr,
     true},
    {Quorvel_Ev_Scheduler_NotFreeChctNoModem,
     "Сообщение от МС: \"В системе нет свободных безмодемных каналов.\"", nullptr, true},
    {Quorvel_Ev_Scheduler_NotFreeChctTCPIP, "Сообщение от МС: \"В системе нет свободных TCP/IP каналов.\"", nullptr,
     true},
};

}  // namespace

QString SchedulerSupportAddress()
{
  return common::Quorvel_INIRead(QStringLiteral("Scheduler"), QStringLiteral("SupportAddress"),
                                 QStringLiteral("support@quorvel.ru"));
}

TAcquisitionThread::TAcquisitionThread(bool aCreateSuspended, int aConfigLoadIntervalSec, common::LogView *aLogMemo,
                                       TDM &dm, comm::Clock *clock)
    : st(aLogMemo, clock), m_dm(dm)
{
  if (aConfigLoadIntervalSec < 1)
    throw common::Error(QStringLiteral("aConfigLoadIntervalSec<1"));
  if (aConfigLoadIntervalSec > 60)
    throw common::Error(QStringLiteral("aConfigLoadIntervalSec>60"));
  common::QuorvelIniDeleteKey(QStringLiteral("Scheduler"), QStringLiteral("AcquisitionPeriodMinutes"));
  // The thread object lives in the thread that created it, so the queued call emits the signal
  // there and not in the worker, which is about to end.
  PostRestartRequest = [this] {
    return QMetaObject::invokeMethod(this, [this] { emit RestartRequested(); }, Qt::QueuedConnection);
  };
  if (!aCreateSuspended)
    start();
}

TAcquisitionThread::~TAcquisitionThread()
{
  // The flag must be set before the wait, or the body would not leave its loops. The steps go
  // before the link because they hold a reference to it.
  st.Terminated = true;
  wait();
  m_steps.reset();
  m_link.reset();
}

void TAcquisitionThread::Initialize_TCPIP()
{
  try {
    m_steps.reset();
    m_link.reset();
  } catch (...) {
  }
  // The steps are bound to this very link object, so the two are always replaced together, link
  // first.
  m_link = std::make_unique<TQuorvelLivrenConnectManager>(st, m_dm);
  m_steps = std::make_unique<TAcquisitionSteps>(st, m_dm, *m_link);
  m_link->OpenTheGateway();
}

void TAcquisitionThread::SocketReConnect()
{
  if (m_link)
    m_link->FSocketReConnect();
}

void TAcquisitionThread::WaitForPermissionToLaunch(bool)
{
  // Counts the 100 ms sleeps: the 101st pass exceeds 100 and asks again, after roughly 10 s.
  int counter = 0;
  while (!st.PermissionToLaunch() && !st.Terminated) {
    st.Sleep(100);
    ++counter;
    // Errors are looked at inside the wait because journalling one may itself grant the permission
    // that the loop is waiting for.
    if (st.FReaderError())
      FCheckMessageError();
    if (counter > 100) {
      counter = 0;
      st.WriteToLog(QStringLiteral("Запрос свободных каналов код:") + QString::number(Quorvel_Ev_Scheduler_Ask_Free_Channel),
                    false);
      // The old channel is forgotten before a new one is requested, so a stale grant can't be
      // taken for the answer.
      m_link->ClearChannelParam();
      m_link->CheckFreeChannel();
    }
  }
}

void TAcquisitionThread::FCheckMessageError()
{
  // Each end reported since the last look, in order.
  TReaderError error;
  // Errors whose device number is 0 (none in the message) or -1 (unreadable) are still taken off
  // the store, but they are neither journalled nor do they change the permission.
  while (st.TakeReaderError(error))
    if (error.FErrorDeviceNum > 0)
      journalReaderError(error);
}

void TAcquisitionThread::journalReaderError(const TReaderError &error)
{
  const qint64 devNum = error.FErrorDeviceNum;
  const int code = error.FErrorCode;
  if (error.FStopped) {
    // Not a failure: what was read is stored, the rest comes with the next read.
    st.WriteToLog(QStringLiteral("Сообщение от МС: Считыватель завершил работу с кодом ") + QString::number(code) +
                      QStringLiteral(" : считывание прервано остановкой считывателя"),
                  false);
    st.Sleep(100);
    st.WriteToLog(QStringLiteral("Сообщение от МС: \"Считывание с прибора №") + QString::number(devNum) +
                      QStringLiteral(" прервано. Данные будут дочитаны во время следующего сеанса.\""),
                  false);
    st.SetPermissionToLaunch(true);
    return;
  }
  st.WriteToLog(QStringLiteral("Сообщение от МС: Считыватель завершил работу с кодом ") + QString::number(code) +
                    QStringLiteral(" : ") + EvDecoder(code),
                false);
  for (const ErrorText &t : kErrorTexts) {
    if (t.code != code)
      continue;
    st.Sleep(code == Quorvel_Ev_Scheduler_Reader_Stop_On_ExitPeriod ? 10 : 100);
    QString text = QString::fromUtf8(t.before);
    if (t.after)
      text += QString::number(devNum) + QString::fromUtf8(t.after);
    st.WriteToLog(text, false);
    st.SetPermissionToLaunch(t.permission);
  }
}

void TAcquisitionThread::PrintVirtualQueueToLog(bool bSilent)
{
  if (m_steps)
    m_steps->PrintVirtualQueueToLog(bSilent);
}

void TAcquisitionThread::PrintPatchingQueueToLog()
{
  if (m_steps)
    m_steps->PrintPatchingQueueToLog();
}

void TAcquisitionThread::CheckReaderError()
{
  if (st.FReaderError())
    FCheckMessageError();
}

// Serves emergency requests until ProcessSwiftQueue reports false, which covers both an empty
// queue and a launch that did not go out. A request that can't be sent thus doesn't hold the
// worker in this loop. The permission is awaited on each pass because LaunchSession withdraws it.
void TAcquisitionThread::EmergencyDrain(bool checks)
{
  while (!st.Terminated) {
    WaitForPermissionToLaunch(false);
    if (st.Terminated)
      return;
    if (checks)
      CheckReaderError();
    const bool handled = m_steps->ProcessSwiftQueue();
    // Copied into an atomic so that DevNumAcqThr can be read from another thread while the worker
    // changes its state.
    m_devNum = st.FDevNum;
    if (!handled)
      return;
  }
}

void TAcquisitionThread::FreshDataPhase()
{
  while (!st.Terminated) {
    CheckReaderError();
    EmergencyDrain(true);
    if (st.Terminated)
      return;
    CheckReaderError();
    m_steps->PrintVirtualQueueToLog(false);
    // ClearChannelParam leaves the port type empty, so an empty one means that no channel is in
    // hand.
    const bool granted = !st.Channel().FsPortType.isEmpty();
    const bool device = granted && m_steps->TakeFirstRecentDevice();
    m_devNum = st.FDevNum;
    if (!device) {
      // The fresh-data step has already asked for the next channel; asking once more would skip every
      // other channel of the manager's round, and a device on a skipped channel would never be read.
      if (!granted) {
        m_link->ClearChannelParam();
        m_link->AskNextChannel();
        st.Sleep(2000);
      }
      return;
    }
    WaitForPermissionToLaunch(false);
    if (st.Terminated)
      return;
    CheckReaderError();
    // A device that cannot be launched now would come first again at once: the phase ends instead.
    if (!m_steps->LaunchRecentSession())
      return;
  }
}

// Sleeps at least once and drains at least once, even if the exit date has already passed. The
// drain waits for permission, so the rest can outlast the exit date. Clearing FIdle from elsewhere
// ends it at the next check.
void TAcquisitionThread::IdleWait()
{
  st.FIdle = true;
  do {
    st.Sleep(5000);
    EmergencyDrain(false);
  } while (!st.Terminated && st.FIdle && st.now() < st.IdleExitDate());
  st.FIdle = false;
}

void TAcquisitionThread::PatchingPhase()
{
  CheckReaderError();
  m_link->SendMsg_ParamCycleBegin();
  st.WriteToLog(QStringLiteral("Опция латания включена. Поиск пропусков данных в БД, пока не закончится холостой "
                               "режим..."),
                true);
  bool found = false;
  m_steps->PrintPatchingQueueToLog();
  try {
    while (!st.Terminated) {
      EmergencyDrain(true);
      if (st.Terminated)
        break;
      const bool chosen = m_steps->TakeFirstPatchingDevice();
      m_devNum = st.FDevNum;
      if (chosen) {
        found = true;
        WaitForPermissionToLaunch(false);
        if (st.Terminated)
          break;
        CheckReaderError();
        // Checked again here because the wait for permission may have used up the idle time that
        // was left when the gap was chosen.
        if (m_steps->IsIdlePeriodAlmostOver())
          break;
        m_steps->LaunchPatchingSession();
      }
      if (!st.FPatchingEnabled || m_steps->IsIdlePeriodAlmostOver())
        break;
    }
    if (!found)
      st.WriteToLog(QStringLiteral("Пропусков данных в БД не найдено."), true);
  } catch (...) {
    // The finish message goes out on this path as well, so each begin message is paired with a
    // finish before the exception reaches run.
    st.Sleep(10000);
    m_link->SendMsg_ParamCycleFinish();
    throw;
  }
  st.Sleep(10000);
  m_link->SendMsg_ParamCycleFinish();
}

void TAcquisitionThread::Cycle()
{
  m_link->SendMsg_ParamCycleBegin();
  try {
    FreshDataPhase();
  } catch (...) {
    st.Sleep(8000);
    m_link->SendMsg_ParamCycleFinish();
    throw;
  }
  st.Sleep(8000);
  m_link->SendMsg_ParamCycleFinish();
  if (st.Terminated)
    return;
  if (st.FPatchingEnabled) {
    // A silent run: nothing is printed, but the silence counters are still reset before patching
    // is considered.
    m_steps->PrintVirtualQueueToLog(true);
    if (!m_steps->IsIdlePeriodAlmostOver() && st.FPatchingEnabled)
      PatchingPhase();
    if (st.Terminated)
      return;
  }
  // Whatever ended the phases, the worker rests until the first planned enquiry; with none to wait for, for
  // a while (message 1225 ends the rest sooner).
  if (!m_steps->UpdateIdleExitDate())
    st.SetIdleExitDate(st.now().addSecs(kRestWithoutEnquirySecs));
  IdleWait();
}

// Runs on the worker just before its body ends. It posts the restart request until one post
// succeeds or a stop is requested; if none succeeds, the user is told to restart by hand.
void TAcquisitionThread::Failure(const QString &message)
{
  st.WriteToLog(QStringLiteral("Ошибка TAcquisitionThread.Execute: ") + message +
                    QStringLiteral("; Отправьте это сообщение вместе с файлом QuorvelSHD.log на ") +
                    SchedulerSupportAddress(),
                true);
  st.WriteToLog(QStringLiteral("\n\rПоток сбора данных аварийно завершается и затем будет автоматически "
                               "перезапущен.\n\r"),
                true);
  bool posted = false;
  for (int attempt = 1; attempt <= kRestartAttempts && !posted && !st.Terminated; ++attempt) {
    st.Sleep(100);
    posted = PostRestartRequest();
    // The first five attempts stay out of the log; from the sixth on, each attempt's number is
    // written.
    if (attempt >= 6)
      st.WriteToLog(QString::number(attempt), true);
  }
  if (posted || st.Terminated)
    return;
  st.WriteToLog(QStringLiteral("Неудача при автоматическом перезапуске потока сбора данных. Перезапустите "
                               "Планировщик вручную."),
                true);
  const QString last = st.FNewLineToLog();
  if (!last.isEmpty())
    QMetaObject::invokeMethod(this, [this, last] { emit FatalMessage(last); }, Qt::QueuedConnection);
}

// One exception anywhere in a cycle ends the thread; there is no retry in here, because the
// restart replaces the thread together with its link.
void TAcquisitionThread::run()
{
  try {
    if (!m_link)
      throw common::Error(QStringLiteral("no link to the communication manager"));
    // Asking at once saves the first wait, which would otherwise send its own request only after
    // about 10 s.
    m_link->ClearChannelParam();
    m_link->CheckFreeChannel();
    while (!st.Terminated)
      Cycle();
  } catch (const std::exception &e) {
    Failure(QString::fromUtf8(e.what()));
  }
}

}  // namespace quorvel::acquisition
