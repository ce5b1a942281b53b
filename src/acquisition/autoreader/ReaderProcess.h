// Process-wide state of one automatic reader: its arguments, settings, flags, the bridge to the frame
// and the reader's event log (a plain channel and a "_dg" debug channel into one file).
#pragma once

#include "acquisition/autoreader/Bridge.h"
#include "acquisition/protocol/ReaderSettingsHelpers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::acquisition::autoreader {

// The four command-line arguments: router address, router port, reader name, channel type.
struct TReaderArguments {
  QString ip, port, name, channelType;
  bool present = false;  // at least one argument was given
};

// Takes the arguments after the program name; `present` is set when there is at least one.
TReaderArguments ParseReaderArguments(const QStringList &arguments);
// Arguments that pass the launch check the manager makes too (ReaderLaunchArgumentsFault); anything else
// counts as no arguments at all.
bool ValidReaderArguments(const TReaderArguments &arguments);

// The frame for a channel type: the MMS frame only for "ctTCPIP" (exact).
inline bool UsesMmsFrame(const QString &channelType)
{
  return channelType == QLatin1String("ctTCPIP");
}

// "LIS" + min_LIS + ",Com" + min_COM + "," + mst_Init cut before ",BIN" + "/" + reader name.
QString CreateComSettings(const TSettings &settings, const QString &readerName);

// Log kinds of the frames.
inline const QString kKindPlain = QStringLiteral("~");
inline const QString kKindStatus = QStringLiteral("SB");

struct TReaderProcess {
  TReaderProcessSettings process;  // gre_Settings, paths, gbUseServiceLog
  QString gst_LogFile;             // bare log file name (plain channel); debug channel + "_dg"
  QString gst_StringChannelType;
  QString gst_ComSettings;
  QString PathAndNameDataBase;
  bool gbo_UsrCancel = false;
  int ATH_flag = 0;
  bool gbo_Busy = false;
  TBridgeVar Bridge;
  // Time of the log lines (the present one when empty).
  std::function<QDateTime()> now;

  TSettings &settings() { return process.gre_Settings; }
  QDateTime moment() const { return now ? now() : QDateTime::currentDateTime(); }

  // The plain and the debug channel names.
  QString plainChannel() const { return gst_LogFile; }
  QString debugChannel() const { return gst_LogFile + QStringLiteral("_dg"); }

  // Names the log file from the reader name and the present hour (gst_Path_Log, gst_LogFile).
  void nameLogFile(const QString &readerName);

  // One line "dd.mm.yy hh:mm:ss:zzz" TAB kind TAB text CR LF in the log file (a bare CR LF when kind
  // and text are empty); debug-channel lines only with the debug switch on. Kind "SB" also goes to the
  // frame's log list. File errors are swallowed.
  void WriteReader_Log(const QString &channel, const QString &kind, const QString &text);
  void plain(const QString &kind, const QString &text) { WriteReader_Log(plainChannel(), kind, text); }
  void debug(const QString &text) { WriteReader_Log(debugChannel(), kKindPlain, text); }
};

}  // namespace quorvel::acquisition::autoreader
