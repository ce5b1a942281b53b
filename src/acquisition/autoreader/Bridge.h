// What the read-out of the automatic reader shows goes through one bridge object: log lines, status
// texts, progress counters and the state of the archive boxes. The hosting frame plugs its callbacks in.
#pragma once

#include <QString>

#include <functional>

namespace quorvel::acquisition::autoreader {

// A progress counter the read-out moves; the frame draws it on ShowProgress.
class TrProgress {
public:
  int Min() const { return fMin; }
  int Max() const { return fMax; }
  int Position() const { return fPosition; }
  void setMin(int v) { fMin = v; }
  void setMax(int v) { fMax = v; }
  void setPosition(int v) { fPosition = v; }
  void StepIt() { ++fPosition; }

  int fMin = 0;
  int fMax = 0;
  int fPosition = 0;
};

// Three states of an archive box.
enum class TBoxState { Unchecked, Checked, Grayed };

class TBridgeVar {
public:
  // Texts carried between the read-out and the frame.
  QString fDevTypeSD, fDevNumSD, fDevTypeR, fDevNumR;
  QString fLogMessage, fsbMessage;
  QString fsMessBody;
  QString cb_log;  // hint of the log list
  QString gst_Path;
  QString sbMain;

  TrProgress pbArhive;
  TrProgress pbComData;

  // Layout values the device-type check writes.
  int Width = 0, Lenght = 0, GroupBox5Left = 0, GroupBox3Left = 0;
  bool GroupBox1vis = false, GroupBox2vis = false, GroupBox3vis = false, GroupBox4vis = false, GroupBox5vis = false;
  bool InteractRDT = false;

  // Callbacks of the frame; an unset one does nothing.
  std::function<void()> ShowDevice;
  std::function<void(const QString &name, TBoxState state)> ShowArchive;
  std::function<void(const QString &name, bool enabled)> SetEnabled;
  std::function<void(const QString &text)> ShowLog;
  std::function<void(const QString &text)> ShowLogHint;
  std::function<void(const QString &text)> ShowSbMessage;
  std::function<void()> FShowProgress;
  std::function<void()> FWriteMessage2Socket;

  const QString &sbMessage() const { return fsbMessage; }
  const QString &MessBody() const { return fsMessBody; }
  void setMessBody(const QString &body) { fsMessBody = body; }

  // Safe calls of the callbacks.
  void showArchive(const QString &name, TBoxState state) const { if (ShowArchive) ShowArchive(name, state); }
  void setEnabled(const QString &name, bool on) const { if (SetEnabled) SetEnabled(name, on); }
  void showLog(const QString &text) const { if (ShowLog) ShowLog(text); }
  void showLogHint(const QString &text) const { if (ShowLogHint) ShowLogHint(text); }
  void showSbMessage(const QString &text) const { if (ShowSbMessage) ShowSbMessage(text); }
  void showProgress() const { if (FShowProgress) FShowProgress(); }
  void write2Socket() const { if (FWriteMessage2Socket) FWriteMessage2Socket(); }
};

}  // namespace quorvel::acquisition::autoreader
