#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "LibraryReaderTest.h"
#include "common/GasTreeFill.h"
#include "common/Win1251.h"
#include "processing/AgrReader.h"
#include "readout/AgrFile.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"

using namespace quorvel::processing;
using namespace Qt::Literals::StringLiterals;

namespace {

// An AGR archive file in the read-out's layout: "[DATA]", the archive line, the version block, the
// ";KEY=value" head, the column header, the units and types lines, then the rows.
struct AgrText
{
    QString type = u"EK270"_s;
    int archive = 7;
    QString number = u"12345678"_s;
    QList<QPair<QString, QString>> head{
        {u"DATERO"_s, u"15.05.2024 12:00:00"_s}, {u"DEVICETYPE"_s, {}},     {u"DEVVSW"_s, u"3.30"_s},
        {u"DEVNO"_s, {}},                         {u"BEGINOFDAY"_s, u"10"_s}, {u"INTERVAL"_s, u"60"_s},
        {u"COUNTERA"_s, u"Vm"_s},                 {u"COUNTERB"_s, u"VmT"_s},  {u"COUNTERC"_s, u"VbT"_s},
        {u"COUNTERD"_s, u"Vb"_s},                 {u"COUNTERE"_s, u"p"_s},    {u"COUNTERF"_s, u"T"_s},
        {u"COUNTERG"_s, u"C"_s},                  {u"COUNTERH"_s, u"K"_s},    {u"MRROA"_s, u"800.5"_s},
        {u"MRROB"_s, u"700.25"_s},                {u"MRROC"_s, u"900.25"_s},  {u"MRROD"_s, u"1000.5"_s},
        {u"MRSROA"_s, u"2.5"_s},                  {u"MRSROD"_s, u"1.5"_s},    {u"MRROE"_s, u"1.2"_s},
        {u"MRROF"_s, u"20.5"_s},                  {u"DEVNOA"_s, u"12345678"_s}, {u"DEVNOD"_s, u"12325678"_s},
        {u"DEVNOE"_s, u"12375678"_s},             {u"DEVNOF"_s, u"12365678"_s}, {u"DIMENSIONA"_s, u"m3"_s},
        {u"DIMENSIOND"_s, u"m3"_s},               {u"DIMENSIONE"_s, u"bar"_s}, {u"DIMENSIONF"_s, u"°C"_s},
        {u"INSTSTATA"_s, u"Ст.4"_s},              {u"INSTSTATD"_s, u"Ст.2"_s}, {u"INSTSTATE"_s, u"Ст.7"_s},
        {u"INSTSTATF"_s, u"Ст.6"_s},              {u"SYSSTAT"_s, u"СисСт"_s}, {u"EVENT"_s, u"Соб."_s}};
    QStringList columns{u"Время"_s, u"VmT"_s, u"Vm"_s, u"VbT"_s, u"Vb"_s, u"p"_s, u"T"_s, u"K"_s, u"C"_s,
                        u"Ст.2"_s, u"Ст.4"_s, u"Ст.7"_s, u"Ст.6"_s, u"СисСт"_s, u"Соб."_s, u"GONo"_s, u"Check"_s};
    QStringList units{u""_s, u"m3"_s, u"m3"_s, u"m3"_s, u"m3"_s, u"bar"_s, u"°C"_s};
    QStringList rows;
    bool withHeader = true;

    AgrText &set(const QString &key, const QString &value)
    {
        for (auto &pair : head)
            if (pair.first == key) {
                pair.second = value;
                return *this;
            }
        head << qMakePair(key, value);
        return *this;
    }
    // A row in column order; `extra` goes between the C column and the status columns' end (EK280/EK290).
    AgrText &row(int arcNo, const QString &when, const QString &p = u"1.5"_s, const QString &t = u"15.5"_s,
                 const QString &sysStatus = u"1;3"_s, const QString &event = u"0x8103"_s,
                 const QString &glNo = {}, const QString &check = u"OK"_s)
    {
        const QString gl = glNo.isNull() ? QString::number(1000 + arcNo) : glNo;
        rows << QStringList{QString::number(arcNo), when, u"10.5"_s, u"100.25"_s, u"12.5"_s, u"120.75"_s, p, t,
                            u"0.998"_s, u"1.02"_s, u"0"_s, u"2"_s, u"0"_s, u"0"_s, sysStatus, event, gl, check}
                    .join(u'\t');
        return *this;
    }

