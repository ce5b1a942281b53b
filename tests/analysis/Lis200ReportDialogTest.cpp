/*
 * Drives the LIS-200 report dialog through its own widgets on a small database and checks the
 * kinds it lists, its options, its period pickers and the reports it builds. Host callbacks supply
 * the connection, the selected device, the start of the gas day and a headless output, and collect
 * error texts in place of boxes. A run sets the device, calls open(), chooses a kind, sets the
 * dates and clicks the show button, after which the text of the preview PDF can be read. The
 * device must be set before open(), since the dialog adapts to it while being prepared.
 */
#include "analysis/gui/Lis200Report.h"
#include "common/GasTree.h"
#include "reports/ReportOutput.h"
#include "support/Lis200TestData.h"
#include "support/ModalDriver.h"
#include "support/PdfText.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using namespace quorvel::common;

namespace {

// Day and month come first and the rest defaults to midnight in 2024, so when(1, 3) is 1 March
// 2024, 00:00.
QDateTime when(int day, int month, int year = 2024, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

}  // namespace

class Lis200ReportDialog : public quorvel::testsupport::Lis200Db
{
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME) VALUES (1, 'Котельная')"), {});
        // The day bound is passed twice because :p3 stands twice in the statement and the values
        // are listed per occurrence.
        for (const auto &[num, type] : {std::pair{123456, "EK270"}, std::pair{333333, "TC220"}, std::pair{444444, "EK280"}})
            exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, DAYBOUND, DAYBOUNDPR, PERIOD) "
                                "VALUES (:p1, 1, :p2, 1, :p3, :p3, 60)"),
                 {num, QString::fromLatin1(type), when(1, 1, 2024, 10), when(1, 1, 2024, 10)});
        exec(QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (7, 'Разность')"), {});
        // Virtual node 7 consists of device 123456 alone, added with a positive sign.
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (7, 123456, 1, 1)"), {});
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T) VALUES (123456, 1, :p1, 1, 2, 1, 5)"),
             {when(1, 3, 2024, 9)});
        commit();
        QDir::setCurrent(m_dir.path());

        m_device = makeDevice(123456, QStringLiteral("EK270"));
        TLis200ReportHost host;
        host.database = [this] { return &fdb; };
        // Evaluated at each call, so a test can switch devices between two showings by replacing
        // m_device.
        host.selectedDevice = [this] { return m_device.get(); };
        host.gasDayStart = [] { return QTime(10, 0); };
        host.output = [this] { return &m_output; };
        host.showError = [this](const QString &text) { m_errors << text; };
        m_form = std::make_unique<TFormLis200Report>(host);
        f = m_form->frameLis200Report;
    }
    void TearDown() override
    {
        // The dialog goes before the database it reads through the host. The current folder then
        // moves out of m_dir, because some platforms refuse to remove a folder that is in use as
        // the current one.
        m_form.reset();
        QDir::setCurrent(QDir::tempPath());
        Lis200Db::TearDown();
    }
    std::unique_ptr<TGasDevice> makeDevice(qint64 num, const QString &type)
    {
        auto d = std::make_unique<TGasDevice>(nullptr, nullptr);
        d->DevNum = num;
        d->FlowNum = 1;
        d->DevType = type;
        // A virtual device gets no day start here, so a report on it has to find one elsewhere,
        // such as in its VIRTUALNODE row.
        if (type != QLatin1String("Virtual"))
            d->DayBoundPr = when(1, 1, 2024, 10);
        return d;
    }
    // The dialog as the LIS-200 frame opens it, shown without a modal loop.
    void open()
    {
        m_form->hide();
        // Dropping the saved period makes each showing begin like a first one, without dates
        // carried over from the previous showing.
        f->TempMinReportDate = f->TempMaxReportDate = TframeLis200Report::NoSavedPeriod();
        ASSERT_TRUE(m_form->PrepareToShow());
        m_form->show();
        QApplication::processEvents();
    }
    void choose(int kind)
    {
        // The exact match must be unique, so choosing a kind that the current device does not list
        // fails here. The click handler is called directly, as setting the current item is not a
        // click.
        const auto items = f->lvReportType->findItems(Lis200ReportCaption(kind), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        f->lvReportType->setCurrentItem(items.first());
        f->lvReportTypeClick();
    }
    QStringList listed() const
    {
        QStringList l;
        for (int i = 0; i < f->lvReportType->count(); ++i)
            l << f->lvReportType->item(i)->text();
        return l;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir because its initializer uses that folder; members are initialized in
    // the order of their declaration.
    quorvel::reports::HeadlessReportOutput m_output{m_dir.filePath(QStringLiteral("preview"))};
    std::unique_ptr<TGasDevice> m_device;
    std::unique_ptr<TFormLis200Report> m_form;
    TframeLis200Report *f = nullptr;
    QStringList m_errors;
};

TEST_F(Lis200ReportDialog, EveryShowingStartsWithTheIntervalKindAndRestoresLimits)
{
    open();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Отчёты Lis200"));
    EXPECT_EQ(f->ReportTypeIndex, 1);
    EXPECT_EQ(f->lblReportRemark->text(), Lis200ReportDescription(1));
    // Kind 1 is in force although no list entry is selected.
    EXPECT_TRUE(f->lvReportType->selectedItems().isEmpty());
    EXPECT_EQ(listed().size(), 9);
    choose(6);
    // Kind 6 works in whole months, so the picker drops the day. Showing the dialog again has to
    // undo this along with the kind.
    EXPECT_EQ(f->dtpReportStart->displayFormat(), QStringLiteral("MMMM yyyy г."));
    EXPECT_FALSE(f->periodItems[0]->isVisible());
    m_form->hide();
    open();
    EXPECT_EQ(f->ReportTypeIndex, 1);
    EXPECT_EQ(f->dtpReportStart->displayFormat(), QStringLiteral("d MMMM yyyy г."));
    EXPECT_EQ(f->lblReportRemark->text(), Lis200ReportDescription(1));

    // The first interval 01.03.2024 09:00 less the 10:00 day start and a second.
    f->btnRestoreMinMaxDates->click();
    // 1 March 09:00 less ten hours is 29 February 23:00, 2024 being a leap year, and one second
    // less gives 22:59:59.
    EXPECT_EQ(f->dtpReportStart->dateTime(), when(29, 2, 2024, 22, 59, 59));
    EXPECT_EQ(f->lbDayBegin->text(), QStringLiteral("Начало дня программное: 10:00"));
    const QDate shownStart = f->dtpReportStart->date(), shownStop = f->dtpReportStop->date();
    f->PeriodChosen(2, QDate(2024, 5, 15));  // "этот месяц"
    EXPECT_EQ(f->dtpReportStart->date(), QDate(2024, 5, 1));
    f->btnRestoreMinMaxDates->click();
    // The limits come back with their dates but at midnight: the start is again 29 February, no
    // longer at 22:59:59.
    EXPECT_EQ(f->dtpReportStart->dateTime(), QDateTime(shownStart, QTime(0, 0)));
    EXPECT_EQ(f->dtpReportStop->dateTime(), QDateTime(shownStop, QTime(0, 0)));
}

TEST_F(Lis200ReportDialog, KindsAndOptionsFollowTheDevice)
{
    m_device = makeDevice(333333, QStringLiteral("TC220"));
    open();
    // The list depends on the device type: six kinds for a TC220, eight for an EK280 and nine for
    // an EK270.
    EXPECT_EQ(listed().size(), 6);
    EXPECT_FALSE(listed().contains(QStringLiteral("Суточный по прибору")));
    m_device = makeDevice(444444, QStringLiteral("EK280"));
    open();
    EXPECT_EQ(listed().size(), 8);
    EXPECT_FALSE(listed().contains(QStringLiteral("Перепад давления")));
    EXPECT_TRUE(f->chkAdditionalParameters->isEnabled());

    m_device = makeDevice(123456, QStringLiteral("EK270"));
    open();
    EXPECT_TRUE(f->chkPrintCounters->isEnabled());
    EXPECT_TRUE(f->chkDarkenTheAlarms->isChecked());
    f->chkPrintCounters->click();
    EXPECT_TRUE(f->rgPrintCounters->isEnabled());
    // Moving to kind 8 must both disable and uncheck the options, or a choice made for the
    // previous kind would linger unseen.
    choose(8);
    EXPECT_FALSE(f->chkPrintCounters->isEnabled());
    EXPECT_FALSE(f->chkPrintCounters->isChecked());
    EXPECT_FALSE(f->chkDarkenTheAlarms->isEnabled());
    EXPECT_FALSE(f->chkDarkenTheAlarms->isChecked());

    m_device = makeDevice(7, QStringLiteral("Virtual"));
    open();
    for (QCheckBox *c : {f->chkPrintComplexAndCounter, f->chkPrintCounters, f->chkDarkenTheAlarms,
                         f->chkPrintCorrectorParams})
        EXPECT_FALSE(c->isEnabled()) << c->text().toStdString();
    EXPECT_FALSE(f->chkDarkenTheAlarms->isChecked());
    // An interval kind of a virtual device: the builder's refusal is shown and the dialog stays usable.
    f->btnShowReport->click();
    // open() leaves kind 1 in force, so no kind has to be chosen first. The refusal arrives
    // through the showError callback, not as a box.
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Для виртуального прибора невозможно рассчитать интервальные данные!")});
    EXPECT_TRUE(f->btnShowReport->isEnabled());
}

TEST_F(Lis200ReportDialog, PickerLimitsAndPeriodMenu)
{
    open();
    f->dtpReportStop->setDateTime(when(10, 3));
    f->dtpReportStart->setDateTime(when(15, 11, 1999));
    // Dates are held between 1 December 1999 and 1 December 2100; a value outside is replaced by
    // the nearer limit.
    EXPECT_EQ(f->dtpReportStart->dateTime(), when(1, 12, 1999));
    f->dtpReportStop->setDateTime(when(5, 2, 2101));
    EXPECT_EQ(f->dtpReportStop->dateTime(), when(1, 12, 2100));
    f->dtpReportStart->setDateTime(when(2, 12, 2100));
    // A start past the stop is moved to ten hours before it: 1 December 00:00 less ten hours is 30
    // November 14:00. A stop before the start is likewise moved to ten hours after it.
    EXPECT_EQ(f->dtpReportStart->dateTime(), when(30, 11, 2100, 14));
    f->dtpReportStop->setDateTime(when(1, 11, 2100));
    EXPECT_EQ(f->dtpReportStop->dateTime(), when(1, 12, 2100));

    // Item 3 is the quarter holding the given day and item 8 the quarter before it, which for
    // February 2024 falls in 2023. Item 6 is the previous week from Monday to Sunday: 15 May 2024
    // is a Wednesday, so it gives 6 to 12 May.
    const struct {
        int item;
        QDate today, start, stop;
    } periods[] = {
        {3, QDate(2024, 5, 15), QDate(2024, 4, 1), QDate(2024, 6, 30)},
        {8, QDate(2024, 5, 15), QDate(2024, 1, 1), QDate(2024, 3, 31)},
        {8, QDate(2024, 2, 15), QDate(2023, 10, 1), QDate(2023, 12, 31)},
        {6, QDate(2024, 5, 15), QDate(2024, 5, 6), QDate(2024, 5, 12)},
    };
    for (const auto &p : periods) {
        f->PeriodChosen(p.item, p.today);
        EXPECT_EQ(f->dtpReportStart->date(), p.start) << p.item;
        EXPECT_EQ(f->dtpReportStop->date(), p.stop) << p.item;
    }
}

TEST_F(Lis200ReportDialog, PrepareBuildsTheReport)
{
    open();
    // Kind 6 builds whole months and leaves the stop on the 15th.
    choose(6);
    // The start falls back to the first of its month and the stop's month counts in full, so
    // 17.02.2023 to 10.02.2024 is reported as 01.02.2023 to 01.03.2024, both at the 10:00 day
    // start.
    f->dtpReportStart->setDateTime(when(17, 2, 2023));
    f->dtpReportStop->setDateTime(when(10, 2, 2024));
    f->btnShowReport->click();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
    const QStringList pages = quorvel::testsupport::pdfPages(m_output.lastPreviewFile());
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_TRUE(pages[0].contains(QStringLiteral("с 01.02.2023 10:00:00 по 01.03.2024 10:00:00"))) << pages[0].toStdString();
    EXPECT_EQ(f->dtpReportStart->date(), QDate(2023, 2, 1));
    EXPECT_EQ(f->dtpReportStop->date(), QDate(2024, 2, 15));

    // A stop a day before the start.
    choose(3);
    f->dtpReportStop->setDateTime(when(10, 3));
    f->dtpReportStart->setDateTime(when(11, 3));
    {
        // With the start picker's signals blocked, the ten-hour correction does not run, so a
        // start of 11.03 can stand after a stop of 10.03. The blocker ends with this block, before
        // the click.
        QSignalBlocker block(f->dtpReportStart);
        f->dtpReportStart->setDateTime(when(11, 3));
        f->dtpReportStop->setDateTime(when(10, 3));
    }
    quorvel::testsupport::ModalDriver driver;
    driver.then(driver.message());
    f->btnShowReport->click();
    EXPECT_EQ(driver.boxes, QStringList{QStringLiteral("Ошибка даты...|Начало отчёта: 11.03.2024 позже его окончания: 10.03.2024")});
}

TEST_F(Lis200ReportDialog, VirtualDeviceReportStartsAtItsOwnDayStart)
{
    // The host still reports 10:00 as the start of the gas day, so an 8:00 report shows that the
    // node's own value takes precedence.
    exec(QStringLiteral("UPDATE VIRTUALNODE SET DAYBOUNDPR = :p1 WHERE ID = 7"), {when(1, 1, 2024, 8)});
    commit();
    m_device = makeDevice(7, QStringLiteral("Virtual"));
    open();
    choose(4);
    f->dtpReportStart->setDateTime(when(1, 3));
    f->dtpReportStop->setDateTime(when(2, 3));
    f->btnShowReport->click();
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
    const QStringList pages = quorvel::testsupport::pdfPages(m_output.lastPreviewFile());
    ASSERT_FALSE(pages.isEmpty());
    // The day chosen as the stop is included whole: 2 March ends at 08:00 on 3 March.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("с 01.03.2024 08:00:00 по 03.03.2024 08:00:00"))) << pages[0].toStdString();
}
