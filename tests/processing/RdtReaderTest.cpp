/*
 * Builds .rdt readout files, runs them through RdtReader and compares the result code, the log and
 * the stored rows with what a good, damaged or odd file should give. Tests on the RdtReaderTest
 * fixture write sections with writer(), call process() and read the tables back through value()
 * and count(). Tests that use OfflineReader call the checksum check or the parameter list parser
 * directly. Damage goes into the bytes after finish(), so the checksum lines still describe the
 * text before the change. Within a test the database carries over between blocks unless it is
 * emptied, so later counts rest on earlier steps.
 */
#include "RdtFixture.h"
#include "WholeTextChecks.h"

#include <QRandomGenerator>

// Follows one good file to its rows. The counters are filed under channel numbers computed from
// the device number and a letter (N, W, P, T), with one value in Common and, for N and W, a second
// one in Archive.
TEST_F(RdtReaderTest, StoresTheDeviceAndItsActualValues)
{
    const QString file = writer()
                             .section(u"[Device data]"_s,
                                      deviceData(u"12345678"_s, u"EK280"_s,
                                                 QStringList{u"2:141.0(6)"_s, u"4:150.0(1*h)"_s, u"2:190.0(2.51)"_s}
                                                     + kUnits),
                                      kGroup)
                             .section(u"[Actual counters]"_s, counters())
                             .finish();
    const ProcessResult r = process(file);
    EXPECT_EQ(r.code, 0) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(logged().contains(u"---------------Файл успешно обработан---------------"_s));
    // The time of the file name wins over the device clock (10:14:58).
    const QDateTime at(QDate(2023, 4, 15), QTime(10, 15, 2));
    EXPECT_TRUE(logged().contains(u"Время прибора: 15.04.2023 10:15:02"_s));

    // The query matches the time as well as the channel, so a row filed under the device clock
    // would not be found here. The column name is spliced into the text because SQL parameters can
    // stand for values but not for column names.
    const auto row = [&](qint64 chan, const char *column) {
        return value(u"SELECT "_s + QLatin1String(column) + u" FROM ActValues WHERE ChanNum = :p1 AND FlowNum = 1 AND ActDate = :p2"_s,
                     {chan, at});
    };
    EXPECT_DOUBLE_EQ(row(CalcCorrectChanNum(12345678, u'N'), "Common").toDouble(), 12345.678);
    EXPECT_DOUBLE_EQ(row(CalcCorrectChanNum(12345678, u'N'), "Archive").toDouble(), 10.5);
    EXPECT_DOUBLE_EQ(row(CalcCorrectChanNum(12345678, u'W'), "Common").toDouble(), 23456.5);
    EXPECT_DOUBLE_EQ(row(CalcCorrectChanNum(12345678, u'W'), "Archive").toDouble(), 99.5);
    EXPECT_DOUBLE_EQ(row(CalcCorrectChanNum(12345678, u'P'), "Common").toDouble(), 1.01325);
    // The line above has already read 1.01325 from the same row, so a null here means an empty
    // Archive column and not a missing row.
    EXPECT_TRUE(row(CalcCorrectChanNum(12345678, u'P'), "Archive").isNull());
    EXPECT_NEAR(row(CalcCorrectChanNum(12345678, u'T'), "Common").toDouble(), 20.0, 1e-9);

    // The device row: filed under its own number in the processed folder, gas-day start as a time of day,
    // the interval in minutes, the working and standard volume units where they belong.
    const QString dev = u"SELECT %1 FROM Devices WHERE DevNum = 12345678 AND FlowNum = 1"_s;
    EXPECT_EQ(value(dev.arg(u"Type"_s)).toString(), u"EK280"_s);
    EXPECT_EQ(value(dev.arg(u"CustNum"_s)).toInt(), processedFolder());
    EXPECT_EQ(value(dev.arg(u"DayBound"_s)).toDateTime().time(), QTime(6, 0));
    EXPECT_EQ(value(dev.arg(u"DayBoundPr"_s)).toDateTime().time(), QTime(6, 0));
    // The file gives 4:150.0(1*h); one hour is stored as 60 minutes.
    EXPECT_EQ(value(dev.arg(u"Period"_s)).toInt(), 60);
    EXPECT_EQ(value(dev.arg(u"SWVersion"_s)).toString().trimmed(), u"2.51"_s);
    // The device row names the channels its counters are filed under. These must be the same
    // numbers that the ActValues checks above used, or the device would point at channels without
    // values.
    EXPECT_EQ(value(dev.arg(u"VChNum"_s)).toLongLong(), CalcCorrectChanNum(12345678, u'W'));
    EXPECT_EQ(value(dev.arg(u"NChNum"_s)).toLongLong(), CalcCorrectChanNum(12345678, u'N'));
    EXPECT_EQ(value(dev.arg(u"UnitP"_s)).toString(), u"бар"_s);
    EXPECT_EQ(value(dev.arg(u"UnitT"_s)).toString(), u"C"_s);
    EXPECT_EQ(value(dev.arg(u"UnitV"_s)).toString(), u"м3"_s);
    EXPECT_EQ(value(dev.arg(u"UnitVU"_s)).toString(), u"м3"_s);
    EXPECT_EQ(value(dev.arg(u"UnitN"_s)).toString(), u"кВт.ч/м3"_s);
    EXPECT_EQ(value(dev.arg(u"UnitNU"_s)).toString(), u"кВт.ч/м3"_s);

    // A second run updates the rows and adds none.
    EXPECT_EQ(process(file).code, 0);
    // One row for each of the channels N, W, P and T. The same file has the same time and device,
    // so its second run meets the same keys; 8 here would mean that the run inserted instead of
    // updating.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 1);
}

