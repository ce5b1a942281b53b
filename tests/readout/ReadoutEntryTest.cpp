// The read-out entry end to end: the LIS-200 simulator read over a pty, loopback TCP and the modem
// simulator; files checked against the simulator's own records; job codes, tries and the link marker.
#include "ReadoutEntryTestSupport.h"

#include "modemsim/ModemSimulator.h"
#include "pty/PtyPeer.h"
#include "common/AtpLibrary.h"
#include "platform/AppFolder.h"
#include "platform/ComPorts.h"
#include "readout/LinkSetup.h"
#include "ModemLineSupport.h"
#include "RdtCheck.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutFiles.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "comm/Modem.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;
using namespace quorvel::readout;
using quorvel::testing::ReadoutRig;
using quorvel::testing::readoutDevice;
using quorvel::testing::TestClock;
using quorvel::testing::iecTimeouts;

namespace {

// Rows of an AGR file after its head (the lines after the three column-head lines).
QStringList agrRows(const QByteArray &file)
{
  const QStringList lines = QString::fromLatin1(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  qsizetype head = -1;
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith(u'O') && i > 0 && lines[i - 1].startsWith(u'E'))
      head = i;
  return head < 0 ? QStringList() : lines.mid(head + 1);
}

struct RdtSection {
  QString title;
  QByteArray body;  // title line through the last line, without the closing CR LF
  quint32 crc = 0;
};

// Splits an RDT file at its trailers "#(<crc>)".
QList<RdtSection> rdtSections(const QByteArray &file)
{
  QList<RdtSection> out;
  qsizetype pos = 0;
  while (pos < file.size()) {
    const qsizetype mark = file.indexOf("#(", pos);
    if (mark < 0)
      break;
    const qsizetype end = file.indexOf(')', mark);
    QByteArray body = file.mid(pos, mark - pos);
    if (!out.isEmpty() && body.startsWith("\r\n"))
      body = body.mid(2);
    body.chop(2);
    RdtSection s;
    s.body = body;
    s.title = QString::fromLatin1(body.left(body.indexOf("\r\n")));
    s.crc = file.mid(mark + 2, end - mark - 2).toUInt();
    out << s;
    pos = end + 1;
  }
  return out;
}

}  // namespace

TEST(ReadoutEntry, AgrFileOverAPtyHoldsTheDevicesRecords)
{
  ReadoutRig rig;
  rig.usePty();
  const int code = rig.run();
  ASSERT_EQ(code, 0) << rig.log.lines.join(u'\n').toStdString() << rig.sim.orders().join(u'\n').toStdString();
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_TRUE(rig.files(QStringLiteral("*~*")).isEmpty());
  const QByteArray file = rig.read(agr[0]);
  EXPECT_EQ(agrRows(file), rig.expectedRows(QStringLiteral("EK270")));
  EXPECT_TRUE(file.contains("\r\nApplVersion=" + GetApplicationVersion().toLatin1() + "\r\nApplBuildDate="
                            + GetApplicationBuildDate().toLatin1() + "\r\n"));
  EXPECT_EQ(rig.dev.archiv(3).men_State, asReadOutDone);
  EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 25);
  EXPECT_EQ(rig.dev.min_Tries, 0);
  EXPECT_FALSE(rig.boolConnect());
  EXPECT_FALSE(rig.entry.link.CommClass);
  EXPECT_TRUE(rig.ctx.StringlistNameFiles.contains(rig.dir.filePath(QStringLiteral("arc/") + agr[0])));
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Считывание завершено")));
}

// The device answers one head address with an error: the value is left out of the head with a log
// line naming the address and the error, and the archive is read on.
TEST(ReadoutEntry, ADeviceErrorToAHeadAddressLeavesThatValueOut)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 23);
  content.errors[sim::Lis200Content::normalizeAddress(QStringLiteral("1:1F1.0"))] = QStringLiteral("1");
  ReadoutRig rig(content);
  rig.usePty();
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_EQ(rig.log.lines.filter(QStringLiteral("1:1F1.0")).size(), 1) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_TRUE(rig.log.lines.contains(
      QStringLiteral("E Архив 3: прибор ответил на запрос 1:1F1.0 ошибкой (#0001), значение в заголовок не записано")))
      << rig.log.lines.join(u'\n').toStdString();
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_EQ(agrRows(rig.read(agr[0])), rig.expectedRows(QStringLiteral("EK270")));
}

