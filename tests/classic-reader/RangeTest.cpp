/*
 * Checks how a tagged range text becomes a read mode and limits in the readout record, how
 * CreateParams fills a whole record from the settings, and which codes the cipher checks return.
 * The range tests share a fixture that owns context, log and record. CheckRoRange writes into that
 * record, so cases that must not see earlier results take a new fixture.
 */
#include <gtest/gtest.h>

#include "classic-reader/CheckCorrectData.h"
#include "classic-reader/ClassicRange.h"
#include "comm/RecordingLog.h"
#include "common/DateWindows.h"
#include "common/Utils.h"

using namespace quorvel;
using namespace quorvel::classic_reader;
using readout::TRoRange;

namespace {

// ctx.log points into the same object, so a copied fixture would still log into the original.
struct Range {
  Range()
  {
    ctx.log = &log;
    ctx.gre_Settings.mst_fromRORange = QStringLiteral("TA:45000");
    ctx.gre_Settings.mst_toRORange = QStringLiteral("TA:45010,25");
  }
  int check(const QString &text, int n = 3) { return CheckRoRange(ctx, p, text, n); }
  readout::ReadoutContext ctx;
  quorvel::testing::RecordingLog log;
  TReadoutParameter p;
};

}  // namespace

TEST(ClassicRange, TagsSetTheModeAndLimitsOfTheArchive)
{
  struct Case {
    QString text;
    TRoRange mode;
    double limit;
  };
  // The suffix picks the unit of LA: d is days, m months, none hours. A lower-case tag works too,
  // a decimal comma counts as a point, and RO drops its number: RO:5 gives limit 0.
  for (const Case &c : {Case{"LA:12d", readout::roLastDays, 12}, Case{"LA:5", readout::roLastHours, 5},
                        Case{"la:3m", readout::roLastMonth, 3}, Case{"MO:1", readout::roWithMode, 1},
                        Case{"TO:45000,5", readout::roUntil, 45000.5}, Case{"RO:5", readout::roUntil, 0}}) {
    Range r;
    ASSERT_EQ(r.check(c.text), 0) << c.text.toStdString();
    EXPECT_EQ(r.p.men_ArrRORange[3], c.mode) << c.text.toStdString();
    EXPECT_EQ(r.p.men_RORange, c.mode);
    EXPECT_DOUBLE_EQ(r.p.mdo_ArrValue[3], c.limit) << c.text.toStdString();
  }
  Range la;
  la.check(QStringLiteral("LA:2h"));
  EXPECT_TRUE(la.log.lines.contains(QStringLiteral("M main518_LA LA")));

  Range ta;
  ASSERT_EQ(ta.check(QStringLiteral("TA:45005")), 0);
  // The 45005 in the text is not used as a limit; both ends come from the from and to settings.
  EXPECT_EQ(ta.p.men_ArrRORange[3], readout::roInterval);
  EXPECT_DOUBLE_EQ(ta.p.mdo_ArrValue[3], 45000);
  EXPECT_DOUBLE_EQ(ta.p.mdo_ArrValueHigh[3], 45010.25);
}

TEST(ClassicRange, UnknownTagsAndBadArguments)
{
  Range r;
  EXPECT_EQ(r.check(QStringLiteral("XX:1")), 10);
  EXPECT_EQ(r.p.men_ArrRORange[3], TReadoutParameter().men_ArrRORange[3]);
  EXPECT_EQ(r.p.men_RORange, readout::roNone);
  // A to setting whose tag is not TA is refused with code 10, while a number that cannot be read
  // throws.
  r.ctx.gre_Settings.mst_toRORange = QStringLiteral("MO:1");
  EXPECT_EQ(r.check(QStringLiteral("TA:45005")), 10);
  EXPECT_THROW(r.check(QStringLiteral("MO:7")), common::ConversionError);
  EXPECT_THROW(r.check(QStringLiteral("TO:yesterday")), common::ConversionError);
  r.ctx.gre_Settings.mst_toRORange = QStringLiteral("TA:later");
  EXPECT_THROW(r.check(QStringLiteral("TA:1")), common::ConversionError);

  QString text = QStringLiteral("1,5,7"), result;
  // Only the first comma is replaced, in the source text as well as in the result.
  ReplaceComma(text, result);
  EXPECT_EQ(text, "1.5,7");
  EXPECT_EQ(result, "1.5,7");
}

TEST(ClassicRange, CreateParamsFillsTheRecordAndResumesTheInterruptedArchive)
{
  Range r;
  comm::TSettings &s = r.ctx.gre_Settings;
  s.mst_RORange = QStringLiteral("LA:12d");
  s.mbo_AutoAdjTime = true;
  CreateParams(r.ctx, r.p);
  EXPECT_EQ(r.p.mse_ROObjects, 23u);
  EXPECT_TRUE(r.p.mbo_OnlyUsedArcs);
  EXPECT_FALSE(r.p.mbo_IgnoreParity);
  EXPECT_EQ(r.p.min_DTQuality, 0);
  EXPECT_TRUE(r.p.mbo_AdjTime);
  EXPECT_FALSE(r.p.mbo_CheckTime);
  EXPECT_EQ(r.p.min_Limit, 10);
  for (const int n : {1, 3, 16, 27, 36})
    EXPECT_EQ(r.p.men_ArrRORange[n], readout::roLastDays) << n;
  EXPECT_EQ(r.p.men_ArrRORange[6], TReadoutParameter().men_ArrRORange[6]);  // no archive 6

  const QDateTime reached(QDate(2025, 2, 3), QTime(4, 0));
  // With an archive marked as interrupted, archive 3 resumes at the time it reached, while archive
  // 4 keeps the LA:12d of the settings.
  s.min_CurrentSession = 1;
  s.min_CurrentArc = 3;
  s.mar_CurrentValue[3] = reached;
  TReadoutParameter repeat;
  CreateParams(r.ctx, repeat);
  EXPECT_EQ(repeat.men_ArrRORange[3], readout::roUntil);
  EXPECT_DOUBLE_EQ(repeat.mdo_ArrValue[3], common::ValueOfDateTime(reached));
  EXPECT_EQ(repeat.men_ArrRORange[4], readout::roLastDays);
}

TEST(CheckCorrectData, CodesOfTheThreeChecks)
{
  // A positive code is the 1-based place of the first bad character: the A in 1234567A gives 8.
  // Otherwise -2 is accepted, -1 too long, -3 too short and 0 empty. The hex check takes a short
  // FF, but refuses a lower-case a.
  EXPECT_EQ(CheckCipher(QStringLiteral("1234567"), 8), -3);
  EXPECT_EQ(CheckCipher(QStringLiteral("1234567A"), 8), 8);
  EXPECT_EQ(CheckCipher(QStringLiteral("12345678"), 8), -2);
  EXPECT_EQ(CheckCipher(QStringLiteral("123456789"), 8), -1);
  EXPECT_EQ(CheckCipher(QString(), 8), 0);
  EXPECT_EQ(CheckHexCipher(QStringLiteral("0a"), 8), 2);
  EXPECT_EQ(CheckHexCipher(QStringLiteral("FF"), 8), -2);
  EXPECT_EQ(CheckAlphaCipher(QStringLiteral("User"), 12), 1);
  EXPECT_EQ(CheckAlphaCipher(QStringLiteral("user1"), 12), -2);
  EXPECT_EQ(CheckAlphaCipher(QStringLiteral("abcdefghijklm"), 12), -1);
}
