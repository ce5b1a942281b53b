/*
 * Checks the Modbus reports, from the small rule functions up to the files they put out. The
 * fixture copies the template database into a temporary program folder, fills it, then connects
 * the data module, and easel() builds a report on that module. Build() leaves its rows in datasets
 * of the shared data module and its sums in the layout variables, while Execute() also prints and
 * archives. The expected figures come from the rows that fillModBusDatabase inserts.
 */
#include <gtest/gtest.h>

#include "ModBusTestData.h"
#include "analysis/ModBusReport.h"
#include "reports/PreparedReport.h"
#include "reports/ReportOutput.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>

using namespace quorvel;
using namespace quorvel::analysis;
using testsupport::mb;

namespace {

class ModBusData : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = app.dir.filePath(QStringLiteral("Quorvel.fdb"));
        testsupport::copyTemplateDatabase(file);
        testsupport::fillModBusDatabase(file);
        ASSERT_TRUE(dm.Connect(file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    }
    // Needs the connected data module, because the report type is looked up from the stored device
    // type. The returned easel points at the fixture's output, so it must not outlive the fixture.
    std::unique_ptr<TModBusReportEasel> easel(qint64 devNum, int fromDay, int toDay)
    {
        auto e = std::make_unique<TModBusReportEasel>(dm, devNum, 1, ModBusReportTypeFor(dm.DeviceType(devNum)),
                                                      mb(fromDay, 0), mb(toDay, 0), QTime(10, 0));
        e->ProgramFolder = app.dir.path();
        e->Output = &output;
        return e;
    }
    testsupport::TempAppFolder app;
    QString file;
    TModBusDM dm;
    // Built from app.dir, so it has to stay declared after app: members are initialised in
    // declaration order.
    reports::HeadlessReportOutput output{app.dir.path(), app.dir.filePath(QStringLiteral("printed.pdf"))};
};

}  // namespace

TEST(ModBusReportRules, DayStartKindAndArchiveName)
{
    // 30.12.1899 is day zero of the Delphi date type, so these values carry just a time of day.
    const QVariant ten = QDateTime(QDate(1899, 12, 30), QTime(10, 0)), eight = QDateTime(QDate(1899, 12, 30), QTime(8, 0));
    // The first argument wins, the second is the fallback, and 10:00 applies when both are null.
    EXPECT_EQ(ModBusDayStart(eight, ten), QTime(8, 0));
    EXPECT_EQ(ModBusDayStart(QVariant(), eight), QTime(8, 0));
    EXPECT_EQ(ModBusDayStart(QVariant(), QVariant()), QTime(10, 0));
    EXPECT_EQ(ModBusReportTypeFor(QStringLiteral("FC1")), TModbusReportType::mbrtPathsParams);
    EXPECT_EQ(ModBusReportTypeFor(QStringLiteral("EK280R")), TModbusReportType::mbrtInterval);
    EXPECT_EQ(ModBusArchiveFile(QStringLiteral("/p"), QDateTime(QDate(2024, 1, 5), QTime(15, 30)), QStringLiteral("EK270"), 12345),
              QStringLiteral("/p/ReportsArchive/2024/Январь/2024-01-05_15-30_EK270_12345.pdf"));
    // The slash and the control character each turn into an underscore, so "EK/2\x01" becomes
    // "EK_2_" and a device type cannot add a folder level.
    EXPECT_EQ(ModBusArchiveFile(QStringLiteral("/p"), QDateTime(QDate(2024, 1, 5), QTime(15, 30)), QStringLiteral("EK/2\x01"), 1),
              QStringLiteral("/p/ReportsArchive/2024/Январь/2024-01-05_15-30_EK_2__1.pdf"));
}

TEST_F(ModBusData, IntervalReportRowsIncrementsAndHours)
{
    auto e = easel(12345, 1, 1);
    ASSERT_TRUE(e->Build());
    const common::ClientDataset &ds = dm.dsMBEKIntervalRep;
    // One row per hour from 10:00, with or without a record, so row n starts at hour 10 + n and
    // row 13 at 23:00.
    ASSERT_EQ(ds.RecordCount(), 24);
    auto v = [&](int row, const char *f) { return ds.Value(row, QLatin1String(f)); };
    EXPECT_EQ(v(0, "TIMEINTERVAL").toString(), QStringLiteral("10:00 - 11:00"));
    // The 10:30 record exists but has no earlier record to subtract, so its increment is null, not
    // zero.
    EXPECT_TRUE(v(0, "TOTALSTANDVOL").isNull());
    EXPECT_TRUE(v(0, "TOTALWORKINGVOL").isNull());
    // 1010 - 1000 = 10 here, and 905 - 900 = 5 for the working volume.
    EXPECT_DOUBLE_EQ(v(1, "TOTALSTANDVOL").toDouble(), 10);
    EXPECT_DOUBLE_EQ(v(1, "TOTALWORKINGVOL").toDouble(), 5);
    EXPECT_TRUE(v(2, "RECORDNUMBER").isNull());   // 12:00 - 13:00: no record
    EXPECT_DOUBLE_EQ(v(3, "TOTALSTANDVOL").toDouble(), 20);  // 13:59:58 belongs to 13:00, over 11:30
    EXPECT_EQ(v(13, "TIMEINTERVAL").toString(), QStringLiteral("23:00 - 00:00"));
    EXPECT_EQ(v(13, "GasHour").toDateTime(), mb(2, 0));
    EXPECT_DOUBLE_EQ(v(13, "TOTALSTANDVOL").toDouble(), 10);
    // Matches the working total rising from 900 to 920 (5 + 10 + 5), not the 40 of TOTALSTANDVOL.
    EXPECT_DOUBLE_EQ(e->Layout().variables.value(QStringLiteral("Wsum")).toDouble(), 20);
    EXPECT_FALSE(e->Layout().variables.contains(QStringLiteral("Тип")));
    // This device has no archive rows, yet Build() succeeds. Its type is stored as EK280R and
    // shown without the R.
    auto r = easel(22222, 1, 1);
    ASSERT_TRUE(r->Build());
    EXPECT_EQ(r->Layout().variables.value(QStringLiteral("Тип")).toString(), QStringLiteral("EK280"));
}

