// What the LIS-200 frame shows for the selected tree node and which commands of the analysis window are
// usable; the protocol node "Lis200" under a device; the channel-number repair of a device.

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/ArchiveViewFrame.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

// Service folders are recognised by consumer kind. The caller picks the case rule, and it matters:
// with Qt::CaseSensitive a kind such as "Unsorted" is an ordinary consumer, with
// Qt::CaseInsensitive it is a service folder.
bool isServiceKind(const QString &kind, Qt::CaseSensitivity cs)
{
    for (const char *k : {"unsorted", "processed", "imported"})
        if (kind.compare(QLatin1String(k), cs) == 0)
            return true;
    return false;
}

}  // namespace

void TFrmLis200::log(const QString &text)
{
    common::WriteToLogMemo(text, mmoLogMemo);
}

// For a device node this adds the protocol child; for a consumer node it adds nothing and brings
// up the frame with the customer data instead. A null node or an absent main form makes it a
// no-op.
void TFrmLis200::Lis200_AddProtocolNode(TreeItem *node)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !node)
        return;
    if (common::IsDeviceNode(node)) {
        auto *device = static_cast<common::TGasDevice *>(node->data());
        // The repair has to come before the zero check below, because on success it writes the new
        // channel numbers into this same device object. A failed repair is only logged, so the old
        // numbers may still be there afterwards.
        if (device->IsLis200() &&
            !common::AreDeviceChannelNumbersCorrect(device->DevNum, device->VChNum, device->NChNum, device->PChNum,
                                                    device->TChNum))
            UpdateDeviceChannelNumbers(*device);
        // Without both a V and an N channel number the device gets no protocol node, and
        // ProtLis200 is left as it was.
        if (device->VChNum == 0 || device->NChNum == 0)
            return;
        device->ProtLis200 = true;
        AddFamilyProtocolNode(*form, node, QStringLiteral("Lis200"), common::GasIcon::ProtLis200, [this] { Lis200_ShowProtocolFrame(); });
    } else if (common::IsConsumerNode(node)) {
        Lis200_ShowProtocolFrame();
        Lis200_ShowCusInfo();
    }
}

void TFrmLis200::Lis200_ShowProtocolFrame()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    // Exceptions stop here, including a SilentAbort that gets out of the command update, so a node
    // click can't throw into the tree code. HideAllFrame comes before show(), since this frame is
    // one of those that share the window.
    try {
        form->HideAllFrame();
        show();
        form->EventForLis200();
        UpdateSelectedNodeCommands();
    } catch (...) {
    }
}

void TFrmLis200::UpdateSelectedNodeCommands()
{
    log(QStringLiteral("UpdateSelectedNodeCommands()"));
    RunNodeCommands(MainForm(), [this](TQuorvel_DataAnForm &form) { updateSelectedNodeCommands(form); });
}

