// The LIS-200 read-out as the automatic reader runs it: no window and no question, the archive boxes,
// progress and status texts through the bridge, the mark question answered by writing mark "0", locks
// and archive definitions that fail only logged, the time limit checked between archives.
#pragma once

#include "acquisition/autoreader/ReaderProcess.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntryJob.h"
#include "readout/ReadoutTypes.h"

#include <QString>

#include <memory>

namespace quorvel::readout {
class TArchivDef;
}

namespace quorvel::acquisition::autoreader {

// Job code of an MMS channel in a reader that has no MMS read-out.

// Job texts of the automatic reader (three of them differ from the interactive reader's).
QString AutoJobMsgDecoder(int code);

// Range of archive `n` from a range text "RO:from|to", "TO:x", "LA:<n>[H|D|M]" or "MO:x".
void CheckRoRange(readout::TReadoutParameter &parameter, const QString &text, int n);
// The read-out parameters of an attempt; a later attempt resumes the archive it stopped in.
readout::TReadoutParameter CreateParams(const TSettings &settings, bool firstAttempt);

class TAutoReadout {
public:
  TAutoReadout(TReaderProcess &process, comm::Clock &clock, const QString &programFolder);
  ~TAutoReadout();
  TAutoReadout(const TAutoReadout &) = delete;
  TAutoReadout &operator=(const TAutoReadout &) = delete;

  // One attempt with a fresh device state; the process settings are updated from the job (device
  // number read, archive in hand).
  int Attempt(readout::TS2DeviceInfo &device, const readout::TReadoutParameter &parameter);
  // Stop request for a running attempt.
  void Cancel() { m_ctx.gbo_UsrCancel = true; }

  // Files finished by the attempts so far (their final names).
  const QStringList &finishedFiles() const { return m_ctx.StringlistNameFiles; }
  void clearFinishedFiles() { m_ctx.StringlistNameFiles.clear(); }
  bool writeArcTxt() const { return m_ctx.gbo_WriteArcTxt; }
  readout::ReadoutContext &context() { return m_ctx; }

private:
  class Views;
  class Steps;

  TReaderProcess &m_process;
  QString m_programFolder;
  readout::ReadoutContext m_ctx;
  std::unique_ptr<Views> m_views;
  std::unique_ptr<Steps> m_steps;
  int m_readIntervalTimeout = 20, m_readTotalTimeoutMultiplier = 2, m_readTotalTimeoutConstant = 2;
  int m_callReadFileTO = 1, m_blockSizeAll = 3;
};

}  // namespace quorvel::acquisition::autoreader
