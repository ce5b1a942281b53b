// The locals of one read-out job that the steps of the job share (link, device state, streams,
// counters), and the steps of the job that live in their own units, as one overridable set.
#pragma once

#include "comm/CommClass.h"
#include "comm/IecDriver.h"
#include "readout/AgrFile.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutRange.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::comm {
class TModem;
}  // namespace quorvel::comm

namespace quorvel::readout {

class TS2DeviceInfo;
class TDeviceIdent;
class TDeviceLocks;
struct TReadoutJob;

// Steps of a job that other units provide (locks, clock, device check, range, parameter archive, RDT
// head). The defaults do what a read-out of a LIS-200 device needs; callers and tests may override.
class TReadoutSteps {
public:
  virtual ~TReadoutSteps() = default;
  // Opens and verifies the lock of the job's access level; records it in job.lockOfAccess.
  virtual void CheckLocks(TReadoutJob &job);
  // The closing question for the supplier's lock at the end of a job.
  virtual void CloseLockQuestion(TReadoutJob &job);
  virtual void CheckDateTimeBeforeRead(TReadoutJob &job);
  virtual void CheckDateTime(TReadoutJob &job);
  // Identifies the device (type, number) and lists its archives into the device state.
  virtual void CheckDevice(TReadoutJob &job);
  // The device check has learnt the device type.
  virtual void DeviceTypeKnown(TReadoutJob &, const QString &) {}
  // Range text "mode;from;to;blocksize" of an archive; empty: the archive is not read.
  virtual QString SetReadOutRange(TReadoutJob &job, int archive);
  // Parameter archive of a channel: AGR file, or the RDT section "[Device Param]" (no trailer).
  virtual bool GetPametricArc(TReadoutJob &job, int channel);
  virtual bool GetPametricArcTxt(TReadoutJob &job, int channel);
  // RDT head with its trailer and the sections "Device data" and "Actual counters" with theirs.
  virtual void WriteRdtHead(TReadoutJob &job);
  // Modbus mode: preparation after the link, and one turn of the interactive loop.
  virtual void ModbusPrepare(TReadoutJob &job);
  // One turn of the Modbus loop; may end the job with TJobEnd.
  virtual void ModbusTurn(TReadoutJob &job);

  // The archive-gap library: first gap of the stored data as a date text, "#..." when none (device
  // type, flow, months, device number). Unset: the archive-gap library of the program folder is asked.
  std::function<QString(const QString &, int, int, const QString &)> firstDbHole;
};

// Thrown by a step to end the job at once with a code (the end steps still run).
struct TJobEnd {
  int code;
};

// The link of the read-out: created by the first call of a job, kept across calls that return 301.
struct TReadoutLink {
  TReadoutLink();
  ~TReadoutLink();
  TReadoutLink(const TReadoutLink &) = delete;
  TReadoutLink &operator=(const TReadoutLink &) = delete;

  std::unique_ptr<comm::TCommClass> CommClass;
  std::unique_ptr<comm::TModem> lcl_Modem;
  std::unique_ptr<comm::TIecDriver> iec;
  comm::TDriver *connection = nullptr;  // connection driver of CommClass
  std::unique_ptr<comm::TDriver> modbusConnection;  // the Modbus serial driver of a Modbus-mode link

  // Index of the next device address of a multi-address read; the caller sets 0 for a new read.
  int gin_iAuto = 0;

  // The connection driver to use (tests, tools); by default the process's serial or TCP driver.
  std::function<comm::TDriver *(ReadoutContext &)> connectionDriver;
  // Time-outs of the IEC driver; by default those of the reader settings file.
  std::optional<comm::TIecTimeouts> iecTimeouts;
};

struct TReadoutJob {
  TReadoutJob(ReadoutContext &c, TReadoutLink &l, TS2DeviceInfo &d, TReadoutSteps &s);
  ~TReadoutJob();
  TReadoutJob(const TReadoutJob &) = delete;
  TReadoutJob &operator=(const TReadoutJob &) = delete;

  ReadoutContext &ctx;
  TReadoutLink &link;
  TS2DeviceInfo &dev;
  TReadoutSteps &steps;
  TReadoutParameter param;  // the caller's record, copied

  comm::TCommClass &cc() const;  // raises EReadOutErr without a link

  int result = 0;  // job code
  QString deviceNumber;  // from the device check
  QString deviceType;
  QStringList headList;
  QStringList headInfoList;
  int lockOfAccess = 0;           // comm::TLock opened for the access level
  bool untilLastReadout = false;  // the range step asks for the position write-back
  comm::TSetCommFlags driverFlags = 0;

  // Files: the job's RDT file (text mode) and the AGR file of the archive in hand.
  std::unique_ptr<TRdtFile> rdt;
  std::unique_ptr<TAgrFile> agr;
  TRdtFile &rdtFile();  // created on first use
  std::unique_ptr<TReadoutRange> range;  // the range of the job's archives (first use)
  std::unique_ptr<TDeviceIdent> ident;   // identification and read-out notices (first use)
  std::unique_ptr<TDeviceLocks> locks;   // the lock opened for the access level
  // Device type the protocol driver recognised at the sign-on (null without a link).
  QString *signOnType() const;

  // Archive read counters and the range of the archive in hand.
  QString currentRange;
  qint64 gin_cLines = 0;
  qint64 gin_cHits = 0;
  qint64 glw_OrdNoCurr = 0;
  qint64 glw_OrdNoPrev = 0;
  int gin_ArcCount = 0;
  // Records past the announced count wait here until the transfer ends well: a device that keeps sending
  // past its count leaves none of them in the files.
  qint64 recordsKept = 0;  // records of the archive in hand placed in its file
  qint64 ordNoKept = 0;    // record number of the last of them
  QByteArray heldRdt, heldAgr;
  int intermediateSaves = 0;  // saves of a stream while an archive is read (tests, trace)

  bool textMode() const { return ctx.gbo_WriteArcTxt; }
  bool multiBlock() const { return ctx.bReadArchiveMoreBlokRead; }
  void log(const QString &message) const;
  void logError(const QString &message) const;
};


}  // namespace quorvel::readout
