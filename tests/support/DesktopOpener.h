#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace quorvel::testsupport {

// The desktop's opener as a test sees it: an xdg-open script first on the PATH while this lives. Each call
// adds one line "<blocked>|<argument count>|<working folder>|<arguments>", where <blocked> is "yes" when the
// opener started with signals blocked.
class DesktopOpener
{
public:
    DesktopOpener() : m_path(qgetenv("PATH"))
    {
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "blocked=yes; grep -qE '^SigBlk:[[:space:]]+0+$' /proc/self/status && blocked=no\n"
                                        "printf '%s|%s|%s|%s\\n' \"$blocked\" \"$#\" \"$PWD\" \"$*\" >> '%1'\n")
                             .arg(recordFile())
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    ~DesktopOpener() { qputenv("PATH", m_path); }
    DesktopOpener(const DesktopOpener &) = delete;
    DesktopOpener &operator=(const DesktopOpener &) = delete;

    // The calls so far, once `count` of them have come (or what came within the generous bound).
    QStringList calls(int count)
    {
        QStringList lines;
        QTest::qWaitFor(
            [&] {
                QFile f(recordFile());
                lines = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                                    : QStringList();
                return lines.size() >= count;
            },
            30000);
        return lines;
    }
    void clear() { QFile::remove(recordFile()); }

private:
    QString recordFile() const { return m_dir.filePath(QStringLiteral("opened")); }

    QTemporaryDir m_dir;
    QByteArray m_path;
};

}  // namespace quorvel::testsupport
