// The Modbus job under line faults, through the real serial driver and decoders: a spoiling peer between
// the Modbus slave simulator and COM3 hangs the line up, answers late, answers with exceptions or falls
// silent; the job never stores a value under another register and never ends a failure as success.
#include "pty/PtyPair.h"
#include "readout/ModbusFaultSupport.h"
#include "support/ProcessMemory.h"

#include <QFile>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;
using Rule = sim::ModbusSpoiler::Rule;

namespace {

// The job ended at once on a lost line, naming the port, and reported nothing as read.
void expectLinkFailure(const ModbusRig &rig, int code)
{
  EXPECT_EQ(code, RF_COMREADERR);
  expectModbusLine(rig, QStringLiteral("Ошибка порта COM3 (/dev/pts/"));
  expectModbusLine(rig, QStringLiteral("(системная ошибка 5)"));
  EXPECT_FALSE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
  EXPECT_FALSE(rig.log.has(QStringLiteral("Считывание завершено")));
}

TEST(ModbusLineFaults, ALostLineEndsTheJobAtOnceWithTheLinkFailure)
{
  const struct {
    sim::ModbusFraming framing;
    bool archive;
    int reg;  // register whose request meets the hung-up line
  } cases[] = {
      {sim::ModbusFraming::Rtu, false, 300},
      {sim::ModbusFraming::Ascii, false, 300},
      {sim::ModbusFraming::Rtu, true, 2092},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reg);
    SCOPED_TRACE(int(c.framing));
    sim::ModbusContent content = sim::ModbusContent::ek();
    content.archiveRecords.clear();
    content.generateArchive(20);
    StoringRig rig(content, c.framing);
    rig.storing.stopAt = 0;
    if (c.archive) {
      rig.ctx.ModbusTip = 3;
      rig.ctx.CheckBox1 = true;
    }
    rig.spoil(c.framing).addRule({Rule::HangUp, c.reg});
    Watchdog watchdog(rig.ctx, 30000);
    expectLinkFailure(rig, rig.run());
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(rig.spoiler->hungUp());
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), c.archive ? 2 : 0);
  }
}

TEST(ModbusLineFaults, ALineLostBeforeAWriteEndsTheJobAtOnceWithTheLinkFailure)
{
  // COM3 is a line of the test's own, which hangs up once the job has opened the port and before it
  // writes its first request: the write fails, not a read.
  ModbusRig rig;
  tools::PtyPair line;
  ASSERT_TRUE(line.open());
  common::IniFile(rig.dir.filePath(QStringLiteral("Quorvel.ini")))
      .writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), line.slavePath());
  rig.modbusLog.onLine = [&line](const QString &message) {
    if (message.startsWith(QStringLiteral("Соединение с выбранным COM-портом")))
      line.close();
  };
  Watchdog watchdog(rig.ctx, 30000);
  expectLinkFailure(rig, rig.run());
  EXPECT_FALSE(watchdog.fired);
  EXPECT_FALSE(line.isOpen());
  EXPECT_TRUE(rig.decoders.replies.isEmpty());
}

