// Locks, clock and identification against the simulated device.
#include "readout/DeviceClock.h"
#include "readout/DeviceIdent.h"
#include "readout/DeviceLocks.h"
#include "readout/ReadoutErrors.h"
#include "ReadoutLinkSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

// The identification values of the family (3:0C21.0, 8:317.0).
sim::Lis200Content identified(const char *type)
{
  // Starts from the full default content, so that orders other than these three are still
  // answered.
  sim::Lis200Content c = sim::Lis200Content::defaultEk270();
  c.values[QStringLiteral("1:181.0")] = QString::fromLatin1(type);
  c.values[QStringLiteral("3:C21.0")] = QStringLiteral("0002:0311");
  c.values[QStringLiteral("8:317.0")] = QStringLiteral("3");
  return c;
}

// Matches part of an order, so "W1 1:400.0" without a value counts writes of any time, and a count
// of 0 means that none was sent.
int countOf(const QStringList &orders, const QString &order)
{
  return int(orders.filter(order).size());
}

// Read after a run, this shows whether the clock was really set, not just that a write order went
// out.
qint64 deviceOffset(ReadoutLink &link)
{
  return link.sim.withDevice([](sim::Lis200Device &d) { return d.content().clockOffsetSecs; });
}

}  // namespace

TEST(DeviceLocks, AccessLevelsAndRetries)
{
  {
    ReadoutLink link;
    TS2DeviceInfo dev;
    // This access level has no lock to open, so the check must not send a single order.
    dev.men_Access = acMaintenance;
    TDeviceLocks locks(link.ctx, link.cc, dev);
    locks.CheckLocks();
    EXPECT_TRUE(link.sim.orders().isEmpty());
    EXPECT_EQ(GetLockForAccess(acNetOperator), comm::loNone);
  }
  {
    sim::Lis200Content content = sim::Lis200Content::defaultEk270();
    // The first three reads answer 2, which does not count as open, and the fourth ends the wait.
    // That makes four reads, while the key value is written once.
    content.answerSequences[QStringLiteral("3:170.0")] = {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2")};
    ReadoutLink link(content);
    link.ctx.TypeDevice = QStringLiteral("EK270");
    TS2DeviceInfo dev;
    dev.men_Access = acDistributor;
    // The spaces must not reach the device: the order expected below carries 12345 alone.
    dev.mst_LockVal = QStringLiteral(" 12345 ");
    TDeviceLocks locks(link.ctx, link.cc, dev);
    locks.CheckLocks();
    const QStringList orders = link.sim.orders();
    EXPECT_EQ(countOf(orders, QStringLiteral("W1 3:171.0(12345)")), 1);
    EXPECT_EQ(countOf(orders, QStringLiteral("R1 3:170.0")), 4);
    EXPECT_TRUE(link.log.has(QStringLiteral("Попытка доступа с правами: Поставщик")));
    EXPECT_TRUE(link.log.has(QStringLiteral("Состояние замков: Замок поставщика открыт")));
    // The closing question: unattended keeps the lock, Yes closes it.
    locks.CloseLockQuestion();
    EXPECT_EQ(countOf(link.sim.orders(), QStringLiteral("W1 3:170.0(0)")), 0);
    RecordingPrompt yes(comm::UserPrompt::mrYes);
    link.ctx.prompt = &yes;
    locks.CloseLockQuestion();
    EXPECT_EQ(yes.messages, QStringList{QStringLiteral("Закрыть \"Замок поставщика\"?")});
    EXPECT_EQ(countOf(link.sim.orders(), QStringLiteral("W1 3:170.0(0)")), 1);
  }
  {
    sim::Lis200Content content = sim::Lis200Content::defaultEk270();
    // This answer never turns into an open lock, so the check gives up after 16 reads and throws.
    content.values[QStringLiteral("4:170.0")] = QStringLiteral("7");
    ReadoutLink link(content);
    TS2DeviceInfo dev;
    dev.men_Access = acCustomer;
    TDeviceLocks locks(link.ctx, link.cc, dev);
    try {
      locks.CheckLocks();
      FAIL();
    } catch (const ECouldNotOpenLock &e) {
      EXPECT_EQ(e.message(), QStringLiteral("Невозможно открыть Замок оператора"));  // empty device type: new names
    }
    EXPECT_EQ(countOf(link.sim.orders(), QStringLiteral("R1 4:170.0")), 16);
  }
}

TEST(DeviceClock, ThresholdsSummerTimeAndSynchronisation)
{
  // Runs one clock check against a device whose clock is off by the given seconds, and hands back
  // the link and the prompt for inspection. The context keeps a bare pointer to the prompt, so
  // both are held by smart pointers: moving them out of the lambda leaves the objects where they
  // are, and the prompt lives on with the link. The device info and the clock object end with the
  // call.
  const auto run = [](qint64 offset, bool dialog, int answer, const std::function<void(sim::Lis200Content &)> &more = {}) {
    sim::Lis200Content content = sim::Lis200Content::defaultEk270();
    content.clockOffsetSecs = offset;
    // Applied before the link is built, so the simulated device starts with the changed values.
    if (more)
      more(content);
    auto link = std::make_unique<ReadoutLink>(content);
    // Both limits are in minutes. A difference below 2 is left alone, one between 2 and 60 can be
    // corrected, and one above 60 is only reported.
    link->ctx.gre_Settings.min_MinDifTime = 2;
    link->ctx.gre_Settings.min_MaxDifTime = 60;
    link->ctx.gre_Settings.mbo_Dialog = dialog;
    auto prompt = std::make_shared<RecordingPrompt>(answer);
    link->ctx.prompt = prompt.get();
    TS2DeviceInfo dev;
    dev.men_Access = acDistributor;
    TDeviceClock clock(link->ctx, link->cc, dev);
    clock.CheckDateTime();
    return std::pair{std::move(link), prompt};
  };
  {
    // 90 seconds are 1.5 minutes, below the lower limit, so a Yes waiting in the prompt is not
    // even asked for.
    auto [link, prompt] = run(90, true, comm::UserPrompt::mrYes);
    EXPECT_TRUE(link->log.has(QStringLiteral("Корректировка времени не требуется")));
    EXPECT_EQ(countOf(link->sim.orders(), QStringLiteral("W1 1:400.0")), 0);
  }
  {
    // 10 minutes slow lies between the limits: one question, one write.
    auto [link, prompt] = run(-600, true, comm::UserPrompt::mrYes);
    ASSERT_EQ(prompt->messages.size(), 1);
    EXPECT_TRUE(prompt->messages[0].endsWith(QStringLiteral("Синхронизировать?")));
    EXPECT_EQ(countOf(link->sim.orders(), QStringLiteral("W1 1:400.0(")), 1);
    EXPECT_TRUE(link->log.has(QStringLiteral("Поправка часов на ")));
    // A few seconds of slack, as the clock runs on between the write and this read.
    EXPECT_LE(std::abs(deviceOffset(*link)), 5);
  }
  {
    // 180 minutes exceed the upper limit. The user sees the difference, but the Yes does not lead
    // to a write.
    auto [link, prompt] = run(3 * 3600, true, comm::UserPrompt::mrYes);
    EXPECT_EQ(countOf(link->sim.orders(), QStringLiteral("W1 1:400.0")), 0);
    ASSERT_EQ(prompt->messages.size(), 1);
    EXPECT_TRUE(prompt->messages[0].startsWith(QStringLiteral("Разница показаний часов: 0:0")));
  }
  {
    // Summer time: the device shows an hour more; its correction writes the PC time plus one hour.
    auto [link, prompt] = run(3600 - 600, false, comm::UserPrompt::mrNo,
                              [](sim::Lis200Content &c) { c.values[QStringLiteral("2:100.0")] = QStringLiteral("16"); });
    EXPECT_TRUE(prompt->messages.isEmpty());
    EXPECT_LE(std::abs(deviceOffset(*link) - 3600), 5);
  }
  {
    // The same 10 minutes that were corrected above; here the device's setting for an outside time
    // source stops the write.
    auto [link, prompt] = run(-600, false, comm::UserPrompt::mrYes, [](sim::Lis200Content &c) {
      c.values[QStringLiteral("1:181.0")] = QStringLiteral("EK280");
      c.values[QStringLiteral("6:21.0")] = QStringLiteral("(2~4)");
      c.values[QStringLiteral("3:157.0")] = QStringLiteral("5");
    });
    EXPECT_TRUE(link->log.has(QStringLiteral("Прибор настроен на внешнюю синхронихзацию времени")));
    EXPECT_EQ(countOf(link->sim.orders(), QStringLiteral("W1 1:400.0")), 0);
    EXPECT_EQ(countOf(link->sim.orders(), QStringLiteral("R1 2:157.0")), 1);
  }
  {
    ReadoutLink link;
    RecordingPrompt ok(comm::UserPrompt::mrOk);
    link.ctx.prompt = &ok;
    link.ctx.TypeDevice = QStringLiteral("EK270");
    TS2DeviceInfo dev;
    dev.men_Access = acCustomer;
    TDeviceClock clock(link.ctx, link.cc, dev);
    // Customer access ends the check with a message before the device is asked anything.
    clock.CheckDateTime();
    EXPECT_EQ(ok.messages, QStringList{QStringLiteral("Уровень доступа: Потребитель.\r\nКорректировка времени корректора не возможна!")});
    EXPECT_TRUE(link.sim.orders().isEmpty());
  }
  // Both texts take milliseconds: 450000 is 7 minutes 30 seconds. In the second, 3723000 is 1
  // hour, 2 minutes and 3 seconds on top of one day, and the minus sign stands before the days
  // alone.
  EXPECT_EQ(ClockDifferenceTextAfter(450000), QStringLiteral("0:00:07:30"));
  EXPECT_EQ(ClockDifferenceTextBefore(-(86400000LL + 3723000)), QStringLiteral("-1 дней, 01 часов, 02 минут, 03 секунд, "));
}

TEST(DeviceIdent, Ek290ArchivesRetriesAndRefusedArchive)
{
  sim::Lis200Content content = identified("EK290");
  // Three zeros are not accepted as a device number, so the value is read again until the fourth
  // answer. The type, read from 1:181.0, is asked for once.
  content.answerSequences[QStringLiteral("1:180.0")] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
  content.values[QStringLiteral("2:30.0")] = QStringLiteral("(3)(4)(23)(30)");
  content.values[QStringLiteral("3:A32.0")] = QStringLiteral("65");
  content.values[QStringLiteral("4:A32.0")] = QStringLiteral("3");
  content.values[QStringLiteral("23:A32.0")] = QStringLiteral("65");
  ReadoutLink link(content);
  link.ctx.NumberDevice = 12345678;
  TS2DeviceInfo dev;
  TReadoutParameter job;
  // A mask of the archive classes wanted. Archive 4 has a type outside it and is left out with a
  // log entry, while archives 3 and 23 go on: one refusal does not end the job.
  job.mse_ROObjects = archivClassBit(atUnkown) | archivClassBit(atInterval);
  job.men_ArrRORange.fill(roNone);
  TDeviceIdent ident(link.ctx, link.cc, dev, job);
  ident.CheckDevice();
  const QStringList orders = link.sim.orders();
  EXPECT_EQ(countOf(orders, QStringLiteral("R1 1:181.0")), 1);
  EXPECT_EQ(countOf(orders, QStringLiteral("R1 1:180.0")), 4);
  EXPECT_EQ(ident.DeviceNumber(), QStringLiteral("12345678"));
  EXPECT_EQ(link.ctx.gDeviceRecord.mst_DeviceType, QStringLiteral("EK290"));
  // The device reports 65 for archives 3 and 23 alike. On an EK290 the archive number decides the
  // type used from here on: 653 for 3, 652 for 23, while a 65 from archive 20 stays as it is, as
  // the last check shows.
  EXPECT_EQ(dev.archiv(3).min_Type, 653);
  EXPECT_EQ(dev.archiv(23).min_Type, 652);
  EXPECT_EQ(dev.archiv(3).men_State, asToReadout);
  EXPECT_EQ(dev.archiv(4).men_State, asNotToReadout);
  EXPECT_TRUE(link.log.has(QStringLiteral("Архив 4: Тип архива не соответствует заданию ")));
  EXPECT_EQ(dev.min_cArchivs, 3);
  EXPECT_EQ(RemapArchiveType(QStringLiteral("EK290"), 20, QStringLiteral("65")), QStringLiteral("65"));
}

TEST(DeviceIdent, WrongDeviceEndsTheJobAsWrongDevice)
{
  ReadoutLink link(identified("EK270"));
  // Differs from the number the simulated device reports, 12345678, so the identification has to
  // fail.
  link.ctx.NumberDevice = 87654321;
  RecordingPrompt ok(comm::UserPrompt::mrOk);
  link.ctx.prompt = &ok;
  TS2DeviceInfo dev;
  TDeviceIdent ident(link.ctx, link.cc, dev, TReadoutParameter{});
  EXPECT_THROW(ident.CheckDevice(), EWrongDevice);
  // The user confirmed a message here, but the job must not count as cancelled by the user.
  EXPECT_FALSE(link.ctx.gbo_UsrCancel);
  EXPECT_EQ(ok.messages, QStringList{QStringLiteral("Номер прибора неверен! Проверьте выбранный и подключенный прибор!")});
  // Still at -1: the check threw before any archive was entered.
  EXPECT_EQ(dev.min_cArchivs, -1);
}

TEST(DeviceIdent, Tc220ListAndNoticeInstances)
{
  sim::Lis200Content content = sim::Lis200Content::defaultEk270();
  content.values[QStringLiteral("1:181.0")] = QStringLiteral("TC220");
  // The type of archive 3, the one archive that the log line below may name.
  content.values[QStringLiteral("3:A32.0")] = QStringLiteral("1");
  content.values[QStringLiteral("1:1B.0")] = QStringLiteral("(1)(2)(3)(4)");
  ReadoutLink link(content);
  link.ctx.NumberDevice = 12345678;
  TS2DeviceInfo dev;
  dev.men_Access = acCustomer;
  TReadoutParameter job;
  job.mse_ROObjects = archivClassBit(atInterval);
  TDeviceIdent ident(link.ctx, link.cc, dev, job);
  ident.CheckDevice();
  EXPECT_EQ(countOf(link.sim.orders(), QStringLiteral("2:030")), 0);
  EXPECT_TRUE(link.log.has(QStringLiteral("Найденные архивы (3)")));
  EXPECT_TRUE(ident.IfNoticeInstanceExists(TInstance[acCustomer]));
  EXPECT_FALSE(ident.IfNoticeInstanceExists(4));
}