// Works in layers, where later calls override earlier ones: first the state that depends only on
// whether the tree is empty, then the selected node's own state, then the service folder
// restrictions. For example, actReportForNode is switched off in the first layer and on again by
// showDeviceNode. Moving a layer changes the result.
void TFrmLis200::updateSelectedNodeCommands(TQuorvel_DataAnForm &form)
{
    auto acts = [&form](std::initializer_list<const char *> names) { return WindowCommands(form, names); };
    auto act = [&form](const char *name) { return form.action(QLatin1String(name)); };
    auto pages = [](std::initializer_list<QWidget *> list) { return QList<QWidget *>(list); };
    common::GasTreeView &tree = form.tree();

    // 4.
    if (tree.count() == 0) {
        pgcUchet->hide();
        common::SetCommandsEnabled(false, EmptyTreeCommands(form));
    } else {
        IgnoringErrors([&] {
            pgcUchet->show();
            common::SetCommandsEnabled(false, acts({"actReportForNode", "actReportForSample"}));
            common::SetCommandsEnabled(
                true, acts({"actNodeFind", "actNodeDeleteAll", "actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch",
                            "actTreeUnfoldAll", "actTreeFoldNearestConsumer", "actTreeFoldBranch", "actTreeFoldAll",
                            "actTransportExport"}));
        });
    }
    // 5.-7.
    TreeItem *sel = tree.selected();
    if (!sel)
        return;
    // A node without data can't be cast to a consumer or device below, so the update ends here
    // with the tree-wide state already applied.
    if (!sel->data())
        throw common::SilentAbort();
    if (pgcUchet->isHidden())
        pgcUchet->show();
    // With any tag other than -1 the node-specific part is skipped and only the tree-wide state
    // stands.
    if (tree.tag() != -1)
        return;
    // 8.
    act("actNodeSubordinateToTopLevel")
        ->setEnabled(sel->parent() && !common::IsServiceFolder(sel) && !common::IsDeviceNode(sel));

    if (common::IsConsumerNode(sel)) {
        // 10.
        common::SetCommandsEnabled(true, acts({"actViewCustomer", "actNodeDeleteAll"}));
        common::SetCommandsEnabled(false, acts({"actViewConsumption", "actViewActualCounters", "actViewMonthCounters",
                                                "actViewDevice", "actViewArchives", "actViewJournal",
                                                "actReportGridExport", "actReportForNode"}));
        IgnoringErrors([&] {
            common::SetTabsVisibility(
                false, pages({tsJournal, tsInterval, tsActcount, tsMoncount, tsDevice, tsArchives, tsVirtDevice}));
        });
        // Only the service kinds and "ek" change the editing commands. For another kind, commands
        // such as actNodeSubordinate and actNodeProperties are not touched in this branch and keep
        // their previous state.
        const QString kind = common::GasConsumer(sel)->Kind;
        if (isServiceKind(kind, Qt::CaseSensitive)) {
            common::SetCommandsEnabled(false, acts({"actNodeSubordinate", "actNodeClear", "actNodeDelete",
                                                    "actNodeProperties", "actNodeSubordinateToNew"}));
        } else if (kind == QLatin1String("ek")) {
            common::SetCommandsEnabled(false, acts({"actToolbarsGraphic", "actToolbarsAlarms", "actNodeSubordinateToNew"}));
            common::SetCommandsEnabled(true, acts({"actNodeSubordinate", "actNodeDelete", "actNodeProperties"}));
        }
        Lis200_ShowCusInfo();
    } else if (common::IsDeviceNode(sel) || common::IsGasProtocol(sel)) {
        // 11., 12.
        common::TGasDevice *device = common::IsDeviceNode(sel) ? SelectedDevice(tree) : SelectedParentDevice(tree);
        if (device)
            showDeviceNode(form, *device, sel);
    }
    // 13.
    BarReportsInsideServiceFolder(form, sel);
}

