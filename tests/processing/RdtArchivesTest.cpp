/*
 * Feeds small hand-written RDT files through the processing and checks what reaches the database,
 * the log and the result code. Helpers build a row or a whole file, process() runs it, and the
 * tests read columns back by device and time. Code 0 is expected when nothing is reported as left
 * out, 7 when some records or lines are left out, and 5 when the file stores nothing. Expected
 * numbers follow from the literals in intRow and the pressure unit given to withUnits, so changing
 * either shifts expectations in several tests. One test needs no file and calls the status and
 * event code conversions directly.
 */
#include "RdtFixture.h"


#include "common/Utils.h"
#include "processing/RdtArchives.h"

namespace {

// The interval archive of an EK270: number, archive number, time, working and standard volume, event, system
// status, check column, pressure, temperature, second pressure and temperature, first extra temperature, the
// undisturbed standard volume as the thirteenth value, then the pressure status.
const QString kIntHeader =
    u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0007:0A21)(0035:0161)"
    u"(0034:0161)(0073:0161)(0072:0161)(0002:0300)(0007:0110)(0032:0161)"_s;

// Only the number, time, working volume and event vary. The standard volume is nine tenths of the
// working one, so 100 gives 90 and 103 gives 92.7. The fifteen values must stay in the order of
// the fifteen columns of kIntHeader.
QString intRow(int gl, const QString &at, double vr, const QString &event = u"0x8104"_s, const QString &more = {})
{
    // arg() replaces the lowest-numbered marker left, in all its places, so the call with gl fills
    // both %1 and the record number equals the archive number.
    return u"(%1)(%1)(%2)(%3)(%4)(%5)(1;3)()(250)(293.15)(150)(280.15)(18103)(3;4)(-5)"_s.arg(gl)
               .arg(at)
               .arg(vr)
               .arg(vr * 0.9)
               .arg(event)
           + more;
}

QStringList withUnits(const QString &pressureUnit, const QString &secondPressureUnit = u"bar"_s)
{
    return {u"4:3302.0(m3)"_s,  u"2:3302.0(m3)"_s,  u"7:3310.0("_s + pressureUnit + u')',
            u"6:3310.0(C)"_s,   u"24:3302.0(m3)"_s, u"22:3302.0(m3)"_s,
            u"27:3310.0("_s + secondPressureUnit + u')', u"26:3310.0(C)"_s};
}

}  // namespace

// googletest builds a new fixture object for each test, so m_files starts at 0 every time and the
// first file of a test gets 001 in its name.
class RdtArchivesTest : public RdtReaderTest
{
protected:
    // One device's file with its device data and the archive sections given as title and lines.
    QString file(const QString &number, const QString &type, const QList<std::pair<QString, QStringList>> &sections,
                 const QStringList &units = withUnits(u"kPa"_s))
    {
        // Each file its own name: a later file of the same device must not meet an earlier one.
        RdtWriter w(arc, u"230415_101502%1_"_s.arg(++m_files, 3, 10, QChar(u'0')) + number + u".rdt"_s);
        w.section(u"[Device data]"_s, deviceData(number, type, units), kGroup);
        // A list of pairs keeps the given order and lets a title occur more than once. Tests rely
        // on both: one reverses two monthly sections, another writes [Archive3] thousands of
        // times.
        for (const auto &[title, lines] : sections)
            w.section(title, lines);
        return w.finish();
    }
    // ASSERT_EQ leaves only this helper, not the calling test, so after a wrong code the later
    // checks of that test still run and may fail too.
    void processOk(const QString &f, int code = 0)
    {
        const ProcessResult r = process(f);
        ASSERT_EQ(r.code, code) << logged().join(u'\n').toStdString();
    }
    // Records of the file are left out, the others stored.
    void processLeftOut(const QString &f) { processOk(f, 7); }
    // The column name is joined into the text because a placeholder can only stand for a value.
    // The query does not filter by FlowNum, so it suits devices with records of one flow; the
    // two-flow test uses its own query.
    QVariant int260(const char *column, const QDateTime &at, qint64 dev = 12345678)
    {
        return value(u"SELECT "_s + QLatin1String(column) + u" FROM Int260 WHERE DevNum = :p1 AND DevDate = :p2"_s,
                     {dev, at});
    }
    int m_files = 0;
    static QDateTime t(int h, int m = 0, int s = 0) { return QDateTime(QDate(2023, 4, 15), QTime(h, m, s)); }
};

