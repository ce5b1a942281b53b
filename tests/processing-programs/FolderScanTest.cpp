#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/FileLocks.h"
#include "ForeignFile.h"
#include "processing-programs/FolderScan.h"

#include <unistd.h>

using namespace quorvel::processing_programs;
using quorvel::platform::ReadoutFileLock;

namespace {

struct Folder
{
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    QString file(const QString &name, const QByteArray &content = "data") const
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(content);
        return p;
    }
    QString folder(const QString &name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }
};

// A child process that keeps the file open for writing until it is told to end.
class Holder
{
public:
    explicit Holder(const QString &file)
    {
        m_child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$0\"; echo open; read x"), file});
        EXPECT_TRUE(m_child.waitForReadyRead(30000));
        EXPECT_EQ(m_child.readLine().trimmed(), "open");
    }
    ~Holder() { end(); }
    void end()
    {
        if (m_child.state() == QProcess::NotRunning)
            return;
        m_child.closeWriteChannel();
        EXPECT_TRUE(m_child.waitForFinished(30000));
    }

private:
    QProcess m_child;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

TEST(FolderScan, TempFileNames)
{
    const std::pair<const char *, bool> cases[] = {
        {"x.rdt", true},      {"x.TXT", true},       {"y.age", true},      {"tempz.001", true},
        {"TEMPZA.012", true}, {"x.AG", true},        {"x.TX", true},       {"Z", true},
        {"a.AGR", true},      {"x.dat", false},      {"readme", false},
        {"tempzx.001", false}, {"x.rdtx", false},   {"/tmp/a.rdt/readme", false}, {"C:\\Arc\\x.rdt", true},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(IsTempFileName(QString::fromUtf8(name)), expected) << name;
}

TEST(FolderScan, ReadyListStopsAt501)
{
    Folder f;
    for (int i = 0; i < 600; ++i)
        f.file(QStringLiteral("%1.RDT").arg(i, 4, 10, QLatin1Char('0')));
    QStringList ready, busy;
    ScanTempFileFolder(f.dir.path(), true, ready, busy);
    EXPECT_EQ(ready.size(), 501);
    EXPECT_TRUE(busy.isEmpty());
    EXPECT_EQ(QSet<QString>(ready.begin(), ready.end()).size(), 501);
}

// Files still being written go to the busy list: under the writers' lock, or open in another process. A
// second scan into the same lists adds no ready name twice.
TEST(FolderScan, BusyFilesAndRepeatedScans)
{
    Folder f;
    const QString done = f.file("done.rdt");
    const QString locked = f.file("locked.rdt");
    const QString open = f.file("sub/open.AGR");
    const QString hidden = f.file(".hidden.txt");
    f.file("notes.dat");
    ReadoutFileLock writer(locked);
    ASSERT_TRUE(writer.isLocked());
    Holder holder(open);

    QStringList ready, busy;
    ScanTempFileFolder(f.dir.path(), true, ready, busy);
    EXPECT_EQ(sorted(ready), sorted({done, hidden}));
    EXPECT_EQ(sorted(busy), sorted({locked, open}));
    EXPECT_FALSE(IsFileReady(open));
    EXPECT_TRUE(IsFileBusy(open));

    ScanTempFileFolder(f.dir.path(), true, ready, busy);
    EXPECT_EQ(sorted(ready), sorted({done, hidden}));
    EXPECT_EQ(busy.size(), 4);

    holder.end();
    EXPECT_TRUE(IsFileReady(open));
    EXPECT_FALSE(IsFileBusy(open));
    ready.clear();
    busy.clear();
    ScanTempFileFolder(f.dir.path(), true, ready, busy);
    EXPECT_EQ(sorted(ready), sorted({done, hidden, open}));
    EXPECT_EQ(busy, QStringList{locked});
}

// Without recursion a subfolder is an entry like a file: its name is tested, and it is never ready. A link
// to a folder is not followed even with recursion.
TEST(FolderScan, SubfoldersAndLinks)
{
    Folder f;
    const QString top = f.file("top.rdt");
    const QString sub = f.folder("sub.rdt");
    const QString inner = f.file("sub.rdt/inner.rdt");
    f.file("plain/deep.txt");
    const QString link = f.path("link.agr");
    ASSERT_EQ(::symlink(QFile::encodeName(f.path("plain")).constData(), QFile::encodeName(link).constData()), 0);

    QStringList ready, busy;
    ScanTempFileFolder(f.dir.path(), false, ready, busy);
    EXPECT_EQ(ready, QStringList{top});
    EXPECT_EQ(sorted(busy), sorted({sub, link}));

    ready.clear();
    busy.clear();
    ScanTempFileFolder(f.dir.path(), true, ready, busy);
    EXPECT_EQ(sorted(ready), sorted({top, inner, f.path("plain/deep.txt")}));
    EXPECT_EQ(busy, QStringList{link});

    QStringList all;
    ListFolderFiles(f.dir.path(), false, all);
    EXPECT_EQ(sorted(all), sorted({top, sub, f.path("plain"), link}));
    all.clear();
    ListFolderFiles(f.dir.path(), true, all);
    EXPECT_EQ(sorted(all), sorted({top, inner, f.path("plain/deep.txt"), link}));
}

TEST(FolderScan, MissingFolder)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("none");
    QStringList a, b;
    for (const auto &walk : {std::function<void()>([&] { ScanTempFileFolder(missing, true, a, b); }),
                             std::function<void()>([&] { ListFolderFiles(missing, true, a); })}) {
        try {
            walk();
            ADD_FAILURE() << "no error";
        } catch (const FolderScanError &e) {
            EXPECT_EQ(e.message(), "Dir argument does not exist!");
        }
    }
    EXPECT_FALSE(ClearTempFilesFolder(missing, true, false, true, false));
}

