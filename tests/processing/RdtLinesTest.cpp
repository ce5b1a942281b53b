/*
 * Checks how one line of an RDT file is turned into address, value and unit, and how units, column
 * descriptions, section titles and parameter names are normalised on the way to storage. Most
 * tests walk a table of inputs with the exact result expected. The parser and the converter work
 * on a context that carries the log lines and the pressure state, so tests that depend on either
 * begin with a new one. Unit spelling comes first in that path: a written unit becomes a code, and
 * the value is then scaled by it to bar or Celsius.
 */
#include <gtest/gtest.h>

#include "OfflineContext.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/RdtLines.h"
#include "processing/UnitConversion.h"

using namespace quorvel::processing;
using namespace Qt::Literals::StringLiterals;

using LineContext = quorvel::processing::test::OfflineContext;

// Addresses come out with two digits before the colon and at least four after it, without the
// closing ".0", so 7:310.0 becomes 07:0310. Accepted lines must log nothing.
TEST(RdtLines, ParameterLines)
{
    struct Case
    {
        QString line;
        QVariant address, value, unit;
    };
    // Hours and days are turned into minutes along with their value: 1*h gives 60 and 1*д gives
    // 1440. Brackets holding just a unit, as in (m3), give that unit's code as the value and no
    // unit. In 1-6:211_1_2.0 the leading "1-" and the second underscore suffix are dropped,
    // leaving 06:0211_1.
    const Case cases[] = {
        {u"7:310.0(1.01325*bar)"_s, u"07:0310"_s, u"1.01325"_s, u"бар"_s},
        {u"2:300.0(12345.678*m3)"_s, u"02:0300"_s, u"12345.678"_s, u"м3"_s},
        {u"4:3302.0(m3)"_s, u"04:3302"_s, u"м3"_s, {}},
        {u"7:3310_1.0(kPa)"_s, u"07:3310_1"_s, u"кПа"_s, {}},
        {u"4:150.0(1*h)"_s, u"04:0150"_s, u"60"_s, u"мин"_s},
        {u"4:150.0(1*д)"_s, u"04:0150"_s, u"1440"_s, u"мин"_s},
        {u"4:150.0(15*мин)"_s, u"04:0150"_s, u"15"_s, u"мин"_s},
        {u"6:310_1.0(293.15*K)"_s, u"06:0310_1"_s, u"293.15"_s, u"K"_s},
        {u"1-6:211_1_2.0(3.5*bar)"_s, u"06:0211_1"_s, u"3.5"_s, u"бар"_s},
        // A device answer as the read-out writes it: STX, the line, ETX and the block check character.
        {u"\x02" "1:180.0(12345678)\x03" "A"_s, u"01:0180"_s, u"12345678"_s, {}},
        {u"1:181.0(EK280)"_s, u"01:0181"_s, u"EK280"_s, {}},
    };
    for (const Case &c : cases) {
        LineContext t;
        QVariant address, value, unit;
        ASSERT_TRUE(_sfParseParamstr(t.ctx, c.line, 0, address, value, unit)) << c.line.toStdString();
        // Address and unit are compared as variants, so a missing unit has to be an empty variant
        // and not empty text; the value is compared by its text only.
        EXPECT_EQ(address, c.address) << c.line.toStdString();
        EXPECT_EQ(value.toString(), c.value.toString()) << c.line.toStdString();
        EXPECT_EQ(unit, c.unit) << c.line.toStdString();
        EXPECT_TRUE(t.views.lines.isEmpty());
    }
}

