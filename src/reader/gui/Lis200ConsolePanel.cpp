/*
 * Runs typed or file-fed orders over a link it borrows from its page and shows each result as a
 * grid row. Button clicks pass through handle(), which turns exceptions into messages; order()
 * then takes the line under the caret, and runOrder() performs it. Two busy flags in the shared
 * context, one for a single order and one for a file run, keep orders and the keep-alive timer off
 * each other's exchanges. A file run loads its text into the editor and moves the caret line by
 * line, so typed and file orders share one path.
 */
#include "reader/gui/Lis200ConsolePanel.h"

#include "comm/Clock.h"
#include "comm/DriverContract.h"
#include "common/gui/MessageDlgCenter.h"
#include "platform/AppFolder.h"
#include "reader/Lis200Console.h"
#include "readout/ParamArchive.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/SingleValues.h"
#include "readout/gui/SingleValuesForm.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::reader {

namespace {

constexpr qint64 kFileLinePauseMs = 300;

comm::Clock &clockOf(const readout::ReadoutContext &ctx)
{
  return ctx.clock ? *ctx.clock : comm::Clock::system();
}

// Asks the page for the link at each exchange instead of keeping the pointer, so a link closed
// between two orders ends in the "not connected" error. An unset callback counts as no link.
comm::TCommClass &linkOrRaise(const std::function<comm::TCommClass *()> &link)
{
  comm::TCommClass *cc = link ? link() : nullptr;
  if (!cc)
    throw readout::EReadOutErr(Lis200ErrorText(comm::stNotConnected));
  return *cc;
}

}  // namespace

TLis200ConsolePanel::TLis200ConsolePanel(readout::ReadoutContext &ctx, QWidget *parent) : QWidget(parent), m_ctx(ctx)
{
  setObjectName(QStringLiteral("pnlsldngvmdOnline"));
  sgResults = new QTableWidget(10, 5, this);
  sgResults->setObjectName(QStringLiteral("sgResults"));
  readout::SetupResultsGrid(sgResults);

  memCommand = new QPlainTextEdit(this);
  memCommand->setObjectName(QStringLiteral("memCommand"));
  memCommand->setLineWrapMode(QPlainTextEdit::NoWrap);
  btRead = new QPushButton(QStringLiteral("Считать"), this);
  btWrite = new QPushButton(QStringLiteral("Записать"), this);
  btExecute = new QPushButton(QStringLiteral("Выполнить"), this);
  btFromFile = new QPushButton(QStringLiteral("Из файла"), this);
  btnExit = new QPushButton(QStringLiteral("Выход"), this);
  // All four command buttons start disabled; the exit button is not part of the set and stays
  // usable.
  setCommandButtons(false, true);

  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {btRead, btWrite, btExecute, btFromFile})
    buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnExit);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(memCommand, 1);
  bottom->addLayout(buttons);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(sgResults, 3);
  layout->addLayout(bottom, 2);

  TimerWarningMessage = new QTimer(this);
  // The interval is fixed here from the clock in use at construction, and the timer is not started
  // yet; restartKeepAlive() does that.
  TimerWarningMessage->setInterval(int(clockOf(m_ctx).realMs(kKeepAliveIntervalMs)));
  connect(TimerWarningMessage, &QTimer::timeout, this, [this] { handle([this] { TimerWarningMessageTimer(); }); });

  connect(btRead, &QPushButton::clicked, this, &TLis200ConsolePanel::btReadClick);
  connect(btWrite, &QPushButton::clicked, this, &TLis200ConsolePanel::btWriteClick);
  connect(btExecute, &QPushButton::clicked, this, &TLis200ConsolePanel::btExecuteClick);
  connect(btFromFile, &QPushButton::clicked, this, &TLis200ConsolePanel::btFromFileClick);
  connect(btnExit, &QPushButton::clicked, this, &TLis200ConsolePanel::btnExitClick);

  showError = [](const QString &text) { common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok); };
  chooseFile = [this](const QString &folder) {
    return QFileDialog::getOpenFileName(this, QString(), folder, QStringLiteral("Файлы парметризации (*.wpp)"));
  };
}

void TLis200ConsolePanel::setTitles()
{
  readout::SetupResultsGrid(sgResults);
}

// The file button is left alone by default because during a file run it is the button that
// interrupts the run.
void TLis200ConsolePanel::setCommandButtons(bool enabled, bool withFile)
{
  for (QPushButton *b : {btRead, btWrite, btExecute})
    b->setEnabled(enabled);
  if (withFile)
    btFromFile->setEnabled(enabled);
}

void TLis200ConsolePanel::Add2Grid(const QString &text)
{
  readout::Add2Grid(sgResults, readout::esvalues::RowCells(text));
}

// With a block per line of text, the caret's block is the whole line wherever the caret stands in
// it; an empty line gives an empty string.
QString TLis200ConsolePanel::caretLine() const
{
  return memCommand->textCursor().block().text().trimmed();
}

// start() on a running timer begins its interval again, so the next keep-alive comes a full
// interval after the latest order.
void TLis200ConsolePanel::restartKeepAlive()
{
  TimerWarningMessage->start();
}

void TLis200ConsolePanel::pauseMs(qint64 ms)
{
  clockOf(m_ctx).wait(ms);
}

// Qt does not support exceptions leaving a slot, so clicks and timer ticks run their work in here.
// Code after a handle() call in the caller still runs when the body failed.
void TLis200ConsolePanel::handle(const std::function<void()> &body)
{
  try {
    body();
  } catch (const std::exception &e) {
    if (showError)
      showError(QString::fromUtf8(e.what()));
  }
}

