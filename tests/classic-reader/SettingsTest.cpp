/*
 * Takes the reader settings through their ini file and back: defaults from an empty file, values
 * that replace or correct one another, and the form in which they are written. Each file test
 * works in a temporary folder of its own, where ReadIni_ or LoadAllSettings fills the context and
 * WriteIni_ stores it again. The last tests cover the small conversions, the connection summary
 * and the bytes of the log file.
 */
#include <gtest/gtest.h>

#include "acquisition/protocol/ReaderSettingsHelpers.h"
#include "classic-reader/ClassicSettings.h"
#include "comm/RecordingLog.h"
#include "common/IniFile.h"
#include "common/Utils.h"
#include "readout/ReaderLog.h"
#include "support/ProgramFolder.h"

#include <QDir>

using namespace quorvel;
using namespace quorvel::classic_reader;

namespace {

// A program folder that is deleted with the object. gst_Path needs its closing slash, as the
// settings under test build their paths from it.
struct Folder {
  Folder() { ctx.gst_Path = dir.path() + u'/'; }
  QString rds() const { return dir.filePath(QStringLiteral("QuorvelRDS.ini")); }
  QString value(const char *section, const char *key) const
  {
    // A new IniFile for each call, so no state of an earlier reader is reused.
    return common::IniFile(rds()).readString(QLatin1String(section), QLatin1String(key));
  }
  QTemporaryDir dir;
  readout::ReadoutContext ctx;
};

}  // namespace

TEST(ClassicSettings, AnEmptyFileGivesTheDefaultsAndIsWrittenBackWhole)
{
  Folder f;
  testsupport::writeBytes(f.rds(), {});
  ReadIni_(f.ctx, f.rds());
  const comm::TSettings &s = f.ctx.gre_Settings;
  EXPECT_FALSE(f.ctx.gbo_WriteArcTxt);
  EXPECT_EQ(s.mst_Reader, "user");
  EXPECT_EQ(s.min_CodeMark, 10);
  EXPECT_EQ(s.mst_AccessCode, "52718364");
  EXPECT_EQ(s.min_COM, 1);
  EXPECT_EQ(s.mst_Init, "19200,N,8,1,BIN,IGP0,TO700");
  EXPECT_EQ(s.min_IdentFirstSignTO, 3000);
  EXPECT_EQ(s.min_IdentNextSignTO, 700);
  EXPECT_EQ(s.mst_DialMode, "P");
  EXPECT_EQ(s.min_RepDialNum, 1);
  EXPECT_EQ(s.min_DialInterval, 60);
  EXPECT_TRUE(s.mbo_Dialog);
  EXPECT_EQ(s.mst_RORange, "MO:1");
  EXPECT_EQ(s.mst_LogFile, "reader.log");
  EXPECT_EQ(s.mst_TaskFilePath, f.dir.filePath(QStringLiteral("INI/")));
  EXPECT_TRUE(s.mar_ReadArc[27] && s.mar_ReadArcOut[27]);
  EXPECT_EQ(s.min_LIS, 200);

  WriteIni_(f.ctx, f.rds());
  // The mark is a number in memory and two hex digits in the file: 10 becomes 0A, and 7F is read
  // as 127.
  EXPECT_EQ(f.value("USER", "MARK"), "0A");
  EXPECT_EQ(f.value("USER", "PASSWORD"), "52718364");
  EXPECT_EQ(f.value("CONNECT", "COM"), "COM1");
  EXPECT_EQ(f.value("CONNECT", "INITCOM"), "19200,N,8,1,BIN,IGP0,TO700");
  EXPECT_EQ(f.value("PARAM", "ARCHIV36"), "1");
  EXPECT_EQ(f.value("PARAM", "RORangeStatic"), "SO:1");
  EXPECT_EQ(f.value("MODEM", "TYPE"), "default");
  // The folder loses its closing slash in the file; in memory it has one.
  EXPECT_EQ(f.value("DIRECTORIES", "TASKDIR"), f.dir.filePath(QStringLiteral("INI")));
  // Keys without a dialog stay out of the file.
  EXPECT_FALSE(common::IniFile(f.rds()).keyExists(QStringLiteral("PARAM"), QStringLiteral("BlockSizeAll")));
  EXPECT_FALSE(common::IniFile(f.rds()).keyExists(QStringLiteral("CONNECT"), QStringLiteral("UseWiFi")));
}

