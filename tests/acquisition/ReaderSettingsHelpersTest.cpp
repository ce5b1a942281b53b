// Helpers of the reader's settings: port numbers, bus addresses, date-times, log file names.

#include "acquisition/protocol/ReaderSettingsHelpers.h"

#include "common/LogFiles.h"
#include "common/Utils.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace quorvel::acquisition;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;

// Checks the helpers that turn a reader's settings into other forms: port names into numbers, bus
// addresses into padded text, date texts into QDateTime, and settings into log paths or a text
// listing. The log tests work in a temporary program folder and set a program name, because the
// helpers build folder names from both.
TEST(ReaderSettingsHelpers, PortNumbersAndAddresses)
{
  struct Case {
    const char *name, *number;
  } cases[] = {{"COM3", "3"},       {"COM12", "12"}, {"COM123", "123"}, {"COM1234", "123"}, {"IPport:5020", "5020"},
               {"LPT1", ""},        {"COM", ""},     {"COMx", ""},      {"IPport", ""},     {"", ""}};
  // At most three digits are taken after "COM", so "COM1234" gives "123", while "IPport:5020"
  // keeps all four. A name without a number gives an empty text, not an error.
  for (const Case &c : cases)
    EXPECT_EQ(COMPortNum(QLatin1String(c.name)), QLatin1String(c.number)) << c.name;
  // Pads with zeros to twelve characters: seven digits get five zeros. A longer address is left
  // whole, never cut.
  EXPECT_EQ(AddZeroBefore(QStringLiteral("1234567")), QStringLiteral("000001234567"));
  EXPECT_EQ(AddZeroBefore(QStringLiteral("1234567890123")), QStringLiteral("1234567890123"));
}

TEST(ReaderSettingsHelpers, DateTimesOfTheBlock)
{
  EXPECT_EQ(GetQuorvelStrDateTime(QStringLiteral("01.02.2024 03:04:05")),
            QDateTime(QDate(2024, 2, 1), QTime(3, 4, 5, 0)));
  // Date and time must both be complete and in range. Hour 24 and second 61 are refused and not
  // carried over into the next day or minute.
  for (const char *bad : {"", "01.02.2024", "01.02.2024 03:04", "32.01.2024 00:00:00", "01.02.2024 24:00:00",
                          "aa.02.2024 00:00:00", "01.02.2024 00:00:61"})
    EXPECT_THROW(GetQuorvelStrDateTime(QLatin1String(bad)), quorvel::common::ConversionError) << bad;
}

TEST(ReaderSettingsHelpers, LogFileNamesAndSwitch)
{
  TempAppFolder folder;
  // The log folder takes its name from the program, in capitals and without the extension:
  // LogQUORVEL_RDA.
  quorvel::common::setProgramNameOverride(QStringLiteral("Quorvel_RDA.exe"));
  TReaderProcessSettings process;
  process.gst_Path = folder.dir.path() + u'/';
  process.gst_LogFile_Reader = QStringLiteral("Quorveleader_1");
  QString bare1, bare2;
  // The two times lie one second apart but on either side of a full hour. The name carries the
  // date and the hour, so a new file begins at 11:00 in the same folder.
  const QString first = GetStructuredLogFilePath_Reader(process, QStringLiteral("Quorveleader_1"), bare1,
                                                        QDateTime(QDate(2024, 5, 6), QTime(10, 59, 59)));
  const QString second = GetStructuredLogFilePath_Reader(process, QStringLiteral("Quorveleader_1"), bare2,
                                                         QDateTime(QDate(2024, 5, 6), QTime(11, 0, 0)));
  EXPECT_EQ(bare1, QStringLiteral("06.05.2024-10_Quorveleader_1.log"));
  EXPECT_NE(first, second);
  EXPECT_EQ(QFileInfo(first).path(), QFileInfo(second).path());
  // The call also stores the folder in the settings and creates it on disk.
  EXPECT_EQ(process.gst_Path_Log_Del, folder.dir.path() + QStringLiteral("/Log/LogQUORVEL_RDA/"));
  EXPECT_TRUE(QDir(process.gst_Path_Log_Del).exists());

  // No separator stands between the reader's name and the day, so "Quorveleader_1" and "06" run
  // together as "Quorveleader_106".
  EXPECT_EQ(GetLogFilePath(process, QDateTime(QDate(2024, 5, 6), QTime(1, 2, 3))),
            folder.dir.path() + QStringLiteral("/LOG/Quorveleader_106_05_2024-01_02_03_reader.log"));

  const QString ini = folder.ini();
  // The case with 0 follows the one with 1, so the flag has to be switched off again and not
  // merely left as it was.
  for (const auto &[text, on] : {std::pair{"", false}, {"[PARAM]\nDebugLogMPR=1\n", true},
                                 {"[PARAM]\nDebugLogMPR=0\n", false}, {"[PARAM]\nDebugLogMPR=yes\n", false}}) {
    writeBytes(ini, text);
    ReadIni_gboDebugStructuredLogMPR(process, ini);
    EXPECT_EQ(process.gbUseServiceLog, on) << text;
  }
  // The override belongs to the whole process and would otherwise reach the tests that run after
  // this one.
  quorvel::common::setProgramNameOverride(QString());

  TSettings s;
  s.mst_Reader = QStringLiteral("user");
  s.min_COM = 4;
  const QString text = ConvertTSettingsToText(s);
  // Fields come in a fixed order, one to a line, and an unset one keeps its line with nothing
  // after the "=".
  EXPECT_TRUE(text.startsWith(QStringLiteral("mst_Reader=user\r\nmin_COM=4\r\nmst_Init=\r\n")));
  EXPECT_EQ(text.count(QStringLiteral("\r\n")), 13);
}
