/*
 * Checks the parts of manual processing that need no window: reading the program arguments,
 * building and filtering the file tree, finding the file to view, running the ticked files, and
 * the texts for times and rates. The tree tests write small files that name a device, since
 * BuildFileTree groups files by folder and then by device number. The run tests build a tree, tick
 * nodes and pass hooks to ProcessTickedFiles, so the processing step is played by a lambda while
 * the files are really moved on disk. Tree and list are both changed by a run and are therefore
 * checked together.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/FileLocks.h"
#include "processing-programs/ManualProcessing.h"
#include "processing/ProcessedFileNames.h"
#include "common/IniTestSupport.h"
#include "support/ProgramFolder.h"

using namespace quorvel::processing_programs;
using quorvel::processing::LogColour;
using quorvel::testsupport::writeBytes;
using F = quorvel::processing::TProcessedFileFilter;

namespace {

// Read-out files that name device 123405678 (a LIS-100 number has its fifth digit from the right zeroed) in the way of their kind.
QByteArray deviceText(const QString &name)
{
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return "[DEVICE]\r\nDevice number 123405678\r\n";
    // The stored number is 123415678; its fifth digit from the right is 1 and becomes 0, which
    // gives 123405678. All kinds of file thus end up under the same device node.
    if (name.contains(QLatin1String("tempz"), Qt::CaseInsensitive))
        return "[COMMONDATA]\r\nl=123415678\r\n";
    return "[DATA]\r\nM\tArchiv (7)\t123405678\tEK270\r\n";
}

// A temporary directory for one test, removed with all its files when the object goes out of
// scope.
struct Folder
{
    QTemporaryDir dir;
    QString file(const QString &name, const QByteArray &bytes = {}) const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        // Tests for null and not for empty: leaving the argument out gives the text that suits the
        // file's name, while contents passed in are written as they are.
        writeBytes(path, bytes.isNull() ? deviceText(name) : bytes);
        return path;
    }
};

QStringList fileTexts(const TmpFileTree &tree)
{
    // Flattens the tree to "device/file" lines. A folder without devices adds nothing, so tests
    // that care about such folders look at the folder list or nodeCount() as well.
    QStringList list;
    for (const TmpFolderNode &f : tree.folders)
        for (const TmpDeviceNode &d : f.devices)
            for (const TmpFileNode &n : d.files)
                list << d.text + u'/' + n.text;
    return list;
}

}  // namespace

TEST(ManualProcessingArguments, TypeAndPasswordFromTheirPlacesOrTheEnvironment)
{
    // A value inherited from the environment would show up as the password in the cases that
    // expect none.
    qunsetenv(kEncwordEnvironment);
    // The type is taken only from the first argument and the password only from the second, each
    // with its prefix in lower case. Swapped or differently cased arguments are passed over, and
    // the type falls back to the default given in the call.
    struct Case
    {
        QStringList args;
        QString type, encword;
    } cases[] = {
        {{}, "LocalFB", ""},
        {{"dbtype\\ServerFB", "encword\\abc="}, "ServerFB", "abc="},
        {{"DBTYPE\\ServerFB", "Encword\\abc="}, "LocalFB", ""},
        {{"encword\\abc=", "dbtype\\ServerFB"}, "LocalFB", ""},
    };
    for (const Case &c : cases) {
        const ProgramArguments a = ParseProgramArguments(c.args, "LocalFB");
        EXPECT_EQ(a.dbType, c.type) << c.args.join(' ').toStdString();
        EXPECT_EQ(a.encryptedPassword, c.encword) << c.args.join(' ').toStdString();
    }
    // The environment steps in when the second argument is missing or has nothing after the
    // backslash; an argument with a value wins over it.
    qputenv(kEncwordEnvironment, "fromenv=");
    EXPECT_EQ(ParseProgramArguments({"dbtype\\ServerFB"}, "LocalFB").encryptedPassword, "fromenv=");
    EXPECT_EQ(ParseProgramArguments({"dbtype\\ServerFB", "encword\\x"}, "LocalFB").encryptedPassword, "x");
    EXPECT_EQ(ParseProgramArguments({"dbtype\\ServerFB", "encword\\"}, "LocalFB").encryptedPassword, "fromenv=");
    qunsetenv(kEncwordEnvironment);
}

TEST(ManualProcessingTree, FiltersShowTheFilesOfTheirState)
{
    Folder f;
    // The .rdt file holds just "x", so its device number can only come from its name. The .agx
    // file gets the same text as A.AGR and still yields no device, so its extension is what keeps
    // it out.
    const QStringList list{f.file("A.AGR"),    f.file("b.aga"),      f.file("c.AGE"),      f.file("x.agx"),
                           f.file("d.txt"),    f.file("240515120000_RDT_123405678.rdt", "x"), f.file("tempza.001"),
                           f.file("tempz.002"), f.file("TEMPZE.003")};
    const QString dev = kDeviceNodePrefix + "123405678/";
    // For .ag? files the last letter carries the state, and for tempz files the letter after the
    // z: none or r is unprocessed, a is processed, e is processed with errors. The .txt and .rdt
    // names carry no state, so they appear under each of these filters. Shown names are in lower
    // case.
    struct Case
    {
        F filter;
        QStringList files;
    } cases[] = {
        {F::ftfAll,
         {"a.agr", "b.aga", "c.age", "d.txt", "240515120000_rdt_123405678.rdt", "tempza.001", "tempz.002", "tempze.003"}},
        {F::ftfNonProcessed, {"a.agr", "d.txt", "240515120000_rdt_123405678.rdt", "tempz.002"}},
        {F::ftfProcessedWithErrors, {"c.age", "d.txt", "240515120000_rdt_123405678.rdt", "tempze.003"}},
        {F::ftfProcessed, {"b.aga", "d.txt", "240515120000_rdt_123405678.rdt", "tempza.001"}},
    };
    for (const Case &c : cases) {
        QStringList expected;
        for (const QString &name : c.files)
            expected << dev + name;
        const TmpFileTree tree = BuildFileTree(list, c.filter);
        EXPECT_EQ(fileTexts(tree), expected) << int(c.filter);
        ASSERT_EQ(tree.folders.size(), 1);
        EXPECT_EQ(tree.folders[0].text, f.dir.path() + '/');
    }
    // x.agx names no device: under "Все" only its folder node shows, under the other filters nothing.
    EXPECT_EQ(BuildFileTree({list[3]}, F::ftfAll).folders.size(), 1);
    EXPECT_EQ(BuildFileTree({list[3]}, F::ftfAll).nodeCount(), 1);
    EXPECT_TRUE(BuildFileTree({list[3]}, F::ftfNonProcessed).folders.isEmpty());
    EXPECT_TRUE(BuildFileTree(list, F::ftfNoRename).folders.isEmpty());
}

TEST(ManualProcessingTree, DevicesFoldersDuplicatesAndCancel)
{
    Folder f;
    const QString a = f.file("one/A.AGR");
    const QString b = f.file("one/B.AGR", "[DATA]\r\nM\tArchiv (7)\t777\tEK270\r\n");
    const QString none = f.file("two/N.AGR", "nothing");
    // Two files of different devices in one folder, one file without a device in another, and the
    // first file listed again.
    const TmpFileTree tree = BuildFileTree({a, b, none, a}, F::ftfAll);
    ASSERT_EQ(tree.folders.size(), 2);
    EXPECT_EQ(tree.folders[0].text, f.dir.filePath("one/"));
    ASSERT_EQ(tree.folders[0].devices.size(), 2);
    EXPECT_EQ(tree.folders[0].devices[0].text, kDeviceNodePrefix + "123405678");
    EXPECT_EQ(tree.folders[0].devices[0].files.size(), 2);  // listed twice, shown twice
    EXPECT_EQ(tree.folders[0].devices[0].files[0].fileName, a);
    EXPECT_TRUE(tree.folders[1].devices.isEmpty());  // listed, no device: folder only
    // Two folders, two devices and three files, the repeated one counted twice: seven nodes.
    EXPECT_EQ(tree.nodeCount(), 2 + 2 + 3);

    // The callback asks for a stop the second time it is called. The tree comes back empty, not
    // half built.
    int asked = 0;
    EXPECT_TRUE(BuildFileTree({a, b}, F::ftfAll, [&] { return ++asked == 2; }).folders.isEmpty());

    QStringList files;
    EXPECT_TRUE(AddTmpFile(files, a));
    // A.AGR in lower case counts as the same file and is refused as a duplicate; readme.doc below
    // is refused for its kind. Neither changes the list.
    EXPECT_FALSE(AddTmpFile(files, a.toLower() == a ? a : a.toLower()));
    EXPECT_FALSE(AddTmpFile(files, f.file("readme.doc", "x")));
    EXPECT_EQ(files, QStringList{a});
}

TEST(ManualProcessingViewer, MissingAgrFallsBackToItsProcessedNames)
{
    Folder f;
    const QString folder = f.dir.path() + '/';
    f.file("x.age", "e");
    EXPECT_EQ(ResolveViewedFile(folder, "x.agr"), folder + "x.age");
    // Both x.aga and x.age exist from here on, and the one processed without errors is preferred.
    f.file("x.aga", "a");
    EXPECT_EQ(ResolveViewedFile(folder, "x.agr"), folder + "x.aga");
    f.file("tempze.004", "z");
    EXPECT_EQ(ResolveViewedFile(folder, "tempz.004"), folder + "tempze.004");
    f.file("Real.AGR", "r");
    EXPECT_EQ(ResolveViewedFile(folder, "Real.AGR"), folder + "Real.AGR");
    // Caught by hand and not with EXPECT_THROW, because the message matters: it gives the name
    // with "?" for the last letter, as more than one name was tried.
    try {
        ResolveViewedFile(folder, "y.agr");
        FAIL() << "no error";
    } catch (const quorvel::common::Error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Не найден файл " + folder + "y.ag?");
    }
}

TEST(ManualProcessingRun, TicksMovesAndUnticks)
{
    Folder f;
    const QString obs = f.dir.filePath("Obs/Arc~");  // no trailing separator: joined with one
    QStringList list{f.file("in/A.AGR"), f.file("in/B.AGR"), f.file("in/N.txt")};
    TmpFileTree tree = BuildFileTree(list, F::ftfAll);
    ASSERT_EQ(tree.folders.size(), 1);
    EXPECT_EQ(CountTickedFiles(tree), 0);
    // The three numbers are the indexes of folder, device and file; -1 leaves a level open, so the
    // call applies to the whole branch below the folder.
    SetNodeChecked(tree, 0, -1, -1, true);  // the folder ticks its device and files
    EXPECT_EQ(CountTickedFiles(tree), 3);
    SetNodeChecked(tree, 0, 0, 1, false);    // B stays ticked off

    // A target name that is taken already: the file gets a free name, nothing is deleted.
    const QString happy = f.dir.filePath("Obs/Arc~/Happily/№ 123405678/");
    f.file("Obs/Arc~/Happily/№ 123405678/A.AGA", "older");

    QStringList logged;
    QList<QList<int>> changed;
    ManualRunHooks hooks;
    // Stands in for the real processing. The flag it returns decides between Happily and Awfully,
    // and the path tells the run which file to move, since the file may have been renamed
    // meanwhile.
    hooks.process = [&](const QString &in) {
        // The processing renames an AGR file by its result; .txt keeps its name.
        if (!in.endsWith(".AGR"))
            return RunFileOutcome{false, in};
        const QString out = quorvel::processing::GetNewTMPFileName(in, F::ftfProcessed);
        EXPECT_TRUE(QFile::rename(in, out));
        return RunFileOutcome{true, out};
    };
    hooks.log = [&](const QString &text, LogColour) { logged << text; };
    hooks.nodeChanged = [&](int a, int b, int c) { changed << QList<int>{a, b, c}; };
    // Two files were handled; the failed N.txt counts as well, B does not.
    EXPECT_EQ(ProcessTickedFiles(tree, list, obs, hooks), 2);

    const QString movedA = happy + "A (1).AGA";
    const QString movedN = f.dir.filePath("Obs/Arc~/Awfully/№ 123405678/N.txt");
    // Moved files take over the places of their old entries, so the list keeps its order and B
    // stays in the middle.
    EXPECT_EQ(list, (QStringList{movedA, f.dir.filePath("in/B.AGR"), movedN}));
    EXPECT_TRUE(QFile::exists(movedA));
    EXPECT_TRUE(QFile::exists(happy + "A.AGA"));
    EXPECT_TRUE(QFile::exists(movedN));
    EXPECT_TRUE(QFile::exists(f.dir.filePath("in/B.AGR")));
    const TmpDeviceNode &device = tree.folders[0].devices[0];
    EXPECT_EQ(device.files[0].text, "a (1).aga");
    EXPECT_EQ(device.files[0].fileName, movedA);
    EXPECT_EQ(device.files[2].text, "n.txt");
    // Device and folder lose their ticks too, although the run reports a change only for the two
    // files it handled.
    EXPECT_FALSE(device.checked);
    EXPECT_FALSE(tree.folders[0].checked);
    EXPECT_EQ(CountTickedFiles(tree), 0);
    EXPECT_EQ(changed, (QList<QList<int>>{{0, 0, 0}, {0, 0, 2}}));
    // The protocol names where each file went.
    EXPECT_EQ(logged, (QStringList{"Файл перемещён в " + movedA, "Файл перемещён в " + movedN}));
}

TEST(ManualProcessingRun, FileHeldByAWriterIsSkippedAndAnErrorEndsTheWalk)
{
    Folder f;
    QStringList list{f.file("in/A.AGR"), f.file("in/B.AGR")};
    TmpFileTree tree = BuildFileTree(list, F::ftfAll);
    SetNodeChecked(tree, 0, -1, -1, true);
    QStringList logged;
    QStringList processed;
    ManualRunHooks hooks;
    hooks.process = [&](const QString &in) {
        processed << in;
        throw quorvel::common::Error("reader failed");
        // Never reached, but it gives the lambda the return type that the hook needs; with the
        // throw alone the type would be void.
        return RunFileOutcome{};
    };
    hooks.log = [&](const QString &text, LogColour colour) {
        logged << text;
        EXPECT_EQ(colour, LogColour::Red);
    };
    {
        // Held across the run, so the first file is passed over with a red log line and the walk
        // goes on to the second, where the hook throws.
        const quorvel::platform::ReadoutFileLock writer(list[0]);
        ASSERT_TRUE(writer.isLocked());
        EXPECT_THROW(ProcessTickedFiles(tree, list, f.dir.filePath("Obs"), hooks), quorvel::common::Error);
    }
    EXPECT_EQ(logged, QStringList{"Файл занят другой программой, пропущен: " + list[0]});
    EXPECT_EQ(processed, QStringList{list[1]});
    EXPECT_TRUE(QFile::exists(list[0]));
    EXPECT_TRUE(QFile::exists(list[1]));
    // A skipped file keeps its tick, so it is still selected for another run.
    EXPECT_TRUE(tree.folders[0].devices[0].files[0].checked);
}

TEST(ManualProcessingTexts, DurationAndLoadFigures)
{
    // Arguments are milliseconds: 90000 / 60000 gives 1.50 minutes.
    EXPECT_EQ(ProcessingDurationText(0), "Длительность обработки: 0.00 мин");
    EXPECT_EQ(ProcessingDurationText(90000), "Длительность обработки: 1.50 мин");
    EXPECT_EQ(LoadTimeText(1250), "Время загрузки = 1.25 сек");
    EXPECT_EQ(LoadTimeText(0), "Время загрузки = 0 сек");
    // Ten files in 2000 ms make 5.0 per second. The zero case below must not divide by the elapsed
    // time, and its text has no digit before the point.
    EXPECT_EQ(LoadRateText(10, 2000), "Скорость загрузки = 5.0 файл/сек");
    EXPECT_EQ(LoadRateText(0, 0), "Скорость загрузки = .0 файл/сек");
}
