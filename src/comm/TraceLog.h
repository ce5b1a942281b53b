// Byte trace of the serial drivers: every byte sent and received plus the drivers' event lines, each
// stamped with a high-resolution counter, in a UTF-16LE text file named by the control file "TRRS232.TXT".
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::comm {

// The control file's lines: FILE names the trace; the automatic reader's build also takes the integers
// REALTIME, DIFF, AUTOREMOVE and MAXSIZE (a value that is no integer counts as 0).
struct TTraceControl {
  QString file;
  qint64 realTime = 0;
  qint64 diff = 0;
  qint64 autoRemove = 0;
  qint64 maxSize = 0;
};
TTraceControl ReadTraceControl(const QString &controlFile);

class TTraceLog {
public:
  TTraceLog() = default;
  ~TTraceLog();

  // The trace of the process, shared by the serial drivers.
  static TTraceLog &instance();

  // Opens the trace named by the "FILE" line of the control file (appending); true when it is open.
  // A trace that is already open stays as it is.
  bool LogInit(const QString &controlFile);
  void LogWrite(const QString &text);
  void LogSend(const QByteArray &bytes);
  void LogReceive(const QByteArray &bytes);
  bool IsLogActive() const { return m_file != nullptr; }
  void close();

  QString fileName() const { return m_file ? m_file->fileName() : QString(); }
  // The control file as the last LogInit read it.
  const TTraceControl &control() const { return m_control; }

  // The automatic reader's build: with AUTOREMOVE not 0, a trace file begun more than a day ago is
  // deleted before the trace is opened.
  bool extendedControl = false;
  // The present moment for the age of a trace file (tests); the local clock when unset.
  std::function<QDateTime()> now;

private:
  void writeText(const QString &text);
  void logBytes(const QByteArray &bytes, bool sent);

  std::unique_ptr<QFile> m_file;  // gin_hFile
  TTraceControl m_control;
  double gi64_Freq = 1e9;
  qint64 gi64_Time = 0;
};

// Counter of the trace: nanoseconds of the monotonic clock.
qint64 traceCounter();

// The bytes as the trace shows them: the data of a lock-code write (order data "<n>:171.0(<code>)")
// is masked with '*', so the device access code never reaches the trace file.
QByteArray maskTraceSecrets(const QByteArray &bytes);

}  // namespace quorvel::comm
