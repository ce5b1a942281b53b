/*
 * Checks the Ririzi data module from raw codes up to whole tables. The free text functions and the
 * period function are called with plain values. The fixture's tests write meters, readings and
 * events into a temporary database, close it, and let TRiriziDM open the same file through the
 * program's settings. Each Open call then fills its own in-memory table, whose rows are compared
 * with results worked out by hand from the readings.
 */
#include <gtest/gtest.h>

#include "analysis/RiriziDM.h"
#include "common/ConnectParams.h"
#include "support/ProgramFolder.h"
#include "support/RiriziDatabase.h"

#include <QTemporaryDir>

using quorvel::analysis::RiriziArchiveKindText;
using quorvel::analysis::RiriziEventText;
using quorvel::analysis::RiriziTemperatureText;
using quorvel::analysis::RiriziVolumeText;
using quorvel::analysis::TRiriziDM;
using quorvel::testsupport::RiriziDatabase;

TEST(RiriziTexts, EventCodesArchiveKindsAndReadings)
{
    // A code with no text of its own comes back unchanged, and so do non-numeric and empty codes,
    // so an unknown event still shows what the device sent.
    const struct {
        QString code, text;
    } events[] = {{"195", "Клапан открыт"}, {"1", "Перезапуск устройства"}, {"143", "143"}, {"186", "186"},
                  {"abc", "abc"}, {"", ""}};
    for (const auto &e : events)
        EXPECT_EQ(RiriziEventText(e.code), e.text) << e.code.toStdString();
    EXPECT_EQ(RiriziArchiveKindText("3"), "Часовой и Суточный архивы");
    EXPECT_EQ(RiriziArchiveKindText("0"), "Часовой архив");
    EXPECT_EQ(RiriziArchiveKindText("7"), "7");
    // Volumes are stored in thousandths and shown with three decimals: 123456 becomes 123,456. The
    // separator is passed in, so the result does not depend on the system locale.
    EXPECT_EQ(RiriziVolumeText(123456, QLatin1Char(',')), "123,456");
    EXPECT_EQ(RiriziVolumeText(123456, QLatin1Char('.')), "123.456");
    // A Null volume counts as zero and keeps its three decimals, unlike a Null temperature below,
    // which gives a bare 0.
    EXPECT_EQ(RiriziVolumeText(QVariant(), QLatin1Char(',')), "0,000");
    // Temperatures are stored in hundredths of a kelvin: 29315 is 293.15 K, less 273.15 gives
    // 20,000 degrees Celsius.
    EXPECT_EQ(RiriziTemperatureText(29315, QLatin1Char(',')), "20,000");
    EXPECT_EQ(RiriziTemperatureText(QVariant(), QLatin1Char(',')), "0");
}

class RiriziDMTest : public ::testing::Test {
protected:
    // Both meters belong to group 1. The connection is closed before the settings are pointed at
    // the file, so each test starts with no connection of the fixture's own open.
    void SetUp() override
    {
        ASSERT_TRUE(app.installShippedIni());
        ririzi = std::make_unique<RiriziDatabase>(app.dir.filePath(QStringLiteral("ririzi.fdb")));
        ririzi->group(1, QStringLiteral("Г1"));
        ririzi->meter(1001, QStringLiteral("G4"), 1, QStringLiteral("Иванов"));
        ririzi->meter(1002, QStringLiteral("G6"), 1, QStringLiteral("Петров"));
        ririzi->db.close();
        ririzi->useInSettings(app.ini());
    }
    // Tests call this to add their own rows after SetUp has closed the connection, and close it
    // again before TRiriziDM connects.
    void reopenSource() { ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(ririzi->db, ririzi->path, "SYSDBA", "masterkey")); }

    // The database is declared after the folder and so is destroyed first, while the folder that
    // holds its file still exists.
    quorvel::testsupport::TempAppFolder app;
    std::unique_ptr<RiriziDatabase> ririzi;
};

