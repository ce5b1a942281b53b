/*
 * Checks how reader settings travel between ini files, the LIS200_OPTION table and the records in
 * memory. The ini tests load files that are empty, partly filled or absent and compare defaults
 * with overrides, then write keys and read them back. The database tests fill the settings of a
 * context, turn them into a row with BuildLis200Option, save it and read it into a fresh context,
 * so a match can only come from storage. ReadBDRdt has to run before a save, since it records in
 * the context whether a row for the device was found.
 */
#include "readout/ReaderSettings.h"

#include "common/IniFile.h"
#include "support/TemplateDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace quorvel::readout;

namespace {

TEST(ReaderSettingsIni, EmptyRdsIniReadsEveryDefault) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QuorvelRDS.ini");
  // Creates an empty file, so the values below come from the defaults for this reader kind and
  // from the program folder passed in.
  QFile(path).open(QIODevice::WriteOnly);
  const TQuorvelRdsIni m = TQuorvelRdsIni::Load(path, TReaderKind::Multifunction, "/opt/q/");
  EXPECT_EQ(m.FirstSignTO, 6000);
  EXPECT_EQ(m.NextSignTO, 5000);
  EXPECT_EQ(m.IdentFirstSignTO, 20000);
  EXPECT_EQ(m.IdentNextSignTO, 1500);
  EXPECT_EQ(m.PROTOKOLTO, 2000);
  EXPECT_EQ(m.DIALMODE, "T");
  EXPECT_EQ(m.REPDIALNUM, 1);
  EXPECT_EQ(m.DIALINTERVAL, 60);
  EXPECT_TRUE(m.BOOLCONNECT);
  EXPECT_EQ(m.COM, "COM1");
  EXPECT_EQ(m.COMSPEED, "300");
  EXPECT_EQ(m.COMFORMAT, "8N1");
  EXPECT_EQ(m.INITCOM, "19200,N,8,1,BIN,IGP0,TO700");
  EXPECT_FALSE(m.VIAMODEM || m.EM100 || m.UseWiFi);
  // Optional texts come back empty, not as some placeholder; the phone list is sampled at index 9.
  EXPECT_TRUE(m.IPadres.isEmpty() && m.Port.isEmpty() && m.PHONE.isEmpty() && m.PHONE_N[9].isEmpty());
  EXPECT_EQ(m.BlockSizeAll, 10);
  EXPECT_EQ(m.KeepLogTime, 7);
  EXPECT_FALSE(m.WriteArcTxt || m.UseKPRG || m.AUTOADJTIME || m.CheckTime);
  // Archives count as selected unless the file says otherwise; three numbers are sampled, up to
  // 55.
  EXPECT_TRUE(m.ARCHIV[1] && m.ARCHIV[36] && m.ARCHIV[55]);
  EXPECT_EQ(m.MINDIFTIME, 1);
  EXPECT_EQ(m.MAXDIFTIME, 30);
  EXPECT_TRUE(m.DIALOG);
  EXPECT_EQ(m.READOUTMODE, "bom");
  EXPECT_EQ(m.RORange, "MO:1");
  EXPECT_EQ(m.RORangeStatic, "SO:1");
  EXPECT_EQ(m.fromRORange, "MO:1");
  EXPECT_EQ(m.toRORange, "MO:1");
  EXPECT_EQ(m.ExitPeriod, 15);
  EXPECT_EQ(m.NAME, "user");
  EXPECT_EQ(m.MARK, "0A");
  EXPECT_EQ(m.PASSWORD, "52718364");
  EXPECT_EQ(m.KEYCODE, "0");
  EXPECT_EQ(m.USERLEVEL, 0);
  EXPECT_EQ(m.LockTerminalState, 0);
  // Folder defaults are built from the program folder and end with a slash.
  EXPECT_EQ(m.INIDIR, "/opt/q/INI/");
  EXPECT_EQ(m.TASKDIR, "/opt/q/INI/");
  EXPECT_EQ(m.LOGFILE, "reader.log");
  EXPECT_EQ(m.MODEM_TYPE, "default");
  EXPECT_TRUE(m.INDEXDEV.isEmpty());

