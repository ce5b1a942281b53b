/*
 * Runs one read-out job from opening the link to releasing it and reports the outcome as a result
 * code. GetDataFromS2Dev opens the link unless an earlier call left it open, runs the checks of
 * m_steps and hands over to one of four reading methods. Failures and early ends travel up to it
 * as exceptions, and finish then closes files and link. With the result EX_USERREADDEVICE the link
 * stays open for the next device, so the next call has to use the same entry object, whose link
 * also holds the position in the address list.
 */
#include "readout/ReadoutEntry.h"

#include "comm/Modem.h"
#include "common/WinPath.h"
#include "readout/ArchivDef.h"
#include "readout/ArchiveBlock.h"
#include "readout/DeviceInfo.h"
#include "readout/LinkSetup.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutFiles.h"
#include "readout/ValueOrders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

constexpr qint64 kPumpMs = 50;

bool modbusMode(const ReadoutContext &ctx)
{
  return ctx.paramMOdbusChaked;
}

// The cancel check between steps; a failure of the link's activity check surfaces here as well.
void checkpoint(TReadoutJob &job)
{
  CheckAbort(job.ctx);
  if (job.link.CommClass && job.link.CommClass->TimerFailed())
    job.link.CommClass->RaiseTimerError();
}

void setActivityCheck(TReadoutJob &job, bool on)
{
  TCommClass &cc = job.cc();
  const TSetCommFlags flags = on ? (cc.Flags() | cfCheckActivity) : (cc.Flags() & ~TSetCommFlags(cfCheckActivity));
  // The other flags keep their values, and SetFlags is called only when the set really changes.
  if (flags != cc.Flags())
    cc.SetFlags(flags);
}

void pump(const ReadoutContext &ctx)
{
  ctx.clock->wait(kPumpMs);
}

void logMessage(ReadoutContext &ctx, const QString &message)
{
  ctx.logLine(kLogMessage, message);
}

// The LIS-200 read-out page and its controls.
const QString kPage = QStringLiteral("Lis200Readout");

void setPageEnabled(ReadoutContext &ctx, std::initializer_list<QString> controls, bool on)
{
  if (!ctx.controls)
    return;
  for (const QString &c : controls)
    ctx.controls->setEnabled(kPage, c, on);
}

bool pageEnabled(const ReadoutContext &ctx, const QString &control)
{
  // Without a controls view this is false, so afterReading presses no page button.
  return ctx.controls && ctx.controls->value(kPage, control, QStringLiteral("enabled")).toBool();
}

}  // namespace

int CountDeviceAddresses(const TSettings &s)
{
  return int(DeviceAddressList(s).size());
}

// Steps passed in are borrowed and must outlive the entry; with null the entry makes and owns a
// default set. m_steps takes its pointer from m_ownSteps, so m_ownSteps has to be declared first
// in the class.
TReadoutEntry::TReadoutEntry(ReadoutContext &ctx, TReadoutSteps *steps)
    : m_ctx(ctx), m_ownSteps(steps ? nullptr : std::make_unique<TReadoutSteps>()), m_steps(steps ? steps : m_ownSteps.get())
{
}

TReadoutEntry::~TReadoutEntry() = default;

// Rethrows the exception to sort it by type. The first matching handler wins, so a derived type
// has to stand above its base. The two abort types also clear gbo_UsrCancel, otherwise the next
// job would start already cancelled.
int TReadoutEntry::JobCodeOf(std::exception_ptr error, ReadoutContext &ctx)
{
  try {
    std::rethrow_exception(error);
  } catch (const EUserAbort &) {
    ctx.gbo_UsrCancel = false;
    return EX_USERABORT;
  } catch (const EModemAbort &) {
    ctx.gbo_UsrCancel = false;
    return EX_USERABORT;
  } catch (const EModemNotReady &) {
    return RF_ModemNotReady;
  } catch (const EModemInitError &) {
    return RF_ModemInitError;
  } catch (const EModemDialing &) {
    return RF_ModemDialing;
  } catch (const EModemNoConnect &) {
    return RF_ModemNoConnect;
  } catch (const EModemNoCarrier &) {
    return RF_CONNABORT;
  } catch (const comm::ECarrierLost &) {
    return RF_CONNABORT;
  } catch (const EWrongDevice &) {
    return RF_WRONGDEVICE;
  } catch (const ECouldNotOpenLock &) {
    return RF_CouldNotOpenLock;
  } catch (const EBadLockCode &) {
    return RF_CouldNotOpenLock;
  } catch (const EDeviceNotDefined &) {
    return RF_DEVTYPENOTDEFINED;
  } catch (const EArchiveNotDefined &) {
    return RF_ARCHIVNOTDEFINED;
  } catch (const EWrongROMode &) {
    return RF_WRONGROMODE;
  } catch (const EArchiveReadErr &) {
    return RF_READARCHIV;
  } catch (const EFileWriteErr &) {
    return RF_FILEWRITE;
  } catch (const EReadOutErr &) {
    return RF_COMREADERR;
  } catch (const comm::ELinkError &) {
    return RF_COMREADERR;
  } catch (...) {
    return RF_UNKOWN;
  }
}