TEST_F(RiriziDMTest, ConnectsFromTheSettingsAndReadsArchivesNewestFirst)
{
    reopenSource();
    const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));
    ririzi->reading(1001, t0, 123456);
    // The later reading has a Null temperature and the one before it keeps the helper's default,
    // so the two rows can be told apart by temperature as well as by time.
    ririzi->reading(1001, t0.addSecs(3600), 124000, QVariant());
    // A reading of another meter at the same moment; the count of 2 below shows that the archive
    // is filtered by meter.
    ririzi->reading(1002, t0, 5);
    ririzi->event(1001, t0, 195);
    ririzi->event(1001, t0.addSecs(60), 143);
    ririzi->db.close();

    TRiriziDM dm;
    ASSERT_TRUE(dm.ConnectFromSettings(app.ini())) << dm.lastError().toStdString();
    dm.OpenIntlArc(QStringLiteral("1001"), t0.addDays(-1), t0.addDays(1));
    ASSERT_EQ(dm.mtIntlArc.RecordCount(), 2);
    // Newest first: row 0 is the 11:00 reading with the Null temperature, row 1 the 10:00 one.
    EXPECT_EQ(dm.mtIntlArc.Value(0, "R_DATETIME").toDateTime(), t0.addSecs(3600));
    EXPECT_EQ(dm.mtIntlArc.Value(0, "TempCalc").toString(), "0");
    EXPECT_EQ(dm.mtIntlArc.Value(1, "ComVolCalc").toString(), "123,456");
    EXPECT_EQ(dm.mtIntlArc.Value(1, "TempCalc").toString(), "20,000");
    // The meter number stays in the table as a field but is hidden from the grid, since the whole
    // archive belongs to one meter.
    EXPECT_FALSE(dm.mtIntlArc.fieldVisible(dm.mtIntlArc.FieldIndex("R_MET")));

    dm.OpenIncidentArc(QStringLiteral("1001"), t0.addDays(-1), t0.addDays(1));
    ASSERT_EQ(dm.mtIncidentArc.RecordCount(), 2);
    // The event one minute later comes first; 143 has no text, so its code is shown.
    EXPECT_EQ(dm.mtIncidentArc.Value(0, "EventDesc").toString(), "143");
    EXPECT_EQ(dm.mtIncidentArc.Value(1, "EventDesc").toString(), "Клапан открыт");
    dm.CloseRiriziDatabase();
    EXPECT_FALSE(dm.Connected());
}

