/*
 * Drives report preparation from the request to the finished PDF and checks what the user would
 * see. The first tests cover plain rules: time input, templates, file names and the period menu.
 * RepDb then supplies a database, a temporary working folder, hooks that record messages and an
 * output without a screen. PrepareReport takes a request, the device entries of a sample and these
 * hooks; the tests look at its outcome, the recorded messages and the text of the pages or files
 * it wrote. Messages and the break flag last for a whole test, so their state passes from one call
 * to the next.
 */
#include "ReportDb.h"

#include "common/GasTree.h"
#include "common/GasTreeFill.h"
#include "report-prep/RepLayouts.h"
#include "report-prep/RepPreparation.h"
#include "reports/ReportOutput.h"
#include "support/PdfText.h"

#include <QDir>
#include <QTemporaryDir>

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::pdfPages;
using quorvel::testsupport::ReportDb;

TEST(RepRules, KindsPagesAndPerNodeKinds)
{
    // Kinds with a month input are not the same as kinds with a month options page: Contingency
    // takes a month but has no such page.
    EXPECT_EQ(RepKindTimeInput(TRepKind::EK_Month), TRepTimeInput::Month);
    EXPECT_EQ(RepKindTimeInput(TRepKind::Contingency), TRepTimeInput::Month);
    EXPECT_EQ(RepKindTimeInput(TRepKind::Register), TRepTimeInput::None);
    EXPECT_EQ(RepKindTimeInput(TRepKind::ByEveryNode), TRepTimeInput::Period);
    // One kind can have two templates, and the second argument chooses between them.
    EXPECT_EQ(RepKindTemplate(TRepKind::MonthDaily, true), "S_MonthDaily");
    EXPECT_EQ(RepKindTemplate(TRepKind::MonthDaily, false), "S_MonthDaily4Exp");
    EXPECT_TRUE(RepOptionPages(TRepKind::MonthDaily).month);
    EXPECT_TRUE(RepOptionPages(TRepKind::ByEveryNode).everyNode);
    EXPECT_FALSE(RepOptionPages(TRepKind::Contingency).month);
    EXPECT_EQ(PerNodeKindTexts().size(), 9);
    EXPECT_EQ(PerNodeReportType("Часовой"), quorvel::analysis::srtHourly);
    EXPECT_EQ(PerNodeReportType("Часовой КПРГ"), quorvel::analysis::srtHourlyKPRG);
    // An unknown kind is refused; there is no default report type.
    EXPECT_THROW(PerNodeReportType("Годовой"), ReportError);
    for (const QString &k : PerNodeKindTexts())
        EXPECT_EQ(PerNodeKindPrintsAlarmsAndCounters(k),
                  k != "Месячные счётчики" && k != "Нештатные ситуации" && k != "Перепад давления");
    EXPECT_EQ(PerNodeFileName(12345678, "1", "Часовой", QDate(2024, 2, 1), QDate(2024, 2, 29)),
              "№12345678_1 Часовой 01.02.2024-29.02.2024");
    // The folder name comes from the sample file without path and extension, then the time. The
    // time is written with dashes since Windows allows no colon in a file name.
    EXPECT_EQ(PerNodeOutputFolder("/w", "/x/XML/A.xek", QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9))),
              "/w/Reports/A/01.03.2024 14-05-09/");
    // The device list is rewritten in place and the flows are filled in step with it. An entry
    // without a suffix, or with a bare dot, gets flow 1.
    QStringList devices{"12345678", "23456789.2", "34567890."}, flows;
    SplitDevNumAndFlow(devices, flows);
    EXPECT_EQ(devices, (QStringList{"12345678", "23456789", "34567890"}));
    EXPECT_EQ(flows, (QStringList{"1", "2", "1"}));
}

