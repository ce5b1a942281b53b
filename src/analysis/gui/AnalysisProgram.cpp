#include "analysis/gui/AnalysisProgram.h"

#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/ColmTune.h"
#include "analysis/gui/VirtProps.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200ProgramActions.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/MMSReportFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "analysis/gui/SettingForm.h"
#include "analysis/gui/SplashForm.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/TreeDragDrop.h"
#include "common/ApplicationTitle.h"
#include "common/AtpLibrary.h"
#include "common/Localization.h"
#include "common/gui/RussianWindows.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowBus.h"
#include "platform/InstanceGuard.h"
#include "platform/MessageBus.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>

#include "common/ClientDataset.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel::analysis::gui {

namespace {
// How long the programs started for the user during start-up are waited for to bring them to the front.
constexpr qint64 kProgramsForUserFrontMs = 5000;
}  // namespace


TAnalysisApplication::TAnalysisApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TAnalysisApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const common::SilentAbort &) {
    } catch (const std::exception &e) {
        if (mainForm)
            mainForm->ApplicationEvents1Exception(e);
        else
            QMessageBox::critical(nullptr, applicationName(), QString::fromUtf8(e.what()));
    }
    return false;
}

TAnalysisProgram::TAnalysisProgram() = default;

TAnalysisProgram::~TAnalysisProgram()
{
    common::ShowSettingsProblemsInMessageBoxes(false);
    if (auto *app = dynamic_cast<TAnalysisApplication *>(QCoreApplication::instance()))
        app->mainForm = nullptr;
    MainForm.reset();
}