TEST(ReadoutEntry, RdtFileVerifiesSectionBySectionForEk270AndEk290)
{
  for (const QString &type : {QStringLiteral("EK270"), QStringLiteral("EK290")}) {
    SCOPED_TRACE(type.toStdString());
    ReadoutRig rig(readoutDevice(type, 23));
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = true;
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    const QStringList rdt = rig.files(QStringLiteral("*.rdt"));
    ASSERT_EQ(rdt.size(), 1);
    const QByteArray file = rig.read(rdt[0]);
    const QList<RdtSection> sections = rdtSections(file);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_TRUE(sections[0].title.startsWith(QStringLiteral("[Application]")));
    EXPECT_EQ(sections[1].title, QStringLiteral("*[Corrector Archive]"));
    EXPECT_EQ(sections[2].title, QStringLiteral("[Actual counters]"));
    EXPECT_EQ(sections[3].title, QStringLiteral("[Archive3]"));
    for (const RdtSection &s : sections)
      EXPECT_EQ(s.crc, quorvel::common::CalcMemoryStreamCRC32(s.body)) << s.title.toStdString();
    // The archive section: title, source answer, then the blocks as sent (10, 10 and 3 records).
    const QStringList lines = QString::fromLatin1(sections[3].body).split(QStringLiteral("\r\n"));
    QStringList records = lines.mid(2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("(1:0)(2:0)(1:400)(4:300)")));
    EXPECT_EQ(records, rig.archiveRecords());
    EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 23);
  }
}

// A fresh program folder has no archive folder: the job makes it and writes its file there. A folder that cannot
// be made refuses the job before the device is called, saying which folder.
TEST(ReadoutEntry, TheArchiveFolderIsMadeBeforeTheJobOrTheJobIsRefused)
{
  for (const bool writeArcTxt : {true, false}) {
    SCOPED_TRACE(writeArcTxt ? "RDT" : "AGR");
    ReadoutRig rig;
    rig.usePty();
    rig.ctx.gbo_WriteArcTxt = writeArcTxt;
    const QString fresh = rig.dir.filePath(QStringLiteral("fresh/Arc"));
    rig.ctx.gre_Settings.mst_ArcFilePath = fresh + u'/';
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    EXPECT_EQ(QDir(fresh).entryList({writeArcTxt ? QStringLiteral("*.rdt") : QStringLiteral("*.AGR")}, QDir::Files).size(), 1);
  }

  ReadoutRig rig;
  rig.usePty();
  rig.ctx.gbo_WriteArcTxt = true;
  testsupport::writeBytes(rig.dir.filePath(QStringLiteral("plain")), "a file, no folder");
  const QString impossible = rig.dir.filePath(QStringLiteral("plain/Arc"));
  rig.ctx.gre_Settings.mst_ArcFilePath = impossible + u'/';
  EXPECT_EQ(rig.run(), RF_FILEWRITE);
  EXPECT_TRUE(rig.sim.orders().isEmpty()) << rig.sim.orders().join(u'\n').toStdString();
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("E Папка архива \"") + impossible + QStringLiteral("/\" не может быть создана")))
      << rig.log.lines.join(u'\n').toStdString();
}

// A build of the read-out learns the device type before the device's values are read.
TEST(ReadoutEntry, TheStepsLearnTheDeviceTypeBeforeItsValuesAreRead)
{
  struct Steps : readout::TReadoutSteps {
    std::function<QString()> orders;
    QStringList types;
    bool versionReadBefore = true;
    void DeviceTypeKnown(readout::TReadoutJob &, const QString &type) override
    {
      types << type;
      versionReadBefore = orders().contains(QStringLiteral("2:190"));
    }
  } steps;
  ReadoutRig rig(readoutDevice(QStringLiteral("EK290"), 3), &steps);
  steps.orders = [&] { return rig.sim.orders().join(u' '); };
  rig.usePty();
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_EQ(steps.types, QStringList{QStringLiteral("EK290")});
  EXPECT_FALSE(steps.versionReadBefore);
  EXPECT_TRUE(steps.orders().contains(QStringLiteral("2:190")));
}

