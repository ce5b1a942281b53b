/*
 * Writes one message to a log file, a log view or both, each line of the text getting its own time
 * stamp.
 */
#include "dbupgrade/UpgradeLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/WinPath.h"

namespace quorvel::dbupgrade {

void WriteLogLine(const QString &text, const QString &logFileName, LogView *view)
{
    // One stamped entry per line of the text.
    const QStringList lines = common::LogEntryLines(text);
    if (!logFileName.isEmpty()) {
        const QFileInfo info(common::fromWinPath(logFileName));
        QDir().mkpath(info.absolutePath());
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            for (const QString &line : lines)
                file.write((logTimeStamp() + u' ' + line + u'\n').toUtf8());
    }
    if (view) {
        // Trimming comes before the new lines are added, so the view can stand above 100000
        // characters by this message until the next call trims it.
        TrimLogEdit(*view, 100000);
        for (const QString &line : lines)
            view->appendLine(logTimeStamp() + u' ' + line);
        view->scrollToEnd();
    }
}

}  // namespace quorvel::dbupgrade
