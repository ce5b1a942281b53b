#include "readout/ReadoutEntryJob.h"

#include "comm/Modem.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"

namespace quorvel::readout {

TReadoutLink::TReadoutLink() = default;
TReadoutLink::~TReadoutLink() = default;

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
