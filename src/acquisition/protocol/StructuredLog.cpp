/*
 * Appends stamped lines to a log file whose name changes with the hour and, on request, echoes
 * them to an on-screen log. GetBasicLogDirectory resolves the base folder from the settings file,
 * CreateLogDirectoryForApplication adds the program's own folder, and fileNameAt adds the hour's
 * file name. The folders are resolved and created again for each line written, so a changed
 * setting or a deleted folder is picked up by the next line.
 */
#include "acquisition/protocol/StructuredLog.h"

#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"

#include <QDir>

namespace quorvel::acquisition {

QString GetBasicLogDirectory()
{
  const QString program = common::withTrailingSlash(common::D_AppFolder());
  const common::IniFile ini(common::QuorvelIniFile());
  QString folder;
  if (!ini.keyExists(QStringLiteral("Directories"), QStringLiteral("LOGDIR"))) {
    folder = program + QStringLiteral("Log");
  } else {
    const QString value = ini.readString(QStringLiteral("Directories"), QStringLiteral("LOGDIR")).trimmed();
    folder = value.isEmpty() ? program + QStringLiteral("LOG") : common::expandWinPath(value, program);
  }
  folder = common::withTrailingSlash(folder);
  QDir().mkpath(folder);
  return folder;
}

QString CreateLogDirectoryForApplication()
{
  const QString folder = GetBasicLogDirectory() + QStringLiteral("Log") + common::ProgramNameUpper();
  QDir().mkpath(folder);
  return folder;
}

QString TStructuredLog::fileNameAt(const QDateTime &moment) const
{
  return CreateLogDirectoryForApplication() + u'/' + moment.toString(QStringLiteral("dd.MM.yyyy-HH")) + u'_' +
         common::ProgramNameUpper() + QStringLiteral(".log");
}

QString TStructuredLog::GetStructuredLogFileName() const
{
  return fileNameAt(now());
}

bool TStructuredLog::WriteLineStructuredLog(const QString &text, bool on) const
{
  if (!on)
    return true;
  // One moment serves both the stamp and the file name, so a line stamped 10:59:59.999 goes to the
  // file of hour 10 even when the append runs after 11:00.
  const QDateTime moment = now();
  const QString line = common::logTimeStamp(moment) + QStringLiteral(": ") + text + QStringLiteral("\r\n");
  return common::AppendToFile(fileNameAt(moment), line.toUtf8());
}

void TStructuredLog::WriteLineStructuredLogAndMemo(const QString &text, common::LogView *memo, bool on) const
{
  // The result is dropped: the memo still gets the line when the file append failed.
  WriteLineStructuredLog(text, on);
  if (!memo || !on)
    return;
  common::TrimLogEdit(*memo, 100000);
  memo->appendLine(common::logTimeStamp(now()) + u' ' + text);
  memo->scrollToEnd();
}

}  // namespace quorvel::acquisition
