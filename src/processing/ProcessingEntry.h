// The one entry of the processing: a raw read-out file is recognised by its name, read into the database by
// the reader registered for its kind, renamed by its outcome and recorded in LogBase.
#pragma once

#include "common/ConnectParams.h"
#include "processing/ProcessedFileNames.h"
#include "processing/ProcessingContext.h"

#include <QHash>
#include <QString>

#include <functional>

namespace quorvel::common {
class DbConnectPrompt;
}

namespace quorvel::processing {

class ProcessingDatabase;

// Kinds of raw file, recognised in this order (letter case ignored): the name without its extension is
// TEMPZ, TEMPZA or TEMPZE; the extension is .AGR, .AGA or .AGE; .SMS; .txt (or .tx, .t, a bare "."); .RDT.
enum class FileKind { Unknown, Lis100Temp, Agr, Sms, Txt, Rdt };
FileKind RecognizeFileKind(const QString &fileName);
// The largest read-out file of the kind the processing reads: far beyond what any device writes (the archives of
// the largest correctors in full). A larger file is refused unread.
qint64 MaxReadoutFileBytes(FileKind kind);

// How the entry brackets a reader's database work.
enum class ReaderTransaction {
    // One transaction for the whole file: committed when the reader returns 0 or 7, rolled back on any
    // other code or an exception. The reader never commits.
    WholeFile,
    // The reader commits complete sections itself; what it leaves open is committed after it returns 0 or 7,
    // and rolled back on any other code or when it raises.
    BySection,
};

// A reader takes the call's context (file name, database, views, day starts) and returns its result code:
// 0 stored; 1 wrong format; 2 unsupported device; 3 wrong channel signature / interval size; 4 unsupported
// variant; 5 file with errors; 6 data format error; 7 records that do not decode left out, the others stored;
// 8 database write error; 9 process later; 10 stopped by SNOOZE; 11 file not found.
using FileReader = std::function<int(ProcessingContext &context)>;

// The readers by file kind; a host registers the readers it links.
class ReaderRegistry
{
public:
    struct Entry
    {
        FileReader read;
        ReaderTransaction transaction = ReaderTransaction::WholeFile;
    };

    void add(FileKind kind, FileReader reader, ReaderTransaction transaction = ReaderTransaction::WholeFile);
    // The slot of the TXT reader (LIS-200 text exports and KPRG archives), one transaction per file.
    void setProcessTxtFile(FileReader reader) { add(FileKind::Txt, std::move(reader)); }
    const Entry *find(FileKind kind) const;

private:
    QHash<int, Entry> m_readers;
};

// What a result code of a reader means for a file of that kind.
struct ResultCodeMeaning
{
    TProcessedFileFilter state = TProcessedFileFilter::ftfNoRename;
    bool ok = false;
    QString message;  // empty: no message
};
ResultCodeMeaning LookUpResultCode(FileKind kind, int code, const QString &fileName);

// What the caller does with the file afterwards.
enum class FileOutcome {
    Processed,            // stored
    ProcessedWithErrors,  // the reader found errors in the file
    NotProcessed,         // no reader ran (unknown kind, access denied, no connection)
    LaterPass,            // left as it is for a later pass (database error, process later, ...)
};

struct ProcessOptions
{
    // Run the server access check first (the user in `login` must be the administrator on a server
    // database); the refusal is told through `prompt` (headless when none).
    bool checkSecurity = false;
    const common::LoginState *login = nullptr;
    common::DbConnectPrompt *prompt = nullptr;
    // Rename the file by its state.
    bool renameFiles = false;
    // Where the call shows its progress, log lines and rows; headless when none.
    ProcessingViews *views = nullptr;
};

struct ProcessResult
{
    bool ok = false;           // stored without error
    FileOutcome outcome = FileOutcome::NotProcessed;
    FileKind kind = FileKind::Unknown;
    int code = -1;             // the reader's result code, -1 when no reader ran
    TProcessedFileFilter state = TProcessedFileFilter::ftfNoRename;
    QString outFileName;       // the file's name after the call (the input name when it was not moved)
    bool renamed = false;
    QString logFileName;       // the call's own log, as LogBase stores it
    QString error;             // a failure after the reader (LogBase row, day start), already logged
};

class ProcessingEntry
{
public:
    ProcessingEntry(ProcessingDatabase &database, const ReaderRegistry &readers);

    ProcessingSettings &settings() { return m_settings; }
    // The processing connection (the one the readers write through).
    ProcessingDatabase &The_PRC_DB() { return m_db; }

    // Processes one file. Calls must not overlap. An exception of the reader is raised after its work was
    // rolled back; the file then keeps its name and no LogBase row is written.
    ProcessResult processFile(const QString &inFileName, const ProcessOptions &options = {});

private:
    void runFtpStep(ProcessingContext &context, bool &ok);

    ProcessingDatabase &m_db;
    const ReaderRegistry &m_readers;
    ProcessingSettings m_settings;
};

// The call form of the programs: true when the file was stored without error; with `aRenameFiles` the
// file's name after the call goes to `aOutFileName` (untouched otherwise).
bool _ProcessFile(ProcessingEntry &entry, const QString &aInFileName, QString &aOutFileName, bool aCheckSecurity,
                  bool aRenameFiles, const ProcessOptions &displayAndLogin = {});

}  // namespace quorvel::processing
