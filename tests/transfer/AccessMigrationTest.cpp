/*
 * Checks the way from older Access files through the 4.5 layout to a transport file and the main
 * database. oldFile writes a small file of a chosen layout; the upgrade tests open it with
 * ConnectToQuorvelmdb, wrap the connection as a source and ask TQuorvelMdbUpgrade for one table at
 * a time. Later tests run the whole conversion or import and look at its traces: the result file,
 * the log, the rows stored and the work folder. Many expected values follow from the rows oldFile
 * inserts, so a change there has to be carried through all the tests.
 */
#include "LegacyFixtures.h"
#include "TransferFixture.h"

#include "transfer/AccessConversion.h"
#include "transfer/AccessUpgrade.h"
#include "transfer/TransportImport.h"

#include <QCryptographicHash>
#include <QFile>

namespace quorvel::transfer::test {

namespace {

// SHA-256 of the whole content, used to show that a conversion leaves its source byte for byte as
// it was. A file that can't be opened gives an empty array instead of an error.
QByteArray digest(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Rows of a 4.5 table as "column=value" texts, for comparing.
QStringList rowTexts(const LegacyRows &rows, const QStringList &columns)
{
    QStringList out;
    for (int r = 0; r < rows.rows.size(); ++r) {
        QStringList parts;
        for (const QString &c : columns) {
            // Null is spelled out so that it differs from an empty text. Date-times get a fixed
            // format without seconds, because the variant's own text form would be ISO; a double
            // of 10.0 reads "10".
            const QVariant v = rows.value(r, c);
            parts << c + u'=' +
                         (v.isNull() ? QStringLiteral("null")
                                     : v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("dd.MM.yy hh:mm"))
                                                                                 : v.toString());
        }
        out << parts.join(u' ');
    }
    return out;
}

}  // namespace

class AccessMigrationTest : public TransferTest
{
protected:
    // An older file with customers, devices and archive rows of its layout.
    // With `jet` the file is a real Access file written from the stand-in.
    QString oldFile(Layout layout, const QString &name = QStringLiteral("old.mdb"), bool jet = false)
    {
        // With jet the rows first go into a side file with .sqlite added to its name, and writeJet
        // then creates the Access file under the requested name. Without it the requested name is
        // the side file itself.
        const QString path = dir.filePath(jet ? name + QStringLiteral(".sqlite") : name);
        StandIn s(path);
        s.createLayout(layout);
        // The missing address and the missing name are deliberate: the upgrade of the oldest
        // layout must fill each with its default text.
        s.insert(QStringLiteral("Cust"), QStringLiteral("CustNum, Name, Adress"), {1, QStringLiteral("Абонент"), QVariant()});
        s.insert(QStringLiteral("Cust"), QStringLiteral("CustNum, Name"), {2, QVariant()});
        // The last argument is the base of the device's channel numbers: 5011 is the volume and
        // 5014 the temperature of device 501.
        s.addDevice(501, 1, QStringLiteral("EK260"), 5010);
        s.addDevice(502, 1, QStringLiteral("ET211"), 5020);
        s.addDevice(503, 2, QStringLiteral("EK270"), 5030);
        s.exec(QStringLiteral("UPDATE Devices SET VChNum = '5011' WHERE DevNum = 503"));  // shares 501's volume channel
        // The oldest layout names this column Case, a reserved word in SQL, hence the quotes.
        // Later layouts call it CaseT, the name the upgrade gives in all cases.
        s.insert(QStringLiteral("Locks"), layout == Layout::V330 ? QStringLiteral("Lock, \"Case\"") : QStringLiteral("Lock, CaseT"),
                 {3, QStringLiteral("поставщик")});
        // One counter runs through all the tables below, so no ID occurs twice in a file.
        int id = 1;
        // Only the first of these four rows may survive the upgrade; the others have a null
        // channel, channel -1 and a null date.
        for (const auto &[ch, t] : QList<QPair<QVariant, QVariant>>{{5011, at(2020, 1, 1)}, {QVariant(), at(2020, 1, 1)},
                                                                    {-1, at(2020, 1, 1)}, {5011, QVariant()}})
            s.insert(QStringLiteral("ActValues"), QStringLiteral("ID, ChanNum, ActDate, Archive"), {id++, ch, t, 1.0});
        // The row dated 1900 must be dropped, leaving one monthly row.
        for (const QDateTime &t : {at(2020, 1, 1), at(1900, 12, 1)})
            s.insert(QStringLiteral("MonValues"), QStringLiteral("ID, DevNum, MonDate, VComm"), {id++, 501, t, 2.0});
        // The oldest layout stores one row per channel and moment, later ones a row per device.
        // The upgrade has to merge: 5011 and 5014 at 01:00 become one row with V=10 and T=14, and
        // 5011 at 02:00 a second with V=11. Device 503 shares channel 5011 and gets two rows of
        // its own with V only, four in all.
        if (layout == Layout::V330) {
            // Channel rows: V and T of 501 at 01:00; 502's (ET211) rows; a row of 501's V at 02:00.
            for (const auto &[ch, t, v] : QList<std::tuple<int, QDateTime, double>>{{5011, at(2020, 1, 1, 1), 10},
                                                                                    {5014, at(2020, 1, 1, 1), 14},
                                                                                    {5021, at(2020, 1, 1, 1), 20},
                                                                                    {5011, at(2020, 1, 1, 2), 11}})
                s.insert(QStringLiteral("IntVal"), QStringLiteral("ID, ChanNum, DevDate, DevVal, DevErr"), {id++, ch, t, v, 0});
            // A status lists bit numbers counted from one: "1;3" becomes 1 + 4 = 5, and "0"
            // becomes 0. The number "x" is no integer, so the time 03:04:05.000 is written as
            // digits instead, giving 30405000.
            for (const auto &[st, gno] : QList<QPair<QString, QString>>{{QStringLiteral("0"), QStringLiteral("17")},
                                                                         {QStringLiteral("1;3"), QStringLiteral("x")}})
                s.insert(QStringLiteral("Int260"),
                         QStringLiteral("ID, DevNum, DevDate, StSys, StVolRT, stVolST, stPress, stTemp, ArcN, GNo"),
                         {id++, 501, at(2020, 1, 1, 3, 4, 5), st, st, st, st, st, 3, gno});
        } else {
            // V400 gets its pressure and temperature as texts, one with a comma and one with a
            // point. Both must read as the same numbers that V45 stores directly, 1.5 and 7.25.
            s.insert(QStringLiteral("IntVal"), QStringLiteral("ID, DevDate, Devnum, V, P, T, CheckSum"),
                     {id++, at(2020, 1, 1, 1), 501, 10.0, layout == Layout::V400 ? QVariant(QStringLiteral("1,5")) : QVariant(1.5),
                      layout == Layout::V400 ? QVariant(QStringLiteral("7.25")) : QVariant(7.25), 1});
            s.insert(QStringLiteral("Int260"), QStringLiteral("ID, DevNum, DevDate, StSys, StVr, GlNum, ArcNum"),
                     {id++, 501, at(2020, 1, 1, 3), 5, 6, 17, 3});
        }
        // The CI values are texts, one with a leading blank, and must import as integers. Obsolete
        // is a column the upgraded table has to leave out.
        if (layout == Layout::V45) {
            s.exec(QStringLiteral("UPDATE Devices SET Period = 60, MeterCI = '12', ComplCI = ' 3', DeviceCI = '4', Obsolete = 'x'"));
            s.exec(QStringLiteral("UPDATE Cust SET Kind = 'gr'"));
            // Rows equal in every column but ID.
            for (int k = 0; k < 2; ++k)
                s.insert(QStringLiteral("DailyValues"), QStringLiteral("ID, DevNum, DevDate, VolStTot, GlNum, ArcNum"),
                         {id++, 501, at(2020, 1, 1), 100.5, 1, 7});
        }
        return jet ? writeJet(path, dir.filePath(name)) : path;
    }

