/*
 * Builds the window of the automatic reader and ties it to the reader object that does the work.
 * The frame hangs its display methods into the process's Bridge, so the read-out reports ticks,
 * log lines and progress through callbacks without knowing the widgets; the window connects its
 * actions to the reader and listens to its signals. Closing is a small state machine shared by
 * onEndRequested, onCloseTimer and closeEvent: m_closing marks that the end is settled, m_exitCode
 * is what the process returns, and TimerCloseFrame delays the close while a read-out winds down.
 */
#include "acquisition/autoreader/gui/ReaderMainForm.h"

#include "acquisition/autoreader/gui/MmsFrame.h"
#include "acquisition/protocol/ConnectReader.h"
#include "common/gui/WidgetUtils.h"
#include "common/ApplicationTitle.h"
#include "common/gui/PanelLook.h"
#include "common/gui/WindowBus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace quorvel::acquisition::autoreader {

namespace {

constexpr quint32 kPanelColour = 0x0073593F;

}  // namespace

// Builds one group of boxes from a table. The object name given to a box is the key by which
// TfrmMPR::box finds it later, so the names must stay equal to those the bridge callers use.
QGroupBox *ArchiveBoxGroup(const QString &name, const QString &caption, std::initializer_list<TArchiveBoxDef> boxes,
                           QWidget *parent)
{
  auto *g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  auto *l = new QVBoxLayout(g);
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(2);
  for (const TArchiveBoxDef &b : boxes) {
    auto *c = new QCheckBox(QString::fromUtf8(b.caption), g);
    c->setObjectName(QLatin1String(b.name));
    c->setTristate(b.tristate);
    // The boxes show the state of the read-out and are not input: without mouse and focus a user
    // cannot change a tick, even in an enabled box.
    c->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->setFocusPolicy(Qt::NoFocus);
    l->addWidget(c);
  }
  g->setEnabled(false);
  return g;
}