// Keeps the device's remaining tries, where a negative value is the final code with its sign
// turned. Codes 100 to 199 are final at once. Codes 200 to 299 use up one try: from 3, three
// results of 210 give 2, 1 and then -210. A value already negative is left alone by these, and 0
// clears it after a success. Codes outside these ranges change nothing.
void TReadoutEntry::SetTries(TS2DeviceInfo &dev, int code)
{
  if (code == 0) {
    dev.min_Tries = 0;
  } else if (code >= 100 && code <= 199) {
    dev.min_Tries = -code;
  } else if (code >= 200 && code <= 299) {
    if (dev.min_Tries > 0)
      --dev.min_Tries;
    if (dev.min_Tries == 0)
      dev.min_Tries = -code;
  }
}

// An exception that is neither a common::Error nor a std::exception gives an empty text;
// GetDataFromS2Dev then logs the message of the result code instead.
QString TReadoutEntry::ExceptionText(std::exception_ptr error)
{
  try {
    std::rethrow_exception(error);
  } catch (const common::Error &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return {};
  }
}

void EnsureArchiveFolder(const ReadoutContext &ctx)
{
  const QString folder = common::withTrailingSlash(common::fromWinPath(ctx.gre_Settings.mst_ArcFilePath));
  if (folder.isEmpty())
    return;  // a job that writes no file (identification)
  if (!QDir().mkpath(folder))
    throw EFileWriteErr(QStringLiteral("Папка архива \"") + folder + QStringLiteral("\" не может быть создана"));
  // mkpath also succeeds for a folder that already exists, so write access needs its own test.
  // Both errors end the job as RF_FILEWRITE.
  if (!QFileInfo(folder).isWritable())
    throw EFileWriteErr(QStringLiteral("Папка архива \"") + folder + QStringLiteral("\" закрыта для записи"));
}