TEST(ReadoutEntry, Ek290ParameterChannelsAroundArchive16StayReadable)
{
  // Reading order of the EK290: ..., 16 (parameter channel 1, then archive 16), 36 (channel 2).
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK290"), 12);
  sim::Lis200Archive a16 = content.archives[3];
  a16.records.clear();
  sim::Lis200Content::generateRecords(a16, 5, 1, QDateTime::currentDateTime().addSecs(-6 * 3600), 3600);
  content.archives[16] = a16;
  content.values[QStringLiteral("4:300.0")] = QStringLiteral("11.5");
  content.values[QStringLiteral("24:300.0")] = QStringLiteral("22.5");
  ReadoutRig rig(content);
  // Archive definitions that know an archive 16 of the EK290.
  QByteArray defText = quorvel::testing::readBytes(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
  defText.replace("[EK290]\r\nARCHIVS=12\r\n", "[EK290]\r\nARCHIVS=13\r\nARCHIV16=ARCHIVTYPE_INTERVAL\r\n");
  defText.replace("[EK290]\nARCHIVS=12\n", "[EK290]\nARCHIVS=13\nARCHIV16=ARCHIVTYPE_INTERVAL\n");
  QFile defFile(rig.dir.filePath(QStringLiteral("ARCHIV.DEF")));
  ASSERT_TRUE(defFile.open(QIODevice::WriteOnly));
  defFile.write(defText);
  defFile.close();
  TArchivDef def(defFile.fileName());
  rig.ctx.gcl_Archiv = &def;
  rig.usePty();
  rig.ctx.gbo_WriteArcTxt = true;
  rig.ctx.gre_Settings.mar_ReadArc[16] = true;
  QFile wpp(rig.dir.filePath(QStringLiteral("parametric.wpp")));
  ASSERT_TRUE(wpp.open(QIODevice::WriteOnly));
  wpp.write("#[Flow1]$EK290_1;2.11\r\n#<V1>\r\nR1 4:300.0\r\n#[Flow2]$EK290_2;2.11\r\n#<V2>\r\nR1 24:300.0\r\n");
  wpp.close();
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  ASSERT_EQ(rig.ctx.StringlistNameFiles.size(), 1);
  const QString done = rig.ctx.StringlistNameFiles[0];
  ASSERT_FALSE(CRC16Files(done, true).isEmpty());
  QByteArray body;
  EXPECT_EQ(quorvel::testing::verifyTrailers(quorvel::testing::readBytes(done), &body), 7);
  const QList<RdtSection> sections = rdtSections(body);
  QStringList titles;
  for (const RdtSection &sec : sections)
    titles << sec.title;
  ASSERT_EQ(titles.join(u'|').toStdString(), "[Application] |*[Corrector Archive]|[Actual counters]|[Archive3]|"
                                              "[Device Param]|[Archive16]|[Device Param]")
      << rig.log.lines.join(u'\n').toStdString();
  EXPECT_TRUE(sections[4].body.contains("\x02" "4:0300.0(11.5)\x03"));
  EXPECT_TRUE(sections[6].body.contains("\x02" "24:0300.0(22.5)\x03"));
  EXPECT_EQ(QString::fromLatin1(sections[5].body).split(QStringLiteral("\r\n")).mid(2), rig.archiveRecords(16));
}

TEST(ReadoutEntry, ReadsOverLoopbackTcp)
{
  ReadoutRig rig;
  rig.useTcp();
  TestClock clock(1, TestClock::Waits::Real);  // the TCP driver's pause is all the time the device has
  rig.ctx.clock = &clock;
  rig.entry.link.iecTimeouts = iecTimeouts(clock);
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString() << rig.sim.orders().join(u'\n').toStdString();
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_EQ(agrRows(rig.read(agr[0])), rig.expectedRows(QStringLiteral("EK270")));
  EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 25);
  EXPECT_FALSE(rig.boolConnect());  // a TCP link never sets the marker
}

TEST(ReadoutEntry, ReadsOverLoopbackTcpInTheMultiBlockMode)
{
  // The device answers each block whole; the driver hands on the answer (the raw buffer for the
  // EK280 family) and counts the records by their check marks.
  for (const QString &type : {QStringLiteral("EK270"), QStringLiteral("EK280")}) {
    SCOPED_TRACE(type.toStdString());
    ReadoutRig rig(readoutDevice(type, 25));
    rig.useTcp();
    TestClock clock(1, TestClock::Waits::Real);
    rig.ctx.clock = &clock;
    rig.entry.link.iecTimeouts = iecTimeouts(clock);
    rig.ctx.TypeDevice = type;
    // The page switches the mode on for the archive read of an open link.
    rig.log.onLine = [&](const QString &, const QString &m) {
      if (m.startsWith(QStringLiteral("Пользователем запрошены архивы")))
        rig.ctx.bReadArchiveMoreBlokRead = true;
    };
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString() << rig.sim.orders().join(u'\n').toStdString();
    const QStringList agr = rig.files(QStringLiteral("*.AGR"));
    ASSERT_EQ(agr.size(), 1);
    EXPECT_EQ(agrRows(rig.read(agr[0])), rig.archiveRecords());  // rows as the device sent them
    EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 25);
    EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Архив 3: Считано строк 25"))) << rig.log.lines.join(u'\n').toStdString();
    EXPECT_FALSE(rig.ctx.gre_Settings.mar_ReadArcOut[3]);  // complete: not read again by a later try
    EXPECT_EQ(rig.sim.orders().count(QStringLiteral("ACK")), 3);  // three blocks, none asked again
  }
}

namespace {

// The serial port's carrier line, which a pty does not have: up until the test drops it.
class CarrierSerial : public comm::TSerialDriver {
public:
  using TSerialDriver::TSerialDriver;
  std::atomic<bool> carrier{true};
  std::function<bool()> modemCarrier;  // the carrier line follows the modem's carrier when set

protected:
  bool modemLines(unsigned &lines) override
  {
    const bool up = carrier && (!modemCarrier || modemCarrier());
    lines = comm::msCheckCTS | comm::msCheckDSR | (up ? comm::msCheckDCD : 0u);
    return true;
  }
};

// The simulated device behind the modem simulator on a pty as COM3.
struct ModemRig {
  explicit ModemRig(ReadoutRig &r)
      : rig(r), modem({}, [&r] { return r.clock.nowMs(); }),
        device(r.sim.withDevice([](sim::Lis200Device &d) { return d.content(); }))
  {
    const QString path = quorvel::testing::startModemLine(peer, modem, device);
    common::IniFile(rig.dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), path);
    serial = new CarrierSerial(&rig.clock, rig.dir.path(), nullptr);
    rig.serial.reset(serial);
    rig.entry.link.connectionDriver = [this](ReadoutContext &) { return serial; };
    TSettings &s = rig.ctx.gre_Settings;
    s.mbo_ViaModem = true;
    s.mar_Phones[0] = QStringLiteral(" 0123456 ");
    s.mst_ResetString = QStringLiteral("Z");  // modem.ops commands: the modem puts "AT" in front
    s.mst_Normal = QStringLiteral("&F");
    s.mst_Init = QStringLiteral("19200,N,8,1");
    s.min_Timeout = int(r.clock.answerMs());
    s.min_InitTimeOut = int(r.clock.answerMs());
    s.min_DialTimeOut = int(2 * r.clock.answerMs());
  }
  ~ModemRig() { peer.stop(); }