TEST_F(ModBusData, QSonicReportSumsTheIncrements)
{
    auto e = easel(33333, 1, 1);
    ASSERT_TRUE(e->Build());
    const common::ClientDataset &ds = dm.dsQS_ModB_Interval;
    ASSERT_EQ(ds.RecordCount(), 24);
    const QVariantMap &v = e->Layout().variables;
    // Differences of the two readings: 110 - 100, 52 - 50, 10 - 10 and 6 - 5.
    const std::pair<const char *, double> sums[] = {{"Wsum", 10}, {"WRevSum", 2}, {"WDisSum", 0}, {"WDisRevSum", 1}};
    for (const auto &[name, value] : sums)
        EXPECT_DOUBLE_EQ(v.value(QLatin1String(name)).toDouble(), value) << name;
    EXPECT_EQ(v.value(QStringLiteral("DayBeginDev")).toString(), QStringLiteral("10:00:00"));
}

TEST_F(ModBusData, ParametersPrintingAndArchiveCopy)
{
    // The second line starts with blanks and the third names an unknown column. Both still give a
    // row, the third with an empty value.
    testsupport::writeBytes(app.dir.filePath(QStringLiteral("ModBusParams.txt")),
                            "WORKINGVOL\t1\tVраб.\tРабочий объём\tм3\r\n  RAMBATPOWER\t2\tБат.\tБатарея\tмес.\r\n"
                            "NOSUCHCOLUMN\t3\tX\tНеизвестный\t-\r\n");
    auto e = easel(12345, 1, 1);
    e->Options.PrintCorrectorParams = true;
    e->Options.Print = true;
    e->Options.SaveToFile = true;
    // A fixed clock makes the archive file name predictable.
    e->Now = [] { return QDateTime(QDate(2024, 1, 5), QTime(15, 30)); };
    e->Execute();
    const common::ClientDataset &p = dm.dsMBparams;
    ASSERT_EQ(p.RecordCount(), 3);
    // 1234.56789 is rounded to four decimals. It comes from the newest parameter row, 5 March,
    // although the report is for 1 March.
    EXPECT_EQ(p.Value(0, QStringLiteral("PARAMVALUE")).toString(), QStringLiteral("1234.5679"));
    EXPECT_EQ(p.Value(0, QStringLiteral("PARAMDATE")).toDateTime(), mb(5, 9));
    EXPECT_EQ(p.Value(1, QStringLiteral("PARAMVALUE")).toString(), QStringLiteral("58"));
    EXPECT_EQ(p.Value(1, QStringLiteral("PARAMLABEL")).toString(), QStringLiteral("Бат."));
    EXPECT_EQ(p.Value(2, QStringLiteral("PARAMVALUE")).toString(), QString());
    EXPECT_EQ(e->ArchivedFile(), app.dir.filePath(QStringLiteral("ReportsArchive/2024/Январь/2024-01-05_15-30_EK270_12345.pdf")));
    EXPECT_TRUE(QFile::exists(e->ArchivedFile()));
    EXPECT_TRUE(QFile::exists(app.dir.filePath(QStringLiteral("printed.pdf"))));
    EXPECT_TRUE(QFile::exists(output.lastPreviewFile()));

    // A failed build (the parameter file is gone) outputs nothing.
    QFile::remove(app.dir.filePath(QStringLiteral("ModBusParams.txt")));
    // Clears what the first run put out, so that the checks at the end speak for the failing run
    // alone.
    QFile::remove(app.dir.filePath(QStringLiteral("printed.pdf")));
    QDir(app.dir.filePath(QStringLiteral("ReportsArchive"))).removeRecursively();
    auto failing = easel(12345, 1, 1);
    failing->Options = e->Options;
    failing->Now = e->Now;
    try {
        failing->Execute();
        ADD_FAILURE() << "no error";
    } catch (const ModBusReportError &err) {
        EXPECT_EQ(QString::fromUtf8(err.what()), kModBusReportFailed);
    }
    EXPECT_FALSE(QFile::exists(app.dir.filePath(QStringLiteral("printed.pdf"))));
    EXPECT_FALSE(QDir(app.dir.filePath(QStringLiteral("ReportsArchive"))).exists());
}