TEST(ModbusLineFaults, ALateAnswerIsNeverTakenForAnotherRegister)
{
  // The answer to PRESSUREB (301) comes after the answer time-out, by up to five time-outs: the job drops
  // it, or on a machine slow enough to read it within the time-out takes it for 301 itself; never for
  // another register. The clock runs twice as fast as real time, the time-out lasts 300 ms of it.
  const int answerTimeOut = 600;
  for (const sim::ModbusFraming framing : {sim::ModbusFraming::Rtu, sim::ModbusFraming::Ascii}) {
    for (const int late : {750, 1000, 2000, 3000}) {
      SCOPED_TRACE(late);
      SCOPED_TRACE(int(framing));
      StoringRig rig(ekWithFloats(), framing, 2);
      rig.ctx.gre_Settings.min_ModbusAnswerTO = answerTimeOut;
      rig.spoil(framing).addRule({Rule::Late, 300, 0, 1, false, late});
      EXPECT_EQ(rig.run(), 0);
      ASSERT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_PARAM"), 1);
      const std::string pressure = rig.value("SELECT COALESCE(PRESSUREB, -1) || '' FROM MB_EK_PARAM");
      EXPECT_TRUE(pressure == "-1.000000000000000" || pressure == "1.500000000000000") << pressure;
      EXPECT_EQ(rig.value("SELECT TEMPERATUREB || ' ' || ABSPRESSURE || ' ' || MEASPRESSURE || ' ' || TEMPERATURE "
                          "FROM MB_EK_PARAM"),
                std::string("2.500000000000000 3.500000000000000 4.500000000000000 20.50000000000000"));
      if (late >= 1000 || pressure != "1.500000000000000")
        expectModbusLine(rig, QStringLiteral("Регистр 301: ответ Modbus после таймаута отброшен: "));
    }
  }
}


struct Lateness {
  Rule::Kind kind;  // Delay: a line that holds the answer back while later ones pass; Late: a slow device
                    // whose later requests wait for it
  int ms;
};

// Late answers (answer time-out 600 ms, the clock twice as fast as real time): the row stored holds
// every value as a clean reading does, but for a late register whose answer was dropped (logged with its
// register) or asked again; a device that stays behind for four requests in a row has not answered.
void expectLateAnswersNeverStoredElsewhere(const QString &family, sim::ModbusFraming framing, const QList<int> &late,
                                           const QList<Lateness> &lateness)
{
  const QString table = family == QLatin1String("EK") ? QStringLiteral("MB_EK_PARAM") : QStringLiteral("QSONIC_PARAM");
  auto rig = [&] {
    auto r = std::make_unique<FamilyRig>(family, 2, framing);
    r->ctx.gre_Settings.min_ModbusAnswerTO = 600;
    return r;
  };
  QMap<QString, QString> reference;
  {
    auto clean = rig();
    clean->spoil(framing);
    ASSERT_EQ(clean->run(), 0);
    reference = storedRow(*clean, table);
    ASSERT_FALSE(reference.isEmpty());
  }
  for (const Lateness &l : lateness) {
    SCOPED_TRACE(l.ms);
    SCOPED_TRACE(l.kind == Rule::Delay ? "delaying line" : "slow device");
    auto r = rig();
    sim::ModbusSpoiler &spoiler = r->spoil(framing);
    for (const int reg : late)
      spoiler.addRule({l.kind, reg, 0, 1, false, l.ms});
    Watchdog watchdog(r->ctx, 120000);
    const int code = r->run();
    EXPECT_FALSE(watchdog.fired);
    const QMap<QString, QString> row = storedRow(*r, table);
    EXPECT_TRUE(code == 0 || (code == RF_UNKOWN && row.isEmpty() && l.kind == Rule::Late)) << code;
    if (code != 0)
      continue;
    ASSERT_FALSE(row.isEmpty());
    int missing = 0;
    for (auto it = reference.begin(); it != reference.end(); ++it) {
      const QString got = row.value(it.key());
      if (got == QLatin1String("NULL") && got != it.value())
        ++missing;
      else
        EXPECT_EQ(got.toStdString(), it.value().toStdString())
            << it.key().toStdString() << '\n' << r->modbusLog.entries.join(u'\n').toStdString();
    }
    EXPECT_LE(missing, late.size() * 2);  // a late register's values only (a float takes two)
    const QList<int> asked = r->spoiler->registers();
    for (const int reg : late) {
      const int shown = family == QLatin1String("EK") ? reg + 1 : reg;
      EXPECT_TRUE(logged(r->modbusLog.entries, QStringLiteral("Регистр %1: ответ Modbus после таймаута отброшен: ").arg(shown)) ||
                  asked.count(reg) > 1)
          << reg;
    }
  }
}

