// The Modbus page's set rules, its set passes against the Modbus simulator on a pty, and its quick save.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "QuickReadSupport.h"
#include "reader/ModbusSets.h"
#include "readout/ModbusDecoders.h"
#include "readout/ModbusReadoutSupport.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// These rules are plain functions without a link or a database, so tables of inputs are enough.
// The value streamed after each check names the row that failed, which the line of the loop alone
// would not show.
TEST(ModbusSets, Rules)
{
  // The key is the protocol name without its trailing blank, followed by two letters for the
  // device family: "Modbus " with EK280 gives ModbusEK. With the last argument true the name
  // chooses between QS and FC.
  EXPECT_EQ(ModbusSetKey(QStringLiteral("Modbus "), QStringLiteral("EK280"), false), QStringLiteral("ModbusEK"));
  EXPECT_EQ(ModbusSetKey(QStringLiteral("Modbus"), QStringLiteral("QSonic"), true), QStringLiteral("ModbusQS"));
  EXPECT_EQ(ModbusSetKey(QStringLiteral("Modbus"), QStringLiteral("FC1"), true), QStringLiteral("ModbusFC"));
  // The middle number is the count used for the parameter before. A register with a count of its
  // own ignores it, which is why those rows pass 0: 817 still gives 3. A register without one
  // inherits it, so 100 gives 3 after 3 and 0 after 0, and 0 makes a pass skip the parameter.
  const struct {
    int reg, previous, count;
  } counts[] = {{820, 0, 1}, {5, 0, 1}, {817, 0, 3}, {101, 0, 2}, {339, 0, 2}, {100, 3, 3},
                {340, 2, 2}, {100, 0, 0}, {505, 0, 3}, {813, 0, 4}, {1000, 4, 4}};
  for (const auto &c : counts)
    EXPECT_EQ(EKSetCount(c.reg, c.previous, false), c.count) << c.reg;
  // With 32-bit registers a value takes one register, a counter, the date and the serial number two.
  const struct {
    // The same registers with the last argument true: 301 drops from two registers to one, 817
    // from three to two and 813 from four to two. Inheriting is unchanged, as 100 after 2 shows.
    int reg, previous, count;
  } counts32[] = {{820, 0, 1}, {2, 0, 1}, {301, 0, 1}, {504, 0, 1}, {801, 0, 2}, {813, 0, 2}, {817, 0, 2}, {100, 2, 2}};
  for (const auto &c : counts32)
    EXPECT_EQ(EKSetCount(c.reg, c.previous, true), c.count) << c.reg;
  // The match is exact and respects case, so "rtu" and the empty text both end at 0, the code for
  // a text that is not in the list. The quick save below stores the same codes.
  const struct {
    const char *text;
    int code;
  } tips[] = {{"RTU", 1}, {"ASCII", 2}, {"Архив", 3}, {"rtu", 0}, {"", 0}};
  for (const auto &t : tips)
    EXPECT_EQ(ModbusTipCode(QString::fromUtf8(t.text)), t.code) << t.text;
}

TEST(ModbusSets, WriteFrames)
{
  // The logic value is taken off the register: 820 with 0 travels as 0x0334, 301 with 1 as 0x012C,
  // which is 300. One register goes out with function 06, a float with function 10 hex as two
  // registers and four bytes, 1.5 being 3FC00000. Tip 1 ends in a CRC. Tip 2 is hex text between a
  // colon and CR LF with an LRC: the bytes add up to 0x143, so it is BD. An empty frame means that
  // nothing may be sent.
  const struct {
    int reg, logic;
    const char *value;
    int tip;
    QByteArray wire;
  } cases[] = {
      {820, 0, "0005", 1, QByteArray::fromHex("0106033400050843")},
      {301, 1, "1.5", 1, QByteArray::fromHex("0110012C0002043FC00000F05A")},
      {301, 1, "1,5", 2, QByteArray(":0110012C0002043FC00000BD\r\n")},
      {820, 0, "zz05", 1, QByteArray()},
      {813, 0, "0123456789ABCDE", 1, QByteArray()},  // 15 digits
      {500, 0, "1", 1, QByteArray()},                // no write for the register
      {339, 0, "abc", 1, QByteArray()},
  };
  // Both sides are compared as hex, so that a failure prints readable bytes and an empty frame
  // shows as empty text.
  for (const auto &c : cases)
    EXPECT_EQ(ModbusSetWriteFrame(1, c.reg, c.logic, QString::fromLatin1(c.value), c.tip).toHex(), c.wire.toHex())
        << c.reg << ' ' << c.value;
  // Sixteen digits pack two to a byte into eight bytes, or four registers from 0x032D. With seven
  // bytes of header that makes 15, and the CRC brings the frame to 17. One digit fewer is refused
  // in the table above.
  const QByteArray clock = ModbusSetWriteFrame(1, 813, 0, QStringLiteral("0123456789ABCDEF"), 1);
  ASSERT_EQ(clock.size(), 17);
  EXPECT_EQ(clock.left(15).toHex(), QByteArray("0110032d0004080123456789abcdef"));
}