// The line number 3 passed to the parser has to reappear in the messages, except for the (null)
// case, whose message carries the text alone.
TEST(RdtLines, ParameterLinesRefused)
{
    struct Case
    {
        QString line;
        QString message;  // empty: refused silently
    };
    // The wording depends on what stopped the parser. A missing bracket, a closing bracket before
    // the opening one, a bad address and a bad value each have their own text, while an empty line
    // and empty brackets are refused without a message.
    const Case cases[] = {
        {u""_s, {}},
        {u"1:180.0()"_s, {}},
        {u"1:180.0(null)"_s, u"Не удалось разобрать строку: 1:180.0(null)"_s},
        {u"abc"_s, u"Не удалось разобрать строку 3:   abc"_s},
        {u"1:180.0(5"_s, u"Не удалось разобрать строку 3:   1:180.0(5"_s},
        {u"1:180.05)"_s, u"Не удалось разобрать строку 3:   1:180.05)"_s},
        {u"x(5)"_s, u"Ошибочная строка 3:   x(5)"_s},
        {u"1:180.05)("_s, u"Не удалось распарсить строку 3:   1:180.05)("_s},
        {u"((5)"_s, u"Ошибочная строка 3:   ((5)"_s},
        {u"1180.0(5)"_s, u"Не удалось разобрать адрес 3:   1180.0(5)"_s},
        {u"1:-180.0(5)"_s, u"Не удалось разобрать адрес 3:   1:-180.0(5)"_s},
        {u"1:.0(5)"_s, u"Не удалось разобрать адрес 3:   1:.0(5)"_s},
        {u"1:180.0(*)"_s, u"Не удалось разобрать значение 3:   1:180.0(*)"_s},
        {u"1:180.0( )"_s, u"Не удалось разобрать значение 3:   1:180.0( )"_s},
        {u"1:180.0(*m3)"_s, u"Не удалось разобрать значение 3:   1:180.0(*m3)"_s},
        {u"4:150.0(abc*h)"_s, u"Не удалось разобрать значение 3:   4:150.0(abc*h)"_s},
        {u")(:"_s, u"Не удалось распарсить строку 3:   )(:"_s},
    };
    for (const Case &c : cases) {
        LineContext t;
        // The outputs start as 1 so that the null check proves a refusal clears them, rather than
        // leaving what the caller had there.
        QVariant address = 1, value = 1, unit = 1;
        EXPECT_FALSE(_sfParseParamstr(t.ctx, c.line, 3, address, value, unit)) << c.line.toStdString();
        EXPECT_TRUE(address.isNull() && value.isNull() && unit.isNull()) << c.line.toStdString();
        EXPECT_EQ(t.lines(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.line.toStdString();
    }
    // Hostile lengths and bytes never crash the parser.
    LineContext t;
    QVariant a, v, u;
    // Length alone is no ground for refusal: an address part of 5001 digits with a value of 5000
    // digits is still accepted.
    EXPECT_TRUE(_sfParseParamstr(t.ctx, u"1:1"_s + QString(5000, u'0') + u"("_s + QString(5000, u'9') + u")"_s, 0, a, v, u));
    EXPECT_FALSE(_sfParseParamstr(t.ctx, QString(300, QChar(0)), 0, a, v, u));
    EXPECT_FALSE(_sfParseParamstr(t.ctx, u"((((((((((("_s, 0, a, v, u));
}

TEST(RdtLines, UnitCodes)
{
    struct Case
    {
        QString written, code;
        bool setsBar;
    };
    const Case cases[] = {
        {u"BAR"_s, u"бар"_s, true},           {u"Bar"_s, u"бар"_s, true},
        {u"бар"_s, u"бар"_s, true},           {u"\\xe1\\xe0\\xf0"_s, u"бар"_s, true},
        {u"\\xC1ap"_s, u"бар"_s, true},       {u"kPa"_s, u"кПа"_s, true},
        {u"\\xEA\\xCF\\xe0"_s, u"кПа"_s, true}, {u"MPA"_s, u"МПа"_s, false},
        {u"\\xec\\xe8\\xed."_s, u"мин"_s, false}, {u"kWh/m3"_s, u"кВт.ч/м3"_s, false},
        {u"m3"_s, u"м3"_s, false},            {u"|m3"_s, u"м3"_s, false},
        {u"h"_s, u"ч"_s, false},              {u"T"_s, u"C"_s, false},
        {u"\u0422"_s, u"C"_s, false},         {u"\u0421"_s, u"C"_s, false},
        {u"k"_s, u"K"_s, false},              {u"\\xec3/\\xf7"_s, u"м3/ч"_s, false},
        {u"mol-%"_s, u"моль/%"_s, false},     {u"kW"_s, u"кВт"_s, false},
        {u"abcdefghij"_s, u"???"_s, false},   {u"abcdefghi"_s, u"abcdefghi"_s, false},
        {u""_s, u""_s, false},
    };
    for (const Case &c : cases) {
        // The state is reset for each case, because a bar left by an earlier unit would hide
        // whether this one sets it.
        TPressureEdizm state = TPressureEdizm::peiUnknown;
        EXPECT_EQ(_sfSetUnit(c.written, state), c.code) << c.written.toStdString();
        EXPECT_EQ(state == TPressureEdizm::peiBar, c.setsBar) << c.written.toStdString();
    }
}

TEST(RdtLines, EscapedWindows1251)
{
    EXPECT_EQ(Win1251toUTF8(u"\\xec\\xe8\\xed."_s), QVariant(u"мин."_s));
    EXPECT_EQ(Win1251toUTF8(u"word \\xe1\\xe0\\xf0"_s), QVariant(u"word бар"_s));
    EXPECT_EQ(Win1251toUTF8(u"plain text"_s), QVariant(u"plain text"_s));
    // An escape without valid hex digits loses just its \x and the outer space goes too, so "\xzz
    // \x" leaves "zz".
    EXPECT_EQ(Win1251toUTF8(u"\\xzz \\x"_s), QVariant(u"zz"_s));
    EXPECT_TRUE(Win1251toUTF8(QVariant()).isNull());
}

TEST(RdtLines, ArchiveColumnTools)
{
    EXPECT_EQ(BracketsLineToArray(u"(1)(2)(3)"_s), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    // Each entry is a field name, a type letter and a column, with X standing for a column not yet
    // found.
    QStringList rec{u"GLNUM$I$X"_s, u"DEVDATE$T$X"_s, u"P0$D$X"_s, u"NAME$S$X"_s, u"CHK$C$X"_s};
    const QStringList columns{u"GONr"_s, u"Zeit"_s, u"p.Mess"_s, u"Name"_s, u"Chk"_s, u"x"_s, u"y"_s, u"p0"_s};
    CorrelateFldAddr(rec, columns, u"GLNUM"_s, u"GONr"_s);
    // The bar separates alternative titles: Time is not among the columns, Zeit is at index 1,
    // counted from zero.
    CorrelateFldAddr(rec, columns, u"DEVDATE"_s, u"Time|Zeit"_s);
    CorrelateFldAddr(rec, columns, u"NAME"_s, u"Name"_s);
    CorrelateFldAddr(rec, columns, u"CHK"_s, u"Chk"_s);
    // A title that is not found leaves the X in place, and GetVal then gives null for that field
    // instead of reading some other column.
    CorrelateFldAddr(rec, columns, u"P0"_s, u"absent"_s);
    const QString desc = RetResStr(rec);
    EXPECT_EQ(desc, u"GLNUM$I$0|DEVDATE$T$1|P0$D$X|NAME$S$3|CHK$C$4|"_s);
    const QStringList row{u"17"_s, u"15.04.2023 10:00:00"_s, u"1,5"_s, u"EK"_s, u"CRC Error"_s, u""_s, u""_s, u"2.5"_s};
    EXPECT_EQ(GetVal(u"GLNUM"_s, desc, row), QVariant(17));
    EXPECT_EQ(GetVal(u"DEVDATE"_s, desc, row), QVariant(QDateTime(QDate(2023, 4, 15), QTime(10, 0))));
    EXPECT_TRUE(GetVal(u"P0"_s, desc, row).isNull());
    EXPECT_EQ(GetVal(u"P0"_s, u"P0$D$7|"_s, row), QVariant(2.5));
    EXPECT_EQ(GetVal(u"NAME"_s, desc, row), QVariant(u"EK"_s));
    // Type C turns the check text into a number: "CRC Error" reads as 1.
    EXPECT_EQ(GetVal(u"CHK"_s, desc, row), QVariant(1));
    // The date and time as the devices write them.
    EXPECT_EQ(GetVal(u"DEVDATE"_s, desc, {u""_s, u"2024-03-01,10:00:00"_s}),
              QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 0))));
    EXPECT_TRUE(GetVal(u"GLNUM"_s, u"GLNUM$I$99|"_s, row).isNull());  // no such column
    EXPECT_TRUE(GetVal(u"NAME"_s, u"NAME$I$3|"_s, row).isNull());     // not an integer
}

