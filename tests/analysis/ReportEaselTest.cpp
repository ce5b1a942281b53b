/*
 * These tests follow a report easel from its request to its finished output: aligned period,
 * variables for the layout, PDF or XML file, or preview. The fixture seeds customers, several
 * device types and a virtual node, and its helper builds easels that write into a folder inside a
 * temporary directory. Most variables exist after Execute, so tests run the easel first and then
 * inspect its variables, its template name or the written file. Refusals, the setters that switch
 * between device and node, and the panel's request function are checked as well.
 */
#include "analysis/Lis200ReportRequest.h"
#include "analysis/ReportEasel.h"
#include "analysis/ReportEaselLayouts.h"
#include "common/FirebirdUtils.h"
#include "reports/ReportOutput.h"
#include "support/Lis200TestData.h"
#include "support/PdfText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quorvel::analysis;
using namespace quorvel::common;
using quorvel::testsupport::pdfPages;

namespace {

// Day first, then month, with the year fixed at 2024.
QDateTime when(int day, int month, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second, ms));
}

// Previews counted, not shown.
class CountingOutput : public quorvel::reports::ReportOutput
{
public:
    // Keeps the page count of the latest report and not the report itself, so nothing depends on
    // its lifetime after the call.
    void preview(const quorvel::reports::PreparedReport &report) override
    {
        ++previews;
        pages = report.pageCount();
    }
    bool print(const quorvel::reports::PreparedReport &) override { return false; }
    int previews = 0;
    int pages = 0;
};

}  // namespace

// Seeds devices that differ in type, flow and day bound, so that one database serves the tests of
// variables, alarm layouts and file names. Customer 2 has no PERSON, and device 22222 has no
// DAYBOUND; both gaps have expected replacements.
class ReportEaselDb : public quorvel::testsupport::Lis200Db
{
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        exec(QStringLiteral("UPDATE VERSIES SET SUPFIRM = :p1, SUPPERSON = :p2"),
             {QStringLiteral("Газсбыт"), QStringLiteral("Петров")});
        exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, PERSON, DUTY, PHONE, CONTRACTNUM) VALUES (1, :p1, :p2, :p3, '123', 'Д-7')"),
             {QStringLiteral("Котельная"), QStringLiteral("Иванов"), QStringLiteral("инженер")});
        exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, PERSON, DUTY) VALUES (2, :p1, NULL, :p2)"),
             {QStringLiteral("Баня"), QStringLiteral("директор")});
        device(12345, 1, QStringLiteral("EK260"), 1, when(1, 1, 7));
        device(22222, 1, QStringLiteral("EK280R"), 2, {});
        device(33333, 1, QStringLiteral("EK290"), 1, when(1, 1, 10));
        device(33333, 2, QStringLiteral("EK290"), 1, when(1, 1, 10));
        device(44444, 1, QStringLiteral("TC220"), 1, when(1, 1, 10));
        device(55555, 1, QStringLiteral("EK-88"), 1, when(1, 1, 10));
        exec(QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (9, :p1)"), {QStringLiteral("Сумма")});
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (9, 12345, 1, 1)"), {});
        // Node 9 is flow 1 of device 12345 minus flow 2 of device 33333.
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (9, 33333, 2, -1)"), {});
        commit();
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        // The temporary directory must not be the current one when m_dir removes it.
        QDir::setCurrent(QDir::tempPath());
        Lis200Db::TearDown();
    }
    // COMPLTYPE and COMPLNUM are the same for each device inserted here, so differences in the
    // complex variables stem from something else, such as the type.
    void device(qint64 num, int flow, const QString &type, int cust, const QVariant &dayBound)
    {
        exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, ADRES, CONTACT, DAYBOUND, PERIOD, "
                            "COMPLTYPE, COMPLNUM) VALUES (:p1, :p2, :p3, :p4, :p5, 'Сидоров', :p6, 60, 'СГ-ЭК', '77')"),
             {num, flow, type, cust, QStringLiteral("ул. Мира, 1"), dayBound});
    }
    // The period is the single day 1 March with a gas day from 10:00. The folder "out" is not
    // created here; the run has to make it when a test has not. PDF is the default output, so no
    // preview object needs to be set.
    std::unique_ptr<TQuorvelReportEasel> easel(qint64 dev, int flow, TQuorvelReportType kind,
                                               TQuorvelReportOutput out = sroPDFExport, int node = 0)
    {
        auto e = std::make_unique<TQuorvelReportEasel>(fdb, dev, qint16(flow), node, kind, out, when(1, 3), when(1, 3),
                                                       QTime(10, 0));
        e->OutputFolder = m_dir.filePath(QStringLiteral("out"));
        e->PrintTimers = false;
        return e;
    }
    QVariantMap variables(TQuorvelReportEasel &e)
    {
        // Execute comes first because it fills the variables that are returned.
        e.Execute();
        return e.Variables();
    }
    // Puts rows straight into the data set without a run, for tests that need existing rows but no
    // measurements.
    void hourlyRows(TQuorvelReportEasel &e, int rows)
    {
        auto &ds = e.ReportData().cdsIntervalRep;
        for (int i = 0; i < rows; ++i) {
            const QDateTime stop = when(1, 3, 11).addSecs(3600LL * i);
            // A row that ends at 10:00 or earlier belongs to the previous gas day: the row with i
            // = 23 ends at 10:00 on 2 March and is counted to 1 March.
            const QDate gasDay = stop.time() <= QTime(10, 0) ? stop.date().addDays(-1) : stop.date();
            // Values go in by position, so their order must match the columns of the data set. The
            // row has to be appended before SetValue can address it by index.
            ds.AppendRecord({QDateTime(gasDay, QTime(0, 0)), {}, stop, stop.addSecs(-3600), stop, 2.5, 3.0, 1.2, 15.0});
            ds.SetValue(ds.RecordCount() - 1, QStringLiteral("WE"), i == 3 ? 1 : 0);
        }
    }

    QTemporaryDir m_dir;
};