    qint64 mainCount(const QString &table, const QString &where = {}, const QVariantList &values = {})
    {
        return count(table, where, values);
    }
};

// Both passes, over the side file and over a real Access file, must give identical tables, so the
// expectations don't depend on how the file is read.
TEST_F(AccessMigrationTest, TheOldestLayoutIsUpgradedTableByTable)
{
  for (bool jet : {false, true}) {
    SCOPED_TRACE(jet ? "Access file" : "stand-in");
    const QString file = oldFile(Layout::V330, jet ? QStringLiteral("old.mdb") : QStringLiteral("old.db"), jet);
    TLegacyConnection c;
    ASSERT_TRUE(ConnectToQuorvelmdb(c, file));
    ConnectionLegacySource source(c);
    TQuorvelMdbUpgrade up(*dm, source);

    // Customer 1 lacks an address and customer 2 a name as well; phone, person and kind come
    // wholly from defaults.
    const LegacyRows cust = up.table(QStringLiteral("Cust"));
    EXPECT_EQ(rowTexts(cust, {"CustNum", "Name", "Adress", "Phone", "Person", "Kind"}),
              (QStringList{"CustNum=1 Name=Абонент Adress=АДРЕС Phone=00-000-000 Person=Администратор Kind=ek",
                           "CustNum=2 Name=ПОЛЬЗОВАТЕЛЬ Adress=АДРЕС Phone=00-000-000 Person=Администратор Kind=ek"}));

    // Period is added at the end, and the old ID column is gone, which column() reports as -1.
    const LegacyRows devices = up.table(QStringLiteral("Devices"));
    EXPECT_EQ(devices.columns.last(), QStringLiteral("Period"));
    EXPECT_EQ(devices.column(QStringLiteral("ID")), -1);
    EXPECT_EQ(devices.rows.size(), 3);

    EXPECT_EQ(rowTexts(up.table(QStringLiteral("Locks")), {"Lock", "CaseT"}), QStringList{"Lock=3 CaseT=поставщик"});
    EXPECT_EQ(rowTexts(up.table(QStringLiteral("ActValues")), {"ChanNum", "ActDate"}),
              QStringList{"ChanNum=5011 ActDate=01.01.20 00:00"});
    EXPECT_EQ(rowTexts(up.table(QStringLiteral("MonValues")), {"DevNum", "MonDate"}),
              QStringList{"DevNum=501 MonDate=01.01.20 00:00"});

    // Statuses become masks; a global number that is no integer becomes the row's time of day.
    EXPECT_EQ(rowTexts(up.table(QStringLiteral("Int260")), {"StSys", "StVr", "stVs", "stP", "stT", "GlNum", "ArcNum"}),
              (QStringList{"StSys=0 StVr=0 stVs=0 stP=0 stT=0 GlNum=17 ArcNum=3",
                           "StSys=5 StVr=5 stVs=5 stP=5 stT=5 GlNum=30405000 ArcNum=3"}));

    // One row per device and moment; ET211 has none; 503 shares 501's volume channel.
    EXPECT_EQ(rowTexts(up.table(QStringLiteral("IntVal")), {"Devnum", "DevDate", "V", "N", "P", "T", "NErr", "PErr", "CheckSum"}),
              (QStringList{"Devnum=501 DevDate=01.01.20 01:00 V=10 N=null P=null T=14 NErr=null PErr=null CheckSum=7777777",
                           "Devnum=501 DevDate=01.01.20 02:00 V=11 N=null P=null T=null NErr=null PErr=null CheckSum=7777777",
                           "Devnum=503 DevDate=01.01.20 01:00 V=10 N=null P=null T=null NErr=null PErr=null CheckSum=7777777",
                           "Devnum=503 DevDate=01.01.20 02:00 V=11 N=null P=null T=null NErr=null PErr=null CheckSum=7777777"}));
  }
}

// Layouts 4.0 and 4.5 already hold a row per device, so the expected interval and Int260 rows are
// the same for both; the layouts differ in which device column comes last.
TEST_F(AccessMigrationTest, LaterLayoutsKeepTheirTablesAndMapTheirDevices)
{
    struct Case
    {
        Layout layout;
        QString lastDeviceColumn;
        QString intval;
        QString int260;
    };
    const QList<Case> cases = {
        {Layout::V400, QStringLiteral("UnitNU"), QStringLiteral("Devnum=501 V=10 P=1.5 T=7.25 CheckSum=1"),
         QStringLiteral("StSys=5 StVr=6 GlNum=17 ArcNum=3")},
        {Layout::V45, QStringLiteral("ComplCI"), QStringLiteral("Devnum=501 V=10 P=1.5 T=7.25 CheckSum=1"),
         QStringLiteral("StSys=5 StVr=6 GlNum=17 ArcNum=3")},
    };
    for (const Case &k : cases)
      for (bool jet : {false, true}) {
        // Layout and file kind in one number: the last digit is 1 for a real Access file.
        SCOPED_TRACE(int(k.layout) * 10 + int(jet));
        // All cases write into one folder, so each needs a file name of its own.
        const QString file = oldFile(k.layout, QStringLiteral("f%1%2.mdb").arg(int(k.layout)).arg(int(jet)), jet);
        TLegacyConnection c;
        ASSERT_TRUE(ConnectToQuorvelmdb(c, file));
        ConnectionLegacySource source(c);
        TQuorvelMdbUpgrade up(*dm, source);
        const LegacyRows devices = up.table(QStringLiteral("Devices"));
        EXPECT_EQ(devices.columns.last(), k.lastDeviceColumn);
        // For V45 this column was present and filled with 'x', so here its absence shows that the
        // upgrade removed it.
        EXPECT_EQ(devices.column(QStringLiteral("Obsolete")), -1);
        EXPECT_GE(devices.column(QStringLiteral("Period")), 0);
        EXPECT_EQ(rowTexts(up.table(QStringLiteral("IntVal")), {"Devnum", "V", "P", "T", "CheckSum"}), QStringList{k.intval});
        EXPECT_EQ(rowTexts(up.table(QStringLiteral("Int260")), {"StSys", "StVr", "GlNum", "ArcNum"}), QStringList{k.int260});
        EXPECT_EQ(rowTexts(up.table(QStringLiteral("Locks")), {"Lock", "CaseT"}), QStringList{"Lock=3 CaseT=поставщик"});
    }
}

TEST_F(AccessMigrationTest, AChannelNumberThatIsNoIntegerStopsTheUpgrade)
{
    const QString file = oldFile(Layout::V330);
    // Damages one channel number of device 503 in the finished file, before the upgrade connects
    // to it.
    StandIn(file).exec(QStringLiteral("UPDATE Devices SET PChNum = 'p1' WHERE DevNum = 503"));
    TLegacyConnection c;
    ASSERT_TRUE(ConnectToQuorvelmdb(c, file));
    ConnectionLegacySource source(c);
    TQuorvelMdbUpgrade up(*dm, source);
    // The error comes when the interval table is asked for, since that is where channel numbers
    // are matched to devices. Its text quotes the offending value.
    try {
        up.table(QStringLiteral("IntVal"));
        FAIL();
    } catch (const LegacyError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неправильное целое: 'p1'"));
    }
    // The outer function does not pass the exception on: it returns an empty path and logs the
    // cause. No transport file may remain in the target or the work folder.
    EXPECT_TRUE(UpgradeMDBAndConvert2TF(*dm, file, dir.path(), false).isEmpty());
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("Ошибка - DBUpgrade_QuorvelMDB_UptoVer4_5(): '")));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tf")}).isEmpty());
    EXPECT_TRUE(QDir(ImportTemporaryFolder()).entryList({QStringLiteral("*.tf")}).isEmpty());
}