// A set pass over an open Modbus link to the simulator, storing into a template copy.
struct PassRig {
  // The pass works on the context inside link, and that context is given the addresses of this
  // struct's own members, so a rig must stay where it was built. clockFactor speeds up the link's
  // clock: with 2, a time-out of 600 ms is over after 300 ms of real time.
  explicit PassRig(sim::ModbusContent content, sim::ModbusFraming framing = sim::ModbusFraming::Rtu,
                   double clockFactor = kModbusClock)
      : link(std::move(content), framing, clockFactor), pass(link.ctx)
  {
    readout::ReadoutContext &ctx = link.ctx;
    ctx.prompt = &prompt;
    ctx.modbusDecoders = &ctx.replyDecoders();
    ctx.modbusLink = &link.cc;
    ctx.readNabor = true;
    ctx.EnableConnectModbus = true;
    ctx.NumberDevice = 55;
    ctx.ProtocolDev = QStringLiteral("Modbus");
    ctx.sgModbusViewOnlineMini = &mini;
    pass.database = &db.db;
    pass.NameNabor = QStringLiteral("Набор 1");
    pass.progress = &bar;
  }
  void set(const QStringList &params)
  {
    // The list is emptied first, so that a shorter set leaves no parameters of an earlier one
    // behind. Its entries count from 1, and the result grid's second index follows them: the
    // second parameter's value is found in cell(n, 2).
    pass.resetList();
    for (int i = 0; i < params.size(); ++i)
      pass.ListParamModbus[i + 1] = params.at(i);
  }

  // Puts a spoiling peer on the line between the open link and the simulator.
  sim::ModbusSpoiler &spoil(sim::ModbusFraming framing = sim::ModbusFraming::Rtu)
  {
    // The peer connects to the simulator's path and opens a pty of its own, to which the link then
    // moves. The link is closed before its port changes and opened again afterwards. The peer
    // measures its delays on the link's clock, so they stay comparable with the answer time-out
    // when that clock runs fast.
    spoiler.emplace(link.path, framing);
    spoiler->setClock([this] { return link.clock.nowMs(); });
    link.cc.SetOpen(false);
    link.cc.SetPort(spoiler->startPty());
    link.cc.SetOpen(true);
    return *spoiler;
  }
  // The page's log holds a line that contains `text`.
  bool logged(const QString &text) const
  {
    return std::any_of(link.modbusLog.entries.begin(), link.modbusLog.entries.end(),
                       [&](const QString &e) { return e.contains(text); });
  }

  // Members are built from top to bottom and destroyed in reverse. link has to stand before pass,
  // whose constructor takes link.ctx, and before spoiler, whose clock function reads link.clock.
  QuickReadDb db;
  comm::DefaultPrompt prompt;
  PollLink link;
  std::optional<sim::ModbusSpoiler> spoiler;
  readout::HeadlessGrid mini;
  readout::HeadlessProgress bar;
  TModbusSetPass pass;
};

