// The empty date, date-time numbers and the access window of a device.

#include "common/DateWindows.h"

#include <gtest/gtest.h>

using namespace quorvel::common;

TEST(DateWindows, AccessWindow)
{
  const auto at = [](int h, int m) { return QDateTime(QDate(2024, 6, 1), QTime(h, m)); };
  // Limits are minutes of the day. Access ends ten minutes early: 1020 is 17:00, so 16:49 is in
  // and 16:50 is out. A start above the end crosses midnight. Equal limits and 0 to 1440 admit
  // even late moments, while an end of 5 leaves no access in the cases tried.
  struct Case {
    int start, end;
    QDateTime moment;
    bool in;
  } cases[] = {
      {480, 1020, at(16, 49), true},   {480, 1020, at(16, 50), false}, {480, 1020, at(7, 59), false},
      {480, 1020, at(8, 0), true},     {1320, 360, at(23, 30), true},  {1320, 360, at(5, 49), true},
      {1320, 360, at(5, 50), false},   {1320, 360, at(12, 0), false},  {600, 600, at(3, 0), true},
      {0, 1440, at(23, 59), true},     {0, 5, at(0, 1), false},        {1320, 5, at(23, 0), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsTimeInAccessWindow(c.start, c.end, c.moment), c.in)
        << c.start << "-" << c.end << " at " << c.moment.toString().toStdString();
}

TEST(DateWindows, EmptyDateAndDateNumbers)
{
  EXPECT_EQ(GetEmptyDate(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  EXPECT_TRUE(IsEmptyDate(GetEmptyDate()));
  EXPECT_TRUE(IsEmptyDate(QDateTime()));
  EXPECT_TRUE(IsEmptyDate(QDateTime(QDate(1899, 1, 1), QTime(0, 0))));
  EXPECT_FALSE(IsEmptyDate(GetEmptyDate().addSecs(1)));
  // Counts days from 30.12.1899: 1 January 1900 is day 2, and noon adds one half. Zero converts
  // back to an invalid date-time.
  EXPECT_DOUBLE_EQ(ValueOfDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
  EXPECT_EQ(DateTimeOfValue(45323.5), QDateTime(QDate(2024, 2, 1), QTime(12, 0)));
  EXPECT_FALSE(DateTimeOfValue(0).isValid());
}
