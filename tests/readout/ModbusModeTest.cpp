// The Modbus mode of the read-out job end to end: the Modbus pair on a pty to the slave simulator.
#include "readout/ModbusMode.h"
#include "readout/ModbusStoringSupport.h"
#include "readout/ReaderLog.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

// Identification is a single read of three registers. It ends with RF_WRONGDEVICE even when the
// device answers, so that code does not mean failure here: RF_UNKOWN is what marks a silent line.
// A change that returned 0 after a good answer would break these cases.
TEST(ModbusMode, IdentificationAsksOnceAndEnds)
{
  const struct {
    sim::ModbusFraming framing;
    // Shifts the register number on the wire: with 1 the request carries 0x0330 (816), with 0 it
    // carries 0x0331 (817).
    int logicLevel;
    int address;
    // The address the simulator listens on. Where it differs from the one asked (5 against 17),
    // the request goes unanswered.
    int deviceAddress;
    // The whole expected request. In 1103033000030710, 11 is address 17, 03 the read function,
    // 0330 register 816, 0003 the quantity and 0710 the CRC. The ASCII form carries the same
    // fields as hex text and ends with the LRC, C5.
    QByteArray wire;
    int code;
  } cases[] = {
      {sim::ModbusFraming::Rtu, 1, 17, 17, QByteArray::fromHex("1103033000030710"), RF_WRONGDEVICE},
      {sim::ModbusFraming::Ascii, 0, 1, 1, QByteArray(":010303310003C5\r\n"), RF_WRONGDEVICE},
      {sim::ModbusFraming::Rtu, 1, 17, 5, QByteArray::fromHex("1103033000030710"), RF_UNKOWN},  // nobody answers
  };
  for (const auto &c : cases) {
    sim::ModbusContent content = sim::ModbusContent::ek();
    content.address = c.deviceAddress;
    // An answered request leaves the simulator 1.2 s; silence is the subject of the last case.
    ModbusRig rig(content, c.framing, c.code == RF_UNKOWN ? 4 : kModbusClock);
    rig.ctx.flagDefinitionsDevice = true;
    rig.ctx.Logiclevel = c.logicLevel;
    rig.ctx.modbusOptions.edtAdrDevice = QString::number(c.address);
    EXPECT_EQ(rig.run(), c.code);
    // A request nobody answers is asked again until the device counts as not answering.
    EXPECT_EQ(rig.sim.received(), c.code == RF_UNKOWN ? c.wire.repeated(comm::TModbusSerialDriver::kMaxEmptyAnswers + 1) : c.wire);
    EXPECT_EQ(rig.actions.windowClosed, 1);
    EXPECT_EQ(rig.decoders.replies.size(), c.code == RF_WRONGDEVICE ? 1 : 0);
    // Identification must leave the connect button alone, whereas a full job sets its text.
    EXPECT_FALSE(rig.controls.values.contains(QStringLiteral("ModbusReadout.btnConnectModbus.text")));
  }
}

