/*
 * These tests run SMS reports through the library's file processing and check the outcome. A
 * report is built in memory with chosen sensor flags, turned into bytes, written into the
 * application's directory and processed as a file. The checks then read the result code, the log
 * and the database tables. Rows a test inserts beforehand stand for what is already known of
 * device 4711; the report's date and register are compared with them. Result code 0 stands for
 * success, 7 for a report stored with values left out, and 1 for a failure that stores nothing.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "LibraryReaderTest.h"
#include "common/Win1251.h"
#include "processing/SmsReader.h"

using namespace quorvel::processing;
using namespace quorvel::common;

namespace {

// An SMS report as a controller sends it: the header, then the alarm, norm and register flags of its sensors.
struct SmsReport
{
    // The defaults make a complete report of device 4711 with all flags 0, so each test sets only
    // what it is about.
    QString date = "15.03.2021 10:20:30";
    QString phone = "+79001234567";
    QString type = "KPRG-24";
    QString number = "4711";
    QString sensorValue;  // the "Sensor Val" line when not empty
    int sensors = 24;
    QList<int> alarm = QList<int>(24, 0), norm = QList<int>(24, 0), reg = QList<int>(24, 0);
    QStringList flagTexts;  // when set: the flag of every line of the register block, as written
    QString normWord = "NORM";
    // False leaves out the whole block, its heading line included.
    bool withRegister = true;

    // Flags of sensor k (from 1).
    SmsReport &sensor(int k, int a, int n, int r)
    {
        // The index is not checked: k runs from 1 to the length of the lists, which is 24, or 6
        // once bpek() has been called.
        alarm[k - 1] = a;
        norm[k - 1] = n;
        reg[k - 1] = r;
        return *this;
    }
    SmsReport &bpek()
    {
        type = "BPEK-6";
        sensors = 6;
        // Shrinking keeps the flags of sensors 1 to 6, so flags set before this call survive. The
        // sensor count and the lists have to change together, because bytes() reads one flag per
        // sensor.
        alarm.resize(6);
        norm.resize(6);
        reg.resize(6);
        return *this;
    }

    QByteArray bytes() const
    {
        QStringList lines{"Date/Time " + date, "Telephone  " + phone, "Device name " + type, "Device number " + number};
        if (!sensorValue.isEmpty())
            lines << "Sensor Val " + sensorValue;
        // Writes a heading and one line per sensor with a two-digit number, such as "Sensor03 1".
        // Texts, when given, replace the numeric flags of the whole block, so they need an entry
        // for every sensor.
        auto block = [&](const QString &word, const QList<int> &flags, const QStringList &texts) {
            lines << "  " + word;
            for (int k = 0; k < sensors; ++k)
                lines << QStringLiteral("Sensor%1 %2").arg(k + 1, 2, 10, QLatin1Char('0')).arg(texts.isEmpty() ? QString::number(flags.at(k)) : texts.at(k));
        };
        block("ALARM", alarm, {});
        block(normWord, norm, {});
        if (withRegister)
            block("REGISTER", reg, flagTexts);
        return toWin1251(lines.join("\r\n") + "\r\n");  // the controller's text in the system code page
    }
};

}  // namespace

TEST(SmsSensorStates, ByAlarmNormAndRegisterFlags)
{
    // The first eight rows cover all combinations of 0 and 1. Alarm and norm set together give no
    // state whatever the register flag is, and neither do the last two rows, which hold a flag
    // other than 0 or 1.
    const QList<std::tuple<int, int, int, QString>> cases{
        {0, 0, 0, "0"}, {0, 0, 1, "1"}, {0, 1, 0, "2"}, {1, 0, 1, "3"}, {1, 0, 0, "4"}, {0, 1, 1, "5"},
        {1, 1, 0, ""},  {1, 1, 1, ""},  {255, 0, 0, ""}, {0, 0, 2, ""},
    };
    for (const auto &[a, n, r, state] : cases)
        EXPECT_EQ(SmsSensorState(a, n, r), state) << a << n << r;
}

class SmsReaderTest : public LibraryReaderTest
{
protected:
    // Reports go to the same path unless a name is given, so a second call in a test processes the
    // same file name with new content.
    ProcessResult process(const SmsReport &report, const QString &name = "report.SMS")
    {
        quorvel::testsupport::writeBytes(app.dir.filePath(name), report.bytes());
        return processFile(name);
    }
};

TEST_F(SmsReaderTest, KprgReportStoresStatesAndRegisterOnce)
{
    // The stored register 4 is the bit of sensor 3 alone (1 << 2), the same value the report below
    // gives. That is why no alarm row is expected.
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2021-03-01 00:00:00', 4)");
    SmsReport report;
    // Sensor 3 gets state 3 and sensor 24 state 2; with the untouched sensor 1 in state 0 the
    // three columns read "032".
    report.sensor(3, 1, 0, 1).sensor(24, 0, 1, 0);
    for (int run = 0; run < 2; ++run) {  // a report processed again replaces its row
        const ProcessResult r = process(report);
        ASSERT_EQ(r.code, 0) << log().join("\n").toStdString();
        EXPECT_EQ(log().last(), "Успешно обработан файл '" + app.dir.filePath("report.SMS") + "'");
    }
    EXPECT_EQ(rows("SELECT KPRGNUM || '|' || SMSDATE || '|' || TRIM(PHONENUM) || '|' || SENSALARM01 || SENSALARM03 "
                   "|| SENSALARM24 || '|' || REG FROM Z_SMSARC"),
              QStringList{"4711|2021-03-15 10:20:30.0000|+79001234567|032|4"});
    EXPECT_EQ(rows("SELECT LASTCONN || '|' || CUR_REGSTAT FROM DEVICE"), QStringList{"2021-03-15 10:20:30.0000|4"});
    EXPECT_EQ(value("SELECT COUNT(*) FROM CALC_ARCALARM").toInt(), 0);  // the register did not change
}

// A sensor whose flags give no state, or a sensor value that does not decode: the report is stored without it and
// the file says that values were left out.
TEST_F(SmsReaderTest, ValuesLeftOutOfTheReportMakeTheFileOneWithErrors)
{
    SmsReport noState;
    // Alarm and norm both set on sensor 5 have no state.
    noState.sensor(5, 1, 1, 0);
    SmsReport badValue;
    badValue.sensorValue = "x.y";
    for (const SmsReport &report : {noState, badValue}) {
        // Emptied for each report, so that the count of 1 below belongs to this run.
        exec("DELETE FROM Z_SMSARC");
        const ProcessResult r = process(report);
        EXPECT_EQ(r.code, 7) << log().join("\n").toStdString();
        EXPECT_EQ(r.state, TProcessedFileFilter::ftfProcessedWithErrors);
        EXPECT_EQ(value("SELECT COUNT(*) FROM Z_SMSARC WHERE KPRGNUM = 4711").toInt(), 1);
    }
}

TEST_F(SmsReaderTest, AReportOlderThanTheLastContactOnlyGetsItsRow)
{
    // The last contact is later than the report's date in 2021. The report's register would be 1
    // against the stored 0, so an unchanged CUR_REGSTAT and an empty CALC_ARCALARM show that the
    // older date held the update back.
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2022-01-01 00:00:00', 0)");
    exec("INSERT INTO CUR_SENSOR (DEVNUM, PLUGNUM, CUR_VAL) VALUES (4711, 1, 3.5)");
    SmsReport report;
    report.sensorValue = "17.5";
    report.sensor(1, 0, 1, 1);
    ASSERT_EQ(process(report).code, 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM Z_SMSARC").toInt(), 1);
    EXPECT_EQ(rows("SELECT LASTCONN || '|' || CUR_REGSTAT FROM DEVICE"), QStringList{"2022-01-01 00:00:00.0000|0"});
    EXPECT_DOUBLE_EQ(value("SELECT CUR_VAL FROM CUR_SENSOR").toDouble(), 3.5);
    EXPECT_EQ(value("SELECT COUNT(*) FROM CALC_ARCALARM").toInt(), 0);
}

TEST_F(SmsReaderTest, SensorValueGoesToTheFirstSensorInStateTwoOrThree)
{
    exec("INSERT INTO CUR_SENSOR (DEVNUM, PLUGNUM) VALUES (4711, 5)");
    exec("INSERT INTO CUR_SENSOR (DEVNUM, PLUGNUM) VALUES (4711, 7)");
    struct Case
    {
        QString value;
        QVariant curVal;
        QString incident;  // LAST_INCI | LAST_INCIVAL
    };
    // A number with a point is stored as an incident and its value: "12345.7" becomes 12345 and 7
    // and leaves CUR_VAL null. "12345" without a separator sets neither, and "17,5" with a comma
    // is a reading of 17.5.
    const QList<Case> cases{{"12345.7", {}, "12345|7"}, {"12345", {}, "|"}, {"17,5", 17.5, "|"}};
    int minute = 0;
    for (const Case &c : cases) {
        // Clears what the previous case stored, so each expectation describes one report only.
        exec("UPDATE CUR_SENSOR SET CUR_VAL = NULL, LAST_INCI = NULL, LAST_INCIVAL = NULL, LAST_INCIDATE = NULL");
        SmsReport report;
        report.date = QStringLiteral("15.03.2021 10:%1:00").arg(++minute, 2, 10, QLatin1Char('0'));
        report.sensorValue = c.value;
        // Sensor 5 is in state 2 and sensor 7 in state 3, so both could take the value. Sensor 7
        // staying empty shows that the lower number wins.
        report.sensor(5, 0, 1, 0).sensor(7, 1, 0, 1);
        ASSERT_EQ(process(report).code, 0) << c.value.toStdString();
        EXPECT_EQ(value("SELECT CUR_VAL FROM CUR_SENSOR WHERE PLUGNUM = 5"), c.curVal) << c.value.toStdString();
        // COALESCE is needed because joining a NULL with || makes the whole text NULL; a sensor
        // without an incident reads "|".
        EXPECT_EQ(rows("SELECT COALESCE(LAST_INCI, '') || '|' || COALESCE(LAST_INCIVAL, '') FROM CUR_SENSOR WHERE PLUGNUM = 5"),
                  QStringList{c.incident})
            << c.value.toStdString();
        // The minute doubles as the case number: only the first case holds an incident, so only
        // there is the incident date set.
        EXPECT_EQ(value("SELECT LAST_INCIDATE FROM CUR_SENSOR WHERE PLUGNUM = 5").isValid(), minute == 1);
        EXPECT_EQ(value("SELECT COUNT(*) FROM CUR_SENSOR WHERE PLUGNUM = 7 AND (CUR_VAL IS NOT NULL OR LAST_INCI IS NOT NULL)").toInt(), 0);
    }
}

TEST_F(SmsReaderTest, RegisterChangesGiveOneAlarmRowPerBit)
{
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2021-03-01 00:00:00', 5)");
    SmsReport report;
    report.sensorValue = "2.5";
    // 5 is binary 101 and 6 is 110, so bits 0 and 1 differ: sensor 1 goes off (status 0) and
    // sensor 2 comes on (status 1). Sensor 3 is set in both and gets no row.
    report.sensor(1, 0, 0, 0).sensor(2, 0, 0, 1).sensor(3, 0, 0, 1);  // register 6 after 5
    ASSERT_EQ(process(report).code, 0);
    EXPECT_EQ(rows("SELECT PLUGNUM || '|' || STATUS || '|' || AVALUE || '|' || ARCDATE FROM CALC_ARCALARM ORDER BY PLUGNUM"),
              (QStringList{"1|0|2.500000000000000|2021-03-15 10:20:30.0000", "2|1|2.500000000000000|2021-03-15 10:20:30.0000"}));
    EXPECT_EQ(value("SELECT CUR_REGSTAT FROM DEVICE").toInt(), 6);
}

TEST_F(SmsReaderTest, BpekReportsAndBatteryWarnings)
{
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2021-03-01 00:00:00', 1)");
    SmsReport report;
    // Sensor 1 is in state 2 and sensor 6 in state 3; the register is 1 << 5 = 32. Against the
    // stored 1 this switches sensor 1 off and sensor 6 on, which the alarm query shows as "10" and
    // "61", plug number followed by status.
    report.bpek().sensor(1, 0, 1, 0).sensor(6, 1, 0, 1);
    ASSERT_EQ(process(report).code, 0) << log().join("\n").toStdString();
    EXPECT_EQ(rows("SELECT SENSALARM01 || SENSALARM06 || '|' || TRIM(COALESCE(SENSALARM07, '')) || '|' || REG FROM Z_SMSARC"),
              QStringList{"23||32"});
    EXPECT_EQ(rows("SELECT PLUGNUM || STATUS FROM CALC_ARCALARM ORDER BY PLUGNUM"), (QStringList{"10", "61"}));

    // The row has the same device and time as the battery message below, whose warning must
    // replace the value and not add a second row.
    exec("INSERT INTO ARCPARAM (DEVNUM, PARAMDATE, PARAMTAG, PARAMVALUE) VALUES (4711, '2021-03-16 08:00:00', 'Батарея', 'норма')");
    const QString battery = "Date/Time 16.03.2021 08:00:00\r\nTelephone 1\r\nDevice name BPEK\r\nDevice number 4711\r\nLow Battery\r\n";
    quorvel::testsupport::writeBytes(app.dir.filePath("battery.sms"), battery.toUtf8());
    ASSERT_EQ(processFile("battery.sms").code, 0);
    EXPECT_EQ(rows("SELECT PARAMVALUE FROM ARCPARAM"), QStringList{"разряжена"});
}

TEST_F(SmsReaderTest, UnreadableReportsStoreNothing)
{
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2021-03-01 00:00:00', 0)");
    struct Case
    {
        const char *name;
        SmsReport report;
        QString line;  // a log line the failure writes
    };
    QList<Case> cases;
    SmsReport noRegister;
    noRegister.withRegister = false;
    cases.append({"no REGISTER line", noRegister, "Ошибка: "});
    SmsReport unknownType;
    unknownType.type = "GSM-7";
    cases.append({"unknown sender", unknownType,
                  "Неуспешно обработан тип устройства в строке SMS-файла: 'Device name GSM-7'; обработка файла прервана"});
    SmsReport badDate;
    badDate.date = "вчера";
    cases.append({"no date", badDate, "Неуспешно обработана лексема vSMSDate в строке SMS-файла: 'Date/Time вчера'; обработка файла прервана;"});
    SmsReport badNumber;
    badNumber.number = "47a1";
    cases.append({"no device number", badNumber,
                  "Неуспешно обработана лексема vKprgNum в строке SMS-файла: 'Device number 47a1'; обработка файла прервана"});
    SmsReport unreadableFlag;
    // The texts replace the whole block, so the other 23 flags are written as readable zeros and
    // only that of sensor 5 fails.
    unreadableFlag.flagTexts = QStringList(24, "0");
    unreadableFlag.flagTexts[4] = "x";
    cases.append({"unreadable register flag", unreadableFlag,
                  "Неуспешно обработана лексема vReg в строке SMS-файла: 'ALARM'; обработка файла прервана"});
    for (const Case &c : cases) {
        const ProcessResult r = process(c.report);
        EXPECT_EQ(r.code, 1) << c.name;
        const QStringList lines = log();
        // Compared by the start of the line, since a log line may go on after the expected text.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(c.line); }))
            << c.name << "\n" << lines.join("\n").toStdString();
        EXPECT_TRUE(lines.contains("Неуспешно обработан файл '" + app.dir.filePath("report.SMS") + "'")) << c.name;
        // The table is not emptied between cases; it stays at 0 only as long as none of the
        // reports so far has stored a row.
        EXPECT_EQ(value("SELECT COUNT(*) FROM Z_SMSARC").toInt(), 0) << c.name;
    }
    // A register flag of 2 gives the register 0 (and sensor 1 no state); an OK block heads the norm flags as well.
    SmsReport two;
    two.normWord = "OK";
    two.reg[0] = 2;
    // This flag alone would make the register 2. The 0 expected below shows that one flag out of
    // range voids the whole register and not just its own bit.
    two.reg[1] = 1;
    ASSERT_EQ(process(two).code, 7);
    EXPECT_EQ(value("SELECT REG FROM Z_SMSARC").toInt(), 0);
}

TEST_F(SmsReaderTest, CutOrGarbledReportsFailCleanly)
{
    const QByteArray whole = SmsReport().bytes();
    // The fixed seed gives the same damaged reports on every run, so a failing round can be
    // repeated.
    QRandomGenerator random(4711);
    for (int round = 0; round < 40; ++round) {
        // The upper bound is exclusive, so at least the last byte is always cut. Round 0 is only
        // cut; each later round also overwrites as many bytes as its number, possibly the same one
        // twice.
        QByteArray bytes = whole.left(int(random.bounded(whole.size())));
        for (int i = 0; i < round; ++i)
            bytes[int(random.bounded(std::max<qsizetype>(bytes.size(), 1)))] = char(random.bounded(256));
        quorvel::testsupport::writeBytes(app.dir.filePath("report.SMS"), bytes);
        const ProcessResult r = processFile("report.SMS");
        EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 7) << round;
        // Only code 0 is logged as a success; a report stored with values left out (7) gets the
        // same verdict line as a failed one.
        const QString verdict = (r.code == 0 ? "Успешно" : "Неуспешно") + QString(" обработан файл '%1'").arg(app.dir.filePath("report.SMS"));
        EXPECT_TRUE(log().contains(verdict)) << round << "\n" << log().join("\n").toStdString();
    }
}

TEST_F(SmsReaderTest, AFailureAfterTheFirstRowsRollsThemBack)
{
    exec("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (4711, '2021-03-01 00:00:00', 0)");
    // Without this table the sensor value cannot be stored. Sensor 2 is put in state 2 below so
    // that the value has a sensor to go to and processing reaches that step.
    exec("DROP TABLE CUR_SENSOR");
    SmsReport report;
    report.sensorValue = "17.5";
    report.sensor(2, 0, 1, 0);
    EXPECT_EQ(process(report).code, 1);
    EXPECT_TRUE(log().filter("Ошибка: ").size() == 1) << log().join("\n").toStdString();
    // Neither the report's row nor the new contact time may remain, so DEVICE still shows the date
    // inserted above.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Z_SMSARC").toInt(), 0);
    EXPECT_EQ(rows("SELECT LASTCONN || '' FROM DEVICE"), QStringList{"2021-03-01 00:00:00.0000"});
}
