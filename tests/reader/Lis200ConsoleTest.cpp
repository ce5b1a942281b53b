/*
 * Drives the LIS-200 console panel against a simulated device and checks three things: the orders
 * that reach the simulator, the rows that appear in the result table, and the state left on the
 * panel and in the readout context. A test usually puts the caret on a line, calls a button's
 * click handler and then compares the simulator's order log. That log accumulates across commands,
 * so it is cleared wherever an exact list is expected after earlier orders. Keep-alive reads,
 * running a command file, reading a value without the panel and splitting an address are checked
 * too.
 */
#include <gtest/gtest.h>

#include "../readout/ReadoutLinkSupport.h"
#include "reader/Lis200Console.h"
#include "reader/gui/Lis200ConsolePanel.h"
#include "reader/gui/ProgressPercentPanel.h"
#include "readout/ParamArchive.h"
#include "readout/ReadoutErrors.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::ReadoutLink;

namespace {

sim::Lis200Content consoleContent()
{
  // Addresses are normalised before they become keys because the tests write the short form,
  // 1:170.0, while the order on the line carries the padded one, 1:0170.0.
  sim::Lis200Content c = sim::Lis200Content::defaultEk270();
  c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("1:170.0"))] = QStringLiteral("1");
  c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("4:150.0"))] = QStringLiteral("5");
  c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("2:200.0"))] = QStringLiteral("a[b]<^@>{|c");
  c.writeLock = 0;
  return c;
}

struct Console {
  // Declared before panel, which is built from link.ctx. Members are destroyed in reverse order,
  // so the panel goes while the context still exists.
  ReadoutLink link{consoleContent()};
  TLis200ConsolePanel panel{link.ctx};
  QStringList errors;
  int whitened = 0;

  Console()
  {
    // The panel asks for its link through this hook, so a test can take the connection away later
    // by assigning a function that returns nullptr.
    panel.link = [this] { return &link.cc; };
    panel.showError = [this](const QString &text) { errors << text; };
    panel.whitenArchiveBoxes = [this] { ++whitened; };
    panel.setCommandButtons(true, true);
  }
  // Puts a decoy order on the first line and the caret at the end of the second. A panel that took
  // the first line, or the whole text, would send R1 1:180.0 and fail the comparison of the order
  // log.
  void caretOn(const QString &line)
  {
    panel.memCommand->setPlainText(QStringLiteral("R1 1:180.0\n") + line);
    QTextCursor c = panel.memCommand->textCursor();
    c.movePosition(QTextCursor::End);
    panel.memCommand->setTextCursor(c);
  }
  // Result cells that were never filled have no item; they become empty strings, so a row can be
  // compared as a whole without a null access.
  QStringList row(int r) const
  {
    QStringList cells;
    for (int col = 0; col < 5; ++col)
      cells << (panel.sgResults->item(r, col) ? panel.sgResults->item(r, col)->text() : QString());
    return cells;
  }
  bool buttonsEnabled() const
  {
    return panel.btRead->isEnabled() && panel.btWrite->isEnabled() && panel.btExecute->isEnabled();
  }
};

}  // namespace