// The four rows give two increments. 10:00 has no predecessor, 11:00:37 counts as the 11:00
// record, and 11:30 gets no increment of its own.
TEST_F(RdtArchivesTest, IntervalRowsAreConvertedStoredOnceAndGiveIncrements)
{
    const QString f = file(u"12345678"_s, u"EK270"_s,
                           {{u"[Archive3]"_s,
                             {kIntHeader, intRow(1, u"2023-04-15,10:00:00"_s, 100),
                              intRow(2, u"2023-04-15,11:00:37"_s, 103),
                              intRow(3, u"2023-04-15,11:30:00"_s, 105, u"0x8105"_s),
                              intRow(4, u"2023-04-15,12:00:00"_s, 107, u"0x8103"_s)}}});
    // The second run must leave the counts unchanged: records already stored may not be added
    // again, nor may their increments.
    for (int run = 0; run < 2; ++run) {
        processOk(f);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = 12345678"_s), 4);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM IntVal WHERE DevNum = 12345678"_s), 2);
    }
    // The file is in kPa, so the raw 250 becomes 2.5 and the second pressure of 150 becomes 1.5.
    EXPECT_DOUBLE_EQ(int260("Pres", t(10)).toDouble(), 2.5);
    // Kelvin values lose 273.15: 293.15 gives 20 here and 280.15 gives 7 for AmbTemp. The -5 read
    // for INT260_T1 stays as it is.
    EXPECT_NEAR(int260("Temp", t(10)).toDouble(), 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(int260("INT260_T1", t(10)).toDouble(), -5.0);
    EXPECT_DOUBLE_EQ(int260("PressFall", t(10)).toDouble(), 1.5);
    EXPECT_NEAR(int260("AmbTemp", t(10)).toDouble(), 7.0, 1e-9);
    // Each status number n sets bit n-1: "1;3" gives 1 + 4 = 5, and "3;4" gives 4 + 8 = 12 for
    // StP.
    EXPECT_EQ(int260("StSys", t(10)).toInt(), 5);
    EXPECT_EQ(int260("StP", t(10)).toInt(), 12);
    EXPECT_DOUBLE_EQ(int260("VolStUn", t(10)).toDouble(), 18103);  // a volume is never an event code
    EXPECT_EQ(int260("StAe", t(12)).toString(), u"0x8104"_s);      // unfinished record taken as regular
    EXPECT_TRUE(int260("FlowRate", t(10)).isNull());

    const auto intval = [&](const char *column, const QDateTime &at) {
        return value(u"SELECT "_s + QLatin1String(column)
                         + u" FROM IntVal WHERE DevNum = 12345678 AND FlowNum = 1 AND DevDate = :p1"_s,
                     {at});
    };
    EXPECT_TRUE(intval("V", t(10)).isNull());
    // 103 - 100 = 3. The standard volume goes the same way, 92.7 - 90 = 2.7.
    EXPECT_DOUBLE_EQ(intval("V", t(11)).toDouble(), 3);
    EXPECT_NEAR(intval("N", t(11)).toDouble(), 2.7, 1e-9);
    EXPECT_EQ(intval("VErr", t(11)).toInt(), 0);
    // Measured from the 11:00 record: 107 - 103 = 4. Taking the 11:30 row as predecessor would
    // give 107 - 105 = 2.
    EXPECT_DOUBLE_EQ(intval("V", t(12)).toDouble(), 4);
    EXPECT_NEAR(intval("T", t(12)).toDouble(), 20.0, 1e-9);
    EXPECT_EQ(intval("CheckSum", t(12)).toInt(), 7777777);
    // All four marks are 100 for the hour that contains the 11:30 row, while VErr of the
    // undisturbed 11:00 increment is 0.
    for (const char *mark : {"VErr", "NErr", "PErr", "TErr"})
        EXPECT_EQ(intval(mark, t(12)).toInt(), 100) << mark;
}

