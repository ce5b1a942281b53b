/*
 * Runs read-out jobs, either one on request or one per parameter file. Run checks the archive
 * selection, then repeats readOnce until a final code, the last try or a stop; a changed device
 * address is read again at once, other repeatable failures after a pause. finish closes every job
 * that got past the checks, frees what the passes made and completes the files. Stop and End work
 * through flags, which the loops and pauses test. Settings, file names and the archive definitions
 * in use are shared through the ReadoutContext.
 */
#include "classic-reader/ClassicJob.h"

#include "classic-reader/ClassicRange.h"
#include "classic-reader/ClassicSettings.h"
#include "comm/ComPortMap.h"
#include "common/Error.h"
#include "common/WinPath.h"
#include "platform/ComPorts.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutFiles.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace quorvel::classic_reader {

using readout::kLogError;
using readout::kLogMessage;

namespace {

constexpr qint64 kPauseSliceMs = 100;
constexpr qint64 kBetweenFilesMs = 5000;

// Decides whether the repeats end: 0 to 99 and 110 to 199 are final, so 110 stops the job, while
// 105, 200 or a negative code allows another try.
bool finalCode(int code)
{
  return (code >= 0 && code <= 99) || (code >= 110 && code <= 199);
}

}  // namespace

TClassicJob::TClassicJob(ReadoutContext &ctx, TClassicHost &host) : m_ctx(ctx), m_host(host)
{
  m_ctx.classicBuild = true;
}

// The context may outlive the job, but m_archiv dies with it, so the shared pointer is cleared
// first.
TClassicJob::~TClassicJob()
{
  m_ctx.gcl_Archiv = nullptr;
}

void TClassicJob::Debug(const QString &text)
{
  if (automatic)
    m_ctx.logLine(kLogMessage, text);
  else
    m_host.DebugMessage(text);
}

// Affects the running job only: Run clears both flags when it starts and finish when it ends, so
// the automatic mode goes on with its next file unless End is called.
void TClassicJob::Stop()
{
  m_stop = true;
  m_ctx.gbo_UsrCancel = true;
  m_ctx.gre_Settings.min_CurrentSession = 0;
}

void TClassicJob::End()
{
  m_end = true;
  Stop();
}

void TClassicJob::copySelection(std::initializer_list<int> archives)
{
  comm::TSettings &s = m_ctx.gre_Settings;
  for (const int n : archives)
    s.mar_ReadArcOut[n] = s.mar_ReadArc[n];
}

// The context's pointer is cleared before m_archiv is replaced, so it never points at freed
// definitions. On any exception both stay empty and EX_ARCHIVDEF is returned.
int TClassicJob::PrepareDla2Fcs()
{
  try {
    m_ctx.gcl_Archiv = nullptr;
    m_archiv = std::make_unique<readout::TArchivDef>(common::withTrailingSlash(m_ctx.gst_Path) + QStringLiteral("ARCHIV.DEF"));
    m_ctx.gcl_Archiv = m_archiv.get();
    return 0;
  } catch (...) {
    m_archiv.reset();
    return readout::EX_ARCHIVDEF;
  }
}

void TClassicJob::pause(qint64 ms)
{
  comm::Clock &clock = *m_ctx.clock;
  const qint64 until = clock.nowMs() + ms;
  // Waits in slices so that a stop is looked for between them: 250 ms become waits of 100, 100 and
  // 50.
  for (qint64 now = clock.nowMs(); now < until && !m_stop && !m_end; now = clock.nowMs())
    clock.wait(std::min(kPauseSliceMs, until - now));
}

// One pass over the device; Run must have made m_entry before. Device information and parameters
// are built anew each time, and the returned code decides in Run whether another pass follows.
int TClassicJob::readOnce()
{
  comm::TSettings &s = m_ctx.gre_Settings;
  m_host.PagesEnabled(true);
  m_host.ShowWorkingPage();
  readout::TS2DeviceInfo dev;
  readout::PrepareJobDeviceInfo(dev, s);
  m_ctx.gcl_S2DevData = &dev;
  PrepareDla2Fcs();
  readout::TReadoutParameter parameter;
  CreateParams(m_ctx, parameter);
  m_ctx.gre_Parameter = parameter;
  // Every pass writes a file of its own, head first.
  m_ctx.gin_PressNumberArc = 0;
  const int code = m_entry->GetDataFromS2Dev(QString(), parameter, dev);
  m_ctx.gcl_S2DevData = nullptr;
  return code;
}

