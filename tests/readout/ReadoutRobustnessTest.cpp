// The read-out against devices that misbehave as real ones do (no count, archives that never end,
// answers that are no telegrams, huge ranges, a port that vanishes) and against an interrupted job:
// clear job codes, files that stay verifiable, nothing written into the device that was not read.
#include "ReadoutEntryTestSupport.h"

#include "RdtCheck.h"
#include "readout/ReaderLog.h"

#include <gtest/gtest.h>

#include <utility>

using namespace quorvel;
using namespace quorvel::readout;
using quorvel::testing::ReadoutRig;
using quorvel::testing::readoutDevice;
using quorvel::testing::verifyTrailers;
using quorvel::testing::TestClock;
using quorvel::testing::iecTimeouts;

namespace {

QString logText(const ReadoutRig &rig)
{
  return rig.log.lines.join(u'\n');
}

// A device with three archives of records (1, 3 and 7).
sim::Lis200Content threeArchives(int records)
{
  sim::Lis200Content c = readoutDevice(QStringLiteral("EK270"), records);
  c.archives[1] = c.archives[7] = c.archives[3];
  return c;
}

// The lines of the archive-3 section of the job's one RDT file (title, sources line, records), after the
// file's trailers are checked.
QStringList archive3Section(const ReadoutRig &rig)
{
  const QStringList rdt = rig.files(QStringLiteral("*.rdt"));
  EXPECT_EQ(rdt.size(), 1);
  if (rdt.isEmpty())
    return {};
  const QByteArray file = rig.read(rdt[0]);
  verifyTrailers(file);
  const QByteArray section = file.mid(file.indexOf("[Archive3]"));
  return QString::fromLatin1(section.left(section.indexOf("#("))).split(QStringLiteral("\r\n"));
}

// The archives in the order the job asked for their counts.
QStringList countOrders(ReadoutRig &rig)
{
  return rig.sim.orders().filter(QStringLiteral(":V.A("));
}

}  // namespace

TEST(ReadoutRobustness, AnArchiveFailingBeforeItsSectionLeavesNoTrailerOfItsOwn)
{
  // Learn the reading order, then let the count of the second archive fail.
  ReadoutRig probe(threeArchives(12));
  probe.usePty();
  probe.ctx.gbo_WriteArcTxt = true;
  ASSERT_EQ(probe.run(), 0) << logText(probe).toStdString();
  const QStringList order = countOrders(probe);
  ASSERT_EQ(order.size(), 3);
  const QString second = order[1].mid(3, order[1].indexOf(u'(') - 3);

  sim::Lis200Content content = threeArchives(12);
  content.errors[sim::Lis200Content::normalizeAddress(second)] = QStringLiteral("SILENT");
  ReadoutRig rig(content);
  rig.usePty();
  rig.ctx.gbo_WriteArcTxt = true;
  ASSERT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
  const QStringList rdt = rig.files(QStringLiteral("*.rdt"));
  ASSERT_EQ(rdt.size(), 1);
  const QByteArray file = rig.read(rdt[0]);
  // Head, device data, actual counters and the first archive: each trailer seals its own section.
  EXPECT_EQ(verifyTrailers(file), 4);
  EXPECT_FALSE(file.contains(")#("));
}

TEST(ReadoutRobustness, AnAnswerThatIsNoTelegramNeverBecomesARecord)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 12);
  content.errors[QStringLiteral("3:V.0")] = QStringLiteral("RAW:?");
  ReadoutRig rig(content);
  rig.usePty();
  rig.ctx.gbo_WriteArcTxt = true;
  EXPECT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
  for (const QString &name : rig.files(QStringLiteral("*.rdt"))) {
    const QByteArray file = rig.read(name);
    EXPECT_FALSE(file.contains("3:V.0(")) << file.constData();
    verifyTrailers(file);
  }
}

TEST(ReadoutRobustness, OverTcpAnswersKeepTheirAddressAndAllTheirBrackets)
{
  ReadoutRig rig;
  rig.useTcp();
  TestClock clock(1, TestClock::Waits::Real);  // the TCP driver's pause is all the time the device has
  rig.ctx.clock = &clock;
  rig.entry.link.iecTimeouts = iecTimeouts(clock);
  rig.ctx.gbo_WriteArcTxt = true;
  ASSERT_EQ(rig.run(), 0) << logText(rig).toStdString();
  const QStringList lines = archive3Section(rig);
  ASSERT_GT(lines.size(), 2);
  EXPECT_TRUE(lines[1].contains(QStringLiteral("(1:0)(2:0)(1:400)(4:300)"))) << lines[1].toStdString();
  EXPECT_EQ(lines.mid(2, 25), rig.archiveRecords());
  // The actual counters keep the address of each answer.
  const QByteArray file = rig.read(rig.files(QStringLiteral("*.rdt")).value(0));
  EXPECT_TRUE(file.contains("2:0300.0(1)")) << file.constData();
}