void TLis200ConsolePanel::runOrder(char kind, const QString &line)
{
  const readout::esvalues::TConsoleResult r =
      kind == 'W' ? readout::esvalues::ConsoleWrite(line,
                                                    [this](const QString &order, const QString &value) {
                                                      Lis200WriteValue(linkOrRaise(link), order, value);
                                                    })
                  : readout::esvalues::ConsoleRead(line, [this](const QString &request) {
                      return Lis200ReadValue(linkOrRaise(link), request, readout::smAll);
                    });
  // The row goes into the grid before the error is raised, so a failed order is listed as well as
  // reported.
  readout::Add2Grid(sgResults, r.row);
  if (!r.error.isEmpty())
    throw readout::EReadOutErr(r.error);
}

void TLis200ConsolePanel::order(char kind)
{
  TimerWarningMessage->stop();
  if (whitenArchiveBoxes)
    whitenArchiveBoxes();
  setCommandButtons(false);
  // Read once and kept: pressing the file button during a run clears the context's flag while this
  // order may still be waiting, and restore must act on the state the order began in.
  const bool fromFile = m_ctx.gbo_RW_Parametric_File;
  // In a file run the busy flag is already up, raised by btFromFileClick(), so testing it here
  // would refuse the run's own lines.
  if (!fromFile) {
    if (m_ctx.gbo_RW_Parametric) {
      setCommandButtons(true);
      restartKeepAlive();
      return;
    }
    m_ctx.gbo_RW_Parametric = true;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Lines of a file run leave the buttons and the busy flag to the finish step of
  // btFromFileClick(); otherwise the buttons would come back between two lines.
  auto restore = [&] {
    if (!fromFile) {
      setCommandButtons(true);
      m_ctx.gbo_RW_Parametric = false;
    }
    restartKeepAlive();
    QApplication::restoreOverrideCursor();
  };
  try {
    runOrder(kind, caretLine());
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TLis200ConsolePanel::btReadClick()
{
  handle([this] { order('R'); });
}

void TLis200ConsolePanel::btWriteClick()
{
  handle([this] { order('W'); });
}

void TLis200ConsolePanel::btExecuteClick()
{
  handle([this] {
    TimerWarningMessage->stop();
    setCommandButtons(false);
    // order() restores its own state, but a line that holds no order never reaches it, and the
    // buttons disabled above would stay so. Running the restore twice changes nothing.
    auto restore = [this] {
      if (!m_ctx.gbo_RW_Parametric_File) {
        setCommandButtons(true);
        m_ctx.gbo_RW_Parametric = false;
      }
      restartKeepAlive();
    };
    try {
      if (const char kind = readout::esvalues::ConsoleOrderOf(caretLine()))
        order(kind);
    } catch (...) {
      restore();
      throw;
    }
    restore();
  });
}

void TLis200ConsolePanel::btFromFileClick()
{
  // State 1 means an earlier click is still working through a file, so this click only asks it to
  // stop; that run sees mbo_Break and cleans up itself.
  if (min_State == 1) {
    btFromFile->setEnabled(true);
    m_ctx.gbo_RW_Parametric = false;
    m_ctx.gbo_RW_Parametric_File = false;
    mbo_Break = true;
    return;
  }
  TimerWarningMessage->stop();
  if (m_ctx.gbo_RW_Parametric) {
    setCommandButtons(true);
    restartKeepAlive();
    return;
  }
  auto finish = [this] {
    btFromFile->setEnabled(true);
    mbo_Break = false;
    min_State = 0;
    setCommandButtons(true);
    btFromFile->setText(QStringLiteral("Из файла"));
    m_ctx.gbo_RW_Parametric = false;
    m_ctx.gbo_RW_Parametric_File = false;
    restartKeepAlive();
  };
  // The flags go up before the modal dialog, which runs its own event loop; a cancelled choice
  // therefore has to leave through finish() too.
  m_ctx.gbo_RW_Parametric = true;
  m_ctx.gbo_RW_Parametric_File = true;
  const QString path = chooseFile ? chooseFile(platform::appFolder()) : QString();
  if (path.isEmpty()) {
    finish();
    return;
  }
  handle([&] {
    try {
      min_State = 1;
      setCommandButtons(false);
      btFromFile->setText(QStringLiteral("Прервать"));
      pauseMs(kFileLinePauseMs);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        throw readout::EReadOutErr(QStringLiteral("Не удалось открыть файл %1").arg(path));
      memCommand->setPlainText(QString::fromUtf8(file.readAll()));
      // Split from the editor's text, not the file's bytes: line ends are then plain newlines, and
      // index i matches the editor's block number i used below.
      const QStringList lines = memCommand->toPlainText().split(u'\n');
      readout::esvalues::RunCommandLines(
          lines,
          [this](int i) {
            memCommand->setFocus();
            QTextCursor c(memCommand->document()->findBlockByNumber(i));
            memCommand->setTextCursor(c);
          },
          [this](const QString &line) {
            if (const char kind = readout::esvalues::ConsoleOrderOf(line))
              order(kind);
          },
          [this] { pauseMs(kFileLinePauseMs); }, [this] { return mbo_Break; });
    } catch (...) {
      finish();
      throw;
    }
    finish();
  });
}

void TLis200ConsolePanel::btnExitClick()
{
  // Also stops a file run in progress, through the same flag the file button uses.
  mbo_Break = true;
  m_ctx.gwo_ROMode = 0;
}

void TLis200ConsolePanel::TimerWarningMessageTimer()
{
  // Never a second exchange on the link while an order waits for its answer.
  if (m_ctx.gbo_RW_Parametric || m_ctx.gbo_RW_Parametric_File)
    return;
  // The value read is dropped; the exchange itself is what keeps the link alive.
  Lis200ReadValue(linkOrRaise(link), kKeepAliveRequest, readout::smAll);
}

}  // namespace quorvel::reader