    QString text() const
    {
        QStringList lines{u"[DATA]"_s, u"M\tArchiv %1\t%2\t%3"_s.arg(archive).arg(number, type), u";"_s, u";"_s, u";"_s,
                          u"QuorvelRelease=1.2.2.0"_s, u"ApplVersion=1.2.3.4"_s, u"ApplBuildDate=01.02.2024"_s,
                          u";"_s, u";"_s, u";"_s};
        for (const auto &[key, value] : head) {
            if (key == u"DEVICETYPE")
                lines << u";DEVICETYPE="_s + (value.isNull() ? type : value);
            else if (key == u"DEVNO")
                lines << u";DEVNO="_s + number;
            else if (!value.isNull())
                lines << u';' + key + u'=' + value;
        }
        lines << u";"_s;
        if (withHeader)
            lines << u"#\t"_s + columns.join(u'\t') << u"E\t"_s + units.join(u'\t') << u"O\tT\tC\tC\tC\tC\tV\tV"_s;
        lines << rows;
        return lines.join(u"\r\n") + u"\r\n"_s;
    }
};

}  // namespace

class AgrReaderTest : public LibraryReaderTest
{
protected:
    // Writes the file through the read-out's AGR writer into the program folder; its finished name.
    QString write(const QByteArray &bytes)
    {
        quorvel::readout::ReadoutContext rctx;
        rctx.gre_Settings.mst_ArcFilePath = app.dir.path();
        rctx.gst_LogFile = app.dir.filePath(u"readout.log"_s);
        quorvel::readout::TArchivData state;
        quorvel::readout::TAgrFile agr(rctx, state);
        agr.AppendRaw(bytes);
        return QFileInfo(agr.Finish()).fileName();
    }
    QString write(const AgrText &t) { return write(quorvel::common::toWin1251(t.text())); }
    ProcessResult process(const AgrText &t) { return processFile(write(t)); }
    qint64 count(const QString &sql) { return value(sql).toLongLong(); }
    bool logged(const QString &text) const { return log().contains(text); }
    void withFolders() { quorvel::common::EnsureServiceFoldersExist(host); }
    int processedFolder() { return value(u"SELECT CustNum FROM Cust WHERE Kind = 'processed'"_s).toInt(); }
};

TEST_F(AgrReaderTest, FileFrameDecidesTheResult)
{
    withFolders();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int code;
        int cards;
    };
    AgrText archive6;
    archive6.archive = 6;
    AgrText unlisted;
    unlisted.set(u"DEVICETYPE"_s, u"EK999"_s);
    AgrText badDate;
    badDate.set(u"DATERO"_s, u"32.13.2024 25:00"_s);
    const QByteArray good = quorvel::common::toWin1251(archive6.text());
    const Case cases[] = {
        {"one line", "[DATA]\r\n", 5, 0},
        {"no archive line", "[DATA]\r\nX\tArchiv 7\t12345678\tEK270\r\n;DEVICETYPE=EK270\r\n", 5, 0},
        {"lower-case marker", QByteArray(good).replace("[DATA]", "[data]"), 1, 0},
        {"unlisted type", quorvel::common::toWin1251(unlisted.text()), 2, 0},
        {"undecodable read-out date", quorvel::common::toWin1251(badDate.text()), 5, 0},
        {"archive 6", good, 0, 1},
    };
    for (const Case &c : cases) {
        exec(u"DELETE FROM Devices"_s);
        const ProcessResult r = processFile(write(c.bytes));
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345678"_s), c.cards) << c.name;
    }
    processFile(write(quorvel::common::toWin1251(badDate.text())));
    EXPECT_TRUE(std::any_of(views.lines.begin(), views.lines.end(), [](const auto &l) {
        return l.first.startsWith(u"Дата создания архива некорректна: '32.13.2024 25:00' Проверьте настройки компьютера. "_s)
               && l.first.size() > 80;
    }));
}