// Sets pages and commands for a device in three steps: what depends only on the type, what depends
// on the device being real or virtual, and finally the choice of the page to show. The last step
// reads the tab visibility set by the first two, so it can't be moved up. sel may be the device
// node or its protocol child.
void TFrmLis200::showDeviceNode(TQuorvel_DataAnForm &form, common::TGasDevice &device, TreeItem *sel)
{
    auto acts = [&form](std::initializer_list<const char *> names) { return WindowCommands(form, names); };
    auto act = [&form](const char *name) { return form.action(QLatin1String(name)); };
    auto visible = [this](QWidget *page, bool on) { common::SetTabsVisibility(on, {page}); };
    const bool lis200 = device.IsLis200();
    const bool tcLine = device.IsTC210orTC215orTC220();
    const QString type = device.DevType;

    // 11.1
    IgnoringErrors([&] {
        const common::TGasConsumer *consumer = common::NearestConsumer(sel);
        act("actNodeSubordinateToNew")->setEnabled(consumer && isServiceKind(consumer->Kind, Qt::CaseInsensitive));
        act("actReportGridExport")->setEnabled(false);
        common::SetCommandsEnabled(true, acts({"actNodeDelete", "actNodeDeleteAll", "actNodeProperties"}));
        visible(tsAlarmJournalLIS200, lis200);
        visible(tsCorrectorParams, lis200);
        visible(tsAlarmTimersLIS200, lis200 && !tcLine);
        visible(tsChannelErrors, !lis200);
    });
    if (device.IsReal()) {
        // 11.2
        // The device lists switch to the device page; the page the user left stays the one to return to.
        QWidget *const keptTab = ActiveTab;
        try {
            Lis200_ShowDevInfo();
            ActiveTab = keptTab;
        } catch (const std::exception &) {
            // The rethrow leaves the method before any page is chosen, and ActiveTab is not put
            // back, because the restoring line is skipped too.
            throw common::Error(QStringLiteral("реальный прибор - ShowDevInfo;"));
        }
        IgnoringErrors([&] {
            // The table serves both as the list of types that have the tsIntervalEK270 page and as
            // the source of its caption. Keys match exactly, so the Latin "EK270" and the spelling
            // with the Cyrillic "Э" need separate entries.
            static const QHash<QString, QString> ek270Captions = {
                {QStringLiteral("EK270"), QStringLiteral("EK270: dP, Tокр.")},
                {QStringLiteral("ЭK270"), QStringLiteral("ЭK270: dP, Tокр.")},
                {QStringLiteral("ОРН-ЭK22"), QStringLiteral("ОРН-ЭK22: dP, Tокр.")}};
            if (ek270Captions.contains(type))
                pgcArchives->setTabText(pgcArchives->indexOf(tsIntervalEK270), ek270Captions.value(type));
            visible(tsIntervalEK270, ek270Captions.contains(type));
            const bool ek28x = type == QLatin1String("EK280") || type == QLatin1String("EK280R") ||
                               type == QLatin1String("EK290");
            for (QWidget *p : {ts290, ts280, tsInputChannels})
                visible(p, ek28x);
            visible(tsDevice, true);
            visible(tsVirtDevice, false);
            for (QWidget *p : {tsComplex, tsCounter, tsCorrector, tsInterval, tsArchives})
                visible(p, true);
            act("actReportForSample")
                ->setEnabled(!type.startsWith(QLatin1String("FC1")) && !type.startsWith(QLatin1String("QS")));
            common::SetCommandsEnabled(
                true, acts({"actViewConsumption", "actViewActualCounters", "actViewMonthCounters", "actViewArchives",
                            "actViewJournal", "actReportForNode", "actReportGridExport", "actViewDevice",
                            "actNodeSubordinate", "actNodeSubordinateToNew"}));
            for (QWidget *p : {tsMoncount, tsMonth1, tsMonth2, tsAudit})
                visible(p, !tcLine);
            // Has to follow the block that enables commands for real devices, since that block has
            // just switched on the two commands taken away here.
            if (tcLine) {
                visible(tsJournal, false);
                common::SetCommandsEnabled(false, acts({"actViewMonthCounters", "actViewActualCounters"}));
            }
        });
        // From here on the calls stand outside IgnoringErrors, so they take effect even if the
        // block above was cut short by an exception. The final state of tsArchives is therefore
        // decided by this line: the loop above shows it for every real device, and this hides it
        // again for a device that is not LIS-200.
        visible(tsArchives, lis200);
        static const QStringList daily = {QStringLiteral("EK260"), QStringLiteral("EK270"), QStringLiteral("EK280"),
                                          QStringLiteral("EK280R"), QStringLiteral("EK290"), QStringLiteral("ЭK270"),
                                          QStringLiteral("ОРН-ЭK22")};
        visible(tsDailyArchiv, daily.contains(type, Qt::CaseInsensitive));
        if (tcLine)
            visible(tsJournal, false);
        // The command mirrors the page, so tsJournal must have its final visibility before this
        // line reads it.
        act("actViewJournal")->setEnabled(pgcUchet->isTabVisible(pgcUchet->indexOf(tsJournal)));
        if (lis200) {
            // The parameters are loaded only while their page is in front, which needs both the
            // outer and the inner tab control to be on it.
            if (pgcUchet->currentWidget() == tsDevice && pgcDevice->currentWidget() == tsCorrectorParams)
                FillCorrectorParamsDataSet(device.DevNum);
            if (!common::AreDeviceChannelNumbersCorrect(device.DevNum, device.VChNum, device.NChNum, device.PChNum,
                                                        device.TChNum))
                UpdateDeviceChannelNumbers(device);
        }
    } else {
        // 11.3
        common::SetCommandsEnabled(true, acts({"actViewConsumption", "actViewDevice", "actReportForNode"}));
        common::SetCommandsEnabled(
            false, acts({"actViewActualCounters", "actViewMonthCounters", "actViewArchives", "actViewJournal"}));
        IgnoringErrors([&] {
            common::SetTabsVisibility(false, {tsActcount, tsMoncount, tsDevice, tsArchives, tsJournal});
            common::SetTabsVisibility(true, {tsVirtDevice, tsCustomer});
        });
        ShowVirtualDeviceInfo(device);
    }
    // 11.4
    FillDevList(Session.IBDatabase1, device, true, StoredUnits());
    // Applies to real and virtual devices alike. The consumption command is then derived from the
    // tab's actual visibility and overrides the unconditional enabling in both branches: for
    // "TC-90" the page is hidden and the command ends up disabled.
    visible(tsInterval, type != QLatin1String("TC-90"));
    const bool consumption = pgcUchet->isTabVisible(pgcUchet->indexOf(tsInterval));
    act("actViewConsumption")->setEnabled(consumption);
    // Keeps the user on the same page between devices when the new device has it. If the user was
    // on tsJournal and picks a real TC210, that page is now hidden and ActiveTab becomes tsDevice.
    // Should the fallback page be hidden as well, tsCustomer is shown.
    if (!ActiveTab || !pgcUchet->isTabVisible(pgcUchet->indexOf(ActiveTab)))
        ActiveTab = device.IsReal() ? tsDevice : tsVirtDevice;
    pgcUchet->setCurrentWidget(pgcUchet->isTabVisible(pgcUchet->indexOf(ActiveTab)) ? ActiveTab : tsCustomer);
    // QTabWidget signals nothing when the requested page is already current, so the timer is
    // restarted explicitly for the new device.
    RestartPcUchetChangeTimer();
    ActiveTab = pgcUchet->currentWidget();
}