// One answer 0.7 to 6 s late from a delaying line, 3.8 and 6 s from a slow device.
const QList<Lateness> kOneLate{{Rule::Delay, 700},  {Rule::Delay, 1500}, {Rule::Delay, 2500}, {Rule::Delay, 3600},
                               {Rule::Delay, 3800}, {Rule::Delay, 4000}, {Rule::Delay, 5000}, {Rule::Delay, 6000},
                               {Rule::Late, 3800},  {Rule::Late, 6000}};

TEST(ModbusLineFaults, AnswersLateByAnyTimeAreNeverStoredUnderAnotherRegisterEK)
{
  expectLateAnswersNeverStoredElsewhere(QStringLiteral("EK"), sim::ModbusFraming::Rtu, {300}, kOneLate);
}

TEST(ModbusLineFaults, AnswersLateByAnyTimeAreNeverStoredUnderAnotherRegisterEKAscii)
{
  expectLateAnswersNeverStoredElsewhere(QStringLiteral("EK"), sim::ModbusFraming::Ascii, {300}, kOneLate);
}

TEST(ModbusLineFaults, AnswersLateByAnyTimeAreNeverStoredUnderAnotherRegisterQSonic)
{
  expectLateAnswersNeverStoredElsewhere(QStringLiteral("QSonic"), sim::ModbusFraming::Rtu, {400}, kOneLate);
}

TEST(ModbusLineFaults, FourLateAnswersInOneReadingAreNeverStoredUnderAnotherRegister)
{
  // Four registers of a slow device, each answered late once.
  expectLateAnswersNeverStoredElsewhere(
      QStringLiteral("EK"), sim::ModbusFraming::Rtu, {300, 308, 316, 324},
      {{Rule::Late, 700}, {Rule::Late, 1500}, {Rule::Late, 2500}, {Rule::Late, 3800}, {Rule::Late, 6000}});
}

TEST(ModbusLineFaults, ALateQSonicAnswerIsNeverTakenForTheNextRegister)
{
  // SPEEDSOUND (400) answers late; VELOCITYGAS (401) is asked next with the same register count.
  for (const int late : {1000, 3000}) {
    SCOPED_TRACE(late);
    FamilyRig rig(QStringLiteral("QSonic"), 2);
    rig.ctx.gre_Settings.min_ModbusAnswerTO = 600;
    rig.spoil().addRule({Rule::Late, 400, 0, 1, false, late});
    EXPECT_EQ(rig.run(), 0);
    ASSERT_EQ(rig.count("SELECT COUNT(*) FROM QSONIC_PARAM"), 1);
    const std::string speed = rig.value("SELECT COALESCE(SPEEDSOUND, -1) || '' FROM QSONIC_PARAM");
    EXPECT_TRUE(speed == "-1.000000000000000" || speed == "100.0000000000000") << speed;
    EXPECT_EQ(rig.value("SELECT VELOCITYGAS || ' ' || PRESSURE FROM QSONIC_PARAM"),
              std::string("100.2500000000000 100.5000000000000"));
    if (speed != "100.0000000000000")
      expectModbusLine(rig, QStringLiteral("Регистр 400: ответ Modbus после таймаута отброшен: "));
  }
}