// The serial number is six bytes, two digits to a byte. Three 16-bit registers hold exactly that:
// 000012345678 loses its leading zeros and becomes 12345678. Two 32-bit registers bring eight
// bytes, of which the last two are dropped, so 1234567890120000 becomes 123456789012.
TEST(ModbusMode, IdentificationReadsTheSerialNumberInEitherRegisterSize)
{
  const struct {
    sim::ModbusFraming framing;
    int bits;
    const char *serial;  // content of register 816 on
    bool exception;      // the device refuses the read
    int count;           // registers asked
    const char *number;  // into the device editor; empty: not identified
  } cases[] = {
      {sim::ModbusFraming::Rtu, 16, "hex:000012345678", false, 3, "12345678"},
      {sim::ModbusFraming::Rtu, 32, "hex:1234567890120000", false, 2, "123456789012"},
      {sim::ModbusFraming::Ascii, 32, "hex:1234567890120000", false, 2, "123456789012"},
      {sim::ModbusFraming::Rtu, 32, "hex:1234567890120000", true, 2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    SCOPED_TRACE(int(c.framing));
    sim::ModbusContent content = sim::ModbusContent::ek(c.bits);
    content.setValue(816, QString::fromLatin1(c.serial));
    StoringRig rig(content, c.framing);
    if (c.exception)
      rig.spoil(c.framing).addRule({sim::ModbusSpoiler::Rule::Exception, 816, 0, 1, false, 2});
    rig.ctx.flagDefinitionsDevice = true;
    rig.ctx.flagConnectWithDevice = false;  // a new device
    rig.ctx.modbusOptions.cbbSizeRegistr = QString::number(c.bits);
    rig.ctx.modbusOptions.edtAdrDevice = QStringLiteral("1");
    EXPECT_EQ(rig.run(), RF_WRONGDEVICE);
    // Exactly one read, also when the device refuses it: an exception answer is not asked again,
    // unlike silence.
    EXPECT_EQ(rig.reads(), (QList<QPair<int, int>>{{816, c.count}}));
    // A key that was never set also reads as an empty string, so the refused case passes whether
    // the editor was left alone or cleared.
    EXPECT_EQ(rig.controls.values.value(QStringLiteral("EditingDevices.edtNumberPrib.text")).toString(),
              QString::fromLatin1(c.number));
    // The "not identified" message must appear exactly when no number is expected, so a message
    // after a good read fails too.
    EXPECT_EQ(rig.modbusLog.entries.contains(QStringLiteral("Прибор не определен!")), !*c.number)
        << rig.modbusLog.entries.join(u'\n').toStdString();
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_PARAM"), 0);
  }
}

// 256 is beyond the permitted 1 to 247 and does not fit the single address byte. The return code
// equals that of an answered identification, so the empty wire and the log line are what prove the
// refusal.
TEST(ModbusMode, IdentificationRefusesABadAddress)
{
  ModbusRig rig;
  rig.ctx.flagDefinitionsDevice = true;
  rig.ctx.modbusOptions.edtAdrDevice = QStringLiteral("256");
  EXPECT_EQ(rig.run(), RF_WRONGDEVICE);
  EXPECT_TRUE(rig.sim.received().isEmpty());
  EXPECT_TRUE(rig.log.has(QStringLiteral("допустимы адреса от 1 до 247")));
}

TEST(ModbusMode, Ek260ArchiveJobReadsEveryBlockUpToItsEnd)
{
  ModbusRig rig(sim::ModbusContent::ek260());
  rig.ctx.ModbusTip = 3;
  rig.ctx.TypeDevice = QStringLiteral("EK260");
  rig.ctx.CheckBox1 = true;
  // Stale text in a data row, over all 17 columns, shows that the job also clears those the 11
  // titles do not cover.
  for (int col = 0; col < 17; ++col)
    rig.grid.setCell(3, col, QStringLiteral("old"));
  EXPECT_EQ(rig.run(), 0);
  // Header: the 11 titles of the 26-register record, the columns after them empty.
  EXPECT_EQ(rig.grid.row(0, 11), ModbusArchive260Titles());
  for (int col = 11; col <= 16; ++col)
    EXPECT_TRUE(rig.grid.cell(0, col).isEmpty() && rig.grid.cell(3, col).isEmpty()) << col;
  EXPECT_EQ(rig.archiveBar.maximum(), 1500);
  const QList<QPair<int, int>> reads = rig.reads();
  // Blocks of 26 registers start at 2000, and the last starts at 2000 + 26 x 256 = 8656, which
  // makes 257 reads. The assertion also protects the indexing and last() below from a short list.
  ASSERT_EQ(reads.size(), 257);
  for (int k = 0; k < reads.size(); ++k)
    ASSERT_EQ(reads[k], qMakePair(2000 + 26 * k, 26)) << k;
  EXPECT_EQ(reads.last().first, 8656);
  EXPECT_EQ(rig.decoders.families.count(QStringLiteral("archive")), 257);
  const QStringList &log = rig.modbusLog.entries;
  EXPECT_TRUE(log.contains(QStringLiteral("Считывание интервального архива Modbus")));
  EXPECT_TRUE(log.contains(QStringLiteral("Считывание архива завершено")));
  EXPECT_TRUE(rig.log.has(QStringLiteral("Считывание завершено")));
  EXPECT_EQ(rig.controls.values.value(QStringLiteral("ModbusReadout.btnConnectModbus.text")).toString(),
            QStringLiteral("Отключить"));
  EXPECT_FALSE(rig.entry.link.CommClass);  // the link is closed
}

TEST(ModbusMode, ParameterPollRunsUntilTheUserDisconnects)
{
  ModbusRig rig;
  // The poll wraps round its register list and has no end of its own, so the decoder stub stops it
  // after five replies.
  rig.decoders.stopAfter = 5;
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.grid.row(0, 28), ModbusParamTitles());
  EXPECT_EQ(rig.paramBar.maximum(), 33);
  EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("Автоматическое считывание параметров Modbus")));
  EXPECT_TRUE(rig.modbusLog.entries.contains(
      QStringLiteral("Соединение с выбранным COM-портом для работы по протоколу Modbus установлено")));
  EXPECT_EQ(rig.reads().size(), 5);
  EXPECT_TRUE(rig.log.has(QStringLiteral("Считывание завершено")));
  EXPECT_TRUE(rig.ctx.gre_Settings.mbo_Dialog);
}

