#include "dbupgrade/UpgradeLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/WinPath.h"

namespace quorvel::dbupgrade {

void WriteLogLine(const QString &text, const QString &logFileName, LogView *view)
{
    if (!logFileName.isEmpty()) {
        const QFileInfo info(common::fromWinPath(logFileName));
        QDir().mkpath(info.absolutePath());
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write((logTimeStamp() + u' ' + text + u'\n').toUtf8());
    }
    if (view) {
        TrimLogEdit(*view, 100000);
        view->appendLine(logTimeStamp() + u' ' + text);
        view->scrollToEnd();
    }
}

}  // namespace quorvel::dbupgrade