TEST_F(AgrReaderTest, DeviceTypesAndFamilies)
{
    const QList<QPair<QString, int>> cases{{u"ek260"_s, 260}, {u"EK270"_s, 270}, {u"ЭK270"_s, 270},
                                           {u"ОРН-ЭK22"_s, 270}, {u"TC220"_s, 220}, {u"ОРН-TK12"_s, 220},
                                           {u"EK280R"_s, 280}, {u"EK280"_s, 280}, {u"EK290"_s, 290},
                                           {u"BK-G4_TC"_s, 270}, {u"EK220"_s, 3}};
    for (const auto &[type, family] : cases)
        EXPECT_EQ(AgrDeviceFamily(type), family) << type.toStdString();

    // A lower-case type passes the list; its archive 23 (flow 2) writes the two cards of a new EK290 only.
    withFolders();
    AgrText t;
    t.type = u"EK290"_s;
    t.archive = 23;
    t.set(u"DEVICETYPE"_s, u"ek290"_s);
    EXPECT_EQ(process(t).code, 0);
    EXPECT_EQ(rows(u"SELECT FlowNum FROM Devices WHERE DevNum = 12345678 AND Type = 'EK290' AND CustNum = "_s
                   + QString::number(processedFolder()) + u" ORDER BY FlowNum"_s),
              (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
}

TEST_F(AgrReaderTest, DeviceCardsArePerNumberAndType)
{
    withFolders();
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum, SWVersion) VALUES (12345678, 'EK270', 1, '9.99')"_s);
    AgrText t;
    t.archive = 6;
    EXPECT_EQ(process(t).code, 0);
    // Left alone: no folder, its version kept.
    EXPECT_EQ(rows(u"SELECT TRIM(SWVersion) || '/' || COALESCE(CustNum, -1) FROM Devices WHERE DevNum = 12345678"_s),
              QStringList{u"9.99/-1"_s});
    t.type = u"EK260"_s;
    t.set(u"DEVICETYPE"_s, u"EK260"_s);
    // Cards are keyed on number and flow: another type of a stored number keeps the stored card.
    EXPECT_EQ(process(t).code, 0);
    EXPECT_TRUE(logged(u"Прибор №12345678 уже записан в базу с типом EK270, карточка типа EK260 не создана"_s));
    EXPECT_EQ(rows(u"SELECT Type FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270"_s});
}

TEST_F(AgrReaderTest, CardFailureFailsTheFileAndLeavesNothing)
{
    // No processed-devices folder: the card cannot be filed.
    AgrText t;
    const ProcessResult r = process(t);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(logged(u"Не найдена сервисная папка \"Обработанные\""_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
}

TEST_F(AgrReaderTest, ChannelNumbersAreCheckedAgainstTheDevice)
{
    withFolders();
    struct Case
    {
        const char *name;
        QString workingVolume;
        bool replaced;
    };
    const Case cases[] = {{"correct", u"12345678"_s, false},
                          {"wrong working volume", u"12315678"_s, true},
                          {"missing", u""_s, true}};
    for (const Case &c : cases) {
        AgrText t;
        t.set(u"DEVNOA"_s, c.workingVolume).set(u"DEVNOE"_s, c.replaced ? u"99"_s : u"12375678"_s);
        t.set(u"BEGINOFDAY"_s, u"6"_s).row(1, u"14.05.2024 06:00:00"_s);
        const QString name = write(t);
        ASSERT_EQ(processFile(name).code, 0) << c.name;
        EXPECT_EQ(logged(u"Неправильные номера каналов в файле '"_s + app.dir.filePath(name) + u"'."_s), c.replaced)
            << c.name;
        EXPECT_TRUE(logged(u"Присвоены номера каналов: №Vраб.=12345678 №Vст.=12325678 №P.=12375678 №T.=12365678."_s))
            << c.name;
        EXPECT_EQ(rows(u"SELECT VChNum || ' ' || NChNum || ' ' || PChNum || ' ' || TChNum FROM Devices WHERE DevNum = 12345678"_s),
                  QStringList{u"12345678 12325678 12375678 12365678"_s})
            << c.name;
        EXPECT_EQ(value(u"SELECT DayBound FROM Devices WHERE DevNum = 12345678"_s).toDateTime().time(), QTime(6, 0));
    }
    // A channel number that is no number fails the file.
    AgrText bad;
    bad.set(u"DEVNOA"_s, u"12x45678"_s).row(1, u"14.05.2024 06:00:00"_s);
    EXPECT_EQ(process(bad).code, 5);
}

TEST_F(AgrReaderTest, SettingsUpdateKeysOnTheCardTypeAndCoversBothFlowsOfAnEk290)
{
    withFolders();
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum) VALUES (12345678, 'EK290', 1)"_s);
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum) VALUES (12345678, 'EK290', 2)"_s);
    ProcessingContext ctx(pdb, entry.settings(), views, u"x.AGR"_s);
    TArcInfo info;
    info.Data = QStringList{u";DEVVSW=2.10"_s, u";DEVICETYPE=ek290"_s};
    info.sSerNum = u"12345678"_s;
    info.cardType = u"EK290"_s;
    info.deviceType = u"ek290"_s;
    info.lo_devType = 290;
    info.FlowNum = 2;
    info.BegOfDay = 7;
    info.Period = 60;
    info.CNumVr = u"12345678"_s;
    info.CNumVs = u"12325678"_s;
    info.CNumP = u"12375678"_s;
    info.CNumT = u"12365678"_s;
    info.tEdIzmP = u"бар"_s;
    info.tEdIzmT = u"С"_s;
    UpdateAgrDeviceSettings(ctx, info);
    quorvel::common::Commit_Transaction(pdb.IBDatabase1());
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || TRIM(SWVersion) || ' ' || UnitP || ' ' || Period || ' ' || PChNum FROM Devices "
                   "WHERE DevNum = 12345678 ORDER BY FlowNum"_s),
              (QStringList{u"1 2.10 bar 60 12375678"_s, u"2 2.10 bar 60 12375678"_s}));
}