TEST_F(RdtReaderTest, DeviceDataRules)
{
    // When storedType is empty, the loop compares the code, the message and the list of flows,
    // checks that no N counter was stored and goes on to the next case. The unit, period and day
    // start of such a case are never looked at.
    struct Case
    {
        QString type;
        QStringList lines;     // device data lines after number, type and time
        int code;
        QString storedType;    // empty: no device stored
        QList<int> flows;
        QString unitP;
        int period;
        QTime dayBound;
        QString message;       // a line the log must hold
    };
    // Holds the pressure unit lines of both flows, split at the bar below. With both lines the
    // EK290 gets device rows for flows 1 and 2; with the first line alone the device data is
    // refused with 6.
    const QString ek290Units = u"7:3310.0(bar)|27:3310.0(bar)"_s;
    // A day start or interval that is absent or does not read gives 10:00 and 60 minutes: hour 24
    // is logged and becomes 10:00, "abc" is logged and becomes 60, while 4:150.0(15) is kept as
    // 15. Some types are stored under another name: EK280R as EK280, EK271 and TK12 under names
    // that begin with Cyrillic letters. The escapes matter there, since the Cyrillic letters
    // before TK12 look like Latin O, P and H but compare unequal.
    const Case cases[] = {
        {u"TC220"_s, {u"2:141.0(24)"_s}, 0, u"TC220"_s, {1}, u"кПа"_s, 60, QTime(10, 0),
         u"Не удалось разобрать параметр [Начало газового дня], адрес: 02:0141; Запишем 10ч."_s},
        {u"EK280"_s, {u"4:150.0(abc)"_s}, 0, u"EK280"_s, {1}, u"бар"_s, 60, QTime(10, 0),
         u"Не удалось разобрать параметр [Интервал архивирования], адрес: 04:0150"_s},
        {u"EK280R"_s, {u"4:150.0(15)"_s}, 0, u"EK280"_s, {1}, u"бар"_s, 15, QTime(10, 0), {}},
        {u"EK271"_s, {u"2:141.0(6)"_s}, 0, u"\u042dK270"_s, {1}, u"бар"_s, 60, QTime(6, 0), {}},
        {u"TK12"_s, {}, 0, u"\u041e\u0420\u041d-TK12"_s, {1}, u"кПа"_s, 60, QTime(10, 0), {}},
        {u"EK290"_s, ek290Units.split(u'|'), 0, u"EK290"_s, {1, 2}, u"бар"_s, 60, QTime(10, 0), {}},
        {u"EK290"_s, {u"7:3310.0(bar)"_s}, 6, {}, {}, {}, 0, {}, u"Не удалось разобрать единицы измерения [EK290]"_s},
        {u""_s, {}, 6, {}, {}, {}, 0, {}, u"Не удалось разобрать тип прибора"_s},
    };
    // Incremented before use, so the cases run from 11110001 to 11110008. The database is not
    // emptied between cases; a number of its own keeps the rows of one case out of the queries of
    // the next.
    int device = 11110000;
    for (const Case &c : cases) {
        const QString number = QString::number(++device);
        QStringList lines{u"1:180.0("_s + number + u')', u"1:181.0("_s + c.type + u')',
                          u"1:400.0(15.04.2023 10:14:58)"_s};
        // Index 1 is the type line, so the order of the list above matters. The line stays in the
        // section but names no type, which tests an unreadable type and not a missing line.
        if (c.type.isEmpty())
            lines[1] = u"1:181.0(null)"_s;
        const QString file = writer(number)
                                 .section(u"[Device data]"_s, lines + c.lines, kGroup)
                                 .section(u"[Actual counters]"_s, counters())
                                 .finish();
        const ProcessResult r = process(file);
        const std::string label = (c.type + u' ' + c.lines.join(u' ')).toStdString();
        EXPECT_EQ(r.code, c.code) << label << "\n" << logged().join(u'\n').toStdString();
        if (!c.message.isEmpty())
            EXPECT_TRUE(logged().contains(c.message)) << label;
        // A query without a result becomes an empty list, which is what a refused case expects.
        // ORDER BY fixes the order, so the comparison with {1, 2} does not depend on which flow
        // was written first.
        const QVariantList rows = [&] {
            QVariantList flows;
            const auto list = GetQuerySingleFieldValuesAsStringList(
                host, u"SELECT FlowNum FROM Devices WHERE DevNum = :p1 ORDER BY FlowNum"_s, QVariantList{number.toLongLong()});
            for (const QString &f : list.value_or(QStringList()))
                flows << f.toInt();
            return flows;
        }();
        QVariantList expectedFlows;
        for (int f : c.flows)
            expectedFlows << f;
        EXPECT_EQ(rows, expectedFlows) << label;
        // A refused device must not leave counters behind either, although its counters section is
        // intact. The row checks further down need a device row, so the case ends here.
        if (c.storedType.isEmpty()) {
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = :p1"_s,
                            {CalcCorrectChanNum(number.toLongLong(), u'N')}),
                      0)
                << label;
            continue;
        }
        for (int f : c.flows) {
            const QString dev = u"SELECT %1 FROM Devices WHERE DevNum = :p1 AND FlowNum = :p2"_s;
            // Both flows of an EK290 are held to the same type, unit, period and day start, so the
            // settings of the one device data section must reach each of its device rows.
            const QVariantList key{number.toLongLong(), f};
            EXPECT_EQ(value(dev.arg(u"Type"_s), key).toString(), c.storedType) << label;
            EXPECT_EQ(value(dev.arg(u"UnitP"_s), key).toString(), c.unitP) << label;
            EXPECT_EQ(value(dev.arg(u"Period"_s), key).toInt(), c.period) << label;
            EXPECT_EQ(value(dev.arg(u"DayBound"_s), key).toDateTime().time(), c.dayBound) << label;
            EXPECT_EQ(value(dev.arg(u"CustNum"_s), key).toInt(), processedFolder()) << label;
        }
        // The counters of the section are flow 1's, also for a two-flow device.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = :p1 AND FlowNum = 1"_s,
                        {CalcCorrectChanNum(number.toLongLong(), u'N')}),
                  1)
            << label;
    }
}

TEST_F(RdtReaderTest, PressureIsConvertedOnceByItsUnit)
{
    struct Case
    {
        QString type, line;
        double bar;
    };
    // Common holds bar whatever unit the file uses: 101.325 kPa / 100 and 0.101325 MPa * 10 both
    // give 1.01325. For BK-G4_TC the line says bar, yet 101.325 must still come out as 1.01325, so
    // the unit text alone does not decide. Dividing twice would turn 101.325 into 0.0101325 and
    // fail the comparison.
    const Case cases[] = {
        {u"EK280"_s, u"7:310.0(1.01325*bar)"_s, 1.01325},
        {u"TC220"_s, u"7:310.0(101.325*kPa)"_s, 1.01325},
        {u"BK-G4_TC"_s, u"7:310.0(101.325*bar)"_s, 1.01325},
        {u"EK280"_s, u"7:310.0(0.101325*MPa)"_s, 1.01325},
    };
    int device = 22220000;
    for (const Case &c : cases) {
        const QString number = QString::number(++device);
        const QString file = writer(number)
                                 .section(u"[Device data]"_s, deviceData(number, c.type), kGroup)
                                 .section(u"[Actual counters]"_s, counters(c.line))
                                 .finish();
        EXPECT_EQ(process(file).code, 0) << c.line.toStdString();
        // No time is needed in this query: the device number is new for each case and its file is
        // processed once, so there is a single P row to find.
        EXPECT_NEAR(value(u"SELECT Common FROM ActValues WHERE ChanNum = :p1"_s,
                          {CalcCorrectChanNum(number.toLongLong(), u'P')})
                        .toDouble(),
                    c.bar, 1e-9)
            << c.type.toStdString() << ' ' << c.line.toStdString();
    }
}

// The blocks share one database and depend on their order. The first leaves the tables empty, and
// the second stores a device and one SysStat row, which the third block then counts again.
TEST_F(RdtReaderTest, OnlyVerifiedSectionsAreStored)
{
    // A wrong device-data checksum: nothing of the device is stored.
    {
        const QString file = ek280File(u"1"_s);
        QByteArray bytes = readBytes(file);
        // The replacement has the same length, so the layout of the file does not move. The
        // checksum line was computed over the text with EK280, so the sum no longer fits the
        // section.
        bytes.replace("EK280", "EK270");
        writeBytes(file, bytes);
        const ProcessResult r = process(file);
        EXPECT_EQ(r.code, 5);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(logged().contains(u"CRC не верна: [DEVICE DATA]"_s));
        EXPECT_TRUE(logged().contains(u"Временный файл содержит ошибки. Данные не записаны в БД"_s));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
    }
    // A wrong checksum of another section: that section alone is left out, and the file says so (7).
    {
        const QString file =
            writer(u"2"_s)
                .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                .section(u"[Actual counters]"_s, counters())
                .section(u"[Archive4]"_s, {u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                                           u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s})
                .finish();
        QByteArray bytes = readBytes(file);
        // 12345.678 is the N counter's value, so the change falls inside the counters section. The
        // device data and the archive keep valid sums and must still be stored.
        bytes.replace("12345.678", "99999.678");
        writeBytes(file, bytes);
        EXPECT_EQ(process(file).code, 7) << logged().join(u'\n').toStdString();
        EXPECT_TRUE(logged().contains(u"CRC не верна: [ACTUAL COUNTERS]"_s));
        EXPECT_TRUE(logged().contains(u"Секция не записана (контрольная сумма неверна): "_s
                                      + SectionRDTTypeByInt(int(TRDTSectionType::rdtACTVAL))));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 1);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
        // The archive stands after the damaged section in the file, so its row shows that reading
        // went on past the section that was left out.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 1);
    }
    // The same section left out of a file that stores nothing else: the file is refused whole (5).
    {
        const QString file = ek280File(u"3"_s);
        QByteArray bytes = readBytes(file);
        bytes.replace("12345.678", "99999.678");
        writeBytes(file, bytes);
        EXPECT_EQ(process(file).code, 5) << logged().join(u'\n').toStdString();
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
        // This row was left by the block before. A count of 1 means that the refused file neither
        // added a row nor removed the earlier one.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 1);
    }
    // No checksum lines at all.
    {
        // The device number differs from the 12345678 that an earlier block stored, so the count
        // of 0 below speaks for this file alone.
        const QString file = arc + u"/230415_101502123_12345679.rdt"_s;
        writeBytes(file, "[Application] \r\nX=1\r\n*[Corrector Archive]\r\n[Device data]\r\n1:180.0(12345679)\r\n"
                         "1:181.0(EK280)\r\n1:400.0(15.04.2023 10:14:58)\r\n");
        EXPECT_EQ(process(file).code, 5);
        EXPECT_TRUE(logged().contains(u"Ошибка при разборе CRC"_s));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345679"_s), 0);
    }
}

