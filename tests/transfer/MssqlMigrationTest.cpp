#include "LegacyFixtures.h"
#include "TransferFixture.h"

#include "transfer/MssqlMigration.h"

namespace quorvel::transfer::test {

namespace {

// The default text makes an absent key distinguishable from one stored empty.
QString key(const char *name)
{
    return common::Quorvel_INIRead(kMigrationSection, QString::fromLatin1(name), QStringLiteral("<none>"));
}

}  // namespace

// A SQL Server stand-in in the 3.30 layout: one customer with device 501, its interval rows on every day of
// January 2020.
class MssqlMigrationTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        server = dir.filePath(QStringLiteral("server.db"));
        // This connection closes when SetUp returns, before a migration opens the file.
        StandIn s(server);
        s.createLayout(Layout::V330);
        s.insert(QStringLiteral("Cust"), QStringLiteral("CustNum, Name"), {1, QStringLiteral("Абонент")});
        // Base 5010 makes 5011 the V channel of device 501, the one the interval rows below are
        // written for. The migration needs this link to turn a channel into a device number.
        s.addDevice(501, 1, QStringLiteral("EK260"), 5010);
        int id = 1;
        // Each day gets two rows, at 00:00 and 12:00, with the day of the month as value, so a
        // count gives the number of days copied and V tells which day a row came from.
        for (int d = 1; d <= 31; ++d)
            for (int h : {0, 12})
                s.insert(QStringLiteral("IntVal"), QStringLiteral("ID, ChanNum, DevDate, DevVal, DevErr"),
                         {id++, 5011, at(2020, 1, d, h), double(d), 0});
        view.labels = [this](const QString &progress, const QString &lastDate) {
            progressTexts << progress;
            lastDates << lastDate;
            // Read inside the callback, this shows that the date is stored before the labels are
            // updated. Reading it after the run would miss it, since a completed run removes the
            // key.
            storedLastDates << key("MigrationLastDate");
            // Calling an empty std::function throws, so tests that set no afterDay need this
            // check.
            if (afterDay)
                afterDay();
        };
        dm->warning = [this](const QString &caption, const QString &text) { warnings << caption + u'|' + text; };
    }

    QString server;
    TMigrationView view;
    QStringList progressTexts;
    QStringList lastDates;
    QStringList storedLastDates;
    QStringList warnings;
    std::function<void()> afterDay;
};

TEST_F(MssqlMigrationTest, OneDayMigratesOneInterval)
{
    TMssqlMigration m(*dm, view);
    // The end is the last millisecond of the same day, so the run has one step and reports 100% at
    // once.
    ASSERT_TRUE(m.MigrateMSSQL2Firebird(server, at(2020, 1, 5), QDateTime(QDate(2020, 1, 5), QTime(23, 59, 59, 999))));
    EXPECT_EQ(progressTexts, QStringList{QStringLiteral("Прогресс миграции = 100%")});
    EXPECT_EQ(storedLastDates, QStringList{QStringLiteral("05.01.20")});
    EXPECT_EQ(lastDates, QStringList{QStringLiteral("Последняя мигрированная дата = 05.01.20")});
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 501")), 2);
    // Channel 5011 held the value 5 on that day, and it must arrive in column V of the device's
    // row.
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 501 AND V = 5")), 2);
    // A completed run forgets its last day and keeps its range.
    EXPECT_EQ(key("MSSQLsource"), server);
    EXPECT_EQ(key("MigrationLastDate"), QStringLiteral("<none>"));
    EXPECT_EQ(key("MigrationStart"), QStringLiteral("05.01.20"));
    EXPECT_EQ(key("MigrationStop"), QStringLiteral("05.01.20"));
    EXPECT_TRUE(QDir(common::QuorvelLocalDBDir() + QStringLiteral("MigrateMSSQL2Firebird")).entryList(QDir::Files).isEmpty());
}

// The current day counts as done: 1 of 31 days is 3,2%, 16 of 31 is 51,6%, and the last is 100%
// without a decimal. In the final case the end moves back 29 days to 2 January, so one day of two
// is 50%. The decimal sign is a comma.
TEST(MssqlMigrationProgress, DaysDoneOfTheRunInTenths)
{
    const QDateTime endOfJanuary(QDate(2020, 1, 31), QTime(23, 59, 59, 999));
    EXPECT_EQ(MigrationProgressText(at(2020, 1, 1), endOfJanuary, at(2020, 1, 1)), QStringLiteral("Прогресс миграции = 3,2%"));
    EXPECT_EQ(MigrationProgressText(at(2020, 1, 1), endOfJanuary, at(2020, 1, 16)), QStringLiteral("Прогресс миграции = 51,6%"));
    EXPECT_EQ(MigrationProgressText(at(2020, 1, 1), endOfJanuary, at(2020, 1, 31)), QStringLiteral("Прогресс миграции = 100%"));
    EXPECT_EQ(MigrationProgressText(at(2020, 1, 1), endOfJanuary.addDays(-29), at(2020, 1, 1)), QStringLiteral("Прогресс миграции = 50%"));
}