TEST(FolderScan, TimeStampOfTheFirstMatch)
{
    Folder f;
    f.file("b[1].txt");
    const QString file = f.file("a.rdt");
    QFile handle(file);
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 20, 30));
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
    handle.close();
    EXPECT_EQ(GetFileTimeStamp(file), when);
    EXPECT_EQ(GetFileTimeStamp(f.path("*.RDT")), when);
    EXPECT_EQ(GetFileTimeStamp(f.path("?.rdt")), when);
    EXPECT_NE(GetFileTimeStamp(f.path("b[1].txt")), GetFileTimeStamp(f.path("*.agr")));
    EXPECT_EQ(GetFileTimeStamp(f.path("*.agr")), QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime());
}

// The automatic program's clean-up: read-out files still being written, or completed since the scan, stay
// for the next pass; processed files nobody can take any more go; a read-out file not processed yet stays
// whatever keeps it from being taken (another user's file) and is reported; emptied subfolders go; the
// folder itself and other files stay.
TEST(FolderScan, CleanUpDeletesOnlyProcessedFiles)
{
    Folder f;
    const QString locked = f.file("locked.rdt");
    const QString late = f.file("late.rdt");
    const QString heldInSub = f.file("held/x.agr");
    const QString notes = f.file("notes.dat");
    f.folder("empty/deeper");
    const QString processed = f.file("done/00000001.AGA");
    const QString withErrors = f.file("done/TEMPZE.003");
    const QString foreign = f.file("dropped/241216_103015123_123.rdt");
    const QString foreignAgr = f.file("dropped/00000002.agr");
    for (const QString &file : {processed, withErrors, foreign, foreignAgr})
        ASSERT_TRUE(quorvel::testing::makeForeign(file));

    ReadoutFileLock writer(locked);
    ReadoutFileLock subWriter(heldInSub);
    QStringList ready, busy, left;
    const quorvel::testing::NoFileOverride asAnOrdinaryUser;
    {
        Holder holder(late);
        ScanTempFileFolder(f.dir.path(), true, ready, busy);
        EXPECT_TRUE(ready.isEmpty());
        EXPECT_EQ(sorted(busy), sorted({locked, late, heldInSub, processed, withErrors, foreign, foreignAgr}));
    }  // the writer of late.rdt finishes after the scan

    ClearTempFilesFolder(f.dir.path(), true, false, true, false, &left);
    for (const QString &stays : {locked, late, heldInSub, notes, foreign, foreignAgr})
        EXPECT_TRUE(QFile::exists(stays)) << stays.toStdString();
    EXPECT_EQ(sorted(left), sorted({foreign, foreignAgr}));
    EXPECT_FALSE(QFileInfo::exists(f.path("done")));
    EXPECT_FALSE(QFileInfo::exists(f.path("empty")));
    EXPECT_TRUE(QFileInfo(f.dir.path()).isDir());

    // Nothing is deleted without the files flag; with the remove flag an emptied tree goes entirely.
    Folder g;
    const QString keep = g.file("a/x.rdt");
    EXPECT_FALSE(ClearTempFilesFolder(g.dir.path(), true, false, false, true));
    EXPECT_TRUE(QFile::exists(keep));
}