TEST_F(AgrReaderTest, DailyArchiveStoresRowsDeviceAndActualValues)
{
    withFolders();
    AgrText t;
    t.type = u"EK260"_s;
    t.row(1, u"30.04.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0x8104"_s)
        .row(2, u"01.05.2024 10:00:00"_s)
        .row(3, u"10.05.2024 10:00:00"_s)
        .row(4, u"11.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, u""_s)
        .row(5, u"12.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, QString(), u"CRCError"_s);
    const QString name = write(t);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(processFile(name).code, 0) << run;
    }
    // Stored once although processed twice; the rejected rows are logged.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || FlowNum || ' ' || StSys || ' ' || CAST(Pres * 10 AS INTEGER) "
                   "|| ' ' || StAe FROM DailyValues WHERE DevNum = 12345678 ORDER BY ArcNum"_s),
              (QStringList{u"1 1001 1 5 15 0x8104"_s, u"2 1002 1 5 15 0x8103"_s, u"3 1003 1 5 15 0x8103"_s}));
    EXPECT_TRUE(logged(u"30.04.2024 10:00:00: Сообщение -0x8104 в системном журнале"_s));
    EXPECT_TRUE(logged(u"Начало месяца 01.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"Начало дня 01.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"Начало дня 10.05.2024 10:00:00"_s));
    EXPECT_FALSE(logged(u"Начало месяца 10.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"11.05.2024 10:00:00: Запись не соответствует заданному формату."_s));
    EXPECT_TRUE(logged(u"12.05.2024 10:00:00: Ошибка контрольной суммы. EK260 №12345678"_s));
    EXPECT_EQ(views.month.cell(0, 1), u"01.05.2024 10:00:00"_s);
    EXPECT_EQ(views.month.rowCount(), 2);
    // EK260: no extra pressures or temperatures.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE COALESCE(PRES1, PRES2, PRES3, PRES4, PRES5, PRES6, TEMP1, "
                    "TEMP2, TEMP3, TEMP4) IS NOT NULL"_s),
              0);
    EXPECT_EQ(rows(u"SELECT Period || ' ' || UnitP || ' ' || UnitT || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s),
              QStringList{u"60 bar С 3.30"_s});
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) || ' ' || COALESCE(CAST(Archive * 100 AS BIGINT), -1) "
                   "FROM ActValues ORDER BY ChanNum"_s),
              (QStringList{u"12325678 100050 90025"_s, u"12345678 80050 70025"_s, u"12365678 2050 -1"_s,
                           u"12375678 120 -1"_s}));
    EXPECT_EQ(value(u"SELECT DayBound FROM Devices WHERE DevNum = 12345678"_s).toDateTime().time(), QTime(10, 0));
}