TEST_F(RdtReaderTest, AFailingSectionIsRolledBackWhole)
{
    // A counter the section does not give (its line refused by the checksum mark) is left out alone: the other
    // channels and the device are stored, and the file says what is missing.
    QStringList noTemperature = counters();
    // The last line of counters() is the temperature. With it gone the log must name channel T,
    // and three of the four channels remain.
    noTemperature.removeLast();
    noTemperature << u"CRC ERROR"_s;
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Actual counters]"_s, noTemperature)
                             .finish();
    ProcessResult r = process(file);
    EXPECT_EQ(r.code, 7) << logged().join(u'\n').toStdString();
    // Counted and not just looked up, because the dropped line must be reported once and not again
    // on a later pass over the section.
    EXPECT_EQ(logged().count(u"Не удалось разобрать секцию корректора: \"CRC ERROR\", строк удалено: 1"_s), 1);
    EXPECT_TRUE(logged().contains(u"Текущее значение канала T не записано: в секции нет его значения"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 3);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 1);

    // The database refuses a row of the section: the file waits for a later pass and leaves nothing behind.
    ExecIBQuery(host, u"DELETE FROM ActValues"_s);
    ExecIBQuery(host, u"DELETE FROM Devices"_s);
    // Firebird puts a schema change into effect at commit, so the commit below has to come before
    // process(). It also commits the two deletions, without which the zero counts at the end would
    // find the rows of the first file.
    ExecIBQuery(host, u"ALTER TABLE ActValues ADD CONSTRAINT CHK_TEST_FAILURE CHECK (Common < 1000000)"_s);
    Commit_Transaction(host);
    QStringList tooLarge = counters();
    // 1234567.8 breaks the limit of 1000000, while the other channels' values stay below it. Those
    // rows would be accepted by themselves, so a count of 0 shows that they are rolled back
    // together with the refused one, and the device row with them.
    tooLarge.replaceInStrings(u"12345.678"_s, u"1234567.8"_s);
    const QString refused = writer(u"12345679"_s)
                                .section(u"[Device data]"_s, deviceData(u"12345679"_s, u"EK280"_s), kGroup)
                                .section(u"[Actual counters]"_s, tooLarge)
                                .finish();
    r = process(refused);
    EXPECT_EQ(r.code, 8);
    // The outcome sets this apart from a file that is itself bad: the file's content was readable
    // and the database refused it, so the file is kept for another try.
    EXPECT_EQ(r.outcome, FileOutcome::LaterPass);
    EXPECT_TRUE(logged().contains(u"Ошибка записи в базу данных!!"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
    EXPECT_TRUE(logged().contains(u"---------------Файл не обработан---------------"_s));
}

TEST_F(RdtReaderTest, DeviceLotsAndFilesWithoutCorrectorHeader)
{
    // Two devices in one file; a later device-number line of a lot does not rename its device.
    {
        // Each lot begins with its own group line and device data, and the counters that follow
        // belong to that device. The stray number 33339999 stands in the first lot's counters and
        // must appear nowhere in the device list below.
        const QString file = writer(u"1"_s)
                                 .section(u"[Device data]"_s,
                                          deviceData(u"33330001"_s, u"EK290"_s,
                                                     {u"7:3310.0(bar)"_s, u"27:3310.0(bar)"_s}),
                                          kGroup)
                                 .section(u"[Actual counters]"_s, counters() << u"1:180.0(33339999)"_s)
                                 .section(u"[Device data]"_s, deviceData(u"33330002"_s, u"TC220"_s), kGroup)
                                 .section(u"[Actual counters]"_s, counters(u"7:310.0(101.325*kPa)"_s))
                                 .finish();
        EXPECT_EQ(process(file).code, 0) << logged().join(u'\n').toStdString();
        // Three rows for two devices, because the EK290 has a row for each of its two flows and
        // the TC220 has one.
        EXPECT_EQ(GetQuerySingleFieldValuesAsStringList(host, u"SELECT DevNum || ' ' || Type FROM Devices ORDER BY 1"_s),
                  (QStringList{u"33330001 EK290"_s, u"33330001 EK290"_s, u"33330002 TC220"_s}));
        // Four channels for each of the two lots. The second flow of the EK290 gets no counters
        // from the section, otherwise there would be 12 rows.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 8);
        // The one-line block of the second header closes the first lot.
        EXPECT_TRUE(logged().contains(u"Не удалось разобрать файл"_s));
    }
    // No corrector header and a device the database does not know.
    {
        // The device data section is intact but stands without its group line, so the reader does
        // not use it to create the device. With no device row in the database either, the archive
        // has nothing to belong to and the file ends with 6.
        const QString file = writer(u"44440001"_s)
                                 .section(u"[Device data]"_s, deviceData(u"44440001"_s, u"EK280"_s))
                                 .section(u"[Archive4]"_s, {u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                                                            u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s})
                                 .finish();
        const ProcessResult r = process(file);
        EXPECT_EQ(r.code, 6);
        EXPECT_TRUE(logged().contains(u"Отсутствует секция [DEVICE DATA] и прибор в БД"_s));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 44440001"_s), 0);
        // Known by the number in the name: the whole file is read as its block.
        ExecIBQueryInTransaction(host, u"INSERT INTO Devices (DevNum, FlowNum, \"TYPE\") VALUES (44440001, 1, 'EK280')"_s);
        // The bytes of the file are the same as before; the inserted device row alone turns the 6
        // into a 0. The count below stays at 1, so the known device is used and not added a second
        // time.
        EXPECT_EQ(process(file).code, 0) << logged().join(u'\n').toStdString();
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 44440001"_s), 1);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat WHERE DevNum = 44440001"_s), 1);
    }
    // A missing file is a failure.
    {
        // This path is built but never written, so process() is given a name with no file behind
        // it.
        const QString missing = arc + u"/230415_101502123_55550001.rdt"_s;
        const ProcessResult r = process(missing);
        EXPECT_EQ(r.code, 11);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(logged().contains(u"Файл "_s + missing + u" не найден или удален"_s));
    }
}