// Reacts to a change of the selected node. Errors in the main part are swallowed, so the cursor
// reset and the timer restart at the end are reached even after a SilentAbort.
void TFrmLis200::tvUchetChange()
{
    log(QStringLiteral("tvUchetChange()"));
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::SetWaitCursor();
    // Pending events are handled before the slow work starts, and one of them may be the shutdown
    // of the application, hence the closingDown check that follows.
    QApplication::processEvents();
    try {
        if (QCoreApplication::closingDown())
            throw common::SilentAbort();
        UpdateSelectedNodeCommands();
        ShowNoDataMessage();
        if (!form->tree().FillingUchetTree) {
            ShowHint_Unsorted();
            const QDateTime now = QDateTime::currentDateTime();
            // Each selection during the first 20 seconds moves the end of the startup and logs it
            // again, so the last such line is the valid one. secsTo drops the fraction, so 19.9 s
            // still counts. With 7045 ms the text reads "07 с 045 мс".
            if (FProgramStartup_Begin.secsTo(now) < 20) {
                FProgramStartup_End = now;
                const qint64 ms = FProgramStartup_Begin.msecsTo(now);
                log(QStringLiteral("Время загрузки = %1 с %2 мс")
                        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                        .arg(ms % 1000, 3, 10, QLatin1Char('0')));
            }
        }
    } catch (...) {
    }
    IgnoringErrors([&] {
        if (QScrollBar *bar = form->tvTreeViewHeader->horizontalScrollBar())
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        common::TrySetFocus(form->tvTreeViewHeader);
    });
    common::SetDefaultCursor();
    RestartPcUchetChangeTimer();
}

