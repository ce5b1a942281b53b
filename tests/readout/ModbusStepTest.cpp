// The Modbus job keeps frames and requests in step, through the real serial driver, poll and decoders: a
// spoiling peer between the Modbus slave simulator and COM3 answers one register late (the requests after
// it waiting), keeps the device busy (the requests meanwhile dropped, the earlier one answered late) or
// repeats one answer. Every register of the device holds a value of its own, so a value stored under a
// register it does not answer shows as a difference to a clean reading.
#include "readout/ModbusFaultSupport.h"
#include "readout/ModbusMode.h"

#include <QTest>

#include <functional>
#include <iterator>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;
using Rule = sim::ModbusSpoiler::Rule;

namespace {

const QString kDropped = QStringLiteral("ответ Modbus после таймаута отброшен: ");
const QString kAskedAgain = QStringLiteral("нет ответа Modbus, запрос повторён");
const QString kUnasked = QStringLiteral("Ответ Modbus без запроса отброшен: ");
const QString kShifted = QStringLiteral("Ответы Modbus сдвинуты относительно запросов");
const QString kRepeats = QStringLiteral("прибор повторяет ответы");

// Real time the device takes to answer (as over a line at 9600 Bd): a reading lasts a few seconds of clock
// time, so that late answers and copies come in the middle of it.
constexpr int kDeviceMs = 20;

struct StepCase {
  Rule::Kind kind;
  int ms;          // lateness, time the device is busy, or time between the copies of an answer
  int copies = 0;  // Repeat: copies that follow the answer
  // Past what the job may wait for before it takes the device for dead, or a line that keeps repeating:
  // the job may end as failed (never with a wrong value); the next session reads whole.
  bool mayEnd = false;
};

// Late by 0.7 to 9 s (answer time-out 600 ms), busy for 1 to 7.5 s, one answer delivered 2 to 20 times
// 0.1 to 1 s apart.
const StepCase kCases[] = {
    {Rule::Late, 700},           {Rule::Late, 1500},          {Rule::Late, 2500},          {Rule::Late, 4500, 0, true},
    {Rule::Late, 9000, 0, true}, {Rule::Busy, 1000},          {Rule::Busy, 1800},          {Rule::Busy, 2500},
    {Rule::Busy, 4500, 0, true}, {Rule::Busy, 7500, 0, true}, {Rule::Repeat, 100, 1},      {Rule::Repeat, 500, 1},
    {Rule::Repeat, 1000, 1},     {Rule::Repeat, 300, 2},      {Rule::Repeat, 100, 7},      {Rule::Repeat, 200, 11, true},
    {Rule::Repeat, 100, 19, true}, {Rule::Repeat, 1000, 19, true},
};

std::string describe(const StepCase &c)
{
  const char *kind = c.kind == Rule::Late ? "late" : c.kind == Rule::Busy ? "busy" : "repeated";
  return std::string(kind) + ' ' + std::to_string(c.ms) + " ms" +
         (c.kind == Rule::Repeat ? ", " + std::to_string(c.copies + 1) + " times" : std::string());
}

// The tables a reading of the family stores, each with the order of its rows.
QList<QPair<QString, QString>> tablesOf(const QString &family)
{
  if (family == QLatin1String("EK"))
    return {{QStringLiteral("MB_EK_PARAM"), QString()}};
  if (family == QLatin1String("QSonic"))
    return {{QStringLiteral("QSONIC_PARAM"), QString()}, {QStringLiteral("QSONIC_PATHPARAM"), QStringLiteral("PATHNUM")}};
  return {{QStringLiteral("MB_FC_ASTR_PARAM"), QString()}};
}

// Every row of the tables, by column, without the times of the reading.
QList<QMap<QString, QString>> storedRows(StoringRig &rig, const QString &family)
{
  QList<QMap<QString, QString>> rows;
  for (const auto &[table, order] : tablesOf(family)) {
    QSqlQuery q(rig.db.sqlDatabase());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM ") + table + (order.isEmpty() ? QString() : " ORDER BY " + order)));
    while (q.next()) {
      QMap<QString, QString> row;
      const QSqlRecord record = q.record();
      for (int i = 0; i < record.count(); ++i)
        if (record.field(i).metaType().id() != QMetaType::QDateTime)
          row.insert(table + u'.' + record.fieldName(i), q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString().trimmed());
      rows << row;
    }
  }
  return rows;
}

// The page connects once more: a new job on the same context and driver.
int connectAgain(StoringRig &rig)
{
  TModbusPage page(rig.ctx, rig.ctx.modbusPoll());
  int code = -1;
  page.connect = [&] { code = rig.run(); };
  rig.ctx.EnableConnectModbus = false;
  rig.storing.closings = 0;
  page.btnConnectModbusClick();
  return code;
}

// The rows a spoiled job stored: each value is the one a clean reading stores, or missing (at most one
// register's values, `missing` columns) with a line that names its register.
void expectRowsOfTheDevice(const QList<QMap<QString, QString>> &rows, const QList<QMap<QString, QString>> &reference,
                           int missing, const StoringRig &rig)
{
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QMap<QString, QString> &clean = reference.at(r % reference.size());
    int nulls = 0;
    for (auto it = clean.begin(); it != clean.end(); ++it) {
      const QString got = rows.at(r).value(it.key());
      if (got == QLatin1String("NULL") && it.value() != got)
        ++nulls;
      else
        EXPECT_EQ(got.toStdString(), it.value().toStdString())
            << it.key().toStdString() << '\n' << rig.modbusLog.entries.join(u'\n').toStdString();
    }
    EXPECT_LE(nulls, missing);
  }
}

