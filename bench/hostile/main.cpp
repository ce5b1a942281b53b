// bench_hostile: reads simulated EK270s that misbehave, each over a pty through the read-out entry
// with the real clock and the stock time-outs, and prints per device the job code, the elapsed
// time, the records written and the resident memory of the process (before, peak while reading,
// growth):
//   endless  an interval archive that announces N records and never ends (blocks of 100 come round
//            again and again), once into an RDT file and once into an AGR file
//   flood    the answer to the record read is a frame that never closes (2 MB of digits)
//   ranges   a time-event instance list "(0~2000000000)" and a record count of 9,000,000,000
//
//   bench_hostile [--records N]   (N: records the endless archive announces, 20000)
#include "../BenchReadoutJob.h"
#include "lis200sim/Lis200Simulator.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace quorvel;

namespace {

qint64 residentKb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

sim::Lis200Content device()
{
  sim::Lis200Content c = sim::Lis200Content::defaultEk270();
  for (const char *a : {"1:1F1.0", "2:150.0", "3:150.0", "2:300.0", "2:301.0", "4:300.0", "4:301.0", "2:302.0",
                        "4:302.0", "7:310.0", "6:310.0", "3:0C21.0"})
    c.values[sim::Lis200Content::normalizeAddress(QLatin1String(a))] = QStringLiteral("12345.678");
  sim::Lis200Archive a;
  a.type = 17;
  a.descriptions = QStringLiteral("(GONo)(AONo)(Time)(VmT)");
  a.units = QStringLiteral("()()()(m3)");
  a.sources = QStringLiteral("(1:0)(2:0)(1:400)(4:300)");
  a.check = QStringLiteral("CRC Ok");
  sim::Lis200Content::generateRecords(a, 100, 1, QDateTime::currentDateTime().addDays(-5), 3600);
  c.archives[3] = a;
  return c;
}

struct Result {
  int code = 0;
  qint64 ms = 0, rows = 0, before = 0, peak = 0;
};

Result run(sim::Lis200Content content, bool rdt)
{
  Result r;
  sim::Lis200Simulator sim(std::move(content));
  bench::BenchReadoutJob job(sim.startPty(), QStringLiteral("9600,E,7,1"), rdt);
  job.parameter.min_Limit = 10;

  r.before = residentKb();
  std::atomic<bool> done{false};
  std::atomic<qint64> peak{r.before};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max<qint64>(peak, residentKb());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  QElapsedTimer t;
  t.start();
  r.code = job.run();
  r.ms = t.elapsed();
  done = true;
  sampler.join();
  r.peak = std::max<qint64>(peak, residentKb());
  r.rows = job.count("(CRC Ok)");
  return r;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  int records = 20000;
  for (int i = 1; i < argc; ++i)
    if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--records") && i + 1 < argc)
      records = QString::fromLocal8Bit(argv[++i]).toInt();

  sim::Lis200Content endless = device();
  endless.endlessArchives = true;
  endless.blockSize = 100;
  endless.answerSequences[QStringLiteral("3:V.A")] = QStringList{QString::number(records)};
  sim::Lis200Content flood = device();
  flood.errors[QStringLiteral("3:V.0")] = QStringLiteral("RAW:\x02") + QString(2 * 1024 * 1024, u'7');
  sim::Lis200Content ranges = device();
  ranges.values[QStringLiteral("6:21.0")] = QStringLiteral("(0~2000000000)");
  ranges.answerSequences[QStringLiteral("3:V.A")] = QStringList{QStringLiteral("9000000000")};

  const struct {
    const char *name;
    sim::Lis200Content content;
    bool rdt;
  } cases[] = {{"endless", endless, true}, {"endless", endless, false}, {"flood", flood, false}, {"ranges", ranges, false}};
  std::printf("%-8s %5s %-40s %9s %9s %12s %12s %10s\n", "device", "code", "job message", "elapsed s", "records",
              "RSS before", "RSS peak", "growth");
  for (const auto &c : cases) {
    const Result r = run(c.content, c.rdt);
    std::printf("%-8s %5d %-40s %9.2f %9lld %9lld kB %9lld kB %7lld kB\n", c.name, r.code,
                qPrintable(readout::JobMsgDecoder(r.code)), double(r.ms) / 1000.0, qlonglong(r.rows),
                qlonglong(r.before), qlonglong(r.peak), qlonglong(r.peak - r.before));
    std::fflush(stdout);
  }
  return 0;
}
