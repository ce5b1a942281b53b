/*
 * Checks the helpers around a processed file: names by state, free names in a folder, the daily
 * logs, the settings behind them and the clearing of a grid. GetNewTMPFileName is tested on
 * strings alone, while EnsureUniqueFileName runs against a temporary folder that gains files from
 * step to step. The log and settings tests set up a TempAppFolder first, since default paths and
 * Quorvel.ini values depend on it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include "common/Conversions.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "processing/ProcessedFileNames.h"
#include "processing/ProcessingLog.h"
#include "processing/ProcessingViews.h"
#include "support/ProgramFolder.h"

using namespace quorvel::processing;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;
using F = TProcessedFileFilter;

TEST(ProcessedFileNames, NameByState)
{
    // Case is ignored on input, and a recognised name comes back in capitals: tempz.001 with
    // ftfProcessed gives TEMPZA.001. An old mark is dropped first, so TEMPZA.001 with ftfAll is
    // TEMPZ.001 again. Under ftfNoRename and for unrecognised names even the case stays. The dot
    // in /ar.c/noext belongs to the folder and must not be taken for an extension.
    const QList<std::tuple<QString, F, QString>> cases{
        {"/arc/tempz.001", F::ftfProcessed, "/arc/TEMPZA.001"},
        {"/arc/TEMPZA.001", F::ftfNonProcessed, "/arc/TEMPZ.001"},
        {"/arc/TEMPZA.001", F::ftfAll, "/arc/TEMPZ.001"},
        {"/arc/tempz.001", F::ftfProcessedWithErrors, "/arc/TEMPZE.001"},
        {"/arc/TEMPZE.001", F::ftfNoRename, "/arc/TEMPZE.001"},
        {"/arc/tempze.001", F::ftfNoRename, "/arc/tempze.001"},
        {"/arc/00123456.agr", F::ftfProcessedWithErrors, "/arc/00123456.AGE"},
        {"/arc/00123456.AGA", F::ftfAll, "/arc/00123456.AGR"},
        {"/arc/00123456.AGR", F::ftfProcessed, "/arc/00123456.AGA"},
        {"/arc/00123456.age", F::ftfNoRename, "/arc/00123456.age"},
        {"C:\\Arc\\TEMPZ.002", F::ftfProcessed, "C:\\Arc\\TEMPZA.002"},
        {"/arc/temp.001", F::ftfProcessed, "/arc/temp.001"},
        {"/arc/report.txt", F::ftfProcessedWithErrors, "/arc/report.txt"},
        {"/arc/241216_103015123_123.rdt", F::ftfProcessed, "/arc/241216_103015123_123.rdt"},
        {"/ar.c/noext", F::ftfProcessed, "/ar.c/noext"},
    };
    for (const auto &[old, state, expected] : cases)
        EXPECT_EQ(GetNewTMPFileName(old, state), expected) << old.toStdString() << " " << int(state);
}

TEST(ProcessedFileNames, FreeNameInAFolder)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    writeBytes(d + "/TEMPZ.001", "x");
    EXPECT_EQ(EnsureUniqueFileName(d, "/elsewhere/TEMPZ.001"), d + "/TEMPZ.001");  // kept although it exists
    // The plain name is not tried for such files: 123.AGA is free here and still gets (1). Once
    // that one exists the count moves on to (2).
    EXPECT_EQ(EnsureUniqueFileName(d, "123.AGA"), d + "/123 (1).AGA");
    writeBytes(d + "/123 (1).AGA", "x");
    EXPECT_EQ(EnsureUniqueFileName(d + "/", "123.AGA"), d + "/123 (2).AGA");
    EXPECT_EQ(EnsureUniqueFileName(d, "abc (3).RDT"), d + "/abc.RDT");  // the root first
    writeBytes(d + "/abc.RDT", "x");
    EXPECT_EQ(EnsureUniqueFileName(d, "abc (3).RDT"), d + "/abc (1).RDT");
    EXPECT_EQ(EnsureUniqueFileName(d, "(1)"), d + "/(1) (1)");  // too short for a suffix
}

TEST(ProcessingLog, DailyFilesAndLines)
{
    TempAppFolder app;
    QString logDir;
    // LogLine fills the empty logDir through its reference, and the later calls and paths build on
    // that value.
    LogLine(logDir, QStringLiteral("Файл: первый"));
    EXPECT_EQ(logDir, app.dir.path() + "/Log/");  // the program folder's Log at the first line
    AuxLogLine(logDir, QStringLiteral("aux"));
    const QString day = quorvel::common::FormatDelphiDateTime("yyyy_mm_dd", QDateTime::currentDateTime());
    const QString prc = QString::fromUtf8(readBytes(logDir + "PRC_" + day + ".log"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d  Файл: первый\r\n$"))
                    .match(prc).hasMatch())
        << prc.toStdString();
    EXPECT_TRUE(readBytes(logDir + "AUP_" + day + ".log").endsWith("  aux\r\n"));

    // A folder that cannot be made loses the line, silently.
    writeBytes(app.dir.filePath("blocker"), "a file");
    // The parent of this folder is a regular file, so creating it must fail.
    QString blocked = app.dir.filePath("blocker/Log/");
    LogLine(blocked, QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(blocked));
}

TEST(ProcessingLog, FoldersFromTheSettings)
{
    TempAppFolder app;
    EXPECT_EQ(QuorvelLogDir(), QDir::currentPath() + "/Log/");
    EXPECT_EQ(QuorvelKeepLogTime(), 7);
    EXPECT_EQ(QuorvelOBSDir(), QStringLiteral(".\\..\\TempFiles\\Arc~"));
    quorvel::common::Quorvel_INIWrite("Directories", "LOGDir", app.dir.filePath("logs"));
    // A value that is no number throws instead of falling back to the default of 7.
    quorvel::common::Quorvel_INIWrite("PARAM", "KeepLogTime", "x");
    EXPECT_EQ(QuorvelLogDir(), app.dir.filePath("logs") + "/");
    EXPECT_THROW(QuorvelKeepLogTime(), quorvel::common::ConversionError);
}

TEST(ProcessingViews, GridClearKeepsTheHeader)
{
    // A grid of one row grows to two and one of ten shrinks to two: the header and one empty row.
    for (const int rows : {1, 2, 10}) {
        MemoryGrid grid;
        grid.setColumnCount(3);
        grid.setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            grid.setCell(1, r, QString::number(r));
        _GridClear(grid);
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(grid.cell(1, 0), QStringLiteral("0"));
        EXPECT_EQ(grid.cell(1, 1), QString());
    }
}
