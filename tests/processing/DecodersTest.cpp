/*
 * Checks the functions that turn fixed-width text fields of device files into numbers, dates, type
 * names and versions, and the search for a device number in a raw file. The decoders are called
 * directly on short strings, and a number of malformed fields must raise ConversionError. The
 * search works on files, so its test writes small ones into a temporary folder and compares the
 * number found, with -1 standing for none. Some decoders take their separators from a
 * FormatSettings argument, so the expected text depends on the settings passed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/Conversions.h"
#include "common/Win1251.h"
#include "processing/Decoders.h"
#include "processing/DevNumFromFile.h"
#include "support/ProgramFolder.h"

using namespace quorvel::processing;
using quorvel::common::ConversionError;
using quorvel::testsupport::writeBytes;

TEST(Decoders, NumberFields)
{
    const QList<std::pair<QString, double>> bf{{"123456780002", 12.345678}, {"125000000101", 0.0125},
                                               {"100000000500", 10000}, {"100000009900", 0.1 / 1}};
    // Eight digits form the fraction, the next two give the sign of the exponent and the last two
    // its size: 0.12345678 * 10^2 = 12.345678.
    EXPECT_DOUBLE_EQ(decodeBF(bf[0].first), bf[0].second);
    // Sign "01" makes the exponent negative: 0.125 * 10^-1 = 0.0125.
    EXPECT_DOUBLE_EQ(decodeBF(bf[1].first), bf[1].second);
    EXPECT_DOUBLE_EQ(decodeBF(bf[2].first), 0.1);  // sign "05" is negative: 0.1E-00
    EXPECT_THROW(decodeBF(QStringLiteral("1234567800")), ConversionError);  // no exponent digits
    EXPECT_THROW(decodeBF(QStringLiteral("12x4567800-1")), ConversionError);

    // The value is 10^(code - 2), so "03" gives 10 and "-1" gives 0.001. Code 99 is the exception
    // and stands for 99 itself; blanks around a code are ignored.
    const QList<std::pair<QString, double>> cp{{" 99 ", 99.0}, {"02", 1.0}, {"03", 10.0}, {"00", 0.01}, {"-1", 0.001}};
    for (const auto &[code, value] : cp)
        EXPECT_DOUBLE_EQ(DecodeCP(code), value) << code.toStdString();
    EXPECT_THROW(DecodeCP(QStringLiteral("x")), ConversionError);

    EXPECT_EQ(replDecDel(QStringLiteral("1.2.3")), QStringLiteral("1.2.3"));
    quorvel::common::FormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(replDecDel(QStringLiteral("1.2.3"), comma), QStringLiteral("1,2.3"));  // only the first point
    // The field is written with a point whatever the settings say, so it must convert under comma
    // settings too.
    EXPECT_DOUBLE_EQ(StrToFloatP(QStringLiteral("12.5"), comma), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatP(QStringLiteral("12.5")), 12.5);
    EXPECT_THROW(StrToFloatP(QStringLiteral("1.2.3")), ConversionError);

    // Numbers up to 2147483647, the largest signed 32-bit value, stay whole. One more and only the
    // last nine digits remain: 2147483648 becomes 147483648.
    const QList<std::pair<QString, qint64>> devs{{"2147483647", 2147483647}, {"2147483648", 147483648},
                                                 {"12345678901", 345678901}, {"-5", -5}};
    for (const auto &[text, value] : devs)
        EXPECT_EQ(TruncateDevNumber(text), value) << text.toStdString();
    EXPECT_THROW(TruncateDevNumber(QStringLiteral("12a")), ConversionError);
}

TEST(Decoders, TextFields)
{
    // The version is the third and fourth characters joined by a point; a field too short for them
    // leaves the bare point and raises nothing.
    EXPECT_EQ(GetSWVers(QStringLiteral("9234")), QStringLiteral("3.4"));
    EXPECT_EQ(GetSWVers(QStringLiteral("92")), QStringLiteral("."));
    EXPECT_EQ(GetTimeStr(QStringLiteral("120530"), 2), QStringLiteral("12:05:30"));
    EXPECT_EQ(GetDateStr(QStringLiteral("210315"), 2), QStringLiteral("15.03.21"));
    quorvel::common::FormatSettings slash;
    slash.DateSeparator = QLatin1Char('/');
    // With a separator other than the point the field comes back undecoded.
    EXPECT_EQ(GetDateStr(QStringLiteral("210315"), 2, slash), QStringLiteral("210315"));
    EXPECT_EQ(TimeDayBound(QStringLiteral("0600")), QStringLiteral("06:00"));
    // The fifth digit from the right becomes 0, whatever the length: 123415678 gives 123405678. A
    // number of four digits has no such place and throws.
    EXPECT_EQ(GetDevNumber(QStringLiteral("123415678")), QStringLiteral("123405678"));
    EXPECT_EQ(GetDevNumber(QStringLiteral("10000")), QStringLiteral("00000"));
    EXPECT_THROW(GetDevNumber(QStringLiteral("1234")), ConversionError);
    const QList<std::pair<QString, QString>> types{{"9312", "EK-88 new"}, {"8400", "TC-90"}, {"8900", "EK-88 SNAM"},
                                                   {"9100", "EK-87"}, {"9200", "EK-88"}, {"9500", "EK-87 new"},
                                                   {"7712", "НЕИЗВЕСТН"}};
    for (const auto &[field, type] : types)
        EXPECT_EQ(GetDevType(field), type) << field.toStdString();
    EXPECT_THROW(GetDevType(QStringLiteral("x1")), ConversionError);
}

TEST(Decoders, MonthBegin)
{
    // The result is the first day of the reading's month at the day start, even when that lies
    // after the reading itself.
    EXPECT_EQ(MonthBegin(QStringLiteral("210315120000"), QStringLiteral("0600")),
              QDateTime(QDate(2021, 3, 1), QTime(6, 0)));
    EXPECT_EQ(MonthBegin(QStringLiteral("210301030000"), QStringLiteral("0600")),  // before the day start
              QDateTime(QDate(2021, 3, 1), QTime(6, 0)));
    EXPECT_THROW(MonthBegin(QStringLiteral("211315120000"), QStringLiteral("0600")), ConversionError);
    EXPECT_THROW(MonthBegin(QStringLiteral("210315120000"), QStringLiteral("2500")), ConversionError);
    EXPECT_THROW(MonthBegin(QStringLiteral("21"), QStringLiteral("0600")), ConversionError);
}

TEST(DeviceNumberOfARawFile, EachKind)
{
    QTemporaryDir dir;
    // Writes the file and returns its path, creating the folder first because some names contain
    // one.
    auto file = [&](const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeBytes(path, bytes);
        return path;
    };
    // The files are written while this list is built. The byte literals are split before "E"
    // because a hex escape would otherwise swallow that letter as a further digit.
    const QList<std::pair<QString, qint64>> cases{
        {file("241216_103015123_123.rdt", ""), 123},
        {file("241216_103015123_123 (1).rdt", ""), 123},
        {file("241216_103015123_x.RDT", ""), -1},
        {file("arc (old)/241216_103015123_124.rdt", ""), 124},  // a bracket in a folder name
        {file("arc (old)/241216_103015123_125 (2).rdt", ""), 125},
        {file("short.rdt", ""), -1},
        {file("d1.txt", "DEVICE DATA\r\n(456)\r\nmore"), 456},
        {file("d2.txt", "head\r\n[DEVI\xD1" "E]\r\nType EK270\r\nDevice number 789\r\n"), 789},  // Cyrillic С
        {file("d3.txt", "[DEVI\xD0\xA1" "E]\r\nDevice number 790\r\n"), 790},  // the same letter in UTF-8
        {file("d4.txt", "nothing here\r\n"), -1},
        {file("d5.txt", "DEVICE DATA\r\n()\r\n"), -1},
        {file("a1.agr", "[DATA]\r\nhead (x)\t12345678\tz\r\n"), 12345678},  // after ")" and one more character
        {file("a2.AGR", "[DATA]\r\nM(1) 7\t\t00654321\t\r\n"), 7},
        {file("a3.AGA", "[DATA]\r\n(1)x42\tEK270\r\n"), 42},
        {file("a4.AGE", "[Прибор]\r\nDEVICENO (KNo)=00112233\r\n"), 112233},
        // No ")": the [DATA] head gives the number, as in the files the read-out writes ("M\tArchiv 7\t<number>").
        {file("a5.agr", "[DATA]\r\nMx\ty\t00998877\tz\r\n"), 998877},
        {file("a7.agr", "[DATA]\r\nM\tArchiv 7\t12345678\tEK270\r\n;\r\n"), 12345678},
        {file("a8.agr", "[DATA]\r\nM(1)x\ty\t00998877\tz\r\n"), 998877},  // no number after ")"
        {file("a6.agr", "[OTHER]\r\nMx\ty\t00998877\tz\r\n"), -1},
        {file("TEMPZ.001", "[COMMONDATA]\r\nl=123415678\r\n"), 123405678},
        {file("TEMPZA.002", "[COMMONDATA]\r\nL=123415678\r\nl=123419\r\n"), 103419},  // names are case-sensitive
        {file("TEMPZE.003", "[COMMONDATA]\r\nl=1234\r\n"), -1},
        {file("TEMPZ.004", "[COMMONDATA]\r\nx=1\r\n"), -1},
        {file("TEMPZ.005", "[OTHER]\r\nl=123415678\r\n"), -1},
        {file("report.dat", "DEVICE DATA\r\n(456)\r\n"), -1},
    };
    for (const auto &[path, number] : cases)
        EXPECT_EQ(_GetDevnumFromTempFile_DEPRECATED(path), number) << path.toStdString();
    // A missing .AGR file throws, whereas a missing TEMPZ file just gives -1, so callers meet two
    // kinds of failure.
    EXPECT_THROW(_GetDevnumFromTempFile_DEPRECATED(dir.filePath("missing.AGR")), quorvel::common::FileOpenError);
    EXPECT_EQ(_GetDevnumFromTempFile_DEPRECATED(dir.filePath("TEMPZ.404")), -1);

    // Items count from 0 and are trimmed. The search ends at the first line break, so item 2 of
    // "a\tb\nc\td" is absent; absent and empty items both come back as one blank.
    EXPECT_EQ(_MidDelStr(QStringLiteral("a\t b \tc\nd"), QLatin1Char('\t'), 1), QStringLiteral("b"));
    EXPECT_EQ(_MidDelStr(QStringLiteral("a\tb\nc\td"), QLatin1Char('\t'), 2), QStringLiteral(" "));
    EXPECT_EQ(_MidDelStr(QStringLiteral("a\t\tc"), QLatin1Char('\t'), 1), QStringLiteral(" "));
}