  // Some defaults depend on the reader kind. The automatic reader waits 3000 instead of 20000 for
  // the first sign of the identification and locks the terminal, and the classic one dials with
  // "P" instead of "T".
  const TQuorvelRdsIni a = TQuorvelRdsIni::Load(path, TReaderKind::Automatic, "/opt/q/");
  EXPECT_EQ(a.IdentFirstSignTO, 3000);
  EXPECT_EQ(a.IdentNextSignTO, 700);
  EXPECT_EQ(a.LockTerminalState, 1);
  EXPECT_EQ(TQuorvelRdsIni::Load(path, TReaderKind::Classic, "/opt/q/").DIALMODE, "P");

  const TComPortAddresses com = ReadComPortAddresses(path, 3);
  EXPECT_FALSE(com.UseDevAddr);
  // Index 256 has to exist: DevAddrs is indexed by the number in the key, as DevAddr3 shows in the
  // next test, so slot 0 adds one to its size.
  EXPECT_TRUE(com.DevAddr.isEmpty() && com.DevAddrs[256].isEmpty());
}

TEST(ReaderSettingsIni, KeysAreReadAndWrittenThroughTheIniFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QuorvelRDS.ini");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Sections and keys are written in mixed case on purpose, because lookups ignore case.
  f.write("[connect]\r\nfirstsignto=7000\r\nDIALINTERVAL=x\r\n[Param]\r\nARCHIV7=0\r\nExitPeriod=5\r\n"
          "[USER]\r\nPASSWORD=11112222\r\n[DIRECTORIES]\r\nINIDIR=.\\ini\r\n[COM2]\r\nUseDevAddr=1\r\nDevAddr3=17\r\n");
  f.close();
  const TQuorvelRdsIni m = TQuorvelRdsIni::Load(path, TReaderKind::Multifunction, "/opt/q/");
  EXPECT_EQ(m.FirstSignTO, 7000);
  EXPECT_EQ(m.DIALINTERVAL, 60);  // not a number: the default
  EXPECT_FALSE(m.ARCHIV[7]);
  EXPECT_EQ(m.ExitPeriod, 5);
  EXPECT_EQ(m.PASSWORD, "11112222");
  // The relative path is not joined to the program folder here; only its slashes are turned and
  // the closing one added.
  EXPECT_EQ(m.INIDIR, "./ini/");
  // The number selects the section, so 2 reads [COM2].
  const TComPortAddresses com = ReadComPortAddresses(path, 2);
  EXPECT_TRUE(com.UseDevAddr);
  EXPECT_EQ(com.DevAddrs[3], "17");

  WriteBoolConnect(path, false);
  std::array<QString, 11> phones;
  // The array counts from 0 and the keys from 1: entry 0 becomes PHONE1 and entry 8 becomes
  // PHONE9.
  phones[0] = "+7111";
  phones[8] = "999";
  WritePhones(path, phones);
  EXPECT_FALSE(TQuorvelRdsIni::Load(path, TReaderKind::Multifunction, "/").BOOLCONNECT);
  EXPECT_EQ(quorvel::common::ReadIni(path, "CONNECT", "PHONE1"), "+7111");
  EXPECT_EQ(quorvel::common::ReadIni(path, "CONNECT", "PHONE9"), "999");
  // Unused entries are written as empty keys. The fallback "none" would show that the key was not
  // there, so an old number cannot survive a save.
  EXPECT_EQ(quorvel::common::ReadIni(path, "CONNECT", "PHONE2", "none"), "");
}

TEST(ReaderSettingsIni, AccessCodeIsMasked) {
  EXPECT_EQ(MaskSecret(kDefaultAccessCode), "********");
  EXPECT_EQ(MaskSecretIn("P1(52718364) sent", kDefaultAccessCode), "P1(********) sent");
  // With an empty secret the text has to come back unchanged.
  EXPECT_EQ(MaskSecretIn("nothing", ""), "nothing");
}

