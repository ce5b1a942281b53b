/*
 * Drives the single values form against a simulated device and checks both ends: the orders the
 * simulator logged and the five cells the form adds to its result grid. Console joins the link and
 * the form and collects error texts instead of showing them. Each run() enters one line, sets off
 * a read or a write and returns when that is finished, so the row numbers in a test follow the
 * order of its runs.
 */
#include <gtest/gtest.h>

#include "ReadoutLinkSupport.h"
#include "readout/ModbusPoll.h"
#include "readout/SingleValues.h"
#include "readout/gui/SingleValuesForm.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::readout;
using quorvel::testing::ReadoutLink;

namespace {

struct Console {
  ReadoutLink link;
  // Declared after link, so it is built on a live context and destroyed before that context goes.
  TfrmESValue form{link.ctx};
  QStringList errors;

  Console()
  {
    form.link = &link.cc;
    // The callback holds this, so a Console has to stay where it was built.
    form.showError = [this](const QString &text) { errors << text; };
  }
  // Puts the caret on the line and presses the button.
  void run(const QString &line, bool write = false)
  {
    // The first line is a decoy: setPlainText leaves the caret at the start, and without the move
    // to the end 1:180.0 would be the caret line.
    form.memCommand->setPlainText(QStringLiteral("R1 1:180.0\n") + line);
    QTextCursor c = form.memCommand->textCursor();
    c.movePosition(QTextCursor::End);
    form.memCommand->setTextCursor(c);
    write ? form.btWriteClick() : form.btReadClick();
  }
  QStringList row(int r) const
  {
    QStringList cells;
    for (int col = 0; col < 5; ++col)
      cells << (form.sgResults->item(r, col) ? form.sgResults->item(r, col)->text() : QString());
    return cells;
  }
};

}  // namespace

TEST(SingleValuesConsole, ReadsAndWritesTheCaretLineOverTheLink)
{
  Console c;
  QStringList headers;
  for (int col = 0; col < 5; ++col)
    headers << c.form.sgResults->horizontalHeaderItem(col)->text();
  EXPECT_EQ(headers, (QStringList{"Статус", "Код", "Команда", "Адрес", "Значение"}));

  c.run(QStringLiteral("  r1 1:181.0 "));
  // The typed order is trimmed, put in upper case, padded to a four-digit address and given "(1)":
  // r1 1:181.0 goes out as R1 1:0181.0(1).
  EXPECT_TRUE(c.link.sim.orders().contains(QStringLiteral("R1 1:0181.0(1)"))) << c.link.sim.orders().join(u'|').toStdString();
  EXPECT_FALSE(c.link.sim.orders().contains(QStringLiteral("R1 1:180.0(1)")));  // only the caret line
  EXPECT_EQ(c.row(0), (QStringList{"OK", "0", "R1 1:0181.0(1)", "1:0181", "EK270"}));

  // A device error answer is listed with its code and ends nothing.
  c.run(QStringLiteral("R1 7:0999.0"));
  EXPECT_EQ(c.row(1).value(0), QStringLiteral("Err"));
  EXPECT_NE(c.row(1).value(1), QStringLiteral("0"));
  // toInt() gives 0 for text that is not a number, so this also requires a numeric code.
  EXPECT_GT(c.row(1).value(1).toInt(), 0);
  EXPECT_EQ(c.row(1).mid(2), (QStringList{"R1 7:0999.0(1)", "7:0999", ""}));

  // A write order goes out as W1 with the value; "/" travels as "|".
  c.link.sim.clearLog();
  c.run(QStringLiteral("w1 1:180.0(12/34)"), true);
  EXPECT_TRUE(c.link.sim.orders().contains(QStringLiteral("W1 1:0180.0(12|34)"))) << c.link.sim.orders().join(u'|').toStdString();
  EXPECT_EQ(c.row(2).value(2), QStringLiteral("W1 1:0180.0(12|34)"));
  EXPECT_TRUE(c.errors.isEmpty());
  EXPECT_FALSE(c.link.ctx.gbo_RW_Parametric);
  EXPECT_TRUE(c.form.btRead->isEnabled() && c.form.btWrite->isEnabled() && c.form.btExecute->isEnabled());
}