int TReadoutEntry::GetDataFromS2Dev(const QString &deviceNumber, const TReadoutParameter &parameter, TS2DeviceInfo &dev)
{
  ReadoutContext &ctx = m_ctx;
  TSettings &s = ctx.gre_Settings;
  TReadoutJob job(ctx, link, dev, *m_steps);
  job.param = parameter;
  job.deviceNumber = deviceNumber;
  job.result = 0;
  lastError.clear();
  ctx.gbo_ErrKPRG = false;
  job.result = RF_OUTOFMEMORY;
  if (ctx.gcl_Archiv)
    ctx.gcl_Archiv->setWriteArcTxt(ctx.gbo_WriteArcTxt);

  try {
    // The job's files go into the archive folder: it is made now, or the job ends before the device is called.
    if (!link.CommClass)
      EnsureArchiveFolder(ctx);
    // Link, unless the previous call of a multi-address read left it open.
    if (!link.CommClass) {
      if (s.mbo_UseDevAddr && s.mst_DevAddr.isEmpty())
        s.mst_DevAddr = LinkDeviceAddress(ctx, link.gin_iAuto);
      // This changes the context's settings record itself, so the modem choice stays off after the
      // job too.
      if (modbusMode(ctx))
        s.mbo_ViaModem = false;
      if (s.mbo_ViaModem) {
        ModemInitialize(job);
        DialAndOpenConnection(job);
        setActivityCheck(job, false);
        if (ctx.gbo_UseKPRG && ctx.gbo_ErrKPRG) {
          ctx.gwo_ROMode = 5;
          job.result = RF_WRONGDEVICE;
        }
      } else {
        if (s.mbo_UseWiFi)
          OpenConnectionTCPIP(job);
        else
          OpenConnection(job);
        setActivityCheck(job, false);
        if (ctx.gbo_UseKPRG && ctx.gbo_ErrKPRG) {
          ctx.gwo_ROMode = 5;
          job.result = RF_WRONGDEVICE;
          throw TCommClassException(JobMsgDecoder(Quorvel_ER_KPRG));
        }
      }
    }
    if (ctx.gbo_UseKPRG && ctx.gbo_ErrKPRG) {
      ctx.gwo_ROMode = 5;
      job.result = RF_WRONGDEVICE;
    }
    checkpoint(job);
    if (!modbusMode(ctx))
      m_steps->CheckLocks(job);
    checkpoint(job);
    // The device's clock is read and set by IEC orders, which a Modbus device never gets.
    if (!modbusMode(ctx))
      m_steps->CheckDateTimeBeforeRead(job);
    // Set before the device check so that the handler below can recognise a cancel during
    // identification by this value; after CheckDevice it goes back to 0.
    job.result = RF_WRONGDEVICE;
    checkpoint(job);
    if (!modbusMode(ctx)) {
      m_steps->CheckDevice(job);
      job.result = 0;
      // An identification job ends here with code 0. TJobEnd skips the reading and afterReading,
      // while finish still releases the link.
      if (ctx.flagDefinitionsDevice) {
        ctx.actions->closeConnectWithDevice();
        throw TJobEnd{job.result};
      }
    }
    checkpoint(job);
    ctx.perviiraz = true;
    if (modbusMode(ctx))
      m_steps->ModbusPrepare(job);

    // The order decides: a Modbus job goes to interactive whatever the dialog setting, and the
    // address list counts only with the dialog off.
    if (ctx.classicBuild && s.mbo_Dialog && !modbusMode(ctx))
      classicModeChoice(job);
    else if (s.mbo_Dialog || modbusMode(ctx))
      interactive(job);
    else if (s.mbo_UseDevAddr)
      multiAddress(job);
    else
      readAll(job);

    afterReading(job);
    // Only EX_USERREADDEVICE passes through to the caller. Other codes left by a reading method,
    // such as EX_USERABORT after the last address, mean a normal end and become 0.
    if (job.result != EX_USERREADDEVICE) {
      logMessage(ctx, QStringLiteral("Считывание завершено"));
      if (ctx.controls)
        ctx.controls->setEnabled(QStringLiteral("Lis200ViewDeviceDetails"), QStringLiteral("btnFastReadout"), true);
      job.result = 0;
    }
  } catch (const TJobEnd &end) {
    job.result = end.code;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // Has to run before the flag is looked at: for an abort exception JobCodeOf clears
    // gbo_UsrCancel itself, so a flag still set afterwards belongs to a stop that surfaced as some
    // other error.
    int code = JobCodeOf(error, ctx);
    // A stop cuts the wait in hand: whatever that wait then raised (a read that timed out, a dial cut), the
    // job ends as stopped.
    const bool cut = ctx.gbo_UsrCancel && code != EX_USERABORT;
    if (cut) {
      ctx.gbo_UsrCancel = false;
      code = EX_USERABORT;
    }
    // A stopped job drops the text of the error it caused, so the log shows the message of the
    // result code.
    const QString text = cut ? QString() : ExceptionText(error);
    // A cancel while an identification job checks the device ends it as a wrong device.
    job.result = SetMessAndResult(text,
                                  code == EX_USERABORT && ctx.flagDefinitionsDevice && job.result == RF_WRONGDEVICE
                                      ? RF_WRONGDEVICE
                                      : code);
    lastError = text;
    ctx.logLine(kLogError, text.isEmpty() ? JobMsgDecoder(job.result) : text);
  }
  // Runs after success and failure alike and may still turn a 0 into RF_FILEWRITE, so the result
  // is returned only afterwards.
  finish(job);
  return job.result;
}

void TReadoutEntry::readAll(TReadoutJob &job)
{
  ReadOutArchives(job);
}

// Reads one address per call. With two addresses the first call reads the first, moves gin_iAuto
// to 1, signs on to the second and returns EX_USERREADDEVICE. The second call reads that device,
// reaches 2 and leaves EX_USERABORT, which GetDataFromS2Dev turns into 0. An empty list reads
// nothing and ends the same way.
void TReadoutEntry::multiAddress(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const QStringList addresses = DeviceAddressList(ctx.gre_Settings);
  const int count = int(addresses.size());
  if (link.gin_iAuto < count) {
    setActivityCheck(job, false);
    ReadOutArchives(job);
    setActivityCheck(job, true);
    ++link.gin_iAuto;
  }
  if (link.gin_iAuto >= count) {
    job.result = EX_USERABORT;
    return;
  }
  nextDevice(job, addresses.at(link.gin_iAuto));
  job.result = EX_USERREADDEVICE;
}