TEST(ModbusSets, EKPassReadsEachParameterAndStoresOneRowAfterTheReplies)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  // Registers here are wire addresses: 300 is what the parameter named 301 reads, one lower.
  content.setValue(300, QStringLiteral("f32:1.25"));
  PassRig rig(content);
  rig.link.ctx.TypeDevice = QStringLiteral("EK280");
  // The set mixes the cases of the count rule: 100 comes first and has nothing to inherit, 301 and
  // 820 have counts of their own, and 340 follows 820 and takes its count of one.
  rig.set({QStringLiteral("Неизвестный (100)"), QStringLiteral("Давление (301)"), QStringLiteral("Начало дня (820)"),
           QStringLiteral("Другой (340)")});
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  // A finished pass has to clear busy, or the second pass further down could not run.
  EXPECT_FALSE(rig.pass.busy());
  // The first register without a count is skipped; 340 takes the count before it. The step check follows:
  // the first request whose answer has a byte count unlike those of the last two.
  EXPECT_EQ(rig.link.reads(), (QList<QPair<int, int>>{{300, 2}, {819, 1}, {339, 1}, {300, 2}}));
  // The frame asks device 01 with function 03 for two registers from 0x012C, which is 300. As the
  // very first bytes received, it also proves that nothing was sent for the skipped parameter.
  EXPECT_TRUE(rig.link.sim.received().startsWith(QByteArray::fromHex("0103012C0002043E")));
  EXPECT_TRUE(rig.link.modbusLog.entries.first().endsWith(QStringLiteral("Неизвестный (100)")));
  EXPECT_FALSE(rig.link.grid.cell(1, 0).isEmpty());  // pass time
  // 301 is second in the set, so its value stands at index 2. The skipped first parameter keeps
  // its place and does not shift the others.
  EXPECT_EQ(rig.link.grid.cell(1, 2), QStringLiteral("1.25"));
  // numcol is the place for the next pass: the first pass filled 1, and the second one below lands
  // in cell(2, 2).
  EXPECT_EQ(rig.link.ctx.numcol, 2);
  // The progress bar counts the whole set, including the parameter that was skipped.
  EXPECT_EQ(rig.bar.maximum(), 4);
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC"), 1);
  EXPECT_EQ(rig.db.value("select trim(NAMENABOR) || '|' || DEVNUM || '|' || trim(DEVTYPE) from MB_EK_PARAMETRIC")
                .toString(),
            QStringLiteral("Набор 1|55|EK280"));
  EXPECT_DOUBLE_EQ(rig.db.value("select PRESSUREB from MB_EK_PARAMETRIC").toDouble(), 1.25);
  EXPECT_EQ(rig.db.value("select DAYBEGIN from MB_EK_PARAMETRIC").toTime(), QTime(3, 34));
  // What did not answer in this pass is Null.
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC where RAMBATPOWER is null and TEMPERATUREB is null "
                         "and TIMEWRITE is not null"),
            1);
  // The second pass fills the next row.
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  EXPECT_EQ(rig.link.grid.cell(2, 2), QStringLiteral("1.25"));
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC"), 2);
}

TEST(ModbusSets, FirstAsciiRequestOfAPassGoesTwice)
{
  PassRig rig(sim::ModbusContent::ek(), sim::ModbusFraming::Ascii);
  rig.link.ctx.TypeDevice = QStringLiteral("EK270");
  rig.link.ctx.ModbusTip = 2;
  rig.link.ctx.Logiclevel = 1;
  rig.set({QStringLiteral("Давление (301)"), QStringLiteral("Батарея (1)")});
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  // The LRC closes the frame: 01, 03, 01, 2C, 00 and 02 add up to 0x33, and 0x100 less 0x33 is CD.
  const QByteArray first(":0103012C0002CD\r\n");
  EXPECT_TRUE(rig.link.sim.received().startsWith(first + first));
  // 300 stands twice for the doubled first request. The last pair is the step check: the answers
  // of the pass had four and two bytes, so no request of its own differs from both, and the first
  // register is asked for three, or six bytes.
  EXPECT_EQ(rig.link.reads(), (QList<QPair<int, int>>{{300, 2}, {300, 2}, {0, 1}, {300, 3}}));
  EXPECT_EQ(rig.link.grid.cell(1, 2), QStringLiteral("1"));  // the battery in its own column
}