TEST(SingleValuesConsole, MalformedLinesSilenceAndNoLink)
{
  Console c;
  c.run(QStringLiteral("hello"));
  // A line that cannot be parsed still takes a row: its text is echoed as the command, the code
  // cell holds a single space and the explanation stands in the value column.
  EXPECT_EQ(c.row(0), (QStringList{"Err", " ", "hello", "", "Ошибка формата команды!"}));
  c.run(QStringLiteral("W1 nonsense"), true);
  EXPECT_EQ(c.row(1), (QStringList{"Err", " ", "W1 nonsense", "", "Ошибка формата команды!"}));
  EXPECT_TRUE(c.link.sim.orders().isEmpty());

  c.link.sim.withDevice([](sim::Lis200Device &d) { d.silentOrders = 100; });
  c.run(QStringLiteral("R1 1:180.0"));
  EXPECT_EQ(c.row(2), (QStringList{"Err", "-13", "R1 1:0180.0(1)", "1:0180", ""}));
  EXPECT_EQ(c.errors, QStringList{QStringLiteral("Ошибка -13. Возможен обрыв соединения.")});
  EXPECT_FALSE(c.link.ctx.gbo_RW_Parametric);

  c.form.link = nullptr;
  c.run(QStringLiteral("R1 1:180.0"));
  // Without a link the order fails with -25 but is still listed.
  EXPECT_EQ(c.row(3).value(1), QStringLiteral("-25"));
  EXPECT_EQ(c.errors.value(1), QStringLiteral("Ошибка -25. Возможен обрыв соединения."));
}

TEST(SingleValuesConsole, SecondClickWhileAReadRunsIsRefused)
{
  Console c;
  c.link.sim.setReplyDelay(300);
  bool runningSeen = false;
  // Fires inside the wait for the delayed answer, 50 ms into 300 ms. The handler is called
  // directly, past the disabled button, so the refusal must come from the handler itself.
  QTimer::singleShot(50, &c.form, [&] {
    runningSeen = c.link.ctx.gbo_RW_Parametric && !c.form.btRead->isEnabled();
    c.form.btReadClick();
  });
  c.run(QStringLiteral("R1 1:181.0"));
  EXPECT_TRUE(runningSeen);
  EXPECT_EQ(c.row(0).value(0), QStringLiteral("OK"));
  EXPECT_TRUE(c.row(1).value(0).isEmpty());
  EXPECT_EQ(c.link.sim.orders().count(QStringLiteral("R1 1:0181.0(1)")), 1);
}

TEST(SingleValuesConsole, GridRowsAndModbusMode)
{
  Console c;
  const int start = c.form.sgResults->rowCount();
  for (int i = 0; i < start + 1; ++i)
    c.form.Add2Grid(QStringLiteral("OK;0;R1 x;1:0;v") + QString::number(i));
  EXPECT_EQ(c.form.sgResults->rowCount(), start + 1);
  c.form.sgResults->item(1, 0)->setText(QString());  // a cleared row is filled first
  // Only the first four semicolons separate cells; the rest, "1;3", stays whole as the value. The
  // empty first cell alone made row 1 free, although its other cells still held text.
  c.form.Add2Grid(QStringLiteral("OK;0;R1 y;1:1;1;3"));
  EXPECT_EQ(c.row(1), (QStringList{"OK", "0", "R1 y", "1:1", "1;3"}));
  EXPECT_EQ(c.form.sgResults->currentRow(), 1);

  // On a Modbus link the read button sends nothing.
  c.link.ctx.paramMOdbusChaked = true;
  c.run(QStringLiteral("R1 1:181.0"));
  EXPECT_TRUE(c.link.sim.orders().isEmpty());
}
