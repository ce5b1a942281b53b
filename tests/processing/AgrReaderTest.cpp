/*
 * Feeds small AGR archive and parameter files to the processing and compares the Firebird tables,
 * the log lines and the result code with what each file should give. An AgrText is rendered as
 * text, encoded in Windows-1251, written to the program folder and processed, after which SQL
 * queries read back the stored rows. The database and the log are shared by the steps of one test,
 * so loops empty the tables they count. A new device card needs the service folders, hence
 * withFolders() at the start of nearly each test. Code 0 means stored, 7 stored with omissions, 5
 * refused, 8 a database failure to retry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include "LibraryReaderTest.h"
#include "support/AgrTestData.h"
#include "common/GasTreeFill.h"
#include "common/LockWait.h"
#include "common/Win1251.h"
#include "processing/AgrReader.h"
#include "readout/AgrFile.h"
#include "readout/ArchivDef.h"
#include "readout/CheckSums.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"

using namespace quorvel::processing;
using namespace Qt::Literals::StringLiterals;

using quorvel::testsupport::AgrText;

// Archive files take the route of a real read-out: the read-out's own writer produces them, so a
// change in its file frame shows up here as a reader failure. Helpers return bare file names,
// while entry.processFile() is given full paths built with app.dir.filePath().
class AgrReaderTest : public LibraryReaderTest
{
protected:
    // Writes the file through the read-out's AGR writer into the program folder; its finished name.
    QString write(const QByteArray &bytes)
    {
        // The archive path points at the test's program folder, because callers later look the
        // finished file up there by name alone. The context and the archive state outlive the
        // writer, which is constructed from both.
        quorvel::readout::ReadoutContext rctx;
        rctx.gre_Settings.mst_ArcFilePath = app.dir.path();
        rctx.gst_LogFile = app.dir.filePath(u"readout.log"_s);
        quorvel::readout::TArchivData state;
        quorvel::readout::TAgrFile agr(rctx, state);
        agr.AppendRaw(bytes);
        // Finish() gives the finished file's path; only the name is handed on, since the fixture's
        // processFile() and app.dir.filePath() supply the folder themselves.
        return QFileInfo(agr.Finish()).fileName();
    }
    // AGR files are Windows-1251, so Cyrillic column names, units and type names have to pass
    // through this conversion before they are written as raw bytes.
    QString write(const AgrText &t) { return write(quorvel::common::toWin1251(t.text())); }
    // Writes the text anew at each call, so process(t) twice means two write-outs of equal
    // content. Tests that must pass the very same file again keep the name from write() and call
    // processFile() themselves.
    ProcessResult process(const AgrText &t) { return processFile(write(t)); }
    // Returns the first value of the query as an integer, so it serves for a single column such as
    // Period as well as for COUNT(*). A NULL reads as 0 and cannot be told from a real zero here;
    // tests that care use value().isNull() or COALESCE.
    qint64 count(const QString &sql) { return value(sql).toLongLong(); }
    // Compares whole log lines, not parts of them: the text must be the complete line. Where a
    // message continues with details, the tests search views.lines with startsWith() instead.
    bool logged(const QString &text) const { return log().contains(text); }
    // Creates the folders that new device cards are filed in. Without this call a file of an
    // unknown device ends with 5, as CardFailureFailsTheFileAndLeavesNothing shows.
    void withFolders() { quorvel::common::EnsureServiceFoldersExist(host); }
    // An EK290 archive as the read-out writes it from device answers: the head of the definitions (with the type
    // number the device gives, when one) from the current values of both flows, and one row of archive 27's
    // layout with the event `event`; the file's name.
    QString writeEk290Archive(int archive, int typeNo, const QString &interval, const QString &event)
    {
        // Same destination and log as in write(), so the returned name can go to processFile() in
        // the same way.
        quorvel::readout::ReadoutContext rctx;
        rctx.gre_Settings.mst_ArcFilePath = app.dir.path();
        rctx.gst_LogFile = app.dir.filePath(u"readout.log"_s);
        // The head comes from the definitions file shipped in the source tree, so the test follows
        // edits of that file and needs QUORVEL_SOURCE_DIR set by the build.
        quorvel::readout::TArchivDef def(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
        // Pins the definitions' clock to noon on 15 May 2024, which keeps what they derive from
        // the current time the same on every run. The row's moment, 14 May 10:00, lies before it.
        def.setNow([] { return QDateTime(QDate(2024, 5, 15), QTime(12, 0)); });
        def.SetDeviceType(u"EK290"_s);
        // Device type and archive number are set before the head data is asked for, because the
        // answer depends on which archive of which type is selected.
        def.SetArchivNo(quint16(archive));
        // Kept for comparison: a type number given afterwards must not swap the second flow's head
        // for that of another archive.
        const QStringList ownHead = def.GetHeadData();
        // Zero stands for a device that gives no type number, so the definitions stay as selected
        // by the archive number alone.
        if (typeNo) {
            def.SetArchivTypeNum(typeNo);
            EXPECT_EQ(def.GetHeadData(), ownHead);
        }
        // The second flow's values are those of instances 22, 24, 26, 27.
        def.SetHeadData({u"2:190.0(3.30)"_s, u"1:180.0(12345678)"_s, u"1:1F1.0(10)"_s, interval,
                         u"2:302.0(1.5*m3)"_s, u"2:300.0(2.5*m3)"_s, u"4:302.0(3.5*m3)"_s, u"4:300.0(4.5*m3)"_s,
                         u"7:310.0(5.5*bar)"_s, u"6:310.0(6.5*C)"_s, u"22:302.0(1000.5*m3)"_s,
                         u"22:300.0(900.25*m3)"_s, u"24:302.0(800.5*m3)"_s, u"24:300.0(700.25*m3)"_s,
                         u"27:310.0(1.2*bar)"_s, u"26:310.0(20.5*C)"_s});
        // From here on the writer takes over: first the head made from the definitions and the
        // answers, then one row, then Finish(). The order matters because the column layout in the
        // head has to precede the row.
        quorvel::readout::TArchivData state;
        quorvel::readout::TAgrFile agr(rctx, state);
        agr.WriteHead(def, u"12345678"_s);
        // One record as the device sends it: 18 bracketed fields with global number 1001 and
        // archive number 1 in front, and the event just before the check field. The state list 1;3
        // is later stored as 5, that is bit 1 plus bit 3 counted from one: 1 + 4.
        QString line = u"(1001)(1)(2024-05-14,10:00:00)(10.5)(100.25)(12.5)(120.75)(1.5)(15.5)(0.998)(1.02)(0)(2)"
                       "(0)(0)(1;3)("_s + event + u")(OK)"_s;
        // Receives the record's moment from the conversion; the test has no use for it. The record
        // goes through Convert() before it is appended, since the device's brackets are not the
        // row format of the file.
        QString timestamp;
        def.Convert(line, timestamp);
        agr.AppendRow(line);
        return QFileInfo(agr.Finish()).fileName();
    }
    // The current values of the second flow as writeEk290Archive gives them.
    const QStringList kSecondFlowActValues{u"12325678 100050"_s, u"12345678 80050"_s, u"12365678 2050"_s,
                                           u"12375678 120"_s};
    // Number of the folder that new cards are filed in. Tests use it both to check a created card
    // and to insert a card that already looks filed. It is 0 when withFolders() has not run.
    int processedFolder() { return value(u"SELECT CustNum FROM Cust WHERE Kind = 'processed'"_s).toInt(); }
};

// Each case spoils one part of the frame and keeps the rest valid, so the code tells which check
// stopped the file: 1 for the section marker, 2 for a device type outside the list, 5 for a frame
// or date that cannot be read.
TEST_F(AgrReaderTest, FileFrameDecidesTheResult)
{
    withFolders();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int code;
        // Number of Devices rows the case may leave for 12345678. A refused file must leave none,
        // even when its head was readable.
        int cards;
    };
    // An archive 6 without any rows ends with 0 and still writes the card, so head and frame can
    // be tested without row data.
    AgrText archive6;
    archive6.archive = 6;
    // Only the DEVICETYPE line of the head changes here; the type in the archive line keeps its
    // default. The list check is therefore seen to use the head's value.
    AgrText unlisted;
    unlisted.set(u"DEVICETYPE"_s, u"EK999"_s);
    AgrText badDate;
    // Day, month and hour are all out of range, so no reading of the date can succeed.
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
    // Each case gets its own file and an empty card table; otherwise the card written by one case
    // would count in the next.
    for (const Case &c : cases) {
        exec(u"DELETE FROM Devices"_s);
        const ProcessResult r = processFile(write(c.bytes));
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 12345678"_s), c.cards) << c.name;
    }
    // The bad date is processed once more on its own so that its log line can be examined. The
    // message quotes the rejected text as it stood in the file, and it is matched by its
    // beginning.
    processFile(write(quorvel::common::toWin1251(badDate.text())));
    EXPECT_TRUE(std::any_of(views.lines.begin(), views.lines.end(), [](const auto &l) {
        return l.first.startsWith(u"Дата создания архива некорректна: '32.13.2024 25:00' Проверьте настройки компьютера. "_s)
               && l.first.size() > 80;
    }));
}

// The family number selects the reader's behaviour, so different spellings must meet in one value:
// lower case (ek260), a Cyrillic first letter (ЭK270) and a suffix (EK280R) all resolve. EK220
// gives 3, not the 220 of the TC line, although the digits are the same.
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
    // The archive line says EK290 and the head says ek290. The card has to carry the upper-case
    // spelling, because later updates look it up by that type.
    AgrText t;
    t.type = u"EK290"_s;
    t.archive = 23;
    t.set(u"DEVICETYPE"_s, u"ek290"_s);
    EXPECT_EQ(process(t).code, 0);
    // Both cards are expected although the archive belongs to flow 2 only, and both must lie in
    // the processed folder. The file has no rows, so nothing else is stored.
    EXPECT_EQ(rows(u"SELECT FlowNum FROM Devices WHERE DevNum = 12345678 AND Type = 'EK290' AND CustNum = "_s
                   + QString::number(processedFolder()) + u" ORDER BY FlowNum"_s),
              (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
}

// A card that exists is kept as it is, whether the file names the same type or another one. Only
// the second case is worth a log line, because there the file and the database disagree.
TEST_F(AgrReaderTest, DeviceCardsArePerNumberAndType)
{
    withFolders();
    // The card is inserted without a folder and with a version that differs from the file's 3.30,
    // so both an added folder and an overwritten version would show.
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum, SWVersion) VALUES (12345678, 'EK270', 1, '9.99')"_s);
    AgrText t;
    t.archive = 6;
    // Archive 6 has no rows, so this looks at the creation of cards alone. The -1 in the query
    // below stands for a NULL folder.
    EXPECT_EQ(process(t).code, 0);
    // Left alone: no folder, its version kept.
    EXPECT_EQ(rows(u"SELECT TRIM(SWVersion) || '/' || COALESCE(CustNum, -1) FROM Devices WHERE DevNum = 12345678"_s),
              QStringList{u"9.99/-1"_s});
    // The type changes in the archive line and in the head together; a change in one place would
    // test a contradictory head instead of another device type.
    t.type = u"EK260"_s;
    t.set(u"DEVICETYPE"_s, u"EK260"_s);
    // Cards are keyed on number and flow: another type of a stored number keeps the stored card.
    EXPECT_EQ(process(t).code, 0);
    // The file still ends with 0: keeping the stored card is a normal outcome that is reported,
    // not a failure.
    EXPECT_TRUE(logged(u"Прибор №12345678 уже записан в базу с типом EK270, карточка типа EK260 не создана"_s));
    EXPECT_EQ(rows(u"SELECT Type FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270"_s});
}

TEST_F(AgrReaderTest, CardFailureFailsTheFileAndLeavesNothing)
{
    // No processed-devices folder: the card cannot be filed.
    AgrText t;
    // The code 5 is shared with other refusals, so the log line naming the missing folder is what
    // identifies the reason. The two counts then show that the file was given up as a whole.
    const ProcessResult r = process(t);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(logged(u"Не найдена сервисная папка \"Обработанные\""_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
}

// Channel numbers follow from the device number: 12345678 itself for the working volume, then
// 12325678, 12375678 and 12365678 for standard volume, pressure and temperature, which differ from
// it in the fourth digit. The card must end up with these four whatever the head says.
TEST_F(AgrReaderTest, ChannelNumbersAreCheckedAgainstTheDevice)
{
    withFolders();
    struct Case
    {
        const char *name;
        // An empty third value leaves the head's default numbers for standard volume and
        // temperature in place; a given one is written to both DEVNOD and DEVNOF.
        QString workingVolume, pressure, standardVolumeAndTemperature;
        bool replaced;
    };
    // A wrong number is replaced and reported. The device number repeated for every channel is
    // replaced too, but without the warning, since such a head is normal for the shipped
    // definitions.
    const Case cases[] = {{"correct", u"12345678"_s, u"12375678"_s, {}, false},
                          {"wrong working volume", u"12315678"_s, u"99"_s, {}, true},
                          // The shipped definitions' heads: the device keeps no channel numbers.
                          {"the device number for every channel", u"12345678"_s, u"12345678"_s, u"12345678"_s, false}};
    for (const Case &c : cases) {
        AgrText t;
        t.set(u"DEVNOA"_s, c.workingVolume).set(u"DEVNOE"_s, c.pressure);
        if (!c.standardVolumeAndTemperature.isEmpty())
            t.set(u"DEVNOD"_s, c.standardVolumeAndTemperature).set(u"DEVNOF"_s, c.standardVolumeAndTemperature);
        // Hour 6 differs from the default 10, so the DayBound check below sees the file's value
        // and not the default.
        t.set(u"BEGINOFDAY"_s, u"6"_s).row(1, u"14.05.2024 06:00:00"_s);
        const QString name = write(t);
        ASSERT_EQ(processFile(name).code, 0) << c.name;
        // The warning names the full path, so it can only match the file of the current case.
        EXPECT_EQ(logged(u"Неправильные номера каналов в файле '"_s + app.dir.filePath(name) + u"'."_s), c.replaced)
            << c.name;
        // The numbers finally used are logged in each case, including the one where the head was
        // already right.
        EXPECT_TRUE(logged(u"Присвоены номера каналов: №Vраб.=12345678 №Vст.=12325678 №P.=12375678 №T.=12365678."_s))
            << c.name;
        EXPECT_EQ(rows(u"SELECT VChNum || ' ' || NChNum || ' ' || PChNum || ' ' || TChNum FROM Devices WHERE DevNum = 12345678"_s),
                  QStringList{u"12345678 12325678 12375678 12365678"_s})
            << c.name;
        // DayBound is stored as date and time, of which only the time of day matters; hence the
        // comparison with time() alone.
        EXPECT_EQ(value(u"SELECT DayBound FROM Devices WHERE DevNum = 12345678"_s).toDateTime().time(), QTime(6, 0));
    }
    // A head without the channel numbers, or with one that is no number: AHeadValueTheRowsCanDoWithoutIsLeftOutAlone.
}

// Calls the settings update directly with a hand-filled TArcInfo, which shows what it reads: the
// version comes from the head lines in Data, the other values from the parsed members.
TEST_F(AgrReaderTest, SettingsUpdateKeysOnTheCardTypeAndCoversBothFlowsOfAnEk290)
{
    withFolders();
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum) VALUES (12345678, 'EK290', 1)"_s);
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum) VALUES (12345678, 'EK290', 2)"_s);
    // The file name only fills the context; no x.AGR exists, and the update does not need one.
    ProcessingContext ctx(pdb, entry.settings(), views, u"x.AGR"_s);
    TArcInfo info;
    info.Data = QStringList{u";DEVVSW=2.10"_s, u";DEVICETYPE=ek290"_s};
    info.sSerNum = u"12345678"_s;
    // The stored card says EK290 while the head says ek290. The update finds the card through
    // cardType, so a lookup by deviceType would miss it in a case-sensitive comparison.
    info.cardType = u"EK290"_s;
    info.deviceType = u"ek290"_s;
    info.lo_devType = 290;
    // The file belongs to flow 2, yet the expectation covers both cards: version, units, period
    // and channel numbers of an EK290 are written to flow 1 as well.
    info.FlowNum = 2;
    info.BegOfDay = 7;
    info.Period = 60;
    info.CNumVr = u"12345678"_s;
    info.CNumVs = u"12325678"_s;
    info.CNumP = u"12375678"_s;
    info.CNumT = u"12365678"_s;
    // The Russian spelling is given on purpose; the card is expected to hold bar, so the unit is
    // normalised on the way.
    info.tEdIzmP = u"бар"_s;
    info.tEdIzmT = u"С"_s;
    info.CNumVsU = u"12335678"_s;
    UpdateAgrDeviceSettings(ctx, info);
    // Outside processFile() nobody else ends the transaction, so the test commits before it reads
    // the cards back.
    quorvel::common::Commit_Transaction(pdb.IBDatabase1());
    const QString sql = u"SELECT FlowNum || ' ' || TRIM(SWVersion) || ' ' || UnitP || ' ' || UnitT || ' ' || Period || ' ' "
                        "|| PChNum || ' ' || NUChNum FROM Devices WHERE DevNum = 12345678 ORDER BY FlowNum"_s;
    // Both lines are equal except for the flow number, which is how an update of only one card
    // would be noticed.
    EXPECT_EQ(rows(sql), (QStringList{u"1 2.10 bar С 60 12375678 12335678"_s, u"2 2.10 bar С 60 12375678 12335678"_s}));

    // A file that gives no version, no units and no undisturbed channels leaves the stored ones.
    info.Data = QStringList{u";DEVICETYPE=ek290"_s};
    // Unit strings, version and undisturbed channel number are now empty and must not overwrite
    // what is stored. The period does change, from 60 to 1440, which proves that the second update
    // reached the cards at all.
    info.tEdIzmP = info.tEdIzmT = QString();
    info.CNumVsU.clear();
    info.Period = 1440;
    UpdateAgrDeviceSettings(ctx, info);
    quorvel::common::Commit_Transaction(pdb.IBDatabase1());
    EXPECT_EQ(rows(sql), (QStringList{u"1 2.10 bar С 1440 12375678 12335678"_s, u"2 2.10 bar С 1440 12375678 12335678"_s}));
}

// Follows one daily file through every place it leaves a trace in: rows, log, month grid, device
// card and current values. Five rows cover a notable event, a month start, a plain day start, a
// format error and a checksum error.
TEST_F(AgrReaderTest, DailyArchiveStoresRowsDeviceAndActualValues)
{
    withFolders();
    AgrText t;
    t.type = u"EK260"_s;
    // Row 1 carries 0x8104, which a daily row reports as a message, whereas 0x8103 passes quietly.
    // Row 4 passes an empty seventh argument and fails the format check; row 5 passes a null one,
    // which leaves the default, and fails only on its check field.
    t.row(1, u"30.04.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0x8104"_s)
        .row(2, u"01.05.2024 10:00:00"_s)
        .row(3, u"10.05.2024 10:00:00"_s)
        .row(4, u"11.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, u""_s)
        .row(5, u"12.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, QString(), u"CRCError"_s);
    const QString name = write(t);
    // The second run must reproduce the first: the same code 7, because the same two rows are
    // rejected again, and no doubled records.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(processFile(name).code, 7) << run;
    }
    // Stored once although processed twice; the rejected rows are logged and make the file one with errors.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || FlowNum || ' ' || StSys || ' ' || CAST(Pres * 10 AS INTEGER) "
                   "|| ' ' || StAe FROM DailyValues WHERE DevNum = 12345678 ORDER BY ArcNum"_s),
              (QStringList{u"1 1001 1 5 15 0x8104"_s, u"2 1002 1 5 15 0x8103"_s, u"3 1003 1 5 15 0x8103"_s}));
    // The message is logged, but the row itself is stored: record 1 appears in the list above with
    // its 0x8104.
    EXPECT_TRUE(logged(u"30.04.2024 10:00:00: Сообщение -0x8104 в системном журнале"_s));
    // With the default day start of 10:00, the row of 1 May opens both a month and a day, and the
    // row of 10 May only a day. This is why the month message is required for the first and
    // forbidden for the second.
    EXPECT_TRUE(logged(u"Начало месяца 01.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"Начало дня 01.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"Начало дня 10.05.2024 10:00:00"_s));
    EXPECT_FALSE(logged(u"Начало месяца 10.05.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"11.05.2024 10:00:00: Запись не соответствует заданному формату."_s));
    EXPECT_TRUE(logged(u"12.05.2024 10:00:00: Ошибка контрольной суммы. EK260 №12345678"_s));
    // Row 0 of the grid holds the headings and cells are addressed as column, row. Two rows in all
    // therefore mean exactly one month start, that of 1 May.
    EXPECT_EQ(views.month.cell(0, 1), u"01.05.2024 10:00:00"_s);
    EXPECT_EQ(views.month.rowCount(), 2);
    // EK260: no extra pressures or temperatures.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE COALESCE(PRES1, PRES2, PRES3, PRES4, PRES5, PRES6, TEMP1, "
                    "TEMP2, TEMP3, TEMP4) IS NOT NULL"_s),
              0);
    // The temperature unit is stored with a Cyrillic letter, which looks like the Latin one; a
    // comparison typed with the Latin letter would fail.
    EXPECT_EQ(rows(u"SELECT Period || ' ' || UnitP || ' ' || UnitT || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s),
              QStringList{u"60 bar С 3.30"_s});
    // Values are multiplied by 100 and cast to integers to avoid comparing floating-point text:
    // 1000.5 becomes 100050 and 900.25 becomes 90025. Pressure and temperature have no archive
    // reading, and their NULL shows as -1.
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) || ' ' || COALESCE(CAST(Archive * 100 AS BIGINT), -1) "
                   "FROM ActValues ORDER BY ChanNum"_s),
              (QStringList{u"12325678 100050 90025"_s, u"12345678 80050 70025"_s, u"12365678 2050 -1"_s,
                           u"12375678 120 -1"_s}));
    // The file sets no day start of its own here, so this is the value of the default head.
    EXPECT_EQ(value(u"SELECT DayBound FROM Devices WHERE DevNum = 12345678"_s).toDateTime().time(), QTime(10, 0));
}

// Each part below uses its own device number, so the parts share one database without clearing it,
// and each query is limited to its device or channel.
TEST_F(AgrReaderTest, DailyArchiveUnitsPeriodsAndFlows)
{
    withFolders();
    // TC220: the period is a code; no compressibility factor is stored.
    AgrText tc;
    // The TC line gives its archiving period as a code: 0x8003 is shown and stored as 1440
    // minutes. Its rows hold a compressibility factor, but the column must stay NULL.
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
    // A DEVNOA of 1 does not fit the device, so the channel numbers are derived from 32345678, and
    // the current values are looked up under 32375678 and 32365678. The head's pressure of 250 kPa
    // must arrive as 2.5 bar.
    kpa.set(u"DEVNOA"_s, u"1"_s).set(u"DIMENSIONE"_s, u"кПа"_s).set(u"MRROE"_s, u"250"_s);
    // Units are indexed without the record number column: 5 is pressure and 6 temperature, while
    // the row's fields for them are 6 and 7.
    kpa.units[5] = u"kPa"_s;
    kpa.units[6] = u"K"_s;
    kpa.row(1, u"14.05.2024 10:00:00"_s, u"150"_s, u"293.15"_s);
    ASSERT_EQ(process(kpa).code, 0);
    // The table is converted by its own units: 150 kPa becomes 1.5 bar, and 293.15 K minus 273.15
    // becomes 20 °C. Temperature is compared with a tolerance, because the subtraction is not
    // exact in binary.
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
    // Archive 27 is the daily archive of the second flow. Nothing in the file says flow 2
    // outright; it follows from type and archive number.
    ek.type = u"EK290"_s;
    ek.archive = 27;
    ek.number = u"52345678"_s;
    ek.set(u"DEVNOA"_s, u"1"_s);
    // The heading replaces the default one to add six pressure and four temperature columns before
    // Check. The order has to match the values inserted into the row below.
    ek.columns = QStringList{u"Время"_s, u"VmT"_s, u"Vm"_s, u"VbT"_s, u"Vb"_s, u"p"_s, u"T"_s, u"K"_s, u"C"_s,
                             u"Ст.2"_s, u"Ст.4"_s, u"Ст.7"_s, u"Ст.6"_s, u"СисСт"_s, u"Соб."_s, u"GONo"_s, u"p1Дн"_s,
                             u"p2Дн"_s, u"p3Дн"_s, u"p4Дн"_s, u"p5Дн"_s, u"p6Дн"_s, u"Т1Дн"_s, u"Т2Дн"_s, u"Т3Дн"_s,
                             u"Т4Дн"_s, u"Check"_s};
    ek.row(1, u"14.05.2024 10:00:00"_s);
    // Inserts the ten extra values in front of the check field, which has to remain last.
    // Pressures run from 1.1 to 6.6; temperatures are 7.7, 8.8, 9.9 and 10.1.
    ek.rows.last().replace(u"\tOK"_s, u"\t1.1\t2.2\t3.3\t4.4\t5.5\t6.6\t7.7\t8.8\t9.9\t10.1\tOK"_s);
    ASSERT_EQ(process(ek).code, 0);
    // Of the ten values only the even columns are stored for flow 2: 2.2, 4.4 and 6.6 as
    // pressures, 8.8 and 10.1 as temperatures. The closing -1 says that the five odd columns
    // listed are all NULL.
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || CAST(PRES2 * 10 AS INTEGER) || ' ' || CAST(PRES4 * 10 AS INTEGER) || ' ' "
                   "|| CAST(PRES6 * 10 AS INTEGER) || ' ' || CAST(TEMP2 * 10 AS INTEGER) || ' ' || CAST(TEMP4 * 10 AS INTEGER) "
                   "|| ' ' || CAST(COALESCE(PRES1, PRES3, PRES5, TEMP1, TEMP3, -1) AS INTEGER) FROM DailyValues WHERE DevNum = 52345678"_s),
              QStringList{u"2 22 44 66 88 101 -1"_s});
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = 52345678 AND FlowNum = 2"_s), 1);
    // The channel numbers go to the flow 2 card. The flow 1 card is created along with it but
    // stays without numbers, because this file says nothing about that flow.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 52345678 AND FlowNum = 2 AND VChNum = 52345678"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 52345678 AND FlowNum = 1 AND VChNum IS NULL"_s), 1);
}

// A head reading the file does not give never writes Null over the one stored for the read-out moment.
TEST_F(AgrReaderTest, ActualValuesKeepWhatTheHeadDoesNotGive)
{
    // Two files with the same read-out moment meet in the same ActValues rows. The second gives
    // new totals and leaves the archive readings out, once as a blank and once as an empty string,
    // so both forms must count as not given.
    withFolders();
    AgrText t;
    t.row(1, u"14.05.2024 10:00:00"_s);
    ASSERT_EQ(process(t).code, 0);
    t.set(u"MRROA"_s, u"801"_s).set(u"MRROB"_s, u" "_s).set(u"MRROD"_s, u"1001"_s).set(u"MRROC"_s, u""_s);
    ASSERT_EQ(process(t).code, 0) << log().join(u'\n').toStdString();
    // The totals moved from 800.5 to 801 and from 1000.5 to 1001, while 700.25 and 900.25 survived
    // from the first file.
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) || ' ' || COALESCE(CAST(Archive * 100 AS BIGINT), -1) "
                   "FROM ActValues WHERE ChanNum IN (12345678, 12325678) ORDER BY ChanNum"_s),
              (QStringList{u"12325678 100100 90025"_s, u"12345678 80100 70025"_s}));
}

// Every row left out: the file is refused and changes nothing.
TEST_F(AgrReaderTest, DailyArchiveWhoseRowsAreAllLeftOutStoresNothing)
{
    withFolders();
    AgrText t;
    t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, u""_s);
    // With a single acceptable row the same file would end with 7 and be stored; with none it ends
    // with 5, and the head's current values and the card are dropped too.
    EXPECT_EQ(process(t).code, 5);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
}

// A refused file moves no gas day of its device.
TEST_F(AgrReaderTest, ARefusedFileLeavesTheDayStartOfItsDevice)
{
    withFolders();
    // The card starts the gas day at 06:00 in both columns. The date part is the usual zero date
    // for a value of which only the time counts.
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum, CustNum, DayBound, DayBoundPr) VALUES (12345678, 'EK270', 1, "_s
         + QString::number(processedFolder()) + u", '1899-12-30 06:00:00', '1899-12-30 06:00:00')"_s);
    AgrText t;
    // The head asks for 09:00, a value that differs from the stored one and from the default, so a
    // premature update cannot be mistaken for anything else.
    t.set(u"BEGINOFDAY"_s, u"9"_s);
    t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"0"_s, u"0x8103"_s, u""_s);
    // The head was valid and only the row failed, so this shows that the day start is not written
    // ahead of the decision about the rows.
    EXPECT_EQ(process(t).code, 5);
    EXPECT_EQ(rows(u"SELECT CAST(DayBound AS TIME) || ' ' || CAST(DayBoundPr AS TIME) FROM Devices"_s),
              QStringList{u"06:00:00.0000 06:00:00.0000"_s});
    // One good row is added to the same text. The file is now stored with an omission, and both
    // day-start columns follow the head.
    t.row(2, u"15.05.2024 10:00:00"_s);
    EXPECT_EQ(process(t).code, 7);
    EXPECT_EQ(rows(u"SELECT CAST(DayBound AS TIME) || ' ' || CAST(DayBoundPr AS TIME) FROM Devices"_s),
              QStringList{u"09:00:00.0000 09:00:00.0000"_s});
}

// A current value of the head that does not decode is left out; the rows are stored and the file says so.
TEST_F(AgrReaderTest, AnUndecodableCurrentValueOfTheHeadLeavesOnlyThatValueOut)
{
    withFolders();
    // One key feeds a volume channel and the other the temperature channel. Each takes its turn as
    // the only damaged value in an otherwise complete head.
    for (const QString key : {u"MRROD"_s, u"MRROF"_s}) {
        // Emptied per key, because the counts below are totals of the whole table.
        exec(u"DELETE FROM DailyValues"_s);
        exec(u"DELETE FROM ActValues"_s);
        AgrText t;
        t.set(key, u"abc"_s);
        t.row(1, u"14.05.2024 10:00:00"_s).row(2, u"15.05.2024 10:00:00"_s);
        EXPECT_EQ(process(t).code, 7) << key.toStdString() << "\n" << log().join(u'\n').toStdString();
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 2) << key.toStdString();
        // A complete head gives four current values, as
        // DailyArchiveStoresRowsDeviceAndActualValues lists them; the damaged one is missing and
        // the other three are kept.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 3) << key.toStdString();
        // The message continues with the channel number, so only its beginning is compared. Red
        // marks it as an error, which fits the code 7.
        EXPECT_TRUE(std::any_of(views.lines.begin(), views.lines.end(), [](const auto &l) {
            return l.first.startsWith(u"Текущее значение канала №"_s) && l.second == LogColour::Red;
        })) << key.toStdString();
    }
}

// Both faults concern the whole file, so no row can be rescued: a pressure unit that cannot be
// converted, and a table without a heading to find the columns by.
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
    // The unit sits in the head and is needed for the current pressure. The row itself is valid,
    // which rules it out as the reason for the refusal.
    mpa.set(u"DIMENSIONE"_s, u"MPa"_s).row(1, u"14.05.2024 10:00:00"_s);
    AgrText noHeader;
    noHeader.withHeader = false;
    noHeader.row(1, u"14.05.2024 10:00:00"_s);
    const Case cases[] = {{"MPa", mpa, u"Неизвестная единица измерения: 0"_s},
                          {"no column header", noHeader, u"В файле нет строки заголовка таблицы"_s}};
    for (const Case &c : cases) {
        const QString name = write(c.file);
        // Earlier messages are dropped, since each case looks for a text that the case before it
        // may have logged too.
        views.lines.clear();
        // Renaming has to be asked for, and the views must be handed over explicitly, when
        // entry.processFile() is called directly.
        ProcessOptions o;
        o.views = &views;
        o.renameFiles = true;
        const ProcessResult r = entry.processFile(app.dir.filePath(name), o);
        EXPECT_EQ(r.code, 5) << c.name;
        EXPECT_TRUE(logged(u"Некорректный файл архива!"_s)) << c.name;
        if (!c.message.isEmpty())
            EXPECT_TRUE(logged(c.message)) << c.name;
        // The extension .AGE marks a file with errors. The file is renamed and kept, not removed,
        // so it can still be looked at.
        EXPECT_TRUE(r.outFileName.endsWith(u".AGE"_s)) << c.name;
        EXPECT_TRUE(QFile::exists(r.outFileName)) << c.name;
        // No table may hold a trace, the card included: a card without data would otherwise remain
        // from a file that was refused.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0) << c.name;
    }
}

// Damages a valid file at random and demands only that one of the known result codes comes back.
// What is stored is not examined, because a damaged value may still be a readable one.
TEST_F(AgrReaderTest, HostileArchiveFilesNeverCrash)
{
    withFolders();
    AgrText base;
    for (int i = 1; i <= 5; ++i)
        base.row(i, u"1%1.05.2024 10:00:00"_s.arg(i));
    const QByteArray good = quorvel::common::toWin1251(base.text());
    // A fixed seed makes every run produce the same damaged files, so a failing round can be
    // repeated.
    QRandomGenerator rng(23);
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = good;
        // Odd rounds cut the file at a random length, which may be zero; even rounds keep it
        // whole. Insertions alone would rarely produce a missing tail.
        if (round % 2)
            bytes.truncate(rng.bounded(good.size()));
        for (int k = 0; k < 6; ++k) {
            // The upper bound is size + 1, so a character may also go behind the last byte, and an
            // empty file still gives a valid range.
            const int at = rng.bounded(int(bytes.size()) + 1);
            // Mostly the characters that structure the format: separators, line ends, the head's =
            // and ;, plus a zero, a blank and the byte 0xFF. They move field and line borders
            // instead of merely changing a value.
            const char junk[] = {'\t', '\r', '\n', '=', '#', ';', char(0xFF), '0', ' '};
            bytes.insert(at, junk[rng.bounded(int(sizeof junk))]);
        }
        const ProcessResult r = processFile(write(bytes));
        // 7: garbled rows left out; 8: a garbled value the table cannot hold.
        EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 2 || r.code == 5 || r.code == 7 || r.code == 8)
            << round << " " << r.code;
    }
}

// Parameter files are plain text of name=value lines, so they are written directly and not through
// the archive writer.
class AgrParamFileTest : public AgrReaderTest
{
protected:
    // The default name is reused, so a second call overwrites the file of the first. Returns the
    // full path, which is what entry.processFile() takes.
    QString writeParams(const QString &text, const QString &name = u"P0000001.AGR"_s)
    {
        const QString path = app.dir.filePath(name);
        quorvel::testsupport::writeBytes(path, quorvel::common::toWin1251(text));
        return path;
    }
};

// Covers the whole path of a parameter line: label, value and unit are separated, stored under the
// device and the moment of the read-out, and not stored twice. Lines without a value or a label
// are reported, yet the file still ends with 0.
TEST_F(AgrParamFileTest, ValuesAreStoredOnceUnderTheReadOutMoment)
{
    withFolders();
    // Both times are given and differ, and the rows are expected under DeviceDateTime. The first *
    // ends the value and the rest is the unit, so 2*bar*abs gives the value 2 and the unit
    // bar*abs.
    const QString path = writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDEVICETYPE=EK270\r\nВерс=3.30\r\n"
                                     "DateTime=01.01.2024 00:00:00\r\nDeviceDateTime=15.05.2024 12:30:00\r\n"
                                     "[Параметры]\r\nTc=21.3*C\r\nQPHПП=5*m3/h\r\nPe.p=2*bar*abs\r\nVm=\r\n=7\r\n"
                                     "Kz=0.998\r\n"_s);
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(entry.processFile(path).code, 0);
    // A third pass goes through the fixture's processFile(), so that the log lines reach the views
    // checked at the end; the two runs before it pass no views.
    processFile(QFileInfo(path).fileName());
    QStringList stored = rows(u"SELECT PARAMLABEL || '|' || PARAMVALUE || '|' || PARAMUNIT FROM PARAMARC "
                              "WHERE DEVNUM = 12345678 AND PARAMDATE = '2024-05-15 12:30:00'"_s);
    // Labels mix Latin and Cyrillic letters, whose order in the database need not be that of Qt.
    // Both lists are therefore sorted here, with the same comparison.
    stored.sort();
    // Some labels are stored in another spelling than the file has: QPHПП arrives as QрHПП. Верс
    // is kept as a parameter as well as being the card's version, while number, type and times are
    // not stored as parameters.
    QStringList expected{u"Kz|0.998|"_s, u"QрHПП|5|m3/h"_s, u"Ре.p|2|bar*abs"_s, u"Tс|21.3|C"_s, u"Верс|3.30|"_s};
    expected.sort();
    EXPECT_EQ(stored, expected);
    // Counts the whole table without a date filter, so rows stored by mistake under the other
    // moment would be noticed.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC"_s), 5);
    EXPECT_TRUE(logged(u"Пустое значение в файле архива параметров: Vm="_s));
    EXPECT_TRUE(logged(u"Нечитабельный параметр в файле архива параметров (пустая аббревиатура): =7"_s));
    EXPECT_EQ(rows(u"SELECT Type || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270 3.30"_s});
}

// The moment is chosen in steps: DeviceDateTime if given, else DateTime, else the current time.
// The first file has only DateTime, the second neither.
TEST_F(AgrParamFileTest, MomentFallsBackToDateTimeThenToNow)
{
    withFolders();
    ASSERT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=01.02.2024 08:00:00\r\nA=1\r\n"_s)).code, 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC WHERE PARAMDATE = '2024-02-01 08:00:00'"_s), 1);
    // Two seconds of margin on both sides allow for fractions of a second that are lost on the way
    // to the database.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    ASSERT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nB=2\r\n"_s)).code, 0);
    const QDateTime stored = value(u"SELECT PARAMDATE FROM PARAMARC WHERE PARAMLABEL = 'B'"_s).toDateTime();
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, QDateTime::currentDateTime().addSecs(2));
    // Defaults of the card: type EK270, version "?.?".
    EXPECT_EQ(rows(u"SELECT Type || ' ' || TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s), QStringList{u"EK270 ?.?"_s});
}

// Two reasons to refuse a file before anything is written: a time that is present but unreadable,
// and a database without the parameter table.
TEST_F(AgrParamFileTest, RefusedFilesStoreNothing)
{
    withFolders();
    // An unreadable DateTime is not treated like a missing one: there is no fallback to the
    // current time, since that would file the values under a wrong moment.
    EXPECT_EQ(entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=99.99.2024\r\nA=1\r\n"_s)).code, 5);
    // Dropping the table lasts for the rest of the test, so this case has to come after the one
    // that needs the table.
    exec(u"DROP TABLE PARAMARC"_s);
    const QString path = writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nA=1\r\n"_s);
    views.lines.clear();
    ProcessOptions o;
    o.views = &views;
    EXPECT_EQ(entry.processFile(path, o).code, 5);
    EXPECT_TRUE(logged(u"Невозможно обработать архив параметров: not TableExists('PARAMARC')"_s));
    // Covers both files: neither the bad date nor the missing table may leave a device card
    // behind.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
}

// The device card that a database failure keeps from being written leaves the file for a later pass.
TEST_F(AgrParamFileTest, DatabaseFailureOfTheCardLeavesTheFileForALaterPass)
{
    withFolders();
    // The constraint makes the database itself reject the card of this one device. A missing
    // folder ends with 5, as a fault that waiting does not mend; an error from the database ends
    // with 8.
    exec(u"ALTER TABLE Devices ADD CONSTRAINT CHK_TEST_FAILURE CHECK (DevNum <> 12345678)"_s);
    const ProcessResult r = entry.processFile(writeParams(u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nA=1\r\n"_s));
    EXPECT_EQ(r.code, 8);
    // The outcome is what tells the caller to keep the file for another attempt, so it is checked
    // apart from the code.
    EXPECT_EQ(r.outcome, FileOutcome::LaterPass);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC"_s), 0);
}

TEST_F(AgrReaderTest, DailyArchiveAsTheReadOutWritesIt)
{
    // Head and row made by the read-out's archive definitions from device answers.
    withFolders();
    // No type number is given, and 0x8103 is the event a daily row passes quietly with, so code 0
    // is expected.
    const QString name = writeEk290Archive(27, 0, u"14:150.0(60)"_s, u"0x8103"_s);
    ASSERT_EQ(processFile(name).code, 0) << log().join(u'\n').toStdString();
    // Shows the definitions and the reader agreeing on the columns: global number 1001, archive
    // number 1, states 1;3 as 5, pressure 1.5 and temperature 15.5, the last two multiplied by 10.
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || GlNum || ' ' || ArcNum || ' ' || StSys || ' ' || CAST(Pres * 10 AS INTEGER) "
                   "|| ' ' || CAST(Temp * 10 AS INTEGER) FROM DailyValues WHERE DevNum = 12345678"_s),
              QStringList{u"2 1001 1 5 15 155"_s});
    // Both flows' readings are among the answers, for instance 3.5 at 4:302.0 and 800.5 at
    // 24:302.0. The expected 80050 can come from the second flow only.
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) FROM ActValues WHERE FlowNum = 2 ORDER BY ChanNum"_s),
              kSecondFlowActValues);
    // The units reach the card of flow 2. Flow 1 has a card without units, as this archive does
    // not describe it.
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || COALESCE(UnitP, '-') || ' ' || COALESCE(UnitT, '-') FROM Devices "
                   "WHERE DevNum = 12345678 ORDER BY FlowNum"_s),
              (QStringList{u"1 - -"_s, u"2 bar С"_s}));
}

// The second flow's interval archive whose type the device answers as the first flow's type number keeps the
// second flow's head: its current values are stored as flow 2's.
TEST_F(AgrReaderTest, SecondFlowIntervalArchiveOfAnotherTypeNumberKeepsItsHead)
{
    withFolders();
    // The type number 65 is passed on to the definitions, and the helper itself checks that the
    // head requests stay the same. The event 0x8104 is the quiet one for interval rows, and
    // archive 23 goes to Int260.
    const QString name = writeEk290Archive(23, 65, u"12:150.0(60)"_s, u"0x8104"_s);
    ASSERT_EQ(processFile(name).code, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(rows(u"SELECT FlowNum || ' ' || GlNum || ' ' || ArcNum FROM Int260 WHERE DevNum = 12345678"_s),
              QStringList{u"2 1001 1"_s});
    EXPECT_EQ(rows(u"SELECT ChanNum || ' ' || CAST(Common * 100 AS BIGINT) FROM ActValues WHERE FlowNum = 2 ORDER BY ChanNum"_s),
              kSecondFlowActValues);
}

TEST_F(AgrParamFileTest, LinesThatCannotBeStoredAreSkipped)
{
    withFolders();
    // The fixed DateTime matters below: both files then address the same row for label B, which is
    // what brings about the lock conflict.
    const QString head = u"[Прибор]\r\nDEVICENO (KNo)=12345678\r\nDateTime=01.02.2024 08:00:00\r\n"_s;
    // A label too long for its column costs only its own line and the code 7. It is not cut,
    // because a shortened label could name another parameter.
    ASSERT_EQ(entry.processFile(writeParams(head + u"ALabelFarLongerThanTheColumnHolds=1\r\nB=2\r\n"_s)).code, 7);
    EXPECT_EQ(rows(u"SELECT PARAMLABEL FROM PARAMARC"_s), QStringList{u"B"_s});

    // A line the database refuses (a row another connection holds) rolls the file back for a later pass.
    quorvel::common::Quorvel_INIWrite(u"DatabaseConnection"_s, u"LockTimeout"_s, u"1"_s);
    // A second connection plays the other program. Its change stays uncommitted, so the row
    // remains locked until the rollback.
    quorvel::common::FirebirdDatabase holder;
    ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(holder, dbPath(), "SYSDBA", "masterkey"));
    // The transaction must be open before the UPDATE and must stay open while the file is
    // processed; the lock lives as long as it does.
    quorvel::common::Restart_Transaction(holder);
    quorvel::common::ExecIBQuery(holder, u"UPDATE PARAMARC SET PARAMVALUE = '3' WHERE PARAMLABEL = 'B'"_s);
    // A=1 could be stored and B=2 meets the lock. The point is what becomes of A.
    const ProcessResult held = entry.processFile(writeParams(head + u"A=1\r\nB=2\r\n"_s));
    // Released before the table is read, so the query below does not depend on the lock and sees
    // the committed value.
    holder.rollback();
    EXPECT_EQ(held.code, 8);
    EXPECT_EQ(held.outcome, FileOutcome::LaterPass);
    // Only the B of the first file is left. A=1 was rolled back with the rest, so the later pass
    // starts from an unchanged table.
    EXPECT_EQ(rows(u"SELECT PARAMLABEL || '=' || PARAMVALUE FROM PARAMARC"_s), QStringList{u"B=2"_s});

    // Garbled files: never a crash, never a value without its label.
    QRandomGenerator rng(122);
    // Unlike the archive rounds, this inserts bytes of any value, 40 of them, so that control
    // characters and unassigned codes occur as well.
    for (int round = 0; round < 20; ++round) {
        QByteArray junk = quorvel::common::toWin1251(head + u"C=3*bar\r\nTc=21.3*C\r\n"_s);
        for (int k = 0; k < 40; ++k)
            junk.insert(rng.bounded(int(junk.size()) + 1), char(rng.bounded(256)));
        // Each round has a file of its own, so a damaged file that fails is still there under its
        // round number.
        const QString path = app.dir.filePath(u"J%1.AGR"_s.arg(round));
        quorvel::testsupport::writeBytes(path, junk);
        const int code = entry.processFile(path).code;
        // The code 8 is not accepted here: whatever the bytes are, a garbled line has to be caught
        // before the database rejects it.
        EXPECT_TRUE(code == 0 || code == 1 || code == 5 || code == 7) << round << " " << code;
    }
    // Checked once at the end for all rounds, since the rows of the damaged files accumulate in
    // the table.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM PARAMARC WHERE PARAMLABEL = '' OR PARAMLABEL IS NULL"_s), 0);
}

namespace {

// An archive with a fixed column layout: `width` columns, the given units and rows (fields from 0).
AgrText fixedArchive(int archive, int width, const QMap<int, QString> &units, const QList<QStringList> &rows)
{
    // Replaces the default heading by neutral names, because these archives are read by column
    // position and not by name.
    AgrText t;
    t.archive = archive;
    t.columns.clear();
    t.units.clear();
    // Starts at 1, as the record number column is not part of these lists. A width of 16 thus
    // gives c1 to c15, and the keys of `units` are the same field numbers that the rows use; a
    // column without an entry gets an empty unit.
    for (int i = 1; i < width; ++i) {
        t.columns << u"c%1"_s.arg(i);
        t.units << units.value(i);
    }
    for (const QStringList &r : rows)
        t.rows << r.join(u'\t');
    return t;
}

// A monthly counter row: record number, moment, VsU (2), Vs (4), VrU (12), Vr (14).
QStringList counterRow(int no, const QString &when, const QString &vsu, const QString &vs, const QString &vru,
                       const QString &vr)
{
    // Sixteen fields, so the last index is 15, the check field. The fields that are not named stay
    // 0, which also shows that the reader ignores them.
    QStringList r(16, u"0"_s);
    r[0] = QString::number(no);
    r[1] = when;
    r[2] = vsu;
    r[4] = vs;
    r[12] = vru;
    r[14] = vr;
    r[15] = u"OK"_s;
    return r;
}

// A monthly means row: pressure in 14, temperature in 21.
QStringList meansRow(int no, const QString &when, const QString &p, const QString &t)
{
    // Twenty-three fields with the check in 22. Pressure and temperature have to stand exactly
    // where means() puts their units.
    QStringList r(23, u"0"_s);
    r[0] = QString::number(no);
    r[1] = when;
    r[14] = p;
    r[21] = t;
    r[22] = u"OK"_s;
    return r;
}

// The unit positions repeat those of counterRow(); if one of them changes, the other has to
// follow.
AgrText counters(const QList<QStringList> &rows)
{
    return fixedArchive(1, 16, {{2, u"m3"_s}, {4, u"m3"_s}, {12, u"m3"_s}, {14, u"m3"_s}}, rows);
}

// The defaults kPa and K both need a conversion, so a test that does not mention units still
// covers it.
AgrText means(const QList<QStringList> &rows, const QString &pressureUnit = u"kPa"_s,
              const QString &temperatureUnit = u"K"_s)
{
    return fixedArchive(2, 23, {{14, pressureUnit}, {21, temperatureUnit}}, rows);
}

}  // namespace

// Two archives share one MonValues row per month: the counters fill four volumes, the means fill
// pressure and temperature. Whichever comes first creates the row, and the other must complete it
// without erasing anything.
TEST_F(AgrReaderTest, MonthlyArchivesFillOneRowPerMonthInEitherOrder)
{
    withFolders();
    // Every value differs, so swapped columns would show: 4.5 in field 14 goes to Vcomm, 2.5 in
    // field 4 to VstandComm, 1.5 in field 2 to VstandUndist and 3.5 in field 12 to Vadj.
    const AgrText first = counters({counterRow(1, u"01.04.2024 10:00:00"_s, u"1.5"_s, u"2.5"_s, u"3.5"_s, u"4.5"_s),
                                    counterRow(2, u"01.05.2024 10:00:00"_s, u"11"_s, u"12"_s, u"13"_s, u"14"_s)});
    // Expected after conversion are 1.50 bar and 20.00 °C for April, 2.50 and 10.00 for May.
    const AgrText second = means({meansRow(1, u"01.04.2024 10:00:00"_s, u"150"_s, u"293.15"_s),
                                  meansRow(2, u"01.05.2024 10:00:00"_s, u"250"_s, u"283.15"_s)});
    const QString sql = u"SELECT CAST(MonDate AS DATE) || ' ' || CAST(Vcomm AS NUMERIC(9,2)) || ' '"
                        " || CAST(VstandComm AS NUMERIC(9,2)) || ' ' || CAST(VstandUndist AS NUMERIC(9,2)) || ' '"
                        " || CAST(Vadj AS NUMERIC(9,2)) || ' ' || CAST(Paver AS NUMERIC(9,2)) || ' '"
                        " || CAST(Taver AS NUMERIC(9,2)) FROM MonValues WHERE DevNum = 12345678 AND FlowNum = 1"
                        " ORDER BY MonDate"_s;
    const QStringList expected{u"2024-04-01 4.50 2.50 1.50 3.50 1.50 20.00"_s,
                               u"2024-05-01 14.00 12.00 11.00 13.00 2.50 10.00"_s};
    for (const bool countersFirst : {true, false}) {
        // Emptied for each order, since rows left by the first order would hide a failure of the
        // second.
        exec(u"DELETE FROM MonValues"_s);
        for (int run = 0; run < 2; ++run) {  // a second run changes nothing
            EXPECT_EQ(process(countersFirst ? first : second).code, 0);
            EXPECT_EQ(process(countersFirst ? second : first).code, 0);
        }
        EXPECT_EQ(rows(sql), expected) << countersFirst;
    }
    // The card keeps the unit of the file, kPa, although the monthly pressure was converted to
    // bar. The letter for kelvin is stored in Cyrillic.
    EXPECT_EQ(rows(u"SELECT TRIM(UnitV) || TRIM(UnitN) || TRIM(UnitP) || TRIM(UnitT) FROM Devices"_s),
              QStringList{u"m3m3kPaК"_s});
    // Column 1 of the first data row shows April's working volume together with its unit.
    EXPECT_EQ(views.month.cell(1, 1), u"4.5 [m3]"_s);
}

// A monthly field that is blank or does not decode is left out: the month's stored value of its column stays,
// the row's other fields are stored, and a field that does not decode ends the file with the result of skipped
// records. A database error fails the file and stores nothing of it.
TEST_F(AgrReaderTest, MonthlyFieldsThatDoNotDecodeLeaveTheStoredValues)
{
    withFolders();
    // NULL is shown as a dash, so a missing value can be told from a stored zero.
    const QString sql = u"SELECT CAST(MonDate AS DATE) || ' ' || COALESCE(CAST(Vcomm AS NUMERIC(9,2)), '-') || ' '"
                        " || COALESCE(CAST(VstandComm AS NUMERIC(9,2)), '-') || ' ' || COALESCE(CAST(VstandUndist AS "
                        "NUMERIC(9,2)), '-') || ' ' || COALESCE(CAST(Vadj AS NUMERIC(9,2)), '-') || ' ' || "
                        "COALESCE(CAST(Paver AS NUMERIC(9,2)), '-') || ' ' || COALESCE(CAST(Taver AS NUMERIC(9,2)), '-') "
                        "FROM MonValues WHERE DevNum = 12345678 ORDER BY MonDate"_s;
    ASSERT_EQ(process(counters({counterRow(1, u"01.04.2024 10:00:00"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s)})).code, 0);
    ASSERT_EQ(process(means({meansRow(1, u"01.04.2024 10:00:00"_s, u"150"_s, u"293.15"_s)})).code, 0);
    // The starting point for the cases below, each of which changes only some of these six values.
    ASSERT_EQ(rows(sql), QStringList{u"2024-04-01 4.00 2.00 1.00 3.00 1.50 20.00"_s});

    // The expected rows describe the table after the case, including what earlier cases left
    // there.
    struct Case
    {
        const char *name;
        AgrText file;
        QStringList stored;
        QString logLine;
        int code = 7;  // a damaged field; blank ones are no damage
    };
    // The cases build on one another, as the table is not emptied between them. The first keeps
    // 2.00 for the blank and 4.00 for x4 while taking 11 and 13, and its wholly blank May row
    // creates no month. The last rejects 31 April but stores June, with dashes for the means.
    const Case cases[] = {
        {"counters: blank and damaged",
         counters({counterRow(1, u"01.04.2024 10:00:00"_s, u"11"_s, u" "_s, u"13"_s, u"x4"_s),
                   counterRow(2, u"01.05.2024 10:00:00"_s, u" "_s, u" "_s, u" "_s, u" "_s)}),
         {u"2024-04-01 4.00 2.00 11.00 13.00 1.50 20.00"_s},
         u"01.04.2024 10:00:00: Неправильное дробное: 'x4'; значение пропущено."_s},
        {"means: blank pressure",
         means({meansRow(1, u"01.04.2024 10:00:00"_s, u" "_s, u"283.15"_s)}),
         {u"2024-04-01 4.00 2.00 11.00 13.00 1.50 10.00"_s},
         {},
         0},
        {"means: unknown pressure unit",
         means({meansRow(1, u"01.04.2024 10:00:00"_s, u"1"_s, u"20"_s)}, u"psi"_s, u"°C"_s),
         {u"2024-04-01 4.00 2.00 11.00 13.00 1.50 20.00"_s},
         u"01.04.2024 10:00:00: Неизвестная единица измерения: 0 'psi'; значение пропущено."_s},
        {"counters: a moment that does not decode",
         counters({counterRow(1, u"31.04.2024 10:00:00"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s),
                   counterRow(2, u"01.06.2024 10:00:00"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s)}),
         {u"2024-04-01 4.00 2.00 11.00 13.00 1.50 20.00"_s, u"2024-06-01 8.00 6.00 5.00 7.00 - -"_s},
         u"31.04.2024 10:00:00: "_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(process(c.file).code, c.code) << c.name;
        EXPECT_EQ(rows(sql), c.stored) << c.name;
        // Blank fields are no damage, so the case of the blank pressure expects no message and has
        // nothing to search for.
        if (!c.logLine.isEmpty())
            EXPECT_TRUE(std::any_of(views.lines.begin(), views.lines.end(),
                                    [&](const auto &l) { return l.first.startsWith(c.logLine); }))
                << c.name << "\n" << log().join(u'\n').toStdString();
    }

    // The constraint rejects the negative volume in the second of two records, after the first has
    // already been accepted.
    exec(u"ALTER TABLE MonValues ADD CONSTRAINT CHK_TEST_VCOMM CHECK (Vcomm >= 0)"_s);
    ProcessOptions o;
    o.renameFiles = true;
    o.views = &views;
    const ProcessResult r = entry.processFile(
        app.dir.filePath(write(counters({counterRow(3, u"01.07.2024 10:00:00"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s),
                                         counterRow(4, u"01.08.2024 10:00:00"_s, u"1"_s, u"2"_s, u"3"_s, u"-4"_s)}))),
        o);
    // A value the database rejects counts as a database error, so it ends with 8, unlike the
    // damaged fields above with their 7.
    EXPECT_EQ(r.code, 8);
    EXPECT_TRUE(QFile::exists(r.outFileName));
    // Still April and June: the July record, valid in itself, was rolled back together with the
    // August one.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM MonValues"_s), 2);
}

// Events may be written in hexadecimal or decimal. 0x8105 is stored as 32768 + 256 + 5 = 33029,
// and 8 as 8.
TEST_F(AgrReaderTest, StatusArchiveStoresEachEventOnce)
{
    withFolders();
    // Five fields in the fixed order of this archive, the global number standing behind the event.
    const auto row = [](int no, const QString &when, const QString &event, int glob) {
        return QStringList{QString::number(no), when, event, QString::number(glob), u"OK"_s};
    };
    AgrText status = fixedArchive(4, 5, {}, {row(1, u"01.04.2024 10:00:00"_s, u"0x8105"_s, 501),
                                             row(2, u"02.04.2024 11:00:00"_s, u"8"_s, 502)});
    // The records are recognised on the second run, so the table still holds two rows afterwards.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(process(status).code, 0);
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || SysEvent FROM SysStat WHERE DevNum = 12345678"
                   " ORDER BY ArcNum"_s),
              (QStringList{u"1 501 33029"_s, u"2 502 8"_s}));
    // Row 0 of the grid is the heading. The event is shown as the file spells it, while the table
    // holds the number.
    EXPECT_EQ(views.actual.cell(1, 0), u"Системное сообщение"_s);
    EXPECT_EQ(views.actual.cell(1, 1), u"0x8105"_s);

    // A file of one row that does not decode stores nothing.
    const AgrText badEvent = fixedArchive(4, 5, {}, {row(3, u"03.04.2024 10:00:00"_s, u"0xZZ"_s, 503)});
    // The only row is bad, so the file is refused with 5. With one good row beside it the code
    // would be 7, as in OneBadRowLeavesEveryGoodRowStored.
    EXPECT_EQ(process(badEvent).code, 5);
    EXPECT_TRUE(logged(u"03.04.2024 10:00:00: '0xZZ' is not a valid integer value; запись пропущена."_s))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM SysStat"_s), 2);
}

// Puts six rows in one file: a valid one, its exact duplicate, one without a global number, one
// with a checksum error, one with a value that is too long, and a valid last one. Only the first
// and the last may be stored.
TEST_F(AgrReaderTest, ChangeLogRows)
{
    withFolders();
    // The lock argument stands for four separate fields, so five leading fields, four locks and
    // two trailing ones make the eleven of this archive.
    const auto row = [](const QString &no, const QString &when, const QString &addr, const QString &oldVal,
                        const QString &locks, const QString &glob, const QString &check = u"OK"_s) {
        return QStringList{no, when, addr, oldVal, u"new"_s} + locks.split(u',') + QStringList{glob, check};
    };
    // A value of 51 characters is longer than the field of the change log. It is not shortened,
    // because a cut value would falsify the record.
    const QString longValue(51, u'9');
    // The second row repeats the first inside the same file, so duplicates have to be recognised
    // among the file's own records as well as against the stored ones.
    AgrText log5 = fixedArchive(5, 11, {}, {row(u"1"_s, u"01.04.2024 10:00:00"_s, u"1:310_1"_s, u"old"_s, u"1,0,1,1"_s, u"701"_s),
                                            row(u"1"_s, u"01.04.2024 10:00:00"_s, u"1:310_1"_s, u"old"_s, u"1,0,1,1"_s, u"701"_s),
                                            row(u"2"_s, u"02.04.2024 10:00:00"_s, u"2:1"_s, u"a"_s, u"0,0,0,0"_s, u""_s),
                                            row(u"3"_s, u"03.04.2024 10:00:00"_s, u"2:1"_s, u"a"_s, u"0,0,0,1"_s, u"703"_s,
                                                u"CRCError"_s),
                                            row(u"4"_s, u"04.04.2024 10:00:00"_s, u"2:1"_s, longValue, u"0,0,0,1"_s, u"704"_s),
                                            row(u"5"_s, u"05.04.2024 10:00:00"_s, u"2:1"_s, u"b"_s, u"0,1,0,0"_s, u"705"_s)});
    // Another number than the default, which also has to appear in the checksum message below.
    log5.number = u"87654321"_s;
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(process(log5).code, 7);
    // The four locks are packed into one number with the first as the highest bit: 1,0,1,1 gives 8
    // + 2 + 1 = 11, and 0,1,0,0 gives 4.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || TRIM(Addr) || ' ' || TRIM(OldVal) || ' ' || TRIM(NewVal)"
                   " || ' ' || \"LOCK\" FROM Audit WHERE DevNum = 87654321 ORDER BY ArcNum"_s),
              (QStringList{u"1 701 1:310_1 old new 11"_s, u"5 705 2:1 b new 4"_s}));
    EXPECT_TRUE(logged(u"02.04.2024 10:00:00: Пустой глобальный или архивный №."_s));
    EXPECT_TRUE(logged(u"03.04.2024 10:00:00: Ошибка контрольной суммы. EK270 №87654321"_s));
    EXPECT_TRUE(logged(u"04.04.2024 10:00:00: Адрес или значение длиннее поля архива изменений; запись пропущена."_s));

    // One lock that is no number spoils the whole row, and as it is the only row, the file too.
    const AgrText badLock = fixedArchive(5, 11, {}, {row(u"6"_s, u"06.04.2024 10:00:00"_s, u"2:1"_s, u"b"_s,
                                                         u"0,x,0,0"_s, u"706"_s)});
    EXPECT_EQ(process(badLock).code, 5);
    EXPECT_TRUE(logged(u"06.04.2024 10:00:00: 'x' is not a valid integer value; запись пропущена."_s))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Audit"_s), 2);
}

namespace {

// The event of a regular interval record. With it a row is stored quietly, takes part in the
// increments and may open a month; daily rows use 0x8103 in the same role.
const QString kValid = u"0x8104"_s;

// An interval archive (3) of the type with hourly rows.
AgrText intervalArchive(const QString &type = u"EK270"_s)
{
    // Keeps the default heading, so the row fields are: 0 record number, 1 moment, 3 and 5 the
    // volumes Vm and Vb, 6 pressure, 7 temperature, 8 and 9 the two factors. Tests that damage a
    // field count by this.
    AgrText t;
    t.type = type;
    t.archive = 3;
    return t;
}

// The row's fields with `inserted` placed before its last field (the check column).
QString withColumns(const QString &row, const QStringList &inserted)
{
    QStringList fields = row.split(u'\t');
    // The check field is taken off and put back at the end. The matching column names must be
    // inserted at columns.size() - 1 so that heading and row stay aligned.
    const QString check = fields.takeLast();
    return (fields + inserted + QStringList{check}).join(u'\t');
}

}  // namespace

// Varies one head line and the temperature unit at a time and reads the result from the card. None
// of the variations counts as damage, so each file ends with 0.
TEST_F(AgrReaderTest, IntervalHeadDecidesPeriodDayStartAndUnits)
{
    withFolders();
    struct Case
    {
        const char *name;
        QString type, key, value, unitT;
        int period, dayStart;
        QString storedT;
    };
    // A TC code outside the known ones gives the period 0. A day start of 25 falls back to 10.
    // With both letters in the unit, Celsius wins over kelvin.
    const Case cases[] = {
        {"TC daily code", u"TC220"_s, u"INTERVAL"_s, u"0x8003"_s, u"°C"_s, 1440, 10, u"С"_s},
        {"TC other code", u"TC220"_s, u"INTERVAL"_s, u"0x9001"_s, u"°C"_s, 0, 10, u"С"_s},
        {"day start 25", u"EK270"_s, u"BEGINOFDAY"_s, u"25"_s, u"K"_s, 60, 10, u"К"_s},
        {"both letters", u"EK270"_s, u"BEGINOFDAY"_s, u"6"_s, u"CK"_s, 60, 6, u"С"_s},
    };
    for (const Case &c : cases) {
        // The card is deleted so that the file creates it again; otherwise a setting of the
        // previous case could remain.
        exec(u"DELETE FROM Devices"_s);
        AgrText t = intervalArchive(c.type);
        t.set(c.key, c.value);
        // Index 6 is the temperature column, counted without the record number.
        t.units[6] = c.unitT;
        t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
        EXPECT_EQ(process(t).code, 0) << c.name << log().join(u'\n').toStdString();
        EXPECT_EQ(value(u"SELECT Period FROM Devices WHERE DevNum = 12345678"_s).toInt(), c.period) << c.name;
        EXPECT_EQ(value(u"SELECT DayBound FROM Devices WHERE DevNum = 12345678"_s).toDateTime().time(),
                  QTime(c.dayStart, 0))
            << c.name;
        EXPECT_EQ(value(u"SELECT TRIM(UnitT) FROM Devices WHERE DevNum = 12345678"_s).toString(), c.storedT) << c.name;
    }
    // Once more the hour 25, now for its message. A number out of range is replaced by the default
    // with a purple notice and code 0, whereas a text that is no number ends with 7 and leaves the
    // stored day start.
    AgrText badHour = intervalArchive();
    badHour.set(u"BEGINOFDAY"_s, u"25"_s).row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    EXPECT_EQ(process(badHour).code, 0);
    EXPECT_TRUE(views.lines.contains(qMakePair(u"Некорректное Начало газового дня [ч]: '25'; программа запишет в БД "
                                               "значение \"10:00 и продолжит обработку."_s,
                                               LogColour::Purple)));

    // A head without a pressure unit cannot convert the actual pressure.
    AgrText noUnit = intervalArchive();
    // The rows would be readable, but the head's current pressure cannot be converted without a
    // unit, and that refuses the whole file.
    noUnit.set(u"DIMENSIONE"_s, u""_s).row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    EXPECT_EQ(process(noUnit).code, 5);
    EXPECT_TRUE(logged(u"Неизвестная единица измерения: 0"_s));
}

// Columns are found through the head and the table heading, not by fixed positions, and the TC
// line assigns its two volumes differently from the EK line.
TEST_F(AgrReaderTest, IntervalRowsTakeTheirColumns)
{
    withFolders();
    // TC210: channel A's column (Vm, 100.25) is the undisturbed volume, B's (VmT, 10.5) the total.
    AgrText tc = intervalArchive(u"TC210"_s);
    tc.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    EXPECT_EQ(process(tc).code, 0);
    // The smaller 10.5 is the total here and 100.25 the undisturbed volume. The global number
    // equals the record number 1, not 1001 as in EK rows.
    EXPECT_EQ(rows(u"SELECT VolRTot || ' ' || VolRUn || ' ' || GlNum FROM Int260 WHERE DevNum = 12345678"_s),
              QStringList{u"10.50000000000000 100.2500000000000 1"_s});

    // ";COUNTERG" naming no column: the constant; two columns named "p": the later one.
    AgrText ek = intervalArchive();
    ek.number = u"22345678"_s;
    // COUNTERG normally names the column of the factor. Z names none, so the value is taken from
    // COUNTERG_Z, and 0.75 applies to all rows.
    ek.set(u"COUNTERG"_s, u"Z"_s).set(u"COUNTERG_Z"_s, u"0.75"_s);
    // A second p column is added in front of Check. The rows then hold 1.5 and 3.25 under the same
    // name, and the later one has to win.
    ek.columns.insert(ek.columns.size() - 1, u"p"_s);
    ek.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    ek.row(2, u"14.05.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    // The rows are changed in place through the reference; a copy would leave them one field
    // shorter than the heading.
    for (QString &r : ek.rows)
        r = withColumns(r, {u"3.25"_s});
    EXPECT_EQ(process(ek).code, 0);
    EXPECT_EQ(rows(u"SELECT Kcompress || ' ' || Pres FROM Int260 WHERE DevNum = 22345678 ORDER BY DevDate"_s),
              (QStringList{u"0.7500000000000000 3.250000000000000"_s, u"0.7500000000000000 3.250000000000000"_s}));
}

// The classic reader ends its files with the CRC tail line; it is not an archive row.
TEST_F(AgrReaderTest, CrcTailLineOfTheClassicReader)
{
    withFolders();
    AgrText t = intervalArchive();
    t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    t.row(2, u"14.05.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    const QString name = write(t);
    // The tail is added to the finished file, as the writer used by write() is not the one that
    // adds it. A non-empty answer means the tail was written, without which the test would check
    // nothing.
    ASSERT_FALSE(quorvel::readout::AppendCrcTail(app.dir.filePath(name)).isEmpty());
    const ProcessResult r = processFile(name);
    // The code 0 matters as much as the row count: taken for a row, the tail would be rejected and
    // the file would end with 7.
    EXPECT_EQ(r.code, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = 12345678"_s), 2);
}

// Rows at a month start do two jobs, filling MonValues and being stored as interval records, and
// they can succeed at one and fail at the other.
TEST_F(AgrReaderTest, IntervalMonthStartsAndSkippedRows)
{
    withFolders();
    // The existing month has values in three columns: one the file will overwrite, one for which
    // its field is blank, and one an interval file does not touch.
    exec(u"INSERT INTO MonValues (DevNum, FlowNum, MonDate, Vcomm, VstandUndist, Paver) "
         "VALUES (12345678, 1, '2024-05-01 10:00', 1, 7, 1.25)"_s);
    AgrText t = intervalArchive();
    // 10:00 on the first of the month with the default day start and a regular event: the
    // conditions for a month start are met.
    t.row(1, u"01.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    // The month start's undisturbed standard volume (VbT) is blank: the stored one stays, and the record is
    // not stored.
    t.rows[0].replace(u"\t12.5\t"_s, u"\t\t"_s);
    // The same hour one month later, but with the event 0x8105. Such a record is reported and
    // stored, yet it opens no month.
    t.row(2, u"01.06.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0x8105"_s);
    // The last two rows fail for different reasons, a checksum error and an event of seven
    // characters, and each needs its own message.
    t.row(3, u"01.06.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid, {}, u"CRCError"_s);
    t.row(4, u"01.06.2024 12:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0x81040"_s);
    t.number = u"12345678"_s;
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(process(t).code, 7) << log().join(u'\n').toStdString();
    // Vcomm changed from 1 to 100.25, the blank left the 7 in place, and the mean pressure of 1.25
    // was not touched. June has no row.
    EXPECT_EQ(rows(u"SELECT CAST(MonDate AS DATE) || ' ' || Vcomm || ' ' || VstandUndist || ' ' || Paver FROM MonValues"_s),
              QStringList{u"2024-05-01 100.2500000000000 7.000000000000000 1.250000000000000"_s});
    EXPECT_TRUE(views.lines.contains(qMakePair(u"Начало месяца 01.05.2024 10:00:00"_s, LogColour::Blue)));
    EXPECT_TRUE(logged(u"01.06.2024 10:00:00: Сообщение -0x8105 в системном журнале"_s));
    EXPECT_FALSE(logged(u"Начало месяца 01.06.2024 10:00:00"_s));
    EXPECT_TRUE(logged(u"01.06.2024 11:00:00: Ошибка контрольной суммы. EK270 №12345678"_s));
    EXPECT_TRUE(logged(u"01.06.2024 12:00:00: Код события '0x81040' длиннее 6 знаков; запись пропущена."_s));
    EXPECT_TRUE(logged(u"01.05.2024 10:00:00: Ошибка при сохранении записи интервального архива; Пустое значение; "
                       "запись пропущена."_s));
    // Record 1 supplied the month values although it was itself rejected for its blank volume, so
    // only record 2 remains.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || StAe FROM Int260 ORDER BY ArcNum"_s), QStringList{u"2 0x8105"_s});
}

// When the clocks go back, 02:00 occurs twice. The state 16 marks summer time, so the first 02:00
// has it and the second does not.
TEST_F(AgrReaderTest, IntervalChangeToWinterTimeMarksTheSummerTwin)
{
    withFolders();
    AgrText t = intervalArchive();
    t.row(1, u"27.10.2024 01:00:00"_s, u"1.5"_s, u"15.5"_s, u"16"_s, kValid);
    // Rows 2 and 3 share their moment and differ in number and state. Both have to be kept, so the
    // moment alone cannot be the key.
    t.row(2, u"27.10.2024 02:00:00"_s, u"1.5"_s, u"15.5"_s, u"16"_s, kValid);
    t.row(3, u"27.10.2024 02:00:00"_s, u"1.5"_s, u"15.5"_s, u""_s, kValid);
    t.row(4, u"27.10.2024 03:00:00"_s, u"1.5"_s, u"15.5"_s, u""_s, kValid);
    // The second run finds the twin already marked and must neither mark another record nor add
    // one.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(process(t).code, 0);
        EXPECT_TRUE(logged(u"Переход на зимнее время обработан: 27.10.2024 02:00:00"_s));
    }
    // Only the summer record of the doubled hour gets 0x1F02. The row before it is summer time
    // too, but its hour is not repeated, so it keeps its event.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || StAe FROM Int260 ORDER BY ArcNum"_s),
              (QStringList{u"1 0x8104"_s, u"2 0x1F02"_s, u"3 0x8104"_s, u"4 0x8104"_s}));
}

// Columns that a file may or may not have must not be filled with values from elsewhere: the
// pressure difference and the ten extra sensors.
TEST_F(AgrReaderTest, IntervalOptionalColumns)
{
    withFolders();
    // Pressure difference: no column, a column without a sensor, a column with one.
    struct Case
    {
        const char *name;
        QString number, typeI;
        bool column;
        QString stored;
    };
    // The three outcomes are kept apart: NULL where no column exists, 0 where the column exists
    // but TYPEI says there is no sensor, although the row holds 0.25, and 0.25 where there is one.
    const Case cases[] = {{"no column", u"31345678"_s, u"1"_s, false, u"-"_s},
                          {"no sensor", u"32345678"_s, u"0"_s, true, u"0"_s},
                          {"sensor", u"33345678"_s, u"1"_s, true, u"0.25"_s}};
    for (const Case &c : cases) {
        AgrText t = intervalArchive();
        t.number = c.number;
        t.set(u"TYPEI"_s, c.typeI);
        if (c.column) {
            // COUNTERI names the column to look for, and the heading must contain that name;
            // either one alone would not make a column.
            t.set(u"COUNTERI"_s, u"dp"_s);
            t.columns.insert(t.columns.size() - 1, u"dp"_s);
        }
        t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
        if (c.column)
            t.rows[0] = withColumns(t.rows[0], {u"0.25"_s});
        EXPECT_EQ(process(t).code, 0) << c.name;
        // The cast to two decimals turns the expected 0 into 0.00, which is why that case is
        // translated here.
        EXPECT_EQ(rows(u"SELECT COALESCE(CAST(PressFall AS NUMERIC(9,2)), '-') FROM Int260 WHERE DevNum = "_s + c.number),
                  QStringList{c.stored == u"0.25" ? c.stored : c.stored == u"0" ? u"0.00"_s : c.stored})
            << c.name;
    }

    // An EK280 fills the ten extra columns; an EK260 after it leaves them empty.
    AgrText ek280 = intervalArchive(u"EK280"_s);
    // Pressures get the values 1 to 6 and temperatures 11 to 14, so each value tells which column
    // it came from.
    ek280.number = u"41345678"_s;
    QStringList extraNames, extraValues;
    for (int i = 1; i <= 6; ++i)
        extraNames << u"p%1ИпП"_s.arg(i), extraValues << QString::number(i);
    for (int i = 1; i <= 4; ++i)
        extraNames << u"T%1ИпП"_s.arg(i), extraValues << QString::number(10 + i);
    // Every name goes in front of Check, one after the other, which keeps the names in the order
    // of the values.
    for (const QString &name : extraNames)
        ek280.columns.insert(ek280.columns.size() - 1, name);
    ek280.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    ek280.rows[0] = withColumns(ek280.rows[0], extraValues);
    EXPECT_EQ(process(ek280).code, 0);
    // Read by the same entry object right after the EK280, so column positions or values left over
    // from that file would show in this row.
    AgrText ek260 = intervalArchive(u"EK260"_s);
    ek260.number = u"42345678"_s;
    ek260.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    EXPECT_EQ(process(ek260).code, 0);
    // The first and last pressure and temperature are joined: 1, 6, 11 and 14 read as 161114. A
    // NULL in any of them makes the whole text NULL, which appears as a dash.
    EXPECT_EQ(rows(u"SELECT DevNum || ':' || COALESCE(CAST(INT260_P1 AS INTEGER) || CAST(INT260_P6 AS INTEGER) || "
                   "CAST(INT260_T1 AS INTEGER) || CAST(INT260_T4 AS INTEGER), '-') FROM Int260 "
                   "WHERE DevNum IN (41345678, 42345678) ORDER BY DevNum"_s),
              (QStringList{u"41345678:161114"_s, u"42345678:-"_s}));
}

// A file with one row that does not decode stores every other row and is committed; it ends with the result of
// skipped rows (processed with errors) and the row is logged. A file none of whose rows decodes stores nothing.
TEST_F(AgrReaderTest, OneBadRowLeavesEveryGoodRowStored)
{
    // Each case damages the same field first in the middle row only and then in all three, so both
    // outcomes are seen for one kind of damage.
    withFolders();
    struct Case
    {
        const char *name;
        int archive;
        // Counted from 0 with the record number first, so 3 is the working volume and 5 the
        // standard volume.
        int field;  // of the second row
        QString value;
        QString logLine;
    };
    // The messages quote the value as the reader tried it: the commas of 1,5,5 have become points
    // by then. A damaged moment starts the message with the damaged text itself, there being no
    // better time to show.
    const Case cases[] = {
        {"interval: no working volume", 3, 3, u""_s,
         u"14.05.2024 11:00:00: Ошибка при сохранении записи интервального архива; Пустое значение; запись пропущена."_s},
        {"interval: record number", 3, 0, u"2x"_s,
         u"14.05.2024 11:00:00: Ошибка при сохранении записи интервального архива; Ошибка AGR файла: '2x'"_s},
        {"interval: moment", 3, 1, u"14.13.2024 11:00:00"_s, u"14.13.2024 11:00:00: "_s},
        {"daily: standard volume", 7, 5, u"1,5,5"_s,
         u"14.05.2024 11:00:00: Ошибка при сохранении записи суточного архива; Неправильное дробное: '1.5.5'"_s},
        {"daily: moment", 7, 1, u"14.05.2024 25:00:00"_s, u"14.05.2024 25:00:00: "_s},
    };
    // The log is emptied per file, because the second file of a case gives the same row messages
    // as the first.
    const auto processRenaming = [&](const AgrText &t) {
        ProcessOptions o;
        o.renameFiles = true;
        o.views = &views;
        views.lines.clear();
        return entry.processFile(app.dir.filePath(write(t)), o);
    };
    for (const Case &c : cases) {
        exec(u"DELETE FROM Int260"_s);
        exec(u"DELETE FROM DailyValues"_s);
        AgrText t = intervalArchive();
        t.archive = c.archive;
        for (int no = 1; no <= 3; ++no)
            t.row(no, u"14.05.2024 1%1:00:00"_s.arg(no - 1), u"1.5"_s, u"15.5"_s, u"1;3"_s,
                  c.archive == 3 ? kValid : u"0x8103"_s);
        // Changes one field of a given row; it is called for row 1 first and later for rows 0 and
        // 2, which adds to the earlier damage.
        const auto damage = [&](int row) {
            QStringList fields = t.rows[row].split(u'\t');
            fields[c.field] = c.value;
            t.rows[row] = fields.join(u'\t');
        };
        damage(1);
        const QString table = c.archive == 3 ? u"Int260"_s : u"DailyValues"_s;
        const QString stored = u"SELECT ArcNum FROM "_s + table + u" WHERE DevNum = 12345678 ORDER BY ArcNum"_s;
        // Code 7 goes with ok being false and the extension .AGE, although two rows are stored. A
        // caller must not take ok == false to mean that nothing was written.
        ProcessResult r = processRenaming(t);
        EXPECT_EQ(r.code, 7) << c.name << "\n" << log().join(u'\n').toStdString();
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.state, TProcessedFileFilter::ftfProcessedWithErrors) << c.name;
        EXPECT_TRUE(r.outFileName.endsWith(u".AGE"_s)) << c.name;
        EXPECT_TRUE(std::any_of(views.lines.begin(), views.lines.end(),
                                [&](const auto &l) { return l.first.startsWith(c.logLine) && l.second == LogColour::Red; }))
            << c.name << "\n" << log().join(u'\n').toStdString();
        EXPECT_TRUE(views.lines.contains(qMakePair(
            u"AGR файл содержит неверные записи — они пропущены, остальные данные записаны в БД"_s, LogColour::Red)))
            << c.name;
        // Rows on both sides of the damaged one are stored, so reading goes on after a bad row.
        EXPECT_EQ(rows(stored), (QStringList{u"1"_s, u"3"_s})) << c.name;
        // The head's current values are kept as well; they do not depend on the damaged row.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = 12345678"_s), 1) << c.name;

        // Every row damaged: nothing of the file is stored.
        exec(u"DELETE FROM "_s + table);
        // Cleared again, current values and card included, so that the zeros at the end speak for
        // the second file alone.
        exec(u"DELETE FROM ActValues"_s);
        exec(u"DELETE FROM Devices"_s);
        // Together with the row damaged before, all three are now unusable, which turns the code 7
        // into 5.
        damage(0);
        damage(2);
        r = processRenaming(t);
        EXPECT_EQ(r.code, 5) << c.name << "\n" << log().join(u'\n').toStdString();
        EXPECT_TRUE(r.outFileName.endsWith(u".AGE"_s)) << c.name;
        EXPECT_TRUE(logged(u"Временный файл содержит ошибки. Данные не записаны в БД"_s)) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + table), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0) << c.name;
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0) << c.name;
    }
}

// Pressure, temperature and the two factors of an interval row are stored as far as they decode: a blank
// correction factor as 0, the others as Null; a damaged one leaves the value out and the file says so. The rows
// of the daily archive likewise.
TEST_F(AgrReaderTest, IntervalRowsKeepWhatDecodesOfPressureTemperatureAndFactors)
{
    // These four values are optional. Unlike a damaged volume or number, a damaged one does not
    // cost the row: all three records are stored in each case, and only the value is missing.
    withFolders();
    struct Case
    {
        const char *name;
        int field;
        QString value;
        QString column;
        // An invalid QVariant stands for NULL. The blank correction factor is the only case with a
        // stored value, 0.
        QVariant stored;
        int code;
    };
    // A blank is accepted with code 0, and a text that is no number ends with 7, although both may
    // leave the same NULL behind.
    const Case cases[] = {
        {"blank pressure", 6, u""_s, u"Pres"_s, QVariant(), 0},
        {"blank temperature", 7, u" "_s, u"Temp"_s, QVariant(), 0},
        {"blank correction factor", 8, u""_s, u"Kcorrect"_s, 0.0, 0},
        {"blank compressibility", 9, u""_s, u"Kcompress"_s, QVariant(), 0},
        {"damaged correction factor", 8, u"x"_s, u"Kcorrect"_s, QVariant(), 7},
        {"damaged pressure", 6, u"1,5,5"_s, u"Pres"_s, QVariant(), 7},
    };
    // The same cases run against both tables, as interval and daily rows follow the same rule
    // here; only the event of a regular row differs.
    for (const auto &[archive, table] : {std::pair{3, u"Int260"_s}, std::pair{7, u"DailyValues"_s}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(table.toStdString() + ": " + c.name);
            exec(u"DELETE FROM "_s + table);
            AgrText t = intervalArchive();
            t.archive = archive;
            for (int no = 1; no <= 3; ++no)
                t.row(no, u"14.05.2024 1%1:00:00"_s.arg(no - 1), u"1.5"_s, u"15.5"_s, u"1;3"_s,
                      archive == 3 ? kValid : u"0x8103"_s);
            QStringList fields = t.rows[1].split(u'\t');
            fields[c.field] = c.value;
            t.rows[1] = fields.join(u'\t');
            const ProcessResult r = process(t);
            EXPECT_EQ(r.code, c.code) << log().join(u'\n').toStdString();
            EXPECT_EQ(rows(u"SELECT ArcNum FROM "_s + table + u" WHERE DevNum = 12345678 ORDER BY ArcNum"_s),
                      (QStringList{u"1"_s, u"2"_s, u"3"_s}));
            const QVariant v = value(u"SELECT "_s + c.column + u" FROM "_s + table + u" WHERE ArcNum = 2"_s);
            EXPECT_EQ(v.isValid() && !v.isNull(), c.stored.isValid());
            if (c.stored.isValid())
                EXPECT_DOUBLE_EQ(v.toDouble(), c.stored.toDouble());
            // The neighbouring rows must have their value, so the omission stays with record 2 and
            // does not spread to the column.
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + table + u" WHERE ArcNum <> 2 AND ("_s + c.column + u" IS NULL)"_s),
                      0);
        }
    }
}

// A database failure anywhere in the file (a constraint) rolls the whole file back; it keeps its name for a later
// pass.
TEST_F(AgrReaderTest, DatabaseFailuresLeaveTheFileForALaterPass)
{
    // The constraints let the database fail at four points of one file: the card, the current
    // values, the month start and the rows. The later the failure, the more has to be undone.
    withFolders();
    struct Case
    {
        const char *name;
        QString table;  // the constraint's table ("%1": the archive's rows)
        QString constraint;
        // Daily files write no month start, so that constraint would never be met with archive 7.
        bool intervalOnly = false;
    };
    // Each condition is one that the test file breaks: its current volumes are above 100, and its
    // working volumes are positive.
    const Case cases[] = {
        {"card", u"Devices"_s, u"CHECK (DevNum <> 12345678)"_s},
        {"actual values", u"ActValues"_s, u"CHECK (Common < 100)"_s},
        {"month start", u"MonValues"_s, u"CHECK (Vcomm < 0)"_s, true},
        {"rows", u"%1"_s, u"CHECK (VolRTot < 0)"_s},
    };
    for (const Case &c : cases) {
        for (const int archive : {3, 7}) {
            if (c.intervalOnly && archive != 3)
                continue;
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(archive));
            const QString table = archive == 3 ? u"Int260"_s : u"DailyValues"_s;
            // Emptied before each case, because the assertions at the end count every row of the
            // four tables.
            for (const QString &t : {table, u"ActValues"_s, u"MonValues"_s, u"Devices"_s})
                exec(u"DELETE FROM "_s + t);
            AgrText t = intervalArchive();
            t.archive = archive;
            // The first row lies at 10:00 on the first of the month, so the interval file reaches
            // the month-start step.
            t.row(1, u"01.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, archive == 3 ? kValid : u"0x8103"_s);
            t.row(2, u"01.05.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, archive == 3 ? kValid : u"0x8103"_s);
            const QString constrained = c.table == u"%1" ? table : c.table;
            exec(u"ALTER TABLE "_s + constrained + u" ADD CONSTRAINT CHK_TEST_FAILURE "_s + c.constraint);
            ProcessOptions o;
            o.renameFiles = true;
            o.views = &views;
            views.lines.clear();
            const ProcessResult r = entry.processFile(app.dir.filePath(write(t)), o);
            // Dropped straight after the run: the next case adds a constraint under the same name,
            // possibly to another table.
            exec(u"ALTER TABLE "_s + constrained + u" DROP CONSTRAINT CHK_TEST_FAILURE"_s);
            EXPECT_EQ(r.code, 8) << log().join(u'\n').toStdString();
            // Renaming was asked for, but the state forbids it. An .AGE file would count as
            // finished with errors, whereas this one should be tried again under its own name.
            EXPECT_EQ(r.state, TProcessedFileFilter::ftfNoRename);
            EXPECT_EQ(r.outcome, FileOutcome::LaterPass);
            EXPECT_TRUE(r.outFileName.endsWith(u".AGR"_s)) << r.outFileName.toStdString();
            EXPECT_TRUE(QFile::exists(r.outFileName));
            EXPECT_TRUE(logged(u"Ошибка записи в базу данных!!"_s));
            // The tables written before the failing step must be empty too, so the file is one
            // transaction from card to last row.
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + table), 0);
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues"_s), 0);
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM MonValues"_s), 0);
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices"_s), 0);
        }
    }
}

// A card row another connection holds (changed, not committed) ends the file 8 within the lock time-out;
// the file keeps its name and is stored once that connection let go.
TEST_F(AgrReaderTest, ARowAnotherConnectionHoldsEndsTheFileWithinTheLockTimeOut)
{
    withFolders();
    // The setting is in seconds, while lockTimeoutText() below takes milliseconds, hence 1 here
    // and 1000 there.
    quorvel::common::Quorvel_INIWrite(u"DatabaseConnection"_s, u"LockTimeout"_s, u"1"_s);
    // The card has a folder and the file's type, so processing gets as far as updating its
    // settings, and that is where it meets the lock.
    exec(u"INSERT INTO Devices (DevNum, Type, FlowNum, CustNum) VALUES (12345678, 'EK270', 1, "_s
         + QString::number(processedFolder()) + u')');
    quorvel::common::FirebirdDatabase holder;
    ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(holder, dbPath(), "SYSDBA", "masterkey"));
    quorvel::common::Restart_Transaction(holder);
    // Left uncommitted on purpose: the lock has to last beyond the whole call of processFile().
    quorvel::common::ExecIBQuery(holder, u"UPDATE Devices SET Period = 15 WHERE DevNum = 12345678"_s);

    AgrText t = intervalArchive();
    t.row(1, u"01.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    const QString path = app.dir.filePath(write(t));
    ProcessOptions o;
    o.renameFiles = true;
    o.views = &views;
    QElapsedTimer timer;
    timer.start();
    ProcessResult r = entry.processFile(path, o);
    // The bound is well above the time-out of one second; it separates an attempt that gives up
    // from one that waits for the lock without end.
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_EQ(r.code, 8) << log().join(u'\n').toStdString();
    EXPECT_EQ(r.outcome, FileOutcome::LaterPass);
    EXPECT_TRUE(r.outFileName.endsWith(u".AGR"_s)) << r.outFileName.toStdString();
    EXPECT_TRUE(QFile::exists(r.outFileName));
    EXPECT_TRUE(logged(quorvel::common::lockTimeoutText(1000)));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260"_s), 0);

    holder.rollback();
    // Uses the name from the first attempt, which shows that the file is still where the result
    // says, and stores it as if nothing had happened.
    r = entry.processFile(r.outFileName, o);
    EXPECT_EQ(r.code, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260 WHERE DevNum = 12345678"_s), 1);
}

// The TC line writes its irregular interval records to the system journal too.
TEST_F(AgrReaderTest, IrregularIntervalRecordsOfTheTcLineGoToTheSystemJournal)
{
    // Three rows for the three ways of an event: irregular, regular and unreadable.
    withFolders();
    AgrText tc = intervalArchive(u"TC220"_s);
    tc.row(7, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0x8105"_s);
    tc.row(8, u"14.05.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    tc.row(9, u"14.05.2024 12:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, u"0xZZ"_s);  // an event that is no number
    // The third row is the reason for the 7. Its event is short enough for the column but does not
    // convert to a number.
    EXPECT_EQ(process(tc).code, 7);
    // 0x8105 appears as 33029, with the record number 7 used for both numbers. The regular record
    // 8 does not belong in the journal.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || SysEvent FROM SysStat"_s), QStringList{u"7 7 33029"_s});
    // The irregular record is stored here as well as in the journal, so with the regular one there
    // are two.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260"_s), 2);
    EXPECT_TRUE(logged(u"14.05.2024 12:00:00: Ошибка при сохранении записи интервального архива; '0xZZ' is not a valid "
                       "integer value; запись пропущена."_s));
}

// An increment belongs to the later of two regular records. The irregular record at 11:30 gives
// none itself, but the period that spans it is marked.
TEST_F(AgrReaderTest, IntervalIncrementsAreTheDifferencesOfConsecutiveRecords)
{
    withFolders();
    AgrText t = intervalArchive();
    const QList<std::tuple<int, QString, QString, QString, QString>> records{
        {1, u"14.05.2024 10:00:00"_s, u"100"_s, u"200"_s, kValid},
        {2, u"14.05.2024 11:00:00"_s, u"130"_s, u"260"_s, kValid},
        {3, u"14.05.2024 11:30:00"_s, u"135"_s, u"270"_s, u"0x8105"_s},
        {4, u"14.05.2024 12:00:00"_s, u"150"_s, u"300"_s, kValid}};
    // The row is built with default volumes, then fields 3 and 5 are replaced by the readings of
    // the record.
    for (const auto &[no, when, vm, vb, event] : records) {
        t.row(no, when, u"1.5"_s, u"15.5"_s, u"1;3"_s, event);
        QStringList fields = t.rows.last().split(u'\t');
        fields[3] = vm;
        fields[5] = vb;
        t.rows.last() = fields.join(u'\t');
    }
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(process(t).code, 0);
    // At 11:00 the differences are 130 - 100 = 30 and 260 - 200 = 60 with mark 0. At 12:00 they
    // are taken from 11:00, not 11:30: 150 - 130 = 20 and 300 - 260 = 40 with mark 100. The first
    // record has no predecessor and gives no row.
    EXPECT_EQ(rows(u"SELECT EXTRACT(HOUR FROM DevDate) || ' ' || CAST(V AS INTEGER) || ' ' || CAST(N AS INTEGER) || ' '"
                   " || VErr || ' ' || CheckSum FROM IntVal WHERE DevNum = 12345678 ORDER BY DevDate"_s),
              (QStringList{u"11 30 60 0 7777777"_s, u"12 20 40 100 7777777"_s}));
}

TEST_F(AgrReaderTest, HostileArchivesOfEveryKindNeverCrash)
{
    withFolders();
    // A TC file with state 16 and one irregular event, so the damage also reaches the code for
    // summer time and for the system journal.
    AgrText interval = intervalArchive(u"TC220"_s);
    for (int i = 1; i <= 4; ++i)
        interval.row(i, u"1%1.05.2024 10:00:00"_s.arg(i), u"1.5"_s, u"15.5"_s, u"16"_s, i == 3 ? u"0x8105"_s : kValid);
    // One file for each remaining kind of archive, small but valid, so that each row reader gets
    // its share of damaged input.
    const AgrText files[] = {
        interval,
        counters({counterRow(1, u"01.04.2024 10:00:00"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s)}),
        means({meansRow(1, u"01.04.2024 10:00:00"_s, u"150"_s, u"293.15"_s)}),
        fixedArchive(4, 5, {}, {{u"1"_s, u"01.04.2024 10:00:00"_s, u"0x8105"_s, u"501"_s, u"OK"_s}}),
        fixedArchive(5, 11, {}, {{u"1"_s, u"01.04.2024 10:00:00"_s, u"1:310_1"_s, u"a"_s, u"b"_s, u"1"_s, u"0"_s,
                                  u"1"_s, u"1"_s, u"701"_s, u"OK"_s}})};
    QRandomGenerator rng(24);
    for (const AgrText &file : files) {
        const QByteArray good = quorvel::common::toWin1251(file.text());
        // The undamaged file has to succeed first; otherwise the rounds might be refused at the
        // frame and never reach the row code.
        ASSERT_EQ(process(file).code, 0) << file.archive;
        for (int round = 0; round < 12; ++round) {
            QByteArray bytes = good;
            if (round % 2)
                bytes.truncate(rng.bounded(good.size()));
            for (int k = 0; k < 6; ++k) {
                const char junk[] = {'\t', '\r', '\n', '=', '#', ';', char(0xFF), '0', ' ', 'x'};
                bytes.insert(rng.bounded(int(bytes.size()) + 1), junk[rng.bounded(int(sizeof junk))]);
            }
            // The code alone is checked, as damaged files may well store something; the tables
            // fill up over the rounds.
            const int code = processFile(write(bytes)).code;
            EXPECT_TRUE(code == 0 || code == 1 || code == 2 || code == 5 || code == 7 || code == 8)
                << file.archive << " " << code;
        }
    }
}

// A head of many columns is read once: columns the reader does not know, between the known ones, change none of
// the rows it stores.
TEST_F(AgrReaderTest, ManyUnknownHeadColumnsLeaveTheRowsAsTheyAre)
{
    // The same two rows are read with the plain heading and with 300 extra columns, and the
    // results are compared with each other rather than with fixed values.
    withFolders();
    AgrText plain;
    plain.row(1, u"01.05.2024 10:00:00"_s).row(2, u"02.05.2024 10:00:00"_s, u"1.7"_s, u"16.5"_s);
    AgrText wide = plain;
    for (int k = 0; k < 300; ++k)
        wide.columns.insert(5 + k, u"Y%1"_s.arg(k));
    // The row index is one higher than that of the heading, 6 against 5, because field 0 is the
    // record number, which the column list leaves out. Both put the extra columns between Vb and
    // p.
    for (QString &row : wide.rows) {
        QStringList fields = row.split(u'\t');
        for (int k = 0; k < 300; ++k)
            fields.insert(6 + k, u"9"_s);
        row = fields.join(u'\t');
    }
    const QString stored = u"SELECT ArcNum || ' ' || GlNum || ' ' || DevDate || ' ' || VolRTot || ' ' || VolStTot || ' ' "
                           "|| Pres || ' ' || Temp || ' ' || StAe FROM DailyValues WHERE DevNum = 12345678 ORDER BY ArcNum"_s;
    ASSERT_EQ(process(plain).code, 0);
    const QStringList plainRows = rows(stored);
    // Guards the comparison at the end: two empty results would be equal as well.
    ASSERT_EQ(plainRows.size(), 2);
    exec(u"DELETE FROM DailyValues"_s);
    ASSERT_EQ(process(wide).code, 0) << log().join(u'\n').toStdString();
    EXPECT_EQ(rows(stored), plainRows);
}

// A head value the rows can do without (the day start, the archiving period, the channel numbers) that is missing
// or does not decode is left out alone: the rows are stored, the device keeps what it has, the file ends 7 and
// says in Russian which head value is wrong. A head value the file cannot be read without refuses it, and says
// which.
TEST_F(AgrReaderTest, AHeadValueTheRowsCanDoWithoutIsLeftOutAlone)
{
    // Each head value is tried missing and unreadable, against a card that already has settings of
    // its own.
    withFolders();
    struct Case
    {
        const char *name;
        // Several keys are listed for the case where the channel numbers are missing altogether.
        QStringList keys;
        QString value;
        QString logLine;
    };
    const Case cases[] = {
        {"no day start", {u"BEGINOFDAY"_s}, u""_s, u"Начало газового дня в заголовке неверно (;BEGINOFDAY='')"_s},
        {"day start no number", {u"BEGINOFDAY"_s}, u"x"_s, u"Начало газового дня в заголовке неверно (;BEGINOFDAY='x')"_s},
        {"no period", {u"INTERVAL"_s}, u""_s, u"Период архивирования в заголовке неверен (;INTERVAL='')"_s},
        {"period no number", {u"INTERVAL"_s}, u"x"_s, u"Период архивирования в заголовке неверен (;INTERVAL='x')"_s},
        {"channel number no number", {u"DEVNOA"_s}, u"x"_s, u"Неправильные номера каналов в файле"_s},
        {"no channel numbers", {u"DEVNOA"_s, u"DEVNOD"_s, u"DEVNOE"_s, u"DEVNOF"_s}, u""_s,
         u"Неправильные номера каналов в файле"_s},
    };
    for (const int archive : {3, 7}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(archive) + ": " + c.name);
            for (const QString &table : {u"Int260"_s, u"DailyValues"_s, u"ActValues"_s, u"Devices"_s})
                exec(u"DELETE FROM "_s + table);
            // The card holds 06:00 and 15, the file 10:00 and 60. With four different values, the
            // result shows for each setting where it came from.
            exec(u"INSERT INTO Devices (DevNum, Type, FlowNum, CustNum, DayBound, DayBoundPr, Period) VALUES (12345678, "
                 "'EK270', 1, "_s
                 + QString::number(processedFolder()) + u", '1899-12-30 06:00:00', '1899-12-30 06:00:00', 15)"_s);
            AgrText t = intervalArchive();
            t.archive = archive;
            for (const QString &key : c.keys)
                t.set(key, c.value);
            for (int no = 1; no <= 3; ++no)
                t.row(no, u"14.05.2024 1%1:00:00"_s.arg(no - 1), u"1.5"_s, u"15.5"_s, u"1;3"_s,
                      archive == 3 ? kValid : u"0x8103"_s);
            // The missing or damaged head value costs code 7 but no row; all three are counted
            // below.
            const ProcessResult r = process(t);
            EXPECT_EQ(r.code, 7) << log().join(u'\n').toStdString();
            EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(),
                                    [&](const auto &l) { return l.first.startsWith(c.logLine); }))
                << log().join(u'\n').toStdString();
            const QString table = archive == 3 ? u"Int260"_s : u"DailyValues"_s;
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + table), 3);
            // The device keeps its day start (06:00; the file's is 10:00) and period (15; the file's is 60) when
            // the file gives none; the channel numbers follow from the device number.
            const bool dayStart = c.keys.first() == u"BEGINOFDAY", period = c.keys.first() == u"INTERVAL";
            // Only the setting that the file fails to give keeps the card's value, the other one
            // is updated. The channel numbers are 12345678 and 12365678 in every case, since they
            // can be derived from the device number.
            EXPECT_EQ(rows(u"SELECT CAST(DayBound AS TIME) || ' ' || Period || ' ' || VChNum || ' ' || TChNum FROM "
                           "Devices WHERE DevNum = 12345678"_s),
                      QStringList{u"%1:00:00.0000 %2 12345678 12365678"_s.arg(dayStart ? u"06"_s : u"10"_s)
                                      .arg(period ? 15 : 60)});
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM ActValues WHERE ChanNum = 12345678"_s), 1);
        }
    }

    // The device number of the archive line is what the file cannot be read without.
    AgrText t = intervalArchive();
    // A letter in the device number leaves nothing to file the rows under, so here the head
    // refuses the file, and the log quotes the number as written.
    t.number = u"12x45678"_s;
    t.row(1, u"14.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    EXPECT_EQ(process(t).code, 5);
    EXPECT_TRUE(logged(u"Неверный номер прибора в строке архива: '12x45678'"_s)) << log().join(u'\n').toStdString();
}

// Another program (a transport import) stores a row of the file's keys while the file is read: the processing
// meets the key it could not see, rolls the file back and reads it again, as the import does such a conflict,
// and the file is stored whole.
TEST_F(AgrReaderTest, ARowAnotherProgramStoresMeanwhileIsAConflictTheFileIsReadAgainFor)
{
    withFolders();
    AgrText t = intervalArchive();
    t.row(1, u"01.05.2024 10:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    t.row(2, u"01.05.2024 11:00:00"_s, u"1.5"_s, u"15.5"_s, u"1;3"_s, kValid);
    // The competing row has the date and the numbers of the file's second record, global 1002 and
    // archive 2, but the volume 1, so it can be told later whose value was kept.
    whileReading(u"INSERT INTO Int260 (DevNum, FlowNum, DevDate, GlNum, ArcNum, VolRTot) VALUES (12345678, 1, "
                 "'2024-05-01 11:00:00', 1002, 2, 1)"_s);
    const ProcessResult r = process(t);
    // The conflict is settled within the one call: the caller sees 0, and only the log tells of
    // the repetition.
    EXPECT_EQ(r.code, 0) << log().join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(), [](const auto &l) {
        return l.first.startsWith(u"Конфликт с другой программой, пишущей в БД; повтор через "_s);
    })) << log().join(u'\n').toStdString();
    // Record 2 shows 100.25, the file's volume, and not the 1 of the other program; the repeated
    // pass saw the row and updated it.
    EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || CAST(VolRTot * 100 AS INTEGER) FROM Int260 ORDER BY ArcNum"_s),
              (QStringList{u"1 10025"_s, u"2 10025"_s}));

    // The device's card changed by another program meanwhile: the same.
    for (const QString &table : {u"Int260"_s, u"IntVal"_s, u"ActValues"_s, u"MonValues"_s})
        exec(u"DELETE FROM "_s + table);
    // The card stays from the first file, since only an existing card can be changed meanwhile.
    // The tables emptied above make the file store its rows again.
    whileReading(u"UPDATE Devices SET Period = 15 WHERE DevNum = 12345678"_s);
    EXPECT_EQ(process(t).code, 0) << log().join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(views.lines.cbegin(), views.lines.cend(), [](const auto &l) {
        return l.first.startsWith(u"Конфликт с другой программой, пишущей в БД; повтор через "_s);
    })) << log().join(u'\n').toStdString();
    // The period of the file, 60, prevails over the 15 written in between.
    EXPECT_EQ(count(u"SELECT Period FROM Devices WHERE DevNum = 12345678"_s), 60);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Int260"_s), 2);
}

// Texts longer than their columns (a 7-character software version, a long device type, an 8-character event of
// a daily row): the value alone is left out (a name kept cut), the log names it, the rest is stored, 7.
TEST_F(AgrReaderTest, ATextLongerThanItsColumnIsLeftOutAlone)
{
    withFolders();
    // Three daily rows, of which only the middle one takes the given event, so a rejected event
    // leaves its two neighbours to be counted.
    const auto daily = [](const QString &event) {
        AgrText t;
        for (int no = 1; no <= 3; ++no)
            t.row(no, u"1%1.05.2024 10:00:00"_s.arg(no), u"1.5"_s, u"15.5"_s, u"1;3"_s, no == 2 ? event : u"0x8103"_s);
        return t;
    };
    // Stores the card with version 3.30 first; the next step can then show that an over-long
    // version does not replace it.
    EXPECT_EQ(process(daily(u"0x8103"_s)).code, 0) << log().join(u'\n').toStdString();
    AgrText version = daily(u"0x8103"_s);
    // Seven characters for a column of six. A cut version would look like a valid one, so it is
    // left out and not shortened.
    version.set(u"DEVVSW"_s, u"3.30.12"_s);
    EXPECT_EQ(process(version).code, 7) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"Версия ПО прибора '3.30.12' длиннее поля DEVICES.SWVERSION (6 знаков): не записано"_s))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(value(u"SELECT TRIM(SWVersion) FROM Devices WHERE DevNum = 12345678"_s).toString(), u"3.30"_s);
    // The same three records again, not six, and none was lost through the bad version.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 3);

    exec(u"DELETE FROM DailyValues"_s);
    // An event of eight characters is part of the record, so here the row itself is skipped,
    // unlike the version, which belongs to the card.
    EXPECT_EQ(process(daily(u"0x81030A"_s)).code, 7) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"12.05.2024 10:00:00: Код события '0x81030A' длиннее 6 знаков; запись пропущена."_s))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 2);

    // A type longer than its column: the device is stored under the type cut to the column.
    AgrText type = daily(u"0x8103"_s);
    // The long name stands in the archive line only. The head's DEVICETYPE stays EK270, so the
    // file still passes the list of known types.
    type.type = u"EK270-SPECIAL"_s;
    type.number = u"22345678"_s;
    type.set(u"DEVICETYPE"_s, u"EK270"_s);
    EXPECT_EQ(process(type).code, 7) << log().join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"Тип прибора 'EK270-SPECIAL' длиннее поля DEVICES.TYPE (10 знаков): записано 'EK270-SPEC'"_s))
        << log().join(u'\n').toStdString();
    // The type is cut to ten characters. That VChNum is filled shows that the later settings
    // update looked the card up under the cut name and found it.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM Devices WHERE DevNum = 22345678 AND Type = 'EK270-SPEC' AND VChNum IS NOT NULL"_s),
              1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues WHERE DevNum = 22345678"_s), 3);
}

// A file whose columns are named by their sources has its numbers found by them too: the record number in the
// first column (unnamed in files written before that column was named), the global number wherever it stands.
// A file whose numbers are not found so is refused, naming the number.
TEST_F(AgrReaderTest, TheNumbersOfAFileNamedBySourcesAreFoundByThemOrTheFileIsRefused)
{
    // Columns may be named by their source addresses. The two numbers that identify a record must
    // then be found by address too, or the file could not be stored without duplicates.
    withFolders();
    // Seventeen names without the first column, which is set separately. Index 15 is the place of
    // the global number, and the cases overwrite it.
    const QStringList sources{u"0001:0400"_s, u"0004:0300"_s, u"0004:0302"_s, u"0002:0300"_s, u"0002:0302"_s,
                              u"0035:0161"_s, u"0034:0161"_s, u"0037:0161"_s, u"0036:0161"_s, u"0002:0110"_s,
                              u"0004:0110"_s, u"0007:0110"_s, u"0006:0110"_s, u"0002:0100"_s, u"0007:0A22"_s,
                              u"0001:01F8"_s, u"0007:0A21"_s};
    struct Case
    {
        const char *name;
        QString first;        // the first column's name
        QString globalName;   // the name of the column the global number stands in
        int code;
        QString refusal;
    };
    // An unnamed first column is accepted as the record number, but one with the name of another
    // source is not. GONo, good enough in a heading of plain names, does not count among sources.
    const Case cases[] = {
        {"first column unnamed", {}, u"0001:01F8"_s, 0, {}},
        {"first column named", u"0007:0A20"_s, u"0001:01F8"_s, 0, {}},
        {"no global number", u"0007:0A20"_s, u"GONo"_s, 5,
         u"В заголовке таблицы нет столбца глобального номера записи (источник 0001:01F8)"_s},
        {"no record number", u"0001:0401"_s, u"0001:01F8"_s, 5,
         u"В заголовке таблицы нет столбца номера записи в архиве (источник n:0A20)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, since the refused files are expected to leave a count of zero.
        exec(u"DELETE FROM DailyValues"_s);
        AgrText t;
        t.columns = sources;
        t.columns[15] = c.globalName;
        // The first column is not part of the list of names, so it is given on its own; an empty
        // name reproduces the older files.
        t.firstColumn = c.first;
        for (int no = 1; no <= 2; ++no)
            t.row(no, u"1%1.05.2024 10:00:00"_s.arg(no));
        const ProcessResult r = process(t);
        EXPECT_EQ(r.code, c.code) << log().join(u'\n').toStdString();
        if (c.code == 0) {
            // Besides both numbers, the working volume 100.25 is checked, which shows that the
            // remaining columns were found by their sources too.
            EXPECT_EQ(rows(u"SELECT ArcNum || ' ' || GlNum || ' ' || CAST(VolRTot * 100 AS INTEGER) FROM DailyValues "
                           "ORDER BY ArcNum"_s),
                      (QStringList{u"1 1001 10025"_s, u"2 1002 10025"_s}));
        } else {
            // The message names the missing number and its source, so the two refusals can be told
            // apart although both end with 5.
            EXPECT_TRUE(logged(c.refusal)) << log().join(u'\n').toStdString();
            EXPECT_EQ(count(u"SELECT COUNT(*) FROM DailyValues"_s), 0);
        }
    }
}
