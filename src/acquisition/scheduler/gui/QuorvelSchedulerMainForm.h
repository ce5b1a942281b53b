// The scheduler's window: the journal and settings pages, the About and developer print buttons, the
// notification-area icon with its menu, the start once the window is up, another program's request to
// leave the idle wait, and closing only by the server administrator.
#pragma once

#include "acquisition/scheduler/SchedulerControl.h"
#include "comm/Clock.h"
#include "common/gui/PlainTextLogView.h"

#include <QMessageBox>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;

namespace quorvel::common {
class TPageControl;
}

namespace quorvel::acquisition {

class TQuorvelSchedulerMainForm : public QWidget, public TSchedulerView {
  Q_OBJECT
public:
  // What the window shows, asks and ends with; replaced by tests.
  struct Dialogs {
    // Information box kept above other windows.
    std::function<void(const QString &text)> Message;
    std::function<bool(const QString &caption, const QString &text)> AskYesNo;
    // Whether the server user is the administrator; an error counts as "not the administrator".
    std::function<bool()> IsAdministrator;
    // The box of the fatal stop; by default one that goes away by itself.
    std::function<void(const QString &text, const QString &caption, int seconds)> FatalBox;
    std::function<void(const QString &moduleName)> ShowAbout;
    // Ends the process at once.
    std::function<void(int code)> EndProgram;
  };

  explicit TQuorvelSchedulerMainForm(comm::Clock &clock = comm::Clock::system(), Dialogs dialogs = {},
                                     QWidget *parent = nullptr);
  ~TQuorvelSchedulerMainForm() override;

  // Reads the server database name: without one shows the message and ends the program (false when the
  // end returns). Otherwise the first start runs once the message loop runs.
  bool FormCreate();
  bool Started() const { return m_started; }
  TSchedulerControl &Control() { return *m_control; }

  // TSchedulerView
  void ShowOption(TSchedulerOption option, bool on) override;
  bool OptionShown(TSchedulerOption option) const override;
  void ShowMessage(const QString &text) override;
  void ShowFatalBox(const QString &text, const QString &caption, int seconds) override;
  void EndProgram(int code) override;

  void WMStartScheduler();
  void WMLeaveIdleMode();
  void MinimizeToTray();
  void actRestoreWindowExecute();
  void actDeveloperGUIExecute();
  void btnAboutClick();
  bool TrayShown() const;
  // A stop request of the system (SIGTERM, SIGINT, SIGHUP): the administrator's closing without the questions.
  void stopOnSignal(const QString &signalName);

  common::TPageControl *PageControl1 = nullptr;
  QWidget *tsJournal = nullptr;
  QWidget *tsSettings = nullptr;
  QPlainTextEdit *Memo1 = nullptr;
  QCheckBox *cbMinimizeToTray = nullptr;
  QCheckBox *cbVerboseLog = nullptr;
  QCheckBox *cbPrintVirtualQueuesToLog = nullptr;
  QCheckBox *cbEnableHolePatching = nullptr;
  QPushButton *btnAbout = nullptr;
  QPushButton *btnPrintVirtRecent = nullptr;
  QPushButton *btnPrintVirtPatching = nullptr;
  QSystemTrayIcon *TrayIcon1 = nullptr;
  QMenu *PopupMenu1 = nullptr;
  QAction *actRestoreWindow = nullptr;
  QAction *actExit = nullptr;
  QAction *actDeveloperGUI = nullptr;

signals:
  // The administrator closed the window: the program ends.
  void closed();

protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildWidgets();
  void buildTray();
  QCheckBox *box(TSchedulerOption option) const;
  void restoreToPage(QWidget *page);

  Dialogs m_dialogs;
  common::PlainTextLogView m_memo{nullptr};
  std::unique_ptr<TSchedulerControl> m_control;
  bool m_started = true;
  bool m_mayClose = false;
};

}  // namespace quorvel::acquisition
