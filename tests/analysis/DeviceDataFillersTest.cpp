/*
 * Checks the functions that turn Firebird rows into the counter, gas and limit tables of an
 * analysis window. A test inserts its source rows, calls one filler with a dataset of the shared
 * data module, then compares cells, labels or the raised error. Counter tables take their device
 * from the tree selection, while the two history tables take a device number and replay value
 * changes from AUDIT. Inserts have to come before the filler call, because the checks read the
 * dataset as that call left it.
 */
#include <gtest/gtest.h>

#include "analysis/DeviceDataFillers.h"
#include "analysis/Lis200DataModule.h"
#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::analysis;
using namespace quorvel::common;

namespace {

// GoogleTest builds a new fixture object for each test, so the tree, the datasets and the glNum
// counter start fresh every time.
class DeviceFillers : public quorvel::testsupport::FirebirdDatabaseTest {
protected:
    // The devices made by select() hang on tree nodes, so the tree lets go of them before the base
    // fixture is torn down.
    void TearDown() override
    {
        tree.releaseObjects();
        FirebirdDatabaseTest::TearDown();
    }
    void exec(const QString &sql, const QVariantList &params = {}) { ExecIBQueryInTransaction(fb, sql, params); }
    // Builds a device and makes it the tree's selection, which is how FillActCountersDataSet
    // learns its device. Flow 1 and channels 1 to 4 have to agree with the DEVICES and ACTVALUES
    // rows a test inserts.
    TGasDevice *select(qint64 devNum, const QString &type)
    {
        auto *d = new TGasDevice(nullptr, nullptr);
        d->DevNum = devNum;
        d->FlowNum = type == QLatin1String("Virtual") ? 0 : 1;
        d->DevType = type;
        d->VChNum = 1;
        d->NChNum = 2;
        d->PChNum = 3;
        d->TChNum = 4;
        // Links both ways: the node carries the device and the device knows its node. The
        // selection below reads that node back, so this must come first.
        d->SetTreeNode(tree.add(nullptr, type, d));
        tree.setSelected(d->TreeNode());
        return d;
    }
    // Records one change of the value at addr. The date must match the dd.MM.yyyy hh:mm pattern,
    // or parsing yields an invalid QDateTime. A null QVariant stands for a missing old value.
    void audit(const char *date, const char *addr, const QVariant &oldVal, const QVariant &newVal)
    {
        exec(QStringLiteral("INSERT INTO AUDIT (DEVNUM, DEVDATE, GLNUM, ARCNUM, ADDR, OLDVAL, NEWVAL) "
                            "VALUES (:d, :dt, :g, 1, :a, :o, :n)"),
             {kDev, QDateTime::fromString(QLatin1String(date), QStringLiteral("dd.MM.yyyy hh:mm")),
              ++glNum, QLatin1String(addr), oldVal, newVal});
    }
    // A null field and an empty string both compare equal to QString() here, so the checks for
    // blank cells accept either.
    QString text(const ClientDataset &ds, int row, const char *field)
    {
        return ds.Value(row, QLatin1String(field)).toString();
    }

    static constexpr qint64 kDev = 12345678;
    int glNum = 0;
    GasTreeView tree;
    TDM dm{fb};
    const TSettingsUnits units{QStringLiteral("м3"), QStringLiteral("бар"), QStringLiteral("C")};
    // A fixed clock keeps the history window stable: 60 months back from 15.06.2024 is 15.06.2019.
    const QDateTime now{QDate(2024, 6, 15), QTime(12, 0)};
};

}  // namespace

TEST_F(DeviceFillers, ActualCountersOneRowPerDateConvertedAndLabelled)
{
    exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, VCHNUM, NCHNUM, PCHNUM, TCHNUM) "
                        "VALUES (:d, 1, 'EK280', 1, 2, 3, 4)"),
         {kDev});
    // Two dates in 2024 give two rows; the 2023 entry falls outside the requested year. Channel 4
    // has 293.15 as its common value, shown as 293.15 - 273.15 = 20.00, while its archive value 20
    // stays as it is.
    const struct {
        int chan;
        const char *date;
        double common, archive;
    } rows[] = {{1, "01.03.2024 10:00", 100.5, 7}, {4, "01.03.2024 10:00", 293.15, 20},
                {3, "02.03.2024 10:00", 1.5, 1.25}, {2, "05.03.2023 10:00", 9, 9}};
    for (const auto &r : rows)
        exec(QStringLiteral("INSERT INTO ACTVALUES (CHANNUM, FLOWNUM, ACTDATE, COMMON, ARCHIVE) VALUES (:c, 1, :d, :v, :a)"),
             {r.chan, QDateTime::fromString(QLatin1String(r.date), QStringLiteral("dd.MM.yyyy hh:mm")), r.common,
              r.archive});
    ClientDataset &ds = dm.cdsActCounters;
    FillActCountersDataSet(ds, fb, tree, 2024, units);
    EXPECT_EQ(ds.RecordCount(), 0) << "no selection";

    select(kDev, QStringLiteral("EK280"));
    FillActCountersDataSet(ds, fb, tree, 2024, units);
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(ds.Value(0, QStringLiteral("Vro")).toDouble(), 100.5);
    EXPECT_EQ(ds.DisplayText(0, ds.FieldIndex(QStringLiteral("Tmgn"))), QStringLiteral("20.00"));
    EXPECT_EQ(ds.DisplayText(0, ds.FieldIndex(QStringLiteral("Tsrm"))), QStringLiteral("20.00"));
    // Channel 3 has no entry on 01.03.2024, so its cell is null and not zero.
    EXPECT_TRUE(ds.Value(0, QStringLiteral("Pmgn")).isNull());
    EXPECT_DOUBLE_EQ(ds.Value(1, QStringLiteral("Psrm")).toDouble(), 1.25);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Psrm")).label(), QStringLiteral("Pср.мес., [бар]"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Tmgn")).label(), QStringLiteral("Tмгн., [°C]"));
}

