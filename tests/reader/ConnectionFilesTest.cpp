/*
 * Checks how ProcessingProcess files read-outs under a target folder and reports what became of
 * them. The fixture joins a processing database, the library readers, a login state and a counter
 * of postDataChanged calls into one services object. A test writes raw bytes into a source folder,
 * passes the paths in, then compares the returned FiledFile list with what lies on disk. The user
 * and the configured database decide beforehand whether anything is processed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "QuickReadSupport.h"
#include "common/ConnectParams.h"
#include "common/QuorvelIni.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "reader/ConnectionFiles.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

struct Filing : QuickReadDb {
  Filing()
  {
    common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("LOGDir"), app.dir.filePath(QStringLiteral("Log")));
    processing::RegisterLibraryReaders(readers);
    pdb.useDatabaseOf(db);
    services.entry = &entry;
    services.login = &login;
    services.postDataChanged = [this] { ++posts; };
    arc = app.dir.filePath(QStringLiteral("ARC"));
    QDir().mkpath(arc);
    obs = app.dir.filePath(QStringLiteral("Obs"));  // no final separator
  }
  QString file(const QString &name, const QByteArray &bytes = "not a read-out\r\nCRC 1")
  {
    const QString path = arc + u'/' + name;
    testsupport::writeBytes(path, bytes);
    return path;
  }
  // Lists the device's folder, so filed(false, 123456) reads Obs/Awfully/№ 123456. A folder that
  // does not exist gives an empty list, not an error.
  QStringList filed(bool ok, qint64 number) const
  {
    return QDir(obs + (ok ? QStringLiteral("/Happily/№ ") : QStringLiteral("/Awfully/№ ")) + QString::number(number))
        .entryList(QDir::Files);
  }

  processing::ProcessingDatabase pdb;
  processing::ReaderRegistry readers;
  // Built from pdb and readers, so it has to stay declared below both.
  processing::ProcessingEntry entry{pdb, readers};
  common::LoginState login;
  ConnectionFilesServices services;
  QString arc, obs;
  int posts = 0;
};

}  // namespace

TEST(ConnectionFiles, EmptyListStillTellsTheAnalysisProgram)
{
  Filing f;
  EXPECT_TRUE(ProcessingProcess({}, f.obs, f.services).isEmpty());
  EXPECT_EQ(f.posts, 1);
  // With nothing to file, the target folder is not even created, although the one post is still
  // sent.
  EXPECT_FALSE(QFileInfo::exists(f.obs));
}

TEST(ConnectionFiles, FilesOfOneDeviceShareTheirFolder)
{
  Filing f;
  const QString first = f.file(QStringLiteral("230101_000000000_123456.rdt"));
  const QString second = f.file(QStringLiteral("230101_000000001_123456.rdt"));
  const QList<FiledFile> filed = ProcessingProcess({first, second}, f.obs, f.services);
  ASSERT_EQ(filed.size(), 2);
  // The default bytes are no read-out, so the file goes to the Awfully branch; the number 123456
  // in both names leads to one common folder.
  EXPECT_FALSE(filed[0].ok);
  EXPECT_EQ(QFileInfo(filed[0].target).dir(), QFileInfo(filed[1].target).dir());
  EXPECT_EQ(f.filed(false, 123456).size(), 2);
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_EQ(f.posts, 1);

  // The same read-out filed again keeps the copy already there and takes a free name beside it.
  const QString again = f.file(QStringLiteral("230101_000000000_123456.rdt"), "second copy");
  const QList<FiledFile> twice = ProcessingProcess({again}, f.obs, f.services);
  ASSERT_EQ(twice.size(), 1);
  EXPECT_NE(twice[0].target, filed[0].target);
  // Two files from the first call plus the renamed repeat make three; the bytes read next prove
  // that the first copy was not overwritten.
  EXPECT_EQ(f.filed(false, 123456).size(), 3);
  EXPECT_EQ(testsupport::readBytes(filed[0].target), QByteArray("not a read-out\r\nCRC 1"));
}

// A file the processing rejects is filed as rejected with the processing's text; a stored one as processed.
TEST(ConnectionFiles, EachFileSaysWhatTheProcessingMadeOfIt)
{
  Filing f;
  const QString empty = f.file(QStringLiteral("230101_000000000_123456.rdt"), "[Application]\r\nName=QUORVEL_RDM\r\n");
  const QList<FiledFile> filed = ProcessingProcess({empty}, f.obs, f.services);
  ASSERT_EQ(filed.size(), 1);
  EXPECT_EQ(filed[0].fate, FileFate::Rejected);
  EXPECT_FALSE(filed[0].text.isEmpty());
  EXPECT_EQ(FiledFileLine(filed[0]), QStringLiteral("Файл %1 отклонён обработкой: ").arg(QFileInfo(filed[0].target).fileName()) +
                                         filed[0].text);
  // A processed file's line shows only the file name, b.rdt without its folder a, and adds no
  // reason.
  EXPECT_EQ(FiledFileLine(FiledFile{QStringLiteral("a/b.rdt"), QString(), true, FileFate::Processed, {}}),
            QStringLiteral("Файл b.rdt обработан"));
}

TEST(ConnectionFiles, OnlyTheAdministratorProcessesOnTheServerDatabase)
{
  Filing f;
  // The open database is entered as the server one and the local entry points elsewhere, so the
  // operator is refused: nothing is returned or posted, and the source file stays where it was.
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerDatabase"), f.dbFile);
  common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"),
                           f.app.dir.filePath(QStringLiteral("other.fdb")));
  f.login.CurrentSequrityUser = QStringLiteral("operator");
  const QString file = f.file(QStringLiteral("230101_000000000_123456.rdt"));
  EXPECT_TRUE(ProcessingProcess({file}, f.obs, f.services).isEmpty());
  EXPECT_EQ(f.posts, 0);
  EXPECT_TRUE(QFileInfo::exists(file));
}