TEST(RdtBlocks, HeadersAtLines10And60Of100)
{
    QStringList lines(100, u"x"_s);
    lines[0] = u"[Application] "_s;
    lines[10] = kGroup;
    lines[60] = kGroup;
    EXPECT_EQ(RdtBlockList(lines, 10, 60), u"9|10;3;59|60;3;60"_s);
    EXPECT_EQ(RdtBlockList(lines, 60, 99), u"59|60;3;99"_s);
    EXPECT_EQ(RdtBlockList(lines, 0, 99), u"0;0;9|10;3;59|60;3;99"_s);
    // Without a header line there is no block, and the result is an empty text rather than one
    // block over the whole range.
    EXPECT_EQ(RdtBlockList(QStringList(5, u"x"_s), 0, 4), QString());
}

namespace {

// A reader without a database connection for the file check and the parameter list.
struct OfflineReader : quorvel::processing::test::OfflineContext
{
    // Takes ctx from the base class. C++ builds the base before the members, so ctx exists by the
    // time the reader is initialised.
    RdtReader reader{ctx};
};

}  // namespace

TEST(RdtFileCheck, SectionsOfTheReadoutWriterVerify)
{
    QTemporaryDir dir;
    const QString file = RdtWriter(dir.path(), u"230415_101502123_12345678.rdt"_s)
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Actual counters]"_s, counters())
                             .section(u"[Device Param]"_s, {u"7:310.0(1.01*bar)"_s})
                             .section(u"[Archive3]"_s, {u"3:V.2(GONr)(AONr)(Zeit)"_s, u"(1)(1)(2024-03-01,10:00:00)"_s})
                             .finish();
    // Makes sure that the file carries its closing CRC line, so the check below also has to cope
    // with text after the last section.
    ASSERT_TRUE(readBytes(file).contains("\r\nCRC "));
    OfflineReader t;
    QString crcok;
    EXPECT_TRUE(t.reader.CRC_ALL_File(file, crcok)) << t.lines().join(u'\n').toStdString();
    // The verified section types are listed in file order with a bar on both sides of each number.
    // The bars let a search for |3| find the type 3 without matching the end of 103.
    EXPECT_EQ(crcok, u"|101|102|103|3|"_s);
}

TEST(RdtFileCheck, EveryChecksumCandidate)
{
    // The Cyrillic word is there on purpose for the sums below: its bytes differ between
    // Windows-1251 and UTF-8, so a sum taken over the wrong encoding would not match.
    const QString S = u"[Archive1]\r\n(1)(2)(Счетчик)"_s;
    const QString N = u"\r\n"_s;
    const QString A = u"*[Corrector Archive]\r\n"_s, B = u"*[BPEK Archive]\r\n"_s, K = u"*[KPRG Archive]\r\n"_s;
    // This sum runs over Windows-1251 bytes, the encoding the test file is written in. The 16-bit
    // sum below runs over UTF-8 bytes instead, so the checker must convert the text before it can
    // reproduce that one.
    auto mem = [](const QString &t) { return CalcMemoryStreamCRC32(toWin1251(t)); };
    auto str = [](const QString &t) {
        quint32 crc = 0;
        CalcStrCRC32(t, crc);
        return crc;
    };
    auto c16 = [](const QString &t) { return quint32(GetCRC16(t.toUtf8())); };
    // The group is the line written to the file ahead of S. It is empty in the cases whose sum
    // does not cover a group line, and the sum is computed separately from the text that is
    // written.
    struct Case
    {
        const char *name;
        QString group;
        quint32 crc;
    };
    // The checksums differ in two ways: the algorithm, and the stretch of text, which may take in
    // the group line before the section and the line break after it. The checker has to accept a
    // section when one of these combinations gives the number in its checksum line.
    const Case cases[] = {
        {"S", {}, mem(S)},
        {"A+S", A, mem(A + S)},
        {"A+S+N", A, mem(A + S + N)},
        {"S+N", {}, mem(S + N)},
        {"str S+N", {}, str(S + N)},
        {"str A+S+N", A, str(A + S + N)},
        {"16 S+N", {}, c16(S + N)},
        {"16 B+S+N", B, c16(B + S + N)},
        {"16 K+S+N", K, c16(K + S + N)},
        {"16 A+S+N", A, c16(A + S + N)},
    };
    for (const Case &c : cases) {
        // Every candidate is tried in a file that ends right after the checksum line and in one
        // where a CRC line follows, so the end of the section's sum must be found in both.
        for (const QString &tail : {QString(), u"\r\nCRC 12345"_s}) {
            QTemporaryDir dir;
            const QString file = dir.filePath(u"x.rdt"_s);
            // The number is written in decimal after S and one line break. That break is part of
            // the sum in the cases with N in their name and outside it in the others, while the
            // layout of the file stays the same.
            writeBytes(file, toWin1251(u"[Application] \r\nX=1\r\n"_s + c.group + S + N + u"#("_s + QString::number(c.crc)
                                       + u')' + tail));
            OfflineReader t;
            QString crcok;
            EXPECT_TRUE(t.reader.CRC_ALL_File(file, crcok)) << c.name;
            EXPECT_EQ(crcok, u"|1|"_s) << c.name;
            // The head without a checksum line is reported; a group line alone passes silently.
            EXPECT_EQ(t.lines(), QStringList{u"Не удалось разобрать CRC секции: [APPLICATION"_s}) << c.name;
        }
    }
    // A checksum no candidate gives.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"x.rdt"_s);
    writeBytes(file, toWin1251(u"[Application] \r\nX=1\r\n"_s + S + N + u"#(12345)"_s));
    OfflineReader t;
    QString crcok;
    // In the cases above a head without a checksum did not spoil the verdict. Here the only real
    // section fails, so nothing in the file is verified and the verdict is false.
    EXPECT_FALSE(t.reader.CRC_ALL_File(file, crcok));
    EXPECT_TRUE(t.lines().contains(u"CRC не верна: [ARCHIVE1]"_s));
    EXPECT_TRUE(t.lines().contains(u"Ошибка при разборе CRC"_s));
    // Hostile files: empty, unreadable numbers, only trailers, a missing file.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("#(#(#("), QByteArray("\r\n[#(x)\r\n[#(99999999999999999999)"),
                                    QByteArray("[Device data]\r\n#(-1)"), QByteArray(4096, '\0')}) {
        writeBytes(file, bytes);
        OfflineReader h;
        EXPECT_FALSE(h.reader.CRC_ALL_File(file, crcok));
    }
    OfflineReader h;
    EXPECT_FALSE(h.reader.CRC_ALL_File(dir.filePath(u"missing.rdt"_s), crcok));
}

