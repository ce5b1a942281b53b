// Runs of days without complete hourly data, as the scheduler's hole patching asks for them.

#include <gtest/gtest.h>

#include "support/Lis200TestData.h"
#include "common/DeviceBlankPeriods.h"
#include "common/Lis200Archive.h"

using namespace quorvel::common;

namespace {

class DeviceBlankPeriods : public quorvel::testsupport::Lis200Db
{
protected:
    // Writes 24 hourly records for each day from firstDay to firstDay + count - 1, leaving out
    // those in skipped. With 1 and 20 that is the 1st to the 20th.
    void fullDays(int firstDay, int count, const QList<int> &skipped = {})
    {
        for (int d = firstDay; d < firstDay + count; ++d)
            if (!skipped.contains(d))
                hourly(at(d, 0, 0, 5), 24);
    }
};

}  // namespace

TEST_F(DeviceBlankPeriods, RunsOfMissingDaysForAnyDeviceType)
{
    fullDays(1, 20, {4, 5, 6, 12});
    commit();
    // From the middle of the 2nd (its whole day counts) to early on the 14th (to its end).
    for (const QString &type : {QStringLiteral("EK280"), QStringLiteral("Q.Sonic"), QString()}) {
        // Adjacent missing days join into one run, and a single missing day is written with the
        // same date at both ends.
        const QStringList runs = GetDeviceBlankPeriodsSHD(&fdb, type, kDev, 1, at(2, 15), at(14, 1));
        EXPECT_EQ(runs, (QStringList{QStringLiteral("[04.03.24-06.03.24]"), QStringLiteral("[12.03.24-12.03.24]")}))
            << type.toStdString();
        for (const QString &run : runs)
            EXPECT_EQ(run.size(), 19);
    }
    QStringList list{QStringLiteral("kept")};
    // This overload appends to the caller's list and returns whether it found a gap. The 7th to
    // the 11th are complete, so the list stays as it was.
    EXPECT_FALSE(GetDeviceBlankPeriodsSHD(list, &fdb, QStringLiteral("EK270"), kDev, 1, at(7, 10), at(11, 10)));
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(GetDeviceBlankPeriodsSHD(list, &fdb, QStringLiteral("EK270"), kDev, 2, at(1, 0), at(2, 0)));
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), QStringLiteral("[01.03.24-02.03.24]")}));
}

TEST_F(DeviceBlankPeriods, FailingSearchNamesItself)
{
    // A closed connection makes the search fail, which must surface as an error and not as an
    // empty result.
    fdb.close();
    QStringList list;
    try {
        GetDeviceBlankPeriodsSHD(list, &fdb, QStringLiteral("EK280"), kDev, 1, at(1, 0), at(2, 0));
        FAIL() << "no error";
    } catch (const FullnessError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error CheckPeriodFullness("))) << e.message().toStdString();
    }
}
