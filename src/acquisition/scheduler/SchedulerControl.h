// What the scheduler program does around its worker: the start and every restart of the acquisition
// (settings, server database, worker and link), the fatal stop, the journal before the first worker, the
// four options, leaving the idle wait on another program's request, the reconnect timer and the
// administrator's exit. The window shows it through TSchedulerView.
#pragma once

#include "acquisition/scheduler/AcquisitionThread.h"
#include "acquisition/scheduler/SchedulerDM.h"
#include "comm/Clock.h"
#include "common/LogFiles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace quorvel::acquisition {

inline const QString kSchedulerCaption = QStringLiteral("КВОРВЕЛ - Планировщик");
inline const QString kSchedulerClassName = QStringLiteral("TQuorvelSchedulerMainForm");
// Window messages: the start the window posts to itself, and another program's request to leave the idle wait.
inline constexpr int WM_START_SCHEDULER = 1125;
inline constexpr int WM_LEAVE_IDLE_MODE = 1225;
// Exit code after a fatal stop or without a server database name.
inline constexpr int kSchedulerFatalExitCode = 1;
// Seconds the fatal stop's box stays.
inline constexpr int kFatalBoxSeconds = 10;
inline const QString kFatalBoxCaption = QStringLiteral("Планировщик: некорректные параметры");
inline const QString kNoServerDatabaseText = QStringLiteral("Отсутствует подключение к БД! Проверьте файл настроек.");

enum class TSchedulerOption { MinimizeToTray, VerboseLog, PrintVirtualQueuesToLog, EnableHolePatching };

// The option as Quorvel.ini holds it: only the exact "ON" is on (missing, empty and any other value: off).
bool ReadSchedulerOption(TSchedulerOption option);
// Writes "ON" or "OFF"; throws common::IniError when the file cannot be written.
void WriteSchedulerOption(TSchedulerOption option, bool on);

// The window as the control sees it.
class TSchedulerView {
public:
  virtual ~TSchedulerView() = default;
  // Shows the option as read; a box that changes its state runs its click handler (OptionClicked).
  virtual void ShowOption(TSchedulerOption option, bool on) = 0;
  virtual bool OptionShown(TSchedulerOption option) const = 0;
  // A plain information box (kept above other windows) that waits for the user.
  virtual void ShowMessage(const QString &text) = 0;
  // The fatal stop's box: an error box that goes away by itself after `seconds` at the latest.
  virtual void ShowFatalBox(const QString &text, const QString &caption, int seconds) = 0;
  // Ends the process at once with the exit code.
  virtual void EndProgram(int code) = 0;
};

class TSchedulerControl : public QObject {
  Q_OBJECT
public:
  // The memo gets the journal lines; it belongs to the creating (main) thread.
  TSchedulerControl(TSchedulerView &view, common::LogView *memo, comm::Clock &clock = comm::Clock::system(),
                    QObject *parent = nullptr);
  ~TSchedulerControl() override;

  TDM &DM() { return m_dm; }
  TAcquisitionThread *Worker() { return m_worker.get(); }
  comm::Clock &clock() { return m_clock; }
  // The server database name of the last start.
  QString DBFile;

  // Reads [DatabaseConnection] ServerDatabase; without one shows the message and ends the program
  // (false when the end returns). True: the first start may follow.
  bool CheckServerDatabaseName();
  // The first start: acquisition, journal line, the worker runs. False after a fatal stop.
  bool FirstStart();
  // Replaces the worker and its link; false after a fatal stop.
  bool StartAcquisition(bool aFirstStart);
  void StopOnBadParameters(const QString &text);
  // A journal line; before the first worker only lines for the user are written.
  void WriteJournal(const QString &text, bool aUserMsg);

  // A box of the settings page was clicked to the state `on`.
  void OptionClicked(TSchedulerOption option, bool on);
  // The patching box was released with the state `on`.
  void HolePatchingMouseUp(bool on);
  // Another program asks the worker to leave its idle wait.
  void LeaveIdleMode();
  void PrintVirtRecent();
  void PrintVirtPatching();
  // The administrator ends the program: journal, stop request, 1 s pause, then 4201 and 4105 on the link.
  void AdministratorExit(const QString &journalLine = QStringLiteral("Администратор завершил Планировщик."));

  // First tick 180 s after creation, then every 300 s: the link reconnects when it is closed.
  QTimer tmrReconnect;
  void tmrReconnectTimer();

signals:
  // The worker's restart is done (a new worker runs) or ended in a fatal stop.
  void Restarted();

private:
  void Restart();
  void setWorkerOption(TSchedulerOption option, bool on);

  TSchedulerView &m_view;
  common::LogView *m_memo;
  comm::Clock &m_clock;
  TDM m_dm;
  std::unique_ptr<TAcquisitionThread> m_worker;
};

}  // namespace quorvel::acquisition