// The check reads the file a block at a time and holds one section at a time: for every file, at every block
// size, it gives what the check of the whole text gives (the verdict, the verified sections, the log and each
// section's check by the line of its header), also where a section, its checksum line, a line break, a "*[" or
// a CR LF "[" stands across a block's edge, and for files damaged anywhere.
TEST(RdtFileCheck, TheCheckOfAFileReadInBlocksIsTheCheckOfItsWholeText)
{
    QTemporaryDir dir;
    // The row names the columns of the hourly archive. It is used again as the first line of the
    // later archive sections, whose contents matter here as text to be summed and not as readings.
    QStringList rows{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0007:0A21)"_s};
    // The hour is padded to two digits and wraps at 24, so row 24 gets 00 and row 30 gets 06.
    // Repeated times do no harm, because nothing from this file is stored.
    for (int i = 1; i <= 30; ++i)
        rows << u"(%1)(%1)(2023-04-14,%2:00:00)(100.5)(90.5)(0x8104)(0)(CRC Ok)"_s.arg(i).arg(i % 24, 2, 10, QChar(u'0'));
    const QByteArray real = readBytes(RdtWriter(dir.path(), u"230415_101502123_12345678.rdt"_s)
                                          .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                                          .section(u"[Actual counters]"_s, counters())
                                          .section(u"[Archive3]"_s, rows)
                                          .section(u"[Device data]"_s, deviceData(u"12345679"_s, u"EK270"_s), kGroup)
                                          .section(u"[Archive4]"_s, {rows[0], u"(1)(2)*[(x)"_s})
                                          .finish());
    // A verified section with a line longer than many blocks.
    const QByteArray huge = readBytes(RdtWriter(dir.path(), u"230415_101502123_12345670.rdt"_s)
                                          .section(u"[Device data]"_s, deviceData(u"12345670"_s, u"EK280"_s), kGroup)
                                          .section(u"[Archive4]"_s, {rows[0], u"(1)("_s + QString(300 * 1024, u'я') + u')'})
                                          .finish());
    // If the reference itself did not verify the long section, the comparison below would merely
    // match two failures. The line of 300 * 1024 letters takes at least 307200 bytes, which is
    // more than four blocks of 64 KiB.
    ASSERT_TRUE(quorvel::processing::test::wholeTextCheck(huge).crcok.contains(
        u'|' + QString::number(int(TRDTSectionType::rdtArchive4)) + u'|'));
    // Works on a copy, because QByteArray::replace changes the object it is called on and the
    // later entries need the original bytes.
    const auto replaced = [&](const QByteArray &from, const QByteArray &to) { return QByteArray(real).replace(from, to); };
    // The order gives each file its number in the failure trace. The 17 entries here are 0 to 16
    // and the damaged copies follow from 17, so "file 40" is a random copy; a new entry shifts the
    // numbers after it.
    QList<QByteArray> files{
        real,
        huge,
        QByteArray(),
        "#(#(#(",
        "\r\n[#(x)\r\n[#(99999999999999999999)",
        "[Device data]\r\n#(-1)",
        QByteArray(4096, '\0'),
        "[Application] \r\n[\r\n[Archive1]\r\n(1)\r\n#(5)",
        "\r\n[Archive1]\r\n#(1)",
        "[[Archive1]\r\n#(0)\r\n**[Archive2]\r\n#(0)\r\n*[*[Archive5]\r\n#(1)",
        "[Archive1]\r\r\n[Archive2]\n\r\n[Archive3]\r#(1)\r\n[Archive7]\r\n#(CRC 5)",
        replaced("\r\n", "\n"),
        replaced("\r\n", "\r"),
        replaced("\r\n[Device data]", "\r\n [Device data]"),
        replaced("Archive]\r\n[Device data]", "Archive]\n[Device data]"),
        replaced("(CRC Ok)", "*[CRC Ok]"),
        replaced("\r\nCRC ", "CRC "),
    };
    // Damaged copies: a few bytes of the marks the check reads put in, changed or taken out anywhere.
    QRandomGenerator random(119);
    const QByteArray marks = "[]*#()\r\n C1x";
    // The generator has a fixed seed, so each run makes the same 150 copies and a failing file
    // number can be looked at again. Another draw added inside the loop would change the copies
    // that come after it.
    for (int n = 0; n < 150; ++n) {
        QByteArray bytes = real;
        // One to three edits, since bounded(3) gives 0 to 2.
        for (int edits = 1 + int(random.bounded(3)); edits > 0; --edits) {
            // The size is read again for every edit, because the one before may have made the copy
            // longer or shorter; the position then stays inside the array.
            const qsizetype at = random.bounded(bytes.size());
            const char mark = marks.at(random.bounded(marks.size()));
            switch (random.bounded(3)) {
            case 0: bytes.insert(at, mark); break;
            case 1: bytes[at] = mark; break;
            default: bytes.remove(at, 1); break;
            }
        }
        files << bytes;
    }
    const QString file = dir.filePath(u"x.rdt"_s);
    for (qsizetype f = 0; f < files.size(); ++f) {
        const QByteArray &bytes = files[f];
        const quorvel::processing::test::WholeTextCheck whole = quorvel::processing::test::wholeTextCheck(bytes);
        writeBytes(file, bytes);
        // Blocks of one byte split every mark of more than one byte across an edge, blocks of
        // three move the edges to other places, and 64 KiB holds a small file in one piece while
        // the long section still spans several.
        for (const qint64 block : {qint64(1), qint64(3), qint64(64 * 1024)}) {
            SCOPED_TRACE(testing::Message() << "file " << f << ", blocks of " << block);
            OfflineReader t;
            // Has to be set before CRC_ALL_File() runs, as the check takes its block size from the
            // settings of the context.
            t.settings.readBlockBytes = block;
            QString crcok;
            EXPECT_EQ(t.reader.CRC_ALL_File(file, crcok), whole.ok);
            EXPECT_EQ(crcok, whole.crcok);
            EXPECT_EQ(t.lines(), whole.log);
            QMap<int, int> checks;
            // The reader's map holds enum values, so they are copied as integers to compare with
            // the reference. Comparing whole maps also catches a section that is missing or found
            // in addition.
            for (auto it = t.reader.sectionChecks().cbegin(); it != t.reader.sectionChecks().cend(); ++it)
                checks[it.key()] = int(it.value());
            EXPECT_EQ(checks, whole.checks);
        }
    }
}

TEST(RdtParameterList, RangesByDeviceTypeAndMode)
{
    QStringList lines(100, u"; comment"_s);
    // Line numbers count from 0. The positions are chosen so that each header follows a long run
    // of comments, which lets the expected ranges show exactly where one header's range stops.
    lines[12] = u"#[A]$EK280;%3"_s;
    lines[41] = u"#[B]$TC220;"_s;
    lines[75] = u"#[C]$EK280;"_s;
    lines[91] = u"#[D]$EK280;%5"_s;
    TempAppFolder app;
    writeBytes(app.dir.filePath(u"parametric.wpp"_s), toWin1251(lines.join(u"\r\n"_s)));
    OfflineReader t;
    t.reader._DevicesRec.DEVTYPE = u"EK280"_s;
    t.reader._ParamArc.sCmode = u"3"_s;
    EXPECT_EQ(t.reader._sfParseParametricList(u"EK280"_s), 0);
    // The header at 12 fits the type and mode 3, so its range runs to 40, the line before the next
    // header. The TC220 header at 41 and the one for mode 5 at 91 open no range. The header at 75
    // names no mode and fits any, which gives 75;90. The lone 75 between the two ranges is part of
    // the expected text.
    EXPECT_EQ(t.reader._ParamArc.sGParamSecLine, u"12;40|75|75;90|"_s);
    // EK290: the type ends at "_", the flow follows it.
    lines[12] = u"#[A]$EK290_2;%3"_s;
    lines[13] = u"#<Vb2>Volume"_s;
    lines[14] = u"R= 22:0300"_s;
    writeBytes(app.dir.filePath(u"parametric.wpp"_s), toWin1251(lines.join(u"\r\n"_s)));
    t.reader._DevicesRec.DEVTYPE = u"EK290"_s;
    t.reader._sfParseParametricList(u"EK290"_s);
    // The second call starts over: just the range of the new list is there, with nothing added to
    // the text from the first call.
    EXPECT_EQ(t.reader._ParamArc.sGParamSecLine, u"12;40|"_s);
    // The list writes the address as 22:0300 and the lookup asks for 22:300, so the leading zero
    // must not count.
    EXPECT_EQ(t.reader._sfGetParamValue(u"22:300"_s), u"Vb2"_s);
    ASSERT_EQ(t.reader._ParamArc.ParametricGrid.size(), 1);
    EXPECT_EQ(t.reader._ParamArc.ParametricGrid[0].flow, u"2"_s);
    // The answer for an address that the list does not hold is the text "err". The address 2:300
    // is the end of 22:300 and must not be taken for it.
    EXPECT_EQ(t.reader._sfGetParamValue(u"2:300"_s), u"err"_s);
}

