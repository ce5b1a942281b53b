// A classic reader's job against the LIS-200 simulator: a program folder with its settings files and
// ARCHIV.DEF, the simulator on a pty as COM3 (or on a loopback TCP port, or behind the modem simulator),
// and a host that records what the job asks of the window.
#pragma once

#include "classic-reader/ClassicJob.h"
#include "classic-reader/ClassicSettings.h"
#include "comm/RecordingLog.h"
#include "comm/SerialDriver.h"
#include "comm/TestClock.h"
#include "common/IniFile.h"
#include "readout/CheckSums.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutEntryTestSupport.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace quorvel::testing {

struct RecordingHost : classic_reader::TClassicHost {
  bool ConfirmPartialSelection() override
  {
    ++partialQuestions;
    return confirmPartial;
  }
  bool AskTelephone() override
  {
    ++telephoneQuestions;
    return telephoneOk;
  }
  void ResetArchiveBoxes() override { ++passes; }
  void SetStatus(const QString &text) override { status << text; }
  void DebugMessage(const QString &text) override { debugBoxes << text; }
  bool confirmPartial = true, telephoneOk = true;
  int partialQuestions = 0, telephoneQuestions = 0, passes = 0;
  QStringList status, debugBoxes;
};

// The read-out device of the read-out tests with the read-out notice the customer's level reads
// (instance 3: archive 3 is to be read).
inline sim::Lis200Content classicDevice(const QString &type = QStringLiteral("EK270"))
{
  sim::Lis200Content c = readoutDevice(type, 25);
  c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("3:B03.0"))] = QStringLiteral("3");
  return c;
}

struct ClassicRig {
  explicit ClassicRig(sim::Lis200Content content = classicDevice())
      : clock(50), sim(std::move(content)), job(ctx, host)
  {
    ctx.clock = &clock;
    ctx.gst_Path = dir.path() + u'/';
    ctx.programName = QStringLiteral("QUORVEL_RDS");
    QDir(dir.path()).mkpath(QStringLiteral("ARC"));
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"), dir.filePath(QStringLiteral("ARCHIV.DEF")));
    testsupport::writeBytes(dir.filePath(QStringLiteral("ActualData.wpp")),
                            "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\n#[Actual counters]\r\nR1 2:300.0\r\n");
    rds("CONNECT", "COM", "COM3");
    rds("CONNECT", "INITCOM", "9600,N,8,1,BIN,IGP0,TO700");
    rds("PARAM", "DIALOG", "0");
    rds("PARAM", "ARCHIV16", "0");
    rds("PARAM", "RORange", "RO:5");
    rds("CONNECT", "DIALINTERVAL", "30");
    job.prepareEntry = [this](readout::TReadoutEntry &e) {
      e.link.iecTimeouts = iecTimeouts(*linkClock);
      if (serial)
        e.link.connectionDriver = [this](readout::ReadoutContext &) { return serial.get(); };
    };
    // The job's log lines are kept as well as written.
    ctx.log = &log;
    log.onLine = [this](const QString &kind, const QString &message) {
      readout::AppendLogLine(ctx.gst_LogFile, ctx.now(), kind, message);
    };
  }
  ~ClassicRig()
  {
    if (serial)
      serial->call(comm::fnEnd);
  }

  void rds(const char *section, const char *key, const QString &value)
  {
    common::IniFile(dir.filePath(QStringLiteral("QuorvelRDS.ini"))).writeString(QLatin1String(section), QLatin1String(key), value);
  }
  void quorvelIni(const char *section, const char *key, const QString &value)
  {
    common::IniFile(dir.filePath(QStringLiteral("Quorvel.ini"))).writeString(QLatin1String(section), QLatin1String(key), value);
  }
  void usePty()
  {
    quorvelIni("ComPorts", "COM3", sim.startPty());
    serial = std::make_unique<comm::TSerialDriver>(&clock, dir.path(), nullptr);
  }
  // The simulator on a loopback TCP port; the job runs on real time (the TCP driver's pauses are the
  // device's time).
  void useTcp()
  {
    const quint16 port = sim.startTcp();
    rds("CONNECT", "UseWiFi", "1");
    rds("CONNECT", "IPadres", "127.0.0.1");
    rds("CONNECT", "Port", QString::number(port));
    ctx.clock = &realClock;
    linkClock = &realClock;
  }
  void load() { classic_reader::LoadAllSettings(ctx); }
  QStringList files(const QString &pattern) const
  {
    return QDir(dir.filePath(QStringLiteral("ARC"))).entryList({pattern}, QDir::Files, QDir::Name);
  }
  QByteArray read(const QString &name) const { return testsupport::readBytes(dir.filePath(QStringLiteral("ARC/") + name)); }

  QTemporaryDir dir;
  TestClock clock;
  TestClock *linkClock = &clock;
  TestClock realClock{1, TestClock::Waits::Real};
  RecordingLog log;
  readout::ReadoutContext ctx;
  sim::Lis200Simulator sim;
  std::unique_ptr<comm::TSerialDriver> serial;
  RecordingHost host;
  classic_reader::TClassicJob job;
};

// Every file of the job ends in CR LF "CRC " and the CRC-16/USB of the bytes before the tail.
inline void expectCrcTail(const QByteArray &bytes)
{
  const qsizetype at = bytes.lastIndexOf("\r\nCRC ");
  ASSERT_GT(at, 0);
  const QByteArray body = bytes.left(at);
  EXPECT_EQ(bytes.mid(at + 6), QByteArray::number(readout::Crc16Usb(body)));
}

}  // namespace quorvel::testing