// Runs the table of cases for one family: `reg` is the register (as asked) whose answer is spoiled, `shown`
// as the log names it; `setup` makes the device and the page other than the stock ones.
void expectFramesAndRequestsInStep(const QString &family, sim::ModbusFraming framing, int reg, int shown,
                                   const QList<StepCase> &cases = QList<StepCase>(std::begin(kCases), std::end(kCases)),
                                   const std::function<void(FamilyRig &)> &setup = {})
{
  auto rig = [&] {
    auto r = std::make_unique<FamilyRig>(family, 2, framing);
    r->ctx.gre_Settings.min_ModbusAnswerTO = 600;
    r->sim.setReplyDelay(kDeviceMs);
    if (setup)
      setup(*r);
    return r;
  };
  QList<QMap<QString, QString>> reference;
  {
    auto clean = rig();
    clean->spoil(framing);
    ASSERT_EQ(clean->run(), 0);
    reference = storedRows(*clean, family);
    ASSERT_FALSE(reference.isEmpty());
  }
  for (const StepCase &c : cases) {
    SCOPED_TRACE(describe(c));
    auto r = rig();
    r->spoil(framing).addRule({c.kind, reg, 0, 1, false, c.ms, c.copies});
    Watchdog watchdog(r->ctx, 120000);
    const int code = r->run();
    EXPECT_FALSE(watchdog.fired);
    const QStringList &log = r->modbusLog.entries;
    const QList<QMap<QString, QString>> rows = storedRows(*r, family);
    EXPECT_TRUE(code == 0 || (code == RF_UNKOWN && c.mayEnd)) << code << '\n' << log.join(u'\n').toStdString();
    if (code == 0) {
      EXPECT_EQ(rows.size(), reference.size());
    }
    expectRowsOfTheDevice(rows, reference, 2, *r);
    // The anomaly is told: the late answer dropped or the register asked again, the answer that came
    // without a request, the reading read again.
    if (c.kind == Rule::Repeat)
      EXPECT_TRUE(logged(log, kUnasked) || logged(log, kShifted)) << log.join(u'\n').toStdString();
    else
      EXPECT_TRUE(logged(log, QStringLiteral("Регистр %1: ").arg(shown) + kDropped) ||
                  logged(log, QStringLiteral("Регистр %1: ").arg(shown) + kAskedAgain))
          << log.join(u'\n').toStdString();
    if (code != 0) {
      // Ended with its cause; the next session reads the device whole, whatever was still on the line.
      if (c.kind == Rule::Repeat)
        EXPECT_TRUE(logged(log, kRepeats) || logged(log, QStringLiteral("Линия не затихает"))) << log.join(u'\n').toStdString();
      else
        expectModbusLine(*r, QStringLiteral("нет ответа от устройства"));
      if (c.kind == Rule::Repeat)
        continue;
      r->spoiler->clearRules();
      const int before = int(rows.size());
      EXPECT_EQ(connectAgain(*r), 0) << r->modbusLog.entries.join(u'\n').toStdString();
      const QList<QMap<QString, QString>> after = storedRows(*r, family);
      EXPECT_EQ(after.size() - before, reference.size());
      expectRowsOfTheDevice(after, reference, 0, *r);
    }
  }
}

TEST(ModbusStep, AnswersLateBusyOrRepeatedNeverShiftTheValuesEK)
{
  expectFramesAndRequestsInStep(QStringLiteral("EK"), sim::ModbusFraming::Rtu, 300, 301);
}

