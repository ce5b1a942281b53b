// Settings of the automatic reader process and small helpers around them: log file names, the debug
// switch, date-times of the parameter block, port numbers, bus addresses, the settings as log lines.
#pragma once

#include "comm/Settings.h"

#include <QDateTime>
#include <QString>

namespace quorvel::acquisition {

using comm::TSettings;

enum class TChannelType { ctModem, ctNoModem, ctTCPIP, ctNotDefined };
enum class TLockTerminalState { loStLeaveAsBefore, loStLeaveClose, loStLeaveOpen };

// A lock-state setting as a state: 0, 1 and 2 stand for themselves, any other value for 0.
int GetLockTerminalState(int value);

// What one reader process keeps for its run.
struct TReaderProcessSettings {
  TSettings gre_Settings;
  QString gst_Path;            // program folder with a closing slash
  QString gst_Path_Log;        // full name of this process's log file
  QString gst_LogFile_Reader;  // reader name, used in log file names
  QString gst_Path_Log_Del;    // folder of the reader's log file
  QString gst_TMPFilePath;
  QString gst_ServerDatabase;
  bool gbUseServiceLog = false;
};

// gbUseServiceLog := [PARAM] DebugLogMPR of the settings file (a number; not 0 is on; default off).
void ReadIni_gboDebugStructuredLogMPR(TReaderProcessSettings &process, const QString &iniFile);

// "dd.mm.yyyy hh:nn:ss" as a date-time with 0 ms; throws common::ConversionError on a malformed text.
QDateTime GetQuorvelStrDateTime(const QString &text);

// Folder of the program's structured log + "dd.mm.yyyy-hh_<reader>.log" for the moment's hour; the folder
// is created and kept in gst_Path_Log_Del; `bareName` gets the file name alone.
QString GetStructuredLogFilePath_Reader(TReaderProcessSettings &process, const QString &readerName,
                                        QString &bareName, const QDateTime &moment = QDateTime::currentDateTime());
// [DIRECTORIES] LOGDIR (default gst_Path + "LOG") + gst_LogFile_Reader + "dd_mm_yyyy-hh_mm_ss" + "_" +
// [DIRECTORIES] LOGFILE (default "reader.log") of Quorvel.ini in gst_Path.
QString GetLogFilePath(const TReaderProcessSettings &process, const QDateTime &moment = QDateTime::currentDateTime());

// The number of a port name: "COM12" gives "12", "IPport:5020" gives "5020", anything else "".
QString COMPortNum(const QString &portName);
// The text filled on the left with "0" up to 12 characters.
QString AddZeroBefore(const QString &text);
// The settings lines for the log, each ended by CR LF.
QString ConvertTSettingsToText(const TSettings &settings);

}  // namespace quorvel::acquisition
