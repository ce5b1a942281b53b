// The reader-parameter block: settings made from it and the two settings files of a program folder.

#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessCodes.h"

#include "common/DateWindows.h"
#include "common/Utils.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

using namespace quorvel::acquisition;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;

namespace {

// A fixed moment makes the default readout period predictable: it runs from midnight of 14 March
// to this time.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 20, 30));

// Also reads the settings files of the current program folder, so the caller keeps a TempAppFolder
// alive to have known ones.
TSettings settingsOf(const QStringList &block)
{
  TSettings s;
  GetReaderSettings(s, block, kNow);
  return s;
}

QList<int> selectedArchives(const TSettings &s)
{
  // Turns the flags into a list of archive numbers in ascending order, whatever order the block
  // named them in. Slot 0 is not looked at.
  QList<int> out;
  for (int n = 1; n <= 55; ++n)
    if (s.mar_ReadArc[n])
      out << n;
  return out;
}

QString period(const QDateTime &from, const QDateTime &to)
{
  // The range is compared as text, so both ends must be written with the same 15 significant
  // digits as in the settings.
  return QStringLiteral("RO:%1|%2")
      .arg(QString::number(quorvel::common::ValueOfDateTime(from), 'g', 15),
           QString::number(quorvel::common::ValueOfDateTime(to), 'g', 15));
}

}  // namespace

TEST(ConnectReader, EmptyBlockDefaults)
{
  TempAppFolder folder;
  // Neither the block nor the new folder supplies a value, so everything below is a built-in
  // default.
  const TSettings s = settingsOf({});
  EXPECT_EQ(s.min_CodeMark, 10);
  EXPECT_EQ(s.min_UserLevel, 0);
  EXPECT_EQ(s.mst_devicenum, QStringLiteral("00000000"));
  EXPECT_EQ(s.min_COM, 1);
  EXPECT_EQ(s.mst_Init, QStringLiteral("19200,N,8,1,BIN,IGP0,TO700"));
  EXPECT_FALSE(s.mbo_ViaModem);
  EXPECT_EQ(selectedArchives(s), (QList<int>{1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 24, 25, 27, 36}));
  EXPECT_EQ(s.mst_ReadOutMode, QStringLiteral("bom"));
  EXPECT_EQ(s.mst_Devtype, QStringLiteral("EK270"));
  EXPECT_EQ(s.min_LIS, 200);
  EXPECT_FALSE(s.mbo_UseDevAddr);
  EXPECT_EQ(s.mst_DevAddr, QStringLiteral("0"));
  // In milliseconds, while the settings file gives minutes: 900000 is 15 minutes.
  EXPECT_EQ(s.min_ExitPeriod, 900000);
  EXPECT_EQ(s.mst_RORange, period(QDateTime(QDate(2024, 3, 14), QTime(0, 0)), kNow));
  EXPECT_EQ(s.mst_AccessCode, QStringLiteral("52718364"));
  EXPECT_EQ(s.mst_KeyCode, QStringLiteral("52718364"));
  EXPECT_EQ(s.loSt_LockTerminalState, int(TLockTerminalState::loStLeaveClose));
  EXPECT_EQ(s.mst_TempFilePath, folder.dir.path() + QStringLiteral("/TMP/"));
  EXPECT_EQ(s.mst_ArcFilePath, folder.dir.path() + QStringLiteral("/ARC/"));
  EXPECT_EQ(s.min_Timeout, 2000);
  EXPECT_EQ(s.min_IdentNextSignTO, 700);
  EXPECT_EQ(s.mst_DialMode, QStringLiteral("T"));
  EXPECT_EQ(s.mst_NoDialToneMsg, QStringLiteral("NO DILATONE"));
  EXPECT_EQ(s.min_DialTimeOut, 120000);
  EXPECT_TRUE(s.mbo_DCD && s.mbo_DSR && s.mbo_CTS);
  EXPECT_EQ(s.mst_DeleteSMS, QStringLiteral("+cmgd=|1,1"));
}

