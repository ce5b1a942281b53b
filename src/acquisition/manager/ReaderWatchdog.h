// Supervision of the automatic readers this manager started: each process is kept by its id and program
// path; one whose event loop stays silent to the message bus's liveness probe, or that outlives its exit
// period by a margin, is ended. A process id that now belongs to another program is never touched.
#pragma once

#include "acquisition/manager/ManagerLog.h"
#include "comm/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class QLocalSocket;

namespace quorvel::acquisition {

class TReaderWatchdog : public QObject
{
    Q_OBJECT
public:
    // Silence of a registered reader window before it counts as hung.
    static constexpr qint64 kHungMs = 5000;
    // Probe period.
    static constexpr qint64 kProbeMs = 1000;
    // Time a reader may run past its exit period.
    static constexpr qint64 kExitMarginMs = 5 * 60000;
    // The text the program path of a supervised reader holds.
    static inline const QString kReaderProgram = QStringLiteral("Quorvel_RDA");

    TReaderWatchdog(const TStructuredLog *log, bool debugLog, comm::Clock &clock = comm::Clock::system(),
                    QObject *parent = nullptr);
    ~TReaderWatchdog() override;

    // [Param] ExitPeriod of QuorvelRDS.ini in minutes, read when a reader is supervised; 15 by default.
    qint64 ExitPeriodMs() const;
    // Overrides the exit period (tests); negative: read the settings file.
    qint64 ExitPeriodOverrideMs = -1;

    // Starts supervising a reader process started with the program path.
    void Supervise(qint64 pid, const QString &programPath, const QString &readerName);
    // Readers of the program that run already (started before this manager, their windows on the message
    // bus, a reader name on their command line) are supervised like the ones it starts; their exit period
    // counts from now. Returns the names of the readers taken.
    QStringList SuperviseRunning(const QString &programPath);
    // Checks every supervised reader now; ends the hung and the overdue ones.
    void Check();
    int Count() const { return int(m_readers.size()); }
    bool IsSupervised(qint64 pid) const { return m_readers.count(pid) != 0; }

    void SetDebugLog(bool on) { m_log.SetDebugLog(on); }

    // The program path of a running process; empty when it has ended or cannot be read.
    static QString ProcessProgramPath(qint64 pid);
    // The command line of a running process, the program first; empty when it cannot be read.
    static QStringList ProcessArguments(qint64 pid);

signals:
    // A reader was ended; its channel is to be freed and the schedulers told.
    void ReaderKilled(const QString &readerName, qint64 pid);
    // A reader taken by SuperviseRunning ended by itself; its end may have reached no router.
    void RunningReaderEnded(const QString &readerName, qint64 pid);

private:
    struct Reader
    {
        QString path;
        QString name;
        qint64 startedMs = 0;
        qint64 deadlineMs = 0;
        qint64 lastAnswerMs = 0;
        qint64 probeSentMs = -1;  // -1 while no probe is waiting for its answer
        qint64 probeSentRealMs = 0;
        bool probePending = false;  // the connection's first probe was written
        qint32 busId = -1;
        bool fromBefore = false;  // running before this manager's start
        std::unique_ptr<QLocalSocket> probe;
    };

    void probeAll();
    void probe(qint64 pid, Reader &r);
    void kill(qint64 pid, Reader &r, const QString &why);

    TManagerLog m_log;
    comm::Clock &m_clock;
    std::map<qint64, Reader> m_readers;
    QTimer m_timer;
};

}  // namespace quorvel::acquisition