TEST(ModbusSets, QSonicAndFC1Passes)
{
  {
    PassRig rig(sim::ModbusContent::qsonic());
    readout::ReadoutContext &ctx = rig.link.ctx;
    // boolQS is set for the FC1 below as well, and nameQS tells the two families apart, as in the
    // key rule at the top.
    ctx.boolQS = true;
    ctx.nameQS = QStringLiteral("QSonic");
    ctx.TypeDevice = QStringLiteral("QSonicMax");
    ctx.Logiclevel = 1;  // QSonic registers go as written
    rig.set({QStringLiteral("Тип (0)"), QStringLiteral("Скорость звука (400)"), QStringLiteral("Пробы пути 1 (5)")});
    ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
    // All three answers have two bytes, so the step check cannot reuse a request and asks register
    // 0 for three registers.
    EXPECT_EQ(rig.link.reads(), (QList<QPair<int, int>>{{0, 1}, {400, 1}, {5, 1}, {0, 3}}));
    // Joining a Null with || gives Null in SQL, so this text also proves that the type was stored
    // as a real 0 and not left out.
    EXPECT_EQ(rig.db.value("select INSTRUMENTTYPE || '|' || trim(NAMENABOR) from QSONIC_PARAMETRIC").toString(),
              QStringLiteral("0|Набор 1"));
    EXPECT_DOUBLE_EQ(rig.db.value("select SPEEDSOUND from QSONIC_PARAMETRIC").toDouble(), 100.0);
    // NUMPATHS was not in the set, so its column stays Null.
    EXPECT_EQ(rig.db.count("select count(*) from QSONIC_PARAMETRIC where NUMPATHS is null"), 1);
    // A value that belongs to one path goes to a table of its own, with the path number beside it:
    // "Пробы пути 1 (5)" becomes path 1 with the value 5.
    EXPECT_EQ(rig.db.value("select PATHNUM || '|' || VALIDSAMPLES from QSONIC_PATHPARAM").toString(),
              QStringLiteral("1|5"));
    EXPECT_EQ(rig.db.count("select count(*) from QSONIC_PARAM"), 0);
  }
  {
    PassRig rig(sim::ModbusContent::fc1());
    readout::ReadoutContext &ctx = rig.link.ctx;
    ctx.boolQS = true;
    ctx.nameQS = QStringLiteral("FC1");
    ctx.TypeDevice = QStringLiteral("FC1");
    rig.set({QStringLiteral("Vm (1000)"), QStringLiteral("Тревога (1072)"), QStringLiteral("Qm (1004)"),
             QStringLiteral("Конец (1079)")});
    ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
    // The registers go out as the set names them, with counts of four, one, two and two. The last
    // two answers have four bytes each, so the first request, with eight, can serve as the step
    // check unchanged.
    EXPECT_EQ(rig.link.reads(), (QList<QPair<int, int>>{{1000, 4}, {1072, 1}, {1004, 2}, {1079, 2}, {1000, 4}}));
    EXPECT_EQ(rig.db.count("select count(*) from MB_FC_ASTR_PARAM"), 0);
    // An FC1 in ASCII sends nothing.
    ctx.ModbusTip = 2;
    // The first pass has already sent bytes, so the log is cleared for the emptiness below to
    // speak for the ASCII pass alone. That pass still returns true.
    rig.link.sim.clearLog();
    ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
    EXPECT_TRUE(rig.link.sim.received().isEmpty());
  }
}

TEST(ModbusSets, PassesThatStoreNothing)
{
  PassRig rig(sim::ModbusContent::ek());
  rig.link.ctx.TypeDevice = QStringLiteral("EK280");
  rig.set({QStringLiteral("Давление (301)")});
  // File mode: the values go to the text file, no row.
  rig.link.ctx.SaveInFile = true;
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
  rig.link.ctx.SaveInFile = false;
  // The stop flag: nothing is sent.
  rig.link.ctx.stop = true;
  // The file-mode pass did talk to the device, so its bytes have to go before silence can be
  // checked.
  rig.link.sim.clearLog();
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  EXPECT_TRUE(rig.link.sim.received().isEmpty());
  rig.link.ctx.stop = false;
  // A failing store propagates and leaves the pass free for the next one.
  rig.db.exec(QStringLiteral("ALTER TABLE MB_EK_PARAMETRIC ADD MUSTHAVE INTEGER NOT NULL"));
  // The added column is NOT NULL and the pass has no value for it, so the insert fails after the
  // replies have been read. busy must be cleared on this way out too, or a single database error
  // would block later passes.
  EXPECT_ANY_THROW(rig.pass.ModbusReadSingleListPrm());
  EXPECT_FALSE(rig.pass.busy());
}

TEST(ModbusSets, APassInWhichNothingAnsweredStoresNoRow)
{
  PassRig rig(sim::ModbusContent::ek());
  rig.link.ctx.TypeDevice = QStringLiteral("EK280");
  rig.set({QStringLiteral("Давление (301)"), QStringLiteral("Температура (303)")});
  // The fault covers two requests, one for each parameter. The step check and the whole second
  // pass are therefore past it and get ordinary answers.
  rig.link.sim.addFault({sim::ModbusFault::Exception, 2, 2});
  // True does not mean that something was stored. A pass that ran but read nothing also returns
  // true and puts its reason in failure, so a caller has to look at both.
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  EXPECT_EQ(rig.link.reads().size(), 2 + 1);  // and the step check
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
  // On the page's log, under the register as the set names it.
  const QStringList &page = rig.link.modbusLog.entries;
  EXPECT_TRUE(page.contains(QStringLiteral("Регистр 303: исключение Modbus 2 (недопустимый адрес данных)")))
      << page.join(u'\n').toStdString();
  EXPECT_EQ(rig.pass.failure, QStringLiteral("ни один параметр набора не ответил"));
  // The next pass is answered and stored.
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC where PRESSUREB is not null"), 1);
  // failure belongs to one pass: a good pass empties it, so an old reason does not stick to a new
  // result.
  EXPECT_TRUE(rig.pass.failure.isEmpty());
}