TEST(ClassicSettings, PhonesAddressesLockStateAndMark)
{
  Folder f;
  // PHONE0 wins over PHONE, and a lock state outside 0 to 2 falls back to 0. The device address
  // keys are read from the section named by COM, here COM5.
  testsupport::writeBytes(f.rds(), "[CONNECT]\r\nPHONE=111\r\nPHONE0=222\r\nCOM=COM5\r\n"
                                   "[COM5]\r\nUseDevAddr=1\r\nDevAddr=000000000005\r\nDevAddr3=old\r\n"
                                   "[USER]\r\nLockTerminalState=7\r\nMARK=7F\r\n");
  ReadIni_(f.ctx, f.rds());
  comm::TSettings &s = f.ctx.gre_Settings;
  EXPECT_EQ(s.mar_Phones[0], "222");
  EXPECT_EQ(s.loSt_LockTerminalState, 0);
  EXPECT_EQ(s.min_CodeMark, 127);
  EXPECT_TRUE(s.mbo_UseDevAddr);
  // Clearing the list also drops the DevAddr3 that was read. Writing must then remove its old key
  // from the section, since only addresses that are not empty keep a numbered key; the one made of
  // zeros counts as filled.
  s.mar_DevAddrs.fill(QString());
  s.mar_DevAddrs[0] = QStringLiteral("000000000000");
  s.mar_DevAddrs[5] = QStringLiteral("000000000005");
  WriteIni_(f.ctx, f.rds());
  // The first phone is written under both keys, so the 111 read from PHONE is gone.
  EXPECT_EQ(f.value("CONNECT", "PHONE"), "222");
  EXPECT_EQ(f.value("CONNECT", "PHONE0"), "222");
  EXPECT_EQ(common::IniFile(f.rds()).keyNames(QStringLiteral("COM5")),
            QStringList({"UseDevAddr", "DevAddr", "DevAddr0", "DevAddr5"}));

  // A mark that is not a hex number throws instead of falling back to the default.
  testsupport::writeBytes(f.rds(), "[USER]\r\nMARK=zz\r\n");
  EXPECT_THROW(ReadIni_(f.ctx, f.rds()), common::ConversionError);
}

TEST(ClassicSettings, LockStatePortNumbersAndSummary)
{
  for (const auto &[in, out] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}})
    EXPECT_EQ(acquisition::GetLockTerminalState(in), out) << in;
  for (const auto &[in, out] : std::vector<std::pair<QString, QString>>{
           {"COM3", "3"}, {"COM12", "12"}, {"COM255", "255"}, {"COMX", ""}})
    EXPECT_EQ(acquisition::COMPortNum(in), out) << in.toStdString();

  comm::TSettings s;
  s.min_LIS = 200;
  s.min_COM = 3;
  s.mst_Init = QStringLiteral("19200,N,8,1,BIN,IGP0,TO700");
  // Only the first four parts of the init string are shown; BIN, IGP0 and TO700 are left out. With
  // the second argument true, IP address and port replace the COM number and the line parameters.
  EXPECT_EQ(CreateComSettings(s, false), "Lis200,Com3,19200,N,8,1");
  s.mst_IPadres = QStringLiteral("10.0.0.5");
  s.mst_Port = QStringLiteral("4001");
  EXPECT_EQ(CreateComSettings(s, true), "Lis200 WiFi,IP:10.0.0.5, Порт 4001");
}

TEST(ClassicSettings, AnEmptyModemTypeReadsDefaultAndTheLogIsUtf16)
{
  Folder f;
  QDir(f.dir.path()).mkpath(QStringLiteral("INI"));
  // Two sections that differ only in case: the empty TYPE must become Default and take Z9 from the
  // first, not the value of the second.
  testsupport::writeBytes(f.dir.filePath(QStringLiteral("INI/modem.ops")),
                          "[Default]\r\nRESETCMD=Z9\r\n[default]\r\nRESETCMD=other\r\n");
  testsupport::writeBytes(f.rds(), "[MODEM]\r\nTYPE=\r\n");
  LoadAllSettings(f.ctx);
  EXPECT_EQ(f.ctx.gre_Settings.mst_ModemType, "Default");
  EXPECT_EQ(f.ctx.gre_Settings.mst_ResetString, "Z9");
  EXPECT_EQ(f.ctx.gre_Settings.mst_ArcFilePath, f.dir.filePath(QStringLiteral("ARC/")));

  // A fixed time makes the expected log line exact.
  f.ctx.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
  f.ctx.gst_LogFile = f.dir.filePath(QStringLiteral("run.log"));
  f.ctx.logLine(readout::kLogMessage, QStringLiteral("Старт задания"));
  // With kind and message both empty, just a line end is written, without time or tabs.
  f.ctx.logLine(QString(), QString());
  const QString expected = QStringLiteral("04.03.26 05:06:07\tM\tСтарт задания\r\n\r\n");
  const QByteArray bytes = testsupport::readBytes(f.ctx.gst_LogFile);
  // Compares the whole file as UTF-16 in the machine's byte order, two bytes a unit, so a byte
  // order mark at the start would fail the test.
  EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char *>(expected.utf16()), expected.size() * 2));
}
