// The read-out entry: one call is one job on a LIS-200 device, from the link to the finished RDT or
// AGR files, returning the job code.
#pragma once

#include "readout/ReadoutEntryJob.h"

#include <QString>

#include <exception>
#include <memory>

namespace quorvel::readout {

// Makes the archive folder of the settings when missing (none named: nothing to do); throws EFileWriteErr
// naming it when it cannot be made or written into.
void EnsureArchiveFolder(const ReadoutContext &ctx);

class TReadoutEntry {
public:
  // `steps`: the job's steps (null: the standard ones).
  explicit TReadoutEntry(ReadoutContext &ctx, TReadoutSteps *steps = nullptr);
  ~TReadoutEntry();
  TReadoutEntry(const TReadoutEntry &) = delete;
  TReadoutEntry &operator=(const TReadoutEntry &) = delete;

  // One job. `deviceNumber` is passed empty by the readers. The link stays open only after 301.
  int GetDataFromS2Dev(const QString &deviceNumber, const TReadoutParameter &parameter, TS2DeviceInfo &dev);

  // The job code of an exception that ended a job.
  static int JobCodeOf(std::exception_ptr error, ReadoutContext &ctx);
  // The message of an exception that ended a job (empty when it carries none).
  static QString ExceptionText(std::exception_ptr error);
  // The tries of the device state after a job that ended with `code`.
  static void SetTries(TS2DeviceInfo &dev, int code);

  TReadoutLink link;
  // The message of the exception that ended the last job (empty when it ended without one).
  QString lastError;
  ReadoutContext &ctx() const { return m_ctx; }

private:
  void readAll(TReadoutJob &job);
  void interactive(TReadoutJob &job);
  void multiAddress(TReadoutJob &job);
  void classicModeChoice(TReadoutJob &job);
  void nextDevice(TReadoutJob &job, const QString &address);
  void afterReading(TReadoutJob &job);
  void finish(TReadoutJob &job);

  ReadoutContext &m_ctx;
  std::unique_ptr<TReadoutSteps> m_ownSteps;
  TReadoutSteps *m_steps;
};

// Number of non-empty entries of the settings' device address list.
int CountDeviceAddresses(const comm::TSettings &s);

}  // namespace quorvel::readout
