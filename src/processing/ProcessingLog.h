// Folders of the processing (Quorvel.ini) and its two daily log files, "PRC_yyyy_mm_dd.log" (processing)
// and "AUP_yyyy_mm_dd.log" (auxiliary).
#pragma once

#include "common/LogFiles.h"

#include <QDateTime>
#include <QFile>
#include <QString>

namespace quorvel::processing {

// [Directories] LOGDir (default ".\Log") as a full path with a trailing slash.
using common::QuorvelLogDir;
// [PARAM] KeepLogTime (default "7"); throws common::ConversionError for a value that is no integer.
int QuorvelKeepLogTime();
// [Directories] OBSDir (default ".\..\TempFiles\Arc~") as written.
QString QuorvelOBSDir();

// The line as the log files hold it: "yyyy.mm.dd hh:nn:ss " + " " + text + CR LF.
QString FormatLogLine(const QDateTime &moment, const QString &text);

// Appends one UTF-8 line to the day's processing / auxiliary log in `logDir`. An empty `logDir` is first
// set to the program folder + "Log/". The folder and the file are created when missing; any failure loses
// the line silently.
void LogLine(QString &logDir, const QString &text);
void AuxLogLine(QString &logDir, const QString &text);

// The day's processing log as LogLine writes it, kept open between the lines of one processing call; each
// line (FormatLogLine) is written through at once. A new day opens the next day's file.
class ProcessingLogFile
{
public:
    void append(QString &logDir, const QDateTime &moment, const QString &line);

private:
    QString m_path;
    QFile m_file;
};

// Appends the text (already formatted lines) to a file, creating its folder; false on any failure.
using common::AppendToFile;

}  // namespace quorvel::processing
