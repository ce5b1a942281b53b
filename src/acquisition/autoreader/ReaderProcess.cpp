/*
 * Reads the reader's launch arguments, builds its connection text and writes its log. A log line
 * goes to the file, and status lines also go through the bridge to the frame.
 */
#include "acquisition/autoreader/ReaderProcess.h"

#include "acquisition/protocol/ConnectReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorvel::acquisition::autoreader {

TReaderArguments ParseReaderArguments(const QStringList &arguments)
{
  // value() gives an empty text for a missing argument, so a short list is still accepted here and
  // judged by ValidReaderArguments().
  TReaderArguments a;
  a.present = !arguments.isEmpty();
  if (!a.present)
    return a;
  a.ip = arguments.value(0);
  a.port = arguments.value(1);
  a.name = arguments.value(2);
  a.channelType = arguments.value(3);
  return a;
}

bool ValidReaderArguments(const TReaderArguments &a)
{
  return a.present && ReaderLaunchArgumentsFault(a.ip, a.port, a.name).isEmpty();
}

QString CreateComSettings(const TSettings &s, const QString &readerName)
{
  QString text = QStringLiteral("LIS") + QString::number(s.min_LIS) + QStringLiteral(",Com") +
                 QString::number(s.min_COM) + u',';
  // Cuts at "BIN" together with the character before it: "9600,BIN" leaves "9600". With "BIN" at
  // the very start, qMax keeps the length at 0, as left() with a negative length would return the
  // whole text.
  const qsizetype bin = s.mst_Init.indexOf(QLatin1String("BIN"));
  text += bin >= 0 ? s.mst_Init.left(qMax<qsizetype>(0, bin - 1)) : s.mst_Init;
  return text + u'/' + readerName;
}

void TReaderProcess::nameLogFile(const QString &readerName)
{
  QString bare;
  process.gst_Path_Log = GetStructuredLogFilePath_Reader(process, readerName, bare, moment());
  gst_LogFile = bare;
}

void TReaderProcess::WriteReader_Log(const QString &channel, const QString &kind, const QString &text)
{
  // The switch concerns the file only; a skipped status line still reaches the frame.
  const bool skip = channel.contains(QLatin1String("_dg")) && !process.gbUseServiceLog;
  if (!skip) {
    // The file is named on the first line written and then kept.
    if (process.gst_Path_Log.isEmpty())
      nameLogFile(process.gst_LogFile_Reader);
    const QString line = kind.isEmpty() && text.isEmpty()
                             ? QStringLiteral("\r\n")
                             : moment().toString(QStringLiteral("dd.MM.yy HH:mm:ss:zzz")) + u'\t' + kind + u'\t' +
                                   text + QStringLiteral("\r\n");
    QDir().mkpath(QFileInfo(process.gst_Path_Log).absolutePath());
    QFile f(process.gst_Path_Log);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
      f.write(line.toUtf8());
  }
  if (kind == kKindStatus) {
    // The frame gets the first line and the remainder separately: "A\r\nB" is shown as "A", then
    // "B".
    const qsizetype br = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (br < 0) {
      Bridge.showLog(text);
    } else {
      Bridge.showLog(text.left(br));
      QString rest = text.mid(br);
      while (rest.startsWith(u'\r') || rest.startsWith(u'\n'))
        rest.remove(0, 1);
      Bridge.showLog(rest);
    }
  }
  Bridge.showLogHint(Bridge.cb_log);
}

}  // namespace quorvel::acquisition::autoreader
