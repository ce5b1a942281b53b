/*
 * Checks how a TReadoutRange turns the range mode of an archive into the query text for the
 * device: a selector, a start, an end and the block size, separated by semicolons. The mode comes
 * from the job parameter and its values from the context, which the range also uses for the
 * automatic start date. Device notices and the gap search are replaced by callbacks in
 * TRangeServices. A test fills a RangeJob, builds the range, calls CreateParamsDevNo where the
 * automatic date matters, and then compares what SetReadOutRange returns.
 */
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutRange.h"
#include "ReadoutLinkSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;

namespace {

// Holds what a range is built from, with today fixed at noon so that relative periods give the
// same text on every run. The context keeps pointers to the clock and log of this object, so it
// must not be copied or outlived by a range.
struct RangeJob {
  explicit RangeJob(QDate today = QDate(2024, 5, 15))
  {
    ctx.now = [today] { return QDateTime(today, QTime(12, 0)); };
    ctx.log = &log;
    ctx.gre_Settings.min_BlockSizeAll = 10;
    ctx.gDeviceRecord.mst_DeviceType = QStringLiteral("EK270");
    ctx.clock = &clock;
  }
  // Time stands still and waits return at once, so no pause in the code under test slows the run.
  struct NoWait : comm::Clock {
    qint64 nowMs() const override { return 0; }
    void wait(qint64) override {}
  } clock;
  quorvel::testing::RecordingLog log;
  ReadoutContext ctx;
  TS2DeviceInfo device;
  TReadoutParameter job;
};

}  // namespace

TEST(ReadoutRange, DateHelpers)
{
  // Five months before 17 May 2024 is December 2023; the start is the first of that month less one
  // day, hence 30 November.
  EXPECT_EQ(CreateDate(QStringLiteral("5"), QDate(2024, 5, 17)), QDateTime(QDate(2023, 11, 30), QTime(0, 0)));
  EXPECT_FALSE(CreateDate(QStringLiteral("x"), QDate(2024, 5, 17)).isValid());
  QDateTime d;
  // A date that does not exist returns false but still fills the output: five months before the
  // given day, with the day of the month kept.
  EXPECT_FALSE(MyStrToDate(QStringLiteral("31.02.2024"), d, QDate(2024, 5, 17)));
  EXPECT_EQ(d, QDateTime(QDate(2023, 12, 17), QTime(0, 0)));
  EXPECT_TRUE(MyStrToDate(QStringLiteral("10.02.2024"), d, QDate(2024, 5, 17)));
  EXPECT_EQ(d.date(), QDate(2024, 2, 10));
  const QDateTime t(QDate(2024, 3, 1), QTime(10, 5, 0));
  EXPECT_EQ(DateTimeOfValue(ValueOfDateTime(t)), t);
}

TEST(ReadoutRange, RangeTexts)
{
  RangeJob j;
  j.job.men_ArrRORange[3] = roInterval;
  j.job.men_ArrRORange[4] = roWithMode;
  j.job.men_ArrRORange[5] = roWithMode;
  j.job.men_ArrRORange[7] = roUntil;
  j.job.men_ArrRORange[1] = roWithMode;
  j.ctx.gre_Parameter.mdo_ArrValue[3] = ValueOfDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
  j.ctx.gre_Parameter.mdo_ArrValueHigh[3] = ValueOfDateTime(QDateTime(QDate(2024, 3, 31), QTime(0, 0)));
  j.ctx.gre_Parameter.mdo_ArrValue[4] = 2;
  j.ctx.gre_Parameter.mdo_ArrValue[5] = 0;  // as the device's notice says: "do not read"
  j.ctx.gre_Parameter.mdo_ArrValue[1] = 7;
  TReadoutRange range(j.ctx, j.job, j.device, {});
  // The upper value is midnight of 31 March, yet the text ends at 23:59:59, so the last day is
  // read in full.
  EXPECT_EQ(range.SetReadOutRange(3), QStringLiteral("3;2024-3-1,0:0:0;2024-3-31,23:59:59;10"));
  // Mode value 2 covers the month before today: from 15 May it starts on 1 April and runs to
  // midnight of 2 May, a day past the turn of the month.
  EXPECT_EQ(range.SetReadOutRange(4), QStringLiteral("3;2024-4-1,0:0:0;2024-5-2,0:0:0;10"));
  EXPECT_EQ(range.SetReadOutRange(5), QString());
  EXPECT_TRUE(j.log.has(QStringLiteral("Архив 5 Режим считывания: не читать")));
  // Set after the range was built and still honoured, so the date is looked up when the text is
  // made. The start lies one day earlier, 9 February, and the empty third field leaves the end
  // open.
  j.ctx.gst_StringDate = QStringLiteral("10.02.2024");
  EXPECT_EQ(range.SetReadOutRange(7), QStringLiteral("3;2024-2-9,0:0:0;;10"));
  // The value 7 set for archive 1 is no known mode and must throw instead of giving a text.
  EXPECT_THROW(range.SetReadOutRange(1), EWrongROMode);
}