TEST_F(RdtArchivesTest, IncrementsSpanAllSectionsAndPairWithStoredRecords)
{
    // An earlier file left 09:00; the next lists its records newest first, its daily section lies apart.
    processOk(file(u"12345678"_s, u"EK270"_s, {{u"[Archive3]"_s, {kIntHeader, intRow(1, u"2023-04-15,09:00:00"_s, 90)}}}));
    // A single record has nothing to be subtracted from, so the first file alone yields no
    // increment.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM IntVal"_s), 0);
    const QString f2 = file(u"12345678"_s, u"EK270"_s,
                   {{u"[Archive3]"_s,
                     {kIntHeader, intRow(5, u"2023-04-15,14:00:00"_s, 120), intRow(4, u"2023-04-15,12:00:00"_s, 110),
                      intRow(3, u"2023-04-15,10:00:00"_s, 100)}},
                    {u"[Archive7]"_s, {kIntHeader, intRow(1, u"2023-04-10,06:00:00"_s, 50)}}});
    processOk(f2);
    const auto v = [&](int h) {
        return value(u"SELECT V FROM IntVal WHERE DevNum = 12345678 AND FlowNum = 1 AND DevDate = :p1"_s, {t(h)});
    };
    // The predecessor comes from the database: 100 - 90 = 10, with the 90 stored by the earlier
    // file.
    EXPECT_DOUBLE_EQ(v(10).toDouble(), 10);
    EXPECT_DOUBLE_EQ(v(12).toDouble(), 10);
    // Shows that records are paired by time and not by their place in the file: 120 - 110 = 10,
    // whereas taking 14:00 first and pairing it with the stored 09:00 would give 30.
    EXPECT_DOUBLE_EQ(v(14).toDouble(), 10);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE DevNum = 12345678 AND FlowNum = 1"_s), 1);
}

// The same values are read differently by device type. The first two are 7 and 8, the two status
// values 1 and 2, so the stored number tells which column was used.
TEST_F(RdtArchivesTest, ColumnsFollowTheDeviceLine)
{
    struct Case
    {
        const char *type;
        QString header, row;
        int glNum, stP;
        QVariant pressFall;
    };
    const QString common = u"(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0073:0161)"_s;
    const QString values = u"(2023-04-15,10:00:00)(1)(1)(0x8104)(0)(120)"_s;
    // TC220 takes its number from the second column and StP from 0005:0110; the EK types take the
    // first column and 0007:0110. Only the EK270 fills PressFall from 0073:0161, where 120 kPa
    // gives 1.2. An empty pressFall means that no value is expected.
    const Case cases[] = {
        {"TC220", u"(0001:01F8)(0003:0A20)(0005:0110)(0007:0110)"_s + common, u"(7)(8)(1)(2)"_s + values, 8, 1, {}},
        {"EK260", u"(0001:01F8)(0003:0A20)(0005:0110)(0007:0110)"_s + common, u"(7)(8)(1)(2)"_s + values, 7, 2, {}},
        {"EK270", u"(0001:01F8)(0007:0A20)(0005:0110)(0007:0110)"_s + common, u"(7)(8)(1)(2)"_s + values, 7, 2, 1.2},
    };
    qint64 dev = 20000001;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        processOk(file(QString::number(dev), QLatin1String(c.type), {{u"[Archive3]"_s, {c.header, c.row}}}));
        EXPECT_EQ(int260("GlNum", t(10), dev).toInt(), c.glNum);
        EXPECT_EQ(int260("StP", t(10), dev).toInt(), c.stP);
        EXPECT_EQ(int260("PressFall", t(10), dev), c.pressFall);
        // A new device number per case keeps int260 from finding the row of the case before, as
        // all cases share one time.
        ++dev;
    }
}