TEST(Lis200Console, ReadsWritesAndExecutesTheCaretLine)
{
  Console c;
  EXPECT_EQ(c.panel.sgResults->rowCount(), 10);
  EXPECT_FALSE(c.panel.TimerWarningMessage->isActive());
  // Both spellings must give the same order: the number is padded to four digits and "(1)" is
  // appended.
  for (const QString line : {QStringLiteral("1:170.0"), QStringLiteral("1:0170.0")}) {
    c.link.sim.clearLog();
    c.caretOn(line);
    c.panel.btReadClick();
    EXPECT_EQ(c.link.sim.orders(), QStringList{QStringLiteral("R1 1:0170.0(1)")});
  }
  EXPECT_EQ(c.row(0), (QStringList{"OK", "0", "R1 1:0170.0(1)", "1:0170", "1"}));
  // Results are appended below one another, so the second read fills row 1 and leaves row 0 alone.
  EXPECT_EQ(c.row(1), c.row(0));
  EXPECT_EQ(c.whitened, 2);

  // Read answers are shown with the 7-bit letters converted.
  c.caretOn(QStringLiteral("2:200.0"));
  c.panel.btReadClick();
  // Position by position, "[" is shown as И, "]" as П, "<" as З, "^" as б, "@" as н, ">" as ч, "{"
  // as ° and "|" as "/"; the plain letters a, b and c stay.
  EXPECT_EQ(c.row(2).value(4), QStringLiteral("aИbПЗбнч°/c"));

  // "/" in a written value travels as "|"; "Выполнить" picks the order by the line's letters.
  c.link.sim.clearLog();
  c.caretOn(QStringLiteral("w1 4:150.0(12/3)"));
  c.panel.btExecuteClick();
  EXPECT_EQ(c.link.sim.orders(), QStringList{QStringLiteral("W1 4:0150.0(12|3)")});
  EXPECT_EQ(c.row(3), (QStringList{"OK", "0", "W1 4:0150.0(12|3)", "4:0150", ""}));
  c.link.sim.clearLog();
  c.caretOn(QStringLiteral("4:150.0(123)"));
  c.panel.btExecuteClick();  // no order letters: nothing runs
  EXPECT_TRUE(c.link.sim.orders().isEmpty());
  // The write button supplies W1 itself, so the line that had no order letters is now sent. Its
  // result takes row 4, which is why the malformed line below lands in row 5.
  c.panel.btWriteClick();
  EXPECT_EQ(c.link.sim.orders(), QStringList{QStringLiteral("W1 4:0150.0(123)")});

  // Without a colon the line is no address. The failure is reported as an Err row in the table,
  // not through showError, and the buttons come back as after a good command.
  c.caretOn(QStringLiteral("4150.0"));
  c.panel.btReadClick();
  EXPECT_EQ(c.row(5), (QStringList{"Err", " ", "4150.0", "", "Ошибка формата команды!"}));
  EXPECT_TRUE(c.errors.isEmpty());
  EXPECT_TRUE(c.buttonsEnabled());
  EXPECT_FALSE(c.link.ctx.gbo_RW_Parametric);
  EXPECT_TRUE(c.panel.TimerWarningMessage->isActive());

  c.link.ctx.gwo_ROMode = 2;
  c.panel.btnExitClick();
  EXPECT_EQ(c.link.ctx.gwo_ROMode, 0);
  EXPECT_TRUE(c.panel.mbo_Break);
}

TEST(Lis200Console, SilentDeviceRaisesTheDecoderTextAndRestores)
{
  Console c;
  // The count has to cover the button's read and also the direct Lis200ReadValue call further
  // down.
  c.link.sim.withDevice([](sim::Lis200Device &d) { d.silentOrders = 100; });
  c.caretOn(QStringLiteral("R1 1:170.0"));
  c.panel.btReadClick();
  EXPECT_EQ(c.errors, QStringList{QStringLiteral("Таймаут")});
  EXPECT_TRUE(c.buttonsEnabled());
  EXPECT_FALSE(c.link.ctx.gbo_RW_Parametric);
  EXPECT_TRUE(c.panel.TimerWarningMessage->isActive());
  // Stopped so that no keep-alive read can use the link while the direct call waits for its
  // timeout.
  c.panel.TimerWarningMessage->stop();
  // Called directly, the read throws; through the button the same silence became one text in
  // errors.
  EXPECT_THROW(Lis200ReadValue(c.link.cc, QStringLiteral("1:170.0(1)"), readout::smAll), readout::EReadOutErr);

  // Without a link the write must report one more error instead of using the null pointer.
  c.panel.link = [] { return nullptr; };
  c.panel.btWriteClick();
  EXPECT_EQ(c.errors.size(), 2);
}

TEST(Lis200Console, AnswerWithoutBracketsIsReadElevenTimesAndReturnedWhole)
{
  Console c;
  c.link.sim.withDevice([](sim::Lis200Device &d) {
    d.content().values[sim::Lis200Content::normalizeAddress(QStringLiteral("3:300.0"))] = QStringLiteral("=NOBRACKETS");
  });
  const QString answer = Lis200ReadValue(c.link.cc, QStringLiteral("3:0300.0(1)"), readout::smAll);
  EXPECT_TRUE(answer.contains(QStringLiteral("NOBRACKETS"))) << answer.toStdString();
  // The exact count pins the retry limit: the same order goes out eleven times, and then the text
  // is returned instead of an exception.
  EXPECT_EQ(c.link.sim.orders().count(QStringLiteral("R1 3:0300.0(1)")), 11) << c.link.sim.orders().join(u'|').toStdString();
}

