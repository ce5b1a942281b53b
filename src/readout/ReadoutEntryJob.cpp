#include "readout/ReadoutEntryJob.h"

#include "comm/Modem.h"
#include "readout/DeviceIdent.h"
#include "readout/DeviceLocks.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"

namespace quorvel::readout {

TReadoutLink::TReadoutLink() = default;
TReadoutLink::~TReadoutLink()
{
  CommClass.reset();  // closes the link through drivers that are members declared after it
}

TReadoutJob::TReadoutJob(ReadoutContext &c, TReadoutLink &l, TS2DeviceInfo &d, TReadoutSteps &s)
    : ctx(c), link(l), dev(d), steps(s)
{
}

TReadoutJob::~TReadoutJob() = default;

QString *TReadoutJob::signOnType() const
{
  return link.iec ? &link.iec->gst_DevType : nullptr;
}

comm::TCommClass &TReadoutJob::cc() const
{
  if (!link.CommClass)
    throw EReadOutErr(QStringLiteral("Нет соединения с прибором"));
  return *link.CommClass;
}

TRdtFile &TReadoutJob::rdtFile()
{
  if (!rdt)
    rdt = std::make_unique<TRdtFile>(ctx);
  return *rdt;
}

void TReadoutJob::log(const QString &message) const
{
  ctx.logLine(kLogMessage, message);
}

void TReadoutJob::logError(const QString &message) const
{
  ctx.logLine(kLogError, message);
}

}  // namespace quorvel::readout