// With mms set, both flow groups stay null here; TfrmMPRMMS makes its own gbFlow1 afterwards. The
// callbacks stored in the Bridge capture this frame, so they must not be called once it is
// destroyed, and a second frame on the same process would replace them.
TfrmMPR::TfrmMPR(TReaderProcess &process, bool mms, QWidget *parent) : QFrame(parent), m_process(process)
{
  setObjectName(mms ? QStringLiteral("frmMPRMMS") : QStringLiteral("frmMPR"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  if (!mms) {
    auto *flows = new QHBoxLayout;
    gbFlow1 = ArchiveBoxGroup(QStringLiteral("gbFlow1"), QStringLiteral("Считывание архивов поток 1"),
                      {{"cbArc1", "Месячный архив №1", true},
                       {"cbArc2", "Месячный архив №2", true},
                       {"cbArc3", "Интервальный архив", true},
                       {"cbArc4", "Протокол событий", true},
                       {"cbArc5", "Протокол изменений", true},
                       {"cbArc7", "Суточный архив", false},
                       {"cbParam25", "Архив параметров", false}},
                      this);
    gbFlow2 = ArchiveBoxGroup(QStringLiteral("gbFlow2"), QStringLiteral("Считывание архивов поток 2"),
                      {{"cbArc21", "Месячный архив №1", true},
                       {"cbArc22", "Месячный архив №2", true},
                       {"cbArc23", "Интервальный архив", true},
                       {"cbArc24", "Протокол событий", true},
                       {"cbArc25", "Протокол изменений", true},
                       {"cbArc27", "Суточный архив", false},
                       {"cbParam36", "Архив параметров", false}},
                      this);
    flows->addWidget(gbFlow1);
    flows->addWidget(gbFlow2);
    layout->addLayout(flows);
  }
  auto *progress = new QGroupBox(QStringLiteral("Данные"), this);
  progress->setObjectName(QStringLiteral("gbProgressInfo"));
  auto *pl = new QVBoxLayout(progress);
  auto *lbArc = new QLabel(QStringLiteral("Заголовок архива"), progress);
  lbArc->setObjectName(QStringLiteral("lbArcNameInfo"));
  pbComData2 = new QProgressBar(progress);
  pbComData2->setObjectName(QStringLiteral("pbComData2"));
  auto *lbData = new QLabel(QStringLiteral("Данные архива"), progress);
  lbData->setObjectName(QStringLiteral("lbDataInfo"));
  pbArchive2 = new QProgressBar(progress);
  pbArchive2->setObjectName(QStringLiteral("pbArchive2"));
  for (QProgressBar *b : {pbComData2, pbArchive2}) {
    b->setRange(0, 100);
    b->setValue(0);
    b->setTextVisible(false);
    b->setMaximumHeight(14);
  }
  pl->addWidget(lbArc);
  pl->addWidget(pbComData2);
  pl->addWidget(lbData);
  pl->addWidget(pbArchive2);
  layout->addWidget(progress);
  layout->addStretch(1);
  cb_Log = new QComboBox(this);
  cb_Log->setObjectName(QStringLiteral("cb_Log"));
  layout->addWidget(cb_Log);

  TBridgeVar &b = m_process.Bridge;
  b.ShowDevice = [] {};
  b.ShowArchive = [this](const QString &name, TBoxState st) { ShowArchive(name, st); };
  b.SetEnabled = [this](const QString &name, bool on) { SetcbArcEnable(name, on); };
  b.ShowLog = [this](const QString &text) { ShowLog(text); };
  b.ShowLogHint = [this](const QString &text) { ShowLogHint(text); };
  b.FShowProgress = [this] { ShowProgress(); };
}

// Searches the whole subtree by object name and gives null for an unknown one, so a bridge call
// naming a box that this frame lacks does nothing.
QCheckBox *TfrmMPR::box(const QString &name) const
{
  return findChild<QCheckBox *>(name);
}

void TfrmMPR::ShowArchive(const QString &name, TBoxState state)
{
  // A greyed state asked of a two-state box falls through to unchecked. For example cbArc7 is
  // declared with tristate false, so Grayed clears it, while cbArc1 becomes partially checked.
  if (QCheckBox *c = box(name))
    c->setCheckState(state == TBoxState::Checked ? Qt::Checked
                     : state == TBoxState::Grayed && c->isTristate() ? Qt::PartiallyChecked
                                                                      : Qt::Unchecked);
}

void TfrmMPR::SetcbArcEnable(const QString &name, bool enabled)
{
  if (QCheckBox *c = box(name))
    c->setEnabled(enabled);
}

void TfrmMPR::ShowLog(const QString &text)
{
  common::InsertLogOnTop(cb_Log, text);
}

void TfrmMPR::ShowLogHint(const QString &text)
{
  cb_Log->setToolTip(text);
}

void TfrmMPR::ShowProgress()
{
  // A negative maximum becomes 0 and the position is held inside the range: maximum 5 with
  // position 7 shows 5. The range is set before the value, because QProgressBar ignores a value
  // outside its range. repaint draws at once instead of waiting for the event loop.
  const TBridgeVar &b = m_process.Bridge;
  pbArchive2->setRange(0, qMax(0, b.pbArhive.Max()));
  pbArchive2->setValue(qBound(0, b.pbArhive.Position(), qMax(0, b.pbArhive.Max())));
  pbArchive2->repaint();
  pbComData2->setRange(0, qMax(0, b.pbComData.Max()));
  pbComData2->setValue(qBound(0, b.pbComData.Position(), qMax(0, b.pbComData.Max())));
  pbComData2->repaint();
}

// The order of steps matters: the log file is named first, then the frame fills the Bridge, and
// the reader is created after both, so it finds the names and callbacks in place. The signal
// connections come last because they need the reader.
TfrmMain::TfrmMain(TReaderProcess &process, const QStringList &arguments, TAutoReader::Options options, QWidget *parent)
    : QMainWindow(parent), m_process(process)
{
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("КВОРВЕЛ - Считыватель автоматический"));
  // CustomizeWindowHint makes the flags name the title bar parts one by one. Minimise is listed;
  // maximise and close are left out.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);

  const TReaderArguments args = ParseReaderArguments(arguments);
  m_process.gst_StringChannelType = args.channelType;
  // The name goes into the log file's path: a name outside the registered form is not used at all.
  const QString name = IsReaderName(args.name) ? args.name : QString();
  m_process.process.gst_LogFile_Reader = name;
  m_process.nameLogFile(name);

  auto *pnlMain = new QFrame(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  pnlMain->setFrameShape(QFrame::NoFrame);
  pnlMain->setAutoFillBackground(true);
  auto *pl = new QVBoxLayout(pnlMain);
  pl->setContentsMargins(0, 0, 0, 0);
  if (UsesMmsFrame(args.channelType))
    m_frame = new TfrmMPRMMS(m_process, pnlMain);
  else
    m_frame = new TfrmMPR(m_process, false, pnlMain);
  pl->addWidget(m_frame);
  setCentralWidget(pnlMain);

  m_status = new QStatusBar(this);
  m_status->setObjectName(QStringLiteral("sbMain"));
  m_panel0 = new QLabel(m_status);
  m_panel0->setFixedWidth(180);
  m_panel1 = new QLabel(m_status);
  m_panel1->setMinimumWidth(50);
  m_status->addWidget(m_panel0);
  m_status->addWidget(m_panel1, 1);
  setStatusBar(m_status);
  m_process.Bridge.ShowSbMessage = [this](const QString &text) { m_panel0->setText(text); };

  acConnect = new QAction(QStringLiteral("Старт"), this);
  acConnect->setObjectName(QStringLiteral("acConnect"));
  acConnect->setToolTip(QStringLiteral("Начать сеанс связи - F3"));
  acConnect->setShortcut(Qt::Key_F3);
  acDisconnect = new QAction(QStringLiteral("Стоп"), this);
  acDisconnect->setObjectName(QStringLiteral("acDisconnect"));
  acDisconnect->setShortcut(Qt::Key_F4);
  acDisconnect->setEnabled(false);
  acExit = new QAction(QStringLiteral("Выход"), this);
  acExit->setObjectName(QStringLiteral("acExit"));
  // The actions belong to the window itself, with no menu or tool bar, and this call is what makes
  // the F3 and F4 shortcuts work.
  addActions({acConnect, acDisconnect, acExit});

  TimerCloseFrame = new QTimer(this);
  TimerCloseFrame->setInterval(1000);
  TimerCloseFrame->setSingleShot(true);
  connect(TimerCloseFrame, &QTimer::timeout, this, &TfrmMain::onCloseTimer);

  setFixedSize(494, 391 + m_status->sizeHint().height());

  m_reader = std::make_unique<TAutoReader>(m_process, arguments, std::move(options));
  connect(acConnect, &QAction::triggered, m_reader.get(), &TAutoReader::acConnectExecute);
  connect(acDisconnect, &QAction::triggered, m_reader.get(), &TAutoReader::acDisconnectExecute);
  connect(acExit, &QAction::triggered, this, &QWidget::close);
  connect(m_reader.get(), &TAutoReader::endRequested, this, &TfrmMain::onEndRequested);
  connect(m_reader.get(), &TAutoReader::channelDescription, this, &TfrmMain::CreateComSettings);
  // The cast gives null for the COM/modem frame, which has no captions that depend on the device
  // type.
  if (auto *mmsFrame = qobject_cast<TfrmMPRMMS *>(m_frame))
    connect(m_reader.get(), &TAutoReader::mmsDeviceType, mmsFrame, &TfrmMPRMMS::SetDeviceType);
  // Override cursors form a stack in Qt, so each signal with true needs one with false after it,
  // or the wait cursor stays.
  connect(m_reader.get(), &TAutoReader::readoutState, this, [this](bool running) {
    acConnect->setEnabled(!running);
    acDisconnect->setEnabled(running);
    if (running)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
  connect(m_reader.get(), &TAutoReader::parametersApplied, this, [this](const QString &tail, const QString &prefix) {
    setWindowTitle(windowTitle() + tail);
    common::SetApplicationTitle(prefix + QCoreApplication::applicationName());
  });
  common::RegisterWindowOnBus(this, QStringLiteral("TfrmMain"));
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateComSettings(const QString &text)
{
  m_panel1->setText(text);
}

void TfrmMain::showEvent(QShowEvent *event)
{
  QMainWindow::showEvent(event);
  if (m_coloured)
    return;
  // A show event comes again whenever the window is shown anew; the flag keeps the colouring and
  // the bevel removal to the first time.
  m_coloured = true;
  common::SetColorTPanel(this, kPanelColour);
  common::DeleteQuorvelRBevelEdges(this);
}

void TfrmMain::changeEvent(QEvent *event)
{
  // Maximising is not offered: a maximised state goes back to normal.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
    setWindowState(windowState() & ~Qt::WindowMaximized);
  // The setWindowState call above causes a further state change, but that one no longer carries
  // the maximised bit, so the correction does not repeat.
  QMainWindow::changeEvent(event);
}

void TfrmMain::onEndRequested(int code, bool immediate)
{
  // The code is stored first because a delayed end reads it only later, in closeEvent. An
  // immediate end sets m_closing, so a close event that follows is accepted without another
  // cancel.
  m_exitCode = code;
  if (immediate) {
    m_closing = true;
    QApplication::exit(code);
    return;
  }
  TimerCloseFrame->start();
}

void TfrmMain::onCloseTimer()
{
  // Asks for the cancel and gives the read-out half a second to stop. With the timer's own second,
  // a delayed end closes the window about 1.5 s after the request. If the read-out still runs
  // then, nothing is closed in this round.
  TimerCloseFrame->stop();
  m_process.ATH_flag = 0;
  m_process.gbo_UsrCancel = true;
  m_reader->UserCancel();
  QTimer::singleShot(500, this, [this] {
    // The program leaves its event loop only once the read-out has ended: its end starts the timer again.
    if (m_reader->readoutRunning())
      return;
    m_closing = true;
    close();
  });
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
  // The second pass of a delayed close: onCloseTimer has set m_closing and called close, so the
  // event is accepted and the stored code ends the program. The first pass goes on below, where a
  // running read-out makes the window ignore the event and start the timer.
  if (m_closing) {
    event->accept();
    QApplication::exit(m_exitCode);
    return;
  }
  // A running read-out stops at its next check; the program closes through the close timer.
  m_reader->UserCancel();
  if (!m_reader->readoutRunning()) {
    event->accept();
    m_closing = true;
    QApplication::exit(m_exitCode);
    return;
  }
  event->ignore();
  TimerCloseFrame->start();
}

}  // namespace quorvel::acquisition::autoreader
