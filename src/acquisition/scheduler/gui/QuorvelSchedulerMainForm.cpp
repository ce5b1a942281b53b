/*
 * Builds the scheduler's window and tray icon, passes user actions to TSchedulerControl and shows
 * what the control asks for through the view interface. The constructor creates the widgets first,
 * then the journal wrapper, the control and the message bus entry; FormCreate must follow, as it
 * checks the database name and queues the start. Dialogs and the program's end go through
 * replaceable functions in m_dialogs. Closing, by the user or by a signal, is governed by
 * m_mayClose and m_started, which decide whether the control's exit sequence runs.
 */
#include "acquisition/scheduler/gui/QuorvelSchedulerMainForm.h"

#include "acquisition/manager/Ping.h"
#include "common/AtpLibrary.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/TimedMessageBox.h"
#include "common/gui/TrayWindow.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::acquisition {

namespace {

const QString kTrayText = QStringLiteral("ФЕРТО-Планировщик");
constexpr int kClientWidth = 884;
constexpr int kClientHeight = 461;

// Fills in only the functions the caller left empty, so single dialogs can be replaced and the
// rest keep their standard form. The window is still under construction when this runs: its
// pointer is only stored here and first used when the administrator check is called.
TQuorvelSchedulerMainForm::Dialogs withDefaults(TQuorvelSchedulerMainForm::Dialogs d, QWidget *window)
{
  if (!d.Message)
    d.Message = [](const QString &text) {
      common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Ok, kSchedulerCaption,
                               QMessageBox::NoButton, true);
    };
  if (!d.AskYesNo)
    d.AskYesNo = [](const QString &caption, const QString &text) {
      return common::MessageDlgCenter(text, common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                      caption) == QMessageBox::Yes;
    };
  if (!d.IsAdministrator)
    d.IsAdministrator = [window] {
      common::GuiDbConnectPrompt prompt(window);
      return IsServerAdministrator(common::QuorvelServerDBFileName(), prompt);
    };
  if (!d.FatalBox)
    d.FatalBox = [](const QString &text, const QString &caption, int seconds) {
      common::TimedMessageBox(text, caption, QMessageBox::Critical, seconds);
    };
  if (!d.ShowAbout)
    d.ShowAbout = [](const QString &moduleName) { common::DoShowAbout(moduleName); };
  if (!d.EndProgram)
    d.EndProgram = [](int code) { common::KillTheProcess(code); };
  return d;
}

// The box has no parent yet; it gets one, and with it an owner, from the layout that takes it in.
QCheckBox *checkBox(const QString &caption, const char *name)
{
  auto *b = new QCheckBox(caption);
  b->setObjectName(QLatin1String(name));
  return b;
}

QPushButton *button(const QString &caption, const char *name)
{
  auto *b = new QPushButton(caption);
  b->setObjectName(QLatin1String(name));
  return b;
}

}  // namespace