TEST(ReadoutRobustness, AnArchiveThatNeverEndsIsCutOffAfterItsCount)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 25);
  content.endlessArchives = true;
  ReadoutRig rig(content);
  rig.usePty();
  EXPECT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
  EXPECT_TRUE(logText(rig).contains(QStringLiteral("прибор передал записей больше объявленных"))) << logText(rig).toStdString();
  // 25 announced, blocks of ten, the slack is two blocks: the read stops within the fifth block.
  EXPECT_LE(rig.sim.orders().count(QStringLiteral("ACK")), 5);
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);  // the records within the count are kept
}

// The device announces five records. When it keeps sending, the job fails and its file holds no record
// beyond the five: the RDT section ends at the count and the file verifies, the AGR file has five rows. When
// it sends a few more and ends (records added while it is read), they are all kept.
TEST(ReadoutRobustness, RecordsBeyondTheCountReachTheFileOnlyWhenTheTransferEndsWell)
{
  struct Case {
    const char *name;
    int records;
    bool endless;
    int code;
    int kept;
  } cases[] = {{"endless", 5, true, RF_READARCHIV, 5}, {"three more", 8, false, 0, 8}};
  for (const Case &c : cases) {
    for (const bool rdt : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (rdt ? " RDT" : " AGR"));
      sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), c.records);
      content.endlessArchives = c.endless;
      content.answerSequences[QStringLiteral("3:V.A")] = QStringList(3, QStringLiteral("5"));
      ReadoutRig rig(content);
      rig.usePty();
      rig.ctx.gbo_WriteArcTxt = rdt;
      EXPECT_EQ(rig.run(), c.code) << logText(rig).toStdString();
      EXPECT_EQ(logText(rig).contains(QStringLiteral("прибор передал записей больше объявленных")), c.endless);
      EXPECT_FALSE(logText(rig).contains(QStringLiteral("Файл  не может быть записан"))) << logText(rig).toStdString();
      const QStringList records = rig.archiveRecords().mid(0, c.kept);
      if (rdt) {
        const QStringList lines = archive3Section(rig);
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.mid(2), records + QStringList{QString()});
      } else {
        const QStringList files = rig.files(QStringLiteral("*.AGR"));
        ASSERT_EQ(files.size(), 1);
        const QStringList rows = QString::fromLatin1(rig.read(files[0])).split(QStringLiteral("\r\n"));
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^\\d+\\t"))).size(), c.kept);
      }
    }
  }
}

TEST(ReadoutRobustness, AFloodOfBytesEndsTheArchiveWithItsCode)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 25);
  content.errors[QStringLiteral("3:V.0")] = QStringLiteral("RAW:\x02") + QString(300000, u'7');
  ReadoutRig rig(content);
  rig.usePty();
  EXPECT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
}

TEST(ReadoutRobustness, DeviceGivenRangesAreBounded)
{
  struct Case {
    const char *instances;
    bool refused;
  } cases[] = {{"(0~2000000000)", true}, {"(2~2147483647)", true}, {"(100)", true}, {"(2~4)(7)", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.instances);
    sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 5);
    content.values[QStringLiteral("6:21.0")] = QLatin1String(c.instances);
    ReadoutRig rig(content);
    rig.usePty();
    EXPECT_EQ(rig.run(), 0) << logText(rig).toStdString();
    EXPECT_EQ(logText(rig).contains(QStringLiteral("Список инстанций 6:021.0 прибора вне диапазона")), c.refused)
        << logText(rig).toStdString();
  }
  // A record count beyond any archive of the family is no count.
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 5);
  content.answerSequences[QStringLiteral("3:V.A")] = QStringList(12, QStringLiteral("9000000000"));
  ReadoutRig rig(content);
  rig.usePty();
  EXPECT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
  EXPECT_TRUE(rig.sim.orders().filter(QStringLiteral("R3 ")).isEmpty());
}

TEST(ReadoutRobustness, NoPositionIsWrittenForAnArchiveWithoutRecords)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 25);
  content.values[QStringLiteral("3:B00.0")] = QStringLiteral("1");
  content.values[QStringLiteral("3:B10.0")] = QStringLiteral("1");
  content.values[QStringLiteral("3:B20.0")] = QStringLiteral("30");  // beyond the last record
  ReadoutRig rig(content);
  rig.usePty();
  TReadoutParameter p = ReadoutRig::parameter();
  p.men_ArrRORange[3] = roWithMode;
  rig.ctx.gre_Parameter.mdo_ArrValue[3] = 1;  // "До последнего считывания"
  ASSERT_EQ(rig.run(p), 0) << logText(rig).toStdString();
  EXPECT_TRUE(rig.sim.orders().filter(QStringLiteral("W1 3:B")).isEmpty()) << rig.sim.orders().join(u'\n').toStdString();
  EXPECT_EQ(rig.sim.withDevice([](sim::Lis200Device &d) { return d.content().values.value(QStringLiteral("3:B20.0")); }),
            QStringLiteral("30"));
  EXPECT_FALSE(logText(rig).contains(QStringLiteral("Установка информации")));
}