TEST(ConnectReader, SettingsFilesAndTheAccessCodeSetting)
{
  TempAppFolder folder;
  // User, connection and exit settings come from QuorvelRDS.ini, the directories from the
  // program's own ini file written next.
  writeBytes(folder.dir.filePath(QStringLiteral("QuorvelRDS.ini")),
             "[USER]\r\nPASSWORD=11112222\r\nLockTerminalState=7\r\n[CONNECT]\r\nPROTOKOLTO=2500\r\n"
             "DIALMODE=P\r\n[Param]\r\nExitPeriod=2\r\n");
  writeBytes(folder.ini(), "[DIRECTORIES]\r\nTMPDIR=\r\nARCDIR=.\\Arc2\r\n");
  // The block names only a key code, so the access code still comes from PASSWORD in the file; the
  // two are resolved separately.
  const TSettings s = settingsOf({QStringLiteral("KeyCode=99")});
  EXPECT_EQ(s.mst_AccessCode, QStringLiteral("11112222"));
  EXPECT_EQ(s.mst_KeyCode, QStringLiteral("99"));
  // The 7 in the file gives this state, whereas a missing key gives loStLeaveClose as in the test
  // above.
  EXPECT_EQ(s.loSt_LockTerminalState, int(TLockTerminalState::loStLeaveAsBefore));
  EXPECT_EQ(s.min_Timeout, 2500);
  EXPECT_EQ(s.mst_DialMode, QStringLiteral("P"));
  // 2 minutes * 60 * 1000 = 120000 ms.
  EXPECT_EQ(s.min_ExitPeriod, 120000);
  // An empty TMPDIR counts as not set and falls back to the default folder. The relative ARCDIR is
  // resolved against the program folder, with its backslash turned and a closing slash added.
  EXPECT_EQ(s.mst_TempFilePath, folder.dir.path() + QStringLiteral("/TMP/"));
  EXPECT_EQ(s.mst_ArcFilePath, folder.dir.path() + QStringLiteral("/Arc2/"));
}