// Time adjustment is requested, yet the Modbus job must skip it silently: three polls go out, with
// no mention of the clock and no line starting with "E ". The entry point is called directly
// because the request travels in its parameter.
TEST(ModbusMode, NothingIsAskedOfTheDevicesClockAndNoClockErrorIsLogged)
{
  ModbusRig rig;
  rig.decoders.stopAfter = 3;
  readout::TReadoutParameter parameter;
  parameter.mbo_AdjTime = true;
  EXPECT_EQ(rig.entry.GetDataFromS2Dev(QString(), parameter, rig.dev), 0);
  EXPECT_EQ(rig.reads().size(), 3);
  EXPECT_FALSE(rig.log.has(QStringLiteral("часов"))) << rig.log.lines.join(u'\n').toStdString();
  for (const QString &line : rig.log.lines)
    EXPECT_FALSE(line.startsWith(QLatin1String("E "))) << line.toStdString();
}

TEST(ModbusMode, QSonicWithoutArchiveGetsNoTitles)
{
  ModbusRig rig(sim::ModbusContent::qsonic());
  rig.ctx.boolQS = true;
  rig.ctx.nameQS = QStringLiteral("QSonic");
  rig.decoders.stopAfter = 3;
  EXPECT_EQ(rig.run(), 0);
  EXPECT_TRUE(rig.grid.cells.isEmpty());
  // Compares the whole list: three replies, all decoded as qsonic.
  EXPECT_EQ(rig.decoders.families, QStringList(3, QStringLiteral("qsonic")));
}

TEST(ModbusMode, ParameterSetsLeaveTheRequestsToThePage)
{
  ModbusRig rig;
  rig.ctx.readNabor = true;
  // The page's disconnect button, pressed while the job waits.
  TModbusPage page(rig.ctx, rig.ctx.modbusPoll());
  // The button toggles on this flag. It must be set before the click, or the click would connect
  // instead of disconnecting.
  rig.ctx.EnableConnectModbus = true;
  // Fires inside run(), so the waiting job has to keep processing events; otherwise the click
  // never arrives and the wait does not end.
  QTimer::singleShot(300, [&] { page.btnConnectModbusClick(); });
  EXPECT_EQ(rig.run(), 0);
  EXPECT_TRUE(rig.sim.received().isEmpty());
  EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("Считывание наборов параметров Modbus!")));
  EXPECT_FALSE(rig.ctx.EnableConnectModbus);
  EXPECT_EQ(rig.actions.disconnects, 1);
}

TEST(ModbusMode, PageConnectResetsThePollAndRunsTheJob)
{
  ModbusRig rig;
  rig.ctx.modbusOptions.cbbTypeAddres = QStringLiteral("Физический");
  rig.ctx.CheckBox1 = true;
  // The stop flag and the two counters below stand for leftovers of an earlier job. If the click
  // kept them, the next poll would begin stopped or partway through.
  rig.ctx.stop = true;
  TModbusPoll &poll = rig.ctx.modbusPoll();
  poll.kolvo = 7;
  poll.numaddr = 12;
  int runs = 0;
  TModbusPage page(rig.ctx, poll);
  // Counts the calls instead of running a job, so the checks below see the state just as the click
  // leaves it.
  page.connect = [&] { ++runs; };
  page.btnConnectModbusClick();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(rig.ctx.EnableConnectModbus);
  EXPECT_FALSE(rig.ctx.stop);
  EXPECT_EQ(poll.kolvo, 0);
  EXPECT_EQ(poll.numaddr, 0);
  EXPECT_EQ(rig.ctx.numcol, 1);
  // The physical address type chosen above gives level 0, the one that puts 817 rather than 816 on
  // the wire.
  EXPECT_EQ(rig.ctx.Logiclevel, 0);
  EXPECT_TRUE(rig.ctx.QSPP && rig.ctx.EKMP && rig.ctx.QSMP && rig.ctx.FCMP);
}

}  // namespace

namespace {

TEST(ModbusMode, ADeviceThatStopsAnsweringEndsTheJobAsFailed)
{
  // Silence is the subject: a fast clock keeps each empty receive short.
  ModbusRig rig(sim::ModbusContent::ek(), sim::ModbusFraming::Rtu, 10);
  comm::DefaultPrompt prompt;
  rig.ctx.prompt = &prompt;
  rig.ctx.EnableConnectModbus = true;  // the page connected
  rig.sim.addFault({sim::ModbusFault::Silence, 0, -1});
  EXPECT_EQ(rig.run(), RF_UNKOWN);
  // The silent peer may still be taking in the last request when the job gives up.
  QTest::qWaitFor([&] { return rig.reads().size() >= 4; }, 5000);
  // The wait ends once four requests are recorded or the time is up; this check then rejects a
  // smaller count as well as a larger one.
  EXPECT_EQ(rig.reads().size(), 4);
  EXPECT_EQ(prompt.count, 1);
  EXPECT_TRUE(prompt.lastMessage.startsWith(QStringLiteral("Нет ответа!")));
  EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("нет ответа от устройства")));
  // A job that gave up must not also report completion.
  EXPECT_FALSE(rig.log.has(QStringLiteral("Считывание завершено")));
}

}  // namespace
