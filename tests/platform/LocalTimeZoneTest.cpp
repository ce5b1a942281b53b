#include "platform/LocalTimeZone.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace {

// Restores TZ as it was when the test began.
struct SavedTz
{
    SavedTz() : was(std::getenv("TZ") != nullptr), value(qgetenv("TZ")) {}
    ~SavedTz()
    {
        if (was)
            qputenv("TZ", value);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    bool was;
    QByteArray value;
};

// Local offsets over a year, a day apart, as the C library gives them now.
QList<int> offsetsOverAYear()
{
    QList<int> out;
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (int day = 0; day < 366; ++day)
        out << start.addDays(day).toLocalTime().offsetFromUtc();
    return out;
}

}  // namespace

TEST(LocalTimeZone, AnUnsetZoneNamesTheSystemFileAndGivesTheSameTimes)
{
    const SavedTz saved;
    qunsetenv("TZ");
    ::tzset();
    const QList<int> before = offsetsOverAYear();
    quorvel::platform::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(offsetsOverAYear(), before);
}

TEST(LocalTimeZone, AZoneTheUserSetStays)
{
    const SavedTz saved;
    qputenv("TZ", "Europe/Berlin");
    quorvel::platform::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));
}
