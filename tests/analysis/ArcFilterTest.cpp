/*
 * Checks the archive event catalogue and the SQL condition built from chosen event codes. The
 * conditions are compared as literal text, so spacing and the order of the OR terms count as well.
 * No database is opened.
 */
#include <gtest/gtest.h>

#include "analysis/ArcFilter.h"
#include "common/Error.h"

#include <QSet>

using namespace quorvel::analysis;

TEST(ArcFilter, CatalogueCategoriesAndCodes)
{
    const QList<TEventCategory> &c = ArchiveEventCatalogue();
    ASSERT_EQ(c.size(), 12);
    EXPECT_EQ(c.first().Name, QStringLiteral("Архив"));
    EXPECT_EQ(c.last().Name, QStringLiteral("Энергия"));
    int nodes = 0;
    QSet<QString> distinct;
    for (const TEventCategory &category : c) {
        nodes += int(category.Codes.size());
        for (const QString &code : category.Codes) {
            EXPECT_TRUE(IsArchiveEventCode(code)) << code.toStdString();
            distinct.insert(code);
        }
    }
    // The first figure counts entries per category, the second distinct codes: 355 - 346 = 9
    // entries repeat a code already listed.
    EXPECT_EQ(nodes, 355);
    EXPECT_EQ(distinct.size(), 346);
}

TEST(ArcFilter, ConditionsPerField)
{
    const QStringList two{QStringLiteral("0x8103"), QStringLiteral("0x8104")};
    // Quoted fields compare the code's text, unquoted ones its decimal value: 0x8103 = 32768 + 259
    // = 33027. An inactive filter passes all rows with 1=1.
    const struct {
        const char *field;
        bool quoted, active;
        QStringList codes;
        const char *expected;
    } cases[] = {
        {"ISTAE", true, true, two, "ISTAE = '0x8103' OR ISTAE = '0x8104'"},
        {"SysEvent", false, true, two, "SysEvent = 33027 OR SysEvent = 33028"},
        {"i.StAe", true, false, two, "1=1"},
        {"ISTAE", true, true, {}, "ISTAE = 'TRASH'"},
        {"SysEvent", false, true, {}, "SysEvent = -1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildEventFilterExpression(QLatin1String(c.field), c.quoted, c.active, c.codes),
                  QLatin1String(c.expected));
    // Codes become part of the SQL text, so a short code, a missing prefix, a non-hex digit and
    // trailing SQL must throw.
    for (const char *bad : {"0x81", "8103", "0x81G3", "0x8103' OR 1=1 --"})
        EXPECT_THROW(BuildEventFilterExpression(QStringLiteral("ISTAE"), true, true, {QLatin1String(bad)}),
                     quorvel::common::Error)
            << bad;
}
