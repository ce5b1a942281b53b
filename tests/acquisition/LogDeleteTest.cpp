// Housekeeping of the communication manager on files of a temporary folder.

#include "acquisition/manager/LogDelete.h"

#include "common/DateWindows.h"
#include "readout/ReadoutFiles.h"
#include "readout/RdtCheck.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quorvel::acquisition;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::readBytes;

namespace {

// Taken once, so file times, the time passed to the calls and the clock of the log agree exactly,
// and no age shifts while a test runs.
const QDateTime kNow = QDateTime::currentDateTime();

// Creates a file with the given content and age. The time is set after closing and reopening,
// because writing the data would set it to the present again; ReadWrite reopens without cutting
// the content off.
void makeFile(const QDir &dir, const QString &name, const QDateTime &modified, const QByteArray &bytes = "data")
{
  QFile f(dir.filePath(name));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Sorted by name, with hidden files included, so a comparison with the full expected list also
// reveals files that should not be there. Subfolders are not listed.
QStringList names(const QDir &dir)
{
  return dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

using quorvel::testing::sealed;

// The first section of a file has no line break in front; the sections appended to it bring their
// own.
const QByteArray kHead = sealed("[Application] \r\nQuorvelRelease=3\r\nApplVersion=1.0\r\n", true);
const QByteArray kValues = sealed("\r\n[Device Param]\r\n1:180.0(12345678)\r\n");
// An RDT file of whole sections.
const QByteArray kWholeRdt = quorvel::testing::wholeRdtFile();

// The files worked on lie in a folder of their own, apart from the program folder, so the log does
// not turn up in names(). The order of the members counts: dir is made from the path of arc.
struct Housekeeping : ::testing::Test {
  TempAppFolder program;
  QTemporaryDir arc;
  QDir dir{arc.path()};
  TStructuredLog log{[] { return kNow; }};
  // The closing slash is part of the folder argument given to the functions under test.
  QString folder() const { return arc.path() + u'/'; }
};

}  // namespace

TEST_F(Housekeeping, LeftoverReadoutFilesAreFinished)
{
  // The age limit of 30 is in minutes: a file one hour old is past it, while the one changed 60
  // seconds ago is not.
  const QDateTime old = kNow.addSecs(-3600);
  makeFile(dir, QStringLiteral("~1234.rdt"), old, kWholeRdt);
  makeFile(dir, QStringLiteral("1235.~rdt"), old, kWholeRdt);
  makeFile(dir, QStringLiteral("~~99.rdt"), old, kWholeRdt);
  makeFile(dir, QStringLiteral("~fresh.rdt"), kNow.addSecs(-60), kWholeRdt);
  makeFile(dir, QStringLiteral("~future.rdt"), kNow.addDays(2), kWholeRdt);
  makeFile(dir, QStringLiteral("~taken.rdt"), old, kWholeRdt);
  makeFile(dir, QStringLiteral("taken.rdt"), old, "already there");
  makeFile(dir, QStringLiteral("~busy.rdt"), old, kWholeRdt);
  // Held until the end of the test, so the housekeeping finds the file in use although it is old
  // enough.
  const quorvel::readout::ReadoutFileLock writer(dir.filePath(QStringLiteral("~busy.rdt")));
  ASSERT_TRUE(writer.isLocked());

  // The first pattern finds a tilde at the start of the name, the second one at the start of the
  // extension; a leftover file may have either.
  RenameFileArc(folder(), QStringLiteral("~*.*"), 30, QStringLiteral("~"), log, true, kNow);
  RenameFileArc(folder(), QStringLiteral("*.~*"), 30, QStringLiteral("~"), log, true, kNow);
  // One tilde goes per file, so ~~99.rdt becomes ~99.rdt, and the second pattern does not match
  // that name. A file dated in the future, a locked one and one whose target name exists all stay.
  EXPECT_EQ(names(dir), (QStringList{QStringLiteral("1234.rdt"), QStringLiteral("1235.rdt"), QStringLiteral("taken.rdt"),
                                     QStringLiteral("~99.rdt"), QStringLiteral("~busy.rdt"), QStringLiteral("~fresh.rdt"),
                                     QStringLiteral("~future.rdt"), QStringLiteral("~taken.rdt")}));
  // The existing target keeps its content; a finished file does not replace it.
  EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("taken.rdt"))), QByteArray("already there"));

  const QString logText = QString::fromUtf8(readBytes(log.GetStructuredLogFileName()));
  EXPECT_TRUE(logText.contains(QStringLiteral("Файл архива %1 переименован в %2")
                                   .arg(dir.filePath(QStringLiteral("~1234.rdt")), dir.filePath(QStringLiteral("1234.rdt")))));
  EXPECT_TRUE(logText.contains(QStringLiteral("Файл архива %1 не переименован в %2")
                                   .arg(dir.filePath(QStringLiteral("~taken.rdt")), dir.filePath(QStringLiteral("taken.rdt")))));
}

