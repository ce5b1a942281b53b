/*
 * Drives the Ririzi page of the analysis window the way a user would. The fixture builds a small
 * source database, connects the frame to it and adds tree nodes for a group, its meter and a group
 * without a page. Each test selects a node, which decides the visible tabs, then calls the frame's
 * show, print or drill-down methods. Results are read back from the session's shared tables, from
 * the widgets, and from the text of PDF files written without a printer.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/RiriziFrame.h"
#include "analysis/gui/RiriziTree.h"
#include "common/ConnectParams.h"
#include "common/DbConnect.h"
#include "common/QuorvelIni.h"
#include "common/gui/ValueListEditor.h"
#include "reports/ReportOutput.h"
#include "support/PdfText.h"
#include "support/ProgramFolder.h"
#include "support/RiriziDatabase.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QButtonGroup>
#include <QChart>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineSeries>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;

namespace {

// The analysis window on a template copy, its Ririzi frame reading a small Ririzi database: group "Г1"
// with meter 1001 (type G4) and a group without a page.
class RiriziFrameWindow : public testsupport::AnalysisWindowFixture {
protected:
    void SetUp() override
    {
        prepareDatabase();

        // This connection serves only to fill the file. It is closed before the settings name the
        // file and the form is made, so the frame reads through a connection of its own.
        testsupport::RiriziDatabase r(app.dir.filePath(QStringLiteral("ririzi.fdb")));
        r.group(1, QStringLiteral("Г1"));
        r.meter(1001, QStringLiteral("G4"), 1, QStringLiteral("Иванов"));
        // Raw values as a device reports them, chosen so that each kind of display is met: a
        // padded number, a code with a text, a code without one, a secret, and plain text.
        const struct {
            const char *desc, *value;
        } params[] = {{"Начало газового дня", "0010"}, {"Читаемый архив", "3"}, {"Последнее событие", "195"},
                      {"Последнее метр. событие", "143"}, {"GSM Пин-код", "1234"}, {"Часовой пояс", "+3"},
                      {"Не из списка", "x"}};
        int id = 0;
        for (const auto &p : params)
            r.param(++id, 1001, 10 + id, QString::fromUtf8(p.desc), QString::fromUtf8(p.value));
        // 2023: one reading only (no consumption); 2024: readings on the 1st and 2nd of March.
        r.reading(1001, QDateTime(QDate(2023, 6, 1), QTime(12, 0)), 1000);
        // Volumes in thousandths: March 1 goes from 2000 to 2500 (0.5) and March 2 from 4000 to
        // 4750 (0.75), while the whole month goes from 2000 to 4750 (2.75).
        r.reading(1001, QDateTime(QDate(2024, 3, 1), QTime(11, 0)), 2000);
        r.reading(1001, QDateTime(QDate(2024, 3, 1), QTime(20, 0)), 2500);
        r.reading(1001, QDateTime(QDate(2024, 3, 2), QTime(11, 0)), 4000);
        r.reading(1001, QDateTime(QDate(2024, 3, 2), QTime(23, 0)), 4750);
        r.db.close();
        r.useInSettings(app.ini());

        // The MMS and Modbus databases stay unreachable.
        makeForm(true);
        frame = form->FrameRirizi;
        form->ConnectToDatabase(common::kStorageLocalFB, false);
        // The frame has to be connected before any page is shown, since the pages take their rows
        // from the Ririzi database.
        ASSERT_TRUE(frame->ReconnectRiriziDatabase());
        // Reports go to PDF files in the out folder, so printing opens no dialog and the tests can
        // read the result.
        frame->ReportOutput = std::make_shared<reports::HeadlessReportOutput>(app.dir.filePath(QStringLiteral("out")));

        // The nodes are given pointers to these fixture members, so the data is filled in before
        // the nodes are added. pagelessData keeps its defaults, which is what makes its node a
        // group without a page.
        groupData.GroupID = 1;
        meterData.IsMeter = true;
        meterData.Met = QStringLiteral("1001");
        meterData.MeterType = QStringLiteral("G4");
        meterData.Abonent = QStringLiteral("Иванов");
        meterData.Door = QStringLiteral("7");
        common::GasTreeView &tree = form->tree();
        groupNode = tree.add(nullptr, QStringLiteral("Г1"), &groupData);
        meterNode = tree.add(groupNode, QStringLiteral("1001"), &meterData);
        pagelessNode = tree.add(nullptr, QStringLiteral("Прочие"), &pagelessData);
        tree.setTag(-1);
    }
    // The nodes go before the base class tears the window down. meterNode is not in the list
    // because it is a child of groupNode.
    void TearDown() override
    {
        common::GasTreeView &tree = form->tree();
        for (TreeItem *n : {pagelessNode, groupNode})
            tree.deleteNode(n);
        AnalysisWindowFixture::TearDown();
    }
    // Selects the node as the window does and waits until the page timer has run (a generous bound).
    void select(TreeItem *node)
    {
        form->tree().setSelected(node);
        form->tvTreeViewHeaderChange(node);
        QCoreApplication::processEvents();
        // The wait keeps the event loop running, which the timer needs in order to fire; a plain
        // sleep would never let it finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->tmrPcUchetChange->isActive(); }, 10000));
    }
    // Visibility is asked of the tab rather than the page widget, because a page that is not the
    // current one is hidden even when its tab is shown.
    bool tab(QWidget *page) { return frame->pgcUchet->isTabVisible(frame->pgcUchet->indexOf(page)); }
    // The file name is the report's title, so finding the file also checks the title.
    QString output(const QString &name) { return app.dir.filePath(QStringLiteral("out/") + name + ".pdf"); }

    TFrmRirizi *frame = nullptr;
    TRiriziData groupData, meterData, pagelessData;
    TreeItem *groupNode = nullptr, *meterNode = nullptr, *pagelessNode = nullptr;
};

}  // namespace

TEST_F(RiriziFrameWindow, MeterNodeShowsItsPagesAndParameterTexts)
{
    EXPECT_TRUE(IsRiriziGroup(groupNode));
    EXPECT_TRUE(IsRiriziMeter(meterNode));
    EXPECT_EQ(RiriziGroupNode(meterNode), groupNode);
    select(meterNode);
    // The test window need not be on screen, and then isVisible is false for every child; isHidden
    // still tells whether the frame itself was hidden.
    EXPECT_TRUE(frame->isVisible() || !frame->isHidden());
    EXPECT_FALSE(tab(frame->tsRiriziGroup));
    for (QWidget *p : {frame->tsRiriziAbonent, frame->tsRiriziMeter, frame->tsRiriziArcs, frame->tsRiriziConsumption})
        EXPECT_TRUE(tab(p));
    EXPECT_TRUE(form->action("actReportForNode")->isEnabled());

    // The page methods are called directly, so the checks do not depend on which tab is current.
    frame->_ShowRiriziAbonent();
    EXPECT_EQ(frame->vleCustInfoRirizi->Values("Абонент"), "Иванов");
    EXPECT_EQ(frame->vleCustInfoRirizi->Values("Квартира"), "7");

    frame->ShowRiriziMeter();
    auto *v = frame->vleMeterParamsRirizi;
    // The padded 0010 is shown as the number 10, and the label gains its unit.
    EXPECT_EQ(v->Values("Начало газового дня, [ч]"), "10");
    // From here on codes become texts: 3 names both archives and 195 an open valve, while 143 has
    // no text and stays a code.
    EXPECT_EQ(v->Values("Читаемый архив"), "Часовой и Суточный архивы");
    EXPECT_EQ(v->Values("Последнее событие"), "Клапан открыт");
    EXPECT_EQ(v->Values("Последнее метр. событие"), "143");
    // The PIN is masked with six signs although the stored value has four digits, so not even its
    // length shows.
    EXPECT_EQ(v->Values("GSM Пин-код"), "******");
    EXPECT_EQ(v->Values("Часовой пояс"), "+3");
    EXPECT_EQ(frame->vleCounterInfoRirizi->Values("Тип счетчика"), "G4");
}

TEST_F(RiriziFrameWindow, GroupNodesShowOnlyTheGroupPageOrNothing)
{
    // Without a page there is nothing to load or print: all five tabs are hidden, and the report
    // action is off.
    select(pagelessNode);
    for (QWidget *p : {frame->tsRiriziAbonent, frame->tsRiriziMeter, frame->tsRiriziArcs, frame->tsRiriziConsumption,
                       frame->tsRiriziGroup})
        EXPECT_FALSE(tab(p));
    EXPECT_FALSE(frame->tmrPcUchetChange->isActive());
    EXPECT_FALSE(form->action("actReportForNode")->isEnabled());

    select(groupNode);
    EXPECT_TRUE(tab(frame->tsRiriziGroup));
    EXPECT_FALSE(tab(frame->tsRiriziMeter));
    frame->pgcUchet->setCurrentWidget(frame->tsRiriziGroup);
    frame->ShowRiriziActivePage();
    EXPECT_EQ(frame->lbRiriziGroupName->text(), "Группа: Г1");

    // The yearly table takes only the year from the picker, so a date in May still gives the row
    // with March in it.
    frame->dtpRiriziGroupDT1->setDate(QDate(2024, 5, 1));
    frame->ShowRiriziGroupTable();
    ASSERT_EQ(session.RiriziDM.mtGroupYear.RecordCount(), 1);
    // Last reading of March less the first: 4750 - 2000 = 2750 thousandths, or 2.75. The printed
    // total below is the same, as the group has one meter.
    EXPECT_DOUBLE_EQ(session.RiriziDM.mtGroupYear.Value(0, "MAR").toDouble(), 2.75);
    // The grid is switched between the tables of the data module, so its model tells which kind of
    // report is on show.
    EXPECT_EQ(frame->dbgehRiriziGroupReport->model(), &session.RiriziDM.mtGroupYear);

    frame->PrintRiriziGroupReport();
    const QString year = output(QStringLiteral("Отчет за год по группе Г1"));
    ASSERT_TRUE(QFile::exists(year));
    const QString text = testsupport::pdfPages(year).join('\n');
    for (const char *line : {"Общий отчет", "за 2024 год", "по группе: Г1", "Счетчика № 1001, тип G4", "Сумма: 2.75"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;

    frame->rbRiriziMonth->click();
    EXPECT_TRUE(frame->btRiriziGroupRep->isHidden());
    EXPECT_FALSE(frame->dtpRiriziGroupDT2->isEnabled());
    // The yearly file is removed first so that an empty folder proves the monthly choice printed
    // nothing, though its table was still filled and shown.
    QFile::remove(year);
    frame->PrintRiriziGroupReport();
    EXPECT_TRUE(QDir(app.dir.filePath("out")).isEmpty());
    EXPECT_EQ(frame->dbgehRiriziGroupReport->model(), &session.RiriziDM.mtGroupMonth);

    frame->rbRiriziPeriod->click();
    // The second date matters only for a free period; the month above left it disabled.
    EXPECT_TRUE(frame->dtpRiriziGroupDT2->isEnabled());
    frame->dtpRiriziGroupDT1->setDate(QDate(2024, 3, 1));
    frame->dtpRiriziGroupDT2->setDate(QDate(2024, 3, 31));
    // Printing follows the dates just set, without a separate call to show the table; both of them
    // appear in the heading.
    frame->PrintRiriziGroupReport();
    const QString period = output(QStringLiteral("Отчет по группе Г1"));
    ASSERT_TRUE(QFile::exists(period));
    EXPECT_TRUE(testsupport::pdfPages(period).join('\n').contains("за период 01.03.2024 - 31.03.2024"));
}

TEST_F(RiriziFrameWindow, ConsumptionLevelsChartAndDrillDown)
{
    select(meterNode);
    frame->bgIntTypeRirizi->button(0)->click();
    ASSERT_EQ(frame->RiriziIntType, 0);
    // A reference to the shared table, which each change of level fills anew, so the later checks
    // through cs see the new rows.
    const common::ClientDataset &cs = session.RiriziDM.mtConSum;
    ASSERT_EQ(cs.RecordCount(), 2);  // 2023 and 2024
    EXPECT_TRUE(cs.Value(0, "DELTAA").isNull());
    ASSERT_NE(frame->ConsumptionSeries(), nullptr);
    // The year 2023 has a single reading and so a Null consumption. It keeps its row in the table
    // but gets no point on the chart.
    EXPECT_EQ(frame->ConsumptionSeries()->count(), 1);
    // The heading of the period column follows the level: at level 0 the rows are years.
    EXPECT_EQ(cs.Field(cs.FieldIndex("DTPERIOD1")).DisplayLabel, "Год");

    frame->PrintRiriziMeterReport();
    const QString meter = output(QStringLiteral("Отчет по счетчику G4 № 1001"));
    ASSERT_TRUE(QFile::exists(meter));
    const QString text = testsupport::pdfPages(meter).join('\n');
    EXPECT_TRUE(text.contains("Отчет по годам по счетчику G4 № 1001"));
    EXPECT_TRUE(text.contains("Абонент: Иванов"));

    // A double click on the year 2024 shows its months, then on March its days; on a day nothing changes.
    frame->dbgConsumptionRirizi->setCurrentIndex(cs.index(1, 0));
    frame->RiriziConsumptionDrillDown();
    EXPECT_EQ(frame->RiriziIntType, 1);
    ASSERT_EQ(cs.RecordCount(), 1);
    EXPECT_EQ(cs.Value(0, "DTPERIOD1").toDate(), QDate(2024, 3, 1));
    // The table now holds months, so the row has to be chosen again: row 0 is March, the only
    // month of 2024 with readings.
    frame->dbgConsumptionRirizi->setCurrentIndex(cs.index(0, 0));
    frame->RiriziConsumptionDrillDown();
    EXPECT_EQ(frame->RiriziIntType, 2);
    // Drilling down also moves the date picker to the chosen month, so the picker and the table
    // describe the same period.
    EXPECT_EQ(frame->dtpIntValRirizi->date(), QDate(2024, 3, 1));
    ASSERT_EQ(cs.RecordCount(), 2);
    // Row 1 is March 2: 4750 - 4000 = 750 thousandths, or 0.75. Both days have a difference, so
    // the series has two points.
    EXPECT_DOUBLE_EQ(cs.Value(1, "DELTAA").toDouble(), 0.75);
    EXPECT_EQ(frame->ConsumptionSeries()->count(), 2);
    // The consumption is counted from zero; the axes name what they show.
    const QList<QAbstractAxis *> up = frame->ConsumptionSeries()->chart()->axes(Qt::Vertical);
    const QList<QAbstractAxis *> along = frame->ConsumptionSeries()->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(up.size(), 1);
    ASSERT_EQ(along.size(), 1);
    // Starting at zero keeps the heights in proportion; an axis fitted to 0.5 and 0.75 would
    // exaggerate the gap between the days.
    EXPECT_DOUBLE_EQ(static_cast<QValueAxis *>(up[0])->min(), 0);
    EXPECT_EQ(up[0]->titleText(), "Расход, м³");
    EXPECT_EQ(along[0]->titleText(), "Число");
    EXPECT_TRUE(frame->ConsumptionSeries()->chart()->localizeNumbers());
    // Days are the lowest level, so a further call leaves both the level and the rows as they are.
    frame->RiriziConsumptionDrillDown();
    EXPECT_EQ(frame->RiriziIntType, 2);
    EXPECT_EQ(cs.RecordCount(), 2);
}
