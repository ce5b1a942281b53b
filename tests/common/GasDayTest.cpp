/*
 * Checks the gas day arithmetic, the stepping of times by interval type, and the text formats for
 * dates and numbers. A gas day starts at a given clock time, and its end is one millisecond before
 * the next start. IncTime also depends on the minute interval set through SetMinuteInterval, which
 * outlives the call, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "common/GasDay.h"
#include "common/Utils.h"

using namespace quorvel::common;

namespace {

QDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

}  // namespace

TEST(GasDay, DayAndMonthBoundaries)
{
    // The calendar date is kept and just the clock time replaced: 08:00 gives 10:00 of the same
    // day, not of the day before.
    EXPECT_EQ(StartOfGasDay(dt(2024, 3, 5, 8), GAS_BEGIN_10_HOURS), dt(2024, 3, 5, 10));
    EXPECT_EQ(StartOfGasDay(dt(2024, 3, 5, 23, 30), GAS_BEGIN_10_HOURS), dt(2024, 3, 5, 10));
    EXPECT_EQ(EndOfGasDay(dt(2024, 3, 5, 8), GAS_BEGIN_10_HOURS), dt(2024, 3, 6, 9, 59, 59, 999));
    // A boundary of midnight makes the gas day the calendar day.
    EXPECT_EQ(StartOfGasDay(dt(2024, 3, 5, 8), QTime(0, 0)), dt(2024, 3, 5));
    EXPECT_EQ(EndOfGasDay(dt(2024, 3, 5, 8), QTime(0, 0)), dt(2024, 3, 5, 23, 59, 59, 999));

    EXPECT_EQ(StartOfGasMonth(dt(2023, 2, 17, 13), GAS_BEGIN_10_HOURS), dt(2023, 2, 1, 10));
    EXPECT_EQ(EndOfGasMounth(dt(2023, 2, 17, 13), GAS_BEGIN_10_HOURS), dt(2023, 3, 1, 9, 59, 59, 999));
    // The end lies in the following month, so December runs into the next year.
    EXPECT_EQ(EndOfGasMounth(dt(2024, 12, 3), GAS_BEGIN_10_HOURS), dt(2025, 1, 1, 9, 59, 59, 999));
}

TEST(GasDay, IncTimeSteps)
{
    SetMinuteInterval(3);
    // A day that the target month lacks becomes its last day: 31 January gives 28 February, or 29
    // in a leap year.
    EXPECT_EQ(IncTime(dt(2023, 1, 31, 10), itMonth), dt(2023, 2, 28, 10));
    EXPECT_EQ(IncTime(dt(2024, 1, 31, 10), itMonth), dt(2024, 2, 29, 10));
    EXPECT_EQ(IncTime(dt(2024, 2, 29, 10), itYear), dt(2025, 2, 28, 10));
    EXPECT_EQ(IncTime(dt(2024, 12, 31, 10), itDay), dt(2025, 1, 1, 10));
    EXPECT_EQ(IncTime(dt(2024, 3, 5, 23, 30), itHour), dt(2024, 3, 6, 0, 30));
    // Uses the 3 minutes set above: 23:58 becomes 00:01 of the next day.
    EXPECT_EQ(IncTime(dt(2024, 3, 5, 23, 58), itInterval), dt(2024, 3, 6, 0, 1));
    // Puts 60 back so that later tests do not run with 3.
    SetMinuteInterval(60);

    try {
        IncTime(dt(2024, 3, 5), itUnknown);
        FAIL() << "no error";
    } catch (const EDateTimeError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не указан тип интервала"));
    }
}

TEST(GasDay, IncTimeKeepsClockAcrossDaylightSaving)
{
    // 31.03.2024 02:00 does not exist in Berlin; the clock arithmetic still steps one hour a day.
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        GTEST_SKIP() << "no time-zone data";
    QDateTime start(QDate(2024, 3, 30), QTime(10, 0), berlin);
    EXPECT_EQ(IncTime(start, itDay).time(), QTime(10, 0));
    EXPECT_EQ(IncTime(start, itDay).date(), QDate(2024, 3, 31));
}

TEST(GasDay, Formats)
{
    EXPECT_EQ(FormatDateTimeAsQuorvelLong(dt(2024, 3, 5, 7, 8, 9)), QStringLiteral("05.03.2024 07:08:09"));
    EXPECT_EQ(FormatDateTimeAsQuorvelMidi(dt(2024, 3, 5, 17, 8, 9)), QStringLiteral("05.03.24 17:08:09"));

    const QString sep = QLocale().decimalPoint();
    // Null, typed or not, is shown as a long dash.
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("#0.0000"), QVariant()), QString(QChar(0x2014)));
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("#0.00"), QVariant(QMetaType::fromType<double>())),
              QString(QChar(0x2014)));
    // Text with a decimal comma is accepted as a number; the output uses the locale's separator.
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("#0.00"), QStringLiteral("1,5")), "1" + sep + "50");
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("#0.0000"), 2.0 / 3.0), "0" + sep + "6667");
    // A negative value that rounds to zero loses its minus sign.
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("#0.00"), -0.001), "0" + sep + "00");
    // The # digit is optional, so no trailing zero is added.
    EXPECT_EQ(FormatFloatOrNull(QStringLiteral("0.0#"), 12.5), "12" + sep + "5");
    EXPECT_THROW(FormatFloatOrNull(QStringLiteral("#0.00"), QStringLiteral("abc")), ConversionError);
}
