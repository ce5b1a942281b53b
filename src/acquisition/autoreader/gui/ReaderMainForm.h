// The automatic reader's window: a small fixed main window hosting the COM/modem frame or the MMS
// frame, with a two-panel status bar and the start, stop and exit actions.
#pragma once

#include "acquisition/autoreader/AutoReader.h"

#include <QFrame>
#include <QMainWindow>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QStatusBar;

namespace quorvel::acquisition::autoreader {

// A disabled group of archive boxes (name, caption, grey state allowed).
struct TArchiveBoxDef {
  const char *name;
  const char *caption;
  bool tristate;
};
QGroupBox *ArchiveBoxGroup(const QString &name, const QString &caption, std::initializer_list<TArchiveBoxDef> boxes,
                           QWidget *parent);

// The read-out frame: log list, progress bars and (COM/modem frame) the archive boxes of both flows.
class TfrmMPR : public QFrame {
  Q_OBJECT
public:
  TfrmMPR(TReaderProcess &process, bool mms, QWidget *parent);

  void ShowArchive(const QString &name, TBoxState state);
  void SetcbArcEnable(const QString &name, bool enabled);
  void ShowLog(const QString &text);
  void ShowLogHint(const QString &text);
  void ShowProgress();

  QComboBox *cb_Log = nullptr;
  QProgressBar *pbComData2 = nullptr;
  QProgressBar *pbArchive2 = nullptr;
  QGroupBox *gbFlow1 = nullptr;
  QGroupBox *gbFlow2 = nullptr;

private:
  QCheckBox *box(const QString &name) const;
  TReaderProcess &m_process;
};

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  TfrmMain(TReaderProcess &process, const QStringList &arguments, TAutoReader::Options options,
           QWidget *parent = nullptr);
  ~TfrmMain() override;

  TAutoReader &reader() { return *m_reader; }
  TfrmMPR *frame() const { return m_frame; }
  QStatusBar *sbMain() const { return m_status; }
  // Exit code the process ends with.
  int exitCode() const { return m_exitCode; }

  void CreateComSettings(const QString &text);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void onEndRequested(int code, bool immediate);
  void onCloseTimer();

  TReaderProcess &m_process;
  std::unique_ptr<TAutoReader> m_reader;
  TfrmMPR *m_frame = nullptr;
  QStatusBar *m_status = nullptr;
  QLabel *m_panel0 = nullptr;
  QLabel *m_panel1 = nullptr;
  QAction *acConnect = nullptr;
  QAction *acDisconnect = nullptr;
  QAction *acExit = nullptr;
  QTimer *TimerCloseFrame = nullptr;
  int m_exitCode = 0;
  bool m_closing = false;
  bool m_coloured = false;
};

}  // namespace quorvel::acquisition::autoreader
