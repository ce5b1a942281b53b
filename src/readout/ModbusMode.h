// The Modbus mode of a read-out job: the preparation of the Modbus page after the link, one turn of the
// job's loop (a poll step, or the bus identification), and the page's connect/disconnect button as the
// job needs it without a window.
#pragma once

#include "readout/ReadoutEntryJob.h"

#include <functional>

namespace quorvel::readout {

class TModbusPoll;

// Column titles of the Modbus page's online grid: the 46-register archive (17), the 26-register archive
// (11) and the EK parameters (28).
const QStringList &ModbusArchiveTitles();
const QStringList &ModbusArchive260Titles();
const QStringList &ModbusParamTitles();

void ModbusPrepare(TReadoutJob &job);
// One turn: the identification request (ends the job), or one poll step. Waits on the event loop when
// nothing was sent.
void ModbusTurn(TReadoutJob &job, TModbusPoll &poll);

// The Modbus page's connect/disconnect button without a window: connecting creates the connection's
// records, resets the poll and runs `connect` (the main window's connect, which runs the job);
// disconnecting stops the job; the records the job fills are released when `connect` has returned.
class TModbusPage {
public:
  TModbusPage(ReadoutContext &ctx, TModbusPoll &poll);
  void btnConnectModbusClick();
  std::function<void()> connect;
  // The records are released once the running job has ended (`all`: the EK and QSonic records as well);
  // ReleaseAfterJob does it when no job runs.
  void releaseRecordsAfterJob(bool all);
  void ReleaseAfterJob();

private:
  ReadoutContext &m_ctx;
  TModbusPoll &m_poll;
  bool m_releaseAfterJob = false;
  bool m_releaseAll = false;
};

}  // namespace quorvel::readout