// The start lies one millisecond past the day boundary, so a record stamped exactly 10:00:00 falls
// outside it and belongs to the day before.
TEST_F(ReportEaselDb, AlignsToGasDaysAndGasMonths)
{
    // The time of the end date does not matter: 5 March 23:59 means gas day 5 March, which ends on
    // 6 March at 10:00. Monthly kinds extend to whole months, so 1 April ends on 1 May and 15
    // March starts on 1 March. The monthly additional parameters differ: their end is aligned by
    // the day, to 2 April.
    struct Case {
        TQuorvelReportType kind;
        QDateTime from, to, start, stop;
    } cases[] = {
        {srtDailyByIntArc, when(1, 3), when(1, 3), when(1, 3, 10, 0, 0, 1), when(2, 3, 10)},
        {srtHourly, when(1, 3), when(5, 3, 23, 59), when(1, 3, 10, 0, 0, 1), when(6, 3, 10)},
        {srtMonthly, when(1, 3), when(1, 4), when(1, 3, 10, 0, 0, 1), when(1, 5, 10)},
        {srtMonthCounters, when(15, 3), when(10, 4), when(1, 3, 10, 0, 0, 1), when(1, 5, 10)},
        {srtMonthlyAdditionalParameters, when(1, 3), when(1, 4), when(1, 3, 10, 0, 0, 1), when(2, 4, 10)},
    };
    for (const Case &c : cases) {
        auto e = easel(12345, 1, c.kind);
        e->SetFromDate(c.from);
        e->SetToDate(c.to);
        // Called directly, without a run, after both dates are set, because it works from them.
        e->AlignGasBounds();
        EXPECT_EQ(e->GasStart(), c.start) << int(c.kind);
        EXPECT_EQ(e->GasStop(), c.stop) << int(c.kind);
    }
    auto e = easel(12345, 1, srtDailyByIntArc);
    // The period text has whole seconds, so the extra millisecond of the start does not show.
    EXPECT_EQ(variables(*e).value(QStringLiteral("ReportPeriod")).toString(),
              QStringLiteral("с 01.03.2024 10:00:00 по 02.03.2024 10:00:00"));
    // Built by hand because the helper fixes the day start at 10:00. A midnight start must still
    // print its time as 00:00:00.
    auto midnight = std::make_unique<TQuorvelReportEasel>(fdb, 12345, 1, 0, srtDailyByIntArc, sroPDFExport, when(1, 3),
                                                          when(1, 3), QTime(0, 0));
    midnight->OutputFolder = m_dir.filePath(QStringLiteral("out"));
    EXPECT_EQ(variables(*midnight).value(QStringLiteral("ReportPeriod")).toString(),
              QStringLiteral("с 01.03.2024 00:00:00 по 02.03.2024 00:00:00"));
}