TEST(ModbusSets, APassNeverTakesALateAnswerForAnotherParameter)
{
  // The first parameter's answer comes after the answer time-out (600 ms; the clock runs twice as fast as
  // real time), from a slow device (the later requests wait for it) or a line that holds it back while
  // the later ones pass: dropped, or read as its own (within the time-out on a slow machine, or asked
  // again); never another's.
  using Rule = sim::ModbusSpoiler::Rule;
  // Late is the slow device, Delay the line that holds one answer back. The times run from just
  // past the time-out (700) to far beyond it (6000), so that the answer arrives while different
  // later requests are waiting.
  const struct {
    sim::ModbusFraming framing;
    Rule::Kind kind;
    int late;
  } cases[] = {{sim::ModbusFraming::Rtu, Rule::Late, 1000},    {sim::ModbusFraming::Rtu, Rule::Late, 3000},
               {sim::ModbusFraming::Ascii, Rule::Late, 1000},  {sim::ModbusFraming::Ascii, Rule::Late, 3000},
               {sim::ModbusFraming::Rtu, Rule::Delay, 700},    {sim::ModbusFraming::Rtu, Rule::Delay, 3600},
               {sim::ModbusFraming::Rtu, Rule::Delay, 4000},   {sim::ModbusFraming::Rtu, Rule::Delay, 6000},
               {sim::ModbusFraming::Ascii, Rule::Delay, 3800}, {sim::ModbusFraming::Ascii, Rule::Delay, 6000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.late);
    SCOPED_TRACE(int(c.kind));
    SCOPED_TRACE(int(c.framing));
    sim::ModbusContent content = sim::ModbusContent::ek();
    // Each register gets a value of its own, 300 giving 1.5, 302 giving 3.5 and 304 giving 5.5, so
    // an answer taken for the wrong parameter shows up in the row.
    for (const int reg : {300, 302, 304})
      content.setValue(reg, QStringLiteral("f32:%1").arg(reg - 298.5));
    PassRig rig(content, c.framing, 2);
    readout::ReadoutContext &ctx = rig.link.ctx;
    ctx.TypeDevice = QStringLiteral("EK280");
    ctx.ModbusTip = c.framing == sim::ModbusFraming::Ascii ? 2 : 1;
    ctx.Logiclevel = 1;
    ctx.gre_Settings.min_ModbusAnswerTO = 600;
    rig.spoil(c.framing).addRule({c.kind, 300, 0, 1, false, c.late});
    rig.set({QStringLiteral("Давление (301)"), QStringLiteral("Температура (303)"), QStringLiteral("Абс. давление (305)")});
    ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
    EXPECT_TRUE(rig.pass.failure.isEmpty()) << rig.pass.failure.toStdString();
    // A dropped answer leaves PRESSUREB Null, which coalesce turns into -1. That keeps "not read"
    // apart from 1.5, and any third value would be another parameter's.
    const QString pressure = rig.db.value("select coalesce(PRESSUREB, -1) || '' from MB_EK_PARAMETRIC").toString();
    EXPECT_TRUE(pressure == QLatin1String("-1.000000000000000") || pressure == QLatin1String("1.500000000000000"))
        << pressure.toStdString();
    // The two later parameters have no such choice. Both must be there with their own values, as
    // one Null would make the whole joined text Null.
    EXPECT_EQ(rig.db.value("select TEMPERATUREB || '|' || ABSPRESSURE from MB_EK_PARAMETRIC").toString(),
              QStringLiteral("3.500000000000000|5.500000000000000"));
    EXPECT_TRUE(rig.logged(QStringLiteral("Регистр 301: ответ Modbus после таймаута отброшен: ")) ||
                rig.spoiler->registers().count(300) > 1);
  }
}