TEST(RepRules, PeriodMenuKeepsThePickersTimes)
{
    struct Case {
        const char *command;
        QDate start, stop;
    } cases[] = {
        {"сегодня", {2024, 5, 15}, {2024, 5, 15}},
        {"эта неделя", {2024, 5, 13}, {2024, 5, 19}},
        {"этот месяц", {2024, 5, 1}, {2024, 5, 31}},
        {"этот квартал", {2024, 4, 1}, {2024, 6, 30}},
        {"этот год", {2024, 1, 1}, {2024, 12, 31}},
        {"вчера", {2024, 5, 14}, {2024, 5, 14}},
        {"предыдущая неделя", {2024, 5, 6}, {2024, 5, 12}},
        {"предыдущий месяц", {2024, 4, 1}, {2024, 4, 30}},
        {"предыдущий квартал", {2024, 1, 1}, {2024, 3, 31}},
        {"предыдущий год", {2023, 1, 1}, {2023, 12, 31}},
    };
    for (const Case &c : cases) {
        // The dates start in 2020 to show that the command replaces both, while the times,
        // midnight and the last millisecond of the day, have to survive.
        QDateTime start(QDate(2020, 1, 1), QTime(0, 0)), stop(QDate(2020, 1, 1), QTime(23, 59, 59, 999));
        ApplyPeriodCommand(QString::fromUtf8(c.command), QDate(2024, 5, 15), start, stop);
        EXPECT_EQ(start, QDateTime(c.start, QTime(0, 0))) << c.command;
        EXPECT_EQ(stop, QDateTime(c.stop, QTime(23, 59, 59, 999))) << c.command;
    }
    // Ties the menu to the table above, which has ten cases: a new command needs a new case.
    EXPECT_EQ(PeriodCommandNames().size(), 10);
}

class RepDb : public ReportDb
{
protected:
    void SetUp() override
    {
        ReportDb::SetUp();
        // The firm's name is printed on the reports and looked for there later.
        exec(QStringLiteral("UPDATE VERSIES SET SUPFIRM = :p1"), {QStringLiteral("Газсбыт")});
        device({.num = 12345678, .type = QStringLiteral("EK260")});
        device({.num = 23456789, .flow = 1, .type = QStringLiteral("EK290"), .cust = QStringLiteral("Баня")});
        device({.num = 23456789, .flow = 2, .type = QStringLiteral("EK290"), .cust = QStringLiteral("Баня")});
        device({.num = 44444444, .type = QStringLiteral("TC220"), .cust = QStringLiteral("Школа")});
        intValRow(23456789, 2, at(10, 12, 0, 0, 2), 5, 3.0, 5.0);
        commit();
        // The working folder becomes the temporary one, so a relative path used during a test ends
        // up there.
        QDir::setCurrent(m_work.path());
    }
    void TearDown() override
    {
        // Leaves the temporary folder before m_work is destroyed. Windows cannot remove a folder
        // that is a process's current one.
        QDir::setCurrent(QDir::tempPath());
        ReportDb::TearDown();
    }
    RepRequest request(TRepKind kind, const QString &sampleFile)
    {
        RepRequest r;
        r.kind = kind;
        r.sampleFile = sampleFile;
        r.groupComment = QStringLiteral("Выборка");
        // Month and period are both filled, so one request serves the kinds that take a month and
        // those that take a period.
        r.month = QDate(2024, 2, 1);
        r.start = QDateTime(QDate(2024, 2, 1), QTime(0, 0));
        r.stop = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
        r.currentFolder = m_work.path();
        // A fixed clock makes the names of the output folders predictable.
        r.now = QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9));
        r.today = QDate(2024, 3, 1);
        return r;
    }
    RepHooks hooks()
    {
        RepHooks h;
        // The hooks point at the fixture's own flag, message list and output, so they must not
        // outlive the test.
        h.broken = &broken;
        h.setBroken = [this] { broken = true; };
        h.warn = [this](const QString &c, const QString &t) { messages << c + u'|' + t; };
        // Warnings and information share one recorder. A test sees caption and text joined by a
        // bar, but not which of the two hooks was called.
        h.inform = h.warn;
        h.ask = [this](const QString &c, const QString &t) {
            messages << c + u'|' + t;
            // Answers every question with no, so nothing that waits for consent goes ahead.
            return false;
        };
        h.output = &output;
        return h;
    }
    // The sample's devices present in the database, as the editor's tree gives them.
    QStringList entries(const QString &sampleFile)
    {
        // The source tree holds every device of the database, and loading the sample against it
        // leaves out entries with no match. A sample of unknown devices therefore gives an empty
        // list.
        GasTreeView source;
        FillGasTreeFromDB(fdb, source, TNodeDeviceType::ndtAll);
        TreeView target;
        LoadSampleFile(sampleFile, source, target);
        return DeviceEntriesOfTree(target);
    }
    // Reads the latest preview, so it has to be called before the next report is prepared.
    QStringList previewPages() { return pdfPages(output.lastPreviewFile()); }

    // Must stay above output, whose initializer already asks it for a path; members are built in
    // the order of their declaration.
    QTemporaryDir m_work;
    quorvel::reports::HeadlessReportOutput output{m_work.filePath(QStringLiteral("preview"))};
};