TEST_F(RdtReaderTest, ParameterArchive)
{
    // For an EK280 the groups with %3 and without a mode apply; the %5 group and the TC220 group
    // must be passed over. The address 02:0300 stands in both a skipped and a used group, so a
    // wrong choice would show as Other instead of Vb. The address 06:0310_1 comes before the name
    // T.изм, and its value is still expected under that name.
    const QStringList list{
        u"; список параметров"_s,
        u"#[Общие]$EK280;%3"_s,
        u"#<Pe.p>Давление измеренное"_s,
        u"R= 07:0310"_s,
        u"R= 06:0310_1"_s,
        u"#<T.изм>Температура"_s,
        u"#[Другой режим]$EK280;%5"_s,
        u"#<Skip>Не этот режим"_s,
        u"R= 02:0190"_s,
        u"#[Другой прибор]$TC220;"_s,
        u"#<Other>Не этот прибор"_s,
        u"R= 02:0300"_s,
        u"#[Все режимы]$EK280;"_s,
        u"#<Очень длинное название параметра>Описание 1"_s,
        u"R= 08:0317"_s,
        u"#<Очень длинное название параметра X>Описание 2"_s,
        u"R= 04:0150"_s,
        u"#<Vb>Стандартный объём"_s,
        u"R= 02:0300"_s,
    };
    writeBytes(app.dir.filePath(u"parametric.wpp"_s), toWin1251(list.join(u"\r\n"_s)));
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Device Param]"_s,
                                      {u"1:180.0(12345678)"_s, u"7:310.0(1.01325*bar)"_s, u"6:310_1.0(20.5*C)"_s,
                                       u"8:317.0(3)"_s, u"4:150.0(60)"_s, u"2:300.0(12345.6*m3)"_s, u"2:190.0(2.51)"_s})
                             .finish();
    // A name longer than its column is kept cut, and said; the value its cut name repeats is left out (7).
    for (int run = 0; run < 2; ++run) {
        // The second run finds the rows of the first already stored and must end the same way: the
        // same code, the same messages and still four rows. A repeated name is thus a matter of
        // the file itself and not of what the table holds.
        EXPECT_EQ(process(file).code, 7) << logged().join(u'\n').toStdString();
        EXPECT_TRUE(logged().contains(u"Наименование параметра 'Очень длинное название параметра' длиннее поля "
                                      u"PARAMARC.PARAMLABEL (20 знаков): записано 'Очень длинное назван'"_s));
        // Both long names cut to 20 characters give "Очень длинное назван". The value 3 of the
        // first one is kept, and the 60 at 4:150 is the one left out. The numbers at 1:180 and
        // 2:190 have no name in the groups that apply, so they give no row.
        EXPECT_EQ(GetQuerySingleFieldValuesAsStringList(
                      host, u"SELECT ParamLabel || '=' || ParamValue || ' ' || COALESCE(ParamUnit, '') FROM ParamArc "
                            "WHERE DevNum = 12345678 AND ParamDate = :p1 ORDER BY ParamLabel"_s,
                      QVariantList{QDateTime(QDate(2023, 4, 15), QTime(10, 15, 2))}),
                  (QStringList{u"T.изм=20.5 C"_s, u"Vb=12345.6 м3"_s, u"Очень длинное назван=3 "_s,
                               u"\u0420\u0435.p=1.01325 бар"_s}));
        // Just the start of the message is compared; what follows the address is left open.
        EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(), [](const auto &l) {
            return l.first.startsWith(u"Повтор наименования параметра Очень длинное назван (адрес 4:150)"_s);
        }));
    }
}

TEST_F(RdtReaderTest, DeviceClockWhenTheNameCarriesNoTime)
{
    // RdtWriter is used directly here because the file name has to be chosen freely: this one
    // holds the device number but no date and time.
    const QString file = RdtWriter(arc, u"export_12345678.rdt"_s)
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Actual counters]"_s, counters())
                             .finish();
    EXPECT_EQ(process(file).code, 0) << logged().join(u'\n').toStdString();
    // The time comes from the 1:400.0 line of the device data, and all four channels must carry
    // it.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ActDate = :p1"_s,
                    {QDateTime(QDate(2023, 4, 15), QTime(10, 14, 58))}),
              4);
    // A device time that does not read fails the device data.
    const QString bad = RdtWriter(arc, u"export_12345679.rdt"_s)
                            .section(u"[Device data]"_s,
                                     {u"1:180.0(12345679)"_s, u"1:181.0(EK280)"_s, u"1:400.0(2023-13-45,99:00:00)"_s},
                                     kGroup)
                            .finish();
    // Month 13 and hour 99 do not read as a time, and the file name offers none to use instead, so
    // the rows would have no time to be filed under.
    EXPECT_EQ(process(bad).code, 6);
    EXPECT_TRUE(logged().contains(u"Не удалось разобрать параметр [Время прибора]"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345679"_s), 0);
}

TEST_F(RdtReaderTest, AFailedDeviceDataStoresNothingOfTheDevice)
{
    // Without the service folder of processed devices the new device's rows are rolled back.
    ExecIBQueryInTransaction(host, u"DELETE FROM Cust WHERE Kind = 'processed'"_s);
    // An EK290 brings two device rows, one for each flow, so the empty table below shows that
    // neither of them outlives the failure.
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK290"_s,
                                                                     {u"7:3310.0(bar)"_s, u"27:3310.0(bar)"_s}),
                                      kGroup)
                             .section(u"[Actual counters]"_s, counters())
                             .finish();
    EXPECT_EQ(process(file).code, 6);
    EXPECT_TRUE(logged().contains(u"Ошибка: Не найдена сервисная папка \"Обработанные\""_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);

    // No device-number line anywhere in the block.
    const QString unnamed = writer(u"x"_s)
                                .section(u"[Device data]"_s, {u"1:181.0(EK280)"_s, u"1:400.0(2023-04-15,10:14:58)"_s},
                                         kGroup)
                                .section(u"[Actual counters]"_s, counters())
                                .finish();
    EXPECT_EQ(process(unnamed).code, 6);
    EXPECT_TRUE(logged().contains(u"Файл архива сформирован не полностью повторите чтение архивов!"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
}

TEST_F(RdtReaderTest, HostileLinesInVerifiedSections)
{
    // The writer computes valid checksums over these lines, so they reach the line parsers and are
    // not stopped by the file check. They include unbalanced brackets, a device-number line cut
    // off after its bracket and an interval of 1e308 hours, which as minutes would exceed the
    // range of a double.
    const QStringList hostile{u"(((((("_s, u")))"_s, u"1:180.0("_s, u"-:-(-)"_s, u"99999999999999999999:1(1)"_s,
                              QString(2000, u'('), u"[Archive99]"_s,
                              u"4:150.0(1e308*h)"_s, u"2:141.0(-1)"_s, u"7:3310.0(\\x\\x\\x)"_s};
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s) + hostile, kGroup)
                             .section(u"[Actual counters]"_s, hostile + counters())
                             .section(u"[Device Param]"_s, hostile)
                             .section(u"[Archive3]"_s, hostile)
                             .finish();
    // The sections are damaged line by line and not lost as a whole: the device keeps its number
    // although a broken 1:180.0 line follows it, and all four counters are found after the bad
    // lines that stand before them.
    EXPECT_EQ(process(file).code, 7) << logged().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345678"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
    // A device number beyond 64 bits fails the device data.
    const QString overflow = writer(u"1"_s)
                                 .section(u"[Device data]"_s,
                                          {u"1:180.0(99999999999999999999999)"_s, u"1:181.0(EK280)"_s}, kGroup)
                                 .finish();
    // The number is the key for the rows of the whole file, so an unreadable one ends in 6 and not
    // in a partial result of 7.
    EXPECT_EQ(process(overflow).code, 6);
    EXPECT_TRUE(logged().contains(u"Не удалось разобрать параметр [Номер прибора]"_s));
}

