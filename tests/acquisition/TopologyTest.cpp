// The manager's topology reads on a copy of the template database (embedded) and once over the loopback
// Firebird server.

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/Ping.h"
#include "acquisition/manager/Topology.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

using namespace quorvel::acquisition;
using quorvel::common::Quorvel_INIWrite;
using quorvel::testsupport::TempAppFolder;

namespace {

// Fixture for the tests that read the database copy. Its Quorvel.ini names that copy as
// ServerDatabase, so a TTopologyAccess made without arguments reads the rows the test has just
// inserted. The tables are not filled here: each test calls fill() first.
class Topology : public quorvel::testsupport::DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first; dbPath() is read only after it has run.
        DatabaseTest::SetUp();
        Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", dbPath());
    }

    // Has to return void, because ASSERT_TRUE leaves a function with a plain return. A failed
    // statement therefore ends this helper only: the test is marked as failed, with the SQL and
    // the driver's text, and goes on with its next line.
    void exec(const QString &sql)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // Two servers, a modem, an operator, a device and three channels of server 1.
    void fill()
    {
        exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) "
             "VALUES (1, 'CENTRE', '10.0.0.12', 46000, 'Quorvel_Connect_CenterSRV')");
        exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) "
             "VALUES (2, 'BRANCH', '192.168.0. 5', 46001, 'Quorvel_Connect_CenterCl')");
        // DCD, DSR and CTS hold the three possible states: yes, no and NULL. ModemSection expects
        // them as 1, 0 and an empty value.
        exec("INSERT INTO X_MODEM (ID, NAME, DCD, DSR, CTS) VALUES (7, 'Siemens MC35', 'Y', 'N', NULL)");
        exec("INSERT INTO X_MOBILEOPERATOR (ID, NAME) VALUES (3, 'Оператор')");
        exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE) VALUES (1234567, 'EK270')");
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, MODEMID, CHANTYPE, DEVNUM, INITPARAMS, COMPORT, "
             "MOBILEOPERATORID, NAME) VALUES (11, 1, 7, 'модемный', 1234567, '9600,N,8,1', 4, 3, 'Модем 1')");
        // Has no modem, operator or device number, so the matching fields of its template row stay
        // empty and the device field is just " №".
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (12, 1, 'безмодемный', '19200,N,8,1', 2, 'Прямой')");
        // This one belongs to server 2, so GetServerChannelList(1) must give channels 11 and 12
        // only.
        exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, INITPARAMS, COMPORT, NAME) "
             "VALUES (13, 2, 'TCP/IP', '10.1.1.1', 5000, 'Сеть')");
    }

    // A member is built before SetUp runs, so the program folder is already there when SetUp
    // writes to Quorvel.ini.
    TempAppFolder program;
};

// The two rows that open a channel template: field names, then captions. Both have twelve fields,
// each closed by '|', and channel rows start at index 2.
const QStringList kTemplateHeader = {
    "Ch_ID|Ch_COMPort|Ch_Name|Ch_Type|Ch_Device|Ch_Modem|Ch_MobilOperID|Ch_MobilOperName|Ch_InitParams|CS_Name|"
    "CS_IPAddress|CS_Port|",
    "ID|COM-порт|Название|Тип|Прибор|Модем|Оператор(ID)|Оператор(название)|Инициализация|Сервер|IP-адрес|Порт|"};

}  // namespace

TEST_F(Topology, ServerListAndChannelTemplate)
{
    fill();
    TTopologyAccess access;
    // OnLine is not among the inserted columns; the list gives -1 there for both servers.
    // VerifyNetSistem later replaces that value with a state.
    EXPECT_EQ(access.GetCommServerList(),
              (QStringList{"ID|NAME|IPADDRESS|PORT|SOCKETLEVEL|OnLine|", "ID|Название|IP-адрес|Порт|Роль|Статус|",
                           "1|CENTRE|10.0.0.12|46000|Quorvel_Connect_CenterSRV|-1|",
                           "2|BRANCH|192.168.0.5|46001|Quorvel_Connect_CenterCl|-1|"}));
    // Channel 12 on port 2 stands before channel 11 on port 4, although 11 was inserted first. The
    // comparison covers this order too.
    const QStringList rows = {
        "12|2|Прямой|безмодемный| №||||19200,N,8,1|CENTRE|10.0.0.12|46000|",
        "11|4|Модем 1|модемный|EK270 №1234567|Siemens MC35|3|Оператор|9600,N,8,1|CENTRE|10.0.0.12|46000|"};
    EXPECT_EQ(access.GetServerChannelList(1), kTemplateHeader + rows);
}