TEST(RdtLines, HeadersAndSplit)
{
    // Group titles are matched without regard to case or outer spaces, but text after the bracket
    // makes the title unknown, which is -1.
    EXPECT_EQ(GSectionTypeByStr(u"  *[corrector archive] "_s), 3);
    EXPECT_EQ(GSectionTypeByStr(u"[Application] "_s), 0);
    EXPECT_EQ(GSectionTypeByStr(u"*[BPEK Archive]"_s), 1);
    EXPECT_EQ(GSectionTypeByStr(u"*[Corrector Archive] x"_s), -1);
    EXPECT_EQ(SectionRDTTypeByStr(u"[device DATA]"_s), TRDTSectionType::rdtDevicedata);
    EXPECT_EQ(SectionRDTTypeByStr(u"[Archive27]"_s), TRDTSectionType::rdtArchive27);
    EXPECT_EQ(SectionRDTTypeByStr(u"[Archive6]"_s), TRDTSectionType::rdtXZ);
    // The caption is filled with underscores to 30 characters before the title: 22 characters with
    // the quotes, then 8 underscores. Archive 16 has no caption, so all 30 are underscores.
    EXPECT_EQ(SectionRDTTypeByInt(101), u"\"Информация о приборе\"________[Device data]"_s);
    EXPECT_EQ(SectionRDTTypeByInt(16), QString(30, u'_') + u"[Archive16]"_s);
    EXPECT_EQ(SectionRDTTypeByInt(6), QString());

    EXPECT_EQ(Splitt(u"a#(b#(c"_s, u"#("_s), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // Splitting stops once the remaining text begins with the separator, so no empty piece is made
    // and that separator stays in the last piece.
    EXPECT_EQ(Splitt(u"#(a#(b"_s, u"#("_s), QStringList{u"#(a#(b"_s});
    EXPECT_EQ(Splitt(u"abc"_s, u"#("_s), QStringList{u"abc"_s});
    EXPECT_EQ(Splitt(u"a#(#(b"_s, u"#("_s), (QStringList{u"a"_s, u"#(b"_s}));
}

TEST(RdtLines, ParameterAddressesAndNames)
{
    // This undoes the padding of the parsed addresses: zeros in front of each part and a closing
    // ".0" go. A part made of zeros vanishes entirely, so 00:0000 leaves just the colon.
    const std::pair<QString, QString> addresses[] = {
        {u"01:0180"_s, u"1:180"_s}, {u"08:0317"_s, u"8:317"_s}, {u"10:0310"_s, u"10:310"_s},
        {u"7:310"_s, u"7:310"_s},   {u"00:0000"_s, u":"_s},      {u"06:0310_1"_s, u"6:310_1"_s},
        {u"02:0141.0"_s, u"2:141"_s}, {u""_s, u""_s},            {u"0"_s, u":"_s},
    };
    for (const auto &[written, expected] : addresses)
        EXPECT_EQ(_sfDeletZero(written), expected) << written.toStdString();

    // Known names are found in any letter case and replaced by a fixed spelling that mixes Latin
    // and Cyrillic letters; a name not known, such as Vb, passes unchanged.
    const std::pair<QString, QString> names[] = {
        {u"Pe.p"_s, u"\u0420\u0435.p"_s},
        {u"pE.P"_s, u"\u0420\u0435.p"_s},
        {u"Qpmax"_s, u"Q\u0440max"_s},
        {u"\u0422\u0438\u043d\u0442="_s, u"\u0422\u0418\u043d\u04422="_s},
        {u"K.n"_s, u"K.\u041f\u043e\u0434"_s},
        {u"Vb"_s, u"Vb"_s},
    };
    for (const auto &[written, expected] : names)
        EXPECT_EQ(ReplaceIncorrectParamName(written), expected) << written.toStdString();
}

TEST(UnitConversion, PressureToBar)
{
    EXPECT_DOUBLE_EQ(Convert2Bar(250, TPressureEdizm::peiKPa), 2.5);
    EXPECT_DOUBLE_EQ(Convert2Bar(250, TPressureEdizm::peiBar), 250);
    try {
        Convert2Bar(250, TPressureEdizm::peiUnknown);
        // Reached only when the conversion returns normally, so an unknown unit that is quietly
        // accepted fails the test.
        FAIL() << "no exception";
    } catch (const quorvel::common::ConversionError &e) {
        EXPECT_EQ(e.message(), u"Неизвестная единица измерения: 0"_s);
    }
    EXPECT_EQ(_EnsureTruePressureEdism(u"\u0431\u0430\u0440"_s), u"bar"_s);
    EXPECT_EQ(_EnsureTruePressureEdism(u"\u0411ap"_s), u"bar"_s);
    EXPECT_EQ(_EnsureTruePressureEdism(u"b\u0430r"_s), u"bar"_s);
    EXPECT_EQ(_EnsureTruePressureEdism(u"^ap"_s), u"bar"_s);
    EXPECT_EQ(_EnsureTruePressureEdism(u"bar"_s), u"bar"_s);
    // Only certain spellings are replaced: the all-capitals Cyrillic form comes back as it was.
    EXPECT_EQ(_EnsureTruePressureEdism(u"\u0411\u0410\u0420"_s), u"\u0411\u0410\u0420"_s);
    EXPECT_EQ(_EnsureTruePressureEdism(u""_s), u""_s);
}

// A unit looked up once for the file converts its later values as the first, and still tells the pressure state.
TEST(UnitConversion, UnitsKnownFromEarlierValuesOfTheFile)
{
    // One context serves both passes, so the second pass meets units the first has already looked
    // up.
    LineContext t;
    for (int pass = 0; pass < 2; ++pass) {
        t.ctx._PressureEdizm = TPressureEdizm::peiUnknown;
        EXPECT_NEAR(Convert2BarOrCel(t.ctx, 150, u"кПа"_s).toDouble(), 1.5, 1e-9) << pass;
        EXPECT_EQ(t.ctx._PressureEdizm, TPressureEdizm::peiBar) << pass;
        // Cleared again so that the kelvin conversion can be seen to leave the pressure state
        // alone.
        t.ctx._PressureEdizm = TPressureEdizm::peiUnknown;
        EXPECT_NEAR(Convert2BarOrCel(t.ctx, u"293.15"_s, u"K"_s).toDouble(), 20.0, 1e-9) << pass;
        EXPECT_EQ(t.ctx._PressureEdizm, TPressureEdizm::peiUnknown) << pass;
        EXPECT_NEAR(Convert2BarOrCel(t.ctx, u"1,5"_s, u"МПа"_s).toDouble(), 15.0, 1e-9) << pass;
    }
}

TEST(UnitConversion, ByTheUnitThatTravelsWithTheValue)
{
    struct Case
    {
        QVariant value, unit, expected;
    };
    // MPa is multiplied by 10 and kPa divided by 100, and a decimal comma is accepted. 250 with T
    // loses 273.15 and gives -23.15, while 193.15 with C stays as it is. Units of other quantities
    // leave the number unchanged; a blank or missing unit, or a value that is no number, gives
    // null.
    const Case cases[] = {
        {u"1,5"_s, u"МПа"_s, 15.0},
        {150, u"кПа"_s, 1.5},
        {u"293.15"_s, u"K"_s, 20.0},
        {u"193.15"_s, u"C"_s, 193.15},
        {250, u"T"_s, -23.15},
        {12, u"m3"_s, 12.0},
        {12, u" bar "_s, 12.0},
        {12, u"   "_s, {}},
        {u"abc"_s, u"бар"_s, {}},
        {{}, u"бар"_s, {}},
        {12, {}, {}},
    };
    for (const Case &c : cases) {
        LineContext t;
        const QVariant got = Convert2BarOrCel(t.ctx, c.value, c.unit);
        if (c.expected.isNull())
            EXPECT_TRUE(got.isNull()) << c.value.toString().toStdString();
        else
            EXPECT_NEAR(got.toDouble(), c.expected.toDouble(), 1e-9) << c.value.toString().toStdString();
    }
}