TEST(ConnectReader, BlockValues)
{
  TempAppFolder folder;
  // With a semicolon in the text only semicolons separate, so "2,3" in the first case is one
  // unreadable item and is skipped along with 40 and x. Without one, commas separate. Numbers
  // outside 1 to 36 are dropped and repeats set the same flag again.
  struct ArchiveCase {
    QString text;
    QList<int> selected;
  } archives[] = {
      {QStringLiteral("1;2,3;40;x;5"), {1, 5}},
      {QStringLiteral("2,2,2"), {2}},
      {QStringLiteral("36,37,0,-1"), {36}},
  };
  TSettings s;
  for (const ArchiveCase &c : archives) {
    GetReaderSettings(s, {QStringLiteral("RoArchive=") + c.text}, kNow);  // earlier flags are cleared
    EXPECT_EQ(selectedArchives(s), c.selected) << c.text.toStdString();
  }

  // The number behind COM or IPport: is the port; a name of another kind gives 0 and does not
  // raise. The lower-case key shows that keys are matched regardless of case.
  struct PortCase {
    QString value;
    int port;
  } ports[] = {{QStringLiteral("COM12"), 12}, {QStringLiteral("IPport:5020"), 5020}, {QStringLiteral("LPT1"), 0}};
  for (const PortCase &c : ports)
    EXPECT_EQ(settingsOf({QStringLiteral("com=") + c.value}).min_COM, c.port) << c.value.toStdString();

  // Outer spaces are trimmed, but an inner space or lower-case letters make the type unknown, and
  // an unknown type gets 100. So " EK280 " gives 200 while "EK 270" and "ek270" give 100.
  struct TypeCase {
    QString type;
    int lis;
  } types[] = {{QStringLiteral("EK 270"), 100},   {QStringLiteral(" EK280 "), 200},  {QStringLiteral("ЭK270"), 200},
               {QStringLiteral("ek270"), 100},    {QStringLiteral("ОРН-ЭK22"), 200}, {QStringLiteral("EK88"), 100}};
  for (const TypeCase &c : types)
    EXPECT_EQ(settingsOf({QStringLiteral("DevType=") + c.type}).min_LIS, c.lis) << c.type.toStdString();

  // An address alone switches its use on, and it is filled with zeros on the left to 12 digits:
  // seven digits get five zeros.
  TSettings addr = settingsOf({QStringLiteral("DevAddr=1234567")});
  EXPECT_TRUE(addr.mbo_UseDevAddr);
  EXPECT_EQ(addr.mst_DevAddr, QStringLiteral("000001234567"));
  // A zero address means none, and this outweighs an explicit UseDevAddr=1.
  addr = settingsOf({QStringLiteral("UseDevAddr=1"), QStringLiteral("DevAddr=0")});
  EXPECT_FALSE(addr.mbo_UseDevAddr);

  // Section heads may stand in the block and are passed over. A phone number of spaces counts as
  // empty, so no modem is used. INITCOM and InitCOM are the same key.
  const TSettings full = settingsOf({QStringLiteral("[PARAM]"), QStringLiteral("DeviceNum=1234567"),
                                     QStringLiteral("RORange=01.02.2024 03:04:05|02.02.2024 00:00:00"),
                                     QStringLiteral("[CONNECT]"), QStringLiteral("Phone= "),
                                     QStringLiteral("INITCOM=9600,N,8,1"), QStringLiteral("InitCOM=ignored")});
  EXPECT_EQ(full.mst_devicenum, QStringLiteral("1234567"));
  // The day comes before the month: 01.02.2024 is 1 February.
  EXPECT_EQ(full.mst_RORange, period(QDateTime(QDate(2024, 2, 1), QTime(3, 4, 5)),
                                     QDateTime(QDate(2024, 2, 2), QTime(0, 0))));
  EXPECT_FALSE(full.mbo_ViaModem);
  EXPECT_EQ(full.mst_Init, QStringLiteral("9600,N,8,1"));  // the first line of a key wins
}

TEST(ConnectReader, ValuesThatDoNotReadRaise)
{
  TempAppFolder folder;
  // A value that is present but unreadable raises instead of falling back to the default. 31
  // February is refused, not moved into March, and COMx raises where LPT1 gives 0, because its
  // prefix promises a number.
  for (const QString &line : {QStringLiteral("Mark=x"), QStringLiteral("UserLevel=1.5"), QStringLiteral("COM=COMx"),
                              QStringLiteral("RORange=31.02.2024 00:00:00|01.03.2024 00:00:00"),
                              QStringLiteral("RORange=garbage"), QStringLiteral("DialTimeout=soon")})
    EXPECT_THROW(settingsOf({line}), quorvel::common::ConversionError) << line.toStdString();
}

TEST(ConnectReader, NamesAndChannelTypes)
{
  TempAppFolder folder;
  // Only the last eight digits of the number go into the name: 1234567890 gives 34567890. A
  // shorter number is used as it is, without padding.
  EXPECT_EQ(TConnectReader(1234567890u).StrUniNameReader, QStringLiteral("Quorveleader_34567890"));
  EXPECT_EQ(TConnectReader(12345u).StrUniNameReader, QStringLiteral("Quorveleader_12345"));
  EXPECT_EQ(TConnectReader().Quorveleader_Path, folder.dir.path() + QStringLiteral("/Quorvel_RDA"));
  EXPECT_EQ(TConnectReader::GetdvChannelType(QStringLiteral("ctModem")), TChannelType::ctModem);
  EXPECT_EQ(TConnectReader::GetdvChannelType(QStringLiteral("ctTCPIP")), TChannelType::ctTCPIP);
  // The names are matched with exact case; one that differs only in case is not defined.
  EXPECT_EQ(TConnectReader::GetdvChannelType(QStringLiteral("CTMODEM")), TChannelType::ctNotDefined);
  EXPECT_EQ(TConnectReader::GetStringDvChannelType(TChannelType::ctNoModem), QStringLiteral("ctNoModem"));
  EXPECT_EQ(TConnectReader::GetStringDvChannelType(TChannelType::ctNotDefined), QStringLiteral("ctNotDefined"));
}