TEST(ModbusStep, AnswersLateBusyOrRepeatedNeverShiftTheValuesEKAscii)
{
  expectFramesAndRequestsInStep(QStringLiteral("EK"), sim::ModbusFraming::Ascii, 300, 301);
}

TEST(ModbusStep, AnswersLateBusyOrRepeatedNeverShiftTheValuesQSonic)
{
  expectFramesAndRequestsInStep(QStringLiteral("QSonic"), sim::ModbusFraming::Rtu, 400, 400);
}

TEST(ModbusStep, AnswersLateBusyOrRepeatedNeverShiftTheValuesFC1)
{
  expectFramesAndRequestsInStep(QStringLiteral("FC1"), sim::ModbusFraming::Rtu, 1024, 1024);
}

TEST(ModbusStep, WideRegistersSlowDevicesAndLongTimeOutsKeepInStep)
{
  const QList<StepCase> cases{{Rule::Late, 2500}, {Rule::Busy, 2000}, {Rule::Repeat, 100, 1}, {Rule::Repeat, 300, 2}};
  {
    SCOPED_TRACE("32-bit registers");
    expectFramesAndRequestsInStep(QStringLiteral("EK"), sim::ModbusFraming::Rtu, 300, 301, cases, [](FamilyRig &r) {
      sim::ModbusContent content = sim::ModbusContent::ek(32);
      for (int reg = 301; reg <= 339; reg += 2)
        content.setValue(reg - 1, QStringLiteral("f32:%1").arg(0.5 + (reg - 299) / 2));
      r.sim.withDevice([&](sim::ModbusDevice &d) { d.content = content; });
      r.ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
    });
  }
  {
    SCOPED_TRACE("physical addressing");
    expectFramesAndRequestsInStep(QStringLiteral("EK"), sim::ModbusFraming::Ascii, 301, 301, cases,
                                  [](FamilyRig &r) { r.ctx.Logiclevel = 0; });
  }
  {
    SCOPED_TRACE("a device that takes 300 ms to answer");
    expectFramesAndRequestsInStep(QStringLiteral("EK"), sim::ModbusFraming::Rtu, 300, 301,
                                  {{Rule::Busy, 2000}, {Rule::Late, 1500}, {Rule::Repeat, 500, 1}},
                                  [](FamilyRig &r) { r.sim.setReplyDelay(150); });
  }
  {
    SCOPED_TRACE("an answer time-out of 2000 ms");
    expectFramesAndRequestsInStep(QStringLiteral("QSonic"), sim::ModbusFraming::Rtu, 400, 400,
                                  {{Rule::Busy, 6000}, {Rule::Late, 6000}, {Rule::Repeat, 1000, 1}},
                                  [](FamilyRig &r) { r.ctx.gre_Settings.min_ModbusAnswerTO = 2000; });
  }
}

TEST(ModbusStep, ArchiveBlocksLateBusyOrRepeatedAreReadWholeOrEndAtTheirRecord)
{
  // Block 3 (record 21) is answered late, the device is busy after it, or its answer is repeated: the
  // archive is read whole, or ends as failed at the record; a record stored is always the device's record
  // of its number; the next read fills whatever was left.
  const StepCase cases[] = {
      {Rule::Late, 700},           {Rule::Late, 2500},          {Rule::Late, 4500, 0, true},
      {Rule::Late, 9000, 0, true}, {Rule::Busy, 1000},          {Rule::Busy, 2000},
      {Rule::Busy, 4500, 0, true}, {Rule::Busy, 7500, 0, true}, {Rule::Repeat, 100, 1},
      {Rule::Repeat, 500, 1},      {Rule::Repeat, 100, 7},      {Rule::Repeat, 300, 19},
  };
  const int block = 2000 + 46 * 3;
  for (const StepCase &c : cases) {
    SCOPED_TRACE(describe(c));
    ArchiveRig rig;
    rig.sim.setReplyDelay(kDeviceMs);
    rig.spoil().addRule({c.kind, block, 0, 1, false, c.ms, c.copies});
    Watchdog watchdog(rig.ctx, 120000);
    const int code = rig.run();
    EXPECT_FALSE(watchdog.fired);
    const QStringList &log = rig.modbusLog.entries;
    const bool whole = log.contains(QStringLiteral("Считывание архива завершено"));
    if (code == 0) {
      EXPECT_EQ(rig.stored(), 24);
      EXPECT_TRUE(whole);
    } else {
      EXPECT_TRUE(c.mayEnd) << log.join(u'\n').toStdString();
      EXPECT_EQ(code, RF_READARCHIV);
      EXPECT_FALSE(whole);
      EXPECT_TRUE(logged(log, QStringLiteral("Считывание архива прервано: запись 21 (регистр %1)").arg(block)))
          << log.join(u'\n').toStdString();
    }
    const char *ofItsNumber = "SELECT COUNT(*) FROM MB_EK_ARCHIVE WHERE EXTRACT(HOUR FROM RECORDINGTIME) <> "
                              "MOD(RECORDNUMBER + 23, 24)";
    EXPECT_EQ(rig.count(ofItsNumber), 0);
    if (c.kind != Rule::Repeat) {
      EXPECT_TRUE(logged(log, QStringLiteral("Регистр %1: ").arg(block)) || logged(log, QStringLiteral("(регистр %1)").arg(block)))
          << log.join(u'\n').toStdString();
    }
    if (code != 0) {
      // The next read, once the device is free again.
      EXPECT_TRUE(QTest::qWaitFor([&] { return rig.clock.nowMs() > rig.spoiler->firstSpoiledMs() + c.ms + 1200; }, 30000));
      rig.spoiler->clearRules();
      EXPECT_EQ(rig.readAgain(), 0) << rig.modbusLog.entries.join(u'\n').toStdString();
      EXPECT_EQ(rig.stored(), 24);
      EXPECT_EQ(rig.count(ofItsNumber), 0);
    }
  }
}

