// Folders of the settings file, the hourly journal files and small helpers of the processing programs.
#pragma once

#include <QDateTime>
#include <QString>

#include "common/LogFiles.h"

namespace quorvel::processing_programs {

// [Directories] ArcDir, default the local database's folder + ".\..\Arc": the folder of incoming read-out
// files, as a full path (a relative value taken against the current folder), created with its parents when
// missing. No trailing slash is added. Throws common::Error when the folder cannot be created.
QString QuorvelArcDir();
// [Directories] TmpDir, default the local database's folder + ".\..\Tmp", expanded and created the same way.
QString QuorvelTmpDir();
// [Directories] HelpDir, default ".\Help", as written.
QString QuorvelHelpDir();

// The hourly journal file of the program (common::GetLogFileName): <log folder>/Log<PROGRAM>/<prefix>
// dd-mmm-yyyy-hh.log.
using common::GetLogFileName;

// Appends "dd.mm.yyyy HH:nn:ss:zzz <text>" in Windows-1251 to the hourly journal file of the moment (a file
// that cannot be written costs only this line) and, when given, to the on-screen log (cut to its second half
// near 100000 characters first, scrolled to its end).
inline void WriteProgramLog(const QString &text, const QString &prefix, const QString &logFolder,
                            common::LogView *memo = nullptr, const QDateTime &moment = QDateTime::currentDateTime())
{
    common::WriteLogLineToFileAndMemo(text, prefix, logFolder, memo, moment);
}

// The empty date-time as a date-time number (days since 30.12.1899 00:00: 0) and the test for it: true for
// values not after it. common::GetEmptyDate and common::IsEmptyDate are the same for a QDateTime.
inline constexpr double GetNullDate()
{
    return 0.0;
}
inline constexpr bool IsNullDate(double dateTime)
{
    return dateTime <= 0.0;
}

}  // namespace quorvel::processing_programs