// Goes through devices that take different branches: missing customer data, several flows,
// different counter settings and a virtual node.
TEST_F(ReportEaselDb, VariablesOfDevicesAndNodes)
{
    auto ek280r = easel(22222, 1, srtHourly);
    ek280r->PrintVolumeCounters = pvcUndisturbed;
    const QVariantMap a = variables(*ek280r);
    // The trailing R of the stored type EK280R is not printed.
    EXPECT_EQ(a.value(QStringLiteral("Corrector_TypeNo")).toString(), QStringLiteral("EK280 № 22222"));
    // The device has a complex type and number in the database, and the complex is still switched
    // off for it.
    EXPECT_FALSE(a.value(QStringLiteral("ComplexEnable")).toBool());
    EXPECT_TRUE(a.value(QStringLiteral("FlowNum")).isNull());
    // PERSON is Null for this customer, so the duty takes its place; CustDuty is then Null, which
    // keeps the word from appearing twice.
    EXPECT_EQ(a.value(QStringLiteral("CustPerson")).toString(), QStringLiteral("директор"));
    EXPECT_TRUE(a.value(QStringLiteral("CustDuty")).isNull());
    // No DAYBOUND is stored, and 10:00:00 is shown; device 12345 below shows its stored 07:00:00.
    EXPECT_EQ(a.value(QStringLiteral("DayBeginDev")).toString(), QStringLiteral("10:00:00"));
    EXPECT_EQ(a.value(QStringLiteral("CounterKind")).toString(), QStringLiteral("невоз."));
    EXPECT_TRUE(a.value(QStringLiteral("NotVirtualDevice")).toBool());
    // ST57 is set for the detailed report and is absent from the hourly one. It reads 7 for the
    // EK290 and 5 for the TC220.
    EXPECT_FALSE(a.contains(QStringLiteral("ST57")));

    auto ek290 = easel(33333, 2, srtIntDetailed);
    ek290->PrintVolumeCounters = pvcNone;
    const QVariantMap b = variables(*ek290);
    EXPECT_EQ(b.value(QStringLiteral("FlowNum")).toString(), QStringLiteral("Поток: 2"));
    EXPECT_EQ(b.value(QStringLiteral("ST57")).toString(), QStringLiteral("Ст.7"));
    // Choosing no volume counters empties CounterKind but leaves PrintCounters true for this kind.
    EXPECT_TRUE(b.value(QStringLiteral("PrintCounters")).toBool());
    EXPECT_TRUE(b.value(QStringLiteral("CounterKind")).isNull());

    auto ek260 = easel(12345, 1, srtInterval);
    const QVariantMap c = variables(*ek260);
    EXPECT_EQ(c.value(QStringLiteral("Corrector_TypeNo")).toString(), QStringLiteral("EK260 № 12345"));
    EXPECT_EQ(c.value(QStringLiteral("CustPerson")).toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(c.value(QStringLiteral("CustDuty")).toString(), QStringLiteral("инженер"));
    EXPECT_EQ(c.value(QStringLiteral("DayBeginDev")).toString(), QStringLiteral("07:00:00"));
    EXPECT_EQ(c.value(QStringLiteral("CounterKind")).toString(), QStringLiteral("общ."));
    EXPECT_EQ(c.value(QStringLiteral("SupFirm")).toString(), QStringLiteral("Газсбыт"));
    EXPECT_EQ(c.value(QStringLiteral("GasObject")).toString(), QStringLiteral("Узел учёта газа"));
    EXPECT_TRUE(c.value(QStringLiteral("ComplexEnable")).toBool());
    EXPECT_EQ(c.value(QStringLiteral("ComplexNo")).toString(), QStringLiteral("77"));
    // No verification date is stored. The comparison accepts a Null as well as an empty text,
    // since both convert to an empty string.
    EXPECT_EQ(c.value(QStringLiteral("ComplexVeriDate")).toString(), QString());
    EXPECT_EQ(c.value(QStringLiteral("TUnit")).toString(), QStringLiteral("°C"));
    // Without measurements there is no average, so the value is Null rather than 0.
    EXPECT_TRUE(c.value(QStringLiteral("Pavg")).isNull());

    auto tc = easel(44444, 1, srtIntDetailed);
    EXPECT_EQ(variables(*tc).value(QStringLiteral("ST57")).toString(), QStringLiteral("Ст.5"));

    auto node = easel(0, 0, srtDailyByIntArc, sroPDFExport, 9);
    const QVariantMap v = variables(*node);
    EXPECT_EQ(v.value(QStringLiteral("GasObject")).toString(), QStringLiteral("Виртуальный узел учёта газа: Сумма"));
    // Members are listed as device.flow and joined with commas, in place of a type and number.
    EXPECT_EQ(v.value(QStringLiteral("Corrector_TypeNo")).toString(), QStringLiteral("12345.1,33333.2"));
    EXPECT_FALSE(v.value(QStringLiteral("NotVirtualDevice")).toBool());
    // Variables that describe one physical device are Null for a node.
    EXPECT_TRUE(v.value(QStringLiteral("DayBeginDev")).isNull());
    EXPECT_TRUE(v.value(QStringLiteral("ComplexModel")).isNull());
    // Asserted because the second member is read next; its sign -1 comes from SUMSIGN.
    ASSERT_EQ(node->VirtNodeNums().size(), 2);
    EXPECT_EQ(node->VirtNodeNums()[1].SumSign, -1);
}

TEST_F(ReportEaselDb, PdfWithEmptyNameReplacesTheOlderFile)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("out")));
    // OutputFileName is left empty, so the file is named after the type and number of the device.
    const QString expected = m_dir.filePath(QStringLiteral("out/EK260 № 12345.pdf"));
    {
        // The inner block closes the old file before the run, so its content is on disk and no
        // open handle hinders the replacement.
        QFile old(expected);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto e = easel(12345, 1, srtHourly);
    // Three gas days of hourly rows are enough to spill onto a second page, which the page checks
    // below rely on.
    e->SetToDate(when(3, 3));
    e->Execute();
    EXPECT_EQ(e->WrittenFile(), expected);
    // The run writes the name it chose back into the field, without folder or extension.
    EXPECT_EQ(e->OutputFileName, QStringLiteral("EK260 № 12345"));
    const QStringList pages = pdfPages(expected);
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Часовой отчёт")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("EK260 № 12345")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Котельная")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Газовые сутки 01.03.2024")));
    // The daily total may land on any page, so the pages are joined before the search.
    EXPECT_TRUE(pages.join(QString()).contains(QStringLiteral("Итого за сутки")));
    // Both %1 are filled by the single arg call, so the last page must give its own number as the
    // total.
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Страница %1 из %1").arg(pages.size())));
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Представитель потребителя")));

    // More rows, more pages.
    auto more = easel(12345, 1, srtHourly);
    // A different name keeps the first PDF from being overwritten.
    more->OutputFileName = QStringLiteral("more");
    more->SetToDate(when(9, 3));
    more->Execute();
    EXPECT_GT(pdfPages(more->WrittenFile()).size(), pages.size());
}

