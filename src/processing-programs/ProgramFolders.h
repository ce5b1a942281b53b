// Folders of the settings file, the hourly journal files and small helpers of the processing programs.
#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::dbupgrade {
class LogView;
}

namespace quorvel::processing_programs {

// [Directories] ArcDir, default the local database's folder + ".\..\Arc": the folder of incoming read-out
// files, as a full path (a relative value taken against the current folder), created with its parents when
// missing. No trailing slash is added. Throws common::Error when the folder cannot be created.
QString QuorvelArcDir();
// [Directories] TmpDir, default the local database's folder + ".\..\Tmp", expanded and created the same way.
QString QuorvelTmpDir();
// [Directories] HelpDir, default ".\Help", as written.
QString QuorvelHelpDir();

// The hourly journal file of the program: <log folder>/Log<PROGRAM>/<prefix>dd-mmm-yyyy-hh.log, where
// <PROGRAM> is the program's file name up to its first full stop in capitals and mmm the suite's short
// month name; the log folder is ".\..\Log" when empty, taken as a full path. The journal folder is created.
QString GetLogFileName(const QString &prefix, const QString &logFolder,
                       const QDateTime &moment = QDateTime::currentDateTime(), const QString &programName = QString());

// Appends "dd.mm.yyyy HH:nn:ss:zzz <text>" in Windows-1251 to the hourly journal file of the moment (a file
// that cannot be written costs only this line) and, when given, to the on-screen log (cut to its second half
// near 100000 characters first, scrolled to its end).
void WriteProgramLog(const QString &text, const QString &prefix, const QString &logFolder,
                     dbupgrade::LogView *memo = nullptr, const QDateTime &moment = QDateTime::currentDateTime(),
                     const QString &programName = QString());

// The empty date-time (0: 30.12.1899 00:00) and the test for it: true for values not after it (0 or less),
// given as days since the empty date.
inline constexpr double GetNullDate()
{
    return 0.0;
}
inline constexpr bool IsNullDate(double dateTime)
{
    return dateTime <= 0.0;
}
// The same for a date-time: true for an invalid one or one not after 30.12.1899 00:00.
bool IsNullDate(const QDateTime &dateTime);

}  // namespace quorvel::processing_programs