TEST_F(RdtArchivesTest, PressureUnitsOfTheFlowsAndAMissingUnit)
{
    const QString header = u"(0001:01F8)(0027:0A20)(0001:0400)(0024:0302)(0022:0302)(0027:0A22)(0002:0100)"
                           u"(0075:0161)(0073:0161)(0033:0161)"_s;
    // All three pressures are a raw 250, so a difference between the stored values can only come
    // from the unit applied.
    const QString row = u"(1)(1)(2023-04-15,10:00:00)(1)(1)(0x8104)(0)(250)(250)(250)"_s;
    processOk(file(u"12345678"_s, u"EK290"_s, {{u"[Archive23]"_s, {header, row}}},
                   withUnits(u"bar"_s, u"kPa"_s)));
    const QString q = u"SELECT %1 FROM Int260 WHERE DevNum = 12345678 AND FlowNum = 2"_s;
    EXPECT_DOUBLE_EQ(value(q.arg(u"Pres"_s)).toDouble(), 250);       // P0 by the first unit (bar)
    EXPECT_DOUBLE_EQ(value(q.arg(u"INT260_P2"_s)).toDouble(), 2.5);  // P2 by the second (kPa)
    EXPECT_DOUBLE_EQ(value(q.arg(u"INT260_P1"_s)).toDouble(), 250);

    // A file without device data names no pressure unit: the pressure is stored as read (no kelvin rule) and
    // the gap is logged once.
    processOk(file(u"22222222"_s, u"EK260"_s, {}));
    processOk(RdtWriter(arc, u"230415_111502123_22222222.rdt"_s)
                  .section(u"[Archive3]"_s, {kIntHeader, intRow(1, u"2023-04-15,10:00:00"_s, 1),
                                             intRow(2, u"2023-04-15,11:00:00"_s, 2)})
                  .finish());
    // The earlier file of this device did name kPa, which would give 2.5. The stored 250 shows
    // that a unit is not carried over from one file to the next.
    EXPECT_DOUBLE_EQ(int260("Pres", t(10), 22222222).toDouble(), 250);
    const QStringList log = logged();
    // Both records lack a unit, yet the line may appear only once, so it is counted and not just
    // looked up.
    EXPECT_EQ(std::count_if(log.cbegin(), log.cend(),
                            [](const QString &l) { return l.startsWith(u"Единица давления не задана"); }),
              1);
}

// The header has ten columns. The first row has eleven values and is stored; the second has ten,
// matching the header, and is refused for this device type.
TEST_F(RdtArchivesTest, GasMeterRecordsCarryOneValueMore)
{
    const QString header = u"(0001:01F8)(0003:0A20)(0001:0400)(0004:0302)(0002:0302)(0002:0100)(0035:0161)"
                           u"(0034:0161)(0025:0161)(0036:0161)"_s;
    processLeftOut(file(u"12345678"_s, u"BK-G4_TC"_s,
                   {{u"[Archive3]"_s, {header, u"(1)(1)(2023-04-15,10:00:00)(5)(5)(0)(1)(2)(3)(4)(9)"_s,
                                       u"(2)(2)(2023-04-15,11:00:00)(6)(6)(0)(1)(2)(3)(4)"_s}}}));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = 12345678"_s), 1);
    // These columns stay null although the row holds values in its measurement columns; they must
    // not be filled with neighbouring numbers.
    for (const char *column : {"Temp", "Pres", "StAe", "Kcorrect", "Kcompress"})
        EXPECT_TRUE(int260(column, t(10)).isNull()) << column;
    // Rows are counted from 0 without the header, so 1 is the second data row.
    EXPECT_TRUE(logged().contains(u"Кол-во столбцов в заголовке и в данных отличается, строка : 1"_s));
}

// Three sections fail in different ways: an interval archive whose only line is no record, a daily
// record and an event, both marked CRC ERR.
TEST_F(RdtArchivesTest, EmptyArchivesAndCheckErrors)
{
    // Every record left out and nothing else to store: the file stores nothing (5).
    entry.settings().ProcessCRCError = 1;
    processOk(file(u"12345678"_s, u"EK270"_s,
                   {{u"[Archive3]"_s, {kIntHeader, u"(#0103)"_s}},
                    {u"[Archive7]"_s, {kIntHeader, intRow(1, u"2023-04-15,06:00:00"_s, 1).replace(u"()(250)"_s, u"(CRC ERR)(250)"_s)}},
                    {u"[Archive4]"_s,
                     {u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                      u"(1)(1)(2023-04-15,06:00:00)(0x8103)(CRC ERR)"_s}}}),
              5);
    EXPECT_TRUE(logged().contains(SectionRDTTypeByInt(3) + u" (записей нет)"_s));
    // This text and the next differ only in the space before the colon, so each needs its own
    // check.
    EXPECT_TRUE(logged().contains(u"CRC Error, строка: 0"_s));
    EXPECT_TRUE(logged().contains(u"CRC Error, строка : 0"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s) + count(u"SELECT COUNT(*) FROM SysStat"_s), 0);
    // When no record is stored, the device row is not kept either, although the device data itself
    // is readable.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);

    entry.settings().ProcessCRCError = 2;  // stored with their mark
    processOk(file(u"12345678"_s, u"EK270"_s,
                   {{u"[Archive4]"_s,
                     {u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)(0004:0A21)"_s,
                      u"(1)(1)(2023-04-15,06:00:00)(0x8103)(CRC ERR)"_s}}}));
    // count() returns the first column as a number, so it can read a field as well: 0x8103 is
    // 33027.
    EXPECT_EQ(count(u"SELECT SysEvent FROM SysStat WHERE DevNum = 12345678"_s), 33027);
}

