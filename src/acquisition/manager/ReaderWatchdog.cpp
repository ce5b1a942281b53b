/*
 * Supervises reader processes and kills those that stop answering probes or outlive their allowed
 * time. Each timer tick first runs Check, which drops ended processes and kills overdue ones, then
 * probes the rest through the local socket of their bus window. The two steps share one record per
 * process id: probing notes when a probe went out, an answer clears that time, and Check judges
 * what is still open on a later tick. Supervise adds a record and starts the timer, which stops
 * once no record is left.
 */
#include "acquisition/manager/ReaderWatchdog.h"

#include "acquisition/protocol/ConnectReader.h"
#include "common/IniFile.h"
#include "platform/AppFolder.h"
#include "platform/MessageBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <vector>

namespace quorvel::acquisition {

namespace {

// However fast the clock runs, a reader gets as much real time to answer a probe as at the normal pace (a
// loaded machine can hold a live reader's event loop back for seconds).
constexpr qint64 kMinRealAnswerMs = TReaderWatchdog::kHungMs;

QString canonical(const QString &path)
{
    // Links are resolved because the result is compared with the /proc exe target, which is a
    // resolved path. canonicalFilePath is empty for a file that does not exist, hence the
    // fallback.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

}  // namespace

TReaderWatchdog::TReaderWatchdog(const TStructuredLog *log, bool debugLog, comm::Clock &clock, QObject *parent)
    : QObject(parent), m_log(log, debugLog), m_clock(clock)
{
    // The probe period follows the clock's pace, but the floor of 20 ms keeps a very fast clock
    // from flooding the event loop with ticks.
    m_timer.setInterval(int(std::max<qint64>(20, m_clock.realMs(kProbeMs))));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Check();
        probeAll();
    });
}

TReaderWatchdog::~TReaderWatchdog() = default;

qint64 TReaderWatchdog::ExitPeriodMs() const
{
    if (ExitPeriodOverrideMs >= 0)
        return ExitPeriodOverrideMs;
    const QString file = QDir(platform::appFolder()).filePath(QStringLiteral("QuorvelRDS.ini"));
    bool ok = false;
    const int minutes = common::ReadIni(file, QStringLiteral("Param"), QStringLiteral("ExitPeriod")).trimmed().toInt(&ok);
    // A missing, non-numeric, zero or negative setting means 15 minutes, or 900000 ms; a setting
    // of 20 gives 1200000 ms. Supervise reads it anew for each reader, so a change applies to
    // readers added later.
    return qint64(ok && minutes > 0 ? minutes : 15) * 60000;
}

QString TReaderWatchdog::ProcessProgramPath(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QStringList TReaderWatchdog::ProcessArguments(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    // The kernel ends each argument with a zero byte, so "a\0b\0" splits into "a", "b" and an
    // empty piece, which is dropped here.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

QStringList TReaderWatchdog::SuperviseRunning(const QString &programPath)
{
    const QString path = canonical(programPath);
    QStringList taken;
    for (const platform::BusWindowInfo &w : platform::busWindows()) {
        // Skips windows without a process, this process itself, readers already supervised and
        // other programs. The map test also keeps a reader with several windows from being taken
        // twice.
        if (w.pid <= 0 || w.pid == QCoreApplication::applicationPid() || m_readers.count(w.pid) ||
            ProcessProgramPath(w.pid) != path)
            continue;
        // The reader's command line: router address, router port, reader name, channel type.
        const QString name = ProcessArguments(w.pid).value(3);
        if (!IsReaderName(name))
            continue;
        Supervise(w.pid, path, name);
        // Must follow Supervise, which clears the flag. It makes Check report the reader's own
        // ending through RunningReaderEnded.
        m_readers[w.pid].fromBefore = true;
        m_log.A(QStringLiteral("Считыватель ") + name + QStringLiteral(" (процесс ") + QString::number(w.pid) +
                QStringLiteral("), запущенный до старта менеджера связи, под наблюдением."));
        taken << name;
    }
    return taken;
}

void TReaderWatchdog::Supervise(qint64 pid, const QString &programPath, const QString &readerName)
{
    if (pid <= 0)
        return;
    // An existing record for the same id is reused, so every field is set again below and nothing
    // of an earlier process carries over.
    Reader &r = m_readers[pid];
    r.path = canonical(programPath);
    r.name = readerName;
    r.startedMs = m_clock.nowMs();
    // The period counts from the start of supervision, so a reader found already running gets a
    // full period from now.
    r.deadlineMs = r.startedMs + ExitPeriodMs() + kExitMarginMs;
    r.lastAnswerMs = r.startedMs;
    // -1 means that no probe is waiting for an answer; in busId it means that the window is still
    // to be looked up.
    r.probeSentMs = -1;
    r.busId = -1;
    r.fromBefore = false;
    r.probe.reset();
    m_log.D(QStringLiteral("Сервер. Считыватель ") + readerName + QStringLiteral(" (процесс ") + QString::number(pid) +
            QStringLiteral(") под наблюдением."));
    if (!m_timer.isActive())
        m_timer.start();
}

void TReaderWatchdog::probeAll()
{
    for (auto &[pid, r] : m_readers)
        probe(pid, r);
}

void TReaderWatchdog::probe(qint64 pid, Reader &r)
{
    if (r.busId < 0) {
        for (const platform::BusWindowInfo &w : platform::busWindows())
            if (w.pid == pid) {
                r.busId = w.id;
                break;
            }
        if (r.busId < 0) {
            // Without a window nothing can answer, so an open probe is dropped and the reader
            // cannot be judged hung.
            r.probeSentMs = -1;
            return;  // no window: only the exit period applies
        }
    }
    if (!r.probe) {
        r.probe = std::make_unique<QLocalSocket>();
        QLocalSocket *socket = r.probe.get();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, pid] {
            // The record is looked up by id when data arrives, since it may have been erased or
            // given another socket after this handler was connected.
            const auto it = m_readers.find(pid);
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(64).trimmed();
                if (line == "alive" && it != m_readers.end() && it->second.probe.get() == socket) {
                    it->second.lastAnswerMs = m_clock.nowMs();
                    it->second.probeSentMs = -1;
                }
            }
        });
        socket->connectToServer(platform::busWindowSocketPath(r.busId));
        // A window that does not even take the connection is as silent as one that does not answer: an
        // unanswered probe keeps its time across new connection attempts.
        if (r.probeSentMs < 0) {
            r.probeSentMs = m_clock.nowMs();
            r.probeSentRealMs = QDateTime::currentMSecsSinceEpoch();
        }
        r.probePending = false;
    }
    const auto state = r.probe->state();
    if (state == QLocalSocket::UnconnectedState) {
        // The window went away (the process is ending or re-registering): look it up again next time.
        r.probe.reset();
        // probeSentMs is left as it is, so if a window is found again the silence is still
        // measured from the first unanswered probe.
        r.busId = -1;
        return;
    }
    if (state == QLocalSocket::ConnectedState && !r.probePending) {
        r.probePending = true;
        if (r.probeSentMs >= 0) {
            // The first probe goes out on the connection; its time counts from the connection attempt.
            r.probe->write("A\n");
            r.probe->flush();
            return;
        }
    }
    // The next probe goes out only after the last one was answered. Otherwise each tick would
    // renew the send time and a silent reader would never reach kHungMs.
    if (state == QLocalSocket::ConnectedState && r.probeSentMs < 0) {
        r.probe->write("A\n");
        r.probe->flush();
        r.probeSentMs = m_clock.nowMs();
        r.probeSentRealMs = QDateTime::currentMSecsSinceEpoch();
    }
}