TEST(ModbusLineFaults, ADeviceThatAlwaysAnswersLateEndsTheJobAsFailed)
{
  for (const sim::ModbusFraming framing : {sim::ModbusFraming::Rtu, sim::ModbusFraming::Ascii}) {
    SCOPED_TRACE(int(framing));
    StoringRig rig(ekWithFloats(), framing, 2);
    comm::DefaultPrompt prompt;
    rig.ctx.prompt = &prompt;
    rig.ctx.EnableConnectModbus = true;  // the page connected
    rig.ctx.gre_Settings.min_ModbusAnswerTO = 600;
    rig.spoil(framing).addRule({Rule::Late, -1, 0, -1, false, 1000});
    Watchdog watchdog(rig.ctx, 60000);
    EXPECT_EQ(rig.run(), RF_UNKOWN);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_PARAM"), 0);
    // The first register, missed, is asked again; its late answers are dropped.
    expectModbusLine(rig, QStringLiteral("Регистр 1: нет ответа Modbus, запрос повторён"));
    expectModbusLine(rig, QStringLiteral("Регистр 1: ответ Modbus после таймаута отброшен: "));
    expectModbusLine(rig, QStringLiteral("Устройство отвечает позже таймаута ответа (600 мс): ответ через "));
    EXPECT_EQ(prompt.count, 1);
    EXPECT_FALSE(rig.log.has(QStringLiteral("Считывание завершено")));
  }
}

TEST(ModbusLineFaults, ValuesOfAReadingDoNotLeakIntoTheNext)
{
  const struct {
    const char *family;
    int closing;  // register that ends a reading (as asked)
    int value;    // a register of the next reading that does not answer
    const char *stored;
  } cases[] = {
      {"EK", 819, 300,
       "SELECT COUNT(*) || ' ' || SUM(IIF(DAYBEGIN IS NULL AND PRESSUREB = 1.5, 1, 0)) || ' ' || "
       "SUM(IIF(DAYBEGIN IS NOT NULL AND PRESSUREB IS NULL AND TEMPERATUREB = 2.5, 1, 0)) FROM MB_EK_PARAM"},
      {"QSonic", 662, 400,
       "SELECT COUNT(*) || ' ' || SUM(IIF(SPEEDSOUND = 100, 1, 0)) || ' ' || "
       "SUM(IIF(SPEEDSOUND IS NULL AND VELOCITYGAS = 100.25, 1, 0)) FROM QSONIC_PARAM"},
      {"FC1", 1079, 1004,
       "SELECT COUNT(*) || ' ' || SUM(IIF(P2 > 100 AND P36 IS NULL, 1, 0)) || ' ' || "
       "SUM(IIF(P2 IS NULL AND P4 = 101, 1, 0)) FROM MB_FC_ASTR_PARAM"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.family);
    FamilyRig rig(QString::fromLatin1(c.family));
    rig.ctx.gre_Settings.min_ModbusAnswerTO = qint32(rig.clock.answerMs());
    rig.storing.stopAt = 2;
    // The first reading's last register and a value of the second answer with an exception: no value.
    sim::ModbusSpoiler &spoiler = rig.spoil();
    spoiler.addRule({Rule::Exception, c.closing, 0, 1, false, 2});
    spoiler.addRule({Rule::Exception, c.value, 1, 1, false, 2});
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.value(c.stored), std::string("2 1 1"));
  }
}

TEST(ModbusLineFaults, ExceptionsAreLoggedAndEndTheJobLikeNoAnswer)
{
  const struct {
    const char *family;
    QList<int> asked;    // registers of the requests, as sent
    int first, fourth;   // the first and the fourth of them as the page numbers them
    const char *stored;  // rows of the family's tables
  } cases[] = {
      {"EK", {0, 1, 2, 3}, 1, 4, "SELECT COUNT(*) FROM MB_EK_PARAM"},
      {"QSonic", {0, 1, 2, 3}, 0, 3,
       "SELECT (SELECT COUNT(*) FROM QSONIC_PARAM) + (SELECT COUNT(*) FROM QSONIC_PATHPARAM) FROM RDB$DATABASE"},
      {"FC1", {1000, 1004, 1006, 1010}, 1000, 1010, "SELECT COUNT(*) FROM MB_FC_ASTR_PARAM"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.family);
    FamilyRig rig(QString::fromLatin1(c.family));
    comm::DefaultPrompt prompt;
    rig.ctx.prompt = &prompt;
    rig.ctx.EnableConnectModbus = true;  // the page connected
    rig.spoil().addRule({Rule::Exception, -1, 0, -1, false, 2});
    Watchdog watchdog(rig.ctx, 30000);
    EXPECT_EQ(rig.run(), RF_UNKOWN);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(rig.spoiler->registers(), c.asked);
    for (const int reg : {c.first, c.fourth})
      expectModbusLine(rig, QStringLiteral("Регистр %1: исключение Modbus 2 (").arg(reg));
    EXPECT_EQ(prompt.count, 1);
    EXPECT_EQ(rig.count(c.stored), 0);
    EXPECT_FALSE(rig.log.has(QStringLiteral("Считывание завершено")));
  }
}

