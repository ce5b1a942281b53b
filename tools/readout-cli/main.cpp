// readout-cli: reads one LIS-200 device through the read-out entry into a folder.
//
//   readout-cli --port /dev/ttyUSB0 | --tcp host:port  [--speed 9600] [--format E,7,1]
//               [--address 12] [--out folder] [--rdt] [--archives 3,4] [--access 0..6 --lock code]
//               [--archiv-def ARCHIV.DEF]
//
// Prints the log of the job, the finished files and the job code with its text; exits 0 when the job
// code is 0, 1 otherwise.
#include "comm/SerialDriver.h"
#include "common/IniFile.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace quorvel;

namespace {

// Prints each log entry as kind, tab, message. The flush makes entries appear as they happen even
// when stdout is a pipe, which would otherwise be buffered in blocks.
struct ConsoleLog : comm::LogSink {
  void Write2Log(const QString &kind, const QString &message) override
  {
    std::printf("%s\t%s\n", qPrintable(kind), qPrintable(message));
    std::fflush(stdout);
  }
};

// Reports a usage or set-up error on stderr, apart from the job output on stdout. Callers return
// its 2 from main, which distinguishes a job that was never started from one that ended with a
// non-zero code (1).
int fail(const QString &message)
{
  std::fprintf(stderr, "readout-cli: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

int main(int argc, char **argv)
{
  // Must exist before the options are built, since the default of --archiv-def asks for the
  // program folder.
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Reads one LIS-200 device into RDT or AGR files."));
  p.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial device or pty."), QStringLiteral("path"));
  const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Device on host:port."), QStringLiteral("host:port"));
  const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Serial speed (9600)."), QStringLiteral("bps"),
                                 QStringLiteral("9600"));
  const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("Parity, data and stop bits (E,7,1)."),
                                  QStringLiteral("p,d,s"), QStringLiteral("E,7,1"));
  const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Device address of the sign-on."),
                                   QStringLiteral("address"));
  const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder of the read-out files (.)."),
                               QStringLiteral("folder"), QStringLiteral("."));
  const QCommandLineOption rdt(QStringLiteral("rdt"), QStringLiteral("One RDT file instead of AGR files."));
  const QCommandLineOption archives(QStringLiteral("archives"), QStringLiteral("Archives to read (all)."),
                                    QStringLiteral("list"));
  const QCommandLineOption access(QStringLiteral("access"), QStringLiteral("Access level 0..6 (0: no lock)."),
                                  QStringLiteral("level"), QStringLiteral("0"));
  const QCommandLineOption lock(QStringLiteral("lock"), QStringLiteral("Lock code of the access level (or the environment variable QUORVEL_LOCK_CODE, which other users cannot see)."),
                                QStringLiteral("code"), QStringLiteral("0"));
  const QCommandLineOption def(QStringLiteral("archiv-def"), QStringLiteral("Archive definitions."),
                               QStringLiteral("file"), QCoreApplication::applicationDirPath() + QStringLiteral("/ARCHIV.DEF"));
  p.addOptions({port, tcp, speed, format, address, out, rdt, archives, access, lock, def});
  // Ends the program itself after --help or on an unknown option, so the code below sees only a
  // command line that parsed.
  p.process(app);
  // Equal means both given or both missing; either way there is no single device to read.
  if (p.isSet(port) == p.isSet(tcp))
    return fail(QStringLiteral("give either --port or --tcp"));
  const QDir outDir(p.value(out));
  if (!outDir.exists())
    return fail(QStringLiteral("folder %1 does not exist").arg(p.value(out)));
  bool ok = false;
  // toInt yields 0 for text that is no number, so without the ok check a mistyped level would pass
  // as level 0.
  const int level = p.value(access).toInt(&ok);
  if (!ok || level < 0 || level > 6)
    return fail(QStringLiteral("access level must be 0..6"));

  // The COM1 -> device map lives in a private folder; the reader settings and command files
  // (QuorvelRDS.ini, ActualData.wpp, parametric.wpp) are those of the program folder.
  QTemporaryDir programDir;
  if (!programDir.isValid())
    return fail(QStringLiteral("no temporary folder"));

  ConsoleLog log;
  readout::ReadoutContext ctx;
  ctx.log = &log;
  ctx.gst_Path = QCoreApplication::applicationDirPath() + u'/';
  std::unique_ptr<readout::TArchivDef> archivDef;
  // A definition file that cannot be used ends the run here, before any connection is set up.
  try {
    archivDef = std::make_unique<readout::TArchivDef>(p.value(def));
  } catch (const readout::EArchivDefError &e) {
    return fail(e.message());
  }
  // The context gets a plain pointer; archivDef keeps ownership and has to outlive the job.
  ctx.gcl_Archiv = archivDef.get();
  ctx.gbo_WriteArcTxt = p.isSet(rdt);

  comm::TSettings &s = ctx.gre_Settings;
  // Made absolute, so the target does not depend on the working folder later on.
  s.mst_ArcFilePath = outDir.absolutePath() + u'/';
  s.min_BlockSizeAll = 10;
  s.mst_Reader = QStringLiteral("readout-cli");
  if (p.isSet(archives)) {
    // Empty parts are skipped and blanks trimmed, so "3,, 4" selects archives 3 and 4.
    for (const QString &a : p.value(archives).split(u',', Qt::SkipEmptyParts)) {
      const int n = a.trimmed().toInt(&ok);
      if (!ok || n < 1 || n > comm::kArchiveSlots)
        return fail(QStringLiteral("bad archive number %1").arg(a));
      // The archive number is the index itself, with no shift by one; the range check above
      // therefore rejects 0 and lets kArchiveSlots through as the highest entry.
      s.mar_ReadArc[size_t(n)] = true;
    }
  } else {
    s.mar_ReadArc.fill(true);
  }
  if (p.isSet(address)) {
    s.mbo_UseDevAddr = true;
    s.mst_DevAddr = p.value(address);
  }

  readout::TReadoutEntry entry(ctx);
  std::unique_ptr<comm::TSerialDriver> serial;
  if (p.isSet(tcp)) {
    const QString hostPort = p.value(tcp);
    // Splits at the last colon: "box:8000" has it at 3, giving host "box" and port "8000". A
    // result of -1 (no colon) or 0 (no host) is refused.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon <= 0)
      return fail(QStringLiteral("--tcp wants host:port"));
    s.mbo_UseWiFi = true;
    s.mst_IPadres = hostPort.left(colon);
    s.mst_Port = hostPort.mid(colon + 1);
  } else {
    // Matches the COM1 key written below, which maps this port number to the device path from the
    // command line.
    s.min_COM = 1;
    // With the defaults this gives "9600,E,7,1".
    s.mst_Init = p.value(speed) + u',' + p.value(format);
    // Written before the driver is created with the same folder, so the map is in place whenever
    // the driver looks for it. A relative --port path is resolved against the working folder
    // first.
    common::IniFile(programDir.filePath(QStringLiteral("Quorvel.ini")))
        .writeString(QStringLiteral("ComPorts"), QStringLiteral("COM1"), QFileInfo(p.value(port)).absoluteFilePath());
    serial = std::make_unique<comm::TSerialDriver>(&comm::Clock::system(), programDir.path(), nullptr);
    // Lends the driver to the job; serial stays the owner. The lambda refers to the local
    // variable, so it may be called only while main is running.
    entry.link.connectionDriver = [&](readout::ReadoutContext &) { return serial.get(); };
  }

  readout::TS2DeviceInfo dev;
  // The plain conversion relies on the 0..6 check above.
  dev.men_Access = readout::TAccess(level);
  // An explicit --lock wins over the environment variable. isSet is false for an option left at
  // its default, so the default does not hide the variable.
  dev.mst_LockVal = p.isSet(lock) ? p.value(lock) : qEnvironmentVariable("QUORVEL_LOCK_CODE");
  ctx.gcl_S2DevData = &dev;
  readout::TReadoutParameter parameter;
  // The classes are OR-ed into one mask, so a further archive class is added as one more
  // archivClassBit term.
  parameter.mse_ROObjects = readout::archivClassBit(readout::atInterval) | readout::archivClassBit(readout::atMonthly)
                            | readout::archivClassBit(readout::atLog) | readout::archivClassBit(readout::atUnkown);
  parameter.mbo_OnlyUsedArcs = true;
  parameter.min_Limit = 10;
  const int code = entry.GetDataFromS2Dev(QString(), parameter, dev);
  // Runs whatever the job code is, so files finished before a failure are listed too.
  for (const QString &file : ctx.StringlistNameFiles) {
    // The ending is compared without regard to case, and the CRC step comes before the file's line
    // is printed, so whoever reads the output learns of an RDT file only after that step.
    if (file.endsWith(QStringLiteral(".rdt"), Qt::CaseInsensitive))
      readout::AddCRCtoEndFile(ctx, file);
    std::printf("file\t%s\n", qPrintable(QDir::toNativeSeparators(file)));
  }
  std::printf("code\t%d\t%s\n", code, qPrintable(code == 0 ? QStringLiteral("OK") : readout::JobMsgDecoder(code)));
  // serial is null in a --tcp run. The end call has to come before main returns, as the driver is
  // destroyed then.
  if (serial)
    serial->call(comm::fnEnd);
  // The job code itself would not do as exit status: only its low 8 bits reach the parent process,
  // so 256 would look like success.
  return code == 0 ? 0 : 1;
}