// [Archive1] carries the volumes and [Archive2] the mean pressure and temperature of the same
// month. Whichever comes second must add to the row without clearing what the first wrote;
// [Archive21] goes to flow 2.
TEST_F(RdtArchivesTest, MonthlyArchivesFillOneRowInEitherOrder)
{
    const QStringList arc1{u"(0001:0400)(0004:0302)(0004:0300)(0002:0302)(0002:0300)(0007:0A21)"_s,
                           u"(2023-04-01,06:00:00)(100)(10)(90)(9)()"_s};
    const QStringList arc2{u"(0001:0400)(0020:0161)(0016:0161)"_s, u"(2023-04-01,06:00:00)(250)(278.15)"_s};
    const QStringList arc21{u"(0001:0400)(0024:0302)(0024:0300)(0022:0302)(0022:0300)"_s,
                            u"(2023-04-01,06:00:00)(200)(20)(180)(18)"_s};
    const QString q = u"SELECT %1 FROM MonValues WHERE DevNum = %2 AND FlowNum = %3"_s;
    qint64 dev = 30000001;
    for (bool reversed : {false, true}) {
        QList<std::pair<QString, QStringList>> sections{{u"[Archive1]"_s, arc1}, {u"[Archive2]"_s, arc2}};
        if (reversed)
            std::reverse(sections.begin(), sections.end());
        // Appended after the reversal, so only the two halves of flow 1 change places.
        sections.append({u"[Archive21]"_s, arc21});
        // file() is called inside the loop, so the second run is a new file with the same month,
        // and it must update the row instead of adding one.
        for (int run = 0; run < 2; ++run)
            processOk(file(QString::number(dev), u"EK290"_s, sections));
        const auto v = [&](const char *column, int flow = 1) {
            return value(q.arg(QLatin1String(column)).arg(dev).arg(flow)).toDouble();
        };
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM MonValues WHERE DevNum = :p1 AND FlowNum = 1"_s, {dev}), 1);
        EXPECT_DOUBLE_EQ(v("VCOMM"), 100);
        EXPECT_DOUBLE_EQ(v("VADJ"), 10);
        EXPECT_DOUBLE_EQ(v("VSTANDCOMM"), 90);
        EXPECT_DOUBLE_EQ(v("VSTANDUNDIST"), 9);
        EXPECT_DOUBLE_EQ(v("PAVER"), 2.5);
        EXPECT_NEAR(v("TAVER"), 5.0, 1e-9);
        EXPECT_DOUBLE_EQ(v("VADJ", 2), 20);
        EXPECT_DOUBLE_EQ(v("VSTANDUNDIST", 2), 18);
        ++dev;
    }

    // A BK-G6 takes mean pressure and temperature from the tenth and ninth value.
    processOk(file(u"30000009"_s, u"BK-G6_TC"_s,
                   {{u"[Archive1]"_s, {u"(0001:0400)(0004:0302)(0004:0300)(0002:0302)(0002:0300)(0020:0161)"
                                       u"(0016:0161)(0001:0001)(0001:0002)"_s,
                                       u"(2023-04-01,06:00:00)(1)(2)(3)(4)(50)(60)(70)(283.15)(150)"_s}}}));
    // By position the tenth value 150 gives 1.5 and the ninth, 283.15, gives 10. Going by the
    // 0020:0161 column would pick the 50 and give 0.5.
    EXPECT_DOUBLE_EQ(value(q.arg(u"PAVER"_s).arg(30000009).arg(1)).toDouble(), 1.5);
    EXPECT_NEAR(value(q.arg(u"TAVER"_s).arg(30000009).arg(1)).toDouble(), 10.0, 1e-9);
}