// Order matters here: Memo1 must exist before m_memo wraps it, and the control takes both this
// window and the address of m_memo. The click handlers connected in buildWidgets use m_control,
// which is set only afterwards; they run on user clicks, so not before the constructor is done.
TQuorvelSchedulerMainForm::TQuorvelSchedulerMainForm(comm::Clock &clock, Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_dialogs(withDefaults(std::move(dialogs), this))
{
  setObjectName(QStringLiteral("QuorvelSchedulerMainForm"));
  setWindowTitle(kSchedulerCaption);
  QFont f(QStringLiteral("Tahoma"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  setFont(f);
  buildWidgets();
  buildTray();
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  // Needs the size set above, because rect() supplies half the window. With an available area of
  // 1920 x 1040 at 0,0 the centres are (959, 519) and (441, 230), so the window goes to (518,
  // 289).
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  m_memo = common::PlainTextLogView(Memo1);
  m_control = std::make_unique<TSchedulerControl>(*this, &m_memo, clock);

  // Registered after the control is created, since the handler reaches it through WMLeaveIdleMode.
  // Other message codes are ignored, and so are both message arguments.
  platform::BusWindow *bus = common::RegisterWindowOnBus(this, kSchedulerClassName);
  connect(bus, &platform::BusWindow::messageReceived, this, [this](int code, qint64, qint64) {
    if (code == WM_LEAVE_IDLE_MODE)
      WMLeaveIdleMode();
  });
}

// The start is queued, so it runs from the event loop after this call has returned. Without a
// database name m_started is cleared: closeEvent then accepts without asking, and stopOnSignal
// skips the control's exit sequence.
bool TQuorvelSchedulerMainForm::FormCreate()
{
  if (!m_control->CheckServerDatabaseName()) {
    m_started = false;
    return false;
  }
  QMetaObject::invokeMethod(this, &TQuorvelSchedulerMainForm::WMStartScheduler, Qt::QueuedConnection);
  return true;
}

// The control refers to this window and to m_memo, and freeing it frees the worker that writes
// there. It therefore goes first, while the journal's widget still exists.
TQuorvelSchedulerMainForm::~TQuorvelSchedulerMainForm()
{
  m_control.reset();
}

void TQuorvelSchedulerMainForm::buildWidgets()
{
  btnAbout = button(QStringLiteral("О программе"), "btnAbout");
  btnPrintVirtRecent = button(QStringLiteral("Печать вирт. свеж."), "btnPrintVirtRecent");
  btnPrintVirtPatching = button(QStringLiteral("Печать вирт. латан."), "btnPrintVirtPatching");
  // Hidden explicitly, so showing the window does not reveal these two buttons;
  // actDeveloperGUIExecute toggles them.
  btnPrintVirtRecent->setVisible(false);
  btnPrintVirtPatching->setVisible(false);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnPrintVirtRecent);
  buttons->addWidget(btnPrintVirtPatching);
  buttons->addWidget(btnAbout);

  PageControl1 = new common::TPageControl(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setDocumentMode(true);

  tsJournal = new QWidget;
  tsJournal->setObjectName(QStringLiteral("tsJournal"));
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // A journal that runs for months keeps no undo history of its lines and trims.
  Memo1->setUndoRedoEnabled(false);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto *journal = new QVBoxLayout(tsJournal);
  journal->setContentsMargins(2, 2, 2, 2);
  journal->addWidget(Memo1);

  tsSettings = new QWidget;
  tsSettings->setObjectName(QStringLiteral("tsSettings"));
  cbMinimizeToTray = checkBox(QStringLiteral("Минимизировать в трей"), "cbMinimizeToTray");
  cbVerboseLog = checkBox(QStringLiteral("Подробный журнал"), "cbVerboseLog");
  cbPrintVirtualQueuesToLog =
      checkBox(QStringLiteral("Печатать в лог виртуальные очереди сбора данных"), "cbPrintVirtualQueuesToLog");
  cbEnableHolePatching = checkBox(QStringLiteral("Включить режим латания дыр при простое"), "cbEnableHolePatching");
  auto *settings = new QVBoxLayout(tsSettings);
  for (QCheckBox *b : {cbMinimizeToTray, cbVerboseLog, cbPrintVirtualQueuesToLog, cbEnableHolePatching})
    settings->addWidget(b);
  settings->addStretch(1);

  PageControl1->addTab(tsJournal, QStringLiteral("Журнал"));
  PageControl1->addTab(tsSettings, QStringLiteral("Настройки"));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(buttons);
  layout->addWidget(PageControl1, 1);

  // Connected to clicked and not to toggled: setChecked from code does not emit clicked, so only
  // user actions arrive here and ShowOption calls the handler itself.
  for (auto [b, option] : {std::pair{cbMinimizeToTray, TSchedulerOption::MinimizeToTray},
                           {cbVerboseLog, TSchedulerOption::VerboseLog},
                           {cbPrintVirtualQueuesToLog, TSchedulerOption::PrintVirtualQueuesToLog},
                           {cbEnableHolePatching, TSchedulerOption::EnableHolePatching}})
    connect(b, &QCheckBox::clicked, this, [this, option = option](bool on) { m_control->OptionClicked(option, on); });
  // The filter sees mouse releases on this box, which are journalled separately from the click
  // that stores the option.
  cbEnableHolePatching->installEventFilter(this);

  connect(btnAbout, &QPushButton::clicked, this, &TQuorvelSchedulerMainForm::btnAboutClick);
  connect(btnPrintVirtRecent, &QPushButton::clicked, this, [this] { m_control->PrintVirtRecent(); });
  connect(btnPrintVirtPatching, &QPushButton::clicked, this, [this] { m_control->PrintVirtPatching(); });

  actDeveloperGUI = new QAction(this);
  actDeveloperGUI->setObjectName(QStringLiteral("actDeveloperGUI"));
  actDeveloperGUI->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_D));
  actDeveloperGUI->setShortcutContext(Qt::WindowShortcut);
  connect(actDeveloperGUI, &QAction::triggered, this, &TQuorvelSchedulerMainForm::actDeveloperGUIExecute);
  // The action stands in no menu, so its shortcut works only because it is added to the window.
  addAction(actDeveloperGUI);
}

void TQuorvelSchedulerMainForm::buildTray()
{
  actRestoreWindow = new QAction(QStringLiteral("Восстановить"), this);
  actRestoreWindow->setObjectName(QStringLiteral("actRestoreWindow"));
  connect(actRestoreWindow, &QAction::triggered, this, &TQuorvelSchedulerMainForm::actRestoreWindowExecute);
  actExit = new QAction(QStringLiteral("Выход"), this);
  actExit->setObjectName(QStringLiteral("actExit"));
  // Leaving from the tray menu goes through close(), so closeEvent asks the same questions as for
  // the window's own close button.
  connect(actExit, &QAction::triggered, this, &QWidget::close);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction *pmJournal = PopupMenu1->addAction(QStringLiteral("Журнал"));
  pmJournal->setObjectName(QStringLiteral("pmJournal"));
  connect(pmJournal, &QAction::triggered, this, [this] { restoreToPage(tsJournal); });
  QAction *n5 = PopupMenu1->addAction(QStringLiteral("Настройки"));
  n5->setObjectName(QStringLiteral("N5"));
  connect(n5, &QAction::triggered, this, [this] { restoreToPage(tsSettings); });
  QAction *n2 = PopupMenu1->addAction(QStringLiteral("О программе"));
  n2->setObjectName(QStringLiteral("N2"));
  n2->setEnabled(false);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actExit);

  TrayIcon1 = common::CreateTrayIcon(this, style()->standardIcon(QStyle::SP_ComputerIcon), kTrayText, PopupMenu1,
                                     [this] { restoreToPage(tsJournal); });
}

