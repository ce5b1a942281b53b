// The Modbus poll's requests as the Modbus slave simulator receives them.
#include "readout/ModbusReadoutSupport.h"
#include "readout/ReadoutErrors.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

TEST(ModbusPoll, EkRequestsWalkTheRegisterListAndWrap)
{
  PollLink link;
  ASSERT_EQ(link.steps(1), 1);
  EXPECT_EQ(link.sim.received().toHex(' '), QByteArray("01 03 00 00 00 01 84 0a"));
  ASSERT_EQ(link.steps(37), 37);
  const QList<QPair<int, int>> reads = link.reads();
  ASSERT_EQ(reads.size(), 39);
  // Logical numbering: each register one below its list entry; quantities by the entry's offset.
  const QList<quint16> &list = TModbusPoll::EKRegisters();
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(reads[i].first, list[i] - 1) << i;
    EXPECT_EQ(reads[i].second, TModbusPoll::EKQuantity(2 * i, false)) << i;
  }
  EXPECT_EQ(reads[36], qMakePair(819, 1));  // register 820
  // The step check: the first register whose answer has a byte count unlike those of 817 and 820.
  EXPECT_EQ(reads[37], qMakePair(100, 2));
  EXPECT_EQ(reads[38], qMakePair(0, 1));  // and again register 1
  EXPECT_EQ(link.decoders.replies.size(), 38);
}

TEST(ModbusPoll, EkQuantitiesByRegisterSize)
{
  const struct {
    int offset, bits16, bits32;
  } cases[] = {{0, 1, 1}, {8, 1, 1}, {10, 2, 1}, {54, 2, 1}, {56, 3, 1}, {60, 3, 1},
               {62, 4, 2}, {68, 4, 2}, {70, 3, 2}, {72, 1, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(TModbusPoll::EKQuantity(c.offset, false), c.bits16) << c.offset;
    EXPECT_EQ(TModbusPoll::EKQuantity(c.offset, true), c.bits32) << c.offset;
  }
}

TEST(ModbusPoll, AsciiPhysicalAndOtherAddresses)
{
  PollLink ascii(sim::ModbusContent::ek(32), sim::ModbusFraming::Ascii);
  ascii.ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
  ASSERT_EQ(ascii.steps(6), 6);
  // The counts of 32-bit registers over ASCII as over RTU.
  EXPECT_EQ(ascii.sim.received().left(17), QByteArray(":010300000001FB\r\n"));
  EXPECT_EQ(ascii.reads().last(), qMakePair(100, 1));

  sim::ModbusContent content = sim::ModbusContent::ek(32);
  content.address = 10;
  PollLink rtu(content);
  rtu.ctx.modbusOptions.vledGasMeterConnectAddress = QStringLiteral("10");
  rtu.ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
  rtu.ctx.Logiclevel = 0;
  ASSERT_EQ(rtu.steps(37), 37);
  EXPECT_EQ(quint8(rtu.sim.received().at(0)), 0x0A);
  const QList<QPair<int, int>> reads = rtu.reads();
  ASSERT_EQ(reads.size(), 38);
  EXPECT_EQ(reads[0], qMakePair(1, 1));
  EXPECT_EQ(reads[5], qMakePair(101, 1));     // 2 registers of 16 bits are 1 of 32 bits
  EXPECT_EQ(reads[34], qMakePair(813, 2));
  EXPECT_EQ(reads[35], qMakePair(817, 2));  // the serial number whole
  EXPECT_EQ(reads[36], qMakePair(820, 1));
  // No register of the list answers with a byte count unlike 817's and 820's: the first one three
  // registers wide checks the step.
  EXPECT_EQ(reads[37], qMakePair(1, 3));
}

TEST(ModbusPoll, BusAddressesOutsideTheRangeAreRefusedBeforeSending)
{
  for (const char *address : {"0", "248", "256", "x", ""}) {
    PollLink link;
    link.ctx.modbusOptions.vledGasMeterConnectAddress = QString::fromLatin1(address);
    EXPECT_THROW(link.poll.WriteValuemodebus(link.cc), EWrongDevice) << address;
    QThread::msleep(50);
    EXPECT_TRUE(link.sim.received().isEmpty()) << address;
  }
}

TEST(ModbusPoll, Fc1CountersAreAskedAsFourRegisters)
{
  PollLink link(sim::ModbusContent::fc1());
  link.ctx.boolQS = true;
  link.ctx.nameQS = QStringLiteral("FC1");
  ASSERT_EQ(link.steps(37), 37);
  const QList<QPair<int, int>> reads = link.reads();
  ASSERT_EQ(reads.size(), 38);
  const QList<quint16> &list = TModbusPoll::FC1Registers();
  for (int i = 0; i < 36; ++i) {
    const int reg = list[i];
    const int expected = (reg == 1000 || reg == 1006 || reg == 1012 || reg == 1016 || reg == 1020) ? 4 : reg == 1072 ? 1 : 2;
    EXPECT_EQ(reads[i], qMakePair(reg, expected)) << i;
  }
  EXPECT_EQ(reads[36], qMakePair(1000, 4));  // the step check: unlike the last two, 1077 and 1079
  EXPECT_EQ(reads[37].first, 1000);
  EXPECT_EQ(link.decoders.families.count(QStringLiteral("fc1")), 37);
}

TEST(ModbusPoll, QSonicAsksOneRegisterEach)
{
  PollLink link(sim::ModbusContent::qsonic());
  link.ctx.boolQS = true;
  link.ctx.nameQS = QStringLiteral("QSonic");
  ASSERT_EQ(link.steps(119), 119);
  const QList<QPair<int, int>> reads = link.reads();
  ASSERT_EQ(reads.size(), 120);
  for (int i = 0; i < 118; ++i)
    EXPECT_EQ(reads[i], qMakePair(int(TModbusPoll::QSonicRegisters()[i]), 1)) << i;
  // A QSonic answers one register with two or four bytes: three registers check the step.
  EXPECT_EQ(reads[118], qMakePair(0, 3));
  EXPECT_EQ(reads[119].first, 0);
  EXPECT_EQ(TModbusPoll::adressFC().size(), 118);
  EXPECT_EQ(TModbusPoll::adressFC()[35], 1069);
  EXPECT_EQ(TModbusPoll::adressFC()[36], 0);
}

TEST(ModbusPoll, ArchiveEndsBeforeTheRegisterRange)
{
  PollLink link;
  link.ctx.ModbusTip = 3;
  link.ctx.gst_LogFile = link.dir.filePath(QStringLiteral("job.log"));
  link.poll.kolvo = 1380;  // 2000 + 46 x 1380 = 65480: the block ends at 65525
  ASSERT_EQ(link.steps(1), 1);
  EXPECT_EQ(link.reads().last(), qMakePair(65480, 46));
  EXPECT_FALSE(link.ctx.stop);
  // The next block would end past 65535.
  EXPECT_EQ(link.steps(1), 0);
  EXPECT_TRUE(link.ctx.stop);
  EXPECT_EQ(link.poll.kolvo, 0);
  EXPECT_EQ(link.modbusLog.entries.value(0), QStringLiteral("Считывание архива завершено"));
  EXPECT_EQ(link.actions.disconnects, 1);
  EXPECT_EQ(link.archiveBar.position(), link.archiveBar.maximum());
  EXPECT_EQ(link.steps(1), 0);  // a stopped EK poll sends nothing
  EXPECT_EQ(link.reads().size(), 1);
}

}  // namespace