TEST(ModbusLineFaults, AnExceptionToAnArchiveBlockEndsTheArchiveAsFailed)
{
  for (const int reg : {2000, 2092}) {
    SCOPED_TRACE(reg);
    sim::ModbusContent content = sim::ModbusContent::ek();
    content.archiveRecords.clear();
    content.generateArchive(20);
    StoringRig rig(content);
    rig.ctx.ModbusTip = 3;
    rig.ctx.CheckBox1 = true;
    rig.spoil().addRule({Rule::Exception, reg, 0, 1, false, 2});
    Watchdog watchdog(rig.ctx, 30000);
    EXPECT_EQ(rig.run(), RF_READARCHIV);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(rig.spoiler->registers().last(), reg);
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), (reg - 2000) / 46);
    const QStringList &log = rig.modbusLog.entries;
    EXPECT_TRUE(logged(log, QStringLiteral("Считывание архива прервано: регистр %1: исключение Modbus 2 (").arg(reg)))
        << log.join(u'\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Считывание архива завершено")));
  }
}

TEST(ModbusLineFaults, ADeviceThatFallsSilentInAnArchiveEndsItAsFailed)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  content.archiveRecords.clear();
  content.generateArchive(20);
  StoringRig rig(content);
  comm::DefaultPrompt prompt;
  rig.ctx.prompt = &prompt;
  rig.ctx.ModbusTip = 3;
  rig.ctx.CheckBox1 = true;
  rig.spoil().addRule({Rule::Silence, 2092, 0, -1, true});
  FastSilence fast(rig);
  Watchdog watchdog(rig.ctx, 60000);
  EXPECT_EQ(rig.run(), RF_READARCHIV);
  EXPECT_FALSE(watchdog.fired);
  // The block that fell silent is asked again, never one after it; the peer may still be taking in the
  // last request when the job gives up.
  QTest::qWaitFor([&] { return rig.spoiler->registers().size() >= 2 + 3; }, 10000);
  EXPECT_EQ(rig.spoiler->registers(), (QList<int>{2000, 2046, 2092, 2092, 2092}));
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), 2);
  const QStringList &log = rig.modbusLog.entries;
  EXPECT_TRUE(logged(log, QStringLiteral("Считывание архива прервано: запись 18 (регистр 2092): устройство не отвечает, попыток 3")))
      << log.join(u'\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Считывание архива завершено")));
  EXPECT_EQ(prompt.count, 0);
}