  ReadoutRig &rig;
  tools::ModemSimulator modem;
  sim::Lis200Device device;
  tools::PtyPeer peer;
  CarrierSerial *serial = nullptr;  // owned by the rig
};

}  // namespace

TEST(ReadoutEntry, ReadsThroughTheModem)
{
  ReadoutRig rig;
  ModemRig m(rig);
  bool markerDuringJob = false;
  rig.log.onLine = [&](const QString &, const QString &msg) {
    if (msg.startsWith(QStringLiteral("Набор номера")))
      markerDuringJob = rig.boolConnect();
  };
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  m.peer.waitIdle();
  EXPECT_TRUE(markerDuringJob);
  EXPECT_FALSE(rig.boolConnect());
  const QStringList commands = m.modem.commands();
  EXPECT_EQ(commands.mid(0, 3), QStringList({"ATZ", "AT&F", "AT+COPS=3,0"}));
  EXPECT_TRUE(commands.contains(QStringLiteral("ATD0123456"))) << commands.join(u',').toStdString();
  EXPECT_TRUE(m.modem.escaped());  // "+++" after the guard time
  EXPECT_TRUE(m.modem.hungUp());
  EXPECT_EQ(commands.last(), QStringLiteral("ATH"));
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_EQ(agrRows(rig.read(agr[0])), rig.expectedRows(QStringLiteral("EK270")));
}

// A lost carrier ends the job as a cancelled connection wherever it happens: the carrier line drops,
// or the modem reports NO CARRIER during the sign-on or inside an archive. The line is hung up and the
// port released.
TEST(ReadoutEntry, ALostCarrierEndsWith206AndCountsATry)
{
  // The mode selection ends with the second LF of the call; the programming-mode telegram answers it.
  const struct {
    const char *moment;
    bool carrierLine;
    TArchivState archive3;
    std::optional<char> at;  // the modem drops the carrier after this byte of the device's data
    int occurrence;
    int answerBytes;         // bytes of the device's answer to it that still come (-1: it is not sent)
  } cases[] = {{"Выборка архива 3", true, asReadOutInProgress, {}, 1, -1},
               {"Архив 3: Старт считывания", false, asReadOutInProgress, {}, 1, -1},
               {"Активизация протокола", false, asToReadout, '!', 1, -1},  // after the sign-on request
               {"Активизация протокола", true, asToReadout, {}, 1, -1},
               {"Активизация протокола", false, asToReadout, '\n', 2, 0},     // with the mode selection
               {"Активизация протокола", false, asToReadout, '\n', 2, 5},     // inside its telegram
               {"Активизация протокола", false, asToReadout, '\n', 2, 1000},  // right after it
               {"Активизация протокола", true, asToReadout, '\n', 2, 5}};     // the carrier line drops too
  qint64 identificationTook = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.moment);
    SCOPED_TRACE(c.answerBytes);
    SCOPED_TRACE(c.carrierLine);
    ReadoutRig rig;
    ModemRig m(rig);
    rig.ctx.gre_Settings.mbo_DCD = c.carrierLine;
    if (c.carrierLine && c.at)
      m.serial->modemCarrier = [&m] { return m.modem.online(); };
    rig.log.onLine = [&](const QString &, const QString &msg) {
      if (!msg.startsWith(QString::fromUtf8(c.moment)))
        return;
      if (c.carrierLine && !c.at)
        m.serial->carrier = false;
      else
        m.modem.loseCarrier(c.at, c.occurrence, c.answerBytes);
    };
    rig.dev.min_Tries = 3;
    const qint64 begin = rig.clock.nowMs();
    EXPECT_EQ(rig.run(), RF_CONNABORT) << rig.log.lines.join(u'\n').toStdString();
    // Seen at once, not after an answer time-out: no later than a carrier lost at the identification.
    const qint64 took = rig.clock.nowMs() - begin;
    if (c.at == '!')
      identificationTook = took;
    else if (c.at == '\n')
      EXPECT_LT(took, identificationTook + rig.clock.answerMs() / 2);
    EXPECT_EQ(rig.dev.min_Tries, 2);
    if (c.archive3 == asReadOutInProgress)
      EXPECT_EQ(rig.dev.archiv(3).men_State, asReadOutInProgress);
    EXPECT_FALSE(rig.boolConnect());
    EXPECT_FALSE(rig.entry.link.CommClass);
    EXPECT_EQ(m.modem.commands().last(), QStringLiteral("ATH"));
    EXPECT_TRUE(platform::ComPortHold(m.peer.slavePath()).held());
  }
}