// The next address is another device: its archives start afresh, with a new sign-on to it.
void TReadoutEntry::nextDevice(TReadoutJob &job, const QString &address)
{
  TCommClass &cc = job.cc();
  // The CommClass object is kept and only its address changes between closing and reopening. Both
  // callers then set EX_USERREADDEVICE, which keeps finish from releasing it.
  cc.SetOpen(false);
  cc.SetDevAdd(address);
  cc.SetOpen(true);
  for (TArchivData &a : job.dev.mrea_Archiv)
    a = TArchivData();
  job.dev.min_cArchivs = -1;
  job.ctx.gin_PressNumberArc = 0;
}

// Shows the mode dialog until a choice ends the job. Single values lead back to the dialog,
// archives end the reading normally, and reading a device signs on again with the address of the
// settings. Any other answer throws TJobEnd, so afterReading is skipped.
void TReadoutEntry::classicModeChoice(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  for (;;) {
    switch (ctx.actions->SelectReadMode()) {
    case RM_Archive:
      ReadOutArchives(job);
      return;
    case RM_Data:
      ctx.actions->ShowSingleValues(job.cc());
      // A stop or a failed link during the single values is taken up here, before the dialog would
      // open again.
      checkpoint(job);
      continue;
    case RM_ReadDevice:
      nextDevice(job, ctx.gre_Settings.mst_DevAddr);
      job.result = EX_USERREADDEVICE;
      return;
    default:
      throw TJobEnd{EX_USERABORT};
    }
  }
}

// Polls gwo_ROMode, through which the page asks for work, until the mode becomes 4 or
// gbo_UsrCancel is set. A set flag only ends the loop and throws nothing, so the job still goes
// through afterReading.
void TReadoutEntry::interactive(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  while (!ctx.gbo_UsrCancel) {
    setActivityCheck(job, true);
    if (modbusMode(ctx)) {
      m_steps->ModbusTurn(job);
      continue;
    }
    if (ctx.perviiraz) {
      auto panels = [&](bool archive, bool templ, bool value) {
        setPageEnabled(ctx, {QStringLiteral("pnlsldngvmdfrmspntdArchivaRead")}, archive);
        setPageEnabled(ctx, {QStringLiteral("pnlsldngvmdfrmspntdTamplateRead")}, templ);
        setPageEnabled(ctx, {QStringLiteral("pnlsldngvmdfrmspntdValueRead")}, value);
      };
      // This switch only prepares the page for the mode chosen before the connection. The mode is
      // then put back to 0, so the second switch waits until a new one is set.
      switch (ctx.gwo_ROMode) {
      case 0:
      case 1:
        if (!ctx.Readoutready) {
          logMessage(ctx, QStringLiteral("Нажмите кнопку \"Считать архивы\" для продолжения считывания!"));
          panels(true, false, false);
          ctx.bReadAndWriteZnach = false;
        }
        break;
      case 2:
        logMessage(ctx, QStringLiteral("Считывание-Запись отдельных значений"));
        panels(false, false, true);
        ctx.bReadAndWriteZnach = true;
        break;
      case 3:
        logMessage(ctx, QStringLiteral("Считывание наборов параметров"));
        panels(false, true, false);
        ctx.bReadAndWriteZnach = false;
        break;
      default:
        break;
      }
      ctx.gwo_ROMode = 0;
      ctx.perviiraz = false;
      if (ctx.controls)
        ctx.controls->setValue(kPage, QStringLiteral("btnConnectLis200"), QStringLiteral("text"), QStringLiteral("Отключить"));
      setPageEnabled(ctx,
                     {QStringLiteral("btnReadoutArc"), QStringLiteral("btnLis200ActivateSelectedVirtArchive"),
                      QStringLiteral("btnLis200ReadAlwaysListPrm"), QStringLiteral("btRead"), QStringLiteral("btWrite"),
                      QStringLiteral("btExecute")},
                     true);
      ShowArchiveBoxes(job);
      pump(ctx);
    }
    switch (ctx.gwo_ROMode) {
    case 0:
      pump(ctx);
      // With Readoutready set beforehand the archive reading is started for the user, already in
      // the first turn; the flag is cleared so that this happens once.
      if (ctx.Readoutready) {
        ctx.actions->btn1Click();
        ctx.actions->btnReadoutArcClick();
        ctx.Readoutready = false;
      }
      break;
    case 1:
      // The activity check is off while the archives are read and comes back on for the waiting
      // turns.
      setActivityCheck(job, false);
      ReadOutArchives(job);
      setActivityCheck(job, true);
      pump(ctx);
      ctx.bReadArchiveMoreBlokRead = false;
      // Makes the next turn end the loop, so one archive reading closes the session. It is set
      // after the reading and the pump and overwrites a mode set meanwhile.
      ctx.gwo_ROMode = 4;
      break;
    // The mode is not reset here, so each turn comes back to this case until something else
    // changes it.
    case 2:
      job.result = RF_READVALUE;
      if (ctx.controls)
        ctx.controls->setValue(kPage, QStringLiteral("pnlLis200Param"), QStringLiteral("visible"), true);
      pump(ctx);
      break;
    case 4:
      job.result = EX_USERABORT;
      return;
    default:
      pump(ctx);
      break;
    }
    // The user's disconnect ends the loop (not a cancel); a failed link check ends the job.
    if (job.link.CommClass && job.link.CommClass->TimerFailed())
      job.link.CommClass->RaiseTimerError();
  }
}

