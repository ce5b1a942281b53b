/*
 * Builds the window of the automatic processing program and serves as the host its AutoProcessor
 * calls back into. The processor decides when work runs; through the host methods it reaches the
 * journal, the protocol views, the tray balloon and the fatal stop. Closing takes one or two
 * steps: m_closing records that the closing is agreed, the processor is asked to stop, and a pass
 * still running puts off the close until passFinished. The operator's close and a system signal
 * share that path and differ in the question and the journal line.
 */
#include "processing-programs/gui/AutoProcessorMainForm.h"

#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/TimedMessageBox.h"
#include "common/gui/TrayWindow.h"
#include "common/gui/WindowBus.h"
#include "platform/Autorun.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::processing_programs::gui {

// Pages are built first, then the views over their widgets, then the processor, and last the tray
// icon, whose menu and restore callback need the window's actions and pages.
TMainForm::TMainForm(const processing::ReaderRegistry &readers, AutoProcessor::Options options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kAutoProcessorCaption);
    setMinimumSize(900, 500);
    resize(900, 500);

    PageControl1 = new common::TPageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);

    tsJournal = new QWidget;
    tsJournal->setObjectName(QStringLiteral("tsJournal"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // The journal keeps no undo history of its lines.
    Memo1->setUndoRedoEnabled(false);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    auto *journalLayout = new QVBoxLayout(tsJournal);
    journalLayout->addWidget(Memo1, 1);
    journalLayout->addWidget(ProgressBar1);

    tsLog = new QWidget;
    tsLog->setObjectName(QStringLiteral("tsLog"));
    LogRichEdit = new QTextEdit;
    LogRichEdit->setObjectName(QStringLiteral("LogRichEdit"));
    LogRichEdit->setReadOnly(true);
    // An unattended program runs for months: the protocol keeps its newest 500 lines only, so that its memory
    // stops growing after some tens of files.
    LogRichEdit->document()->setMaximumBlockCount(500);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setStyleHint(QFont::SansSerif);
    LogRichEdit->setFont(tahoma);
    auto *logLayout = new QVBoxLayout(tsLog);
    logLayout->addWidget(LogRichEdit);

    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    cbMinimizeToTray = new QCheckBox(QStringLiteral("Минимизировать в трей"));
    cbMinimizeToTray->setObjectName(QStringLiteral("cbMinimizeToTray"));
    chkFullRemoveDir = new QCheckBox(QStringLiteral("Удалять поддиректории"));
    chkFullRemoveDir->setObjectName(QStringLiteral("chkFullRemoveDir"));
    cbAutorun = new QCheckBox(QStringLiteral("Запускать при старте системы"));
    cbAutorun->setObjectName(QStringLiteral("cbAutorun"));
    // The box stays in the layout but hidden; fillSettings still sets it and its click handler
    // stays connected.
    cbAutorun->setVisible(false);
    auto *settingsLayout = new QVBoxLayout(tsSettings);
    settingsLayout->addWidget(cbMinimizeToTray);
    settingsLayout->addWidget(chkFullRemoveDir);
    settingsLayout->addWidget(cbAutorun);
    settingsLayout->addStretch(1);

    PageControl1->addTab(tsJournal, QStringLiteral("Журнал"));
    PageControl1->addTab(tsLog, QStringLiteral("Протоколы"));
    PageControl1->addTab(tsSettings, QStringLiteral("Настройки"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl1);

    // Both views must exist before the processor, which receives this window as its host: until
    // they are made, journalView() and processingViews() return null.
    m_journalView = std::make_unique<common::PlainTextLogView>(Memo1);
    m_views = std::make_unique<RichEditProcessingViews>(LogRichEdit, ProgressBar1);
    m_processor = std::make_unique<AutoProcessor>(readers, *this, std::move(options));

    // clicked comes from the operator's action only, not from setChecked, so fillSettings can load
    // the boxes without writing the values back to the INI or touching autorun.
    connect(cbMinimizeToTray, &QCheckBox::clicked, this, [](bool on) {
        try {
            common::Quorvel_INIWrite(QStringLiteral("Interface"), kMinimizeToTrayKey,
                                     on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        } catch (const std::exception &) {
        }
    });
    connect(chkFullRemoveDir, &QCheckBox::clicked, this, [this](bool on) { m_processor->bFullRemoveSubDir = on; });
    connect(cbAutorun, &QCheckBox::clicked, this, [this] {
        QString status;
        // The status text goes to the journal whatever the call returns, so a refusal by the
        // system is recorded as well.
        platform::TrySetAutorunOfThisExe(kAutoProcessorRunValue, cbAutorun->isChecked(), status);
        m_processor->AddToJournal(status);
    });

    actExit = new QAction(QStringLiteral("Выход"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    // The exit goes through close(), so the tray menu asks the same question as the window's own
    // close button.
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(PopupMenu1->addAction(QStringLiteral("Журнал")), &QAction::triggered, this,
            [this] { restoreToPage(tsJournal); });
    connect(PopupMenu1->addAction(QStringLiteral("Протоколы")), &QAction::triggered, this,
            [this] { restoreToPage(tsLog); });
    connect(PopupMenu1->addAction(QStringLiteral("Настройки")), &QAction::triggered, this,
            [this] { restoreToPage(tsSettings); });
    PopupMenu1->addAction(QStringLiteral("О программе"))->setVisible(false);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actExit);

    TrayIcon1 = common::CreateTrayIcon(this, style()->standardIcon(QStyle::SP_DriveHDIcon), kAutoProcessorTitle,
                                       PopupMenu1, [this] { actRestoreWindow(); });

    // A replaceable hook: a caller that sets its own function after construction decides how
    // fatalStop ends.
    exitProcess = [](int code) { common::KillTheProcess(code); };
    common::RegisterWindowOnBus(this, kAutoProcessorClassName);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Stopping comes first, so the closing line is written with the processor already stopped. The
// journal can still take it: the body runs before any member is destroyed, and Memo1, a child
// widget, goes later still with the QWidget base.
TMainForm::~TMainForm()
{
    m_processor->stop();
    m_processor->AddToJournal(QStringLiteral("Автообработчик закрыт."));
}

// Counts text blocks, so an emptied journal gives 1, not 0: a QTextDocument keeps at least one
// block.
int TMainForm::journalLineCount() const
{
    return Memo1->blockCount();
}

void TMainForm::clearJournal()
{
    Memo1->clear();
}

bool TMainForm::trayShown() const
{
    return TrayIcon1->isVisible();
}

// Without a visible tray icon the text is dropped; nothing is queued for later.
void TMainForm::statusLine(const QString &text)
{
    if (TrayIcon1->isVisible())
        TrayIcon1->showMessage(QString(), text, QSystemTrayIcon::Information);
}

void TMainForm::showJournalPage()
{
    PageControl1->setCurrentWidget(tsJournal);
}

void TMainForm::fillSettings(bool minimizeToTray, bool autorun)
{
    cbMinimizeToTray->setChecked(minimizeToTray);
    cbAutorun->setChecked(autorun);
}

// The box closes by itself after fatalBoxSeconds, so an unattended machine doesn't hang on it. If
// exitProcess is empty or returns, control goes back to the caller, which must not count on the
// process having ended.
void TMainForm::fatalStop(const QString &text)
{
    common::TimedMessageBox(text, QStringLiteral("Автообработчик: некорректные параметры"), QMessageBox::Critical,
                            fatalBoxSeconds);
    if (exitProcess)
        exitProcess(kFatalStopExitCode);
}

void TMainForm::processEvents()
{
    QCoreApplication::processEvents();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    common::ApplyThemeColors(this, 0);
}

// The waiting message is asked for only when the window really went to the tray and the
// processor's ArcList is empty.
void TMainForm::HideToTray()
{
    if (!common::HideToTray(this, TrayIcon1, QString(), kAutoProcessorTitle))
        return;  // without a tray the window only minimises
    if (m_processor->ArcList().isEmpty())
        m_processor->ShowWaitingMessage(true);
}

void TMainForm::actRestoreWindow()
{
    common::RestoreFromTray(this, TrayIcon1);
}

void TMainForm::restoreToPage(QWidget *page)
{
    actRestoreWindow();
    PageControl1->setCurrentWidget(page);
}

// The box is read at the moment of minimising, so a changed setting works at once without a
// restart.
void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    common::HideToTrayWhenMinimized(this, event, [this] { return cbMinimizeToTray->isChecked(); },
                                    [this] { HideToTray(); });
}

// A second signal, or one that comes after the operator has confirmed, returns at once, so neither
// the journal line nor the connection is doubled.
void TMainForm::stopOnSignal(const QString &signalName)
{
    if (m_closing)
        return;
    m_processor->AddToJournal(QStringLiteral("Автообработчик завершён по сигналу ") + signalName + u'.');
    // Must be set before close() is reached, now or through passFinished: closeEvent skips its
    // question only when it finds the flag set.
    m_closing = true;
    m_processor->requestStop();
    m_processor->stop();
    // The queued connection lets the processor return from emitting passFinished before the window
    // closes under it.
    if (m_processor->inPass())
        connect(m_processor.get(), &AutoProcessor::passFinished, this, &QWidget::close, Qt::QueuedConnection);
    else
        close();
}

// The first close asks the question; later ones find m_closing set and only check whether a pass
// is still running. Example: confirmed during a pass, the event is ignored; passFinished then
// calls close() again, inPass() is false, and the icon is hidden and closed() emitted.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->setAccepted(!m_processor->inPass());
        if (event->isAccepted()) {
            TrayIcon1->hide();
            emit closed();
        }
        return;
    }
    if (common::MessageDlgCenter(QStringLiteral("Закрыть Автообработчик?"), common::MsgDlgType::Confirmation,
                                 QMessageBox::Yes | QMessageBox::No, QStringLiteral("Закрыть приложение?"))
        != QMessageBox::Yes) {
        // Refusing leaves m_closing false, so the processor runs on and the next close asks again.
        event->ignore();
        return;
    }
    m_processor->AddToJournal(QStringLiteral("Администратор завершил Автообработчик."));
    m_closing = true;
    m_processor->requestStop();
    m_processor->stop();
    if (m_processor->inPass()) {
        // The pass ends after its current file; the window closes then.
        connect(m_processor.get(), &AutoProcessor::passFinished, this, &QWidget::close, Qt::QueuedConnection);
        event->ignore();
        return;
    }
    TrayIcon1->hide();
    event->accept();
    emit closed();
}

}  // namespace quorvel::processing_programs::gui