TEST(ModbusSets, APassKeepsFramesAndRequestsInStep)
{
  // PRESSUREB's answer comes late (the later requests waiting), the device is busy after it (the requests
  // meanwhile dropped), or its answer is delivered again and again (the device answers in 20 ms, so that
  // the copies come while the pass runs): the row stored holds each value as a pass without a fault does,
  // or the pass fails with its cause and stores nothing.
  using Rule = sim::ModbusSpoiler::Rule;
  const struct {
    sim::ModbusFraming framing;
    Rule::Kind kind;
    int ms;
    int copies;
    bool mayFail;  // past what the pass waits for before it takes the device for dead, or a line that
                   // keeps repeating
  } cases[] = {
      {sim::ModbusFraming::Rtu, Rule::Late, 700, 0, false},     {sim::ModbusFraming::Rtu, Rule::Late, 2500, 0, false},
      {sim::ModbusFraming::Rtu, Rule::Late, 9000, 0, true},     {sim::ModbusFraming::Rtu, Rule::Busy, 1000, 0, false},
      {sim::ModbusFraming::Rtu, Rule::Busy, 2800, 0, false},    {sim::ModbusFraming::Rtu, Rule::Busy, 7500, 0, true},
      {sim::ModbusFraming::Ascii, Rule::Busy, 2000, 0, false},  {sim::ModbusFraming::Ascii, Rule::Late, 2500, 0, false},
      {sim::ModbusFraming::Rtu, Rule::Repeat, 40, 1, false},    {sim::ModbusFraming::Rtu, Rule::Repeat, 40, 2, false},
      {sim::ModbusFraming::Ascii, Rule::Repeat, 40, 1, false},  {sim::ModbusFraming::Rtu, Rule::Repeat, 20, 19, true},
  };
  const QStringList params{QStringLiteral("Давление (301)"), QStringLiteral("Температура (303)"),
                           QStringLiteral("Абс. давление (305)"), QStringLiteral("Измер. давление (307)"),
                           QStringLiteral("Батарея (1)"), QStringLiteral("Статус (2)"), QStringLiteral("Начало дня (820)")};
  // Without coalesce a single Null would blank the whole line. With -1 or an empty text in its
  // place, a failure shows which column was lost.
  const QString row = QStringLiteral(
      "select coalesce(PRESSUREB, -1) || '|' || coalesce(TEMPERATUREB, -1) || '|' || coalesce(ABSPRESSURE, -1) || '|' "
      "|| coalesce(MEASPRESSURE, -1) || '|' || coalesce(RAMBATPOWER, -1) || '|' || coalesce(DAYBEGIN, '') "
      "from MB_EK_PARAMETRIC");
  // The rig comes back through a unique_ptr because its context points at its members, so the
  // object itself must not be moved.
  auto rig = [&](sim::ModbusFraming framing) {
    sim::ModbusContent content = sim::ModbusContent::ek();
    for (const int reg : {300, 302, 304, 306})
      content.setValue(reg, QStringLiteral("f32:%1").arg(reg - 298.5));
    // The digits of the register are the time: hex 0600 appears in the reference row as 06:00:00.
    content.setValue(819, QStringLiteral("hex:0600"));
    auto r = std::make_unique<PassRig>(content, framing, 2);
    readout::ReadoutContext &ctx = r->link.ctx;
    ctx.TypeDevice = QStringLiteral("EK280");
    ctx.ModbusTip = framing == sim::ModbusFraming::Ascii ? 2 : 1;
    ctx.Logiclevel = 1;
    ctx.gre_Settings.min_ModbusAnswerTO = 600;
    r->link.sim.setReplyDelay(20);
    r->set(params);
    return r;
  };
  // The expected row is taken from a pass without a fault, one for each framing. That pass also
  // goes through the spoiler, with no rule set, so the fault is the one thing that differs from
  // the cases below.
  QMap<int, QString> reference;
  for (const sim::ModbusFraming framing : {sim::ModbusFraming::Rtu, sim::ModbusFraming::Ascii}) {
    auto clean = rig(framing);
    clean->spoil(framing);
    ASSERT_TRUE(clean->pass.ModbusReadSingleListPrm());
    reference[int(framing)] = clean->db.value(row).toString();
    EXPECT_EQ(reference[int(framing)], QStringLiteral("1.500000000000000|3.500000000000000|5.500000000000000|"
                                                      "7.500000000000000|1|06:00:00.0000"));
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.copies);
    SCOPED_TRACE(c.ms);
    SCOPED_TRACE(int(c.kind));
    SCOPED_TRACE(int(c.framing));
    auto r = rig(c.framing);
    Rule rule{c.kind, 300, 0, 1, false, c.ms};
    rule.copies = c.copies;
    r->spoil(c.framing).addRule(rule);
    ASSERT_TRUE(r->pass.ModbusReadSingleListPrm());
    const QStringList &log = r->link.modbusLog.entries;
    // Two outcomes are allowed: the full reference row, or a failure with no row at all. A partly
    // filled row fits neither, and a failure counts only where mayFail permits it.
    if (r->pass.failure.isEmpty()) {
      EXPECT_EQ(r->db.value(row).toString(), reference[int(c.framing)]) << log.join(u'\n').toStdString();
    } else {
      EXPECT_TRUE(c.mayFail) << r->pass.failure.toStdString() << '\n' << log.join(u'\n').toStdString();
      EXPECT_EQ(r->db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
    }
    // The fault must also have left its trace, or a case could pass without having met it.
    // Repeated copies are logged as answers without a request, the other kinds under register 301.
    EXPECT_TRUE(c.kind == Rule::Repeat ? r->logged(QStringLiteral("Ответ Modbus без запроса отброшен: "))
                                       : r->logged(QStringLiteral("Регистр 301: ")))
        << log.join(u'\n').toStdString();
  }
}

