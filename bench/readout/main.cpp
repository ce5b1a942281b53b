// bench_readout: reads a simulated EK270 holding a year of hourly interval records (8760) over a pty
// through the read-out entry, at 9600 baud and at the highest speed of the identification (38400).
// Prints the bytes on the wire, the elapsed time and the throughput as a share of the line's limit
// (bits per second / 10 bytes per second), and the lines of the files written.
//
//   bench_readout [--records N] [--paced] [--rdt]
//
// A pty moves bytes as fast as both ends go; --paced holds every answer of the device back for the
// time its bytes take on the line, so the figures show the read-out on a real line.
#include "../BenchReadoutJob.h"
#include "lis200sim/Lis200Device.h"
#include "pty/PtyPeer.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutRange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace quorvel;

namespace {

struct Result {
  int code = 0;
  qint64 toDevice = 0, fromDevice = 0;
  qint64 ms = 0;
  qint64 rows = 0;
};

sim::Lis200Content yearOfRecords(char baudChar, int records)
{
  sim::Lis200Content c = sim::Lis200Content::defaultEk270();
  c.identification = QStringLiteral("/LNT") + QLatin1Char(baudChar) + QStringLiteral("EK270");
  for (const char *a : {"1:1F1.0", "2:150.0", "3:150.0", "2:300.0", "2:301.0", "4:300.0", "4:301.0", "2:302.0",
                        "4:302.0", "7:310.0", "6:310.0", "3:0C21.0"})
    c.values[sim::Lis200Content::normalizeAddress(QLatin1String(a))] = QStringLiteral("12345.678");
  sim::Lis200Archive a;
  a.type = 17;
  a.descriptions = QStringLiteral("(GONo)(AONo)(Time)(VmT)(Event)");
  a.units = QStringLiteral("()()()(m3)()");
  a.sources = QStringLiteral("(1:0)(2:0)(1:400)(4:300)(1:0)");
  sim::Lis200Content::generateRecords(a, records, 1, QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 3600);
  c.archives[3] = a;
  return c;
}

Result run(char baudChar, int bps, int records, bool paced, bool rdt)
{
  Result r;
  sim::Lis200Device device(yearOfRecords(baudChar, records));
  std::atomic<qint64> in{0}, out{0};
  tools::PtyPeer peer;
  const QString path = peer.start([&](char b) {
    ++in;
    QByteArray answer = device.feed(QByteArray(1, b));
    out += answer.size();
    if (paced && !answer.isEmpty())
      std::this_thread::sleep_for(std::chrono::microseconds(qint64(answer.size()) * 10 * 1000000 / bps));
    return answer;
  });
  bench::BenchReadoutJob job(path, QStringLiteral("300,E,7,1"), rdt);
  job.parameter.men_ArrRORange[3] = readout::roInterval;
  job.ctx.gre_Parameter.mdo_ArrValue[3] = readout::ValueOfDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
  job.ctx.gre_Parameter.mdo_ArrValueHigh[3] = readout::ValueOfDateTime(QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
  QElapsedTimer t;
  t.start();
  r.code = job.run();
  r.ms = t.elapsed();
  peer.waitIdle();
  r.toDevice = in;
  r.fromDevice = out;
  r.rows = job.count("\r\n");
  peer.stop();
  return r;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  int records = 8760;
  bool paced = false, rdt = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--records") && i + 1 < argc)
      records = QString::fromLocal8Bit(argv[++i]).toInt();
    else if (a == QLatin1String("--paced"))
      paced = true;
    else if (a == QLatin1String("--rdt"))
      rdt = true;
  }
  std::printf("read-out of %d hourly records, %s file, %s pty\n", records, rdt ? "RDT" : "AGR",
              paced ? "paced" : "unpaced");
  std::printf("%8s %10s %10s %10s %10s %12s %14s %8s %6s %8s\n", "bps", "to dev", "from dev", "bytes", "elapsed s",
              "bytes/s", "line limit B/s", "ratio", "code", "lines");
  const struct {
    char baudChar;
    int bps;
  } speeds[] = {{'5', 9600}, {'7', 38400}};
  for (const auto &sp : speeds) {
    const Result r = run(sp.baudChar, sp.bps, records, paced, rdt);
    const qint64 bytes = r.toDevice + r.fromDevice;
    const double secs = double(r.ms) / 1000.0;
    const double rate = secs > 0 ? double(bytes) / secs : 0;
    const double limit = sp.bps / 10.0;
    std::printf("%8d %10lld %10lld %10lld %10.2f %12.0f %14.0f %8.3f %6d %8lld\n", sp.bps, qlonglong(r.toDevice),
                qlonglong(r.fromDevice), qlonglong(bytes), secs, rate, limit, rate / limit, r.code, qlonglong(r.rows));
    std::fflush(stdout);
  }
  return 0;
}
