// Archive sets, date texts, the IEC speed and the top panels.
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

#include <gtest/gtest.h>

using namespace quorvel::readout;

namespace {

// Walks positions 1 to 55 and skips those GetActualNumArc refuses, so the result pins the order in
// which archives are read as well as the set of them.
QList<int> readingOrder(const QString &type)
{
  QList<int> out;
  for (int pos = 1; pos <= 55; ++pos)
    if (GetActualNumArc(type, pos))
      out << СonvertActualNumArc(type, pos);
  return out;
}

TEST(ReadoutHelpers, ArchiveSets)
{
  // The EK270 list is the EK290 list in the same order without 27, 23, 21, 22 and 36.
  EXPECT_EQ(readingOrder(QStringLiteral("EK290")), QList<int>({7, 27, 3, 23, 5, 4, 1, 21, 2, 22, 16, 36}));
  EXPECT_EQ(readingOrder(QStringLiteral("EK270")), QList<int>({7, 3, 5, 4, 1, 2, 16}));
  EXPECT_TRUE(GetActualNumArc(QString(), 21));
  EXPECT_EQ(ConvertActualNumArc(QStringLiteral("EK270"), 6), 0);
  // The filter is not tied to the reading order: 24 is kept for the EK290 although readingOrder
  // does not yield it. When the text is empty or a bracket is not closed, the result is "(-1)",
  // not an empty text.
  EXPECT_EQ(GetActualStrListArc(QStringLiteral("EK290"), QStringLiteral("(1)(24)(30)")), QStringLiteral("(1)(24)"));
  EXPECT_EQ(GetActualStrListArc(QStringLiteral("EK270"), QStringLiteral("(1)(24)(30)")), QStringLiteral("(1)"));
  EXPECT_EQ(GetActualStrListArc(QStringLiteral("EK270"), QString()), QStringLiteral("(-1)"));
  EXPECT_EQ(GetActualStrListArc(QStringLiteral("EK270"), QStringLiteral("(1")), QStringLiteral("(-1)"));
  EXPECT_FALSE(GetActualStrNumArc(QStringLiteral("EK290"), QStringLiteral("x")));
}

TEST(ReadoutHelpers, Dates)
{
  const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
  // The lower bound, midnight of 1 January 2000, is itself accepted, while a single second past
  // now is already refused.
  EXPECT_FALSE(ChekDate(QDateTime(QDate(1999, 12, 31), QTime(0, 0)), now));
  EXPECT_TRUE(ChekDate(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), now));
  EXPECT_FALSE(ChekDate(now.addSecs(1), now));
  // The fraction 123 is dropped and the date turned to day, month, year.
  EXPECT_EQ(GetSystDateTime(QStringLiteral("2024-03-05,07:08:09:123"), QLatin1Char(':')),
            QStringLiteral("05.03.2024 07:08:09"));
  EXPECT_EQ(ChkDateSeparator(QStringLiteral("05,03-2024/1\\2"), QLatin1Char('.')), QStringLiteral("05.03.2024.1.2"));
  EXPECT_EQ(ChkDmSeparator(QStringLiteral("3.5"), QLatin1Char(',')), QStringLiteral("3,5"));
  EXPECT_EQ(BeginOfMonth(now), QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
}

TEST(ReadoutHelpers, PortSpeedAndPanels)
{
  ReadoutContext ctx;
  QString init = QStringLiteral("9600,E,7,1,BIN");
  SetPortSpeed(ctx, init);
  // On a direct line only the speed changes, 9600 to 300; the character format and the BIN tail
  // stay.
  EXPECT_EQ(init, QStringLiteral("300,E,7,1,BIN"));
  EXPECT_EQ(ctx.gre_Settings.min_LIS, 200);
  ctx.gre_Settings.mbo_ViaModem = true;
  SetPortSpeed(ctx, init);
  // Through a modem the format changes as well, from E,7 to N,8. The text passed in is the result
  // of the first call.
  EXPECT_EQ(init, QStringLiteral("19200,N,8,1,BIN"));

  HeadlessControls controls;
  ctx.controls = &controls;
  DisableButton(ctx, QStringLiteral("pnlsldngvmdfrmsDevices"));
  const QString w = QStringLiteral("FormReadOut"), e = QStringLiteral("enabled");
  EXPECT_EQ(controls.value(w, QStringLiteral("img7"), e), QVariant(false));
  EXPECT_EQ(controls.value(w, QStringLiteral("pnlsldngvmdfrmsNodeReport1"), e), QVariant(false));
  // The panel named in the call gets no value of its own; only the other controls are switched.
  EXPECT_FALSE(controls.value(w, QStringLiteral("pnlsldngvmdfrmsDevices"), e).isValid());
  EnableButton(ctx, QStringLiteral("pnlsldngvmdfrmsDevices"));
  EXPECT_EQ(controls.value(w, QStringLiteral("img7"), e), QVariant(true));
  // Emptied first, so that the next check proves an unknown panel name sets nothing at all.
  controls.values.clear();
  DisableButton(ctx, QStringLiteral("otherPanel"));
  EXPECT_TRUE(controls.values.isEmpty());
}

}  // namespace
