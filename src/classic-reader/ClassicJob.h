// The classic reader's read-out job: one LIS-200 device read into read-out files, with its repeats, and
// the automatic mode that runs one job per parameter file. The window that runs it answers TClassicHost.
#pragma once

#include "readout/ReadoutContext.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvel::readout {
class TArchivDef;
class TReadoutEntry;
class TReadoutSteps;
}  // namespace quorvel::readout

namespace quorvel::classic_reader {

using readout::ReadoutContext;

inline const QString kNothingToReadText = QStringLiteral("Не выбран ни один архив для считывания");

// What a job asks of the window; the defaults answer as an unattended run would.
class TClassicHost {
public:
  virtual ~TClassicHost() = default;
  // "Выбраны не все архивы. Продолжить считывание?": true goes on.
  virtual bool ConfirmPartialSelection() { return true; }
  // No archive is chosen: the job does not start.
  virtual void NothingToRead() {}
  // The telephone dialog before dialling: false when cancelled.
  virtual bool AskTelephone() { return true; }
  // A job runs: start, settings, exit and about disabled, stop enabled (and back when it ends).
  virtual void JobRunning(bool) {}
  // The pages are disabled while a job prepares and enabled again when it ends.
  virtual void PagesEnabled(bool) {}
  virtual void ShowWorkingPage() {}
  // Archive boxes unchecked (24 and 25 kept disabled), progress bars zeroed.
  virtual void ResetArchiveBoxes() {}
  virtual void ClearLog() {}
  // First status panel.
  virtual void SetStatus(const QString &) {}
  // A message the "debug" switch shows.
  virtual void DebugMessage(const QString &) {}
};

class TClassicJob {
public:
  TClassicJob(ReadoutContext &ctx, TClassicHost &host);
  ~TClassicJob();
  TClassicJob(const TClassicJob &) = delete;
  TClassicJob &operator=(const TClassicJob &) = delete;

  // "Старт": one job. Returns its code; -1 when it did not start (a job runs, or the partial selection
  // was declined).
  int Run();
  // "Стоп": ends the pass loop, cuts a repeat pause short and aborts the link.
  void Stop();
  // The program ends: Stop(), and the automatic mode reads no further parameter file.
  void End();
  bool Busy() const { return m_busy; }
  bool Stopping() const { return m_stop; }

  // The automatic mode: each argument names a parameter file of TASKDIR (".ini" added unless the name
  // ends in ".ini" in any case), read 5 s apart. Returns 0 when every file existed and every job ended
  // with code 0, else 1. Without arguments nothing happens and 0 is returned.
  int RunAutomatic(const QStringList &arguments);

  // A message of the "debug" switch: shown interactively, logged in the automatic mode.
  void Debug(const QString &text);

  bool debug = false;      // a "debug" file lies in the current folder
  bool automatic = false;  // the automatic mode runs
  // Steps of the read-out (null: the standard ones).
  readout::TReadoutSteps *steps = nullptr;
  // Called for each new read-out entry (tests choose the link drivers and time-outs here).
  std::function<void(readout::TReadoutEntry &)> prepareEntry;

private:
  int readOnce();
  int PrepareDla2Fcs();
  void copySelection(std::initializer_list<int> archives);
  void pause(qint64 ms);
  void finish(int code);

  ReadoutContext &m_ctx;
  TClassicHost &m_host;
  std::unique_ptr<readout::TReadoutEntry> m_entry;
  std::unique_ptr<readout::TArchivDef> m_archiv;
  bool m_busy = false;
  bool m_stop = false;
  bool m_end = false;
  int m_remaining = 0;
};

}  // namespace quorvel::classic_reader
