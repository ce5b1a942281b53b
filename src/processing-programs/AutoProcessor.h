// The automatic processing: every 5 s a pass over the archive folder loads each ready read-out file into
// the database, files it under the processed-files folder by result and device number, keeps the journal
// and tells the analysis program that data changed.
#pragma once

#include "comm/Clock.h"
#include "common/LogFiles.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace quorvel::processing_programs {

// Message 1125 (data changed) and the window class of the analysis program it goes to.
inline constexpr int kDataChangedMessage = 1125;
inline const QString kAnalysisWindowClass = QStringLiteral("TQuorvel_DataAnForm");
// The Run value of the program.
inline const QString kAutoProcessorRunValue = QStringLiteral("QuorvelAutoProcessor");
// [Interface] AUP_MinimizeToTray ("ON"/"OFF").
inline const QString kMinimizeToTrayKey = QStringLiteral("AUP_MinimizeToTray");
// [Interface] AUP_MaxFailedPasses: failed passes after which a file is set aside in the quarantine folder.
inline const QString kMaxFailedPassesKey = QStringLiteral("AUP_MaxFailedPasses");
inline constexpr int kDefaultMaxFailedPasses = 3;
// The folder under OBSDir for files that failed kMaxFailedPassesKey passes.
inline const QString kQuarantineFolder = QStringLiteral("Quarantine");
// Clock time between the end of one pass and the start of the next.
inline constexpr qint64 kPassIntervalMs = 5000;

// "'" + text + "'", an inner "'" doubled.
QString QuotedName(const QString &text);

// What the program's window does for the processing; every operation has a headless default.
class AutoProcessorHost
{
public:
    virtual ~AutoProcessorHost() = default;
    // The journal memo (Memo1) and its size in lines; cleared when it holds more than 2000 lines.
    virtual common::LogView *journalView() { return nullptr; }
    virtual int journalLineCount() const { return 0; }
    virtual void clearJournal() {}
    // Where the processing shows its protocol and progress (LogRichEdit, ProgressBar1).
    virtual processing::ProcessingViews *processingViews() { return nullptr; }
    // A status line already journalled (the tray balloon shows it while the window sits in the tray).
    virtual void statusLine(const QString &) {}
    virtual void showJournalPage() {}
    // The settings page from the settings: minimise to the tray, autorun state.
    virtual void fillSettings(bool /*minimizeToTray*/, bool /*autorun*/) {}
    // Shows the text for at most 10 s and ends the process with a non-zero code. A host that returns (tests)
    // leaves the processor stopped.
    virtual void fatalStop(const QString &text) = 0;
    // Lets pending events run, so the window stays responsive during a pass.
    virtual void processEvents() {}
};

class AutoProcessor : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString dbType;                           // "dbtype\" of the command line
        QString commandLineProblem;               // what is wrong with the command line; empty when usable
        comm::Clock *clock = nullptr;             // the pass interval; the system clock when none
        std::function<QDateTime()> now;           // journal stamps and the waiting message; the present moment
        QString programPath;                      // the program of the Run value; the running one when empty
        int maxFailedPasses = 0;                  // 0: [Interface] AUP_MaxFailedPasses, default 3
    };

    AutoProcessor(const processing::ReaderRegistry &readers, AutoProcessorHost &host, Options options);
    ~AutoProcessor() override;

    // The start (message 1325): settings, database, folders, settings page; the timer runs afterwards.
    // False after a fatal stop.
    bool StartWork();
    // One timer tick: a pass, an error journalled; the next tick is due kPassIntervalMs after its end.
    void Timer1Timer();
    // One pass over the archive folder; true when it worked through ready files. Throws what the scan
    // throws (a missing archive folder).
    bool ProcessingPass();
    // "Жду новых файлов..." once per clock hour, or at once with `force`.
    void ShowWaitingMessage(bool force);
    // A journal line: the hourly file "Log_AUP_..." and the memo.
    void AddToJournal(const QString &text);

    // The pass timer: started by StartWork, stopped by a fatal stop or stop().
    bool timerActive() const { return m_timer.isActive(); }
    void stop();
    // Asks a running pass to end after its current file; stopRequested() tells whether it was asked.
    void requestStop() { m_stopRequested = true; }
    bool inPass() const { return m_inPass; }
    bool fatallyStopped() const { return m_fatal; }

    bool bFullRemoveSubDir = false;

    const QString &DBFile() const { return m_dbFile; }
    const QString &ArcDir() const { return m_arcDir; }
    const QString &ArcHappilyDir() const { return m_arcHappilyDir; }
    const QString &ArcAwfullyDir() const { return m_arcAwfullyDir; }
    QString quarantineDir() const;
    const QStringList &ArcList() const { return m_arcList; }
    const QStringList &BusyArcList() const { return m_busyArcList; }
    bool dataChanged() const { return m_dataChanged; }
    processing::ProcessingEntry &entry() { return m_entry; }

signals:
    // A pass (tick) ended; after requestStop() the processor is idle from here on.
    void passFinished();

private:
    class FatalStop;
    [[noreturn]] void StopWithError(const QString &text);
    void statusLine(const QString &text);
    bool openDatabase();
    void processFile(const QString &file);
    // Moves the file into the folder under its name, or a free one when that exists; false when it stays.
    bool fileAway(const QString &file, const QString &folder, QString &target);
    void countFailure(const QString &file);
    void scheduleNextPass();
    QDateTime now() const;

    AutoProcessorHost &m_host;
    Options m_options;
    comm::Clock &m_clock;
    processing::ProcessingDatabase m_db;
    processing::ProcessingEntry m_entry;
    QTimer m_timer;
    QString m_dbFile, m_arcDir, m_obsDir, m_arcHappilyDir, m_arcAwfullyDir;
    QStringList m_arcList, m_busyArcList;
    QDateTime FLastWaitMsgHour;
    bool m_dataChanged = false;
    bool m_inPass = false;
    bool m_stopRequested = false;
    bool m_fatal = false;
    int m_maxFailedPasses = kDefaultMaxFailedPasses;
    // Failed passes per file, and files that could not be set aside (skipped from then on).
    QHash<QString, int> m_failures;
    QSet<QString> m_setAside;
    // Files the clean-up left because they were never processed, journalled once each.
    QSet<QString> m_leftByCleanUp;
};

}  // namespace quorvel::processing_programs