TEST_F(RiriziDMTest, ConsumptionAndGroupProceduresFillTheirTables)
{
    reopenSource();
    // Gas days of March 2024: two readings on the 1st, one each on the 2nd, 3rd and 5th (no difference).
    for (int d = 1; d <= 3; ++d)
        ririzi->reading(1001, QDateTime(QDate(2024, 3, d), QTime(10, 0)), 1000 * d * d);
    // A gas day runs from 10:00 to 10:00, so 9:00 on the 2nd still belongs to the 1st. It is also
    // inserted out of time order.
    ririzi->reading(1001, QDateTime(QDate(2024, 3, 2), QTime(9, 0)), 1500);
    ririzi->reading(1001, QDateTime(QDate(2024, 3, 5), QTime(12, 0)), 40000);
    ririzi->param(1, 1001, 1, QStringLiteral("Последнее событие"), QStringLiteral("40.000"));
    ririzi->db.close();

    TRiriziDM dm;
    ASSERT_TRUE(dm.ConnectFromSettings(app.ini()));
    dm.OpenConSum(QStringLiteral("1001"), QDateTime(QDate(2024, 3, 1), QTime(10, 0)),
                  QDateTime(QDate(2024, 4, 1), QTime(9, 59, 59, 999)), 2);
    // One row for each gas day that has readings: the 1st, 2nd, 3rd and 5th. The 4th has none and
    // gets no row.
    ASSERT_EQ(dm.mtConSum.RecordCount(), 4);
    // The 1st goes from 1000 to 1500, a difference of 500 thousandths, or 0.5.
    EXPECT_DOUBLE_EQ(dm.mtConSum.Value(0, "DELTAA").toDouble(), 0.5);
    // A single reading gives no difference, and the result is Null rather than zero.
    EXPECT_TRUE(dm.mtConSum.Value(3, "DELTAA").isNull());

    dm.OpenGroupYear(QStringLiteral("Г1"), 2024);
    // Meter 1002 has no readings here but still gets its row in the group tables.
    ASSERT_EQ(dm.mtGroupYear.RecordCount(), 2);
    EXPECT_EQ(dm.mtGroupYear.Value(0, "CURMET").toLongLong(), 1001);
    // March goes from 1000 on the 1st to 40000 on the 5th: 39000 thousandths, or 39. The period
    // table below gives the same for the whole month.
    EXPECT_DOUBLE_EQ(dm.mtGroupYear.Value(0, "MAR").toDouble(), 39.0);
    // A date inside the month is enough to choose it; D1 is then the gas day of the 1st, with the
    // same 0.5 as above.
    dm.OpenGroupMonth(QStringLiteral("Г1"), QDate(2024, 3, 17));
    EXPECT_EQ(dm.mtGroupMonth.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(dm.mtGroupMonth.Value(0, "D1").toDouble(), 0.5);
    dm.OpenGroupPeriod(QStringLiteral("Г1"), QDate(2024, 3, 1), QDate(2024, 3, 31));
    EXPECT_DOUBLE_EQ(dm.mtGroupPeriod.Value(0, "DELTA").toDouble(), 39.0);
    dm.OpenMetInfo(QStringLiteral("1001"));
    ASSERT_EQ(dm.mtMetInfo.RecordCount(), 1);
    EXPECT_EQ(dm.mtMetInfo.Value(0, "ABONENT").toString(), "Иванов");
    EXPECT_EQ(dm.mtMetInfo.Value(0, "P_VALUE").toString(), "40.000");
    dm.OpenMetParams(QStringLiteral("1001"));
    ASSERT_EQ(dm.mtmetparams.RecordCount(), 1);
    EXPECT_EQ(dm.mtmetparams.Value(0, "PL_DESC_RU").toString(), "Последнее событие");
}

// Levels 1 and 2 take the year or the month around the picker date. Each period starts at 10:00
// and stops one millisecond before 10:00 of the day after it, so neighbouring periods neither
// overlap nor leave a gap.
TEST(RiriziConsumptionPeriod, LevelsFromThePickerDate)
{
    using quorvel::analysis::GetRiriziConsumptionPeriod;
    const QDate march(2024, 3, 17), today(2026, 12, 17);
    const struct {
        int level;
        QDateTime start, stop;
    } cases[] = {
        {0, QDateTime(QDate(2009, 1, 1), QTime(10, 0)), QDateTime(QDate(2032, 1, 1), QTime(9, 59, 59, 999))},
        {1, QDateTime(QDate(2024, 1, 1), QTime(10, 0)), QDateTime(QDate(2025, 1, 1), QTime(9, 59, 59, 999))},
        {2, QDateTime(QDate(2024, 3, 1), QTime(10, 0)), QDateTime(QDate(2024, 4, 1), QTime(9, 59, 59, 999))},
    };
    for (const auto &c : cases) {
        const auto p = GetRiriziConsumptionPeriod(c.level, march, today);
        EXPECT_EQ(p.start, c.start) << c.level;
        EXPECT_EQ(p.stop, c.stop) << c.level;
    }
    // A level outside 0 to 2 is refused with an exception instead of falling back to some default
    // period.
    EXPECT_THROW(GetRiriziConsumptionPeriod(3, march, today), std::runtime_error);
}
