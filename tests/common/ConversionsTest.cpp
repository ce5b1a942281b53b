/*
 * Checks text, date, number and time conversions, checksums, bounded file reading and line
 * splitting, mostly with tables of inputs and expected results. Where a function fills an output
 * argument, the tests often give it a telling value first, so the check shows whether a failed
 * call clears it, overwrites it or leaves it alone. The file tests write raw bytes into a
 * temporary folder and compare the decoded lines. The line splitter is checked against a simpler
 * reference: decode the whole text, then split it.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/Win1251.h"
#include "common/Win1251Lines.h"
#include "common/Token.h"
#include "support/ProgramFolder.h"

#include <sys/stat.h>

using namespace quorvel::common;
using quorvel::testsupport::writeBytes;

namespace {

// Builds a local date-time whose time defaults to midnight, so at(2021, 5, 12) is the value
// expected of a text that holds a date alone.
QDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, n, s));
}

}  // namespace

TEST(Token, SplitsAndKeepsRest)
{
  QString s = QStringLiteral("a;b;c");
  EXPECT_EQ(Token(s, QStringLiteral(";")), QStringLiteral("a"));
  EXPECT_EQ(s, QStringLiteral("b;c"));
  // The delimiter text is a set of characters, not a sequence: the cut is made at the CR alone,
  // and the LF stays at the head of the rest.
  s = QStringLiteral("one\r\ntwo");
  EXPECT_EQ(Token(s, QStringLiteral("\r\n")), QStringLiteral("one"));
  EXPECT_EQ(s, QStringLiteral("\ntwo"));
  // Without a delimiter the whole text is the token and the source becomes empty, which is what
  // lets a caller loop until nothing is left.
  s = QStringLiteral("all");
  EXPECT_EQ(Token(s, QStringLiteral(",")), QStringLiteral("all"));
  EXPECT_TRUE(s.isEmpty());
  s = QStringLiteral(" 42,x");
  EXPECT_EQ(TokenVal(s, QStringLiteral(",")), 42);
  // The first call consumed " 42" and its comma, so this one meets "x", which is no number.
  EXPECT_THROW(TokenVal(s, QStringLiteral(",")), ConversionError);
}

TEST(Conversions, DateTimeTextsUnderTheFixedSettings)
{
    // A text without a year, such as "15.03", takes the current one, so its expected value has to
    // be computed at run time.
    const int year = QDate::currentDate().year();
    // The separator decides the order: dots mean day first, dashes year first, slashes month first
    // unless the first number cannot be a month. A time alone falls on 30.12.1899, the zero day,
    // which is why "10:00:00" is a value but "00:00:00" is none. Impossible dates, trailing
    // characters and overflowing numbers give an invalid variant, not an exception.
    const QList<std::pair<QString, QVariant>> cases{
        {" 12.05.2021 ", at(2021, 5, 12)},
        {"2021-05-12", at(2021, 5, 12)},
        {"05/12/2021", at(2021, 5, 12)},        // month first
        {"12/05/2021", at(2021, 12, 5)},
        {"25/12/2021", at(2021, 12, 25)},       // not a month: the day-first pattern
        {"1/2/2021", at(2021, 1, 2)},
        {"15.03.21 07:08:09", at(2021, 3, 15, 7, 8, 9)},
        {"15.03.2021 07:08", at(2021, 3, 15, 7, 8)},
        {"15.03", at(year, 3, 15)},
        {"10:00:00", at(1899, 12, 30, 10)},
        {"30.12.1899", QVariant()},             // the zero date-time counts as none
        {"00:00:00", QVariant()},
        {"   ", QVariant()},
        {"31.02.2021", QVariant()},
        {"15.03.2021 25:00", QVariant()},
        {"15.03.2021x", QVariant()},
        {"15-03-2021", QVariant()},
        {"..", QVariant()},
        {"99999999999.1.1", QVariant()},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(DecodeStrToDatetimeAsVariant(text), expected) << text.toStdString();
        QVariant v;
        ConvStrToVarDate(text, v);
        EXPECT_EQ(v, expected) << text.toStdString();
    }
    // Starts as a real date so that the check below proves a false return also resets the output
    // to the zero date-time.
    QDateTime out = at(2000, 1, 1);
    EXPECT_FALSE(ConvStrToDateTimeBool(QStringLiteral("00:00:00"), out));
    EXPECT_TRUE(IsZeroDateTime(out));
    // The same impossible date that gave an invalid variant in the table raises an error here,
    // with the input quoted in the message.
    try {
        DecodeStrToDatetime(QStringLiteral("31.02.2021"));
        FAIL();
    } catch (const ConversionError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неверный формат даты-времени: '31.02.2021'"));
    }
}

TEST(Conversions, TimesAndTexts)
{
    // Texts without a digit, such as an unfilled input mask, count as no time entered. "25:00"
    // below does have digits, but out of range, and throws instead.
    for (const QString &none : {QString(), QStringLiteral(":"), QStringLiteral("  :  "), QStringLiteral("??:??"),
                                QStringLiteral("{··}")})
        EXPECT_FALSE(EnsureStrToVarTime(none).isValid()) << none.toStdString();
    EXPECT_EQ(EnsureStrToVarTime(QStringLiteral("07:30")), QVariant(at(1899, 12, 30, 7, 30)));
    try {
        EnsureStrToVarTime(QStringLiteral("25:00"));
        FAIL();
    } catch (const ConversionError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неправильное время: '25:00'"));
    }
    // Seconds are cut off, not rounded: 7:05:59 stays 07:05, with the hour padded to two digits.
    EXPECT_EQ(TimeTruncateSeconds(QStringLiteral("7:05:59")), QStringLiteral("07:05"));
    // An unreadable time becomes the placeholder that EnsureStrToVarTime accepts above as no time,
    // so the two functions fit together.
    EXPECT_EQ(TimeTruncateSeconds(QStringLiteral("x")), QStringLiteral("{··}"));
    EXPECT_EQ(EnsureVarToStr(QVariant()), QString());
    EXPECT_EQ(EnsureVarToStr(at(2021, 3, 4, 5, 6, 7)), QStringLiteral("04.03.2021 05:06:07"));
    EXPECT_EQ(EnsureVarToStr(42), QStringLiteral("42"));
    // Letter case does not matter for the date parts, nn stands for minutes where mm is the month,
    // and zzz pads 6 milliseconds to 006.
    EXPECT_EQ(FormatDelphiDateTime(QStringLiteral("YYMMDDhhnnss.zzz yyyy_mm_dd"), QDateTime(QDate(2026, 12, 16), QTime(9, 8, 7, 6))),
              QStringLiteral("261216090807.006 2026_12_16"));
    // Day, month, hour, minute and second are single digits, so padded and unpadded forms differ:
    // dd gives 02 and d gives 2, while z gives 30 without a leading zero.
    const QDateTime moment(QDate(2024, 3, 2), QTime(9, 5, 7, 30));
    // The meaning of mm depends on what precedes it: minutes after an hour, otherwise the month.
    // Text in single or double quotes is copied literally, so the quoted "dd" is not replaced by
    // the day.
    const struct
    {
        const char *format;
        QString text;
    } displayFormats[] = {
        {"hh:mm", QStringLiteral("09:05")},  // minutes right after an hour
        {"mmmm yyyy 'г.'", QStringLiteral("март 2024 г.")},
        {"d/m/yy h:n:s.z", QStringLiteral("2.3.24 9:5:7.30")},
        {"ddd, d mmmm", QStringLiteral("сб, 2 март")},
        {"\"dd\" dd", QStringLiteral("dd 02")},
    };
    for (const auto &c : displayFormats)
        EXPECT_EQ(FormatDelphiDateTime(QString::fromUtf8(c.format), moment), c.text) << c.format;
    EXPECT_EQ(CreateUniqueString().size(), 12);

    EXPECT_EQ(RusCharToStr(QLatin1Char('N')), QStringLiteral("Нет"));
    EXPECT_EQ(RusCharToStr(QLatin1Char('{')), QStringLiteral("{··}"));
    // Codes and words are matched with their case: lower-case 'y' is refused although 'Y' is a
    // code, and "да" is refused although "Да" is accepted.
    EXPECT_THROW(RusCharToStr(QLatin1Char('y')), ConversionError);
    EXPECT_EQ(RusBooleanStrToChar(QStringLiteral("Да")), QLatin1Char('Y'));
    EXPECT_THROW(RusBooleanStrToChar(QStringLiteral("да")), ConversionError);
    EXPECT_EQ(AccessLevel_RusToChar(QStringLiteral("Поставщик")), QLatin1Char('s'));
    EXPECT_THROW(AccessLevel_RusToChar(QStringLiteral("гость")), ConversionError);
}

TEST(Conversions, NullableValues)
{
    // Either a comma or a dot is the decimal separator, but there is no thousands separator, so
    // "1.234,5" fails. A separator alone and "inf" fail too, while an exponent is accepted.
    const QList<std::tuple<QString, bool, double>> floats{
        {"3,5", true, 3.5}, {" 3.5 ", true, 3.5}, {".", false, -1}, {",", false, -1}, {"", false, -1},
        {"1.234,5", false, -1}, {"1e3", true, 1000}, {"-0,25", true, -0.25}, {"abc", false, -1}, {"inf", false, -1}};
    for (const auto &[text, ok, value] : floats) {
        // Starts at 7, a value no case expects, to show that a failed conversion writes -1 and
        // does not leave the old number.
        double out = 7;
        EXPECT_EQ(ConvStrToFloatBool(text, out), ok) << text.toStdString();
        EXPECT_DOUBLE_EQ(out, value) << text.toStdString();
    }
    QVariant v;
    ConvStrToVarFloat(QStringLiteral("2,5"), v, 0);
    EXPECT_EQ(v, QVariant(2.5));
    // The third argument affects the result: the same text gives 2.5 with 0 but 0.01 with 4.
    ConvStrToVarFloat(QStringLiteral("2,5"), v, 4);
    EXPECT_EQ(v, QVariant(0.01));
    // The variant still holds 0.01 here, so the check proves that an unreadable text clears it.
    ConvStrToVarFloat(QStringLiteral("x"), v);
    EXPECT_FALSE(v.isValid());

    // Both "$" and "0x" introduce hexadecimal. Results are 32-bit signed: 2147483648 is one above
    // the maximum and is refused, while $FFFFFFFF is taken as a bit pattern and gives -1.
    const QList<std::pair<QString, QVariant>> ints{{" 42 ", 42}, {"$FF", 255}, {"0x10", 16}, {"-7", -7},
                                                   {"2147483648", QVariant()}, {"4.5", QVariant()}, {"", QVariant()},
                                                   {"$FFFFFFFF", -1}};
    for (const auto &[text, expected] : ints) {
        // The variant is shared by the rounds, so a refused text must clear the number left by the
        // round before, as "2147483648" does after "-7".
        ConvStrToVarInt(text, v);
        EXPECT_EQ(v, expected) << text.toStdString();
    }
    // Only the lower-case word "null" is tested as the null marker: "NULL" stays an ordinary text,
    // and an empty text stays a valid string variant.
    ConvStrToVar(QStringLiteral("null"), v);
    EXPECT_FALSE(v.isValid());
    ConvStrToVar(QStringLiteral("NULL"), v);
    EXPECT_EQ(v, QVariant(QStringLiteral("NULL")));
    ConvStrToVar(QString(), v);
    EXPECT_EQ(v, QVariant(QString()));
    // With the flag false the given 5 is discarded and the previous text is cleared, so the
    // parameter becomes null.
    AssignVarParam(v, 5, false);
    EXPECT_FALSE(v.isValid());
    AssignVarParam(v, 5, true);
    EXPECT_EQ(v, QVariant(5));

    EXPECT_TRUE(IsZeroDateTime(FileTimeToLocalDateTime(0)));
    // File times count 100-nanosecond steps from 1601. The large number reaches 1970-01-01 UTC and
    // the added 10000000 steps are one second; toUTC keeps the check independent of the machine's
    // time zone.
    EXPECT_EQ(FileTimeToLocalDateTime(116444736000000000ULL + 10000000ULL).toUTC(),
              QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC));
}

TEST(Conversions, BaseTwoTexts)
{
    // The result is the lowest `width` bits, with higher ones dropped: 70 is 1000110, so six
    // digits leave 000110. A negative number shows its two's complement bits, and width 0 gives an
    // empty text.
    const QList<std::tuple<qint32, int, QString>> bins{{5, 6, "000101"}, {70, 6, "000110"}, {0, 4, "0000"},
                                                        {-1, 4, "1111"}, {1, 0, ""}};
    for (const auto &[value, width, text] : bins)
        EXPECT_EQ(IntToBin2(value, width), text) << value;
    EXPECT_EQ(IntToBinText(0), QStringLiteral("0"));
    EXPECT_EQ(IntToBinText(6), QStringLiteral("110"));
    EXPECT_EQ(BIN2DEC(QStringLiteral("0101")), 5);
    // One wrong digit makes the whole result 0, as an empty text does, so the caller cannot tell
    // these from a true zero.
    EXPECT_EQ(BIN2DEC(QStringLiteral("01x1")), 0);
    EXPECT_EQ(BIN2DEC(QString()), 0);
    QString out = QStringLiteral("kept");
    EXPECT_TRUE(PadBinTo16(QStringLiteral("101"), out));
    EXPECT_EQ(out, QStringLiteral("0000000000000101"));
    out = QStringLiteral("kept");
    // Seventeen digits do not fit into sixteen; the call returns false and must leave the output
    // untouched.
    EXPECT_FALSE(PadBinTo16(QString(17, QLatin1Char('1')), out));
    EXPECT_EQ(out, QStringLiteral("kept"));
    EXPECT_EQ(IndexOfText(QStringLiteral("audit tria"), {QStringLiteral("x"), QStringLiteral("AUDIT TRIA")}), 1);
    EXPECT_EQ(IndexOfText(QStringLiteral("аудит"), {QStringLiteral("АУДИТ")}), -1);  // Cyrillic exact
}

TEST(Conversions, NameValueList)
{
    // Holds two names that differ in case, a value containing "=", an entry with an empty name and
    // an entry without "=".
    TStrList list{QStringLiteral("a=1"), QStringLiteral("A=2"), QStringLiteral("k=x=y"), QStringLiteral("=v"),
                  QStringLiteral("plain")};
    EXPECT_EQ(list.GetVal(QStringLiteral("A")), QStringLiteral("2"));
    EXPECT_EQ(list.GetVal(QStringLiteral("a")), QStringLiteral("1"));
    // The split is at the first "=", so later ones belong to the value.
    EXPECT_EQ(list.GetVal(QStringLiteral("k")), QStringLiteral("x=y"));
    EXPECT_EQ(list.GetVal(QStringLiteral("plain")), QString());
    // The empty name finds "=v" at index 3; "plain" has no "=" and therefore no name at all.
    EXPECT_EQ(list.IndexOfNam(QString()), 3);
    // A known name keeps its position in the list and its case-variant is not touched; an unknown
    // name is appended.
    list.SetVal(QStringLiteral("a"), QStringLiteral("9"));
    list.SetVal(QStringLiteral("new"), QStringLiteral("n"));
    EXPECT_EQ(list.at(0), QStringLiteral("a=9"));
    EXPECT_EQ(list.last(), QStringLiteral("new=n"));

    TStrList twice{QStringLiteral("k=1"), QStringLiteral("k=2")};
    twice.SetVal(QStringLiteral("z"), QString());
    EXPECT_EQ(twice.size(), 2);
    // An empty value removes the entry, and just the first of two with the same name: "k=1" goes,
    // "k=2" stays. For the unknown name above it added nothing.
    twice.SetVal(QStringLiteral("k"), QString());
    EXPECT_EQ(twice, QStringList{QStringLiteral("k=2")});
}

TEST(Conversions, FileHeadsAsLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("head.txt"));
    QByteArray bytes = "[DATA]\r\nline two\nthird\rfourth\r\n";
    bytes += QByteArray(100, 'x');
    writeBytes(file, bytes);
    // The old entry must vanish: loading replaces the list and does not append to it.
    QStringList lines{QStringLiteral("old")};
    // The limit counts bytes, not lines: "[DATA]" with CR LF takes 8 and "line two" with LF takes
    // 9, which leaves 3 of the 20 for "thi".
    LoadTempFile(lines, file, 20);
    EXPECT_EQ(lines, (QStringList{"[DATA]", "line two", "thi"}));
    StringListBlockLoadFromFile(lines, file, 500);  // more than the file holds: only its bytes
    // CR LF, a lone LF and a lone CR each end a line, giving four lines plus the unterminated run
    // of x.
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(4), QString(100, QLatin1Char('x')));

    writeBytes(file, "\xC4\xE0\r\n");  // Windows-1251 "Да"
    // A limit of 0 reads the whole file, and the final line break does not add an empty line.
    LoadTempFile(lines, file, 0);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Да")});
    writeBytes(file, "\xEF\xBB\xBF\xD0\x94\xD0\xB0\r\nx");  // UTF-8 with its mark
    // The mark selects UTF-8 and is not part of the first line; the file before it, without a
    // mark, was read as Windows-1251.
    StringListBlockLoadFromFile(lines, file, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Да"), QStringLiteral("x")}));
    EXPECT_THROW(LoadTempFile(lines, dir.filePath(QStringLiteral("missing")), 0), FileOpenError);
    // A long file is decoded in blocks of lines: the lines are those of the whole text, also where a line
    // break, a lone CR or a line longer than a block stands at a block's end.
    QByteArray longFile;
    // In the first round the 65535 filler bytes put the CR at offset 65535, the last byte of the
    // first 64 KiB, and its LF at 65536, the first byte of the next. The run of z then spans three
    // times 64 KiB without a break.
    for (const QByteArray &tail : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n\r\n"), QByteArray("\xC4\r\r\n")})
        longFile += QByteArray(64 * 1024 - 1, 'y') + tail + QByteArray(3 * 64 * 1024, 'z') + "\n";
    writeBytes(file, longFile);
    LoadTempFile(lines, file, 0);
    EXPECT_EQ(lines, SplitTextLines(quorvel::common::fromWin1251(longFile)));

    // Outside input: no more than the bound is read of a file, and only a regular file (a link to one
    // followed) is read at all; a device without end, a pipe no one writes, a folder are refused at once.
    writeBytes(file, QByteArray(1000, 'y'));
    // The second argument limits how much is wanted, the third how large the input may be. The
    // bound is inclusive: 1000 bytes pass with 1000 and throw with 999, whereas a wanted head of
    // 10 is simply cut.
    EXPECT_EQ(ReadInputFile(file, 0, 1000).size(), 1000);
    EXPECT_EQ(ReadInputFile(file, 10, 1000), QByteArray(10, 'y'));
    EXPECT_THROW(ReadInputFile(file, 0, 999), FileTooLargeError);
    EXPECT_THROW(LoadTempFile(lines, file, 0, 999), FileTooLargeError);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(ReadInputFile(link, 0, 1000).size(), 1000);
    const QString zero = dir.filePath(QStringLiteral("zero"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // An ordinary open of a pipe for reading waits until someone opens it for writing, so a reader
    // that opened it that way would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &other : {zero, pipe, dir.path()}) {
        EXPECT_THROW(ReadInputFile(other, 0, 1000), FileOpenError) << other.toStdString();
        EXPECT_THROW(LoadTempFile(lines, other, 20), FileOpenError) << other.toStdString();
    }

    // Dots in folder names do not count; the folder "b.c" is dropped before the extension is cut.
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("/a/b.c/TEMPZ.001")), QStringLiteral("TEMPZ"));
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("noext")), QStringLiteral("noext"));
    writeBytes(file, "[B]\r\nk=1\r\n[a]\r\n[Б]\r\n");
    // Sections keep the order and letter case of the file, and key lines are skipped.
    EXPECT_EQ(ReadIniSections(file), (QStringList{"B", "a", "Б"}));
}

TEST(CheckSums, Crc32AndCrc16)
{
    // This is the published check value of the common CRC-32 for the digits 1 to 9.
    EXPECT_EQ(CalcMemoryStreamCRC32(QByteArrayView("123456789")), 0xCBF43926u);
    QByteArray data("123456789");
    QBuffer stream(&data);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // Starts at 1 to show that the old content is not used as a seed; the result equals that of
    // the byte view.
    quint32 crc = 1;
    EXPECT_TRUE(CalcMemoryStreamCRC32(stream, crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    QByteArray empty;
    QBuffer emptyStream(&empty);
    ASSERT_TRUE(emptyStream.open(QIODevice::ReadOnly));
    // An empty stream is a success with CRC 0, unlike the unopened buffer below, which makes the
    // call return false.
    EXPECT_TRUE(CalcMemoryStreamCRC32(emptyStream, crc));
    EXPECT_EQ(crc, 0u);
    QBuffer closed(&data);
    EXPECT_FALSE(CalcMemoryStreamCRC32(closed, crc));

    // Only the first half of the UTF-16 bytes counts: "12345678" covers 31 00 32 00 33 00 34 00.
    EXPECT_TRUE(CalcStrCRC32(QStringLiteral("12345678"), crc));
    // The literals are split because "\02" in one piece would be read as a single octal escape,
    // and the length is explicit because the data contains zero bytes.
    EXPECT_EQ(crc, CalcMemoryStreamCRC32(QByteArrayView("1\0" "2\0" "3\0" "4\0", 8)));
    EXPECT_NE(crc, CalcMemoryStreamCRC32(QByteArrayView("1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0", 16)));
    EXPECT_TRUE(CalcStrCRC32(QString(), crc));
    EXPECT_EQ(crc, 0u);

    EXPECT_EQ(GetCRC16(QByteArrayView("123456789")), 0x4B37);
    // With a count of 0 no byte is processed, so the result is the start value 0xFFFF. A count
    // beyond the data, 99 for three bytes below, is cut to what exists.
    EXPECT_EQ(GetCRC16(QByteArrayView("123456789"), 0), 0xFFFF);
    EXPECT_EQ(GetCRC16(QByteArrayView("123"), 99), GetCRC16(QByteArrayView("123")));
}

// Lines held as their bytes are the lines of the decoded text, also when the bytes come in parts that end
// anywhere (a CR at a part's end waits for the next byte).
TEST(Win1251Lines, TheLinesOfTheBytesAreTheLinesOfTheText)
{
    // A fixed seed makes a failing round repeat on the next run.
    QRandomGenerator random(119);
    // So few characters make CR LF pairs, repeated CRs and breaks at either end frequent in short
    // texts; 0xC4 adds a letter outside ASCII.
    const char alphabet[] = {'a', '\r', '\n', '\xC4', ' '};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int size = int(random.bounded(40));
        for (int i = 0; i < size; ++i)
            bytes += alphabet[random.bounded(int(sizeof alphabet))];
        const QStringList expected = SplitTextLines(fromWin1251(bytes));
        const Win1251Lines lines = Win1251Lines::split(bytes);
        QStringList got;
        for (const QString line : lines)
            got << line;
        ASSERT_EQ(got, expected) << bytes.toStdString();

        // In parts of one to five bytes: the same lines, and the lines with their breaks and offsets are the
        // bytes again.
        QStringList inParts;
        QByteArray again;
        // A start offset other than zero shows that reported offsets include it.
        LineSplitter splitter(7);
        // The loop has no condition because one more round is needed after the last byte: it feeds
        // an empty part, which tells the splitter that the input has ended.
        for (qsizetype at = 0;;) {
            const qsizetype n = std::min<qsizetype>(bytes.size() - at, 1 + random.bounded(5));
            const QByteArray part = bytes.mid(at, n);
            at += n;
            splitter.feed(part, [&](QByteArrayView line, QByteArrayView lineBreak, qint64 offset) {
                // At this point `again` holds the bytes delivered before this line, so its size
                // gives the expected offset; it must be checked before the line is appended.
                EXPECT_EQ(offset, 7 + again.size());
                inParts << fromWin1251(line);
                again += line.toByteArray() + lineBreak.toByteArray();
            });
            // Leaving before the feed would lose an unterminated last line or a CR still waiting
            // for its successor.
            if (part.isEmpty())
                break;
        }
        ASSERT_EQ(inParts, expected) << bytes.toStdString();
        ASSERT_EQ(again, bytes);
        EXPECT_EQ(splitter.next(), 7 + bytes.size());
    }
    // A line of many parts, one CR LF split between two of them, then a lone CR at the end.
    LineSplitter splitter;
    QList<QByteArray> lines;
    const auto take = [&](QByteArrayView line, QByteArrayView lineBreak, qint64) {
        lines << line.toByteArray() + '|' + lineBreak.toByteArray();
    };
    // A million bytes without a break must produce no call; the line is handed over once, whole,
    // when its end is known.
    for (int i = 0; i < 1000; ++i)
        splitter.feed(QByteArray(1024, '\xC4'), take);
    splitter.feed("x\r", take);
    EXPECT_TRUE(lines.isEmpty());
    // The LF completes the waiting CR and releases the long line; "y" then waits in turn, until
    // the empty part marks its CR as a lone one.
    splitter.feed("\ny\r", take);
    splitter.feed({}, take);
    EXPECT_EQ(lines, (QList<QByteArray>{QByteArray(1024000, '\xC4') + "x|\r\n", "y|\r"}));
    Win1251Lines list(QStringList{QStringLiteral("Да"), QStringLiteral("b"), QString()});
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.takeFirst(), QStringLiteral("Да"));
    EXPECT_EQ(list.first(), QStringLiteral("b"));
    EXPECT_EQ(list.size(), 2);
    // An index past the end gives an empty text, not a failure.
    EXPECT_EQ(list.value(5), QString());
    EXPECT_EQ(list.last(), QString());
}