int TClassicJob::Run()
{
  ReadoutContext &ctx = m_ctx;
  comm::TSettings &s = ctx.gre_Settings;
  ctx.StringlistNameFiles.clear();
  const QFileInfo rdt(QDir::current().filePath(QStringLiteral("QuorvelRdt.exe")));
  if (rdt.isFile())
    ctx.logLine(kLogMessage, QStringLiteral("QuorvelRdt.exe дата последнего изменения = ") +
                                 rdt.lastModified().toString(QStringLiteral("dd.MM.yy hh:mm:ss")));
  ctx.gst_LogFile = readout::CreateStructuredLogFileNameForApplication(ctx);
  if (!AnyArchiveSelected(s)) {
    ctx.logLine(kLogError, kNothingToReadText);
    m_host.NothingToRead();
    return -1;
  }
  // Unattended runs read the selection of their parameter file without asking.
  if (!AllArchivesSelected(s)) {
    if (automatic)
      ctx.logLine(kLogMessage, QStringLiteral("Выбраны не все архивы"));
    else if (!m_host.ConfirmPartialSelection())
      return -1;
  }
  if (m_busy)
    return -1;
  // The first pass is the first of the job's tries.
  m_remaining = s.min_RepDialNum - 1;
  m_host.ClearLog();
  m_host.SetStatus(QString());
  m_host.PagesEnabled(false);
  m_busy = true;
  m_stop = false;
  ctx.gbo_UsrCancel = false;
  int code = 0;
  try {
    // Asks only for a modem link with a blank first number or with mbo_Dialog set. A cancelled
    // dialog skips the passes but still reaches finish.
    if (s.mbo_ViaModem && (s.mar_Phones[0].trimmed().isEmpty() || s.mbo_Dialog) && !m_host.AskTelephone()) {
      ctx.logLine(kLogMessage, QStringLiteral("Набор номера отменён пользователем"));
      code = readout::EX_USERABORT;
    } else {
      m_host.JobRunning(true);
      ctx.logLine(kLogMessage, QStringLiteral("Старт задания"));
      s.min_CurrentSession = 0;
      copySelection({1, 2, 3, 4, 5, 7, 25});
      m_entry = std::make_unique<readout::TReadoutEntry>(ctx, steps);
      if (prepareEntry)
        prepareEntry(*m_entry);
      while (!m_stop) {
        m_host.ResetArchiveBoxes();
        code = readOnce();
        // These codes bring another pass at once, without the pause and without using up a try.
        // The selection copied here also covers 16, 21 to 24, 27 and 36.
        while ((code == readout::EX_USERREADDEVICE || code == readout::Quorvel_ER_KPRG) && !m_stop) {
          ctx.logLine(kLogMessage, QStringLiteral("Изменён адрес прибора"));
          m_host.ResetArchiveBoxes();
          s.min_CurrentSession = 0;
          copySelection({1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 24, 25, 27, 36});
          code = readOnce();
        }
        if (finalCode(code))
          break;
        // Every other code is a failed try: repeatable failures (100-109, 200-299) and unlisted codes alike
        // wait for the next try, so a failing device is not called without end.
        if (m_remaining < 1)
          break;
        ctx.logLine(kLogMessage, QStringLiteral("Повтор задания будет выполнен через %1 сек.").arg(s.min_DialInterval));
        {
          // The port stays ours for the pause, so no other program takes it between the passes.
          const QString port = QStringLiteral("COM%1").arg(s.min_COM);
          const platform::ComPortHold hold(comm::comPortDevicePath(port, QuorvelIniPath(ctx)));
          if (!hold.held())
            ctx.logLine(kLogMessage, QStringLiteral("Драйвер ") + port + QStringLiteral(" установлен не корректно."));
          pause(qint64(s.min_DialInterval) * 1000);
        }
        if (m_stop)
          break;
        ++s.min_CurrentSession;
        // With min_RepDialNum 3, m_remaining is 2 after the first failure, so 3 - 2 + 1 logs
        // session 2, and the next one logs 3; the third failure finds m_remaining 0 and ends the
        // job.
        ctx.logLine(kLogMessage, QStringLiteral("Cеанс %1").arg(s.min_RepDialNum - m_remaining + 1));
        --m_remaining;
      }
    }
  } catch (...) {
    const QString text = readout::TReadoutEntry::ExceptionText(std::current_exception());
    // An exception must not pass for success; a code left by an earlier pass is kept.
    if (code == 0)
      code = readout::EX_WITHERRORS;
    if (!text.isEmpty())
      ctx.logLine(kLogError, text);
  }
  finish(code);
  return code;
}

