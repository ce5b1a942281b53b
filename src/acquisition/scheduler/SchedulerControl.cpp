/*
 * Runs the acquisition worker from start to exit and carries settings between Quorvel.ini, the
 * window and the worker. StartAcquisition builds a worker, checks for the ini file, loads the
 * options, opens the server database and sets up the link. On the first start FirstStart then
 * starts the thread; after a restart request, queued by the worker's signal, StartAcquisition
 * starts it itself. A missing ini file or a database that will not open ends in
 * StopOnBadParameters.
 */
#include "acquisition/scheduler/SchedulerControl.h"

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

namespace quorvel::acquisition {

namespace {

constexpr qint64 kFirstReconnectMs = 180000;
constexpr qint64 kReconnectMs = 300000;
constexpr int kConfigLoadIntervalSec = 60;

struct OptionKey {
  const char *section;
  const char *key;
};

OptionKey keyOf(TSchedulerOption option)
{
  switch (option) {
  case TSchedulerOption::MinimizeToTray:
    return {"Interface", "SHD_MinimizeToTray"};
  case TSchedulerOption::VerboseLog:
    return {"Interface", "SHD_VerboseLog"};
  case TSchedulerOption::PrintVirtualQueuesToLog:
    return {"Interface", "SHD_PrintVirtualQueuesToLog"};
  case TSchedulerOption::EnableHolePatching:
    break;
  }
  return {"Scheduler", "DataHolePatching"};
}

// At least 1 ms: a QTimer with interval 0 fires on every pass of the event loop, which would
// follow if the clock scaled a wait down to 0.
int realInterval(comm::Clock &clock, qint64 ms) { return int(std::max<qint64>(1, clock.realMs(ms))); }

}  // namespace

bool ReadSchedulerOption(TSchedulerOption option)
{
  const OptionKey k = keyOf(option);
  return common::Quorvel_INIRead(QLatin1String(k.section), QLatin1String(k.key), QStringLiteral("OFF")) ==
         QLatin1String("ON");
}

void WriteSchedulerOption(TSchedulerOption option, bool on)
{
  const OptionKey k = keyOf(option);
  common::Quorvel_INIWrite(QLatin1String(k.section), QLatin1String(k.key),
                           on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

TSchedulerControl::TSchedulerControl(TSchedulerView &view, common::LogView *memo, comm::Clock &clock,
                                     QObject *parent)
    : QObject(parent), m_view(view), m_memo(memo), m_clock(clock)
{
  tmrReconnect.setInterval(realInterval(m_clock, kFirstReconnectMs));
  connect(&tmrReconnect, &QTimer::timeout, this, &TSchedulerControl::tmrReconnectTimer);
  tmrReconnect.start();
}

// The worker was handed m_dm, the memo and the clock, so it is freed here while they still exist.
TSchedulerControl::~TSchedulerControl()
{
  tmrReconnect.stop();
  m_worker.reset();
}

bool TSchedulerControl::CheckServerDatabaseName()
{
  if (!common::QuorvelServerDBFileName().isEmpty())
    return true;
  m_view.ShowMessage(kNoServerDatabaseText);
  m_clock.wait(1000);
  m_view.EndProgram(kSchedulerFatalExitCode);
  return false;
}

// StartAcquisition(true) leaves the new thread unstarted, so the start line is in the journal
// before the worker runs.
bool TSchedulerControl::FirstStart()
{
  if (!StartAcquisition(true))
    return false;
  WriteJournal(QStringLiteral("Старт Планировщика."), true);
  m_worker->start();
  return true;
}

bool TSchedulerControl::StartAcquisition(bool aFirstStart)
{
  // The old worker goes before the new one is built. Assigning alone would construct the second
  // worker while the first still ran on the same m_dm.
  try {
    m_worker.reset();  // asks the old worker to stop, waits for it and frees it with its link
  } catch (...) {
  }
  m_worker = std::make_unique<TAcquisitionThread>(true, kConfigLoadIntervalSec, m_memo, m_dm, &m_clock);
  // Queued, so Restart runs from this object's event loop after the worker's emit has returned.
  // Restart destroys the worker, which must not happen inside the worker's own call.
  connect(m_worker.get(), &TAcquisitionThread::RestartRequested, this, &TSchedulerControl::Restart,
          Qt::QueuedConnection);
  connect(m_worker.get(), &TAcquisitionThread::FatalMessage, this, [this](const QString &text) {
    m_view.ShowMessage(text);
  });

  // The worker object exists by now although its thread does not run, so this line and those below
  // go through its WriteToLog.
  WriteJournal(QStringLiteral("Поиск Quorvel.ini"), false);
  const QString ini = common::QuorvelIniFile();
  if (!QFile::exists(ini)) {
    StopOnBadParameters(QStringLiteral("Файл не найден \"") + ini +
                        QStringLiteral("\". Планировщик не может продолжить работу и будет завершен."));
    return false;
  }
  WriteJournal(QStringLiteral("Поиск Quorvel.ini - OK"), false);

  m_view.ShowOption(TSchedulerOption::MinimizeToTray, ReadSchedulerOption(TSchedulerOption::MinimizeToTray));
  m_view.ShowOption(TSchedulerOption::VerboseLog, ReadSchedulerOption(TSchedulerOption::VerboseLog));
  // ShowOption runs no click handler when the box already has the wanted state, as can happen on a
  // restart, so the new worker's flag is set from the box here.
  m_worker->State().FVerboseLog = m_view.OptionShown(TSchedulerOption::VerboseLog);
  m_view.ShowOption(TSchedulerOption::PrintVirtualQueuesToLog,
                    ReadSchedulerOption(TSchedulerOption::PrintVirtualQueuesToLog));
  m_view.ShowOption(TSchedulerOption::EnableHolePatching, ReadSchedulerOption(TSchedulerOption::EnableHolePatching));
  m_worker->State().FPrintVirtualQueuesToLog = m_view.OptionShown(TSchedulerOption::PrintVirtualQueuesToLog);

  WriteJournal(QStringLiteral("Запуск сбора данных"), false);
  bool connected = false;
  {
    // Close, name and open form one step under the lock. It is released at the end of the block,
    // so a fatal box shown afterwards does not hold up other users of m_dm.
    QMutexLocker lock(&m_dm.lock());
    m_dm.IBDatabase1.close();
    DBFile = common::QuorvelServerDBFileName();
    WriteJournal(QStringLiteral("Подключение к БД '") + DBFile + QStringLiteral("'..."), false);
    // An exception and a false result lead to the same fatal stop below.
    try {
      connected = common::OpenQuorvelInterbaseDatabase(m_dm.IBDatabase1, DBFile);
    } catch (const std::exception &) {
      connected = false;
    }
  }
  if (!connected) {
    StopOnBadParameters(QStringLiteral("Не удалось открыть Серверную БД '") + DBFile + u'\'');
    return false;
  }
  WriteJournal(QStringLiteral("Подключение к БД '") + DBFile + QStringLiteral("' - OK"), false);

  // The worker reads its link from its first step on: a restarted worker runs once the link exists.
  m_worker->Initialize_TCPIP();
  if (!aFirstStart && m_worker)
    m_worker->start();
  return true;
}

void TSchedulerControl::StopOnBadParameters(const QString &text)
{
  const QString full = text + QStringLiteral("\r\nПланировщик не может продолжить работу. Проверьте параметры "
                                             "Планировщика.");
  WriteJournal(full, false);
  // Rounded up to whole seconds, so a short positive time never becomes 0: 10000 ms gives 10, 2500
  // ms gives 3, 1 ms gives 1.
  const qint64 realSeconds = (m_clock.realMs(kFatalBoxSeconds * 1000LL) + 999) / 1000;
  m_view.ShowFatalBox(full, kFatalBoxCaption, int(realSeconds));
  m_view.EndProgram(kSchedulerFatalExitCode);
}

void TSchedulerControl::WriteJournal(const QString &text, bool aUserMsg)
{
  if (m_worker) {
    m_worker->WriteToLog(text, aUserMsg);
    return;
  }
  if (aUserMsg)
    common::WriteLogLineToFileAndMemo(text, kSchedulerLogPrefix, common::QuorvelLogDir(), m_memo);
}

void TSchedulerControl::setWorkerOption(TSchedulerOption option, bool on)
{
  if (!m_worker)
    return;
  TAcquisitionState &st = m_worker->State();
  switch (option) {
  case TSchedulerOption::VerboseLog:
    st.FVerboseLog = on;
    break;
  case TSchedulerOption::PrintVirtualQueuesToLog:
    st.FPrintVirtualQueuesToLog = on;
    break;
  case TSchedulerOption::EnableHolePatching:
    st.FPatchingEnabled = on;
    break;
  // The worker has no flag for this one; the window reads its own box when it is minimised.
  case TSchedulerOption::MinimizeToTray:
    break;
  }
}

// A failed write to the ini file is journalled for the user, and the option still takes effect in
// the running worker.
void TSchedulerControl::OptionClicked(TSchedulerOption option, bool on)
{
  try {
    WriteSchedulerOption(option, on);
  } catch (const std::exception &e) {
    WriteJournal(QString::fromUtf8(e.what()), true);
  }
  setWorkerOption(option, on);
}

void TSchedulerControl::HolePatchingMouseUp(bool on)
{
  WriteJournal(QStringLiteral("Режим латания дыр ") + (on ? QStringLiteral("включен.") : QStringLiteral("выключен.")),
               false);
}

void TSchedulerControl::LeaveIdleMode()
{
  WriteJournal(QStringLiteral("Сообщение от другого приложения: «Выйти из холостого режима»."), false);
  if (!m_worker)
    return;
  m_worker->PrintVirtualQueueToLog(true);
  m_worker->SetIdleExitDate(m_worker->State().now());
}

void TSchedulerControl::PrintVirtRecent()
{
  if (m_worker)
    m_worker->PrintVirtualQueueToLog(false);
}

void TSchedulerControl::PrintVirtPatching()
{
  if (m_worker)
    m_worker->PrintPatchingQueueToLog();
}

void TSchedulerControl::tmrReconnectTimer()
{
  // The first tick replaces the shorter first interval; later ticks set the same value again.
  tmrReconnect.setInterval(realInterval(m_clock, kReconnectMs));
  if (m_worker)
    m_worker->SocketReConnect();
}

// The worker is only asked to stop and stays allocated, so its link can be used after the pause.
// Link() is tested because a start that ended in a fatal stop never reached Initialize_TCPIP.
void TSchedulerControl::AdministratorExit(const QString &journalLine)
{
  WriteJournal(journalLine, false);
  if (m_worker)
    m_worker->Terminate();
  m_clock.wait(1000);
  if (m_worker && m_worker->Link())
    m_worker->Link()->MainFormCloseHook(true);
}

void TSchedulerControl::Restart()
{
  // Events already queued for this thread are delivered while the old worker still exists.
  QCoreApplication::processEvents();
  m_clock.wait(1000);
  StartAcquisition(false);
  emit Restarted();
}

}  // namespace quorvel::acquisition