TEST_F(DeviceFillers, ActualCountersOfAVirtualDeviceRaise)
{
    select(7, QStringLiteral("Virtual"));
    try {
        FillActCountersDataSet(dm.cdsActCounters, fb, tree, 2024, units);
        // FAIL() returns from the test body, so a missing error is not taken for the expected one
        // by the handler below.
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Виртуальный прибор не имеет TDevInfo!"));
    }
}

TEST_F(DeviceFillers, GasHistoryWithoutChangesHasOnlyTheEarlierRow)
{
    FillGasFeatureDataSet(dm.cdsGasFeature, fb, kDev, now);
    ASSERT_EQ(dm.cdsGasFeature.RecordCount(), 1);
    EXPECT_EQ(text(dm.cdsGasFeature, 0, "DT"), QStringLiteral("<ранее>"));
    for (const char *f : {"Heat", "StaDens", "RelDens", "CO2_Rate", "N2_Rate", "H2_Rate", "SubsK"})
        EXPECT_EQ(text(dm.cdsGasFeature, 0, f), QString()) << f;
}

TEST_F(DeviceFillers, GasHistoryRowsShowTheValueInForceAtTheirDate)
{
    // The decimal comma in the new value is read like a point, giving 11.2000 in the row of this
    // date.
    audit("01.02.2024 10:00", "0010:0311", QStringLiteral("11.1"), QStringLiteral("11,2"));
    audit("01.04.2024 10:00", "0013:0311", QStringLiteral("0.7"), QStringLiteral("0.75"));
    // Another address that feeds the same Heat column as 0010:0311. With no old value here, the
    // rows before it keep 11.2000 from the February change.
    audit("01.05.2024 10:00", "0010:0312", QVariant(), QStringLiteral("11.3"));
    audit("01.05.2018 10:00", "0011:0311", QStringLiteral("1"), QStringLiteral("2"));  // older than 60 months
    ClientDataset &ds = dm.cdsGasFeature;
    FillGasFeatureDataSet(ds, fb, kDev, now);
    ASSERT_EQ(ds.RecordCount(), 4);
    // The first row takes the old value of each column's earliest change, 11.1 and 0.7. Later rows
    // carry a value forward until its next change, so April still shows heat 11.2000 beside the
    // new density 0.7500.
    const struct {
        const char *dt, *heat, *dens;
    } expected[] = {{"<ранее>", "11.1000", "0.7000"},
                    {"01.02.2024 10:00:00", "11.2000", "0.7000"},
                    {"01.04.2024 10:00:00", "11.2000", "0.7500"},
                    {"01.05.2024 10:00:00", "11.3000", "0.7500"}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(text(ds, r, "DT"), QString::fromUtf8(expected[r].dt)) << r;
        EXPECT_EQ(text(ds, r, "Heat"), QLatin1String(expected[r].heat)) << r;
        EXPECT_EQ(text(ds, r, "StaDens"), QLatin1String(expected[r].dens)) << r;
        EXPECT_EQ(text(ds, r, "CO2_Rate"), QString()) << r;
    }
}

TEST_F(DeviceFillers, LimitHistoryReadsItsDatesFromTheGivenDatabaseAndRunsAfterEachRow)
{
    audit("01.03.2024 08:00", "0007:03A0", QStringLiteral("10"), QStringLiteral("12"));
    // Shares its time with the change above, so both land in one row: the earlier row plus this
    // date make two, and the callback runs for both.
    audit("01.03.2024 08:00", "0006:03A8_1", QStringLiteral("-20"), QStringLiteral("-25"));
    int rows = 0;
    ClientDataset &ds = dm.cdsAlarmWarnLimits;
    FillAlarmWarnLimitsDataSet(ds, fb, fb, kDev, [&] { ++rows; }, now);
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(text(ds, 0, "P_AlUp"), QStringLiteral("10.0000"));
    EXPECT_EQ(text(ds, 1, "P_AlUp"), QStringLiteral("12.0000"));
    EXPECT_EQ(text(ds, 1, "T_AlLo"), QStringLiteral("-25.0000"));
    EXPECT_EQ(text(ds, 1, "QsWrLo"), QString());
}

// A characteristic whose first change has no old value while another changed earlier: before its change the
// rows show nothing for it, from its change on the value it was set to.
TEST_F(DeviceFillers, GasHistoryShowsACharacteristicFromAFirstChangeWithoutOldValue)
{
    audit("01.02.2024 10:00", "0010:0311", QStringLiteral("11.1"), QStringLiteral("11.2"));
    audit("01.04.2024 10:00", "0013:0311", QVariant(), QStringLiteral("0.75"));
    ClientDataset &ds = dm.cdsGasFeature;
    FillGasFeatureDataSet(ds, fb, kDev, now);
    ASSERT_EQ(ds.RecordCount(), 3);
    // Density has no old value to fill back, so its first two rows are blank and 0.7500 appears
    // only from 01.04.2024. Heat does have one, 11.1, and shows it in the earlier row.
    const struct {
        const char *dt, *heat, *dens;
    } expected[] = {{"<ранее>", "11.1000", ""}, {"01.02.2024 10:00:00", "11.2000", ""},
                    {"01.04.2024 10:00:00", "11.2000", "0.7500"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(text(ds, r, "DT"), QString::fromUtf8(expected[r].dt)) << r;
        EXPECT_EQ(text(ds, r, "Heat"), QLatin1String(expected[r].heat)) << r;
        EXPECT_EQ(text(ds, r, "StaDens"), QLatin1String(expected[r].dens)) << r;
    }
}