TEST_F(AgrReaderTest, DailyArchiveUnitsPeriodsAndFlows)
{
    withFolders();
    // TC220: the period is a code; no compressibility factor is stored.
    AgrText tc;
    tc.type = u"TC220"_s;
    tc.number = u"22345678"_s;
    tc.set(u"INTERVAL"_s, u"0x8003"_s).set(u"DEVNOA"_s, u"22345678"_s).row(1, u"14.05.2024 10:00:00"_s);
    ASSERT_EQ(process(tc).code, 0);
    EXPECT_EQ(views.value(u"Период архивирования"_s), u"1440 мин"_s);
    EXPECT_EQ(value(u"SELECT Period FROM Devices WHERE DevNum = 22345678"_s).toInt(), 1440);
    EXPECT_TRUE(value(u"SELECT Kcompress FROM DailyValues WHERE DevNum = 22345678"_s).isNull());

    // kPa in the head and the table; a kelvin table turns the head's 20.5 °C into 293.65 and back.
    AgrText kpa;
    kpa.number = u"32345678"_s;
    kpa.set(u"DEVNOA"_s, u"1"_s).set(u"DIMENSIONE"_s, u"кПа"_s).set(u"MRROE"_s, u"250"_s);
    kpa.units[5] = u"kPa"_s;
    kpa.units[6] = u"K"_s;
    kpa.row(1, u"14.05.2024 10:00:00"_s, u"150"_s, u"293.15"_s);
    ASSERT_EQ(process(kpa).code, 0);
    EXPECT_DOUBLE_EQ(value(u"SELECT Pres FROM DailyValues WHERE DevNum = 32345678"_s).toDouble(), 1.5);
    EXPECT_NEAR(value(u"SELECT Temp FROM DailyValues WHERE DevNum = 32345678"_s).toDouble(), 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(value(u"SELECT Common FROM ActValues WHERE ChanNum = 32375678"_s).toDouble(), 2.5);
    EXPECT_NEAR(value(u"SELECT Common FROM ActValues WHERE ChanNum = 32365678"_s).toDouble(), 20.5, 1e-9);

    // Misspelt bar units.
    for (const QString &unit : {u"бар"_s, u"x0@y"_s}) {
        AgrText bar;
        bar.number = u"42345678"_s;
        bar.set(u"DEVNOA"_s, u"1"_s).set(u"DIMENSIONE"_s, unit).row(1, u"14.05.2024 10:00:00"_s);
        EXPECT_EQ(process(bar).code, 0) << unit.toStdString();
        EXPECT_DOUBLE_EQ(value(u"SELECT Common FROM ActValues WHERE ChanNum = 42375678"_s).toDouble(), 1.2);
    }

    // EK290 archive 27: flow 2 everywhere, the even extra columns only.
    AgrText ek;
    ek.type = u"EK290"_s;
    ek.archive = 27;
    ek.number = u"52345678"_s;
    ek.set(u"DEVNOA"_s, u"1"_s);
    ek.columns = QStringList{u"Время"_s, u"VmT"_s, u"Vm"_s, u"VbT"_s, u"Vb"_s, u"p"_s, u"T"_s, u"K"_s, u"C"_s,
                             u"Ст.2"_s, u"Ст.4"_s, u"Ст.7"_s, u"Ст.6"_s, u"СисСт"_s, u"Соб."_s, u"GONo"_s, u"p1Дн"_s,
                             u"p2Дн"_s, u"p3Дн"_s, u"p4Дн"_s, u"p5Дн"_s, u"p6Дн"_s, u"Т1Дн"_s, u"Т2Дн"_s, u"Т3Дн"_s,
                             u"Т4Дн"_s, u"Check"_s};
    ek.row(1, u"14.05.2024 10:00:00"_s);
    ek.rows.last().replace(u"\tOK"_s, u"\t1.1\t2.2\t3.3\t4.4\t5.5\t6.6\t7.7\t8.8\t9.9\t10.1\tOK"_s);
    ASSERT_EQ(process(ek).code, 0);
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || CAST(PRES2 * 10 AS INTEGER) || ' ' || CAST(PRES4 * 10 AS INTEGER) || ' ' "
                   "|| CAST(PRES6 * 10 AS INTEGER) || ' ' || CAST(TEMP2 * 10 AS INTEGER) || ' ' || CAST(TEMP4 * 10 AS INTEGER) "
                   "|| ' ' || CAST(COALESCE(PRES1, PRES3, PRES5, TEMP1, TEMP3, -1) AS INTEGER) FROM DailyValues WHERE DevNum = 52345678"_s),
              QStringList{u"2 22 44 66 88 101 -1"_s});
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = 52345678 AND FlowNum = 2"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 52345678 AND FlowNum = 2 AND VChNum = 52345678"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 52345678 AND FlowNum = 1 AND VChNum IS NULL"_s), 1);
}