TEST_F(Housekeeping, TildeInTheFolderIsNotTouched)
{
  // The function gets a full path, so the tilde of the folder comes before that of the file. Only
  // the one in the file name may go, or the target would lie in a folder that does not exist.
  ASSERT_TRUE(dir.mkdir(QStringLiteral("ARC~1")));
  const QDir sub(dir.filePath(QStringLiteral("ARC~1")));
  makeFile(sub, QStringLiteral("~77.rdt"), kNow.addDays(-1));
  const QString message = SRVRenameFile(sub.filePath(QStringLiteral("~77.rdt")), log, false);
  EXPECT_EQ(names(sub), QStringList{QStringLiteral("77.rdt")});
  // The message of a failed renaming has the word "не" in it, so its absence marks success.
  EXPECT_TRUE(message.startsWith(QStringLiteral("Файл архива")) && !message.contains(QStringLiteral(" не ")));
  EXPECT_FALSE(QFile::exists(log.GetStructuredLogFileName()));  // debug switch off
  // With no tilde in the file name there is nothing to do and no message, even though the folder
  // still has one.
  EXPECT_EQ(SRVRenameFile(sub.filePath(QStringLiteral("77.rdt")), log, true), QString());
}

TEST_F(Housekeeping, OldLogFilesAreDeleted)
{
  // With a limit of 7 days only a.log is old enough and of the right kind; e.txt is just as old
  // but does not match the pattern.
  makeFile(dir, QStringLiteral("a.log"), kNow.addDays(-10));
  makeFile(dir, QStringLiteral("b.log"), kNow.addDays(-2));
  makeFile(dir, QStringLiteral("c.log"), kNow.addSecs(-5));
  makeFile(dir, QStringLiteral("d.log"), kNow.addDays(1));
  makeFile(dir, QStringLiteral("e.txt"), kNow.addDays(-10));
  QString threshold;
  DeleteFilesOlderThan(folder(), QStringLiteral("*.log"), 7, threshold, kNow);
  // The limit used is handed back as text through the reference argument.
  EXPECT_EQ(threshold, kNow.addDays(-7).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  EXPECT_EQ(names(dir), (QStringList{QStringLiteral("b.log"), QStringLiteral("c.log"), QStringLiteral("d.log"),
                                     QStringLiteral("e.txt")}));
  // With 0 days the limit is the present moment: b.log and even the five-second-old c.log go,
  // while d.log from tomorrow stays.
  DeleteFilesOlderThan(folder(), QStringLiteral("*.log"), 0, threshold, kNow);  // everything before now
  EXPECT_EQ(names(dir), (QStringList{QStringLiteral("d.log"), QStringLiteral("e.txt")}));

  // A missing file is reported by the empty date, not by an error.
  EXPECT_EQ(GetFileDateTime(dir.filePath(QStringLiteral("gone.log"))), quorvel::common::GetEmptyDate());
}

// A reader ended by force leaves its file cut anywhere: it keeps its whole sections and is finished with the
// section that says what was cut, or goes when no section with data is whole; other devices' files and files
// still being written stay.
TEST_F(Housekeeping, AnUnfinishedFileOfAnEndedReaderKeepsItsWholeSections)
{
  const QByteArray &head = kHead, &values = kValues;
  const QByteArray archive = sealed("\r\n[Archive 3]\r\n(1)(2)(2026-12-01,10:00:00)\r\n(2)(3)(2026-12-01,11:00:00)\r\n");
  // One digit is changed after sealing, so length and layout are intact and only the check of the
  // section's trailer can tell that it is damaged.
  const QByteArray broken = QByteArray(archive).replace("(3)", "(4)");
  const struct {
    const char *name;
    QByteArray bytes;
    // Counts the head too. The first file has head, values and one archive whole, hence 3, and the
    // damaged archive lowers the second to 2. The fourth has only its head whole, which holds no
    // data, so the file goes.
    int sectionsKept;  // -1: removed
  } cases[] = {{"260101_000000001_12345678.~rdt", head + values + archive + "\r\n[Archive 3]\r\n(3)(4", 3},
               {"260101_000000002_12345678.~rdt", head + values + broken, 2},
               {"260101_000000003_12345678.~rdt", head + values + archive, 3},
               {"260101_000000004_12345678.~rdt", head + "\r\n[Device Param]\r\n1:18", -1},
               {"260101_000000005_12345678.~rdt", head.left(20), -1}};
  // The files are dated now: finishing the files of an ended reader does not wait for any age.
  for (const auto &c : cases)
    makeFile(dir, QString::fromLatin1(c.name), kNow, c.bytes);
  // The content is the same as that of a file which is removed; only the device number at the end
  // of the name keeps this one.
  makeFile(dir, QStringLiteral("260101_000000006_87654321.~rdt"), kNow, head.left(20));
  makeFile(dir, QStringLiteral("260101_000000007_12345678.~rdt"), kNow, head.left(20));
  // The right device, but the lock shows that a writer is still at work, so the file is left
  // alone.
  const quorvel::readout::ReadoutFileLock writer(dir.filePath(QStringLiteral("260101_000000007_12345678.~rdt")));
  ASSERT_TRUE(writer.isLocked());

  const QStringList messages = FinishReaderFiles(folder(), "12345678", "Quorveleader_99", log);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString unfinished = dir.filePath(QString::fromLatin1(c.name));
    const QString finished = QString(unfinished).remove(u'~');
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    if (c.sectionsKept < 0) {
      EXPECT_FALSE(QFileInfo::exists(finished));
      EXPECT_TRUE(messages.contains(QStringLiteral("Незавершённый файл архива %1 считывателя Quorveleader_99 удалён: в нём "
                                                   "нет целых разделов с данными.")
                                        .arg(unfinished)))
          << messages.join('\n').toStdString();
      continue;
    }
    ASSERT_TRUE(QFileInfo::exists(finished));
    // One trailer more than the sections kept, because the added section about the cut is sealed
    // like the others. It is added even to the third file, which ends exactly at a section's end.
    EXPECT_EQ(quorvel::testing::verifyTrailers(readBytes(finished)), c.sectionsKept + 1);
    EXPECT_TRUE(readBytes(finished).contains("\r\n[Cut off]\r\n"));
    // The message counts sections with data, so the head is taken off: 3 kept sections are
    // reported as 2.
    EXPECT_TRUE(messages.contains(QStringLiteral("Незавершённый файл архива %1 считывателя Quorveleader_99 закончен целыми "
                                                 "разделами: %2.")
                                      .arg(unfinished)
                                      .arg(c.sectionsKept - 1)))
        << messages.join('\n').toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("260101_000000006_87654321.~rdt"))));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("260101_000000007_12345678.~rdt"))));
  // The caller gets the messages as a list, and the same texts must be in the log.
  const QString logText = QString::fromUtf8(readBytes(log.GetStructuredLogFileName()));
  for (const QString &m : messages)
    EXPECT_TRUE(logText.contains(m)) << m.toStdString();
}