TEST(ReadoutEntry, InteractiveJobsFollowThePage)
{
  // The page's buttons as the read-out sees them: "Считать архивы" asks for an archive read.
  struct Page : ReaderActions {
    explicit Page(ReadoutContext &c) : ctx(c) {}
    void btnReadoutArcClick() override { ctx.gwo_ROMode = 1; }
    void btnLis200ReadSingleListPrmClick() override { ++stops; }
    ReadoutContext &ctx;
    int stops = 0;
  };
  const auto enabled = [](const HeadlessControls &c, const char *control) {
    return c.value(QStringLiteral("Lis200Readout"), QLatin1String(control), QStringLiteral("enabled")).toBool();
  };
  {
    ReadoutRig rig;
    rig.usePty();
    HeadlessControls controls;
    controls.frames << QStringLiteral("Lis200Readout");
    controls.setEnabled(QStringLiteral("Lis200Readout"), QStringLiteral("btnLis200ReadSingleListPrm"), true);
    Page page(rig.ctx);
    rig.ctx.controls = &controls;
    rig.ctx.actions = &page;
    rig.ctx.gre_Settings.mbo_Dialog = true;
    rig.log.onLine = [&](const QString &, const QString &m) {
      if (m.startsWith(QStringLiteral("Нажмите кнопку")))
        rig.ctx.Readoutready = true;  // the user presses "Считать архивы"
    };
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    EXPECT_EQ(agrRows(rig.read(rig.files(QStringLiteral("*.AGR")).value(0))), rig.expectedRows(QStringLiteral("EK270")));
    EXPECT_EQ(controls.value(QStringLiteral("Lis200Readout"), QStringLiteral("btnConnectLis200"), QStringLiteral("text")),
              QStringLiteral("Отключить"));
    EXPECT_TRUE(enabled(controls, "pnlsldngvmdfrmspntdArchivaRead"));
    EXPECT_FALSE(enabled(controls, "pnlsldngvmdfrmspntdValueRead"));
    EXPECT_EQ(page.stops, 1);  // the running list read is stopped at the end
    // The archive boxes: archive 3 read (ticked, coloured), the second-flow boxes not offered.
    EXPECT_EQ(controls.value(QStringLiteral("Lis200Readout"), QStringLiteral("chkArc3"), QStringLiteral("checkState")),
              int(Qt::Checked));
    EXPECT_EQ(controls.value(QStringLiteral("Lis200Readout"), QStringLiteral("chkArc3"), QStringLiteral("color")), 14792072);
    EXPECT_TRUE(enabled(controls, "chkArc3"));
    EXPECT_FALSE(enabled(controls, "chkArc21"));
    EXPECT_FALSE(enabled(controls, "chkArc24"));
    for (const char *button : {"btRead", "btWrite", "btExecute", "btFromFile", "btnLis200ReadAlwaysListPrm"})
      EXPECT_FALSE(enabled(controls, button)) << button;
    EXPECT_FALSE(rig.entry.link.CommClass);
  }
  {
    // Single values: the user disconnects; the job still ends with 0.
    ReadoutRig rig;
    rig.usePty();
    HeadlessControls controls;
    controls.frames << QStringLiteral("Lis200Readout");
    rig.ctx.controls = &controls;
    rig.ctx.gre_Settings.mbo_Dialog = true;
    rig.ctx.gwo_ROMode = 2;
    rig.log.onLine = [&](const QString &, const QString &m) {
      if (m == QStringLiteral("Считывание-Запись отдельных значений"))
        rig.ctx.gbo_UsrCancel = true;
    };
    EXPECT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    EXPECT_TRUE(enabled(controls, "pnlsldngvmdfrmspntdValueRead"));
    EXPECT_FALSE(enabled(controls, "pnlsldngvmdfrmspntdArchivaRead"));
    EXPECT_TRUE(rig.files(QStringLiteral("*")).isEmpty());
    EXPECT_FALSE(rig.entry.link.CommClass);
  }
}