TEST_F(AccessMigrationTest, OnlyTheFourFiveLayoutConvertsDirectly)
{
    const QString v45 = oldFile(Layout::V45, QStringLiteral("v45.mdb"));
    const QByteArray before = digest(v45);
    QString result;
    ASSERT_TRUE(Convert_QuorvelMDB_To_FirebirdTF(*dm, v45, result));
    EXPECT_TRUE(QFile::exists(result));
    EXPECT_EQ(digest(v45), before);  // the user's file is only read
    // Removed before the loop below, which requires the import work folder to hold no files at
    // all.
    QFile::remove(result);

    // One message covers both refusals: a layout older than 4.5 and a file that is no database.
    const QString wrong = QStringLiteral("Ошибка конвертации базы данных КВОРВЕЛ из формата \"MDB вер. 4.5\" в формат "
                                         "\"FDB ТФ вер. 4.6\": некорректная версия исходной БД!");
    const QString garbage = dir.filePath(QStringLiteral("garbage.mdb"));
    {
        // The block closes the file, so its content is on disk before the conversion opens it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    for (const QString &file : {oldFile(Layout::V400, QStringLiteral("v400.mdb")), oldFile(Layout::V330, QStringLiteral("v330.mdb")),
                                garbage}) {
        SCOPED_TRACE(file.toStdString());
        // Cleared for each file; otherwise the message of the previous round could satisfy the
        // endsWith check.
        dm->LogListText.clear();
        QString r;
        EXPECT_FALSE(Convert_QuorvelMDB_To_FirebirdTF(*dm, file, r));
        EXPECT_EQ(r, wrong);
        EXPECT_TRUE(dm->LogListText.endsWith(wrong));
        EXPECT_TRUE(QDir(ImportTemporaryFolder()).entryList(QDir::Files).isEmpty());
    }
}