TEST(ModbusSets, APassThatReadsNothingHasFailedAndSaysWhy)
{
  // The text stops before the measured delay, which varies between runs, so the checks below
  // compare only the beginning.
  const QString late = QStringLiteral("Устройство отвечает позже таймаута ответа (600 мс): ответ через ");
  const struct {
    sim::ModbusSpoiler::Rule rule;
    int params;
    QString cause;
    sim::ModbusFraming framing;
  } cases[] = {
      {{sim::ModbusSpoiler::Rule::Silence, -1, 0, -1}, 5, QStringLiteral("устройство не отвечает"), sim::ModbusFraming::Rtu},
      {{sim::ModbusSpoiler::Rule::Exception, -1, 0, -1, false, 2}, 2,
       QStringLiteral("ни один параметр набора не ответил"), sim::ModbusFraming::Rtu},
      {{sim::ModbusSpoiler::Rule::Late, -1, 0, -1, false, 1000}, 5, late, sim::ModbusFraming::Rtu},
      {{sim::ModbusSpoiler::Rule::Late, -1, 0, -1, false, 1000}, 5, late, sim::ModbusFraming::Ascii},
  };
  // The device is silent, refuses with exception 2, or answers each time after 1000 ms against a
  // time-out of 600. Each needs its own cause, since "does not answer" would mislead about a
  // device that is merely slow.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cause.toStdString());
    SCOPED_TRACE(int(c.framing));
    PassRig rig(sim::ModbusContent::ek(), c.framing, 2);
    readout::ReadoutContext &ctx = rig.link.ctx;
    ctx.TypeDevice = QStringLiteral("EK280");
    ctx.ModbusTip = c.framing == sim::ModbusFraming::Ascii ? 2 : 1;
    ctx.gre_Settings.min_ModbusAnswerTO = 600;
    rig.spoil(c.framing).addRule(c.rule);
    const QStringList params{QStringLiteral("Батарея (1)"), QStringLiteral("Статус (2)"), QStringLiteral("Р (301)"),
                             QStringLiteral("Т (303)"), QStringLiteral("Начало дня (820)")};
    rig.set(params.mid(0, c.params));
    // The silence on the clock is held just for the pass of the silent device and released before
    // the checks.
    std::optional<TestClock::Silence> quiet;
    if (c.rule.kind == sim::ModbusSpoiler::Rule::Silence)
      quiet.emplace(rig.link.clock);
    ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
    quiet.reset();
    EXPECT_TRUE(rig.pass.failure.startsWith(c.cause)) << rig.pass.failure.toStdString();
    EXPECT_TRUE(rig.logged(QStringLiteral("Считывание набора \"Набор 1\" не выполнено: ") + c.cause))
        << rig.link.modbusLog.entries.join(u'\n').toStdString();
    EXPECT_TRUE(ctx.ModbusNoAnswer);  // the job ends on it
    EXPECT_EQ(rig.db.count("select count(*) from MB_EK_PARAMETRIC"), 0);
    // A pass has to give up early on a device that gives it nothing. The bound is built from the
    // driver's own limit of empty answers, so it moves along when that limit changes.
    EXPECT_LE(rig.spoiler->registers().size(), 2 * (comm::TModbusSerialDriver::kMaxEmptyAnswers + 1));
  }
}

TEST(ModbusSets, ThirtyTwoBitRegistersAreAskedOneRegisterPerValue)
{
  sim::ModbusContent content = sim::ModbusContent::ek(32);
  content.setValue(300, QStringLiteral("f32:1.25"));
  content.setValue(816, QStringLiteral("hex:1234567890120000"));
  PassRig rig(content);
  rig.link.ctx.TypeDevice = QStringLiteral("EK280");
  // The simulator was built for 32 bits and the option has to say the same, as the option decides
  // how many registers are requested.
  rig.link.ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
  rig.set({QStringLiteral("Давление (301)"), QStringLiteral("Номер (817)")});
  ASSERT_TRUE(rig.pass.ModbusReadSingleListPrm());
  // One register now holds the four bytes of the float, and two hold the eight of the serial
  // number. Four and eight bytes are then taken, so the step check asks register 300 for three, or
  // twelve bytes.
  EXPECT_EQ(rig.link.reads(), (QList<QPair<int, int>>{{300, 1}, {816, 2}, {300, 3}}));
  // The sixteen hex digits set for 816 end in four zeros, and the stored number keeps the first
  // twelve digits.
  EXPECT_EQ(rig.db.value("select PRESSUREB || '|' || SERIALNUMBER from MB_EK_PARAMETRIC").toString(),
            QStringLiteral("1.250000000000000|123456789012"));
}

