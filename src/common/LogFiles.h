// Log lines of the programs: the on-screen log interface, time stamps, the suite's log folder and the
// hourly per-program log files.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace quorvel::common {

// An on-screen log (a multi-line text control) as the log helpers see it.
class LogView {
public:
    virtual ~LogView() = default;
    virtual qsizetype length() const = 0;
    // Deletes the first `count` characters, also when the control is read-only for the user.
    virtual void removeLeading(qsizetype count) = 0;
    virtual void appendLine(const QString &line) = 0;
    virtual void scrollToEnd() = 0;
};

// "dd.mm.yyyy HH:nn:ss:zzz" of the moment (the present one by default), the stamp of a log line.
QString logTimeStamp(const QDateTime &moment = QDateTime::currentDateTime());

// Keeps an on-screen log short: when it holds at least limit - 500 characters its first half is deleted.
void TrimLogEdit(LogView &view, int limit);

// A line as an on-screen log shows it: one longer than kMaxLogViewLineLength characters is cut there and
// ends in "…", so that no text of unbounded length is ever laid out.
inline constexpr qsizetype kMaxLogViewLineLength = 2000;
QString LogViewLine(const QString &line);

// The entries a log text makes: one per line of it (CR LF, LF or CR), blank lines left out; a text without any
// gives one entry of itself.
QStringList LogEntryLines(const QString &text);

// [Directories] LOGDir of Quorvel.ini (default ".\Log") as a full path with a trailing slash.
QString QuorvelLogDir();

// The running program's file name up to its first "." in capitals ("QUORVEL_MCS").
QString ProgramNameUpper();
// Makes ProgramNameUpper() answer for another program file name (tests); empty goes back to the real one.
void setProgramNameOverride(const QString &fileName);

// The hourly log file of the running program: <logFolder>Log<PROGRAM>/<prefix><dd-mmm-yyyy-hh>.log, mmm the
// suite's short month name (Russian, whatever the system's locale); an empty folder means ".\..\Log" beside
// the program, a relative one is taken against the program folder. The Log<PROGRAM> folder is created.
QString GetLogFileName(const QString &prefix, const QString &logFolder,
                       const QDateTime &moment = QDateTime::currentDateTime());

// Appends "<stamp> <line>" CR LF in Windows-1251 to the hourly log file of the moment (file errors cost only
// the line). With a view, the view is first halved once it holds 99500 characters, then gets the same line
// and is scrolled to its end.
void WriteLogLineToFileAndMemo(const QString &line, const QString &prefix, const QString &logFolder,
                               LogView *memo, const QDateTime &moment = QDateTime::currentDateTime());

// Appends the bytes to the file, creating its folder; false on any failure.
bool AppendToFile(const QString &fileName, const QByteArray &bytes);
// Opens the file (its name set) for appending with `extra` modes, creating its folder when missing.
bool OpenForAppend(QFile &file, QIODevice::OpenMode extra = {});

}  // namespace quorvel::common