TEST_F(RepDb, GroupReportsPrintTheirRowsAndVariables)
{
    // The local name hides the fixture's method even within its own initializer, so the call needs
    // this->.
    const QString sample = this->sample({"12345678", "23456789.1", "23456789.2"});
    // The order is that of the tree, by customer, and differs from the order in which the sample
    // was written.
    ASSERT_EQ(entries(sample), (QStringList{"23456789.1", "23456789.2", "12345678"}));

    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::EK_Month, sample), entries(sample), hooks()), RepOutcome::Previewed);
    QString page = previewPages().value(0);
    EXPECT_TRUE(page.contains("Отчёт о потреблении газа за месяц")) << page.toStdString();
    EXPECT_TRUE(page.contains("за февраль 2024"));
    EXPECT_TRUE(page.contains("Поток 2"));
    EXPECT_TRUE(page.contains("Газсбыт"));
    EXPECT_TRUE(page.contains("Vст., [м3]"));
    // Flow 2's only interval row has the value 5, and its standard volume is twice that.
    EXPECT_TRUE(page.contains("10.0000"));
    // The total is written as its rows are.
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Итого Vст\\., \\[м3\\]:\\s*\\d+[.,]\\d{4}\\b"))))
        << page.toStdString();

    // This kind prints the chosen period with the times of the pickers, whereas Contingency below
    // prints the bounds of the gas month, from 10:00:01 to 10:00:00.
    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::Disturbed, sample), entries(sample), hooks()), RepOutcome::Previewed);
    page = previewPages().value(0);
    EXPECT_TRUE(page.contains("с 01.02.24 00:00:00 по 29.02.24 23:59:59")) << page.toStdString();

    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::Contingency, sample), entries(sample), hooks()), RepOutcome::Previewed);
    page = previewPages().value(0);
    EXPECT_TRUE(page.contains("с \"01.02.2024 10:00:01\" по \"01.03.2024 10:00:00\"")) << page.toStdString();

    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::Register, sample), entries(sample), hooks()), RepOutcome::Previewed);
    EXPECT_TRUE(previewPages().value(0).contains("Перечень узлов учёта газа"));
    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::Fullness, sample), entries(sample), hooks()), RepOutcome::Previewed);
    EXPECT_TRUE(previewPages().value(0).contains("“всe даты”"));

    auto daily = request(TRepKind::MonthDaily, sample);
    daily.groupByNodes = true;
    EXPECT_EQ(PrepareReport(fdb, daily, entries(sample), hooks()), RepOutcome::Previewed);
    EXPECT_TRUE(previewPages().value(0).contains("по суткам"));

    // More rows, more pages: a register of 60 nodes against one of 3.
    PrepareReport(fdb, request(TRepKind::Register, sample), entries(sample), hooks());
    const int few = previewPages().size();
    QStringList many;
    // The numbers start far above those of the fixture, so the new devices cannot collide with
    // them.
    for (int i = 0; i < 60; ++i) {
        device({.num = 70000000 + i, .cust = QStringLiteral("Дом %1").arg(i)});
        many << QString::number(70000000 + i);
    }
    // The devices must be committed before the sample is matched against the database.
    commit();
    const QString big = this->sample(many);
    PrepareReport(fdb, request(TRepKind::Register, big), entries(big), hooks());
    // The exact number of pages depends on the layout, so only the growth is checked.
    EXPECT_GT(previewPages().size(), few);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(RepDb, RefusedPreparations)
{
    const QString sample = this->sample({"12345678"});
    auto r = request(TRepKind::Fullness, sample);
    // The start lies after the stop. The request is refused with a message and no preview.
    r.start = QDateTime(QDate(2024, 3, 2), QTime(0, 0));
    r.stop = QDateTime(QDate(2024, 3, 1), QTime(23, 59));
    EXPECT_EQ(PrepareReport(fdb, r, entries(sample), hooks()), RepOutcome::Refused);
    // Taking the message out of the list leaves it empty, so the next check sees only its own
    // message.
    EXPECT_EQ(messages.takeFirst(), "Период отчёта|" + kRepPeriodErrorText);

    const QString gone = this->sample({"99999999"});
    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::EK_Month, gone), entries(gone), hooks()), RepOutcome::NoDevices);
    EXPECT_EQ(messages.takeFirst(), "Ошибка проверки содержания выборки|" + kRepNoDevicesText);

    // The tree found a device the file's entries no longer select: an empty register.
    EXPECT_EQ(PrepareReport(fdb, request(TRepKind::Register, gone), {"12345678"}, hooks()), RepOutcome::NoRows);
    EXPECT_EQ(messages.takeFirst(), "Подготовка отчёта|" + kRepNoRowsText);
    // An empty report raises the break flag through the hook, which a later call in the same test
    // would find set.
    EXPECT_TRUE(broken);
    // No preview was written in any of the three cases.
    EXPECT_TRUE(output.lastPreviewFile().isEmpty());
}