// What a reader killed or stopped by a full disk left, older than the housekeeping's age: an RDT file keeps
// its whole sections, the section of what was cut and its tail, an AGR file its whole rows after the head and
// the line of what was cut, one with nothing whole is
// removed, a whole AGR file with its tail stays as it is, a file of another kind is only renamed; what was
// cut or removed is logged whatever the debug switch.
TEST_F(Housekeeping, FilesCutShortAreFinishedWithWhatIsWhole)
{
  const QDateTime old = kNow.addSecs(-3600);
  const QByteArray agrHead = "[DATA]\r\nM\tArchiv 3\t12345678\tEK270\r\n;\r\n#\tVb\tVm\r\nE\tm3\tm3\r\nO\tD\tD\r\n";
  const QByteArray rows = "10.5\t11.5\r\n12.5\t13.5\r\n";
  // The tail holds the checksum of everything before it, head and rows, which marks the file as
  // complete.
  const QByteArray withTail = agrHead + rows + "\r\nCRC " + QByteArray::number(quorvel::testing::bitCrc16Usb(agrHead + rows));
  // For the RDT file kept is only the beginning of the result, for the others it is the whole of
  // it. The cut row "14.5\t1" has no line end and counts as lost: 4 + 1 + 1 = 6 bytes, hence
  // CUTOFF=6. A head without rows, whole or cut, leaves nothing to keep.
  const struct {
    const char *name;
    QByteArray bytes;
    QByteArray kept;  // empty: removed
  } cases[] = {{"260101_000000001_12345678.~rdt", kWholeRdt + "\r\n[Archive3]\r\n(1)(2)(2026-", kWholeRdt},
               {"00000001.~AGR", agrHead + rows + "14.5\t1", agrHead + rows + "\r\n;CUTOFF=6\r\n"},
               {"00000002.~AGR", agrHead.left(30), {}},
               {"00000003.~AGR", agrHead, {}},
               {"00000004.~AGR", withTail, withTail},
               {"00000005.~txt", "a\tb", "a\tb"}};
  for (const auto &c : cases)
    makeFile(dir, QString::fromLatin1(c.name), old, c.bytes);
  // The debug switch is off here, so the messages found below are those written regardless of it.
  RenameFileArc(folder(), QStringLiteral("*.~*"), 30, QStringLiteral("~"), log, false, kNow);
  const QString logText = QString::fromUtf8(readBytes(log.GetStructuredLogFileName()));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString unfinished = dir.filePath(QString::fromLatin1(c.name));
    const QString finished = QString(unfinished).remove(u'~');
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    if (c.kept.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(finished));
      EXPECT_TRUE(logText.contains(QStringLiteral("Незавершённый файл архива %1 удалён: в нём нет целых строк с данными.")
                                       .arg(unfinished)))
          << logText.toStdString();
      continue;
    }
    const QByteArray bytes = readBytes(finished);
    if (QString::fromLatin1(c.name).endsWith(QLatin1String("rdt"))) {
      // The whole sections, then the one of what was cut.
      QByteArray body;
      // Head, one section with data and the section about the cut make 3 trailers, while the
      // message below counts only the data section and says 1.
      EXPECT_EQ(quorvel::testing::verifyTrailers(bytes, &body), 3);
      // The number is the length of the lost text: 2 for the line break, 10 for [Archive3], 2 for
      // the next break, 3 + 3 for (1)(2) and 6 for (2026- make 26. The name of the cut section and
      // the start of its row follow.
      EXPECT_TRUE(body.startsWith(c.kept + "\r\n[Cut off]\r\n26;[Archive3]\r\n#(")) << body.constData();
      EXPECT_TRUE(logText.contains(QStringLiteral("Незавершённый файл архива %1 закончен целыми разделами: 1.").arg(unfinished)));
    } else {
      // Compared byte for byte, so the file with its tail must not gain a cut-off line, and the
      // text file must not be shortened to whole lines.
      EXPECT_EQ(bytes, c.kept);
    }
  }
  // The two whole rows are counted, without the head lines and the cut row.
  EXPECT_TRUE(logText.contains(
      QStringLiteral("Незавершённый файл архива %1 закончен целыми строками: 2.").arg(dir.filePath(QStringLiteral("00000001.~AGR")))));
}
