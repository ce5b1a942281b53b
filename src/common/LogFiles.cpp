/*
 * Builds and writes the programs' log lines. A text is split into entries, each gets the same time
 * stamp, and the result goes to a file chosen by program name and hour and, if given, to an
 * on-screen view. The program name can be overridden; that override is the only state shared here
 * and has a mutex of its own. Appending opens the file for each call and creates its folder only
 * after a failed open.
 */
#include "common/LogFiles.h"

#include "common/Conversions.h"
#include "common/FormUtils.h"
#include "common/QuorvelIni.h"
#include "common/Win1251.h"
#include "common/WinPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

namespace quorvel::common {

namespace {

// Guards g_programNameOverride, which may be set and read from different threads.
QMutex g_nameMutex;
QString g_programNameOverride;

}  // namespace

QString logTimeStamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss:zzz"));
}

QString LogViewLine(const QString &line)
{
    if (line.size() <= kMaxLogViewLineLength)
        return line;
    // 1999 characters plus the ellipsis make exactly the permitted 2000.
    return line.left(kMaxLogViewLineLength - 1) + QChar(0x2026);
}

QStringList LogEntryLines(const QString &text)
{
    // CR LF stands first in the pattern so that the pair counts as one break.
    static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    QStringList lines;
    for (const QString &line : text.split(kBreak))
        if (!line.trimmed().isEmpty())
            lines << line;
    // A text that is empty or blank still yields one entry, an empty one, so the caller writes a
    // bare stamp.
    return lines.isEmpty() ? QStringList{text.trimmed()} : lines;
}

void TrimLogEdit(LogView &view, int limit)
{
    const qsizetype length = view.length();
    // With a limit of 100000, a view of 99600 characters loses its first 49800. The cut goes by
    // characters, so it may fall inside a line.
    if (length >= qsizetype(limit) - 500)
        view.removeLeading(length / 2);
}

QString QuorvelLogDir()
{
    const QString dir = Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("LOGDir"),
                                        QStringLiteral(".\\Log"));
    return withTrailingSlash(expandWinPath(dir));
}

QString ProgramNameUpper()
{
    QString name;
    {
        const QMutexLocker lock(&g_nameMutex);
        name = g_programNameOverride;
    }
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Only the part before the first dot counts: "tool.v2.exe" gives "TOOL".
    return name.section(QLatin1Char('.'), 0, 0).toUpper();
}

void setProgramNameOverride(const QString &fileName)
{
    const QMutexLocker lock(&g_nameMutex);
    g_programNameOverride = fileName;
}

QString GetLogFileName(const QString &prefix, const QString &logFolder, const QDateTime &moment)
{
    const QString base = logFolder.trimmed().isEmpty() ? expandWinPath(QStringLiteral(".\\..\\Log"), D_AppFolder())
                                                       : expandWinPath(logFolder, D_AppFolder());
    // The slash must come before "Log" is added, otherwise the program's folder would become a
    // sibling with a merged name.
    const QString folder = withTrailingSlash(base) + QStringLiteral("Log") + ProgramNameUpper();
    QDir().mkpath(folder);
    return folder + u'/' + prefix + FormatDelphiDateTime(QStringLiteral("dd-mmm-yyyy-hh"), moment)
           + QStringLiteral(".log");
}

void WriteLogLineToFileAndMemo(const QString &line, const QString &prefix, const QString &logFolder,
                               LogView *memo, const QDateTime &moment)
{
    // A text of several lines is an entry per line, each stamped, so that every line of the file and of the
    // journal begins with its moment.
    QStringList stamped;
    for (const QString &entry : LogEntryLines(line))
        stamped << logTimeStamp(moment) + u' ' + entry;
    // File name and stamps come from the same moment, so an entry made at the turn of an hour
    // lands in the file of its own hour. All entries go out in one write.
    AppendToFile(GetLogFileName(prefix, logFolder, moment),
                 toWin1251(stamped.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    if (memo) {
        // Trimmed before the new lines are added, so they are not part of what is cut.
        TrimLogEdit(*memo, 100000);
        for (const QString &entry : std::as_const(stamped))
            memo->appendLine(entry);
        memo->scrollToEnd();
    }
}

bool OpenForAppend(QFile &file, QIODevice::OpenMode extra)
{
    // The folder is made only when the file cannot be opened: a log line costs no look-up of its folder.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | extra;
    // The second open is tried only if the first failed and the folder exists or could be made.
    return file.open(mode) || (QDir().mkpath(QFileInfo(file.fileName()).absolutePath()) && file.open(mode));
}

bool AppendToFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    if (!OpenForAppend(f))
        return false;
    // A short write counts as failure too. The file is closed when f goes out of scope.
    return f.write(bytes) == bytes.size();
}

}  // namespace quorvel::common