// Reached only when a reading method returns normally; an exception or TJobEnd goes past it. The
// clock setting and the lock question come before finish because finish may release the link.
void TReadoutEntry::afterReading(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  if (modbusMode(ctx))
    return;
  if (job.param.mbo_AdjTime)
    m_steps->CheckDateTime(job);
  if (ctx.pbArchive2)
    ctx.pbArchive2->toMaximum();
  // A running virtual-archive activation and parameter-list read stop; the page's value buttons rest.
  if (pageEnabled(ctx, QStringLiteral("btnLis200DeActivateSelectedVirtArchive")))
    ctx.actions->btnLis200DeActivateSelectedVirtArchiveClick();
  if (pageEnabled(ctx, QStringLiteral("btnLis200ReadSingleListPrm")))
    ctx.actions->btnLis200ReadSingleListPrmClick();
  setPageEnabled(ctx,
                 {QStringLiteral("btnLis200ReadAlwaysListPrm"), QStringLiteral("btnLis200ActivateSelectedVirtArchive"),
                  QStringLiteral("btRead"), QStringLiteral("btWrite"), QStringLiteral("btExecute"),
                  QStringLiteral("btFromFile")},
                 false);
  if (job.lockOfAccess == loDistributor)
    m_steps->CloseLockQuestion(job);
}

// Closes the job's files and, unless another device follows, the link. Errors while closing the
// link are swallowed so that they cannot replace the job's own result.
void TReadoutEntry::finish(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  if (ctx.gbo_WriteArcTxt && job.rdt) {
    try {
      job.rdt->Finish();
    } catch (const EReadoutError &e) {
      ctx.logLine(kLogError, e.message());
      // An earlier code is kept: a failed file end turns only a success into RF_FILEWRITE.
      if (job.result == 0)
        job.result = RF_FILEWRITE;
    }
  }
  if (job.result != EX_USERREADDEVICE) {
    if (TCommClass *cc = link.CommClass.get()) {
      try {
        // The first close runs with the deinit and unload flags off, so the modem can still be
        // hung up; the second asks for both. Each has its own try block, so a failure in the first
        // does not prevent the second.
        cc->SetFlags(cc->Flags() & ~TSetCommFlags(cfDeinitOnClose | cfUnloadOnClose));
        cc->SetOpen(false);
      } catch (...) {
      }
      try {
        cc->SetFlags(cfDeinitOnClose | cfUnloadOnClose);
        if (link.lcl_Modem) {
          // A failed hang-up still leads on to the pause, the release of the modem and the last
          // close.
          try {
            link.lcl_Modem->Hangup();
          } catch (...) {
          }
          ctx.clock->wait(500);
          link.lcl_Modem.reset();
        }
        cc->SetOpen(false);
      } catch (...) {
      }
    }
    // Repeated outside the block above for a job that failed before CommClass existed or while
    // closing. The empty CommClass is what makes the next call open a new link.
    link.lcl_Modem.reset();
    link.CommClass.reset();
    link.iec.reset();
    link.connection = nullptr;
    link.modbusConnection.reset();
    try {
      // Clears the mark that a reader holds a connection. A settings file that cannot be written
      // does not change the result of a finished job.
      WriteBoolConnect(ReaderSettingsFile(ctx), false);
    } catch (...) {
    }
  }
  job.agr.reset();
  job.rdt.reset();
  job.headList.clear();
  job.headInfoList.clear();
  ctx.gst_FileName_txt.clear();
  // Comes last so that a write error found above counts as the job's result in the device's tries.
  SetTries(job.dev, job.result);
}

}  // namespace quorvel::readout
