// The command console of the LIS-200 read-out page: reads, writes and executes single values of the
// corrector by address (typed, or line by line from a command file) over the page's open link, lists the
// results, and keeps the link alive with a periodic read.
#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel::comm {
class TCommClass;
}
namespace quorvel::readout {
struct ReadoutContext;
}

namespace quorvel::reader {

class TLis200ConsolePanel : public QWidget {
  Q_OBJECT
public:
  explicit TLis200ConsolePanel(readout::ReadoutContext &ctx, QWidget *parent = nullptr);

  void btReadClick();
  void btWriteClick();
  void btExecuteClick();
  void btFromFileClick();
  void btnExitClick();
  void TimerWarningMessageTimer();

  // Enables or disables the read, write and execute buttons (the file button with them when `withFile`).
  void setCommandButtons(bool enabled, bool withFile = false);
  // Writes the five ";"-separated fields into the first free row of the grid and selects it.
  void Add2Grid(const QString &text);
  // Sets the grid's titles (whenever the console opens).
  void setTitles();

  // The page's open link; null while none is open.
  std::function<comm::TCommClass *()> link;
  // Paints the captions of the page's archive boxes white before an order.
  std::function<void()> whitenArchiveBoxes;
  // Shows the message that ended an operation; a modal error box unless replaced.
  std::function<void(const QString &)> showError;
  // Asks for a command file starting in the folder given; a file dialog unless replaced.
  std::function<QString(const QString &folder)> chooseFile;

  QPlainTextEdit *memCommand;
  QTableWidget *sgResults;
  QPushButton *btRead, *btWrite, *btExecute, *btFromFile, *btnExit;
  QTimer *TimerWarningMessage;

  bool mbo_Break = false;
  int min_State = 0;

private:
  // One console order of the caret line; exceptions leave after buttons, busy flag, keep-alive and cursor
  // are restored.
  void order(char kind);
  void runOrder(char kind, const QString &line);
  QString caretLine() const;
  void restartKeepAlive();
  void handle(const std::function<void()> &body);
  void pauseMs(qint64 ms);

  readout::ReadoutContext &m_ctx;
};

}  // namespace quorvel::reader