// A second "[Application]" head inside the file: the sections after it are not stored, and the file says so
// (7 with what came before it stored; 5 when nothing came before it).
TEST_F(RdtReaderTest, SectionsAfterASecondApplicationHeadAreLeftOutAndSaid)
{
    const QStringList events{u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                             u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s};
    // The second pass leaves the counters out, so the archive after the second head is the one
    // section besides the device data. It uses another device number, because the first pass has
    // left its rows in the database.
    for (const bool countersFirst : {true, false}) {
        SCOPED_TRACE(countersFirst);
        const QString number = countersFirst ? u"12345678"_s : u"12345679"_s;
        RdtWriter w = writer(number);
        w.section(u"[Device data]"_s, deviceData(number, u"EK280"_s), kGroup);
        if (countersFirst)
            w.section(u"[Actual counters]"_s, counters());
        w.section(u"[Archive4]"_s, events);
        // Passing false leaves out the closing CRC line of the file, so that CRC16Files() below
        // can add it once the extra head is in place.
        const QString file = w.finish(false);
        QByteArray bytes = readBytes(file);
        // The text goes in ahead of the line break that opens [Archive4], so the new head gets
        // lines of its own and the archive's text stays as its checksum line describes it.
        bytes.insert(bytes.indexOf("\r\n[Archive4]"), "\r\n[Application] \r\nQuorvelRelease=1.2.2.0\r\nApplVersion=1.2.2.0");
        writeBytes(file, bytes);
        quorvel::readout::CRC16Files(file, true);
        const ProcessResult r = process(file);
        EXPECT_EQ(r.code, countersFirst ? 7 : 5) << logged().join(u'\n').toStdString();
        const QStringList log = logged();
        EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
            return l.startsWith(u"Секции после повторного заголовка [Application] не записаны: "_s)
                   && l.contains(SectionRDTTypeByInt(int(TRDTSectionType::rdtArchive4)));
        })) << log.join(u'\n').toStdString();
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 0);
        // Four in both passes: the first stores them, and the second has no counters and must
        // leave them untouched.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = :p1"_s, {number.toLongLong()}),
                  countersFirst ? 1 : 0);
    }
}

// Another program (a transport import) stores a row of the file's keys while the file's rows are written: the
// row's key conflict is no fault of the row; the processing rolls the file back and reads it again, as the
// import does such a conflict, and the file is stored whole.
TEST_F(RdtReaderTest, ARowAnotherProgramStoresMeanwhileIsAConflictTheFileIsReadAgainFor)
{
    const QString header = u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s;
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Archive4]"_s, {header, u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s,
                                                        u"(51)(2)(2023-04-15,11:00:00)(0x8103)(CRC Ok)"_s})
                             .finish();
    // After the first row another connection commits the second.
    entry.settings().onRowStored = [&] {
        entry.settings().onRowStored = {};
        // The row has to come from a connection of its own and be committed there, so that the
        // reader's insert of number 51 meets a key that another transaction has taken.
        FirebirdDatabase other;
        ASSERT_TRUE(OpenInterbaseDatabase(other, host.databaseName(), "SYSDBA", "masterkey"));
        // The event is stored as 1, a value the file does not contain, so the final comparison can
        // tell whose version of the row is in the table.
        ExecIBQuery(other, u"INSERT INTO SysStat (DevNum, GlNum, DevDate, SysEvent, ArcNum) VALUES (12345678, 51, "
                           "'2023-04-15 11:00:00', 1, 2)"_s);
        Commit_Transaction(other);
    };
    const ProcessResult r = process(file);
    EXPECT_EQ(r.code, 0) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(), [](const auto &l) {
        return l.first.startsWith(u"Конфликт с другой программой, пишущей в БД; повтор через "_s);
    })) << logged().join(u'\n').toStdString();
    // 33027 is 0x8103, the event from the file. For number 51 it has replaced the 1 of the other
    // connection, and number 50, written before the conflict, is there once and not twice.
    EXPECT_EQ(GetQuerySingleFieldValuesAsStringList(host, u"SELECT GlNum || ' ' || SysEvent FROM SysStat ORDER BY 1"_s),
              (QStringList{u"50 33027"_s, u"51 33027"_s}));
}

// Sections that cannot be verified by their own checksum (no checksum line, one that does not read, a repeat
// of a verified section without one): none is stored, each is named, and the file never ends 0.
TEST_F(RdtReaderTest, ASectionIsStoredOnlyOnItsOwnChecksum)
{
    const QString header = u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s;
    const QString event = u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s;
    // Frames a line with the control bytes 0x02 and 0x03 and closes it with A and a line break.
    // The literal is split after \x03 because a hex escape takes every hex digit that follows, and
    // \x03A would be read as a single character.
    const auto answer = [](const QString &line) { return "\x02" + toWin1251(line) + "\x03" "A\r\n"; };
    // The sections' bytes without the file's CRC tail; the tail is added again after a change.
    const auto bytesOf = [](const QString &file) {
        QByteArray bytes = readBytes(file);
        // Searches from the end, so the cut falls at the closing line of the file.
        bytes.truncate(bytes.lastIndexOf("\r\nCRC "));
        return bytes;
    };
    // Writes the changed bytes first and then has the closing line computed over them. The file's
    // own tail thus fits its content, and what remains wrong is the checksum of the one section
    // under test.
    const auto withTail = [](const QString &file, const QByteArray &bytes) {
        writeBytes(file, bytes);
        quorvel::readout::CRC16Files(file, true);
    };
    const QString title4 = SectionRDTTypeByInt(int(TRDTSectionType::rdtArchive4));
    struct Case
    {
        const char *name;
        std::function<QByteArray(QByteArray)> damage;
        QString why;        // the reason the section is named with
        int code;
        int events;         // SysStat rows stored
    };
    const Case cases[] = {
        {"no checksum line",
         [](QByteArray b) {
             // The search starts at [Archive4] and so skips the checksum lines of the sections
             // before it.
             const qsizetype at = b.indexOf("#(", b.indexOf("[Archive4]"));
             // The length counts the closing bracket in: with "#(123)" at 100 the bracket is at
             // 105, and 105 + 1 - 100 removes 6 bytes.
             return b.remove(at, b.indexOf(')', at) + 1 - at);
         },
         u"нет строки контрольной суммы"_s, 7, 0},
        {"a checksum that does not read",
         [](QByteArray b) {
             // Steps over the two characters "#(", so the brackets stay and just the number
             // between them is replaced. The line is still found as a checksum line but holds
             // letters among its digits.
             const qsizetype at = b.indexOf("#(", b.indexOf("[Archive4]")) + 2;
             return b.replace(at, b.indexOf(')', at) - at, "12ab34");
         },
         u"контрольная сумма не читается"_s, 7, 0},
        {"a repeat without checksum after the verified section",
         [&](QByteArray b) {
             // The repeat carries the same record number and time but the event 0x8105 instead of
             // 0x8103, so a row taken from it could be told from the verified one.
             return b + "\r\n[Archive4]\r\n" + answer(header) + answer(u"(50)(1)(2023-04-15,10:00:00)(0x8105)(CRC Ok)"_s);
         },
         u"нет строки контрольной суммы"_s, 7, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts rows in whole tables, so it has to start without those of the case
        // before.
        emptyDatabaseAndFolder();
        const QString file = writer()
                                 .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                                 .section(u"[Actual counters]"_s, counters())
                                 .section(u"[Archive4]"_s, {header, event})
                                 .finish();
        withTail(file, c.damage(bytesOf(file)));
        const ProcessResult r = process(file);
        EXPECT_EQ(r.code, c.code) << logged().join(u'\n').toStdString();
        EXPECT_TRUE(logged().contains(u"Секция не записана ("_s + c.why + u"): "_s + title4))
            << logged().join(u'\n').toStdString();
        EXPECT_FALSE(logged().join(u'\n').contains(u"is not a valid"_s));
        // Nothing unverified is stored: the verified section's event, never the repeat's.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), c.events);
        // 0x8103 is 33027 and 0x8105 is 33029. Looking for any other event catches a repeat that
        // overwrote the verified row, which the row count alone would not show.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat WHERE SysEvent <> 33027"_s), 0);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
    }

    // A file of nothing but the device and one section that does not verify stores none of it but the device
    // (5 when only that); the device data unverified stores nothing at all.
    emptyDatabaseAndFolder();
    const QString only = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Archive4]"_s, {header, event})
                             .finish();
    withTail(only, cases[0].damage(bytesOf(only)));
    // The same damage gave 7 above, where the counters were stored as well. With nothing but the
    // device left, the result is 5.
    EXPECT_EQ(process(only).code, 5) << logged().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 0);
    emptyDatabaseAndFolder();
    const QString device = writer()
                               .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                               .section(u"[Actual counters]"_s, counters())
                               .finish();
    QByteArray bytes = bytesOf(device);
    const qsizetype at = bytes.indexOf("#(", bytes.indexOf("[Device data]"));
    withTail(device, bytes.remove(at, bytes.indexOf(')', at) + 1 - at));
    EXPECT_EQ(process(device).code, 5) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(logged().contains(u"Секция не записана (нет строки контрольной суммы): "_s
                                  + SectionRDTTypeByInt(int(TRDTSectionType::rdtDevicedata))))
        << logged().join(u'\n').toStdString();
    // The counters have a valid checksum of their own, yet without a verified device data section
    // they have no device to belong to and are left out with it.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
}

