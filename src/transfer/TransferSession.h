#pragma once

// The data module of the transfer program: the main and transport connections, the log file and log list,
// the progress bar and the options a window binds. Without a window every sink is headless.

#include "common/FirebirdDatabase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::transfer {

// Name prefix of the folders an import unpacks into (".import-<process id>-XXXXXX" in the work folder).
inline const QString kImportFolderPrefix = QStringLiteral("import");
// Name prefix of the folders an export fills its transport database in (in the export folder).
inline const QString kExportFolderPrefix = QStringLiteral("export");

// Deletes an unpacked transport database and the import's folder it lies in.
void RemoveTransportCopy(const QString &path);

// Settings of [Transport Parameters]; the passwords are never logged.
QString TransportPassword();       // default "PivmelaGrundwick"
QString FertoTransportPassword();  // default "HalvenBrookmat"
QString TransportSupportAddress();
bool TransportLoggingOn();         // Logging "ON"
// TransportDBMaxSizeMB: the largest database an import unpacks from a transport file, in bytes; default
// 4096 MB, also for a value that is no positive number.
qint64 TransportDBMaxSize();

// `LogTimeStamp`: "dd.mm.yy hh:nn:ss " of the moment.
QString LogTimeStamp(const QDateTime &moment = QDateTime::currentDateTime());
// end - start as "hh:nn:ss".
QString DurationText(const QDateTime &end, const QDateTime &start);
// Milliseconds as seconds with the decimal comma and the unit: "0,5 с", "2 с".
QString SecondsText(int milliseconds);
// A figure with at most one decimal, written with the decimal comma ("0.#"): "3,2", "100".
QString OneDecimalText(double value);

// Thrown at a stop point of an export or an import once the program is asked to end.
struct TransferStopped
{};

class TExpDataModule
{
public:
    TExpDataModule();
    ~TExpDataModule();
    TExpDataModule(const TExpDataModule &) = delete;
    TExpDataModule &operator=(const TExpDataModule &) = delete;

    common::FirebirdDatabase StaticIBDB;
    common::FirebirdDatabase TransportIBDB;

    // The logging switch (read from the settings at creation) and the log file in the program folder.
    bool Logging = false;
    QString LogFileName;

    // The log list: present while a window (or a headless test) attaches it.
    bool LogListAttached = false;
    static constexpr int LogListMaxLength = 100000;
    QString LogListText;
    std::function<void(const QString &text)> logListChanged;

    // The progress bar.
    static constexpr int ProgressMax = 2000;
    int ProgressPosition = 0;
    std::function<void(int position)> progressChanged;

    // Options of the import page.
    bool DeleteTFAfterImport = false;

    // Window services; all optional.
    std::function<void()> processMessages;
    std::function<void()> updateContents;                          // UpdateContentsAction
    // Clears the file box (or the folder box) whose choice went to the trash.
    std::function<void(bool folder)> clearImportChoice;
    // Pauses between attempts (default: that long with the event loop running).
    std::function<void(int ms)> wait;
    std::function<void(const QString &caption, const QString &text)> warning;
    std::function<void(bool ok, const QString &text)> showImportResult;
    // Sends 1125 to the analysis window (TQuorvel_DataAnForm); absent: nobody is told.
    std::function<void()> notifyDataChanged;
    // True once the program is asked to end: an export stops at its next table or device, an import before it
    // merges anything.
    std::function<bool()> stopRequested;
    // Free bytes of a folder's disk for unpacking transport files (unset: the disk's own figure).
    std::function<qint64(const QString &folder)> freeBytes;

    // The tables imports could not merge wholly; the next result box names them and forgets them.
    QStringList UnmergedTables;
    // Why imports refused their files (another import at work, a transport database that would run SQL); the next
    // result box tells them and forgets them.
    QStringList ImportRefusals;
    // Whether an import since the last result box began to merge a file into the main database: a result that is
    // only refusals says that nothing was imported.
    bool ImportMerged = false;

    // The unpacked transport database being read (in a folder of its own, which goes with it).
    QString CurrentTransportDB;

    void LogToFile(const QString &text) const;
    void LogToMemo(const QString &text);
    void TrimLogMemo();
    void LogBoth(const QString &text);
    void LogBothOrFile(const QString &text, bool toList);
    void StepProgress();
    void FillProgress();
    void ResetProgress();
    void ProcessMessages() const;
    bool StopRequested() const { return stopRequested && stopRequested(); }
    // Throws TransferStopped once the program is asked to end.
    void StopPoint() const
    {
        if (StopRequested())
            throw TransferStopped{};
    }
    void Wait(int ms) const;
    void ReportImportResult(bool ok);
    // Closes the transport connection and deletes the unpacked transport database.
    void CoverImportTracesAction();
};

}  // namespace quorvel::transfer