TEST_F(AgrReaderTest, DailyArchiveWithoutAcceptedRowsStillStoresTheHead)
{
    withFolders();
    AgrText t;
    t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, u""_s);
    EXPECT_EQ(process(t).code, 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE VChNum = 12345678"_s), 1);
}

TEST_F(AgrReaderTest, FailingDailyFilesStoreNothingAndAreMarked)
{
    withFolders();
    struct Case
    {
        const char *name;
        AgrText file;
        QString message;
    };
    AgrText mpa;
    mpa.set(u"DIMENSIONE"_s, u"MPa"_s).row(1, u"14.05.2024 10:00:00"_s);
    AgrText noHeader;
    noHeader.withHeader = false;
    noHeader.row(1, u"14.05.2024 10:00:00"_s);
    AgrText badHour;
    badHour.set(u"BEGINOFDAY"_s, u"24"_s).row(1, u"14.05.2024 10:00:00"_s);
    AgrText badDate;
    badDate.row(1, u"14.15.2024 10:00:00"_s);
    AgrText badPressure;
    badPressure.row(1, u"14.05.2024 10:00:00"_s, u"1,5,5"_s);
    const Case cases[] = {{"MPa", mpa, u"Неизвестная единица измерения: 0"_s},
                          {"no column header", noHeader, u"В файле нет строки заголовка таблицы"_s},
                          {"hour 24", badHour, {}},
                          {"row date", badDate, {}},
                          {"pressure", badPressure, {}}};
    for (const Case &c : cases) {
        const QString name = write(c.file);
        views.lines.clear();
        ProcessOptions o;
        o.views = &views;
        o.renameFiles = true;
        const ProcessResult r = entry.processFile(app.dir.filePath(name), o);
        EXPECT_EQ(r.code, 5) << c.name;
        EXPECT_TRUE(logged(u"Некорректный файл архива!"_s)) << c.name;
        if (!c.message.isEmpty())
            EXPECT_TRUE(logged(c.message)) << c.name;
        EXPECT_TRUE(r.outFileName.endsWith(u".AGE"_s)) << c.name;
        EXPECT_TRUE(QFile::exists(r.outFileName)) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0) << c.name;
    }
}