TEST(Lis200Console, CommandFileRunsItsOrderLinesAndStops)
{
  Console c;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("set.wpp"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Five lines but three orders: the comment and the blank line send nothing, and the lower-case
  // r1 goes out as R1.
  f.write("# comment\nR1 1:170.0\n\nW1 4:150.0(7)\nr1 1:181.0\n");
  f.close();
  c.panel.chooseFile = [&](const QString &) { return path; };
  bool captionSeen = false;
  const qint64 start = c.link.clock.nowMs();
  // The click handler returns only when the run is over, so the changed caption can be seen only
  // from an event handled during the run.
  QTimer::singleShot(0, &c.panel, [&] { captionSeen = c.panel.btFromFile->text() == QStringLiteral("Прервать"); });
  c.panel.btFromFileClick();
  EXPECT_EQ(c.link.sim.orders(), (QStringList{"R1 1:0170.0(1)", "W1 4:0150.0(7)", "R1 1:0181.0(1)"}));
  // 300 ms before the first line and after each of the five.
  EXPECT_GE(c.link.clock.nowMs() - start, 6 * 300);
  EXPECT_TRUE(captionSeen);
  EXPECT_EQ(c.panel.btFromFile->text(), QStringLiteral("Из файла"));
  EXPECT_FALSE(c.link.ctx.gbo_RW_Parametric || c.link.ctx.gbo_RW_Parametric_File);
  EXPECT_EQ(c.panel.min_State, 0);
  EXPECT_TRUE(c.buttonsEnabled());

  // "Прервать" during the run stops it after the current line.
  c.link.sim.clearLog();
  c.panel.memCommand->clear();
  c.link.sim.setReplyDelay(300);
  QTimer breaker;  // clicks once the first line has reached the device
  QObject::connect(&breaker, &QTimer::timeout, &c.panel, [&] {
    if (c.link.sim.orders().isEmpty())
      return;
    // Stopped before the click, so that the timer cannot click a second time while the nested
    // handler works.
    breaker.stop();
    c.panel.btFromFileClick();
  });
  breaker.start(5);
  c.panel.btFromFileClick();
  EXPECT_LT(c.link.sim.orders().size(), 3);
  EXPECT_EQ(c.panel.min_State, 0);
  // The flag must be down again after the break, or it could still be set when another run starts.
  EXPECT_FALSE(c.panel.mbo_Break);
}

TEST(Lis200Console, KeepAliveReadsEveryFifteenSeconds)
{
  Console c;
  EXPECT_EQ(c.panel.TimerWarningMessage->interval(), c.link.clock.realMs(kKeepAliveIntervalMs));
  c.caretOn(QStringLiteral("1:181.0"));
  c.panel.btReadClick();
  c.link.sim.clearLog();
  // The keep-alive order keeps the short address, 1:170.0, whereas the read button sends 1:0170.0,
  // so a match here can only come from the timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.link.sim.orders().contains(QStringLiteral("R1 1:170.0(1)")); }, 20000));
  EXPECT_TRUE(c.errors.isEmpty());
}

TEST(Lis200Console, AddressAttributeAndTypeCode)
{
  struct Case {
    const char *line;
    bool ok;
    const char *instance, *typecode;
    QChar attribute;
  };
  // In "2:ABCD_1.0" the leading A is split off as the attribute and BCD_1 remains; in "2:A_12.3"
  // the A stays in the type code and the attribute is 0. "1:0170.0" loses its leading zero.
  const Case cases[] = {
      {"2:A_12.3", true, "2", "A_12", u'0'}, {"2:ABCD_1.0", true, "2", "BCD_1", u'A'},
      {"1:0170.0", true, "1", "170", u'0'},  {"x:170.0", false, "", "", u'0'},
  };
  for (const Case &c : cases) {
    readout::TIECCommand cmd;
    EXPECT_EQ(readout::CheckCommand(QString::fromLatin1(c.line), cmd), c.ok) << c.line;
    if (!c.ok)
      continue;
    EXPECT_EQ(cmd.mst_Instance, QLatin1String(c.instance)) << c.line;
    EXPECT_EQ(cmd.mst_Typecode, QLatin1String(c.typecode)) << c.line;
    EXPECT_EQ(cmd.mch_Attribute, c.attribute) << c.line;
  }
}

// Looked at by a person once: run with --gtest_also_run_disabled_tests under xvfb-run.
TEST(Lis200Console, DISABLED_ShowAndGrab)
{
  Console c;
  c.panel.resize(640, 420);
  c.caretOn(QStringLiteral("R1 2:200.0"));
  c.panel.btReadClick();
  c.caretOn(QStringLiteral("4150.0"));
  c.panel.btReadClick();
  // Lives on the stack although the panel is its parent. It is destroyed before the panel and
  // leaves the child list by itself, so it is not deleted twice; percent, declared later, goes
  // before the bar it points to.
  QProgressBar bar(&c.panel);
  bar.setGeometry(60, 50, 120, 20);
  bar.setRange(0, 3);
  bar.setValue(2);
  TMyProgressBarPanel percent(TMyProgressBarPanel::Kind::Lis200Param, &bar, &c.panel);
  c.panel.show();
  QTest::qWait(200);
  const QString out = qEnvironmentVariable("QUORVEL_SHOT_DIR", QDir::tempPath());
  EXPECT_TRUE(c.panel.grab().save(out + QStringLiteral("/lis200-console.png")));
}