int TAnalysisProgram::Start()
{
    // 1. One instance per program file; the application window is the one a second start brings up.
    applicationWindow = std::make_unique<platform::BusWindow>(QStringLiteral("TApplication"), kAnalysisTitle);
    QObject::connect(applicationWindow.get(), &platform::BusWindow::raiseRequested, applicationWindow.get(), [this] {
        if (MainForm)
            common::BringWindowToFront(MainForm.get());
    });
    if (platform::CheckPreviousInstance(applicationWindow->id(), 1))
        return 0;

    // 3. Fixed formats (session.Formats: "dd.mm.yyyy", "hh:nn:ss") whatever the system's, Russian names and
    // dialogs, the title (the windows carry it in their own captions).
    common::InstallRussianWindows(*qApp);
    common::ShowSettingsProblemsInMessageBoxes();
    common::SetApplicationTitle(kAnalysisTitle);

    // A missing Quorvel.ini ends the program after its message, with a failure code.
    common::EnsureIniFileExists([](const QString &caption, const QString &text) {
        QMessageBox::warning(nullptr, caption, text);
        std::fflush(nullptr);
        std::_Exit(common::kConnectFailureExitCode);
    });

    // 4. Splash.
    auto *splash = new TSplashForm;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    // 6. The main window (frames, settings dialog), hidden until the start-up ends.
    prompt = std::make_unique<common::GuiDbConnectPrompt>();
    MainForm = std::make_unique<TQuorvel_DataAnForm>(session, *prompt);
    if (auto *app = dynamic_cast<TAnalysisApplication *>(QCoreApplication::instance()))
        app->mainForm = MainForm.get();
    TQuorvel_DataAnForm *form = MainForm.get();
    form->SplashForm = splash;
    form->hide();
    // Handlers the LIS-200 frame's database, settings, exit and about actions need before that frame is built.
    InstallLis200ProgramActions(*form);
    form->FrameLis200->handlers.insert(QStringLiteral("actSettings"), [form] { form->SettingForm->exec(); });
    form->FrameLis200->handlers.insert(QStringLiteral("actFileExit"), [form] { form->close(); });
    form->FrameLis200->handlers.insert(QStringLiteral("actHelpAbout"), [] { common::DoShowAbout(kAnalysisTitle); });
    // The LIS-200 report dialog, opened by the frame's "По прибору".
    InstallLis200ReportDialog(*form);
    InstallMMSReportDialog(*form);
    InstallModBusReportDialog(*form);

    // 7. The log memo.
    common::WriteToLogMemo(QString(), form->FrameLis200->mmoLogMemo);

    // 8. The dialogs; the report dialogs, the columns dialog, the virtual device editor and the archive filter
    // join here as they are built.
    frmCustomerProps = new TfrmCustomerProps(form);
    frmCustomerProps->Tree = &form->tree();
    frmCustomerProps->Database = &session.IBDatabase1;
    ChangeDevForm = new TChangeDevForm(form);
    ChangeDevForm->Tree = &form->tree();
    ChangeDevForm->Database = &session.IBDatabase1;
    ChangeDevForm->FormCreate();
    form->FrameLis200->frmCustomerProps = frmCustomerProps;
    form->FrameLis200->ChangeDevForm = ChangeDevForm;
    for (TArchiveViewFrame *frame : std::initializer_list<TArchiveViewFrame *>{form->FrameMMS, form->FrameModBus}) {
        frame->frmCustomerProps = frmCustomerProps;
        frame->ChangeDevForm = ChangeDevForm;
    }
    VirtPropsForm = new TVirtPropsForm(form);
    VirtPropsForm->Database = &session.IBDatabase1;
    VirtPropsForm->Tree = &form->tree();
    VirtPropsForm->onNodeChanged = [form](common::TreeItem *node) { form->tvTreeViewHeaderChange(node); };
    form->FrameLis200->EditVirtualDevice = [this](common::TreeItem *customer, qint64 id) {
        return VirtPropsForm->Execute(customer, int(id)) == QDialog::Accepted;
    };
    ColumnsTuneForm = new TColumnsTuneForm(form);
    form->FrameLis200->ShowColumnsTuning = [this, frame = form->FrameLis200](TColumnsTuningLists &) {
        QTableView *grid = frame->ActivePopupGrid;
        ColumnsTuneForm->Fill(grid ? qobject_cast<common::ClientDataset *>(grid->model()) : nullptr);
        ColumnsTuneForm->exec();
    };

    // 9. The hint of the unsorted folder: written only when missing, so an operator's "OFF" survives.
    if (common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QString()).isEmpty())
        common::Quorvel_INIRemember(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("ON"));

    // 10.-11. The first connection; it fills the tree and frees the splash.
    common::WriteToLogMemo(QStringLiteral("MainForm.ExecActionConnectToDatabase()"));
    if (common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString()) ==
        QLatin1String("ON"))
        form->action(QStringLiteral("actFileOpenServerFB"))->trigger();
    else
        form->ConnectToDatabase(common::kStorageLocalFB, false);

    // 12. Drag and drop of tree nodes; the service folders are neither dragged nor dropped on.
    const QStringList serviceFolders{QStringLiteral("Неразобранные"), QStringLiteral("Импортированные"),
                                     QStringLiteral("Обработанные")};
    TFrmLis200 *lis200 = form->FrameLis200;
    DragDropTools = CustomizeTreeViewForNodesDragAndDrop(
        form->tvTreeViewHeader, serviceFolders, serviceFolders,
        [form, lis200](common::TreeItem *target, common::TreeItem *source, bool &banned) {
            form->DragConstraint_Quorvel_Tree(target, source, banned);
            if (!lis200->Quorvel_Tree_NodeDropped)
                banned = true;
        },
        [lis200](common::TreeItem *moved, common::TreeItem *oldParent, common::TreeItem *newParent) {
            if (lis200->Quorvel_Tree_NodeDropped)
                lis200->Quorvel_Tree_NodeDropped(moved, oldParent, newParent);
        });
    // 13.
    form->action(QStringLiteral("actTreeFoldAll"))->trigger();
    for (common::TreeItem *n : form->tree().allNodes())
        n->collapse(false);
    // 14.-16.
    form->actionActivate = true;
    form->SetLastDeviceInTree();
    form->setProperty("tag", 0);
    // 17.-18.
    form->show();
    form->ShowSelectedNodePages();
    // A program started for the user meanwhile (a start-up error's connection settings) stays in front of
    // this window: each is asked once its window is on the bus, for a few seconds at most.
    if (!session.ProgramsForUser.isEmpty()) {
        auto *front = new QTimer(form);
        QElapsedTimer since;
        since.start();
        QObject::connect(front, &QTimer::timeout, form, [this, front, since] {
            session.ProgramsForUser.removeIf([](qint64 pid) { return platform::raiseBusWindowsOfProcess(pid); });
            if (session.ProgramsForUser.isEmpty() || since.elapsed() > kProgramsForUserFrontMs)
                front->deleteLater();
        });
        front->start(100);
    }
    common::WriteToLogMemo(QStringLiteral("MainForm.ExecActionConnectToDatabase() -- OK"));
    return -1;
}

int AnalysisMain(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    common::LibraryLifetime library;
    TAnalysisApplication app(argc, argv);
    termination.onSignal();
    TAnalysisProgram program;
    const int code = program.Start();
    if (code >= 0)
        return code;
    return app.exec();
}

}  // namespace quorvel::analysis::gui