TEST(ModbusStep, AnEk260ArchiveNeverShowsARepeatedAnswerAsTheNextRecord)
{
  // The 26-register records carry no number: a copy of one block's answer that comes while the next block
  // is asked is told by its bytes, and each grid row holds its own block.
  sim::ModbusContent content = sim::ModbusContent::ek260();
  content.archiveRecords.clear();
  content.generateArchive(12);
  for (int k = 0; k < content.archiveRecords.size(); ++k)
    content.archiveRecords[k][21] = char(k + 1);  // register 10, the fraction of the working volume
  for (const StepCase &c : {StepCase{Rule::Repeat, 100, 1}, StepCase{Rule::Repeat, 150, 3}}) {
    SCOPED_TRACE(describe(c));
    StoringRig rig(content, sim::ModbusFraming::Rtu, 2);
    rig.ctx.ModbusTip = 3;
    rig.ctx.CheckBox1 = true;
    rig.ctx.TypeDevice = QStringLiteral("EK260");
    rig.ctx.gre_Settings.min_ModbusAnswerTO = 600;
    rig.sim.setReplyDelay(kDeviceMs);
    rig.spoil().addRule({c.kind, 2000 + 26 * 2, 0, 1, false, c.ms, c.copies});
    Watchdog watchdog(rig.ctx, 60000);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(logged(rig.modbusLog.entries, kUnasked)) << rig.modbusLog.entries.join(u'\n').toStdString();
    // Row k + 1 shows block k: its working volume's fraction is k + 1.
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(rig.grid.cell(k + 1, 5), QStringLiteral("0.%1").arg(k + 1)) << k;
  }
}

TEST(ModbusStep, AReadingStartsAtItsFirstRegisterAfterOneThatFailed)
{
  // The first job's device falls silent at PRESSUREB (301) and the job ends as failed; the next job on the
  // same page reads the device from its first register and stores the whole reading.
  for (const char *family : {"EK", "QSonic", "FC1"}) {
    SCOPED_TRACE(family);
    const QString name = QString::fromLatin1(family);
    const int reg = name == QLatin1String("EK") ? 300 : name == QLatin1String("QSonic") ? 400 : 1024;
    QList<QMap<QString, QString>> reference;
    {
      FamilyRig clean(name);
      ASSERT_EQ(clean.run(), 0);
      reference = storedRows(clean, name);
    }
    FamilyRig rig(name);
    rig.ctx.EnableConnectModbus = true;
    rig.spoil().addRule({Rule::Silence, reg, 0, -1, true});
    {
      FastSilence fast(rig);
      EXPECT_EQ(rig.run(), RF_UNKOWN);
    }
    EXPECT_TRUE(storedRows(rig, name).isEmpty());
    rig.spoiler->clearRules();
    const qsizetype asked = rig.spoiler->registers().size();
    EXPECT_EQ(connectAgain(rig), 0);
    const QList<int> registers = rig.spoiler->registers();
    ASSERT_GT(registers.size(), asked);
    EXPECT_EQ(registers.at(asked), name == QLatin1String("FC1") ? 1000 : 0);
    const QList<QMap<QString, QString>> rows = storedRows(rig, name);
    EXPECT_EQ(rows.size(), reference.size());
    expectRowsOfTheDevice(rows, reference, 0, rig);
  }
}

}  // namespace
