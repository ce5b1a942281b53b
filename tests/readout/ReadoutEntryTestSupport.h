// A read-out job against the LIS-200 simulator: context, archive definitions, device state and the
// entry, with the simulator on a pty (serial), on a loopback TCP port or behind the modem simulator.
#pragma once

#include "comm/IecDriver.h"
#include "comm/SerialDriver.h"
#include "comm/TcpDriver.h"
#include "comm/IecTestSupport.h"
#include "comm/RecordingLog.h"
#include "common/IniFile.h"
#include "lis200sim/Lis200Simulator.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace quorvel::testing {

// A device of the family with the head values the interval archive asks for and `records` hourly
// interval records in archive 3, the last one an hour ago.
inline sim::Lis200Content readoutDevice(const QString &type, int records, int blockSize = 10)
{
  Q_UNUSED(blockSize);
  return sim::Lis200Content::withHourlyRecords(type, records);
}

struct ReadoutRig {
  explicit ReadoutRig(sim::Lis200Content content = readoutDevice(QStringLiteral("EK270"), 25),
                      readout::TReadoutSteps *steps = nullptr)
      : clock(50), sim(std::move(content)), def(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF")), entry(ctx, steps)
  {
    ctx.clock = &clock;
    ctx.log = &log;
    ctx.gst_Path = dir.path() + u'/';
    QDir(dir.path()).mkpath(QStringLiteral("arc"));
    ctx.gcl_Archiv = &def;
    ctx.gcl_S2DevData = &dev;
    comm::TSettings &s = ctx.gre_Settings;
    s.mst_ArcFilePath = dir.filePath(QStringLiteral("arc")) + u'/';
    s.min_COM = 3;
    s.mst_Init = QStringLiteral("9600,N,8,1");
    s.min_BlockSizeAll = 10;
    s.min_MinDifTime = 1;
    s.min_MaxDifTime = 30;
    s.mar_ReadArc.fill(true);
    s.mar_ReadArc[16] = false;  // no parameter archive
    QFile wpp(dir.filePath(QStringLiteral("ActualData.wpp")));
    if (wpp.open(QIODevice::WriteOnly))
      wpp.write("#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\n#[Actual counters]\r\nR1 2:300.0\r\n");
    s.mst_Reader = QStringLiteral("test");
    entry.link.iecTimeouts = iecTimeouts(clock);
    dev.men_Access = readout::acNone;
  }
  ~ReadoutRig()
  {
    entry.link.CommClass.reset();
    if (serial)
      serial->call(comm::fnEnd);
  }

  // The simulator on a pty as COM3 of the program folder.
  void usePty()
  {
    const QString path = sim.startPty();
    common::IniFile ini(dir.filePath(QStringLiteral("Quorvel.ini")));
    ini.writeString(QStringLiteral("ComPorts"), QStringLiteral("COM3"), path);
    serial = std::make_unique<comm::TSerialDriver>(&clock, dir.path(), nullptr);
    entry.link.connectionDriver = [this](readout::ReadoutContext &) { return serial.get(); };
  }
  void useTcp()
  {
    const quint16 port = sim.startTcp();
    ctx.gre_Settings.mbo_UseWiFi = true;
    ctx.gre_Settings.mst_IPadres = QStringLiteral("127.0.0.1");
    ctx.gre_Settings.mst_Port = QString::number(port);
  }

  // The reader's parameter record, every archive class wanted (the simulator keeps no read-out notices).
  static readout::TReadoutParameter parameter()
  {
    readout::TReadoutParameter p;
    p.mse_ROObjects = readout::archivClassBit(readout::atInterval) | readout::archivClassBit(readout::atMonthly)
                      | readout::archivClassBit(readout::atLog) | readout::archivClassBit(readout::atUnkown);
    p.min_Limit = 10;
    return p;
  }
  int run(const readout::TReadoutParameter &p = parameter()) { return entry.GetDataFromS2Dev(QString(), p, dev); }

  // The simulator's archive-3 records as AGR rows.
  QStringList expectedRows(const QString &type, int archive = 3)
  {
    readout::TArchivDef d(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
    d.SetDeviceType(type);
    d.SetArchivNo(quint16(archive));
    const sim::Lis200Archive a = sim.withDevice([&](sim::Lis200Device &dv) { return dv.content().archives.value(archive); });
    try {
      d.SetArchivTypeNum(a.type);
    } catch (const readout::EArchivDefError &) {
    }
    // The columns as the device names them.
    d.SetDLAHeadline(a.descriptions, readout::hltDescription);
    d.SetDLAHeadline(a.units, readout::hltDimension);
    d.SetDLAHeadline(a.sources, readout::hltSource);
    QStringList rows;
    for (QString line : a.records) {
      QString ts;
      d.Convert(line, ts);
      rows << line;
    }
    return rows;
  }
  QStringList archiveRecords(int archive = 3)
  {
    return sim.withDevice([&](sim::Lis200Device &dv) { return dv.content().archives.value(archive).records; });
  }
  QStringList files(const QString &pattern) const
  {
    return QDir(dir.filePath(QStringLiteral("arc"))).entryList({pattern}, QDir::Files, QDir::Name);
  }
  QByteArray read(const QString &name) const
  {
    return testsupport::readBytes(dir.filePath(QStringLiteral("arc/") + name));
  }
  bool boolConnect() const
  {
    return common::IniFile(dir.filePath(QStringLiteral("QuorvelRDS.ini")))
               .readString(QStringLiteral("CONNECT"), QStringLiteral("BOOLCONNECT"))
           == QLatin1String("1");
  }

  QTemporaryDir dir;
  TestClock clock;
  RecordingLog log;
  readout::ReadoutContext ctx;
  sim::Lis200Simulator sim;
  std::unique_ptr<comm::TSerialDriver> serial;
  readout::TArchivDef def;
  readout::TS2DeviceInfo dev;
  readout::TReadoutEntry entry;
};

}  // namespace quorvel::testing
