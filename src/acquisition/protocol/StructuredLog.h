// The structured log of the acquisition programs: one folder per program under the suite's log folder,
// one file per hour, lines stamped to the millisecond, optionally echoed to an on-screen log.
#pragma once

#include "common/LogFiles.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace quorvel::acquisition {

// [Directories] LOGDIR of Quorvel.ini with a trailing slash; the program folder + "Log" when the key is
// missing, + "LOG" when it is blank. Created with its parents when missing.
QString GetBasicLogDirectory();
// Base folder + "Log" + the program name in capitals (no trailing slash); created when missing.
QString CreateLogDirectoryForApplication();

class TStructuredLog {
public:
  using Now = std::function<QDateTime()>;
  // `now` gives the moment of each line (the present one when empty).
  explicit TStructuredLog(Now now = {}) : m_now(std::move(now)) {}

  // Program log folder + "/dd.mm.yyyy-hh_<PROGRAM>.log" for the current hour.
  QString GetStructuredLogFileName() const;
  // With the switch on, appends "<stamp>: <text>" to the current file; false when the line was lost.
  // With the switch off nothing happens, no folder is created.
  bool WriteLineStructuredLog(const QString &text, bool on) const;
  // The same, then, with a memo and the switch on, the memo is trimmed at 100000 characters, gets
  // "<stamp> <text>" and scrolls to its end.
  void WriteLineStructuredLogAndMemo(const QString &text, common::LogView *memo, bool on) const;
  // WriteLineStructuredLogAndMemo with StructuredLogMemo.
  void WriteLineStructuredLogAndMemoGlobal(const QString &text, bool on) const
  {
    WriteLineStructuredLogAndMemo(text, StructuredLogMemo, on);
  }

  // The main window's log memo; none until the window sets it.
  common::LogView *StructuredLogMemo = nullptr;

private:
  QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
  QString fileNameAt(const QDateTime &moment) const;

  Now m_now;
};

}  // namespace quorvel::acquisition