TEST(ReadoutEntry, IdentificationJobHandsOnTypeAndNumber)
{
  struct Form : ReaderActions {
    void closeConnectWithDevice() override { ++closed; }
    int closed = 0;
  };
  for (const bool form : {true, false}) {
    ReadoutRig rig(readoutDevice(QStringLiteral("EK280R"), 5));
    rig.usePty();
    HeadlessControls controls;
    Form actions;
    rig.ctx.controls = &controls;
    rig.ctx.actions = &actions;
    rig.ctx.flagDefinitionsDevice = true;
    rig.ctx.flagConnectWithDevice = form;
    EXPECT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    EXPECT_EQ(actions.closed, 1);
    if (form) {
      EXPECT_EQ(controls.value(QStringLiteral("FormConnectWithDevice"), QStringLiteral("DevTypeConnectWithDevice"), QStringLiteral("value")),
                QStringLiteral("EK280R"));
      EXPECT_EQ(controls.value(QStringLiteral("FormConnectWithDevice"), QStringLiteral("DevNumberConnectWithDevice"), QStringLiteral("value")),
                qint64(12345678));
    } else {
      EXPECT_EQ(controls.value(QStringLiteral("EditingDevices"), QStringLiteral("cbbTip"), QStringLiteral("text")), QStringLiteral("EK280"));
      EXPECT_EQ(controls.value(QStringLiteral("EditingDevices"), QStringLiteral("edtNumberPrib"), QStringLiteral("text")),
                QStringLiteral("12345678"));
    }
    EXPECT_TRUE(rig.files(QStringLiteral("*")).isEmpty());  // no archive is read
    EXPECT_FALSE(rig.entry.link.CommClass);
  }
}

TEST(ReadoutEntry, ALinkThatCannotBeOpenedEndsWith101)
{
  ReadoutRig rig;
  common::IniFile(rig.dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), rig.dir.filePath(QStringLiteral("nothing")));
  rig.serial = std::make_unique<comm::TSerialDriver>(&rig.clock, rig.dir.path(), nullptr);
  rig.entry.link.connectionDriver = [&](ReadoutContext &) { return rig.serial.get(); };
  rig.dev.min_Tries = 3;
  EXPECT_EQ(rig.run(), RF_UNKOWN);
  EXPECT_EQ(rig.dev.min_Tries, -RF_UNKOWN);
  EXPECT_FALSE(rig.boolConnect());
  EXPECT_FALSE(rig.entry.link.CommClass);
}

TEST(ReadoutEntry, ACancelDuringTheArchiveReadEndsWith13)
{
  ReadoutRig rig;
  rig.usePty();
  rig.dev.min_Tries = 2;
  rig.log.onLine = [&](const QString &, const QString &m) {
    if (m == QStringLiteral("Архив 3: Идёт считывание"))
      rig.ctx.gbo_UsrCancel = true;
  };
  EXPECT_EQ(rig.run(), EX_USERABORT) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_FALSE(rig.ctx.gbo_UsrCancel);
  EXPECT_EQ(rig.dev.min_Tries, 2);
}

TEST(ReadoutEntry, AFailedRecordCountIsReportedNotMarkedDone)
{
  // Only a failed exchange is a read error; the device's error answer to the count is its way of
  // saying that the range holds nothing.
  ReadoutRig rig;
  rig.sim.withDevice([](sim::Lis200Device &d) { d.content().errors[QStringLiteral("3:V.A")] = QStringLiteral("SILENT"); });
  rig.usePty();
  rig.dev.min_Tries = 3;
  EXPECT_EQ(rig.run(), RF_READARCHIV);
  EXPECT_EQ(rig.dev.archiv(3).men_State, asReadOutInProgress);
  EXPECT_TRUE(rig.ctx.gre_Settings.mar_ReadArcOut[3]);
  EXPECT_EQ(rig.dev.min_Tries, 2);
  EXPECT_TRUE(rig.files(QStringLiteral("*.AGR")).isEmpty());
}

TEST(ReadoutEntry, ADeviceErrorForTheCountIsAnArchiveWithoutRecordsAndTheNextArchivesAreRead)
{
  for (const char *code : {"0103", "0004"}) {
    SCOPED_TRACE(code);
    sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 12);
    // Archive 7 is read before archive 3.
    content.archives[7] = content.archives[3];
    content.errors[QStringLiteral("7:V.A")] = QLatin1String(code);
    ReadoutRig rig(content);
    rig.usePty();
    ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
    for (const int a : {3, 7})
      EXPECT_EQ(rig.dev.archiv(a).men_State, asReadOutDone) << a;
    EXPECT_EQ(rig.sim.orders().filter(QStringLiteral("R3 ")), QStringList{QStringLiteral("R3 3:V.0(3;%1;;10)").arg(rig.log.lines.filter(QStringLiteral("Архив 3 запрошено")).value(0).section(u';', 1, 1))})
        << rig.sim.orders().join(u'\n').toStdString();
    EXPECT_EQ(rig.files(QStringLiteral("*.AGR")).size(), 1);
    EXPECT_TRUE(rig.log.lines.filter(QStringLiteral("записей нет")).size() == 1) << rig.log.lines.join(u'\n').toStdString();
  }
}