// Texts longer than their columns (a 7-character software version, a long device type, an 8-character event of
// a daily record): the value alone is left out (a name kept cut), the log names it, the rest is stored, 7.
TEST_F(RdtReaderTest, ATextLongerThanItsColumnIsLeftOutAlone)
{
    // The second record's event 0x81030A has eight characters for a column of six, and the rest of
    // the record is sound. The first one fits.
    const QStringList daily{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0007:0A21)"_s,
                            u"(1)(1)(2023-04-14,06:00:00)(100.5)(90.5)(0x8103)(0)(CRC Ok)"_s,
                            u"(2)(2)(2023-04-15,06:00:00)(110.5)(99.5)(0x81030A)(0)(CRC Ok)"_s};
    // The device as a shorter version stored it.
    EXPECT_EQ(process(writer()
                          .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s, {u"2:190.0(3.30)"_s}), kGroup)
                          .section(u"[Actual counters]"_s, counters())
                          .finish())
                  .code,
              0);
    // The file has another name, but its device number is the same, so it updates the device
    // stored above. The version 3.30.12 has seven characters for a column of six.
    const QString file =
        writer(u"2"_s)
            .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s, {u"2:190.0(3.30.12)"_s}), kGroup)
            .section(u"[Actual counters]"_s, counters())
            .section(u"[Archive7]"_s, daily)
            .finish();
    EXPECT_EQ(process(file).code, 7) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(logged().contains(u"Версия ПО прибора '3.30.12' длиннее поля DEVICES.SWVERSION (6 знаков): не записано"_s))
        << logged().join(u'\n').toStdString();
    // The message calls it record 1 although it is the second data row, so the records are counted
    // from 0.
    EXPECT_TRUE(logged().contains(u"Код события записи 1 '0x81030A' длиннее поля DAILYVALUES.STAE (6 знаков): не записано"_s))
        << logged().join(u'\n').toStdString();
    // The version that does not fit is neither cut nor allowed to clear the column: the 3.30 from
    // the first file stays.
    EXPECT_EQ(value(u"SELECT TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s).toString(), u"3.30"_s);
    // Of the two daily records one is in the table. The record whose event does not fit is missing
    // as a whole, not stored with an empty event.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE DevNum = 12345678"_s), 1);
    // Both files stored the same four channels, and there are still four rows, so the second file
    // updated those of the first.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);

    // A type longer than its column: the device is stored under the type cut to the column.
    const QString longType = writer(u"12345679"_s)
                                 .section(u"[Device data]"_s, deviceData(u"12345679"_s, u"EK280-SPECIAL"_s), kGroup)
                                 .section(u"[Actual counters]"_s, counters())
                                 .finish();
    EXPECT_EQ(process(longType).code, 7) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(logged().contains(u"Тип прибора 'EK280-SPECIAL' длиннее поля DEVICES.TYPE (10 знаков): записано 'EK280-SPEC'"_s))
        << logged().join(u'\n').toStdString();
    // Unlike the version, a long type is cut to ten characters and kept. The channel number in the
    // row shows that the device is otherwise filed as usual, and the count below finds its W
    // counter under that number.
    EXPECT_EQ(rowTexts(u"SELECT Type, VChNum FROM Devices WHERE DevNum = 12345679"_s),
              QStringList{u"EK280-SPEC|"_s + QString::number(CalcCorrectChanNum(12345679, u'W'))});
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = :p1"_s, {CalcCorrectChanNum(12345679, u'W')}), 1);
}

// A section is stored from the bytes its own checksum verifies as they are read to be stored: a section whose
// bytes change after the file's check (the file rewritten while its earlier sections are stored) is left out and
// named, and what was stored before it stays.
TEST_F(RdtReaderTest, ASectionWhoseBytesChangeAfterTheFileCheckIsNotStored)
{
    const QStringList daily{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0007:0A21)"_s,
                            u"(1)(1)(2023-04-14,06:00:00)(100.5)(90.5)(0x8103)(0)(CRC Ok)"_s,
                            u"(2)(2)(2023-04-15,06:00:00)(110.5)(99.5)(0x8103)(0)(CRC Ok)"_s};
    const QStringList events{u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                             u"(50)(1)(2023-04-15,10:00:00)(0x8103)(CRC Ok)"_s};
    // The daily archive stands before the event archive because the change is triggered by the
    // first stored row: at that moment the events must still be waiting to be read.
    const QString file = writer()
                             .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
                             .section(u"[Archive7]"_s, daily)
                             .section(u"[Archive4]"_s, events)
                             .finish();
    // After the first daily row: the event's number changes, its length and the checksum line stay.
    entry.settings().onRowStored = [&] {
        entry.settings().onRowStored = {};
        // Same length in and out, so the later section keeps its place in the file and just its
        // sum disagrees.
        writeBytes(file, readBytes(file).replace("(50)(1)", "(51)(1)"));
    };
    const ProcessResult r = process(file);
    EXPECT_EQ(r.code, 7) << logged().join(u'\n').toStdString();
    EXPECT_TRUE(logged().contains(u"Секция не записана (контрольная сумма неверна): "_s
                                  + SectionRDTTypeByInt(int(TRDTSectionType::rdtArchive4))))
        << logged().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 0);
    // The change fell between the first and the second daily row, and both are stored. Section 7
    // had a sum that fitted its bytes, so the loss is confined to the section that was altered.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 2);
}
