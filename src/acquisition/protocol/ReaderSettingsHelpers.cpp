/*
 * Small helpers around a reader's settings: they read the debug log switch, parse date texts,
 * build log file paths, and normalise or print single values. They keep no state of their own;
 * what lasts goes into the process settings passed in. Both log path functions use gst_Path from
 * there, so it must be set before they are called.
 */
#include "acquisition/protocol/ReaderSettingsHelpers.h"

#include "acquisition/protocol/StructuredLog.h"
#include "common/IniFile.h"
#include "common/LogFiles.h"
#include "common/Token.h"
#include "common/Utils.h"
#include "common/WinPath.h"

#include <QDir>

namespace quorvel::acquisition {

void ReadIni_gboDebugStructuredLogMPR(TReaderProcessSettings &process, const QString &iniFile)
{
  const QString value =
      common::IniFile(common::fromWinPath(iniFile)).readString(QStringLiteral("PARAM"), QStringLiteral("DebugLogMPR"));
  bool ok = false;
  const int number = value.trimmed().toInt(&ok);
  // Any whole number but 0 switches the log on, negative ones too; text that is no number switches
  // it off.
  process.gbUseServiceLog = ok && number != 0;
}

// Cuts the text from left to right at its separators, as in "05.03.2024 14:07:09", day before
// month.
QDateTime GetQuorvelStrDateTime(const QString &text)
{
  QString rest = text;
  const qint64 day = common::TokenVal(rest, QStringLiteral("."));
  const qint64 month = common::TokenVal(rest, QStringLiteral("."));
  const qint64 year = common::TokenVal(rest, QStringLiteral(" "));
  const qint64 hour = common::TokenVal(rest, QStringLiteral(":"));
  const qint64 minute = common::TokenVal(rest, QStringLiteral(":"));
  const qint64 second = common::StrToInt(rest);
  const QDate date{int(year), int(month), int(day)};
  const QTime time{int(hour), int(minute), int(second)};
  // QDate and QTime do not throw on bad parts but become invalid, so "31.02.2024 10:00:00" is
  // caught only here. The year needs its own limits because QDate also accepts years outside 1 to
  // 9999.
  if (year < 1 || year > 9999 || !date.isValid() || !time.isValid() || hour > 23)
    throw common::ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(text));
  return QDateTime(date, time);
}

QString GetStructuredLogFilePath_Reader(TReaderProcessSettings &process, const QString &readerName,
                                        QString &bareName, const QDateTime &moment)
{
  QString folder = CreateLogDirectoryForApplication();
  // Falls back to a folder under gst_Path when the application's log directory does not exist;
  // mkpath below then creates it.
  if (!QDir(folder).exists())
    folder = common::withTrailingSlash(process.gst_Path) + QStringLiteral("LOG/") + common::ProgramNameUpper();
  folder = common::withTrailingSlash(folder);
  QDir().mkpath(folder);
  process.gst_Path_Log_Del = folder;
  // The name goes down to the hour, as in "05.03.2024-14_" plus the reader name, so calls for one
  // reader within the same hour give the same file.
  bareName = moment.toString(QStringLiteral("dd.MM.yyyy-HH")) + u'_' + readerName + QStringLiteral(".log");
  return folder + bareName;
}

QString GetLogFilePath(const TReaderProcessSettings &process, const QDateTime &moment)
{
  const QString path = common::withTrailingSlash(process.gst_Path);
  const common::IniFile ini(path + QStringLiteral("Quorvel.ini"));
  QString folder = ini.readString(QStringLiteral("DIRECTORIES"), QStringLiteral("LOGDIR"), path + QStringLiteral("LOG"));
  // The default in readString does not cover a key that is present but blank, so blank values are
  // replaced here and again for the file name. The folder is not created.
  folder = folder.trimmed().isEmpty() ? path + QStringLiteral("LOG") : common::expandWinPath(folder, path);
  QString file = ini.readString(QStringLiteral("DIRECTORIES"), QStringLiteral("LOGFILE"), QStringLiteral("reader.log"));
  if (file.trimmed().isEmpty())
    file = QStringLiteral("reader.log");
  return common::withTrailingSlash(folder) + process.gst_LogFile_Reader +
         moment.toString(QStringLiteral("dd_MM_yyyy-HH_mm_ss")) + u'_' + file;
}

// Lets 0, 1 and 2 through; anything else, such as -1 or 3, becomes 0.
int GetLockTerminalState(int value)
{
  return value >= 0 && value <= 2 ? value : 0;
}

QString COMPortNum(const QString &portName)
{
  if (!portName.contains(QLatin1String("COM"))) {
    if (!portName.contains(QLatin1String("IPport")))
      return {};
    // For "IPport:4001" the part up to the colon is taken off and "4001" is left.
    QString rest = portName;
    common::Token(rest, QStringLiteral(":"));
    return rest;
  }
  const auto digitAt = [&](int position) {  // position counts from 1
    return position <= portName.size() && portName.at(position - 1).isDigit();
  };
  // The longest number is tried first, since testing position 4 first would give "1" for "COM12".
  // There position 6 is past the end, position 5 is a digit, and two characters from index 3 give
  // "12".
  if (digitAt(6))
    return portName.mid(3, 3);
  if (digitAt(5))
    return portName.mid(3, 2);
  if (digitAt(4))
    return portName.mid(3, 1);
  return {};
}

QString AddZeroBefore(const QString &text)
{
  // "12345" becomes "000000012345" and an empty text twelve zeros; longer texts are not shortened.
  return text.size() < 12 ? text.rightJustified(12, QLatin1Char('0')) : text;
}

QString ConvertTSettingsToText(const TSettings &s)
{
  const QString eol = QStringLiteral("\r\n");
  // Values are joined with + rather than put in through arg(), so a "%1" inside a setting stays as
  // it is. Every line ends in CR LF, the last one too.
  return QStringLiteral("mst_Reader=") + s.mst_Reader + eol + QStringLiteral("min_COM=") + QString::number(s.min_COM) +
         eol + QStringLiteral("mst_Init=") + s.mst_Init + eol + QStringLiteral("Номер в конфигурации mst_devicenum=") +
         s.mst_devicenum + eol + QStringLiteral("Номер реальный mst_devicenumR=") + s.mst_devicenumR + eol +
         QStringLiteral("min_ExitPeriod=") + QString::number(s.min_ExitPeriod) + eol +
         QStringLiteral("mst_ReadOutMode=") + s.mst_ReadOutMode + eol + QStringLiteral("mst_Devtype=") + s.mst_Devtype +
         eol + QStringLiteral("mst_ModemType=") + s.mst_ModemType + eol + QStringLiteral("mst_mobileoper=") +
         s.mst_mobileoper + eol + QStringLiteral("mst_RORange=") + s.mst_RORange + eol +
         QStringLiteral("mst_fromRORange=") + s.mst_fromRORange + eol + QStringLiteral("mst_toRORange=") +
         s.mst_toRORange + eol;
}

}  // namespace quorvel::acquisition