TEST(ReadoutEntry, AnArchiveFailingBeforeItsHeadLeavesNoFile)
{
  ReadoutRig rig;
  // The units of the columns refused: the head cannot be written (a refused source request is not such a
  // failure: the columns are then named by their descriptions).
  rig.sim.withDevice([](sim::Lis200Device &d) { d.content().errors[QStringLiteral("3:V.3")] = QStringLiteral("0004"); });
  rig.usePty();
  ASSERT_EQ(rig.run(), RF_COMREADERR);
  EXPECT_TRUE(rig.files(QStringLiteral("*")).isEmpty());
  EXPECT_TRUE(rig.ctx.StringlistNameFiles.isEmpty());
  // The next attempt writes the file whole, head included.
  rig.sim.withDevice([](sim::Lis200Device &d) { d.content().errors.clear(); });
  rig.ctx.gre_Settings.min_CurrentSession = 1;
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  const QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_TRUE(rig.read(agr[0]).startsWith("[DATA]\r\n"));
  EXPECT_EQ(agrRows(rig.read(agr[0])), rig.expectedRows(QStringLiteral("EK270")));
}

TEST(ReadoutEntry, ARepeatedAttemptContinuesTheSameFile)
{
  ReadoutRig rig;
  rig.sim.withDevice([](sim::Lis200Device &d) {
    d.failBlockIndex = 1;
    d.failBlockTimes = 1000;
  });
  rig.usePty();
  rig.dev.min_Tries = 3;
  ASSERT_EQ(rig.run(), RF_READARCHIV) << rig.log.lines.join(u'\n').toStdString();
  QStringList agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  const QStringList expected = rig.expectedRows(QStringLiteral("EK270"));
  EXPECT_EQ(agrRows(rig.read(agr[0])), expected.mid(0, 10));
  EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 10);
  EXPECT_EQ(rig.dev.min_Tries, 2);

  rig.sim.withDevice([](sim::Lis200Device &d) { d.failBlockTimes = 0; });
  rig.ctx.gre_Settings.min_CurrentSession = 1;
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  agr = rig.files(QStringLiteral("*.AGR"));
  ASSERT_EQ(agr.size(), 1);
  EXPECT_EQ(agrRows(rig.read(agr[0])), expected);
  EXPECT_TRUE(rig.sim.orders().contains(QStringLiteral("R3 3:V.0(2;11;;10)")));
}

TEST(ReadoutEntry, MultiAddressReadSignsOnToEachAddress)
{
  ReadoutRig rig;
  rig.usePty();
  TSettings &s = rig.ctx.gre_Settings;
  s.mbo_UseDevAddr = true;
  s.mar_DevAddrs[0] = QStringLiteral("11");
  s.mar_DevAddrs[5] = QStringLiteral("22");
  s.mar_DevAddrs[9] = QStringLiteral("33");
  EXPECT_EQ(rig.run(), EX_USERREADDEVICE);
  EXPECT_TRUE(rig.entry.link.CommClass);
  EXPECT_EQ(rig.run(), EX_USERREADDEVICE);
  EXPECT_TRUE(rig.entry.link.CommClass);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_FALSE(rig.entry.link.CommClass);
  QStringList signOns;
  for (const QString &o : rig.sim.orders())
    if (o.startsWith(QStringLiteral("/?")))
      signOns << o;
  EXPECT_EQ(signOns, (QStringList{"/?11!", "/?22!", "/?33!"}));
  EXPECT_EQ(rig.files(QStringLiteral("*.AGR")).size(), 3);  // one archive file per device
}

TEST(ReadoutEntry, JobCodesOfExceptionsAndTries)
{
  ReadoutContext ctx;
  const struct {
    std::exception_ptr e;
    int code;
  } cases[] = {
      {std::make_exception_ptr(EUserAbort()), 13},
      {std::make_exception_ptr(comm::EModemAbort(QString())), 13},
      {std::make_exception_ptr(comm::EModemNotReady(QString())), 200},
      {std::make_exception_ptr(comm::EModemInitError(QString())), 113},
      {std::make_exception_ptr(comm::EModemDialing(QString())), 201},
      {std::make_exception_ptr(comm::EModemNoConnect(QString())), 203},
      {std::make_exception_ptr(comm::EModemNoCarrier(QString())), 206},
      {std::make_exception_ptr(EWrongDevice()), 120},
      {std::make_exception_ptr(ECouldNotOpenLock()), 122},
      {std::make_exception_ptr(EBadLockCode()), 122},
      {std::make_exception_ptr(EDeviceNotDefined()), 121},
      {std::make_exception_ptr(EArchiveNotDefined()), 123},
      {std::make_exception_ptr(EWrongROMode()), 124},
      {std::make_exception_ptr(EArchiveReadErr()), 204},
      {std::make_exception_ptr(EReadOutErr()), 205},
      {std::make_exception_ptr(comm::ELinkError(QString())), 205},
      {std::make_exception_ptr(comm::TCommClassException(QString())), 101},
  };
  for (const auto &c : cases) {
    ctx.gbo_UsrCancel = true;
    EXPECT_EQ(TReadoutEntry::JobCodeOf(c.e, ctx), c.code);
    EXPECT_EQ(ctx.gbo_UsrCancel, c.code != 13);
  }
  const struct {
    int before, code, after;
  } tries[] = {{3, 0, 0}, {3, 101, -101}, {3, 206, 2}, {1, 206, -206}, {0, 204, -204}, {3, 13, 3}, {3, 301, 3}};
  for (const auto &t : tries) {
    TS2DeviceInfo dev;
    dev.min_Tries = t.before;
    TReadoutEntry::SetTries(dev, t.code);
    EXPECT_EQ(dev.min_Tries, t.after) << t.before << " " << t.code;
  }
}