TEST_F(AgrReaderTest, HostileArchiveFilesNeverCrash)
{
    withFolders();
    AgrText base;
    for (int i = 1; i <= 5; ++i)
        base.row(i, u"1%1.05.2024 10:00:00"_s.arg(i));
    const QByteArray good = quorvel::common::toWin1251(base.text());
    QRandomGenerator rng(23);
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = good;
        if (round % 2)
            bytes.truncate(rng.bounded(good.size()));
        for (int k = 0; k < 6; ++k) {
            const int at = rng.bounded(int(bytes.size()) + 1);
            const char junk[] = {'\t', '\r', '\n', '=', '#', ';', char(0xFF), '0', ' '};
            bytes.insert(at, junk[rng.bounded(int(sizeof junk))]);
        }
        const ProcessResult r = processFile(write(bytes));
        // 8: a garbled value the table cannot hold (an event code longer than its column).
        EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 2 || r.code == 5 || r.code == 8) << round << " " << r.code;
    }
}

class AgrParamFileTest : public AgrReaderTest
{
protected:
    QString writeParams(const QString &text, const QString &name = u"P0000001.AGR"_s)
    {
        const QString path = app.dir.filePath(name);
        quorvel::testsupport::writeBytes(path, quorvel::common::toWin1251(text));
        return path;
    }
};

TEST_F(AgrParamFileTest, ValuesAreStoredOnceUnderTheReadOutMoment)
{
    withFolders();
    const QString path = writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDEVICETYPE=EK270\r\nВерс=3.30\r\n"
                                     "DateTime=01.01.2024 00:00:00\r\nDeviceDateTime=15.05.2024 12:30:00\r\n"
                                     "[Параметры]\r\nTc=21.3*C\r\nQPHПП=5*m3/h\r\nPe.p=2*bar*abs\r\nVm=\r\n=7\r\n"
                                     "Kz=0.998\r\n"_s);
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(entry.processFile(path).code, 0);
    processFile(QFileInfo(path).fileName());
    QStringList stored = rows(u"SELECT PARAMLABEL || '|' || PARAMVALUE || '|' || PARAMUNIT FROM PARAMARC "
                              "WHERE DEVNUM = 12345678 AND PARAMDATE = '2024-05-15 12:30:00'"_s);
    stored.sort();
    QStringList expected{u"Kz|0.998|"_s, u"QрHПП|5|m3/h"_s, u"Ре.p|2|bar*abs"_s, u"Tс|21.3|C"_s, u"Верс|3.30|"_s};
    expected.sort();
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC"_s), 5);
    EXPECT_TRUE(logged(u"Пустое значение в файле архива параметров: Vm="_s));
    EXPECT_TRUE(logged(u"Нечитабельный параметр в файле архива параметров (пустая аббревиатура): =7"_s));
    EXPECT_EQ(rows(u"SELECT Type || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270 3.30"_s});
}

TEST_F(AgrParamFileTest, MomentFallsBackToDateTimeThenToNow)
{
    withFolders();
    ASSERT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=01.02.2024 08:00:00\r\nA=1\r\n"_s)).code, 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC WHERE PARAMDATE = '2024-02-01 08:00:00'"_s), 1);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    ASSERT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nB=2\r\n"_s)).code, 0);
    const QDateTime stored = value(u"SELECT PARAMDATE FROM PARAMARC WHERE PARAMLABEL = 'B'"_s).toDateTime();
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, QDateTime::currentDateTime().addSecs(2));
    // Defaults of the card: type EK270, version "?.?".
    EXPECT_EQ(rows(u"SELECT Type || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270 ?.?"_s});
}