TEST(ModbusLineFaults, AnArchiveBlockThatFailsOnceIsAskedAgain)
{
  // Blocks 3, 10 and 17 fail once each: silent, with a bad CRC, or answered a second late (a late record is
  // taken when its number is the one asked, else the block is asked again).
  const struct {
    const char *fault;
    std::function<void(ArchiveRig &, int reg)> spoil;
  } cases[] = {
      {"silence", [](ArchiveRig &rig, int reg) { rig.spoiler->addRule({Rule::Silence, reg}); }},
      {"bad CRC", [](ArchiveRig &rig, int reg) { rig.sim.addFault({sim::ModbusFault::BadCheck, 0, 1, reg}); }},
      {"late", [](ArchiveRig &rig, int reg) { rig.spoiler->addRule({Rule::Late, reg, 0, 1, false, 1000}); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    ArchiveRig rig;
    rig.spoil();
    for (const int block : {3, 10, 17})
      c.spoil(rig, 2000 + 46 * block);
    Watchdog watchdog(rig.ctx, 60000);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(rig.stored(), 24);
    if (QLatin1String(c.fault) == QLatin1String("late")) {
      EXPECT_LE(rig.spoiler->registers().size(), 24 + 3);
    } else {
      EXPECT_EQ(rig.spoiler->registers().size(), 24 + 3);
    }
    EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
  }
}

TEST(ModbusLineFaults, AnArchiveBlockAnsweredLateOnceIsReadWholeOrFails)
{
  // Block 3 (record 21) is answered 3.6 to 6 s late once, by a slow device or a line that holds the
  // answer back: the archive is read whole, or ends as failed at the block; never as read with a record
  // missing.
  const struct {
    Rule::Kind kind;
    int ms;
  } cases[] = {{Rule::Late, 3600}, {Rule::Late, 3800}, {Rule::Late, 4000}, {Rule::Late, 6000},
               {Rule::Delay, 3600}, {Rule::Delay, 4000}, {Rule::Delay, 6000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ms);
    SCOPED_TRACE(int(c.kind));
    ArchiveRig rig;
    rig.spoil().addRule({c.kind, 2000 + 46 * 3, 0, 1, false, c.ms});
    Watchdog watchdog(rig.ctx, 120000);
    const int code = rig.run();
    EXPECT_FALSE(watchdog.fired);
    const bool whole = rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено"));
    if (code == 0) {
      EXPECT_EQ(rig.stored(), 24);
      EXPECT_TRUE(whole);
    } else {
      EXPECT_EQ(code, RF_READARCHIV);
      EXPECT_FALSE(whole);
      EXPECT_TRUE(logged(rig.modbusLog.entries, QStringLiteral("Считывание архива прервано: запись 21 (регистр 2138)")))
          << rig.modbusLog.entries.join(u'\n').toStdString();
      EXPECT_EQ(rig.value("SELECT MIN(RECORDNUMBER) || ' ' || COUNT(*) FROM MB_EK_ARCHIVE"), std::string("22 3"));
    }
    // Every record stored is the device's record of that number.
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_ARCHIVE WHERE EXTRACT(HOUR FROM RECORDINGTIME) <> "
                        "MOD(RECORDNUMBER + 23, 24)"),
              0);
  }
}

TEST(ModbusLineFaults, ARecordWhoseNumberIsNotTheOneAskedIsNeverStoredAsIt)
{
  // The block of record 19 holds another record: record 20 again (a device that wrote a new record
  // meanwhile shows its previous one twice), or record 13. It is asked again, and the archive ends as
  // failed at record 19 with the records before it stored; record 13 comes from its own block only.
  for (const int shown : {20, 13}) {
    SCOPED_TRACE(shown);
    ArchiveRig rig;
    rig.sim.withDevice([shown](sim::ModbusDevice &d) {
      QByteArray &record = d.content.archiveRecords[5];
      record = d.content.archiveRecords[24 - shown];
    });
    rig.spoil();
    Watchdog watchdog(rig.ctx, 60000);
    EXPECT_EQ(rig.run(), RF_READARCHIV);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(rig.value("SELECT MIN(RECORDNUMBER) || ' ' || COUNT(*) FROM MB_EK_ARCHIVE"), std::string("20 5"));
    EXPECT_EQ(rig.spoiler->registers().mid(5), (QList<int>{2230, 2230, 2230}));
    expectModbusLine(rig, QStringLiteral("Считывание архива прервано: запись 19 (регистр 2230): получена запись %1, попыток 3")
                              .arg(shown));
    EXPECT_FALSE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
  }
}