void TReaderWatchdog::Check()
{
    const qint64 now = m_clock.nowMs();
    // Names and ids are collected here and signalled after the loop, because a slot may call
    // Supervise and change the map being walked.
    std::vector<std::pair<QString, qint64>> killed, ended;
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        const qint64 pid = it->first;
        Reader &r = it->second;
        const QString path = ProcessProgramPath(pid);
        // The identity test comes before the time limits, so that a reused process id is dropped
        // rather than killed.
        if (path.isEmpty() || path != r.path || !QFileInfo(path).fileName().contains(kReaderProgram)) {
            // Ended, or the id now belongs to another program: nothing to supervise any more.
            if (!path.isEmpty())
                m_log.D(QStringLiteral("Сервер. Процесс ") + QString::number(pid) +
                        QStringLiteral(" не является считывателем, наблюдение снято: ") + path);
            if (r.fromBefore)
                ended.emplace_back(r.name, pid);
            it = m_readers.erase(it);
            continue;
        }
        QString why;
        // Both clocks must agree. If the supervised clock runs ten times too fast, kHungMs passes
        // on it in a tenth of the real time, and the second test still holds the kill back until
        // the full real time is over.
        if (r.probeSentMs >= 0 && now - r.probeSentMs >= kHungMs &&
            QDateTime::currentMSecsSinceEpoch() - r.probeSentRealMs >= kMinRealAnswerMs)
            why = QStringLiteral("не отвечает");
        else if (now >= r.deadlineMs)
            why = QStringLiteral("превысил время работы");
        if (why.isEmpty()) {
            ++it;
            continue;
        }
        kill(pid, r, why);
        killed.emplace_back(r.name, pid);
        it = m_readers.erase(it);
    }
    // Stopping comes before the signals, so a slot that supervises a new reader can start the
    // timer again and it stays running.
    if (m_readers.empty())
        m_timer.stop();
    for (const auto &[name, pid] : killed)
        emit ReaderKilled(name, pid);
    for (const auto &[name, pid] : ended)
        emit RunningReaderEnded(name, pid);
}

// SIGKILL cannot be caught, so the reader gets no chance to finish its work or its files. The
// caller erases the record afterwards, so the reference must not be kept.
void TReaderWatchdog::kill(qint64 pid, Reader &r, const QString &why)
{
    ::kill(pid_t(pid), SIGKILL);
    m_log.A(QStringLiteral("Считыватель ") + r.name + QStringLiteral(" (процесс ") + QString::number(pid) +
            QStringLiteral(") ") + why + QStringLiteral(" и завершён."));
    r.probe.reset();
}

}  // namespace quorvel::acquisition