TEST_F(Topology, ThisPcIsTheRowWithExactlyItsAddress)
{
    fill();
    exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT) VALUES (3, 'SHORT', '10.0.0.1', 46002)");
    exec("INSERT INTO X_CHANNEL (ID, COMMSERVERID, CHANTYPE, COMPORT, NAME) VALUES (14, 3, 'безмодемный', 9, 'K9')");
    TTopologyAccess access;
    QStringList net;
    ASSERT_TRUE(access.LoadConfigNet(net));

    const struct
    {
        const char *address;
        QStringList ids;
    } cases[] = {{"10.0.0.1", {"14"}}, {"10.0.0.12", {"12", "11"}}, {"192.168.0.5", {"13"}}, {"10.9.9.9", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        QStringList templ;
        ASSERT_TRUE(access.LoadTemplateConnect(templ, net, c.address));
        ASSERT_EQ(templ.mid(0, 2), kTemplateHeader);
        QStringList ids;
        // Takes the first field of each channel row, so "12|2|Прямой|..." gives "12".
        for (const QString &row : templ.mid(2))
            ids << row.section('|', 0, 0);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(Topology, ModemSection)
{
    fill();
    TTopologyAccess access;
    EXPECT_EQ(access.GetModemSection("Siemens MC35"),
              (QStringList{"[MODEM]", "Type=Siemens MC35", "ResetCmd=E0", "InitCmd=E0|+WIND=0|", "DialCmd=T",
                           "HangupCmd=H0", "CmdTerminal=+++", "OkMsg=OK", "ConnectMsg=CONNECT", "BusyMsg=BUSY",
                           "NoCarrierMsg=NO CARRIER", "NoDialToneMsg=NO DIALTONE", "ErrorMsg=ERROR",
                           "DialTimeout=1000", "CmdTimeout=1000", "DCD=1", "CTS=", "DSR=0", "ScanSMS=+CPMS?",
                           "IndicationSMS=+cnmi=0,1,1,1,0", "SMSTextSettings=+csmp=17,169,0,0",
                           "FormatSMS=+cmgf=1", "DeleteSMS=+cmgd=|1,1"}));
    // For a name that is not in the table the section keeps its 23 lines, but only the heading and
    // Type are filled. The loop from index 2 requires the other 21 lines to end right after '='.
    const QStringList unknown = access.GetModemSection("Nokia");
    ASSERT_EQ(unknown.size(), 23);
    EXPECT_EQ(unknown.mid(0, 3), (QStringList{"[MODEM]", "Type=Nokia", "ResetCmd="}));
    for (const QString &line : unknown.mid(2))
        EXPECT_TRUE(line.endsWith('=')) << line.toStdString();
}

TEST_F(Topology, FailedConnectionIsReportedAndTheReadFails)
{
    fill();
    // Replaces the path from SetUp with a file that does not exist, before the access object is
    // made.
    Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", tempPath("missing/none.fdb"));
    QStringList reports;
    TTopologyAccess access([&](const QString &text) { reports << text; });
    // Filled beforehand so that a failed read that cleared or overwrote the caller's list would
    // show.
    QStringList net{"kept"};
    EXPECT_FALSE(access.LoadConfigNet(net));
    EXPECT_EQ(net, QStringList{"kept"});
    ASSERT_EQ(reports.size(), 1);
    // Only the start is compared: the report repeats the message in brackets after a bare \r, and
    // the rest is left open.
    EXPECT_TRUE(reports[0].startsWith("Не удалось подключиться к БД!\r('Не удалось подключиться к БД"))
        << reports[0].toStdString();
    // With the same broken connection LoadConfigNet returns false, while GetModemSection throws.
    EXPECT_THROW(access.GetModemSection("x"), std::exception);
}

TEST_F(Topology, ServerDatabaseOverLoopbackServer)
{
    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    if (server.isEmpty())
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    fill();
    // Closes the test's own embedded connection before the server opens the same file.
    db().close();
    // Firebird's remote form is host:path, so the server name is put in front of the path of the
    // copy.
    Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", server + ":" + dbPath());
    Quorvel_INIWrite("DatabaseConnection", "ServerLogin", "SYSDBA");
    Quorvel_INIWrite("DatabaseConnection", "ServerPassword",
                     quorvel::common::EncryptQuorvelServerPassword(qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD")));
    TTopologyAccess access;
    const QStringList list = access.GetCommServerList();
    // Two header rows and two servers; the assertion also guards the access to list[3].
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[3], "2|BRANCH|192.168.0.5|46001|Quorvel_Connect_CenterCl|-1|");
}

TEST(ChannelSettings, ViaMobileOperIdIsExactlyDa)
{
    TempAppFolder program;
    // Nothing has been written to the fresh program folder yet, so a missing value counts as no.
    EXPECT_FALSE(IsViaMobileOperId());
    const struct
    {
        const char *value;
        bool via;
    } cases[] = {{"Да", true}, {"да", false}, {"Нет", false}, {"Yes", false}};
    // The value is rewritten on each turn and the answer has to follow, so neither the function
    // nor a new controller may keep an earlier answer. The comparison is case-sensitive: "да" is
    // not "Да".
    for (const auto &c : cases) {
        Quorvel_INIWrite("Scheduler", "ViaMobileOperId", c.value);
        EXPECT_EQ(IsViaMobileOperId(), c.via) << c.value;
        EXPECT_EQ(TChannelController().IsViaMobileOperId(), c.via) << c.value;
    }
}

TEST(ChannelSettings, ControllerCopiesAndClearsARecord)
{
    TConnectRecordIS r;
    r.dwo_CounterNumberOfStarts = 4;
    r.mst_Type = "модемный";
    r.mst_COM = "COM3";
    r.mst_MobileOperID = "3";
    r.mst_MobileOperName = "not copied";
    r.mst_CS_Port = "46000";
    r.dwo_LastError = 5;
    TChannelController c;
    c.SetChannelForTPConnectRecordIS(&r);
    EXPECT_EQ(c.dwo_CounterNumberOfStarts, 4u);
    EXPECT_EQ(c.ChannelType, "модемный");
    EXPECT_EQ(c.COM, "COM3");
    EXPECT_EQ(c.MobileOperID, "3");
    EXPECT_EQ(c.CS_Port, "46000");
    EXPECT_EQ(c.dwo_LastError, 5u);
    // Clearing sets the counter to zero and empties the texts, so nothing of the last channel
    // stays in a reused controller.
    c.ClearChannelForTPConnectRecordIS();
    EXPECT_EQ(c.dwo_CounterNumberOfStarts, 0u);
    EXPECT_TRUE(c.COM.isEmpty() && c.ChannelType.isEmpty() && c.CS_Port.isEmpty());
}