TEST(ModbusLineFaults, AnArchiveWithAHoleEndsAsFailedAndTheNextReadFillsIt)
{
  // Block 5 (record 19) is not answered however often it is asked.
  ArchiveRig rig;
  rig.spoil().addRule({Rule::Silence, 2000 + 46 * 5, 0, readout::TModbusPoll::kArchiveAttempts});
  Watchdog watchdog(rig.ctx, 60000);
  {
    FastSilence fast(rig);
    EXPECT_EQ(rig.run(), RF_READARCHIV);
  }
  EXPECT_FALSE(watchdog.fired);
  EXPECT_EQ(rig.value("SELECT MIN(RECORDNUMBER) || ' ' || COUNT(*) FROM MB_EK_ARCHIVE"), std::string("20 5"));
  expectModbusLine(rig, QStringLiteral("Считывание архива прервано: запись 19 (регистр 2230): устройство не отвечает, попыток 3"));
  EXPECT_FALSE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
  EXPECT_EQ(rig.spoiler->registers().mid(5), (QList<int>{2230, 2230, 2230}));
  // The next read goes on at the hole and reads the archive to its end; one more adds nothing.
  EXPECT_EQ(rig.readAgain(), 0);
  EXPECT_EQ(rig.value("SELECT MIN(RECORDNUMBER) || ' ' || COUNT(*) FROM MB_EK_ARCHIVE"), std::string("1 24"));
  EXPECT_EQ(rig.readAgain(), 0);
  EXPECT_EQ(rig.count("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), 24);
  EXPECT_FALSE(watchdog.fired);
}

}  // namespace


// A stop while the archive read waits on a device that answers 2.5 s late or not at all: the operator's stop, and
// the stop of a program that also leaves its event loop (a stop signal): the wait is cut, the job ends as
// cut within a few seconds, memory flat, the records before stay and the next read goes on from them.
TEST(ModbusLineFaults, AStopWhileTheDeviceIsLateOrSilentCutsTheWait)
{
  const struct {
    const char *what;
    bool silent;
    bool loopEnded;
  } cases[] = {{"late", false, false}, {"silent", true, false}, {"late, loop ended", false, true},
               {"silent, loop ended", true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveRig rig;
    rig.ctx.gre_Settings.min_ModbusAnswerTO = 6000;  // 3 s of real time: a 2.5 s late answer is taken
    const int block = 2000 + 46 * 10;
    if (c.silent)
      rig.spoil().addRule({Rule::Silence, block, 0, -1, true});
    else
      rig.spoil().addRule({Rule::Late, block, 0, -1, true, 5000});
    Watchdog watchdog(rig.ctx, 60000);
    QElapsedTimer stopping;
    QTimer stop;
    stop.setInterval(10);
    QObject::connect(&stop, &QTimer::timeout, [&] {
      if (rig.spoiler->registers().size() <= 10 || stopping.isValid())
        return;
      stopping.start();
      QTimer::singleShot(500, [&] {
        stopping.restart();
        testsupport::resetPeakMemory();
        rig.ctx.gbo_UsrCancel = true;
        if (c.loopEnded)
          QCoreApplication::exit(0);
      });
    });
    stop.start();
    const qint64 before = testsupport::peakKb();
    const int code = rig.run();
    const qint64 took = stopping.elapsed();
    const qint64 peak = testsupport::peakKb();
    stop.stop();
    if (c.loopEnded) {  // the test's own loop is free again
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
    std::printf("Modbus stop while %s: ended %lld ms after the stop, resident memory %lld KiB, peak %lld KiB\n", c.what,
                took, before, peak);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_LT(took, 10000);
    EXPECT_LT(peak - before, 64 * 1024);
    // The page's session ends with the stop (its disconnect); the archive is not told complete.
    EXPECT_TRUE(code == 0 || code == EX_USERABORT) << code;
    EXPECT_FALSE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
    const int kept = rig.stored();
    EXPECT_GE(kept, 10);
    EXPECT_LT(kept, 24);
    rig.spoiler->clearRules();
    EXPECT_EQ(rig.readAgain(), 0);
    EXPECT_EQ(rig.stored(), 24);
  }
}
