/*
 * Drives the analysis window and the Modbus report panel as a user would, over a database copy
 * filled with Modbus devices. Selecting a device and then its "Modbus" node loads the frame, whose
 * values, history columns, archive grid and copy commands are checked next. The report test keeps
 * the host made for the real window but replaces its clock, output and other services, so dates
 * are fixed and previews go to a temporary folder. The selected tree node is shared state: the
 * panel follows it, so the order of selections matters.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "ModBusTestData.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/ModBusFrame.h"
#include "analysis/gui/ModBusReportFrame.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "reports/ReportOutput.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;
using testsupport::mb;

namespace {

// The analysis window on a template copy with the Modbus devices; the Modbus database is the same file.
class ModBusWindow : public testsupport::AnalysisWindowFixture {
protected:
    // The devices have to be in the file before the window connects and reads them.
    void SetUp() override
    {
        prepareDatabase({"ServerDatabase", "ModBusDatabase"});
        testsupport::fillModBusDatabase(dbFile);
        makeForm(false);
        frame = form->FrameModBus;
        form->show();
        connect();
    }
    // The first node whose text matches exactly, or null when there is none.
    TreeItem *node(const QString &text)
    {
        for (TreeItem *n : form->tree().allNodes())
            if (n->text() == text)
                return n;
        return nullptr;
    }
    // Selects the device and then its "Modbus" node (none when it has no such node).
    TreeItem *selectModBus(const QString &deviceText)
    {
        // EXPECT is used because ASSERT cannot leave a function that returns a value; the null
        // check below ends it instead.
        TreeItem *device = node(deviceText);
        EXPECT_NE(device, nullptr) << deviceText.toStdString();
        if (!device)
            return nullptr;
        selectAndSettle(device);
        TreeItem *child = nullptr;
        // The children are read after the selection of the device has settled, so nodes added by
        // it are found too. The device pointer has to stay valid throughout.
        for (TreeItem *c = device->getFirstChild(); c; c = c->getNextSibling())
            if (c->text() == QStringLiteral("Modbus"))
                child = c;
        // Without such a node the result is null and the device itself stays selected.
        if (child) {
            selectAndSettle(child);
        }
        return child;
    }
    QAction *act(const char *name) { return form->action(QLatin1String(name)); }

    // Belongs to the form and is valid no longer than it.
    TFrmModBus *frame = nullptr;
};

}  // namespace

TEST_F(ModBusWindow, NodesDeviceValuesAndHistory)
{
    testsupport::ModalDriver driver;
    // Answers any message box, which would otherwise block the test, and records it. The list is
    // expected to be empty at the end.
    driver.setFallback(driver.message());
    ASSERT_TRUE(frame->ModBusFamilyAvailable());
    EXPECT_EQ(selectModBus(QStringLiteral("EK260 № 66666")), nullptr);
    TreeItem *n = selectModBus(QStringLiteral("EK280 № 22222"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text(), QStringLiteral("Modbus"));
    EXPECT_EQ(n->imageIndex(), 12);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->vleDevInfo->Values(QStringLiteral("Тип")), QStringLiteral("EK280"));

    selectModBus(QStringLiteral("EK270 № 12345"));
    EXPECT_EQ(frame->pgcUchet->currentWidget(), frame->tsModBusDevice);
    common::TValueListEditor &p = *frame->vleModBusEKParams;
    EXPECT_EQ(p.Values(QStringLiteral("Рабочий объём, м3")), QStringLiteral("1234.5679"));
    EXPECT_EQ(p.Values(QStringLiteral("Стандартный объём, м3")), QStringLiteral("2000"));
    EXPECT_EQ(p.Values(QStringLiteral("Остаточный срок службы элементов питания, мес.")), QStringLiteral("58"));
    EXPECT_EQ(p.Values(kModBusDayBeginRow), QStringLiteral("10:00"));
    // Pairs grid columns with dataset fields by index, so it holds as long as the grid keeps the
    // dataset's field order.
    auto shownColumns = [&] {
        QStringList names;
        const common::ClientDataset &h = session.ArchiveViews.ModBusDM.qEKPrmHistory;
        for (int c = 0; c < h.FieldCount(); ++c)
            if (!frame->dbgEKCorrectorParamHistory->isColumnHidden(c))
                names << h.Field(c).FieldName;
        return names;
    };
    // The clicked row decides which value column stands beside the time: row 2 brings WORKINGVOL,
    // while row 25 leaves DATETIME alone.
    frame->vleModBusEKParamsClick(2);
    EXPECT_EQ(shownColumns(), (QStringList{"DATETIME", "WORKINGVOL"}));
    EXPECT_EQ(frame->dbgEKCorrectorParamHistory->model()->rowCount(), 2);
    frame->vleModBusEKParamsClick(25);
    EXPECT_EQ(shownColumns(), QStringList{"DATETIME"});

    // The archive and the copy commands.
    frame->dtpModBusArcsB->setDateTime(mb(1, 0));
    frame->dtpModBusArcsE->setDateTime(mb(31, 0));
    // The period is set in both pickers before the command runs, and four interval rows lie within
    // it.
    frame->actViewArchivesExecute();
    EXPECT_EQ(frame->dgModBusIntArc->model()->rowCount(), 4);
    frame->dgModBusIntArcContextPopup(frame->dgModBusIntArc, false);
    // The page control is not a grid, so this call must leave the grid remembered by the one
    // before.
    frame->dgModBusIntArcContextPopup(frame->pgcUchet, false);
    EXPECT_EQ(frame->ActivePopupGrid.data(), frame->dgModBusIntArc);
    // A known text in the clipboard shows whether a command has replaced it. The row copy does,
    // with cells divided by tabs; the caption copy, with the focus on the page control, must not.
    QApplication::clipboard()->setText(QStringLiteral("прежнее"));
    frame->dgModBusIntArc->selectRow(0);
    frame->actEditCopyExecute();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("1\t")));
    QApplication::clipboard()->setText(QStringLiteral("прежнее"));
    frame->pgcUchet->setFocus();
    frame->actEditCopyCaptionExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("прежнее"));
    // Under "Неразобранные" no reports.
    selectModBus(QStringLiteral("EK270 № 55555"));
    EXPECT_FALSE(act("actReportForNode")->isEnabled());

    // A device page for a look at it.
    selectModBus(QStringLiteral("EK270 № 12345"));
    frame->pgcUchet->setCurrentWidget(frame->tsModBusDevice);
    form->resize(1200, 760);
    // Runs the event loop for a moment so that the new size is laid out and painted before the
    // grab.
    QTest::qWait(100);
    EXPECT_TRUE(testsupport::saveGrab(*form, QStringLiteral("quorvel-modbus-device.png")));
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModBusWindow, ReportDialogPeriodAndChecks)
{
    selectModBus(QStringLiteral("EK270 № 12345"));
    // Declared before the host and the panel, because the host's output function refers to it and
    // must not outlive it.
    reports::HeadlessReportOutput output(app.dir.path());
    TModBusReportHost host = AnalysisModBusReportHost(*form);
    // A fixed date makes the chosen period predictable: from 15 May, PeriodChosen(3) gives the
    // quarter from 1 April to 30 June.
    host.now = [] { return QDateTime(QDate(2024, 5, 15), QTime(12, 0)); };
    host.output = [&] { return static_cast<reports::ReportOutput *>(&output); };
    host.progress = [] { return static_cast<TReportProgress *>(nullptr); };
    host.gasDayStart = [] { return QTime(10, 0); };
    host.programFolder = app.dir.path();
    TfrModBusReport panel(host);
    // Forgets any saved period first, so the dates shown are the same ones that the restore button
    // brings back later.
    panel.ClearSavedPeriod();
    ASSERT_TRUE(panel.PrepareToShow());
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2024, 3, 1));
    const QDate shownStop = panel.dtpReportStop->date();
    panel.PeriodChosen(3);
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2024, 4, 1));
    EXPECT_EQ(panel.dtpReportStop->date(), QDate(2024, 6, 30));
    panel.btnRestoreMinMaxDates->click();
    EXPECT_EQ(panel.dtpReportStart->date(), QDate(2024, 3, 1));
    EXPECT_EQ(panel.dtpReportStop->date(), shownStop);
    panel.FrameShow();
    EXPECT_TRUE(panel.lblReportDescription->text().startsWith(QStringLiteral("Данные о расходе газа, с интервалом, равным")));

    // A stop before the start: the box, nothing built.
    testsupport::ModalDriver driver;
    driver.setFallback(driver.message());
    panel.dtpReportStart->setDate(QDate(2024, 3, 2));
    panel.dtpReportStop->setDate(QDate(2024, 3, 1));
    panel.btn3Click();
    // Fatal on failure, because first() on an empty list is not allowed. The recorded text joins
    // the title and the message with a bar.
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_EQ(driver.boxes.first(), QStringLiteral("Ошибка даты...|Начало отчёта: 02.03.2024 позже его окончания: 01.03.2024"));
    EXPECT_TRUE(output.lastPreviewFile().isEmpty());
    // Equal dates are a valid one-day period. The preview appears now, after the check that the
    // refused attempt left none.
    panel.dtpReportStop->setDate(QDate(2024, 3, 2));
    panel.btn3Click();
    EXPECT_TRUE(QFile::exists(output.lastPreviewFile()));

    // The QSonic description; no stored data refuses the report.
    selectModBus(QStringLiteral("Счётчик QSonic № 33333"));
    // The panel is reused: showing it again takes the description from the newly selected device.
    panel.FrameShow();
    EXPECT_EQ(panel.lblReportDescription->text(),
              QStringLiteral("Данные о расходе газа, с интервалом в один час. Отчет формируется на основании считанных "
                             "данных по протоколу Modbus. "));
    // The panel is never shown on screen, so isVisible would be false for every child; isHidden
    // tells whether this one was hidden explicitly.
    EXPECT_FALSE(panel.pnlQSParams->isHidden());
    selectModBus(QStringLiteral("EK260 № 66666"));
    // This device has no "Modbus" node, so it is selected directly. The saved period is cleared
    // again to keep the earlier device's dates out of the answer.
    form->tree().setSelected(node(QStringLiteral("EK260 № 66666")));
    panel.ClearSavedPeriod();
    EXPECT_FALSE(panel.PrepareToShow());
}