// In the event section the second row has an event that is not a number. It is left out with an
// error line, while its neighbour and both change-log rows are stored.
TEST_F(RdtArchivesTest, EventAndChangeLogRecords)
{
    const QString audit = u"(0001:01F8)(0005:0A20)(0001:0400)(0005:0810)(0005:0811)(0005:0812)(0001:0170)"
                          u"(0002:0170)(0003:0170)(0004:0170)"_s;
    const QString events = u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)"_s;
    const auto f = file(u"12345678"_s, u"EK270"_s,
                        {{u"[Archive4]"_s, {events, u"(10)(1)(2023-04-15,06:00:00)(0x8103)"_s,
                                            u"(11)(2)(2023-04-15,07:00:00)(x)"_s}},
                         {u"[Archive5]"_s, {audit, u"(20)(1)(2023-04-15,06:00:00)(4:150)(1)(2)(1)(0)(1)(0)"_s,
                                            u"(21)(2)(2023-04-15,07:00:00)(4:150)(2)(\\xEF\\xF0)(0)(1)(0)(0)"_s}}});
    for (int run = 0; run < 2; ++run)
        processLeftOut(f);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat WHERE DevNum = 12345678"_s), 1);
    EXPECT_EQ(count(u"SELECT SysEvent FROM SysStat WHERE GlNum = 10"_s), 33027);
    const QStringList log = logged();
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) { return l.startsWith(u"Ошибка: "); }));
    // The last four values form a binary number, the first one highest: 1,0,1,0 gives 8 + 2 = 10,
    // and 0,1,0,0 in the next check gives 4.
    EXPECT_EQ(count(u"SELECT \"LOCK\" FROM Audit WHERE GlNum = 20"_s), 10);
    EXPECT_EQ(count(u"SELECT \"LOCK\" FROM Audit WHERE GlNum = 21"_s), 4);
    // The file holds the escapes as plain text, a backslash followed by xEF. Decoded as
    // Windows-1251, EF and F0 are the two Cyrillic letters expected here.
    EXPECT_EQ(value(u"SELECT NewVal FROM Audit WHERE GlNum = 21"_s).toString(), u"пр"_s);

    // Without the event column every record is refused by number: the file stores nothing.
    processOk(file(u"12345679"_s, u"EK270"_s,
                   {{u"[Archive4]"_s, {u"(0001:01F8)(0004:0A20)(0001:0400)"_s, u"(10)(1)(2023-04-15,06:00:00)"_s}}}),
              5);
    EXPECT_TRUE(logged().contains(u"Не удалось разобрать строку [SYSSTAT]: 0"_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat WHERE DevNum = 12345679"_s), 0);
}

TEST(RdtArchiveCodes, StatusMasksAndEventCodes)
{
    // Repeated numbers are added, not merged: "1;1" gives 1 + 1 = 2. "0" sets no bit, and 33 wraps
    // round to the first bit and gives 1.
    const std::pair<const char *, int> masks[] = {{"1;3", 5}, {"3;4", 12}, {"1;1", 2}, {"0", 0}, {"33", 1}};
    for (const auto &[text, mask] : masks)
        EXPECT_EQ(CorrectorStatusStrToInt(QString::fromLatin1(text)), mask) << text;
    // Both 0x and $ mark hexadecimal, so $10 is 16, while a bare 12 stays decimal.
    const std::pair<const char *, int> codes[] = {{"0x8103", 33027}, {"$10", 16}, {"12", 12}, {"0X8104", 33028}};
    for (const auto &[text, code] : codes)
        EXPECT_EQ(EventCodeToInt(QString::fromLatin1(text)), code) << text;
    // Refused are an empty text, a prefix without digits, a misplaced x and a value that needs 33
    // bits.
    for (const char *bad : {"", "0x", "8x1", "0x1FFFFFFFF"})
        EXPECT_THROW(EventCodeToInt(QString::fromLatin1(bad)), quorvel::common::ConversionError) << bad;
}

// Lines marked as check errors are left out before the sections are read, with one log line that counts them;
// the other rows are stored as from a file without such lines, and the file says that rows were left out.
TEST_F(RdtArchivesTest, CheckErrorLinesAreLeftOutWithOneCountedLogLine)
{
    QStringList marked{kIntHeader}, clean{kIntHeader};
    // Rows run from 06:00 to 13:00. The third and sixth, at 08:00 and 11:00, are marked, which
    // leaves six for each device.
    for (int i = 1; i <= 8; ++i) {
        const QString row = intRow(i, u"2023-04-15,%1:00:00"_s.arg(i + 5, 2, 10, QChar(u'0')), i);
        if (i % 3 == 0) {
            // The pattern includes the pressure to hit the check column. If intRow used another
            // pressure, replace() would change nothing and the row would stay unmarked.
            marked << QString(row).replace(u"()(250)"_s, u"(CRC ERR)(250)"_s);
        } else {
            marked << row;
            clean << row;
        }
    }
    processLeftOut(file(u"12345678"_s, u"EK270"_s, {{u"[Archive3]"_s, marked}}));
    EXPECT_EQ(logged().filter(u"CRC ERROR"_s),
              QStringList{u"Не удалось разобрать секцию корректора: \"CRC ERROR\", строк удалено: 2"_s});
    processOk(file(u"12345679"_s, u"EK270"_s, {{u"[Archive3]"_s, clean}}));
    // Holds only if logged() covers the latest run alone, since the first file did write such a
    // line.
    EXPECT_TRUE(logged().filter(u"CRC ERROR"_s).isEmpty());

    const QString rows = u"SELECT COUNT(*) FROM Int260 WHERE DevNum = :p1"_s;
    EXPECT_EQ(count(rows, {12345678}), 6);
    EXPECT_EQ(count(rows, {12345679}), 6);
    // Joins the two devices row by row on time and values. SQL equality does not match null, so a
    // pressure or temperature missing on either side would also bring the count below 6.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 a JOIN Int260 b ON b.DevDate = a.DevDate AND b.VolRTot = a.VolRTot "
                    u"AND b.VolStTot = a.VolStTot AND b.Pres = a.Pres AND b.Temp = a.Temp WHERE a.DevNum = 12345678 "
                    u"AND b.DevNum = 12345679"_s),
              6);
    EXPECT_TRUE(int260("Pres", t(8)).isNull());  // 08:00 is a marked row
}

