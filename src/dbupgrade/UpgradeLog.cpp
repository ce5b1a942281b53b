#include "dbupgrade/UpgradeLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Win1251.h"
#include "common/WinPath.h"

namespace quorvel::dbupgrade {

QString logTimeStamp(const QDateTime &moment)
{
    return (moment.isValid() ? moment : QDateTime::currentDateTime()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss:zzz"));
}

void TrimLogEdit(LogView &view, int limit)
{
    const qsizetype length = view.length();
    if (length >= qsizetype(limit) - 500)
        view.removeLeading(length / 2);
}

void WriteLogLine(const QString &text, const QString &logFileName, LogView *view, const QDateTime &moment,
                  LogEncoding encoding)
{
    if (!logFileName.isEmpty()) {
        const QFileInfo info(common::fromWinPath(logFileName));
        QDir().mkpath(info.absolutePath());
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString line = logTimeStamp(moment) + u' ' + text + u'\n';
            file.write(encoding == LogEncoding::Win1251 ? common::toWin1251(line) : line.toUtf8());
        }
    }
    if (view) {
        TrimLogEdit(*view, 100000);
        view->appendLine(logTimeStamp(moment) + u' ' + text);
        view->scrollToEnd();
    }
}

}  // namespace quorvel::dbupgrade
