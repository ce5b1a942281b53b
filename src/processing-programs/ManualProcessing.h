// The manual processing program without its window: the command line, the list of read-out files, the
// file tree by folder and device under a filter, the viewer's file name and the run over the ticked files.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/Error.h"
#include "common/ProgramArguments.h"
#include "processing/ProcessedFileNames.h"
#include "processing/ProcessingViews.h"

namespace quorvel::processing_programs {

using processing::TProcessedFileFilter;

// The command line of the processing programs.
using common::kEncwordEnvironment;
using common::ParseProgramArguments;
using common::ProgramArguments;

// Adds the file when IsTempFileName accepts it and the list does not hold it yet (letter case ignored).
bool AddTmpFile(QStringList &list, const QString &fileName);

// The four texts a file name (lower case) must contain one of to be shown under the filter; four empty texts
// for a value that is no filter.
QStringList FilterSearchTexts(TProcessedFileFilter filter);

// The file tree: folder nodes (path with a trailing slash), device nodes ("Корректор №" + number), file
// nodes (the name in lower case; the real full name kept beside it).
struct TmpFileNode
{
    QString text;
    QString fileName;
    bool checked = false;
};
struct TmpDeviceNode
{
    QString text;
    QList<TmpFileNode> files;
    bool checked = false;
};
struct TmpFolderNode
{
    QString text;
    QList<TmpDeviceNode> devices;
    bool checked = false;
};
struct TmpFileTree
{
    QList<TmpFolderNode> folders;
    int nodeCount() const;
};

inline const QString kDeviceNodePrefix = QStringLiteral("Корректор №");

// The folder of a full name with a trailing slash.
QString FolderWithSlash(const QString &fileName);

// Builds the tree of the list's entries that the filter shows, in list order; an entry without a device
// number keeps only its folder node. `cancelled` is asked after each entry: true empties the tree and stops.
TmpFileTree BuildFileTree(const QStringList &list, TProcessedFileFilter filter,
                          const std::function<bool()> &cancelled = {});

// The file the viewer opens for a folder and a name: a missing AGR-family name is tried as .aga, then .age;
// a missing TEMPZ name as tempza, then tempze, with its extension. Throws common::Error
// "Не найден файл " + folder + name + ".ag?" (an AGR-family name without its extension) when none exists.
QString ResolveViewedFile(const QString &folder, const QString &name);

// The processed-files folder of a result: OBSDir (as read; relative to the working folder) joined with
// "Happily" or "Awfully", then "№ " + the device number.
QString ProcessedFilesFolder(const QString &obsDir, bool ok, qint64 devNum);

// One ticked file of a run, as the run asks the processing to do it.
struct RunFileOutcome
{
    bool ok = false;
    QString outFileName;  // the file's name after the processing (renamed by its result)
};

// What the run needs from its host.
struct ManualRunHooks
{
    // Processes one file (the library's _ProcessFile with renaming); may throw, which ends the walk.
    std::function<RunFileOutcome(const QString &inFileName)> process;
    // A protocol line.
    std::function<void(const QString &text, processing::LogColour colour)> log;
    // A node's text or ticks changed (indexes of the folder, device and file node).
    std::function<void(int folder, int device, int file)> nodeChanged;
    // Lets pending events run.
    std::function<void()> processEvents;
    // True once the program is asked to end: the walk stops before the next file.
    std::function<bool()> stopRequested;
};

// Number of ticked file nodes.
int CountTickedFiles(const TmpFileTree &tree);

// Ticks or clears a node and every node below it (device or file index -1 for the upper levels).
void SetNodeChecked(TmpFileTree &tree, int folder, int device, int file, bool checked);

// Walks the tree and processes every ticked file node: a file that a writer holds is skipped with a red
// line; the others are processed under the writers' lock, moved under `obsDir` (a name taken in the target
// folder gives a free name; a file is never deleted), their list entries and node texts follow the move and
// the node is unticked with its device and folder nodes when no ticked child is left. Returns the number of
// files processed.
int ProcessTickedFiles(TmpFileTree &tree, QStringList &tmpFileList, const QString &obsDir,
                       const ManualRunHooks &hooks);

// "Длительность обработки: " + minutes as "#0.00" + " мин".
QString ProcessingDurationText(qint64 milliseconds);
// "#0.###" seconds and "#.0" files per second of a list load ("0" seconds reads as one millisecond).
QString LoadTimeText(qint64 milliseconds);
QString LoadRateText(int entries, qint64 milliseconds);

}  // namespace quorvel::processing_programs