// Device-data lines that do not parse are left out with one line that counts them, and the file says so.
TEST_F(RdtArchivesTest, DeviceDataLinesThatDoNotParseAreCountedInOneLine)
{
    QStringList lines = deviceData(u"12345678"_s, u"EK270"_s, withUnits(u"bar"_s));
    // Lines are counted from 0, so the number of good lines is also the index of the first junk
    // line appended after them.
    const QString first = QString::number(lines.size());
    for (int i = 0; i < 500; ++i)
        lines << u"junk%1"_s.arg(i);
    const ProcessResult r = process(RdtWriter(arc, u"230415_101502001_12345678.rdt"_s)
                                        .section(u"[Device data]"_s, lines, kGroup)
                                        .section(u"[Actual counters]"_s, counters())
                                        .finish());
    EXPECT_EQ(r.code, 7);
    const QStringList log = logged();
    const QStringList told = log.filter(u"junk"_s);
    // All 500 lines contain "junk", so a log entry for each of them would show up here as 500
    // entries.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(u"Строк, которые не удалось разобрать, пропущено: 500; первая: "
                                        u"Не удалось разобрать строку "_s + first + u":   "_s))
        << told.first().toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345678"_s), 1);
    // The section after the damaged device data must still be read in full.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 4);
}

// Thousands of one-record sections share commits, and each section is stored whole.
TEST_F(RdtArchivesTest, ManyOneRecordSectionsDoNotEachCostACommit)
{
    constexpr int kRecords = 3000;
    QList<std::pair<QString, QStringList>> many;
    QStringList one{kIntHeader};
    // One record an hour from 2023-01-01 01:00, 3000 hours or 125 days in all. Both files get the
    // same rows, one section per record in the first and a single section in the second.
    for (int i = 1; i <= kRecords; ++i) {
        const QString row = intRow(i, QDateTime(QDate(2023, 1, 1), QTime(0, 0)).addSecs(3600LL * i).toString(u"yyyy-MM-dd,hh:mm:ss"_s), i);
        many.append({u"[Archive3]"_s, {kIntHeader, row}});
        one << row;
    }
    const QString manyFile = file(u"12345678"_s, u"EK270"_s, many);
    const QString oneFile = file(u"12345679"_s, u"EK270"_s, {{u"[Archive3]"_s, one}});

    const FirebirdDatabase &db = pdb.connection();
    processOk(oneFile);
    // Read after the one-section file has been processed, so that its transactions do not count
    // towards the limit.
    const quint64 before = db.transactionSerial();
    processOk(manyFile);
    // Start and end of a transaction each count: a few commits for the file, not one per section.
    EXPECT_LT(db.transactionSerial() - before, 20u);
    for (const int dev : {12345678, 12345679})
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = :p1"_s, {dev}), kRecords) << dev;
}