// Hole patching leaves the switch and is served by the last return, so a box is returned on every
// path.
QCheckBox *TQuorvelSchedulerMainForm::box(TSchedulerOption option) const
{
  switch (option) {
  case TSchedulerOption::MinimizeToTray:
    return cbMinimizeToTray;
  case TSchedulerOption::VerboseLog:
    return cbVerboseLog;
  case TSchedulerOption::PrintVirtualQueuesToLog:
    return cbPrintVirtualQueuesToLog;
  case TSchedulerOption::EnableHolePatching:
    break;
  }
  return cbEnableHolePatching;
}

// A box that already has the state is left alone, which spares a needless write to the ini file.
// Otherwise setChecked changes the box silently and OptionClicked is called by hand, so the value
// reaches the file and the worker as if the user had clicked.
void TQuorvelSchedulerMainForm::ShowOption(TSchedulerOption option, bool on)
{
  QCheckBox *b = box(option);
  if (b->isChecked() == on)
    return;
  b->setChecked(on);
  m_control->OptionClicked(option, on);
}

bool TQuorvelSchedulerMainForm::OptionShown(TSchedulerOption option) const
{
  return box(option)->isChecked();
}

void TQuorvelSchedulerMainForm::ShowMessage(const QString &text)
{
  m_dialogs.Message(text);
}

void TQuorvelSchedulerMainForm::ShowFatalBox(const QString &text, const QString &caption, int seconds)
{
  m_dialogs.FatalBox(text, caption, seconds);
}

// The standard function kills the process, but a replacement may return, so callers in the control
// carry on with a failure result after this call.
void TQuorvelSchedulerMainForm::EndProgram(int code)
{
  m_dialogs.EndProgram(code);
}

void TQuorvelSchedulerMainForm::WMStartScheduler()
{
  PageControl1->setCurrentWidget(tsJournal);
  btnAbout->update();
  // The result needs no handling here: on failure the control has already shown the fatal box and
  // requested the program's end.
  m_control->FirstStart();
}