// Every day brings the customers and devices again; they are merged, not duplicated.
TEST_F(MssqlMigrationTest, DaysFollowOneAnotherMergingCustomersAndDevices)
{
    TMssqlMigration m(*dm, view);
    // The range crosses a month end. The server has no rows for 1 February, yet that day counts as
    // a step, giving thirds in the progress and two rows from each of the other two days, 4 in
    // all.
    ASSERT_TRUE(m.MigrateMSSQL2Firebird(server, at(2020, 1, 30), QDateTime(QDate(2020, 2, 1), QTime(23, 59, 59, 999))));
    EXPECT_EQ(progressTexts, (QStringList{QStringLiteral("Прогресс миграции = 33,3%"), QStringLiteral("Прогресс миграции = 66,7%"),
                                          QStringLiteral("Прогресс миграции = 100%")}));
    EXPECT_EQ(storedLastDates, (QStringList{QStringLiteral("30.01.20"), QStringLiteral("31.01.20"), QStringLiteral("01.02.20")}));
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 501")), 4);
    EXPECT_EQ(count(QStringLiteral("DEVICES"), QStringLiteral("DEVNUM = 501")), 1);
    EXPECT_EQ(count(QStringLiteral("CUST"), QStringLiteral("\"NAME\" STARTING WITH 'Абонент'")), 1);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(MssqlMigrationTest, BadRangesFailBeforeAnyConnectionAndAnUnreachableServerIsNotStored)
{
    TMssqlMigration m(*dm, view);
    const QDateTime tomorrow = QDate::currentDate().addDays(1).startOfDay();
    // The first pair starts tomorrow, the second ends before it starts; each has its own error
    // text.
    for (const auto &[s, e, text] : {std::tuple{tomorrow, tomorrow.addDays(1), "aMigrationStart>=Tomorrow!"},
                                     std::tuple{at(2020, 1, 2), at(2020, 1, 1), "dt1>aMigrationStop!"}}) {
        try {
            // Nothing answers at this address, so a connection attempt would leave a warning. The
            // list staying empty proves that the range is checked first.
            m.MigrateMSSQL2Firebird(QStringLiteral("127.0.0.1,1"), s, e);
            // ADD_FAILURE does not leave the test, so the second pair is still tried.
            ADD_FAILURE() << text;
        } catch (const TransferError &err) {
            EXPECT_EQ(QString::fromUtf8(err.what()), QString::fromLatin1(text));
        }
    }
    EXPECT_TRUE(warnings.isEmpty());

    // With a valid range the refused connection gives false and one warning, not an exception.
    EXPECT_FALSE(m.MigrateMSSQL2Firebird(QStringLiteral("127.0.0.1,1"), at(2020, 1, 1), at(2020, 1, 2)));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Подключение к базе данных|Не удалось соединиться с базой данных "
                                                   "127.0.0.1,1!\rПроверьте настройки и оборудование.")});
    // The source is remembered only after a successful connection, so a mistyped server does not
    // replace a stored one.
    EXPECT_EQ(key("MSSQLsource"), QStringLiteral("<none>"));
}

// The server loses a table after the first day: the run ends with the fatal error, the last good day kept.
TEST_F(MssqlMigrationTest, AFailedDayEndsTheRunOnTheLastGoodDay)
{
    QStringList boxes;
    view.errorBox = [&](const QString &caption, const QString &) { boxes << caption; };
    // This runs after day one is reported. It opens a connection of its own and closes it at the
    // end of the statement, so the table is gone when the second day is read.
    afterDay = [this] { StandIn(server).exec(QStringLiteral("DROP TABLE Int260")); };
    TMssqlMigration m(*dm, view);
    try {
        m.MigrateMSSQL2Firebird(server, at(2020, 1, 1), QDateTime(QDate(2020, 1, 3), QTime(23, 59, 59, 999)));
        FAIL();
    } catch (const MssqlMigrationFatal &e) {
        EXPECT_NE(e.exitCode, 0);
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Миграция прервана.")));
    }
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Ошибка миграции")});
    // The failed day never reaches the labels callback.
    EXPECT_EQ(progressTexts.size(), 1);
    // Unlike a completed run, a broken one keeps this key, along with the full range asked for.
    EXPECT_EQ(key("MigrationLastDate"), QStringLiteral("01.01.20"));
    EXPECT_EQ(key("MigrationStart"), QStringLiteral("01.01.20"));
    EXPECT_EQ(key("MigrationStop"), QStringLiteral("03.01.20"));
    // The two rows of 1 January stay in Firebird; the failure of the second day does not undo
    // them.
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 501")), 2);
}

}  // namespace quorvel::transfer::test