TEST(ReadoutRobustness, APortThatVanishesIsNamedAsAPortFailure)
{
  ReadoutRig rig;
  rig.usePty();
  rig.log.onLine = [&](const QString &, const QString &m) {
    if (m == QStringLiteral("Архив 3: Идёт считывание"))
      rig.sim.stop();
  };
  EXPECT_EQ(rig.run(), RF_READARCHIV) << logText(rig).toStdString();
  EXPECT_TRUE(logText(rig).contains(QStringLiteral("Ошибка порта: "))) << logText(rig).toStdString();
  EXPECT_FALSE(logText(rig).contains(JobMsgDecoder(5)));
}

TEST(ReadoutRobustness, APortThatCannotBeOpenedIsNamedAsGiven)
{
  {
    ReadoutRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("nothing"));
    common::IniFile(rig.dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), path);
    rig.serial = std::make_unique<comm::TSerialDriver>(&rig.clock, rig.dir.path(), nullptr);
    rig.entry.link.connectionDriver = [&](ReadoutContext &) { return rig.serial.get(); };
    EXPECT_EQ(rig.run(), RF_UNKOWN);
    EXPECT_TRUE(logText(rig).contains(QStringLiteral("COM3 (%1) не доступен!").arg(path))) << logText(rig).toStdString();
  }
  {
    ReadoutRig rig;
    const quint16 port = rig.sim.startTcp();
    rig.sim.stop();  // nobody listens there any more
    rig.ctx.gre_Settings.mbo_UseWiFi = true;
    rig.ctx.gre_Settings.mst_IPadres = QStringLiteral("127.0.0.1");
    rig.ctx.gre_Settings.mst_Port = QString::number(port);
    comm::ScaledClock clock(20);
    rig.ctx.clock = &clock;
    EXPECT_EQ(rig.run(), RF_UNKOWN);
    EXPECT_TRUE(logText(rig).contains(QStringLiteral("127.0.0.1:%1 не доступен!").arg(port))) << logText(rig).toStdString();
  }
}

// Without the command file each section is told in the log and read from the addresses the processing needs.
TEST(ReadoutRobustness, AMissingCommandFileIsLoggedAndItsSectionsAreReadFromTheDevice)
{
  ReadoutRig rig;
  QFile::remove(rig.dir.filePath(QStringLiteral("ActualData.wpp")));
  rig.usePty();
  rig.ctx.gbo_WriteArcTxt = true;
  ASSERT_EQ(rig.run(), 0) << logText(rig).toStdString();
  EXPECT_EQ(rig.log.lines.filter(QStringLiteral("Нет файла команд ")).size(), 2) << logText(rig).toStdString();
  EXPECT_TRUE(logText(rig).contains(rig.dir.filePath(QStringLiteral("ActualData.wpp"))));
  const QByteArray rdt = rig.read(rig.files(QStringLiteral("*.rdt")).value(0));
  EXPECT_TRUE(rdt.contains("*[Corrector Archive]\r\n[Device data]\r\n\x02" "1:0180.0(12345678)")) << rdt.toStdString();
  EXPECT_TRUE(rdt.contains("[Actual counters]\r\n")) << rdt.toStdString();
}

// A read-out file that cannot be written ends the job with its own code, and the message names it: a
// file stands where the archive folder should be.
TEST(ReadoutRobustness, AFileThatCannotBeWrittenIsNamed)
{
  for (const bool rdt : {true, false}) {
    SCOPED_TRACE(rdt ? "RDT" : "AGR");
    ReadoutRig rig(readoutDevice(QStringLiteral("EK270"), 5));
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = rdt;
    // The archive folder is there when the job starts and gives way to a file of its name once the job runs.
    const QString taken = rig.dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(taken));
    rig.ctx.gre_Settings.mst_ArcFilePath = taken + u'/';
    rig.log.onLine = [&, lost = false](const QString &, const QString &) mutable {
      if (std::exchange(lost, true))
        return;
      QDir(taken).removeRecursively();
      QFile file(taken);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    // The job's code says the file could not be written, not that the device was silent.
    EXPECT_EQ(rig.run(), RF_FILEWRITE) << logText(rig).toStdString();
    EXPECT_EQ(JobMsgDecoder(RF_FILEWRITE), QStringLiteral("Файл считывания не может быть записан"));
    const QStringList lines = rig.log.lines.filter(QStringLiteral(" не может быть записан"));
    ASSERT_FALSE(lines.isEmpty()) << logText(rig).toStdString();
    const QString extension = rdt ? QStringLiteral(".~rdt") : QStringLiteral(".~AGR");
    for (const QString &line : lines)
      EXPECT_TRUE(line.contains(QStringLiteral("Файл ") + taken + u'/') && line.contains(extension + QStringLiteral(" не может")))
          << line.toStdString();
  }
}