void TQuorvelSchedulerMainForm::WMLeaveIdleMode()
{
  m_control->LeaveIdleMode();
}

bool TQuorvelSchedulerMainForm::TrayShown() const
{
  return TrayIcon1->isVisible();
}

void TQuorvelSchedulerMainForm::MinimizeToTray()
{
  // Without a notification area the window stays minimised on the taskbar.
  common::HideToTray(this, TrayIcon1, kTrayText, kTrayText);
}

void TQuorvelSchedulerMainForm::actRestoreWindowExecute()
{
  common::RestoreFromTray(this, TrayIcon1);
}

void TQuorvelSchedulerMainForm::restoreToPage(QWidget *page)
{
  actRestoreWindowExecute();
  PageControl1->setCurrentWidget(page);
}

void TQuorvelSchedulerMainForm::actDeveloperGUIExecute()
{
  // isHidden reports the button's own explicit state, whatever the window's visibility. One button
  // decides for both, so the two stay in step.
  const bool show = btnPrintVirtRecent->isHidden();
  btnPrintVirtRecent->setVisible(show);
  btnPrintVirtPatching->setVisible(show);
}

void TQuorvelSchedulerMainForm::btnAboutClick()
{
  m_dialogs.ShowAbout(windowTitle().left(255));
}

// Runs at each show, so the theme colours are applied again when the window returns after being
// hidden.
void TQuorvelSchedulerMainForm::showEvent(QShowEvent *event)
{
  QWidget::showEvent(event);
  common::ApplyThemeColors(this, 0);
}

// The tray option is read from the box at the moment of the event, so a click on the settings page
// counts at once without a restart.
void TQuorvelSchedulerMainForm::changeEvent(QEvent *event)
{
  QWidget::changeEvent(event);
  // Minimised (or left while minimised) with the tray option on: the window goes to the notification area.
  common::HideToTrayWhenMinimized(this, event, [this] { return cbMinimizeToTray->isChecked(); },
                                  [this] { MinimizeToTray(); });
}

// The filter runs before the box handles the release, when isChecked() still gives the old state.
// The zero timer delays the journal line until the box has toggled. A release that does not toggle
// it, such as one outside the box, writes a line with the unchanged state. The event itself is
// passed on.
bool TQuorvelSchedulerMainForm::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == cbEnableHolePatching && event->type() == QEvent::MouseButtonRelease)
    QTimer::singleShot(0, this, [this] { m_control->HolePatchingMouseUp(cbEnableHolePatching->isChecked()); });
  return QWidget::eventFilter(watched, event);
}

// Ends the work without any question or administrator check. m_mayClose is set before the exit
// sequence, so a repeated signal returns at once and a later close event is accepted without
// running the sequence again.
void TQuorvelSchedulerMainForm::stopOnSignal(const QString &signalName)
{
  if (m_mayClose)
    return;
  m_mayClose = true;
  if (m_started)
    m_control->AdministratorExit(QStringLiteral("Планировщик завершён по сигналу ") + signalName + u'.');
  TrayIcon1->hide();
  emit closed();
}

void TQuorvelSchedulerMainForm::closeEvent(QCloseEvent *event)
{
  if (m_mayClose || !m_started) {
    event->accept();
    return;
  }
  // Refused in advance, so each early return below leaves the window open; only the last steps
  // accept the event.
  event->ignore();
  if (!m_dialogs.AskYesNo(QStringLiteral("Закрыть приложение?"), QStringLiteral("Закрыть Планировщик?")))
    return;
  bool administrator = false;
  // A check that fails with an exception counts as "not an administrator", so a failing login or
  // database cannot end the acquisition.
  try {
    administrator = m_dialogs.IsAdministrator();
  } catch (const std::exception &) {
    administrator = false;
  }
  if (!administrator) {
    // Without administrator rights the program keeps running and the window is only minimised.
    // That in turn reaches changeEvent, which moves it to the tray when the option is on.
    showMinimized();
    return;
  }
  // From here the close is final: a further close event takes the first branch and does not run
  // AdministratorExit twice. The sequence finishes before closed() is emitted, so receivers find
  // the stop request and the link's close hook already done.
  m_mayClose = true;
  m_control->AdministratorExit();
  TrayIcon1->hide();
  event->accept();
  emit closed();
}

}  // namespace quorvel::acquisition
