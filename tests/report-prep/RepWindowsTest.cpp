/*
 * Drives the report program's main window and its sample editor without a person at the screen.
 * Most tests open a TMainForm with a dbtype argument, insert customers and devices through the
 * form's own database, and then set controls or call the click handlers directly. A modal box
 * would block such a call, so its answer is queued in driver beforehand and its text is read from
 * driver.boxes afterwards. Samples pass between the two windows as .xek files in
 * QuorvelXMLFolder(), which the editor writes and the main window lists.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "common/DbConnectTestSupport.h"
#include "support/Screenshots.h"
#include "common/FirebirdUtils.h"
#include "common/gui/GasTreeWidget.h"
#include "report-prep/SampleEditing.h"
#include "report-prep/SampleFiles.h"
#include "report-prep/gui/RepMainForm.h"
#include "report-prep/gui/SampleEditorForm.h"
#include "reports/ReportOutput.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::testing;
using namespace quorvel::report_prep;
using report_prep::gui::TMainForm;
using report_prep::gui::TSampleEditorForm;

class RepWindowsTest : public ::testing::Test
{
protected:
    // Runs on the database the form has opened, so InitializeDesktopMode has to succeed before the
    // first insert.
    void sql(TMainForm &form, const QString &text, const QVariantList &values = {})
    {
        common::ExecIBQueryInTransaction(form.database(), text, values);
    }
    // The flow is fixed at 1, so a device number can be used once per test.
    void device(TMainForm &form, qint64 num, const QString &type, int cust, int area)
    {
        sql(form, "INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, AREANUM) VALUES (:p1, 1, :p2, :p3, :p4)",
            {num, type, cust, area});
    }
    void customer(TMainForm &form, int num, const QString &name)
    {
        sql(form, "INSERT INTO CUST (CUSTNUM, NAME) VALUES (:p1, :p2)", {num, name});
    }
    // Returns the first node in tree order whose text matches exactly, or nullptr. A customer and
    // its devices have different captions, so one text is enough to pick either.
    static common::TreeItem *node(common::TreeView &tree, const QString &text)
    {
        for (common::TreeItem *n : tree.allNodes())
            if (n->text() == text)
                return n;
        return nullptr;
    }
    // Two spaces per level make the nesting part of the comparison: a device directly under its
    // customer reads "  EK260 № 12345678".
    static QStringList texts(common::TreeView &tree)
    {
        QStringList list;
        for (common::TreeItem *n : tree.allNodes())
            list << QString(n->level() * 2, u' ') + n->text();
        return list;
    }

    // Members are destroyed in reverse order, so folder outlives driver; the forms are locals of
    // the tests and are gone before both.
    ProgramFolder folder;
    ModalDriver driver;
};

TEST_F(RepWindowsTest, StartedBareRefusesToGoOn)
{
    TMainForm form;
    driver.then(driver.message());
    EXPECT_FALSE(form.InitializeDesktopMode({}));
    // A recorded box reads "title|text"; the leading bar means that this one has an empty title.
    EXPECT_EQ(driver.boxes, QStringList{"|" + kRepBareStartText});
}

TEST_F(RepWindowsTest, ServerWithoutPasswordAsksForTheLogin)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString name = folder.useServerDatabase(*server);
    {
        // The inner scope ends the administrator's connection before the form opens the same
        // database.
        common::FirebirdDatabase admin;
        common::OpenInterbaseDatabase(admin, name, "SYSDBA", server->password);
        setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    }
    // A password left in the environment of the test run must not take part here, since the login
    // window is what the test waits for.
    qunsetenv(common::kEncwordEnvironment);
    driver.then(ModalDriver::login("operpw1"));
    TMainForm form;
    EXPECT_TRUE(form.InitializeDesktopMode({"dbtype\\ServerFB"}));
    // An empty queue proves that the login window did appear and took its answer.
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(form.login().CurrentSequrityUser, "operator");
}

TEST_F(RepWindowsTest, KindRulesAndPeriodMenu)
{
    TMainForm form;
    ASSERT_TRUE(form.InitializeDesktopMode({"dbtype\\LocalFB"}));
    // isVisible() of a child is false while its window is hidden, so the panel checks further down
    // need the form shown.
    form.show();
    QRadioButton *kinds[] = {form.rbEK_Month, form.rbMonthDaily, form.rbContingency, form.rbEK_Register,
                             form.rbDisturbed, form.rbFullness, form.rbByEveryNode};
    ASSERT_EQ(form.GroupCombo->count(), 0);
    for (QRadioButton *rb : kinds) {
        rb->setChecked(true);
        // Called by hand because setChecked emits nothing for a button that is already checked;
        // this way the rules run for each kind. With no sample in the list, btnPrepare has to stay
        // disabled throughout.
        form.rbEK_Month_Click();
        EXPECT_FALSE(form.btnPrepare->isEnabled());
    }

    // The first record is the sample's comment and becomes strGroupDescriptionEdit. The file is
    // written behind the form's back, so RefreshGroupList has to run before the sample can be
    // selected.
    WriteSampleRecords(gui::QuorvelXMLFolder() + "A.xek", {{"Котельная", {}}, {"12345678", {}}});
    form.RefreshGroupList();
    form.SelectSample("A.xek");
    EXPECT_EQ(form.strGroupDescriptionEdit, "Котельная");
    EXPECT_EQ(form.GroupCombo->currentText(), "A");
    // The month reads as after "за": its own name, not "декабря".
    form.dtpMonth->setDate(QDate(2026, 12, 17));
    EXPECT_EQ(form.dtpMonth->month->currentText(), "декабрь");
    // The picker keeps months, not days: 17 December is read back as 1 December.
    EXPECT_EQ(form.dtpMonth->date(), QDate(2026, 12, 1));
    // Joins the tab titles in order. count() also includes tabs that are merely hidden, so a page
    // that does not belong to the kind has to be taken out of the widget.
    const auto pages = [&] {
        QStringList shown;
        for (int i = 0; i < form.pcParamPages->count(); ++i)
            shown << form.pcParamPages->tabText(i);
        return shown.join(",");
    };
    // What the form shows for one kind: the tab titles, then whether the month and period panels
    // are visible, then whether cbRepeatHead and cbGroupByNodes are enabled. rbEK_Register shows
    // neither panel.
    struct Case {
        QRadioButton *rb;
        const char *pages;
        bool month, period, repeatHead, groupByNodes;
    } cases[] = {
        {form.rbEK_Month, "Общие,Отчёт за месяц", true, false, true, false},
        {form.rbMonthDaily, "Общие,Отчёт за месяц", true, false, true, true},
        {form.rbContingency, "Общие", true, false, false, false},
        {form.rbEK_Register, "Общие", false, false, true, false},
        {form.rbDisturbed, "Общие,Помесячный о возмущ.", false, true, true, false},
        {form.rbFullness, "Общие,Полнота данных", false, true, true, false},
        {form.rbByEveryNode, "Общие,По каждому узлу", false, true, true, false},
    };
    // The table ends with rbByEveryNode, which leaves that kind checked for the loop over the
    // per-node kinds.
    for (const Case &c : cases) {
        c.rb->setChecked(true);
        EXPECT_TRUE(form.btnPrepare->isEnabled());
        EXPECT_EQ(pages(), c.pages) << c.rb->text().toStdString();
        EXPECT_EQ(form.pnlMonth->isVisible(), c.month) << c.rb->text().toStdString();
        EXPECT_EQ(form.pnlPeriod->isVisible(), c.period);
        EXPECT_EQ(form.cbRepeatHead->isEnabled(), c.repeatHead);
        EXPECT_EQ(form.cbGroupByNodes->isEnabled(), c.groupByNodes);
    }

    for (const QString &kind : PerNodeKindTexts()) {
        // Checked anew on each pass, so that the later check for a cleared box shows the kind
        // change at work and not a leftover state.
        form.cbPrintCounters->setChecked(true);
        form.cbByEveryNodeReportKind->setCurrentText(kind);
        // Called by hand because setCurrentText changes nothing when the kind is already the
        // current one.
        form.cbByEveryNodeReportKindChange();
        // These three kinds offer neither darkened alarms nor printed counters; the others enable
        // both, with the alarms checked and the counters cleared.
        const bool both = kind != "Месячные счётчики" && kind != "Нештатные ситуации" && kind != "Перепад давления";
        EXPECT_EQ(form.cbDarkenAlarms->isEnabled(), both) << kind.toStdString();
        EXPECT_EQ(form.cbDarkenAlarms->isChecked(), both);
        EXPECT_EQ(form.cbPrintCounters->isEnabled(), both);
        EXPECT_FALSE(form.cbPrintCounters->isChecked());
        EXPECT_FALSE(form.rgPrintCounters->isEnabled());
    }

    // With today fixed at 15 May 2024 the previous quarter is January to March. The dates of 2020
    // set next make sure that both ends are really replaced, times included.
    form.today = [] { return QDate(2024, 5, 15); };
    form.dtpReportStart->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    form.dtpReportStop->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(23, 59, 59)));
    form.PeriodCommand("предыдущий квартал");
    EXPECT_EQ(form.dtpReportStart->dateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    EXPECT_EQ(form.dtpReportStop->dateTime(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));

    // A start after the stop day prepares nothing.
    form.dtpReportStart->setDate(QDate(2024, 4, 2));
    // setDate keeps the time of day, so the period now runs from 2 April 00:00 back to 1 April
    // 23:59:59.
    form.dtpReportStop->setDate(QDate(2024, 4, 1));
    driver.then(driver.message());
    form.btnPrepare_Click();
    EXPECT_EQ(driver.boxes.value(0), "Период отчёта|" + kRepPeriodErrorText);
}

TEST_F(RepWindowsTest, SampleEditorComposesASample)
{
    TMainForm form;
    ASSERT_TRUE(form.InitializeDesktopMode({"dbtype\\LocalFB"}));
    customer(form, 101, "Котельная");
    customer(form, 102, "Школа");
    device(form, 12345678, "EK260", 101, 1);
    // This EK-88 is what gives the exclusions action its text; the device itself does not come
    // along when its customer is copied.
    device(form, 55555555, "EK-88", 101, 9);
    device(form, 23456789, "EK270", 102, 2);
    device(form, 34567890, "EK280", 102, 3);
    TSampleEditorForm &ed = *form.SampleEditor();
    // Comes after the inserts, because the source tree has to contain the new customers and
    // devices.
    ASSERT_TRUE(ed.PrepareToShow());
    EXPECT_EQ(ed.actExclusions->text(), "Исключаемые типы");
    auto &source = ed.tvSource->tree();
    auto &target = ed.tvTarget->tree();

    source.setSelected(node(source, "Котельная"));
    ed.btnRightClick();
    EXPECT_EQ(texts(target), (QStringList{"Котельная", "  EK260 № 12345678"}));
    ed.btnRightClick();  // a copy already there is replaced
    EXPECT_EQ(texts(target), (QStringList{"Котельная", "  EK260 № 12345678"}));
    // Copying a single device brings its customer along: two nodes are added to the two already
    // there, which makes four.
    source.setSelected(node(source, "EK280 № 34567890"));
    ed.btnRightClick();
    EXPECT_EQ(target.count(), 4);
    EXPECT_TRUE(ed.ChangesNotSaved);

    target.setSelected(node(target, "EK260 № 12345678"));
    // Removing the last device of a customer removes the customer node as well.
    ed.btnLeftClick();
    EXPECT_EQ(texts(target), (QStringList{"Школа", "  EK280 № 34567890"}));

    // Empty entries and blanks between commas are accepted. Areas 1, 2 and 3 give two customers
    // with three devices, five nodes in all, and the EK280 that was already in the target does not
    // appear twice.
    ed.FilterByAreaNumbersEdit->setText("1,,2, 3");
    ed.btnApplyFilterClick();
    EXPECT_EQ(texts(target), (QStringList{"Котельная", "  EK260 № 12345678", "Школа", "  EK270 № 23456789",
                                          "  EK280 № 34567890"}));
    // A semicolon is not a separator: the filter is refused with a message and the five nodes stay
    // as they were.
    ed.FilterByAreaNumbersEdit->setText("1;2");
    driver.then(driver.message());
    ed.btnApplyFilterClick();
    // The text constant contains carriage returns where the recorded box has line feeds, hence the
    // replacement.
    EXPECT_EQ(driver.boxes.value(0), "|" + QString(kAreaFilterFailedText).replace('\r', '\n'));
    EXPECT_EQ(target.count(), 5);

    driver.boxes.clear();
    driver.then(driver.message());
    ed.ApplyActionExecute();
    EXPECT_EQ(driver.boxes.value(0), "|Допускается применить только сохраненную выборку!");

    ed.GroupCommentEdit->setText("Выборка.1");
    driver.then(driver.message());
    EXPECT_FALSE(ed.SaveAsActionExecute());
    // Index 1, because the refusal to apply an unsaved sample is still at index 0. The dot in
    // "Выборка.1" is what makes this name invalid.
    EXPECT_EQ(driver.boxes.value(1), "Недопустимые символы|Для имени выборки нельзя использовать символы \" \\ / . , \"");

    const QString name = "Выборка двадцать два с";
    ASSERT_EQ(name.size(), 22);
    ed.GroupCommentEdit->setText(name);
    // A fixed clock makes the suffix predictable: 22 characters of name and 20 of
    // "_2024-03-01_14-05-09" give 42, plus 4 for ".xek".
    ed.now = [] { return QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)); };
    driver.then(driver.message());
    EXPECT_TRUE(ed.SaveAsActionExecute());
    const QStringList saved = QDir(gui::QuorvelXMLFolder()).entryList({"*.xek"});
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], name + "_2024-03-01_14-05-09.xek");
    EXPECT_EQ(saved[0].size(), 42 + 4);
    EXPECT_EQ(GetSampleDevNumList(gui::QuorvelXMLFolder() + saved[0]),
              (QStringList{"12345678", "23456789", "34567890"}));
    // The main window lists the new sample at once, by its name; "Применить" chooses it there.
    const QString listed = name + "_2024-03-01_14-05-09";
    EXPECT_GE(form.GroupCombo->findText(listed), 0);
    EXPECT_EQ(form.GroupCombo->findText(saved[0]), -1);
    driver.boxes.clear();
    // No answer is queued this time: once the sample is saved, applying it must not raise a box.
    ed.ApplyActionExecute();
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.boxes.join("\n").toStdString();
    EXPECT_EQ(form.GroupCombo->currentText(), listed);
    EXPECT_EQ(form.ChosenSampleFile(), gui::QuorvelXMLFolder() + saved[0]);
    // The description is the comment stored in the file, so it lacks the date that the listed name
    // carries.
    EXPECT_EQ(form.strGroupDescriptionEdit, name);

    // Unsaved changes and Cancel keep the editor open.
    ed.show();
    // Another copy after the save makes the sample unsaved again, and that is why close() asks.
    source.setSelected(node(source, "Школа"));
    ed.btnRightClick();
    driver.then(driver.message(QMessageBox::Cancel));
    ed.close();
    EXPECT_TRUE(ed.isVisible());
    // "No" drops the changes and lets the window close.
    driver.then(driver.message(QMessageBox::No));
    ed.close();
    EXPECT_FALSE(ed.isVisible());
}

TEST_F(RepWindowsTest, NoExclusionsWhenEveryDeviceIsLis200)
{
    TMainForm form;
    ASSERT_TRUE(form.InitializeDesktopMode({"dbtype\\LocalFB"}));
    customer(form, 101, "Котельная");
    device(form, 12345678, "EK260", 101, 1);
    ASSERT_TRUE(form.SampleEditor()->PrepareToShow());
    // The counterpart of the EK-88 in SampleEditorComposesASample: with an EK260 alone there is
    // nothing to exclude.
    EXPECT_EQ(form.SampleEditor()->actExclusions->text(), "Исключаемые типы отсутствуют");
}

TEST_F(RepWindowsTest, PrepareRunsOnTheSampleTree)
{
    TMainForm form;
    ASSERT_TRUE(form.InitializeDesktopMode({"dbtype\\LocalFB"}));
    customer(form, 101, "Котельная");
    device(form, 12345678, "EK260", 101, 1);
    QTemporaryDir out;
    reports::HeadlessReportOutput headless(out.filePath("preview"));
    // The preview goes to a file the test can read back. The form keeps just the address, so
    // headless has to live through both runs.
    form.output = &headless;
    WriteSampleRecords(gui::QuorvelXMLFolder() + "A.xek", {{"Котельная", {}}, {"12345678", {}}});
    // B.xek names a device that the database does not have.
    WriteSampleRecords(gui::QuorvelXMLFolder() + "B.xek", {{"Удалённые", {}}, {"99999999", {}}});
    form.show();
    form.RefreshGroupList();
    form.SelectSample("A.xek");
    form.rbEK_Register->setChecked(true);
    form.btnPrepare_Click();
    EXPECT_TRUE(quorvel::testsupport::readBytes(headless.lastPreviewFile()).startsWith("%PDF"));
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.boxes.join("\n").toStdString();

    form.SelectSample("B.xek");
    form.rbEK_Register->setChecked(true);
    // One click raises two boxes, so both answers are queued first: loading the sample reports the
    // missing device, and the content check then finds no device left.
    driver.then(driver.message()).then(driver.message());
    form.btnPrepare_Click();
    ASSERT_EQ(driver.boxes.size(), 2);
    EXPECT_TRUE(driver.boxes[0].startsWith("Открытие файла выборки|"));
    EXPECT_EQ(driver.boxes[1], "Ошибка проверки содержания выборки|" + QString(kRepNoDevicesText).replace('\r', '\n'));
}

// The main window with a saved sample chosen and the sample editor after "Сохранить", as a person sees
// them on a real X server (Xvfb); the images stay in the build folder's screenshots/ folder.
TEST(RepWindowsShots, ScreenshotsUnderXvfb)
{
    // GoogleTest skips a test with the DISABLED_ prefix in a normal run; it is named here so that
    // it is run for the pictures.
    testsupport::expectShotsUnderXvfb(QStringLiteral("RepWindowsTest.DISABLED_ShowAndGrab"),
                                      {QStringLiteral("rep-main.png"), QStringLiteral("rep-sample-editor.png")});
}

TEST_F(RepWindowsTest, DISABLED_ShowAndGrab)
{
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    // The target folder comes from the environment, so running this test by hand without
    // QUORVEL_SCREENSHOTS fails here.
    ASSERT_FALSE(dir.isEmpty());
    TMainForm form;
    ASSERT_TRUE(form.InitializeDesktopMode({"dbtype\\LocalFB"}));
    customer(form, 101, "Котельная");
    device(form, 12345678, "EK270", 101, 1);
    form.show();
    TSampleEditorForm &ed = *form.SampleEditor();
    ASSERT_TRUE(ed.PrepareToShow());
    ed.show();
    auto &source = ed.tvSource->tree();
    source.setSelected(node(source, "Котельная"));
    ed.btnRightClick();
    ed.GroupCommentEdit->setText("Котельные");
    // Without the date suffix the sample keeps the same name in each run, as does the fixed month
    // set for the main window below.
    ed.chkAddDate->setChecked(false);
    driver.then(driver.message());
    ASSERT_TRUE(ed.SaveAsActionExecute());
    // qWait runs the event loop, so pending layout and paint events are handled before the window
    // is grabbed.
    QTest::qWait(500);
    ASSERT_TRUE(ed.grab().save(dir + "/rep-sample-editor.png"));
    // Possible only now that the sample is saved; it chooses the sample in the main window for the
    // second picture.
    ed.ApplyActionExecute();
    form.dtpMonth->setDate(QDate(2026, 12, 1));
    QTest::qWait(500);
    ASSERT_TRUE(form.grab().save(dir + "/rep-main.png"));
}
