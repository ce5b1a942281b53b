// Finishing read-out files: renames that never replace, the age rule, writer locks, version stamps.
#include "common/Utils.h"
#include "readout/RdtCheck.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace quorvel::readout;

namespace {

class FilesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ctx.gst_LogFile = dir.filePath(QStringLiteral("job.log"));
    ctx.now = [this] { return now; };
  }
  QString make(const QString &name, const QByteArray &content = "data", int ageSeconds = 0)
  {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const time_t t = now.toSecsSinceEpoch() - ageSeconds;
    utimbuf times{t, t};
    ::utime(QFile::encodeName(path).constData(), &times);
    return path;
  }
  QTemporaryDir dir;
  ReadoutContext ctx;
  QDateTime now = QDateTime::currentDateTime();
};

TEST_F(FilesTest, RenameRemovesTildeAndNeverOverwrites)
{
  EXPECT_TRUE(RDTRenameFile(ctx, make(QStringLiteral("a.rdt"))).isEmpty());
  EXPECT_FALSE(QFile::exists(ctx.gst_LogFile));  // nothing logged

  const QString tmp = make(QStringLiteral("0001.~rdt"), "new");
  const QString msg = RDTRenameFile(ctx, tmp);
  EXPECT_EQ(msg, QStringLiteral("Файл архива %1 переименован в %2").arg(tmp, dir.filePath(QStringLiteral("0001.rdt"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("0001.rdt"))));

  const QString again = make(QStringLiteral("0001.~rdt"), "newer");
  EXPECT_EQ(RDTRenameFile(ctx, again),
            QStringLiteral("Файл архива %1 не переименован в %2").arg(again, dir.filePath(QStringLiteral("0001.rdt"))));
  QFile kept(dir.filePath(QStringLiteral("0001.rdt")));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("new"));
  EXPECT_TRUE(QFile::exists(again));

  // A "~" in a folder name is left alone.
  const QString inFolder = make(QStringLiteral("ar~c/0002.~AGR"));
  SRVRenameFile(ctx, inFolder);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ar~c/0002.AGR"))));
}

TEST_F(FilesTest, RenameFileArcFinishesOnlyOldUnlockedFiles)
{
  // Whole files: finishing only renames them; an AGR file, which has no tail to tell it whole, says that what
  // follows its last row may be missing.
  const QByteArray rdt = quorvel::testing::wholeRdtFile();
  const QByteArray agr = "[DATA]\r\nM\tArchiv 3\t1\tEK270\r\n#\tVb\r\nE\tm3\r\nO\tD\r\n1.5\r\n";
  make(QStringLiteral("young.~rdt"), rdt, 30);
  make(QStringLiteral("old.~rdt"), rdt, 120);
  make(QStringLiteral("~0003.AGR"), agr, 120);
  const QString busy = make(QStringLiteral("busy.~rdt"), rdt, 600);
  ReadoutFileLock writer(busy);
  ASSERT_TRUE(writer.isLocked());
  EXPECT_TRUE(isReadoutFileLocked(busy));

  QString msg;
  RenameFileArc(ctx, dir.path(), QStringLiteral("*.~*"), 1, msg);
  RenameFileArc(ctx, dir.path(), QStringLiteral("~*.*"), 1, msg);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("young.~rdt"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("old.rdt"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("0003.AGR"))));
  EXPECT_TRUE(QFile::exists(busy));
  EXPECT_TRUE(msg.contains(QStringLiteral("0003.AGR")));
  EXPECT_EQ(quorvel::testing::readBytes(dir.filePath(QStringLiteral("0003.AGR"))), agr + "\r\n;CUTOFF=0\r\n");

  // A temporary name that is no regular file (a link to a device without end) is neither read nor renamed.
  const QString zero = dir.filePath(QStringLiteral("zero.~rdt"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.~AGR"))));
  RenameFileArc(ctx, dir.path(), QStringLiteral("zero.~*"), -1, msg);
  EXPECT_TRUE(msg.contains(QStringLiteral("Незавершённый файл архива %1 не закончен: это не обычный файл.").arg(zero)))
      << msg.toStdString();
  EXPECT_TRUE(QFileInfo(zero).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("zero.rdt"))));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("zero.AGR"))));

  // Two minutes later the young file is old; the writer's file once it lets go.
  now = now.addSecs(120);
  RenameFileArc(ctx, dir.path(), QStringLiteral("*.~*"), 1, msg);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("young.rdt"))));
  EXPECT_TRUE(QFile::exists(busy));
}

TEST_F(FilesTest, UniqueNamesAndVersions)
{
  ctx.gre_Settings.mst_ArcFilePath = dir.path();
  const QString first = GetUniqueName(ctx);
  EXPECT_TRUE(first.endsWith(QStringLiteral(".AGR")));
  EXPECT_EQ(QFileInfo(first).completeBaseName().size() <= 8, true);
  make(QFileInfo(first).completeBaseName() + QStringLiteral(".AGE"));
  EXPECT_NE(QFileInfo(GetUniqueName(ctx)).completeBaseName(), QFileInfo(first).completeBaseName());

  // Without the analysis program beside it the reader stamps its own version and "?".
  EXPECT_EQ(GetQuorvelAnalizVersion(dir.path()), GetApplicationVersion() + QLatin1Char('?'));
  EXPECT_EQ(GetApplicationVersion(), quorvel::common::SuiteVersionText());
  // A program of the suite carries its version block.
  QFile::copy(QCoreApplication::applicationFilePath(), dir.filePath(QStringLiteral("Quorvel")));
  EXPECT_EQ(GetQuorvelAnalizVersion(dir.path()), quorvel::common::SuiteVersionText());
  TFileInfo info(dir.filePath(QStringLiteral("Quorvel")));
  EXPECT_TRUE(info.GetFileVersion());
  EXPECT_EQ(info.FileType(), QStringLiteral("Application"));
  TFileInfo plain(make(QStringLiteral("plain.txt")));
  EXPECT_FALSE(plain.GetFileVersion());
  EXPECT_TRUE(plain.VersionString().isEmpty());
  EXPECT_EQ(plain.FileExt(), QStringLiteral(".txt"));
  EXPECT_THROW(TFileInfo(dir.filePath(QStringLiteral("missing"))), std::system_error);
  EXPECT_EQ(GetApplicationBuildDate().size(), 10);
}

}  // namespace

TEST(ReadoutFiles, TextBytesAreWindows1251AndRawBytesStay)
{
  // Program texts: the whole Cyrillic alphabet, Ё and ё included; device answers keep their bytes.
  EXPECT_EQ(ReadoutTextBytes(QStringLiteral("[АяЁё№]")), QByteArray("[\xC0\xFF\xA8\xB8\xB9]"));
  EXPECT_EQ(ReadoutTextBytes(QStringLiteral("АяЁё№")), QByteArray("\xC0\xFF\xA8\xB8\xB9"));
  EXPECT_EQ(ReadoutTextBytes(QString(QChar(0xB0)) + QChar(0x02)), QByteArray("\xB0\x02"));
  EXPECT_EQ(ReadoutTextBytes(QString(QChar(0xC0)) + QChar(0xB0) + u'A'), QByteArray("\xC0\xB0" "A"));
}