TEST_F(RepDb, ReportsNodeByNode)
{
    const QString sample = m_work.filePath("A.xek");
    // The copy gives the sample a known name, because the output folder is called after it.
    QFile::copy(this->sample({"12345678", "23456789.2", "44444444"}), sample);
    auto r = request(TRepKind::ByEveryNode, sample);
    r.perNodeKind = QStringLiteral("Часовой");
    EXPECT_EQ(PrepareReport(fdb, r, {"12345678", "23456789.2", "44444444"}, hooks()), RepOutcome::FilesWritten);
    const QString folder = m_work.filePath("Reports/A/01.03.2024 14-05-09");
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"№12345678_1 Часовой 01.02.2024-29.02.2024.pdf",
                                  "№23456789_2 Часовой 01.02.2024-29.02.2024.pdf",
                                  "№44444444_1 Часовой 01.02.2024-29.02.2024.pdf"}));
    // One closing message for the whole run, not one for each file.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Отчёт по каждому узлу|Отчёты по каждому узлу сохранены в папку"));
    // The files are sorted by name, so index 1 is flow 2 of 23456789; its page has to show that
    // flow.
    EXPECT_TRUE(pdfPages(folder + "/" + files[1]).value(0).contains("Поток: 2"));

    // TC/TK devices only: one warning, no file.
    messages.clear();
    // Two entries of the same type, so a warning given per node would appear twice.
    const QString tc = this->sample({"44444444", "44444444"});
    r.sampleFile = tc;
    r.perNodeKind = QStringLiteral("Месячные счётчики");
    EXPECT_EQ(PrepareReport(fdb, r, {"44444444", "44444444"}, hooks()), RepOutcome::NoFiles);
    // The order matters as well: the type warning first, then the notice that no file was made.
    EXPECT_EQ(messages, (QStringList{"Недопустимый тип корректора|" + kRepTcTkWarningText, "Несоздан отчёт|" + kRepNoFileText}));

    // A node whose report fails leaves the others; a break stops the loop.
    messages.clear();
    // Written directly to give the device a type no report knows, which makes its report fail.
    exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\") VALUES (55555555, 1, 'XYZ')"), {});
    commit();
    r.sampleFile = this->sample({"55555555", "12345678"});
    r.perNodeKind = QStringLiteral("Нештатные ситуации");
    // One second later means a new folder, so files of an earlier run cannot be counted in this
    // one.
    r.now = r.now.addSecs(1);
    EXPECT_EQ(PrepareReport(fdb, r, {"55555555", "12345678"}, hooks()), RepOutcome::FilesWritten);
    const QString second = PerNodeOutputFolder(m_work.path(), r.sampleFile, r.now);
    // The failing node comes first in the list, so this file shows that the loop went on after it.
    EXPECT_EQ(QDir(second).entryList(QDir::Files), QStringList{"№12345678_1 Нештатные ситуации 01.02.2024-29.02.2024.pdf"});

    // "Отмена" during the first node: the loop ends after it.
    RepHooks h = hooks();
    int steps = 0;
    // From the second step on the flag stays set, whatever the number of steps a node reports.
    h.progress.step = [&] { broken = ++steps >= 2; };
    r.now = r.now.addSecs(1);
    EXPECT_EQ(PrepareReport(fdb, r, {"12345678", "23456789.2"}, h), RepOutcome::FilesWritten);
    // The node in progress still gets its file; the second one is not started.
    EXPECT_EQ(QDir(PerNodeOutputFolder(m_work.path(), r.sampleFile, r.now)).entryList(QDir::Files).size(), 1);
}

TEST_F(RepDb, EveryGroupLayoutLaysOutEmpty)
{
    ClientDataset empty;
    // The dataset has a single field and no rows, so the layouts have to cope without the data and
    // variables they normally print.
    empty.AddField("x", TFieldType::String);
    empty.Open();
    // Each layout must still yield exactly one page. The names come from the list itself, so a
    // newly listed layout is tested as well.
    for (const QString &name : GroupReportLayoutNames())
        EXPECT_EQ(quorvel::reports::prepareReport(BuildGroupReportLayout(name, empty, {})).pageCount(), 1) << name.toStdString();
    EXPECT_THROW(BuildGroupReportLayout("S_None", empty, {}), ReportError);
}