// Offers to move a device out of a service folder as soon as it is selected. Only the exact value
// OFF in the INI turns this off; a missing key counts as ON.
void TFrmLis200::ShowHint_Unsorted()
{
    log(QStringLiteral("ShowHint_Unsorted"));
    if (common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("HintUnsortedAutoShow"), QStringLiteral("ON")) ==
        QLatin1String("OFF"))
        return;
    TQuorvel_DataAnForm *form = MainForm();
    TreeItem *sel = form ? form->tree().selected() : nullptr;
    if (!common::IsDeviceNode(sel))
        return;
    const common::TGasConsumer *consumer = common::NearestConsumer(sel);
    if (!consumer || !isServiceKind(consumer->Kind, Qt::CaseSensitive))
        return;
    QAction *subordinate = form->action(QStringLiteral("actNodeSubordinateToNew"));
    // QAction::trigger() does nothing on a disabled action, so it must be enabled first, whatever
    // state the command update left it in.
    subordinate->setEnabled(true);
    subordinate->trigger();
}

void TFrmLis200::ShowNoDataMessage()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || form->tree().count() > 3 || bMsgNoDataLeft)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Данные корректоров"),
                    QStringLiteral("Данные отсутствуют! Используйте «Сервис > Считать данные»,\r"
                                   "«Сервис > Обработать данные» или «Сервис > Перенос данных»."),
                    QMessageBox::Ok, form);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The flag is set before exec(), because the dialog runs its own event loop and a selection
    // change during it could otherwise open a second box. A tree of up to three nodes counts as
    // having no data.
    bMsgNoDataLeft = true;
    box.exec();
}

// Derives the four channel numbers from the device number and stores them in the database first
// and in the object second. Failures are logged rather than thrown for std::exception, so a caller
// that depends on the result must look at the device's numbers again.
void TFrmLis200::UpdateDeviceChannelNumbers(common::TGasDevice &device)
{
    if (device.DevNum < 10000) {
        log(QStringLiteral("Номера каналов прибора %1 не исправлены: номер прибора короче пяти цифр").arg(device.DevNum));
        return;
    }
    const qint64 p = common::CalcCorrectChanNum(device.DevNum, QLatin1Char('P'));
    const qint64 v = common::CalcCorrectChanNum(device.DevNum, QLatin1Char('W'));
    const qint64 t = common::CalcCorrectChanNum(device.DevNum, QLatin1Char('T'));
    const qint64 n = common::CalcCorrectChanNum(device.DevNum, QLatin1Char('N'));
    // Pairs of old and new number. A channel whose old number is 0 has no stored values to move,
    // and an unchanged number needs no update, so both are skipped in the loop below.
    const std::pair<qint64, qint64> moves[] = {{device.PChNum, p}, {device.VChNum, v}, {device.TChNum, t}, {device.NChNum, n}};
    common::FirebirdDatabase &db = Session.IBDatabase1;
    // The device row and the actual values kept under the old channel numbers change together.
    try {
        // Work already pending on the connection is committed first, so that a rollback here
        // undoes these updates and nothing else.
        common::Commit_Transaction(db);
        db.startTransaction();
        try {
            common::ExecIBQuery(db,
                                QStringLiteral("UPDATE Devices SET PCHNUM = :pPN, VCHNUM = :pVN, TCHNUM = :pTN, "
                                               "NCHNUM = :pNN WHERE Devnum = :pDN"),
                                QVariantList{p, v, t, n, device.DevNum});
            for (const auto &[from, to] : moves)
                if (from != 0 && from != to)
                    common::ExecIBQuery(db, QStringLiteral("UPDATE ACTVALUES SET CHANNUM = :pNew WHERE CHANNUM = :pOld"),
                                        QVariantList{to, from});
            db.commit();
        } catch (...) {
            db.rollback();
            throw;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("Номера каналов прибора %1 не исправлены: %2").arg(device.DevNum).arg(QString::fromUtf8(e.what())));
        return;
    }
    // Reached only after a successful commit. On failure the object keeps the old numbers and
    // stays in step with the database row.
    device.PChNum = p;
    device.VChNum = v;
    device.TChNum = t;
    device.NChNum = n;
}

}  // namespace quorvel::analysis::gui
