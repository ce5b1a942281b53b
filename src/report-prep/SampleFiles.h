#pragma once
// Samples of metering nodes: named lists of devices ("N" or "N.F") kept as XML data packets (.xek) with
// two string fields, DevNum and DevTyp; the first record holds the sample's comment.
#include <QString>
#include <QStringList>

#include <functional>

#include "common/Error.h"
#include "common/GasTreeHelpers.h"

namespace quorvel::report_prep {

// A sample file that cannot be read or written.
class SampleFileError : public common::Error
{
public:
    using Error::Error;
};

struct SampleRecord
{
    QString DevNum;
    QString DevTyp;
};

// The records of a data packet in file order (comment record included). UTF-8 and Windows-1251 packets,
// character references, change-log attributes (RowState: deleted rows dropped, modified rows merged) and
// empty values written either way are read. Throws SampleFileError.
QList<SampleRecord> ReadSampleRecords(const QString &fileName);

// The backup name: the extension replaced by ".~" + its first three characters (A.xek gives A.~xek).
QString SampleBackupFileName(const QString &fileName);

// Writes the records as a data packet. The present file moves to the backup name unless a backup exists
// (then the older backup stays); the new content goes through a temporary file and a rename. A failed write
// is tried `tries` times in all, then throws SampleFileError.
void WriteSampleRecords(const QString &fileName, const QList<SampleRecord> &records, int tries = 3);

// The device entry of a tree caption: the text from two characters after "№" to the end.
QString SampleEntryOfCaption(const QString &caption);
// The key a device node is looked up by: "N.F" for an EK290, "N" otherwise.
QString SampleKeyOfDevice(const common::TGasDevice &device);

// Writes the sample of the device nodes among `nodes` with the comment. Returns true; throws SampleFileError.
bool SaveSampleFile(const QString &fileName, const QList<const common::TreeItem *> &nodes, const QString &comment);

// What loading a sample reports to its window.
struct SampleLoadHooks
{
    // Information message (caption, text).
    std::function<void(const QString &, const QString &)> inform;
    // Called once the sample is loaded (the window clears its break flag).
    std::function<void()> loaded;
};

inline constexpr const char16_t *kSampleMissingDevicesCaption = u"Открытие файла выборки";
extern const QString kSampleMissingDevicesText;

// Rebuilds the sample's tree in `target` from the device nodes of `source` (tree order), copying each found
// node with its path (ancestors shared by caption). True when the target holds a node. An unreadable file
// gives false and an empty target.
bool LoadSampleFile(const QString &fileName, const common::TreeView &source, common::TreeView &target,
                    const SampleLoadHooks &hooks = {});

// Copies the node with its ancestors (looked up in `cache` by caption, added when missing) and its subtree.
// Throws common::AssertionError without a cache.
common::TreeItem *FastCopyNode(const common::TreeItem *node, common::TreeView &target, common::TreeCopyCache *cache);

// The comment (first record's DevNum), empty for a file without records. Throws SampleFileError.
QString GetSampleFirstDevNum(const QString &fileName);
// DevNum of records 2 and on. Throws SampleFileError.
QStringList GetSampleDevNumList(const QString &fileName);

// One entry of a sample parsed: a 64-bit device number and a one-digit flow (1 without a dot).
struct SampleDevice
{
    qint64 DevNum = 0;
    int FlowNum = 1;
};
// The entries of records 2 and on that parse; others are left out.
QList<SampleDevice> ParseSampleEntries(const QStringList &entries);
// The condition over Devices d that selects the parsed devices; "(1=0)" when none parses.
QString SampleSQLFilter(const QList<SampleDevice> &devices);
// SampleSQLFilter of the file's entries. Throws SampleFileError.
QString GetSampleSQLFilter(const QString &fileName);

}  // namespace quorvel::report_prep
