// A read-out job of the benchmarks: a program folder in a temporary folder with COM1 on the given
// serial device, the shipped archive definitions beside the benchmark, archive 3 (interval) wanted,
// the real serial driver with the system clock. Read-out files go to "arc" of the folder.
#pragma once

#include "comm/SerialDriver.h"
#include "common/IniFile.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorvel::bench {

struct BenchReadoutJob {
  BenchReadoutJob(const QString &devicePath, const QString &init, bool rdt)
      : def(QCoreApplication::applicationDirPath() + QStringLiteral("/ARCHIV.DEF")),
        serial(&comm::Clock::system(), dir.path(), nullptr), entry(ctx)
  {
    QDir(dir.path()).mkpath(QStringLiteral("arc"));
    common::IniFile(dir.filePath(QStringLiteral("Quorvel.ini")))
        .writeString(QStringLiteral("ComPorts"), QStringLiteral("COM1"), devicePath);
    ctx.gst_Path = dir.path() + u'/';
    ctx.gcl_Archiv = &def;
    ctx.gbo_WriteArcTxt = rdt;
    comm::TSettings &s = ctx.gre_Settings;
    s.mst_ArcFilePath = dir.filePath(QStringLiteral("arc")) + u'/';
    s.min_COM = 1;
    s.mst_Init = init;
    s.min_BlockSizeAll = 10;
    s.mar_ReadArc[3] = true;
    parameter.mse_ROObjects = readout::archivClassBit(readout::atInterval);
    entry.link.connectionDriver = [this](readout::ReadoutContext &) { return &serial; };
  }
  ~BenchReadoutJob() { serial.call(comm::fnEnd); }

  int run() { return entry.GetDataFromS2Dev(QString(), parameter, dev); }

  // Lines of the read-out files that contain `marker`.
  qint64 count(const QByteArray &marker) const
  {
    qint64 n = 0;
    const QDir arc(dir.filePath(QStringLiteral("arc")));
    for (const QString &f : arc.entryList(QDir::Files)) {
      QFile file(arc.filePath(f));
      if (file.open(QIODevice::ReadOnly))
        n += file.readAll().count(marker);
    }
    return n;
  }

  QTemporaryDir dir;
  readout::ReadoutContext ctx;
  readout::TArchivDef def;
  readout::TReadoutParameter parameter;
  readout::TS2DeviceInfo dev;
  comm::TSerialDriver serial;
  readout::TReadoutEntry entry;
};

}  // namespace quorvel::bench