TEST(ConnectReader, ReceivedLaunchFillsTheReaderAndItsOwnRecord)
{
  TempAppFolder folder;
  TMessQuorvel launch;
  MakeMessQuorvelReceiver(QStringLiteral("Quorveleader_777"), QString(), QStringLiteral("127.0.0.1"),
                          QStringLiteral("46000"), launch);
  launch.MessSenderIP = QStringLiteral("10.1.1.1");
  launch.MessSenderPORT = QStringLiteral("46000");
  launch.GetMessQuorvelSender();
  launch.MessCode = EvIntToStr(Quorvel_Ev_Scheduler_BeforeStartReading);
  launch.MessBody = QStringLiteral(
      "[PARAM]\r\nDeviceNum=12345678\r\nDevType=EK280\r\nRoArchive=3,4\r\n[USER]\r\nName=Иванов\r\nMark=7\r\n"
      "Password=31415926\r\nKeyCode=27182818\r\nUserLevel=2\r\n[CONNECT]\r\nPhone=+70001112233\r\n"
      "DVCHANNELTYPE=ctModem\r\nCOM=COM3");
  const QString frame = launch.GetMessQuorvelComplete();

  TConnectReader reader;
  // Replaced before the frame is read, since the settings are made during that call and a default
  // period depends on the time.
  reader.now = [] { return kNow; };
  reader.GetDevMessReader(frame);
  // Works on the message that GetDevMessReader() has just unpacked into the reader, so it cannot
  // come first.
  reader.GetPropertiesIP_PORT(reader.MessQuorvel);
  EXPECT_EQ(reader.DeviceNum, QStringLiteral("12345678"));
  EXPECT_EQ(reader.NameUser, QStringLiteral("Иванов"));
  EXPECT_EQ(reader.Password, QStringLiteral("31415926"));
  EXPECT_EQ(reader.ChannelType, TChannelType::ctModem);
  EXPECT_EQ(reader.StringChannelType, QStringLiteral("ctModem"));
  EXPECT_EQ(reader.Quorveleader_IP, QStringLiteral("10.1.1.1"));
  EXPECT_EQ(reader.Settings.min_COM, 3);
  // The launch carries a phone number and the modem channel type, unlike the block with a blank
  // phone above.
  EXPECT_TRUE(reader.Settings.mbo_ViaModem);
  EXPECT_EQ(reader.Settings.mst_KeyCode, QStringLiteral("27182818"));
  EXPECT_EQ(selectedArchives(reader.Settings), (QList<int>{3, 4}));

  // The archive flags go into the record being filled, not into another one.
  TSettings other;
  GetReaderSettings(other, {QStringLiteral("RoArchive=9")}, kNow);
  EXPECT_EQ(selectedArchives(reader.Settings), (QList<int>{3, 4}));
  EXPECT_EQ(selectedArchives(other), QList<int>{9});

  // What may be logged of the launch: no access or key code.
  const QString logged = MaskReaderBlock(frame);
  EXPECT_FALSE(logged.contains(QLatin1String("31415926")));
  EXPECT_FALSE(logged.contains(QLatin1String("27182818")));
  EXPECT_TRUE(logged.contains(QLatin1String("Password=********\r\n")));
  EXPECT_TRUE(logged.contains(QLatin1String("DeviceNum=12345678")));
  // The key is found in any case and with spaces before the equals sign. The mask has eight
  // asterisks whatever the length of the value, so even the single 5 does not show its length, and
  // it stops at the bracket so that the frame stays whole.
  EXPECT_EQ(MaskReaderBlock(QStringLiteral("MessBody(keycode = 5)|*")), QStringLiteral("MessBody(keycode =********)|*"));
}
