// The structured log of the acquisition programs in a temporary program folder.

#include "acquisition/protocol/StructuredLog.h"

#include "common/Win1251.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace quorvel::acquisition;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::writeBytes;

namespace {

// An on-screen log kept as text.
struct TextMemo : quorvel::common::LogView {
  // Lines are joined by a newline placed before each new line but the first, so the text never
  // ends in a break and the tests can compare it whole.
  QString text;
  int scrolled = 0;
  qsizetype length() const override { return text.size(); }
  void removeLeading(qsizetype count) override { text.remove(0, count); }
  void appendLine(const QString &line) override { text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + line; }
  void scrollToEnd() override { ++scrolled; }
};

// Sets the program name that the log folder and file names are built from. The destructor puts
// back an empty name, not the previous one, so two of these must not be nested in one scope.
struct ProgramName {
  explicit ProgramName(const QString &name) { quorvel::common::setProgramNameOverride(name); }
  ~ProgramName() { quorvel::common::setProgramNameOverride(QString()); }
};

// Folders are listed along with files, so an empty result proves that nothing at all was created.
// Sorting makes the order independent of the file system.
QStringList filesUnder(const QString &folder)
{
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

TEST(StructuredLog, BaseFolderOfTheSetting)
{
  TempAppFolder folder;
  const QString root = folder.dir.path() + u'/';
  // With no setting the folder is Log/, but a LOGDIR of blanks gives LOG/, a different folder
  // where names are case-sensitive. A relative value with backslashes is resolved against the
  // program folder.
  struct Case {
    QByteArray ini;
    QString expected;
  } cases[] = {
      {QByteArray(), root + QStringLiteral("Log/")},
      {QByteArray("[Directories]\r\nLOGDIR=  \r\n"), root + QStringLiteral("LOG/")},
      {QByteArray("[Directories]\r\nLOGDIR=.\\Logs\\Chain\r\n"), root + QStringLiteral("Logs/Chain/")},
  };
  for (const Case &c : cases) {
    writeBytes(folder.ini(), c.ini);
    EXPECT_EQ(GetBasicLogDirectory(), c.expected) << c.ini.toStdString();
    EXPECT_TRUE(QDir(c.expected).exists());
  }
  // The ini file of the last case is still in place, so the base here is Logs/Chain/. The name
  // loses its .exe and is put in capitals, and this path has no closing slash.
  ProgramName name(QStringLiteral("quorvel_mcs.exe"));
  EXPECT_EQ(CreateLogDirectoryForApplication(), root + QStringLiteral("Logs/Chain/LogQUORVEL_MCS"));
}

TEST(StructuredLog, HourlyFilesAndTheSwitch)
{
  TempAppFolder folder;
  ProgramName name(QStringLiteral("Quorvel_MCS"));
  // The log's clock captures this variable by reference, so assigning a new value later moves the
  // log's time.
  QDateTime moment(QDate(2024, 5, 6), QTime(10, 59, 59, 120));
  const TStructuredLog log([&] { return moment; });

  // A switched-off write still reports success.
  EXPECT_TRUE(log.WriteLineStructuredLog(QStringLiteral("не пишется"), false));
  EXPECT_TRUE(filesUnder(folder.dir.path()).isEmpty());  // not even the folder

  EXPECT_TRUE(log.WriteLineStructuredLog(QStringLiteral("первая"), true));
  // Only 880 ms pass, but the hour changes from 10 to 11, and that alone starts a second file.
  moment = QDateTime(QDate(2024, 5, 6), QTime(11, 0, 0));
  EXPECT_TRUE(log.WriteLineStructuredLog(QStringLiteral("вторая"), true));
  EXPECT_EQ(filesUnder(folder.dir.path()),
            (QStringList{QStringLiteral("Log"), QStringLiteral("Log/LogQUORVEL_MCS"),
                         QStringLiteral("Log/LogQUORVEL_MCS/06.05.2024-10_QUORVEL_MCS.log"),
                         QStringLiteral("Log/LogQUORVEL_MCS/06.05.2024-11_QUORVEL_MCS.log")}));
  // This file is read as UTF-8 and has a colon after the milliseconds; the memo line has none.
  EXPECT_EQ(QString::fromUtf8(readBytes(folder.dir.filePath(
                QStringLiteral("Log/LogQUORVEL_MCS/06.05.2024-10_QUORVEL_MCS.log")))),
            QStringLiteral("06.05.2024 10:59:59:120: первая\r\n"));
  EXPECT_EQ(log.GetStructuredLogFileName(),
            folder.dir.path() + QStringLiteral("/Log/LogQUORVEL_MCS/06.05.2024-11_QUORVEL_MCS.log"));
}

TEST(StructuredLog, MemoIsHalvedBeforeItGrowsTooLong)
{
  TempAppFolder folder;
  ProgramName name(QStringLiteral("Quorvel_MCS"));
  const QDateTime moment(QDate(2024, 5, 6), QTime(9, 0, 0));
  TStructuredLog log([&] { return moment; });
  TextMemo memo;
  // The 99500 characters are two equal halves, so the result shows that exactly the older 49750
  // were dropped, before the new line was added.
  memo.text = QString(49750, u'a') + QString(49750, u'b');
  log.StructuredLogMemo = &memo;
  log.WriteLineStructuredLogAndMemoGlobal(QStringLiteral("строка"), true);
  EXPECT_EQ(memo.text, QString(49750, u'b') + QStringLiteral("\n06.05.2024 09:00:00:000 строка"));
  EXPECT_EQ(memo.scrolled, 1);

  log.WriteLineStructuredLogAndMemo(QStringLiteral("скрыта"), &memo, false);
  EXPECT_FALSE(memo.text.contains(QStringLiteral("скрыта")));
  // One character below 99500 nothing is cut, though the added break and 25-character line bring
  // the text to 99525: the length is checked before the append.
  memo.text = QString(99499, u'c');
  log.WriteLineStructuredLogAndMemo(QStringLiteral("x"), &memo, true);
  EXPECT_TRUE(memo.text.startsWith(QString(99499, u'c')));
}

// A text of several lines (a database error, a list) is an entry per line in the program's log and its journal,
// each line with its moment: no entry holds a line break and no line goes without a stamp.
TEST(StructuredLog, ATextOfSeveralLinesIsAnEntryPerLine)
{
  TempAppFolder folder;
  ProgramName name(QStringLiteral("Quorvel_PLN.exe"));
  const QDateTime moment(QDate(2024, 12, 1), QTime(7, 8, 9, 5));
  const QString stamp = QStringLiteral("01.12.2024 07:08:09:005 ");
  // The name is made of the prefix P, the day, the Russian short month, the year and the hour.
  const QString file = folder.dir.filePath(QStringLiteral("logs/LogQUORVEL_PLN/P01-дек-2024-07.log"));
  // A lone carriage return splits too, while blank lines and a final break give no entry: the
  // second text yields three entries.
  const struct {
    const char *text;
    QStringList entries;
  } cases[] = {
      {"OpenIBQuery error: returned\rlock conflict", {"OpenIBQuery error: returned", "lock conflict"}},
      {"первая\r\nвторая\r\n\r\nтретья\n", {"первая", "вторая", "третья"}},
      {"одна", {"одна"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // All cases share one moment and so one file name; without this, entries of the previous case
    // would remain in the file.
    QFile::remove(file);
    TextMemo memo;
    quorvel::common::WriteLogLineToFileAndMemo(QString::fromUtf8(c.text), QStringLiteral("P"),
                                               folder.dir.path() + QStringLiteral("/logs"), &memo, moment);
    QStringList stamped;
    for (const QString &entry : c.entries)
      stamped << stamp + entry;
    // The file is Windows-1251 and ends every entry with CR LF, the last one included; the memo
    // only separates entries with a newline.
    EXPECT_EQ(quorvel::common::fromWin1251(readBytes(file)), stamped.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    EXPECT_EQ(memo.text, stamped.join(u'\n'));
  }
}

TEST(StructuredLog, ProgramLogFileOfTheCommonLibrary)
{
  TempAppFolder folder;
  ProgramName name(QStringLiteral("Quorvel_PLN.exe"));
  const QDateTime moment(QDate(2024, 12, 1), QTime(7, 8, 9, 5));
  TextMemo memo;
  // This function halves at 99500 characters as well, leaving 49750 before the new line.
  memo.text = QString(99500, u'z');
  quorvel::common::WriteLogLineToFileAndMemo(QStringLiteral("выход"), QStringLiteral("Exit_"),
                                             folder.dir.path() + QStringLiteral("/logs"), &memo, moment);
  EXPECT_EQ(quorvel::common::fromWin1251(readBytes(folder.dir.filePath(QStringLiteral("logs/LogQUORVEL_PLN/Exit_01-дек-2024-07.log")))),
            QStringLiteral("01.12.2024 07:08:09:005 выход\r\n"));
  EXPECT_EQ(memo.text, QString(49750, u'z') + QStringLiteral("\n01.12.2024 07:08:09:005 выход"));

  // An empty folder means the Log folder beside the program folder.
  QTemporaryDir root;
  // The program folder is one level down so that the Log folder beside it still falls inside the
  // temporary folder and is removed with it.
  QDir(root.path()).mkdir(QStringLiteral("program"));
  quorvel::platform::ScopedAppFolderOverride program(root.filePath(QStringLiteral("program")));
  // With a null memo the line goes to the file alone.
  quorvel::common::WriteLogLineToFileAndMemo(QStringLiteral("x"), QStringLiteral("P"), QString(), nullptr, moment);
  EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("Log/LogQUORVEL_PLN/P01-дек-2024-07.log"))));
}