TEST(ReaderSettingsModemOps, DefaultsWithoutFileOrSectionAndWrittenKeys) {
  QTemporaryDir dir;
  TSettings s;
  // A missing file is not an error: the record is filled with defaults.
  ReadModemIni(dir.path(), "", s);  // no modem.ops at all
  EXPECT_EQ(s.mst_ResetString, "E0");
  EXPECT_EQ(s.mst_Normal, "E0");
  EXPECT_EQ(s.mst_HangupCmd, "H0");
  EXPECT_EQ(s.mst_CmdTerminal, "+++");
  EXPECT_EQ(s.mst_OkMsg, "OK");
  EXPECT_EQ(s.mst_ConnectMsg, "CONNECT");
  EXPECT_EQ(s.mst_BusyMsg, "BUSY");
  EXPECT_EQ(s.mst_NoCarrierMsg, "NO CARRIER");
  EXPECT_EQ(s.mst_NoDialToneMsg, "NO DILATONE");
  EXPECT_EQ(s.mst_ErrorMsg, "ERROR");
  EXPECT_EQ(s.min_DialTimeOut, 60000);
  EXPECT_EQ(s.min_InitTimeOut, 500);
  EXPECT_TRUE(s.mbo_DCD && s.mbo_DSR && s.mbo_CTS);

  // A folder given without trailing separator still finds modem.ops in it.
  QFile f(dir.filePath("modem.ops"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[GSM]\r\nRESETCMD=Z\r\nDCD=0\r\n");
  f.close();
  // The section name is matched without regard to case, and keys that are not in it take their
  // defaults.
  ReadModemIni(dir.path(), "gsm", s);
  EXPECT_EQ(s.mst_ResetString, "Z");
  EXPECT_FALSE(s.mbo_DCD);
  // A trailing backslash on the folder is accepted too. The section does not exist, so the record
  // is set back to defaults and the "Z" of the previous read does not linger.
  ReadModemIni(dir.path() + "\\", "Other", s);
  EXPECT_EQ(s.mst_ResetString, "E0");

  s.mst_Normal = "&F";
  s.min_DialTimeOut = 45000;
  WriteModemIni(dir.path(), "GSM", s);
  // A fresh record, so the values compared below can only come from the file.
  TSettings back;
  ReadModemIni(dir.path(), "GSM", back);
  EXPECT_EQ(back.mst_Normal, "&F");
  EXPECT_EQ(back.min_DialTimeOut, 45000);
  EXPECT_EQ(back.mst_ResetString, "E0");  // written from the settings record
}

TEST(ReaderSettingsQuorvelIni, FoldersAndLocalDatabase) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("Quorvel.ini");
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Covers the three kinds of path: LOGDIR is absolute, ARCDIR holds only blanks and counts as not
  // set, and LocalDatabase is relative to the program folder. The temp and help folders have no
  // key at all.
  f.write("[Directories]\r\nLOGDIR=\\var\\log\\q\r\nARCDIR=  \r\n[DatabaseConnection]\r\nLocalDatabase=.\\DB\\Q.fdb\r\n");
  f.close();
  ReadoutContext ctx;
  ctx.gst_Path = "/opt/q/";
  ReadIni(ctx, ini);
  EXPECT_EQ(ctx.gre_Settings.mst_LogFilePath, "/var/log/q/");
  EXPECT_EQ(ctx.gre_Settings.mst_ArcFilePath, "/opt/q/ARC/");
  EXPECT_EQ(ctx.gre_Settings.mst_TempFilePath, "/opt/q/TMP/");
  EXPECT_EQ(ctx.gre_Settings.mst_HelpFilePath, "/opt/q/HELP/");
  // The database is a file, so unlike the folders it gets no closing slash.
  EXPECT_EQ(ctx.PathDB, "/opt/q/DB/Q.fdb");
}

class ReaderSettingsDb : public quorvel::testsupport::DatabaseTest {};

TEST_F(ReaderSettingsDb, Lis200OptionRoundTripsAsOneRowPerDevice) {
  ReadoutContext ctx;
  ctx.gst_Path = tempPath("prog") + "/";
  const QString rds = tempPath("QuorvelRDS.ini");

  // No row: defaults, and the next save inserts.
  ctx.gre_Settings.mar_ReadArc[3] = true;
  ReadBDRdt(ctx, db(), 12345678, "EK290", rds);
  EXPECT_TRUE(ctx.bTheGatewayNotFoundInDB);
  EXPECT_EQ(ctx.gre_Settings.mst_IniFilePath, ctx.gst_Path + "INI/");
  EXPECT_EQ(ctx.gre_Settings.mst_LogFile, "reader.log");
  EXPECT_EQ(ctx.gre_Settings.min_BlockSizeAll, 10);
  EXPECT_EQ(ctx.gre_Settings.min_ModbusAnswerTO, 600);
  EXPECT_TRUE(ctx.gre_Settings.mar_ReadArcOut[3]);  // the previous selection
  EXPECT_FALSE(ctx.gre_Settings.mar_ReadArc[3]);

  // A reference into the context, so the values set here are the ones BuildLis200Option picks up.
  TSettings &s = ctx.gre_Settings;
  s.mst_IniFilePath = "/etc/q/ini";
  s.mst_LogFile = "dev.log";
  s.min_CallReadFileTO = 3;
  // Neighbouring fields get different numbers, 11, 12 and 13, so that two swapped columns would be
  // noticed.
  s.min_ReadIntervalTimeout = 11;
  s.min_ReadTotalTimeoutMultiplier = 12;
  s.min_ReadTotalTimeoutConstant = 13;
  s.min_RepDialNum = 4;
  s.min_DialInterval = 90;
  s.min_IdentNextSignTO = 800;
  s.mst_DevAddr = "21";
  s.mbo_UseDevAddr = true;
  s.mbo_EM100 = true;
  s.mst_DialMode = "T";
  s.mbo_AutoAdjTime = true;
  s.mbo_CheckTime = true;
  s.min_MinDifTime = 2;
  s.min_MaxDifTime = 40;
  s.mbo_Dialog = true;
  s.mst_RORange = "RO:1";
  s.mst_RORangeStatic = "SO:5";
  s.mst_fromRORange = "TA:45000.5";
  s.mst_toRORange = "TA:45001,5";
  s.min_BlockSizeAll = 20;
  s.mst_KeyCode = "52718364";
  s.min_UserLevel = 2;
  for (int n : {1, 3, 16, 21, 36}) s.mar_ReadArc[n] = true;
  s.mar_Phones[0] = "+74950000000";
  ctx.gbo_WriteArcTxt = true;
  ctx.gbo_UseKPRG = true;
  // The blanks around the device type are expected to be trimmed. The braces carry the modem
  // switch, the phone number and the modem type.
  const TLis200_Option row = BuildLis200Option(ctx, 12345678, " EK290 ", {true, "+74950000000", "GSM"}, rds);
  WriteBDRdt(ctx, db(), row, rds);
  WriteUpdateBDRdt(ctx, db(), row, rds);  // an update of the same device keeps one row

  QSqlQuery count(db());
  ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM LIS200_OPTION WHERE DEVNUM = 12345678"));
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.value(0).toInt(), 1);
  // Saving the row also writes the phone numbers to the ini file, so a save changes two places.
  EXPECT_EQ(quorvel::common::ReadIni(rds, "CONNECT", "PHONE1"), "+74950000000");

  ReadoutContext back;
  back.gst_Path = ctx.gst_Path;
  // Written after the saves and different from the 20 in the row, so the read below shows which
  // source wins.
  quorvel::common::WriteIni(rds, "PARAM", "BlockSizeAll", "15");
  quorvel::common::WriteIni(rds, "CONNECT", "ModbusAnswerTO", "1500");
  ReadBDRdt(back, db(), 12345678, "EK290", rds);
  EXPECT_FALSE(back.bTheGatewayNotFoundInDB);
  const TLis200_Option &r = back.L200P;
  EXPECT_EQ(r.FDevType, "EK290");
  EXPECT_EQ(r.FTaskDir, rds);
  // The test assigns none of these timeouts; the checks pin what the row gets when the caller sets
  // nothing.
  EXPECT_EQ(r.FProtokolTO, 2500);
  EXPECT_EQ(r.FFirstSignTO, 40000);
  EXPECT_EQ(r.FNextSignTO, 45000);
  EXPECT_EQ(r.FIdentFirstSignTO, 100000);
  EXPECT_EQ(r.FLIS, 200);
  EXPECT_EQ(r.FModemSpeed, "0");
  EXPECT_EQ(r.FBlockSizeAll, 20);
  EXPECT_EQ(r.FTypeModem, "GSM");
  // Archive switches are stored as text, and an archive that was not selected is an explicit "0".
  EXPECT_EQ(r.FARCHIV2, "0");
  const TSettings &b = back.gre_Settings;
  EXPECT_EQ(b.mst_IniFilePath, "/etc/q/ini");
  EXPECT_EQ(b.mst_LogFile, "dev.log");
  EXPECT_EQ(b.min_CallReadFileTO, 3);
  EXPECT_EQ(b.min_ReadIntervalTimeout, 11);
  EXPECT_EQ(b.min_ReadTotalTimeoutMultiplier, 12);
  EXPECT_EQ(b.min_ReadTotalTimeoutConstant, 13);
  EXPECT_TRUE(b.mbo_ViaModem);
  EXPECT_EQ(b.mar_Phones[0], "+74950000000");
  EXPECT_TRUE(back.gbo_WriteArcTxt);
  EXPECT_TRUE(back.gbo_UseKPRG);
  EXPECT_EQ(b.min_RepDialNum, 4);
  EXPECT_EQ(b.min_DialInterval, 90);
  // The protocol timeout of the row reappears in the settings as min_Timeout.
  EXPECT_EQ(b.min_Timeout, 2500);
  EXPECT_EQ(b.min_FirstSignTO, 40000);
  EXPECT_EQ(b.min_IdentNextSignTO, 800);
  EXPECT_EQ(b.mst_DevAddr, "21");
  EXPECT_TRUE(b.mbo_UseDevAddr && b.mbo_EM100 && b.mbo_AutoAdjTime && b.mbo_CheckTime && b.mbo_Dialog);
  EXPECT_EQ(b.mst_DialMode, "T");
  EXPECT_EQ(b.mst_ModemType, "GSM");
  EXPECT_EQ(b.min_MinDifTime, 2);
  EXPECT_EQ(b.min_MaxDifTime, 40);
  EXPECT_EQ(b.min_LIS, 200);
  EXPECT_EQ(b.mst_RORange, "RO:1");
  EXPECT_EQ(b.mst_RORangeStatic, "SO:5");
  // Ranges travel as plain text: both the decimal point here and the decimal comma in the next
  // value come back unchanged.
  EXPECT_EQ(b.mst_fromRORange, "TA:45000.5");
  EXPECT_EQ(b.mst_toRORange, "TA:45001,5");
  EXPECT_EQ(b.min_BlockSizeAll, 15);  // from QuorvelRDS.ini, not the table
  EXPECT_EQ(b.min_ModbusAnswerTO, 1500);
  EXPECT_EQ(b.mst_KeyCode, "52718364");
  EXPECT_EQ(b.min_UserLevel, 2);
  EXPECT_EQ(b.mst_ReadOutMode, "bom");
  for (int n : {1, 3, 16, 21, 36, 6}) EXPECT_TRUE(b.mar_ReadArc[n]) << n;  // 6 mirrors 16
  for (int n : {2, 4, 24}) EXPECT_FALSE(b.mar_ReadArc[n]) << n;
}