TEST_F(AgrParamFileTest, RefusedFilesStoreNothing)
{
    withFolders();
    EXPECT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=99.99.2024\r\nA=1\r\n"_s)).code, 5);
    exec(u"DROP TABLE PARAMARC"_s);
    const QString path = writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nA=1\r\n"_s);
    views.lines.clear();
    ProcessOptions o;
    o.views = &views;
    EXPECT_EQ(entry.processFile(path, o).code, 5);
    EXPECT_TRUE(logged(u"Невозможно обработать архив параметров: not TableExists('PARAMARC')"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
}

TEST_F(AgrReaderTest, DailyArchiveAsTheReadOutWritesIt)
{
    // Head and row made by the read-out's archive definitions from device answers.
    withFolders();
    quorvel::readout::ReadoutContext rctx;
    rctx.gre_Settings.mst_ArcFilePath = app.dir.path();
    rctx.gst_LogFile = app.dir.filePath(u"readout.log"_s);
    quorvel::readout::TArchivDef def(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
    def.setNow([] { return QDateTime(QDate(2024, 5, 15), QTime(12, 0)); });
    def.SetDeviceType(u"EK290"_s);
    def.SetArchivNo(27);
    def.SetHeadData({u"2:190.0(3.30)"_s, u"1:180.0(12345678)"_s, u"1:1F1.0(10)"_s, u"14:150.0(60)"_s,
                     u"2:300.0(1000.5*m3)"_s, u"2:301.0(900.25*m3)"_s, u"4:300.0(800.5*m3)"_s, u"4:301.0(700.25*m3)"_s,
                     u"7:310.0(1.2*bar)"_s, u"6:310.0(20.5*C)"_s});
    quorvel::readout::TArchivData state;
    quorvel::readout::TAgrFile agr(rctx, state);
    agr.WriteHead(def, u"12345678"_s);
    QString line = u"(1001)(1)(2024-05-14,10:00:00)(10.5)(100.25)(12.5)(120.75)(1.5)(15.5)(0.998)(1.02)(0)(2)(0)(0)"
                   "(1;3)(0x8103)(OK)"_s;
    QString timestamp;
    def.Convert(line, timestamp);
    agr.AppendRow(line);
    const QString name = QFileInfo(agr.Finish()).fileName();

    ASSERT_EQ(processFile(name).code, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || GlNum || ' ' || ArcNum || ' ' || StSys || ' ' || CAST(Pres * 10 AS INTEGER) "
                   "|| ' ' || CAST(Temp * 10 AS INTEGER) FROM DailyValues WHERE DevNum = 12345678"_s),
              QStringList{u"2 1001 1 5 15 155"_s});
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) FROM ActValues WHERE FlowNum = 2 ORDER BY ChanNum"_s),
              (QStringList{u"12325678 100050"_s, u"12345678 80050"_s, u"12365678 2050"_s, u"12375678 120"_s}));
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || COALESCE(UnitP, '-') || ' ' || COALESCE(UnitT, '-') FROM Devices "
                   "WHERE DevNum = 12345678 ORDER BY FlowNum"_s),
              (QStringList{u"1 - -"_s, u"2 bar С"_s}));
}

TEST_F(AgrParamFileTest, LinesThatCannotBeStoredAreSkipped)
{
    withFolders();
    const QString head = u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=01.02.2024 08:00:00\r\n"_s;
    ASSERT_EQ(entry.processFile(writeParams(head + u"ALabelFarLongerThanTheColumnHolds=1\r\nB=2\r\n"_s)).code, 0);
    EXPECT_EQ(rows(u"SELECT PARAMLABEL FROM PARAMARC"_s), QStringList{u"B"_s});

    // Garbled files: never a crash, never a value without its label.
    QRandomGenerator rng(122);
    for (int round = 0; round < 20; ++round) {
        QByteArray junk = quorvel::common::toWin1251(head + u"C=3*bar\r\nTc=21.3*C\r\n"_s);
        for (int k = 0; k < 40; ++k)
            junk.insert(rng.bounded(int(junk.size()) + 1), char(rng.bounded(256)));
        const QString path = app.dir.filePath(u"J%1.AGR"_s.arg(round));
        quorvel::testsupport::writeBytes(path, junk);
        const int code = entry.processFile(path).code;
        EXPECT_TRUE(code == 0 || code == 1 || code == 5) << round << " " << code;
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC WHERE PARAMLABEL = '' OR PARAMLABEL IS NULL"_s), 0);
}
