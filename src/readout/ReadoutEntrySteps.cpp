// The standard steps of a job: locks, clock, device check, range, parameter archive and RDT head of
// their own units, bound to the job.
#include "readout/ReadoutEntryJob.h"

#include "common/AtpLibrary.h"

#include "readout/DeviceClock.h"
#include "readout/DeviceIdent.h"
#include "readout/DeviceInfo.h"
#include "readout/DeviceLocks.h"
#include "readout/ModbusMode.h"
#include "readout/ParamArchive.h"
#include "readout/ReadoutFiles.h"

namespace quorvel::readout {

namespace {

TReadoutRange &jobRange(TReadoutJob &job)
{
  if (!job.range) {
    TRangeServices services;
    if (job.steps.firstDbHole)
      services.firstDbHole = job.steps.firstDbHole;
    else
      services.firstDbHole = [](const QString &type, int flow, int months, const QString &number) {
        return common::DoGetLIS200FirstDBHole(number.toLongLong(), type, std::uint8_t(flow), months);
      };
    services.noticeValue = [&job](int archive, int instance, TNoticeValues value) {
      if (!job.ident)
        job.ident = std::make_unique<TDeviceIdent>(job.ctx, job.cc(), job.dev, job.param, job.signOnType());
      return job.ident->GetRONoticeValue(archive, instance, value);
    };
    job.range = std::make_unique<TReadoutRange>(job.ctx, job.param, job.dev, std::move(services));
  }
  return *job.range;
}

}  // namespace

void TReadoutSteps::CheckLocks(TReadoutJob &job)
{
  job.locks = std::make_unique<TDeviceLocks>(job.ctx, job.cc(), job.dev);
  job.locks->CheckLocks();
  job.lockOfAccess = job.locks->LockOfAccess();
}

void TReadoutSteps::CloseLockQuestion(TReadoutJob &job)
{
  if (job.locks)
    job.locks->CloseLockQuestion();
}

void TReadoutSteps::CheckDateTimeBeforeRead(TReadoutJob &job)
{
  TDeviceClock(job.ctx, job.cc(), job.dev).CheckDateTimeBeforeRead();
}

void TReadoutSteps::CheckDateTime(TReadoutJob &job)
{
  TDeviceClock(job.ctx, job.cc(), job.dev).CheckDateTime();
}

void TReadoutSteps::CheckDevice(TReadoutJob &job)
{
  TReadoutRange &range = jobRange(job);
  job.ident = std::make_unique<TDeviceIdent>(job.ctx, job.cc(), job.dev, job.param, job.signOnType());
  job.ident->range = &range;
  // Identification mode: type and number go to the connect-with-device form, or to the device editor.
  ReadoutContext &ctx = job.ctx;
  job.ident->identifiedType = [&ctx](const QString &type) {
    if (!ctx.controls)
      return;
    if (ctx.flagConnectWithDevice)
      ctx.controls->setValue(QStringLiteral("FormConnectWithDevice"), QStringLiteral("DevTypeConnectWithDevice"),
                             QStringLiteral("value"), type);
    else
      ctx.controls->setValue(QStringLiteral("EditingDevices"), QStringLiteral("cbbTip"), QStringLiteral("text"),
                             type.contains(QLatin1String("EK280R")) ? QStringLiteral("EK280") : type);
  };
  job.ident->identifiedNumber = [&ctx](qint64 number) {
    if (!ctx.controls)
      return;
    if (ctx.flagConnectWithDevice)
      ctx.controls->setValue(QStringLiteral("FormConnectWithDevice"), QStringLiteral("DevNumberConnectWithDevice"),
                             QStringLiteral("value"), number);
    else
      ctx.controls->setValue(QStringLiteral("EditingDevices"), QStringLiteral("edtNumberPrib"), QStringLiteral("text"),
                             QString::number(number));
  };
  job.ident->typeKnown = [this, &job](const QString &type) { DeviceTypeKnown(job, type); };
  job.ident->CheckDevice();
  job.deviceType = job.ident->DeviceType();
  job.deviceNumber = job.ident->DeviceNumber();
}

QString TReadoutSteps::SetReadOutRange(TReadoutJob &job, int archive)
{
  TReadoutRange &range = jobRange(job);
  const QString text = range.SetReadOutRange(archive);
  job.untilLastReadout = range.ReadUntilLast();
  return text;
}

bool TReadoutSteps::GetPametricArc(TReadoutJob &job, int channel)
{
  return readout::GetPametricArc(job.ctx, job.cc(), QString::number(channel), job.signOnType());
}

bool TReadoutSteps::GetPametricArcTxt(TReadoutJob &job, int channel)
{
  return readout::GetPametricArcTxt(job.ctx, job.cc(), job.rdtFile(), QString::number(channel), job.signOnType());
}

void TReadoutSteps::WriteRdtHead(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  TRdtFile &rdt = job.rdtFile();
  rdt.DrawName();
  rdt.TxtFileMakeHead(GetQuorvelAnalizVersion(ctx.gst_Path), GetApplicationVersion());
  for (const QString &section : {QStringLiteral("Device data"), QStringLiteral("Actual counters")})
    GetPametricActSecArcTxt(ctx, job.cc(), rdt, section, job.signOnType());
}

void TReadoutSteps::ModbusPrepare(TReadoutJob &job)
{
  readout::ModbusPrepare(job);
}

void TReadoutSteps::ModbusTurn(TReadoutJob &job)
{
  readout::ModbusTurn(job, job.ctx.modbusPoll());
}

}  // namespace quorvel::readout