// The oldest layout into its own folder: X_4v5.tf beside it, imported with devices, customers and rows;
// identical rows once, the CI columns as integers.
TEST_F(AccessMigrationTest, UpgradedFilesConvertAndImportIntoTheMainDatabase)
{
    // The folder must exist first, because oldFile writes straight into it.
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    const QString file = oldFile(Layout::V330, QStringLiteral("in/Interval_250101120000.mdb"), true);
    const QString tf = UpgradeMDBAndConvert2TF(*dm, file, dir.filePath(QStringLiteral("in")), false);
    EXPECT_EQ(tf, dir.filePath(QStringLiteral("in/Interval_250101120000_4v5.tf")));
    EXPECT_TRUE(QFile::exists(tf));
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true));
    // The counts repeat what the upgrade test lists row by row: three devices, four interval rows,
    // the row numbered from its time, and two customers with default texts.
    EXPECT_EQ(mainCount(QStringLiteral("DEVICES"), QStringLiteral("DEVNUM IN (501, 502, 503)")), 3);
    EXPECT_EQ(mainCount(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM IN (501, 503)")), 4);
    EXPECT_EQ(mainCount(QStringLiteral("INT260"), QStringLiteral("DEVNUM = 501 AND GLNUM = 30405000")), 1);
    EXPECT_EQ(mainCount(QStringLiteral("CUST"), QStringLiteral("KIND = 'ek' AND ADRESS = 'АДРЕС'")), 2);

    const QString v45 = oldFile(Layout::V45, QStringLiteral("v45.mdb"), true);
    const QByteArray before = digest(v45);
    // Both files hold devices 501 to 503 and customers 1 and 2, so the installation is switched
    // before the second import; the checks below are meant for rows from the 4.5 file.
    useOtherInstallation();
    ASSERT_TRUE(ImportQuorvelMDB(*dm, v45));
    EXPECT_EQ(digest(v45), before);
    EXPECT_TRUE(QDir(ImportTemporaryFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The texts '12', ' 3' and '4' add up to 19 only if they were stored as numbers.
    EXPECT_EQ(value(QStringLiteral("SELECT METERCI + COMPLCI + DEVICECI FROM DEVICES WHERE DEVNUM = 501")).toInt(), 19);
    // The file holds two daily rows that differ in ID alone, and one is kept.
    EXPECT_EQ(mainCount(QStringLiteral("DAILYVALUES"), QStringLiteral("DEVNUM = 501")), 1);
    EXPECT_FALSE(dm->LogListText.contains(QStringLiteral("Ошибка '")));
    EXPECT_EQ(mainCount(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 501 AND P = 1.5")), 1);
    EXPECT_EQ(mainCount(QStringLiteral("CUST"), QStringLiteral("KIND = 'gr'")), 2);
}

}  // namespace quorvel::transfer::test
