/*
 * Sorts a flat list of readout file names into a folder, device and file tree, and runs the ticked
 * files of that tree through the caller's processing hook. A run walks the tree in order, moves
 * each processed file into a result folder chosen by outcome and device number, then writes the
 * new path back to both the tree node and the flat list. The two therefore have to be passed
 * together and describe the same files. Ticks are the shared state: they are set by node index
 * beforehand and cleared file by file as the run advances. The remaining functions find a file
 * whose name changed after processing and word the timing messages.
 */
#include "processing-programs/ManualProcessing.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcessEnvironment>

#include "common/Utils.h"
#include "common/WinPath.h"
#include "platform/FileLocks.h"
#include "processing-programs/FolderScan.h"
#include "processing/DevNumFromFile.h"

namespace quorvel::processing_programs {

using processing::LogColour;

bool AddTmpFile(QStringList &list, const QString &fileName)
{
    // Names differing only in case count as duplicates; false means the list was left as it was.
    if (!IsTempFileName(fileName) || list.contains(fileName, Qt::CaseInsensitive))
        return false;
    list << fileName;
    return true;
}

// Gives substrings, not patterns, and a name matching one of them is enough. ".ag" thus covers
// .agr, .age and .aga, while "tempz." needs the dot right after the z and so passes over
// "tempze.001". Text and RDT exports carry no state in their names and appear under each of the
// four filters.
QStringList FilterSearchTexts(TProcessedFileFilter filter)
{
    switch (filter) {
    case TProcessedFileFilter::ftfAll:
        return {QStringLiteral("tempz"), QStringLiteral(".ag"), QStringLiteral(".txt"), QStringLiteral(".rdt")};
    case TProcessedFileFilter::ftfNonProcessed:
        return {QStringLiteral("tempz."), QStringLiteral(".agr"), QStringLiteral(".txt"), QStringLiteral(".rdt")};
    case TProcessedFileFilter::ftfProcessedWithErrors:
        return {QStringLiteral("tempzE."), QStringLiteral(".age"), QStringLiteral(".txt"), QStringLiteral(".rdt")};
    case TProcessedFileFilter::ftfProcessed:
        return {QStringLiteral("tempzA."), QStringLiteral(".aga"), QStringLiteral(".txt"), QStringLiteral(".rdt")};
    default:
        // Empty texts are skipped by BuildFileTree, so an unknown filter shows nothing; without
        // that skip they would match every name.
        return {QString(), QString(), QString(), QString()};
    }
}

// Counts folders, devices and files together: one folder with two devices holding 3 and 1 files
// gives 1 + (1 + 3) + (1 + 1) = 7.
int TmpFileTree::nodeCount() const
{
    int n = 0;
    for (const TmpFolderNode &f : folders) {
        ++n;
        for (const TmpDeviceNode &d : f.devices)
            n += 1 + int(d.files.size());
    }
    return n;
}

QString FolderWithSlash(const QString &fileName)
{
    return common::withTrailingSlash(QFileInfo(fileName).path());
}

// Folders, devices and files keep the order in which the list first mentions them. A file without
// a readable device number gets no node, though its folder node has been added by then. Cancelling
// is polled after each entry and drops the partial tree, so the caller receives either the full
// tree or an empty one.
TmpFileTree BuildFileTree(const QStringList &list, TProcessedFileFilter filter, const std::function<bool()> &cancelled)
{
    const QStringList texts = FilterSearchTexts(filter);
    TmpFileTree tree;
    // Holds positions rather than pointers, because appending to the folder list may move its
    // elements.
    QHash<QString, int> folderIndex;
    for (const QString &entry : list) {
        const QString name = QFileInfo(entry).fileName().toLower();
        bool shown = false;
        for (const QString &t : texts)
            shown = shown || (!t.isEmpty() && name.contains(t, Qt::CaseInsensitive));
        if (shown) {
            const QString folder = FolderWithSlash(entry);
            auto it = folderIndex.find(folder);
            if (it == folderIndex.end()) {
                it = folderIndex.insert(folder, int(tree.folders.size()));
                tree.folders.append(TmpFolderNode{folder, {}, false});
            }
            const qint64 devNum = processing::_GetDevnumFromTempFile_DEPRECATED(entry);
            if (devNum != -1) {
                TmpFolderNode &f = tree.folders[*it];
                const QString deviceText = kDeviceNodePrefix + QString::number(devNum);
                // Devices are matched by their display text within this folder only; the same
                // device in two folders gets two nodes.
                int d = 0;
                while (d < f.devices.size() && f.devices[d].text != deviceText)
                    ++d;
                if (d == f.devices.size())
                    f.devices.append(TmpDeviceNode{deviceText, {}, false});
                f.devices[d].files.append(TmpFileNode{name, entry, false});
            }
        }
        if (cancelled && cancelled()) {
            tree.folders.clear();
            break;
        }
    }
    return tree;
}

// Looks for the file under the names it may have taken since it was listed: "x.agr" is tried as
// is, then as "x.aga", then "x.age"; "tempz.001" becomes "tempza.001", then "tempze.001". Throws
// when none exists.
QString ResolveViewedFile(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString current = name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const bool agr = suffix.contains(QLatin1String("ag"), Qt::CaseInsensitive);
    if (agr && !dir.exists(current)) {
        current = info.completeBaseName() + QStringLiteral(".aga");
        if (!dir.exists(current))
            current = info.completeBaseName() + QStringLiteral(".age");
    }
    if (name.contains(QLatin1String("tempz"), Qt::CaseInsensitive) && !dir.exists(current)) {
        const QString ext = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
        current = QStringLiteral("tempza") + ext;
        if (!dir.exists(current))
            current = QStringLiteral("tempze") + ext;
    }
    if (!dir.exists(current))
        throw common::Error(QStringLiteral("Не найден файл ") + folder + (agr ? info.completeBaseName() : name)
                            + QStringLiteral(".ag?"));
    return dir.filePath(current);
}

QString ProcessedFilesFolder(const QString &obsDir, bool ok, qint64 devNum)
{
    const QDir base(common::fromWinPath(obsDir));
    return base.filePath(ok ? QStringLiteral("Happily") : QStringLiteral("Awfully")) + QStringLiteral("/№ ")
           + QString::number(devNum);
}

// Only file nodes count; a tick on a folder or device adds nothing by itself.
int CountTickedFiles(const TmpFileTree &tree)
{
    int n = 0;
    for (const TmpFolderNode &f : tree.folders)
        for (const TmpDeviceNode &d : f.devices)
            for (const TmpFileNode &file : d.files)
                n += file.checked ? 1 : 0;
    return n;
}

// A negative device addresses the whole folder and a negative file the whole device, with the tick
// passed down to everything below. Nodes above the addressed one are not touched. Other indexes
// must be in range.
void SetNodeChecked(TmpFileTree &tree, int folder, int device, int file, bool checked)
{
    TmpFolderNode &f = tree.folders[folder];
    if (device < 0) {
        f.checked = checked;
        for (int d = 0; d < f.devices.size(); ++d)
            SetNodeChecked(tree, folder, d, -1, checked);
        return;
    }
    TmpDeviceNode &d = f.devices[device];
    if (file < 0) {
        d.checked = checked;
        for (TmpFileNode &n : d.files)
            n.checked = checked;
        return;
    }
    d.files[file].checked = checked;
}

namespace {

void log(const ManualRunHooks &hooks, const QString &text, LogColour colour)
{
    if (hooks.log)
        hooks.log(text, colour);
}

void processEvents(const ManualRunHooks &hooks)
{
    if (hooks.processEvents)
        hooks.processEvents();
}

// Unticks the file node, then its device and folder nodes that are left without a ticked child.
void untickDone(TmpFileTree &tree, int f, int d, int i)
{
    TmpFolderNode &folder = tree.folders[f];
    TmpDeviceNode &device = folder.devices[d];
    device.files[i].checked = false;
    if (device.checked && std::none_of(device.files.cbegin(), device.files.cend(),
                                       [](const TmpFileNode &n) { return n.checked; }))
        device.checked = false;
    // The device was settled first because this test reads its tick. Files are checked as well,
    // since a file can be ticked singly under an unticked device, and that still keeps the folder
    // ticked.
    if (folder.checked && std::none_of(folder.devices.cbegin(), folder.devices.cend(), [](const TmpDeviceNode &n) {
            return n.checked || std::any_of(n.files.cbegin(), n.files.cend(),
                                            [](const TmpFileNode &file) { return file.checked; });
        }))
        folder.checked = false;
}

// Moves the processed file into the folder; a taken name gives a free one. Returns the file's name afterwards
// (its old name when it could not be moved).
QString fileAway(const QString &fileName, const QString &targetFolder, const ManualRunHooks &hooks)
{
    // An existing folder counts as success. On failure the file stays where it is, and the
    // returned old name keeps the tree and list pointing at it.
    if (!QDir().mkpath(targetFolder)) {
        log(hooks, QStringLiteral("Не удалось создать папку ") + targetFolder, LogColour::Red);
        return fileName;
    }
    QString target = QDir(targetFolder).filePath(QFileInfo(fileName).fileName());
    if (QFileInfo::exists(target))
        target = processing::EnsureUniqueFileName(targetFolder, QFileInfo(fileName).fileName());
    if (!common::RenameFileNoReplace(fileName, target)) {
        log(hooks, QStringLiteral("Не удалось переместить файл ") + fileName + QStringLiteral(" в ") + target,
            LogColour::Red);
        return fileName;
    }
    // The processing told the name the file took in its own folder; this is where it went.
    log(hooks, QStringLiteral("Файл перемещён в ") + target, LogColour::Green);
    return target;
}

}  // namespace

// Returns how many files went through the processing hook, failed ones included. Busy files are
// not counted and keep their ticks, so a later run picks them up. The process hook must be set;
// the others are optional.
int ProcessTickedFiles(TmpFileTree &tree, QStringList &tmpFileList, const QString &obsDir, const ManualRunHooks &hooks)
{
    int processed = 0;
    for (int f = 0; f < tree.folders.size(); ++f) {
        for (int d = 0; d < tree.folders[f].devices.size(); ++d) {
            for (int i = 0; i < tree.folders[f].devices[d].files.size(); ++i) {
                TmpFileNode &node = tree.folders[f].devices[d].files[i];
                if (!node.checked)
                    continue;
                // Asked only between files, so a file already started is finished and filed away
                // first.
                if (hooks.stopRequested && hooks.stopRequested())
                    return processed;
                // Copied, because the node's name is overwritten later and the hooks run caller
                // code in between.
                const QString input = node.fileName;
                if (IsFileBusy(input)) {
                    log(hooks, QStringLiteral("Файл занят другой программой, пропущен: ") + input, LogColour::Red);
                    continue;
                }
                QString target;
                {
                    // Held over both processing and the move, and released at the end of this
                    // block before the list and tree are updated.
                    const platform::ReadoutFileLock lock(input);
                    const RunFileOutcome outcome = hooks.process(input);
                    // An empty output name means the file kept its own. The device number and the
                    // move both work from the name after processing.
                    const QString out = outcome.outFileName.isEmpty() ? input : outcome.outFileName;
                    const qint64 devNum = processing::_GetDevnumFromTempFile_DEPRECATED(out);
                    processEvents(hooks);
                    target = fileAway(out, ProcessedFilesFolder(obsDir, outcome.ok, devNum), hooks);
                    processEvents(hooks);
                }
                ++processed;
                const qsizetype at = tmpFileList.indexOf(input);
                // An exact match wins; only then is the list searched ignoring case. -1 means the
                // file is not listed, and nothing is replaced.
                const qsizetype entry = at >= 0 ? at : [&] {
                    for (qsizetype k = 0; k < tmpFileList.size(); ++k)
                        if (tmpFileList[k].compare(input, Qt::CaseInsensitive) == 0)
                            return k;
                    return qsizetype(-1);
                }();
                // Also true when processing renamed the file but the move failed: the target is
                // then the renamed file, and the list follows it.
                if (entry >= 0 && input.compare(target, Qt::CaseInsensitive) != 0)
                    tmpFileList[entry] = target;
                // Fetched anew instead of reusing the earlier reference, which may be stale after
                // the hooks have run.
                TmpFileNode &done = tree.folders[f].devices[d].files[i];
                done.fileName = target;
                done.text = QFileInfo(target).fileName().toLower();
                // Ticks are settled before the hook is told, so it sees the final state of the
                // node and its parents.
                untickDone(tree, f, d, i);
                if (hooks.nodeChanged)
                    hooks.nodeChanged(f, d, i);
            }
        }
    }
    return processed;
}

// Minutes with two decimals: 90000 ms gives "1.50".
QString ProcessingDurationText(qint64 milliseconds)
{
    return QStringLiteral("Длительность обработки: ")
           + QString::number(double(milliseconds) / 60000.0, 'f', 2) + QStringLiteral(" мин");
}

QString LoadTimeText(qint64 milliseconds)
{
    QString seconds = QString::number(double(milliseconds) / 1000.0, 'f', 3);
    // Trims trailing zeros and then the point: 1500 ms goes from "1.500" to "1.5", 2000 ms from
    // "2.000" to "2". The test for a point ends the loop there, so "10.000" stops at "10" and does
    // not shrink to "1".
    while (seconds.contains(u'.') && (seconds.endsWith(u'0') || seconds.endsWith(u'.')))
        seconds.chop(1);
    return QStringLiteral("Время загрузки = ") + seconds + QStringLiteral(" сек");
}

QString LoadRateText(int entries, qint64 milliseconds)
{
    // At least one millisecond is assumed, which avoids dividing by zero on an instant load.
    const double seconds = double(std::max<qint64>(milliseconds, 1)) / 1000.0;
    QString rate = QString::number(double(entries) / seconds, 'f', 1);
    // Rates below one lose the leading zero: 1 file in 2000 ms is "0.5", shown as ".5".
    if (rate.startsWith(QLatin1String("0.")))
        rate = rate.mid(1);
    return QStringLiteral("Скорость загрузки = ") + rate + QStringLiteral(" файл/сек");
}

}  // namespace quorvel::processing_programs
