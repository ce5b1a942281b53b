#pragma once

// Memory figures of processes from /proc, for tests that print them and hold them to a bound.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quorvel::testsupport {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), 0 when the process is gone.
inline qint64 statusKb(const QString &pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resident memory of a process.
inline qint64 residentKb(qint64 pid) { return statusKb(QString::number(pid), "VmRSS"); }

// Peak resident memory of this process since the last resetPeakMemory().
inline qint64 peakKb() { return statusKb(QStringLiteral("self"), "VmHWM"); }

inline void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

}  // namespace quorvel::testsupport