TEST(ModbusSets, WriteSetSendsEveryWritableValueAndNamesTheRest)
{
  PassRig rig(sim::ModbusContent::ek());
  rig.set({QStringLiteral("Начало дня (820)"), QStringLiteral("Код (500)"), QStringLiteral("Давление (301)")});
  readout::HeadlessGrid values;
  // The values stand under index 1 in the order of the set, counted from 0, unlike the parameter
  // list, which counts from 1.
  values.setCell(1, 0, QStringLiteral("0005"));
  values.setCell(1, 1, QStringLiteral("7"));
  values.setCell(1, 2, QStringLiteral("1.5"));
  rig.link.ctx.Logiclevel = 0;
  // Register 500 has no write frame, so it comes back by its full name while the parameter after
  // it is still written.
  EXPECT_EQ(rig.pass.WriteSet(values), QStringList{QStringLiteral("Код (500)")});
  const QByteArray got = rig.link.sim.received();
  EXPECT_TRUE(got.startsWith(QByteArray::fromHex("0106033400050843"))) << got.toHex().toStdString();
  // With the logic level at 0 the register goes out as 301, or 0x012D, where the frame table above
  // has 0x012C for level 1. The CRC is left out of the comparison.
  EXPECT_TRUE(got.contains(QByteArray::fromHex("0110012D0002043FC00000")));
  EXPECT_FALSE(rig.link.ctx.WriteParam);
}

TEST(ModbusSets, QuickSaveStoresTheTypeCodeAndReadsTheRowBack)
{
  QuickReadDb d;
  d.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
  d.device(55, QStringLiteral("EK280"), 10);
  d.connectRow(55, QStringLiteral("Modbus"));
  readout::ReadoutContext ctx;
  // The type text is matched with its blanks, so " RTU" ends at 0, while port, speed and format
  // are stored trimmed. TCP is not in the list and gives 0 too.
  const struct {
    const char *type;
    int code;
  } cases[] = {{" RTU", 0}, {"RTU", 1}, {"ASCII", 2}, {"Архив", 3}, {"TCP", 0}};
  for (const auto &c : cases) {
    ConnectionRows rows;
    rows.rows = {QStringLiteral(" COM7 "), QStringLiteral(" 19200"), QStringLiteral("8N1 "), QString::fromUtf8(c.type),
                 QStringLiteral("12")};
    QuickReadDeviceData device;
    device.number = 55;
    ASSERT_TRUE(FastSaveModbusConnectOptions(d.db, ctx, device, rows));
    EXPECT_EQ(d.value("select trim(COMPORT) || '|' || SPEED || '|' || trim(FORMAT) || '|' || TIPMODBUS || '|' || "
                      "BUSADRESS from Connectopt where DEVNUM = 55")
                  .toString(),
              QStringLiteral("COM7|19200|8N1|%1|12").arg(c.code));
    // The code has to reach the device data and the context as well as the table, or the next
    // read-out would use the old framing.
    EXPECT_EQ(device.TipmodbusDev, c.code);
    EXPECT_EQ(ctx.ModbusTip, c.code);
    EXPECT_EQ(rows.shown, 1);
    EXPECT_FALSE(ctx.bTheGatewayNotFoundInDB);
  }
  ConnectionRows rows;
  rows.rows = {QStringLiteral("COM7"), QStringLiteral("9600"), QStringLiteral("8N1"), QStringLiteral("RTU"),
               QStringLiteral("1")};
  // Number 77 has no rows in the database. The save has to return false, raise the flag that
  // stayed false through the loop above, and leave shown at 0.
  QuickReadDeviceData missing;
  missing.number = 77;
  EXPECT_FALSE(FastSaveModbusConnectOptions(d.db, ctx, missing, rows));
  EXPECT_TRUE(ctx.bTheGatewayNotFoundInDB);
  EXPECT_EQ(rows.shown, 0);
}

}  // namespace
