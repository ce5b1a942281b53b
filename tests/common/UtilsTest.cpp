/*
 * Checks the common helpers for text conversion, variant arithmetic, names, colours, versions and
 * file publishing, together with the in-memory text grid. Most tests are tables of inputs and
 * exact results, so they also fix the wording of the conversion errors. The grid is tested first
 * by hand-picked cells and then against a plain table that goes through the same random
 * operations. The publishing test works in a temporary folder and passes in its own wait function,
 * which lets it measure the time spent waiting.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QSqlField>

#include "QuorvelVersion.h"
#include "common/TextGrid.h"
#include "common/Utils.h"

#include <random>

using namespace quorvel::common;

namespace {
// Returns the message of a ConversionError, or "no error" if the call succeeds. An exception of
// another type is not caught here and fails the test.
template <typename F>
QString errorOf(F f)
{
    try {
        f();
    } catch (const ConversionError &e) {
        return e.message();
    }
    return "no error";
}
}  // namespace

TEST(Utils, DateConversion)
{
    EXPECT_FALSE(EnsureStrToVarDate("").isValid());
    // Separators with only blanks between them, as an unfilled date mask leaves them, count as no
    // date and not as a wrong one.
    EXPECT_FALSE(EnsureStrToVarDate("  .  .    ").isValid());
    EXPECT_EQ(EnsureStrToVarDate("05.03.2024").toDate(), QDate(2024, 3, 5));
    // A two-digit year is placed in this century: 24 becomes 2024.
    EXPECT_EQ(EnsureStrToVarDate("5.3.24").toDate(), QDate(2024, 3, 5));
    // The shape is right but February has no day 31, so the calendar is checked as well as the
    // format.
    EXPECT_EQ(errorOf([] { EnsureStrToVarDate("31.02.2024"); }), "Неправильная дата: '31.02.2024'");
    EXPECT_EQ(errorOf([] { EnsureStrToVarDate("2024-03-05"); }), "Неправильная дата: '2024-03-05'");
}

TEST(Utils, TimeConversion)
{
    // Empty text means midnight here, unlike the date conversion, which returns an invalid variant
    // for it.
    EXPECT_EQ(EnsureStrToTime(""), QTime(0, 0));
    EXPECT_EQ(EnsureStrToTime("10:05"), QTime(10, 5));
    EXPECT_EQ(EnsureStrToTime("23:59:58"), QTime(23, 59, 58));
    EXPECT_EQ(errorOf([] { EnsureStrToTime("25:00"); }), "Неправильное время: '25:00'");
}

TEST(Utils, IntegerAndFloatConversion)
{
    // Blank text and these placeholders mean "no value": the result is an invalid variant and no
    // error is raised.
    for (const char *nullText : {"", "  ", "???", "{··}", " ??? "})
        EXPECT_FALSE(EnsureStrToVarInt(QString::fromUtf8(nullText)).isValid()) << nullText;
    EXPECT_EQ(EnsureStrToVarInt(" -42 ").toInt(), -42);
    EXPECT_EQ(errorOf([] { EnsureStrToVarInt("4x"); }), "Неправильное целое: '4x'");

    for (const char *nullText : {"", ".", ",", " , "})
        EXPECT_FALSE(EnsureStrToVarFloat(nullText).isValid()) << nullText;
    EXPECT_DOUBLE_EQ(EnsureStrToVarFloat("1,5").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(EnsureStrToVarFloat(" 2.25 ").toDouble(), 2.25);
    // The plain float form has no way to return a null, so text without digits becomes 0.0.
    EXPECT_DOUBLE_EQ(EnsureStrToFloat(","), 0.0);
    // The message shows points where the input had commas, because the commas are replaced before
    // the number is parsed.
    EXPECT_EQ(errorOf([] { EnsureStrToVarFloat("1,2,3"); }), "Неправильное дробное: '1.2.3'");
}

TEST(Utils, VariantArithmetic)
{
    // A null counts as zero next to a number, but two nulls stay null and do not become 0.
    EXPECT_FALSE(SumVariantsAsFloat(QVariant(), QVariant()).isValid());
    EXPECT_DOUBLE_EQ(SumVariantsAsFloat(QVariant(), 2).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(SumVariantsAsFloat(1.5, 2).toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(Convert2Celsius(20.0).toDouble(), 20.0);
    // 20.0 and 193.15 come back unchanged, while 293.15 is taken as Kelvin: 293.15 - 273.15 = 20.
    // That subtraction is not exact in binary, hence the tolerance.
    EXPECT_DOUBLE_EQ(Convert2Celsius(193.15).toDouble(), 193.15);
    EXPECT_NEAR(Convert2Celsius(293.15).toDouble(), 20.0, 1e-9);
    EXPECT_FALSE(Convert2Celsius(QVariant()).isValid());
}

TEST(Utils, SmallTexts)
{
    EXPECT_EQ(BooleanToRusStr(true), "Да");
    EXPECT_EQ(BooleanToRusStr(false), "Нет");
    EXPECT_EQ(FormatPeriodInBrackets("dd.MM.yyyy", QDateTime(QDate(2024, 1, 2), QTime()),
                                     QDateTime(QDate(2024, 2, 3), QTime())),
              "[02.01.2024-03.02.2024]");
    EXPECT_EQ(StartOfHour(QDateTime(QDate(2024, 1, 2), QTime(10, 59, 58, 123))),
              QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    // Removal goes on until no match is left: "aabb" loses its middle "ab", the remainder "ab" is
    // a new match, and the result is empty.
    EXPECT_EQ(DeleteAllSubstrings("ab", "aabb"), "");
    EXPECT_EQ(DeleteAllSubstrings("ab", "xabyab"), "xy");
    // Positions count from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(LastPos("ab", "abxab"), 4);
    EXPECT_EQ(LastPos("q", "abxab"), 0);
    EXPECT_EQ(DegreeNotation("K", false), "K");
    EXPECT_EQ(DegreeNotation("K", true), "[K]");
    EXPECT_EQ(DegreeNotation("F", true), "[°F]");
    EXPECT_EQ(DegreeNotation("с", false), "°с");
    EXPECT_EQ(DegreeNotation("Ф", false), "°Ф");
}

TEST(Utils, UpperBinaryBit)
{
    // Gives the number of the highest set bit counted from 1, and 0 for zero: 255 fills eight
    // bits, 256 needs the ninth. A negative value is read by its bit pattern, so -1 gives 32.
    const std::pair<qint32, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {0x7FFFFFFF, 31}, {-1, 32}};
    for (const auto &[value, bit] : cases)
        EXPECT_EQ(GetUpperBinaryBit(value), bit) << value;
}

TEST(Utils, UniqueNames)
{
    QString root;
    int suffix = -1;
    GetRootAndSuffix("Device (3)", root, suffix);
    EXPECT_EQ(root, "Device");
    EXPECT_EQ(suffix, 3);
    // None of these ends in a bracketed number after a root: the root is missing, the brackets
    // hold no digits, or the closing bracket is absent. The whole text then becomes the root, with
    // suffix 0.
    for (const char *plain : {"(3)", "ab(x)", "Dev", "A (3", "()abc)"}) {
        GetRootAndSuffix(plain, root, suffix);
        EXPECT_EQ(root, plain);
        EXPECT_EQ(suffix, 0);
    }
    // The old suffix is dropped before the search, so the bare root is returned whenever it is
    // free, even though "Device (3)" was free too.
    EXPECT_EQ(EnsureUniqueName("Device (3)", {}), "Device");
    EXPECT_EQ(EnsureUniqueName("Device (3)", {"Device"}), "Device (1)");
    // Names are compared without regard to case: "device" occupies "Device", 1 and 2 are taken, so
    // 3 is the first free suffix.
    EXPECT_EQ(EnsureUniqueName("Device", {"device", "Device (1)", "Device (2)"}), "Device (3)");
}

TEST(Utils, ColoursAndVersions)
{
    // Each colour byte is scaled by itself: at 50 percent C8 becomes 64, 64 becomes 32 and 32
    // becomes 19.
    EXPECT_EQ(DarkenColor(0x00C86432, 50), 0x00643219u);
    EXPECT_EQ(LightenColor(0x00000000, 100), 0x00FFFFFFu);
    // Lightening moves each byte towards FF: half way from 00 is 127.5, rounded up to 80 hex, and
    // FF stays as it is.
    EXPECT_EQ(LightenColor(0x000000FF, 50), 0x008080FFu);
    EXPECT_EQ(SuiteVersionText(), QString(quorvel::kSuiteVersion) + ".0");
    EXPECT_EQ(GetFileVersion(QCoreApplication::applicationFilePath()), SuiteVersionText());
    // Every program of the build carries the marker, also one that links no more than the common library.
    EXPECT_EQ(GetFileVersion(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram")), SuiteVersionText());
    // A file without the version marker and a file that does not exist both give empty text, not
    // an error.
    EXPECT_EQ(GetFileVersion("/etc/hostname"), "");
    EXPECT_EQ(GetFileVersion("/no/such/file"), "");
    EXPECT_EQ(WhatWindowsIsInstalled(), "");
    // Set directly before the call, because the function reads errno and any library call in
    // between could change it.
    errno = ENOENT;
    EXPECT_TRUE(GetLastWindowsErrorText().startsWith(QString::number(ENOENT) + ":WinErr:"));
}

TEST(Utils, DataFieldNames)
{
    QSqlRecord record;
    record.append(QSqlField("DEVNUM"));
    record.append(QSqlField("NAME"));
    EXPECT_EQ(GetDataFieldNames(record), "DEVNUM;NAME;");
}

// The grid in memory keeps every cell where it was set, in any order; a shorter row count or column count drops
// what lies beyond; a cell's own separator character is dropped.
TEST(MemoryGridTest, CellsAreKeptWhereTheyWereSet)
{
    quorvel::common::MemoryGrid grid;
    grid.setColumnCount(4);
    grid.setRowCount(3);
    grid.setCell(2, 1, QStringLiteral("c"));
    grid.setCell(0, 1, QStringLiteral("a"));
    // The literal is split because a hex escape takes all hex digits that follow; unsplit, the "e"
    // would become part of the character code.
    grid.setCell(3, 1, QStringLiteral("d\x1F" "e"));
    grid.setCell(2, 1, QStringLiteral("longer c"));
    // Column 4 of four and row 3 of three are just past the end: the writes are ignored and the
    // grid does not grow.
    grid.setCell(4, 1, QStringLiteral("outside"));
    grid.setCell(0, 3, QStringLiteral("outside"));
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("a"));
    EXPECT_EQ(grid.cell(1, 1), QString());
    EXPECT_EQ(grid.cell(2, 1), QStringLiteral("longer c"));
    EXPECT_EQ(grid.cell(3, 1), QStringLiteral("de"));
    EXPECT_EQ(grid.cell(0, 2), QString());
    EXPECT_EQ(grid.rowCount(), 3);
    // Rows with no more cells than the new count keep them whole.
    grid.setCell(0, 0, QStringLiteral("x"));
    grid.setCell(0, 2, QStringLiteral("p"));
    grid.setCell(1, 2, QStringLiteral("q"));
    grid.setColumnCount(2);
    EXPECT_EQ(grid.cell(2, 1), QString());
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("x"));
    EXPECT_EQ(grid.cell(1, 2), QStringLiteral("q"));
    // Widening again must bring back empty cells, not the text that the narrower count cut off.
    grid.setColumnCount(4);
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("a"));
    EXPECT_EQ(grid.cell(2, 1), QString());
    grid.setRowCount(1);
    EXPECT_EQ(grid.cell(0, 1), QString());
}

// A grid of thousands of rows, set, read, shrunk and grown in random order across its blocks of rows, holds
// what a plain table of its cells holds; cells of any text, separator, line breaks and NULs among them.
TEST(MemoryGridTest, AGridOfManyRowsHoldsWhatATableOfItsCellsHolds)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(119);
    const QString texts[] = {QString(), QStringLiteral("01.01.2020 07:00:00"), QStringLiteral("0.040000"),
                             QStringLiteral("Поправка времени вперед "), QString(QChar(0)) + QStringLiteral("\r\n\n"),
                             QString(3000, QChar(u'я'))};
    quorvel::common::MemoryGrid grid;
    // The plain table is the reference. It starts at five rows of five columns, the size the grid
    // has without being set.
    QList<QStringList> table(5, QStringList(5));
    // Column 5 lies outside the grid and must read as empty. QList::value returns a default for a
    // bad index, so rows before the first or past the last are expected to be empty too.
    auto check = [&](int row) {
        for (int column = 0; column < 6; ++column)
            ASSERT_EQ(grid.cell(column, row), column < 5 ? table.value(row).value(column) : QString())
                << column << ", " << row;
    };
    for (int step = 0; step < 15000; ++step) {
        const int rows = int(table.size());
        // Out of 1000, values 0 to 2 resize the grid, 3 to 699 write a cell, of which 3 to 19 also
        // add a row, and the remaining 300 compare one row.
        const int choice = int(random() % 1000);
        if (choice < 3) {
            const int count = int(random() % 3000);
            grid.setRowCount(count);
            table.resize(count, QStringList(5));
        } else if (choice < 700) {
            // Most writes go to the last rows, as a reader appends them.
            const int row = choice < 500 && rows > 0 ? rows - 1 - int(random() % 3) : int(random() % (rows + 2));
            const int column = int(random() % 5);
            const QString &text = texts[random() % std::size(texts)];
            grid.setCell(column, row, text);
            // The chosen row may be outside: with one row, 1 - 1 - 2 gives -2, and the other
            // formula reaches rows + 1. The grid has to ignore such writes, so the table skips
            // them.
            if (row >= 0 && row < rows)
                table[row][column] = text;
            if (choice < 20) {
                grid.setRowCount(rows + 1);
                table.append(QStringList(5));
            }
        } else {
            // The range runs from -1 to the row count, one row beyond either end.
            check(int(random() % (rows + 2)) - 1);
        }
        ASSERT_EQ(grid.rowCount(), table.size());
    }
    for (int row = 0; row < grid.rowCount(); ++row)
        check(row);
    // Cut to its title row, then grown to 100,000 rows of a reader's cells.
    grid.setRowCount(1);
    // Row 0 is the title row, hence one more than 100,000. Column 2 is not written below and must
    // be empty, so old text must not reappear in the regrown rows.
    grid.setRowCount(100001);
    for (int row = 1; row <= 100000; ++row) {
        grid.setCell(0, row, QStringLiteral("%1").arg(row));
        grid.setCell(1, row, QStringLiteral("%1.000000").arg(row % 40));
    }
    for (int row = 1; row <= 100000; ++row) {
        ASSERT_EQ(grid.cell(0, row), QStringLiteral("%1").arg(row));
        ASSERT_EQ(grid.cell(1, row), QStringLiteral("%1.000000").arg(row % 40));
        ASSERT_EQ(grid.cell(2, row), QString());
    }
}

// Files finished in the same second are published under names of successive moments, none over another; a folder
// that takes no file leaves the file where it was.
TEST(UtilsTest, FilesArePublishedUnderMomentNamesNeverOverAnother)
{
    QTemporaryDir dir;
    const auto make = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return f.fileName();
    };
    int waited = 0;
    // Really sleeps, so that the clock moves on to the next free name, and adds up the time asked
    // for.
    const auto wait = [&](int ms) {
        waited += ms;
        QThread::msleep(ulong(ms));
    };
    QStringList published;
    for (const char *content : {"first", "second", "third"})
        published << PublishUnderMomentName(make(QStringLiteral("work"), content), dir.path(), QStringLiteral("P_"),
                                            QStringLiteral(".tf"), wait, 20);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/P_\\d{12}\\.tf$")).match(published[i]).hasMatch()) << published[i].toStdString();
        QFile f(published[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(i == 0 ? "first" : i == 1 ? "second" : "third"));
    }
    // A set drops duplicates, so a size of three proves that all the names differ.
    EXPECT_EQ(QSet<QString>(published.begin(), published.end()).size(), 3);
    EXPECT_GE(waited, 250) << "a name taken waits for the next moment";

    const QString kept = make(QStringLiteral("kept"), "x");
    EXPECT_TRUE(PublishUnderMomentName(kept, dir.filePath(QStringLiteral("missing")), QStringLiteral("P_"), QStringLiteral(".tf"),
                                       wait, 20)
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(kept));
}