TEST_F(ReportEaselDb, XmlOutputAndFileNameMend)
{
    // A slash in the type would split the file name into a folder and a file, so it has to become
    // an underscore: EK/260 gives EK_260.
    exec(QStringLiteral("UPDATE DEVICES SET \"TYPE\" = 'EK/260' WHERE DEVNUM = 12345"), {});
    commit();
    auto e = easel(12345, 1, srtDailyByIntArc, sroXMLExport);
    e->Execute();
    EXPECT_EQ(e->WrittenFile(), m_dir.filePath(QStringLiteral("out/EK_260 № 12345.xml")));
    QFile f(e->WrittenFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet")));
    EXPECT_TRUE(xml.contains(QStringLiteral("Суточный отчёт")));
    // One file in the folder shows that the XML export leaves no PDF or temporary file beside it.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size() == 1);
}

TEST_F(ReportEaselDb, RefusedRequests)
{
    // An ordinary file stands where a folder would be needed, so "file/sub" cannot be created and
    // the run must refuse.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto e = easel(12345, 1, srtHourly);
    e->OutputFolder = m_dir.filePath(QStringLiteral("file/sub"));
    try {
        e->Execute();
        ADD_FAILURE() << "no error";
    } catch (const ReportEaselError &err) {
        EXPECT_EQ(err.message(), QStringLiteral("TQuorvelReportEasel.OutputTheReport: not DirectoryExists(FOutputFolder)"));
    }

    // With the database closed, a read before the check of the kind would raise a different error
    // and fail the test. The easel still has its impossible output folder, so the kind must be
    // refused before the output stage too.
    fdb.close();  // nothing may be read for a kind outside the table
    for (TQuorvelReportType kind : {srtUndefined, TQuorvelReportType(16)}) {
        e->ReportType = kind;
        try {
            e->Execute();
            ADD_FAILURE() << "no error";
        } catch (const ReportEaselError &err) {
            EXPECT_EQ(err.message(), QStringLiteral("CreateIntervalReport: Не определен тип интервального отчёта"));
        }
    }
}

TEST_F(ReportEaselDb, SettersAndAlarmLayouts)
{
    auto e = easel(12345, 1, srtHourly);
    hourlyRows(*e, 3);
    // Zero is ignored by both setters: device, flow and the three rows stay as they were.
    e->SetDevnum(0);
    e->SetVirtualNodeID(0);
    EXPECT_EQ(e->DevNum(), 12345);
    EXPECT_EQ(e->FlowNum(), 1);
    EXPECT_EQ(e->VirtualNodeID(), 0);
    EXPECT_EQ(e->ReportData().cdsIntervalRep.RecordCount(), 3);
    // A real node number replaces the device, sets DevNum to 0 and clears the rows, which belonged
    // to the old device.
    e->SetVirtualNodeID(9);
    EXPECT_EQ(e->DevNum(), 0);
    EXPECT_EQ(e->ReportData().cdsIntervalRep.RecordCount(), 0);

    // The same report kind picks its template by device type: an EK260 gets the LIS200 layout, an
    // EK-88 the LIS100 one.
    auto lis200 = easel(12345, 1, srtAlarms);
    lis200->Execute();
    EXPECT_EQ(lis200->RepTemplateFile(), QStringLiteral("Report\\LIS200_Alarm.fr3"));
    auto lis100 = easel(55555, 1, srtAlarms);
    lis100->Execute();
    EXPECT_EQ(lis100->RepTemplateFile(), QStringLiteral("Report\\LIS100_Alarm.fr3"));
    // value(0) yields an empty string when there are no pages, so a blank result fails the check
    // instead of reading past the list.
    EXPECT_TRUE(pdfPages(lis100->WrittenFile()).value(0).contains(QStringLiteral("Сообщения об ошибках")));
    EXPECT_EQ(ReportTemplateOfKind(srtHourlyKPRG, {}), QStringLiteral("Report\\LIS200_HourlyKPRG.fr3"));

    // Every layout lays out with the variables of a run.
    auto all = easel(33333, 2, srtHourly);
    all->PrintCorrectorParams = true;
    all->PrintTimers = true;
    // The run supplies the variables that the layouts are built with. It fills the data of the
    // hourly kind, and layouts of other kinds must still give at least one page.
    all->Execute();
    for (const QString &name : Lis200ReportLayoutNames())
        EXPECT_GE(quorvel::reports::prepareReport(BuildLis200ReportLayout(name, all->ReportData(), all->Variables()))
                      .pageCount(), 1) << name.toStdString();
}

TEST_F(ReportEaselDb, PanelReportOpensThePreview)
{
    // A known caption maps to its index, and an unknown one falls back to 1.
    EXPECT_EQ(Lis200ReportTypeIndex(QStringLiteral("Месячный")), 6);
    EXPECT_EQ(Lis200ReportTypeIndex(QStringLiteral("что-то")), 1);
    // With the flag true, index 3 means the hourly additional parameters and index 2 the detailed
    // interval report.
    EXPECT_EQ(Lis200ReportTypeOfIndex(3, true), srtHourlyAdditionalParameters);
    EXPECT_EQ(Lis200ReportTypeOfIndex(2, true), srtIntDetailed);

    CountingOutput out;
    Lis200ReportRequest r;
    r.devNum = 12345;
    r.dayBoundPr = when(1, 1, 10);
    r.kindCaption = QStringLiteral("Месячный");
    r.start = when(10, 2);
    r.stop = when(10, 3);
    // An empty string means success. The request is changed in place: for the monthly kind the
    // start moves from 10 February to the 1st and the stop from 10 March to the 15th.
    EXPECT_EQ(RunLis200PanelReport(fdb, r, out), QString());
    EXPECT_EQ(out.previews, 1);
    EXPECT_GE(out.pages, 1);
    EXPECT_EQ(r.start, when(1, 2));
    EXPECT_EQ(r.stop, when(15, 3));

    r.kindCaption = QStringLiteral("Часовой");
    r.start = when(5, 3);
    r.stop = when(4, 3);
    // A start after the stop is reported through the returned text, not an exception, and the
    // preview count stays at 1.
    EXPECT_EQ(RunLis200PanelReport(fdb, r, out),
              QStringLiteral("Начало отчёта: 05.03.2024 позже его окончания: 04.03.2024"));
    EXPECT_EQ(out.previews, 1);
}