TEST(LinkSetup, ModemInitialisationText)
{
  TSettings s;
  s.mst_Init = QStringLiteral("19200,N,8,1");
  s.mst_ResetString = QStringLiteral("ATZ");
  s.mst_Normal = QStringLiteral("AT&F");
  EXPECT_EQ(ModemInitString(s), QStringLiteral("ATZ|AT&F"));
  s.mst_ResetString.clear();
  EXPECT_EQ(ModemInitString(s), QStringLiteral("19200,N,8,1"));
  s.mst_ResetString = QStringLiteral("ATZ");
  s.mst_Normal.clear();
  EXPECT_EQ(ModemInitString(s), QStringLiteral("ATZ"));
}

TEST(ReadoutEntry, AnArchiveWithoutRecordsInTheRangeIsDoneWithoutAFile)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 0);
  ReadoutRig rig(content);
  rig.usePty();
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_TRUE(rig.files(QStringLiteral("*")).isEmpty());
  EXPECT_EQ(rig.dev.archiv(3).men_State, asReadOutDone);
  EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 0);
  for (const QString &o : rig.sim.orders()) {
    EXPECT_FALSE(o.startsWith(QStringLiteral("R1 3:V.2")));  // no head
    EXPECT_FALSE(o.startsWith(QStringLiteral("W1")));        // no position
  }
}

TEST(ReadoutEntry, ReadingUntilTheLastReadOutWritesThePositionBack)
{
  sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 25);
  content.values[QStringLiteral("3:B00.0")] = QStringLiteral("1");  // read mode of instance 0
  content.values[QStringLiteral("3:B10.0")] = QStringLiteral("1");  // position flag
  content.values[QStringLiteral("3:B20.0")] = QStringLiteral("20");  // last record read
  ReadoutRig rig(content);
  rig.usePty();
  TReadoutParameter p = ReadoutRig::parameter();
  p.men_ArrRORange[3] = roWithMode;
  rig.ctx.gre_Parameter.mdo_ArrValue[3] = 1;  // "До последнего считывания"
  ASSERT_EQ(rig.run(p), 0) << rig.log.lines.join(u'\n').toStdString();
  const QStringList orders = rig.sim.orders();
  EXPECT_TRUE(orders.contains(QStringLiteral("W1 3:B10.0(1)"))) << orders.join(u'\n').toStdString();
  EXPECT_TRUE(orders.contains(QStringLiteral("W1 3:B20.0(25)")));
  EXPECT_TRUE(orders.contains(QStringLiteral("W1 3:B30.0(test)")));
  EXPECT_EQ(rig.dev.archiv(3).mlo_Position, 25);
  EXPECT_TRUE(rig.dev.archiv(3).mbo_SaveROPos);
}

TEST(ReadoutEntry, AnArchiveTypeOfAnotherClassEndsTheArchive)
{
  // The interval archive noted as a monthly one (type 20): the definitions refuse it.
  // A device state kept from an earlier job holds the type (the archive list is not read again).
  ReadoutRig rig(readoutDevice(QStringLiteral("EK270"), 12));
  rig.usePty();
  rig.dev.min_cArchivs = 1;
  rig.dev.archiv(3).men_State = asToReadout;
  rig.dev.archiv(3).min_Type = 20;
  EXPECT_EQ(rig.run(), RF_ARCHIVNOTDEFINED);
  EXPECT_FALSE(rig.sim.orders().filter(QStringLiteral("R3 ")).size() > 0);
  EXPECT_FALSE(rig.log.lines.filter(QStringLiteral("Wrong archiv type ARCHIVTYPE20")).isEmpty()) << rig.log.lines.join(u'\n').toStdString();
}

TEST(ReadoutEntry, TheRangeStartsAtTheFirstGapOfTheArchiveGapLibrary)
{
  ReadoutRig rig;
  rig.usePty();
  platform::ScopedAppFolderOverride folder(rig.dir.path());
  // The stand-in library answers flow.months.(2000 + number % 20): 01.03.2018 for device 12345678.
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/libatpstub.so"),
                          rig.dir.filePath(QLatin1String(common::kAtpLibraryFileName))));
  rig.ctx.gre_Settings.mst_RORange = QStringLiteral("RO:3");
  ASSERT_EQ(rig.run(), 0) << rig.log.lines.join(u'\n').toStdString();
  EXPECT_TRUE(rig.log.lines.contains(QStringLiteral("M Автоматическая дата считывания определена: 01.03.2018")))
      << rig.log.lines.join(u'\n').toStdString();
  const QStringList orders = rig.sim.orders();
  EXPECT_TRUE(orders.contains(QStringLiteral("R1 3:V.A(3;2018-2-28,0:0:0;;10)"))) << orders.join(u'\n').toStdString();
}