TEST_F(ReaderSettingsDb, DuplicateRowsReadAsTheFirstAndASaveLeavesOne) {
  for (int i = 0; i < 2; ++i) {
    QSqlQuery q(db());
    // Plain SQL puts in two rows for one device. Only three columns are given, so the read also
    // has to cope with a row in which the others were never set.
    ASSERT_TRUE(q.exec("INSERT INTO LIS200_OPTION (DEVNUM, DEVTYPE, LOGFILE) VALUES (777777, 'EK280', 'x.log')"));
  }
  ReadoutContext ctx;
  ctx.gst_Path = "/p/";
  ReadBDRdt(ctx, db(), 777777, "EK280", tempPath("rds.ini"));
  EXPECT_FALSE(ctx.bTheGatewayNotFoundInDB);
  EXPECT_EQ(ctx.gre_Settings.mst_LogFile, "x.log");
  // The save has to replace both rows, not just update the first, so that one row per device holds
  // again.
  WriteUpdateBDRdt(ctx, db(), BuildLis200Option(ctx, 777777, "EK280", {}, tempPath("rds.ini")), tempPath("rds.ini"));
  QSqlQuery count(db());
  ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM LIS200_OPTION WHERE DEVNUM = 777777"));
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.value(0).toInt(), 1);
}

TEST_F(ReaderSettingsDb, ReadErrorRaisesTheSingleMessage) {
  QSqlQuery q(db());
  ASSERT_TRUE(q.exec("DROP TABLE LIS200_OPTION"));
  ReadoutContext ctx;
  // Caught by hand because the message is checked as well. Only its beginning is compared, as the
  // rest may depend on the database.
  try {
    ReadBDRdt(ctx, db(), 1, "EK280", tempPath("rds.ini"));
    FAIL() << "no error";
  } catch (const EReaderSettingsError &e) {
    EXPECT_TRUE(e.message().startsWith("TQuorvelLivrenConnectionManager.OpenTheGateway() error"));
  }
  // After a failed read the flag says "not found", the same as for a device without a row, so the
  // flag alone does not tell the two cases apart.
  EXPECT_TRUE(ctx.bTheGatewayNotFoundInDB);
}

}  // namespace