void TClassicJob::finish(int code)
{
  ReadoutContext &ctx = m_ctx;
  m_busy = false;
  m_stop = false;
  ctx.gbo_UsrCancel = false;
  m_host.JobRunning(false);
  // The read-out hangs up the modem it made when its link closes.
  m_entry.reset();
  ctx.gcl_Archiv = nullptr;
  m_archiv.reset();
  // A failure while reporting must not keep the files below from being completed or the pages from
  // being enabled.
  try {
    if (code != 0)
      ctx.logLine(kLogMessage, QStringLiteral("Задание не было выполнено: ") + readout::JobMsgDecoder(code));
    else
      ctx.logLine(kLogMessage, QStringLiteral("Задание завершено"));
  } catch (...) {
  }
  for (const QString &name : ctx.StringlistNameFiles)
    readout::AddCRCtoEndFile(ctx, name);
  ctx.StringlistNameFiles.clear();
  m_host.PagesEnabled(true);
}

int TClassicJob::RunAutomatic(const QStringList &arguments)
{
  if (arguments.isEmpty())
    return 0;
  ReadoutContext &ctx = m_ctx;
  automatic = true;
  int exitCode = 0;
  if (debug)
    ctx.logLine(kLogMessage, QStringLiteral("Есть параметры %1").arg(arguments.size()));
  for (qsizetype i = 0; i < arguments.size() && !m_end; ++i) {
    const QString &argument = arguments.at(i);
    m_host.SetStatus(argument);
    QString name = argument;
    // A name such as a.txt becomes a.txt.ini, while a.INI stays as it is.
    if (QFileInfo(name).suffix().toUpper() != QLatin1String("INI"))
      name += QStringLiteral(".ini");
    if (debug)
      Debug(name);
    const QString path = common::withTrailingSlash(ctx.gre_Settings.mst_TaskFilePath) + name;
    ctx.logLine(QString(), QString());
    ctx.logLine(kLogMessage, QStringLiteral("Программа запущена в автоматическом режиме"));
    ctx.logLine(kLogMessage, QStringLiteral("Файл параметра - ") + path);
    if (QFileInfo(path).isFile()) {
      int code = 0;
      try {
        ReadIni_(ctx, path);
        // Set after ReadIni_, so whatever the file says, the telephone dialog is not asked for
        // when a number is given.
        ctx.gre_Settings.mbo_Dialog = false;
        code = Run();
      } catch (const common::Error &e) {
        ctx.logLine(kLogError, e.message());
        code = readout::EX_ERRREADINI;
      }
      if (code != 0)
        exitCode = 1;
      // There is no wait after the last file or after a missing one, and End cuts the wait short.
      if (i + 1 < arguments.size())
        pause(kBetweenFilesMs);
    } else {
      m_host.SetStatus(QStringLiteral("Нет файла с параметрами"));
      ctx.logLine(kLogError, QStringLiteral("Заданный файл параметров \"") + path + QStringLiteral("\" не существует"));
      exitCode = 1;
    }
  }
  automatic = false;
  return exitCode;
}

}  // namespace quorvel::classic_reader