TEST(ReadoutRange, ModeOneStartsAfterTheLastRecordRead)
{
  RangeJob j;
  j.job.men_ArrRORange[3] = roWithMode;
  j.ctx.gre_Parameter.mdo_ArrValue[3] = 1;
  j.device.men_Access = acCustomer;
  QStringList asked;
  TRangeServices services;
  // Records each question as archive/instance/kind. The position answer "1" becomes the first
  // field of the query and the other answer, "4711", the second, in place of a start date.
  services.noticeValue = [&](int archive, int instance, TNoticeValues v) {
    asked << QStringLiteral("%1/%2/%3").arg(archive).arg(instance).arg(int(v));
    return v == nvPosition ? QStringLiteral("1") : QStringLiteral("4711");
  };
  TReadoutRange range(j.ctx, j.job, j.device, services);
  EXPECT_EQ(range.SetReadOutRange(3), QStringLiteral("1;4711;;10"));
  EXPECT_TRUE(range.ReadUntilLast());
  EXPECT_EQ(asked, (QStringList{QStringLiteral("3/3/1"), QStringLiteral("3/3/2")}));
}

TEST(ReadoutRange, AutomaticStartFromTheFirstGapIsPerJob)
{
  RangeJob j;
  // The number after the colon is the count of months handed to the gap search; the prefix works
  // in lower case too.
  j.ctx.gre_Settings.mst_RORange = QStringLiteral("ro:3");
  int calls = 0;
  TRangeServices services;
  services.firstDbHole = [&](const QString &type, int flow, int months, const QString &number) {
    ++calls;
    EXPECT_EQ(type, QStringLiteral("EK270"));
    EXPECT_EQ(flow, 1);
    EXPECT_EQ(months, 3);
    EXPECT_EQ(number, QStringLiteral("12345678"));
    return QStringLiteral("15.01.2024");
  };
  {
    TReadoutRange range(j.ctx, j.job, j.device, services);
    range.CreateParamsDevNo(QStringLiteral("12345678"));
    EXPECT_EQ(j.ctx.gst_StringDate, QStringLiteral("15.01.2024"));
    EXPECT_TRUE(j.log.has(QStringLiteral("Автоматическая дата считывания определена: 15.01.2024")));
    // The job set no mode for archive 3; the date found switches it to roUntil, and the query
    // starts a day before it, on 14 January.
    EXPECT_EQ(range.JobParameter().men_ArrRORange[3], roUntil);
    EXPECT_EQ(range.SetReadOutRange(3), QStringLiteral("3;2024-1-14,0:0:0;;10"));
    // Still one search: SetReadOutRange uses the date already found.
    EXPECT_EQ(calls, 1);
  }
  // The next job (another device) does not inherit the date: its fallback asks the gap library again.
  services.firstDbHole = [&](const QString &, int, int months, const QString &) {
    ++calls;
    EXPECT_EQ(months, 5);
    // This answer is no date, so the start has to be worked out from today instead.
    return QStringLiteral("#Нет данных");
  };
  // Without this the three months of the first job would apply again; with the setting empty the
  // search is asked for five.
  j.ctx.gre_Settings.mst_RORange.clear();
  j.ctx.gre_Parameter = {};
  TReadoutParameter plain;
  plain.men_ArrRORange.fill(roNone);
  TReadoutRange next(j.ctx, plain, j.device, services);
  EXPECT_TRUE(j.ctx.gst_StringDate.isEmpty());
  EXPECT_EQ(next.SetReadOutRange(3), QStringLiteral("3;2023-12-14,0:0:0;;10"));  // five months back, less a day
  // CreateParamsDevNo was not called for this range, so the second search came without it.
  EXPECT_EQ(calls, 2);
}

// "RO:" followed by a period (the automatic reader's form) asks for no gap search: the period is read as
// given, however far back it lies; only a number of months asks for the gap.
TEST(ReadoutRange, APeriodAfterROIsReadAsGiven)
{
  RangeJob j;
  const QDateTime from(QDate(2023, 9, 1), QTime(0, 0)), to(QDate(2023, 9, 16), QTime(0, 0));
  // The bar between two values marks a period, where the gap search form has a single number.
  j.ctx.gre_Settings.mst_RORange =
      QStringLiteral("RO:%1|%2").arg(ValueOfDateTime(from), 0, 'f', 6).arg(ValueOfDateTime(to), 0, 'f', 6);
  j.job.men_ArrRORange[3] = roInterval;
  j.ctx.gre_Parameter.mdo_ArrValue[3] = ValueOfDateTime(from);
  j.ctx.gre_Parameter.mdo_ArrValueHigh[3] = ValueOfDateTime(to);
  TRangeServices services;
  services.firstDbHole = [](const QString &, int, int, const QString &) {
    ADD_FAILURE() << "no gap search for a period";
    return QStringLiteral("15.01.2024");
  };
  TReadoutRange range(j.ctx, j.job, j.device, services);
  range.CreateParamsDevNo(QStringLiteral("12345678"));
  EXPECT_EQ(range.JobParameter().men_ArrRORange[3], roInterval);
  // As with any interval here, the last day is extended to 23:59:59.
  EXPECT_EQ(range.SetReadOutRange(3), QStringLiteral("3;2023-9-1,0:0:0;2023-9-16,23:59:59;10"));
}
