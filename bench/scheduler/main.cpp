// bench_scheduler: for each device count, fills a fresh copy of the template database (embedded engine) with
// live devices (x_device and x_channel rows, a spread of hourly Int260 history, some access windows, some
// emergency dates) and runs one pass of the scheduler's steps: emergency step, fresh-data step, virtual queue,
// patching step and first planned enquiry. Prints each pass's time next to the time of plain fetches of the
// same queries' rows, and how the pass time grows from the smallest count to the largest. Pauses of the steps
// do not wait (the clock is the benchmark's own).
//
//   bench_scheduler [--devices N[,N...]] [--hours N] [--passes N]     (devices: 1000,3000,10000)
#include "platform/FirebirdEnvironment.h"
#include "platform/LocalTimeZone.h"
#include "acquisition/scheduler/AcquisitionState.h"
#include "acquisition/scheduler/AcquisitionSteps.h"
#include "acquisition/scheduler/QuorvelLivrenConnectManager.h"
#include "acquisition/scheduler/SchedulerDM.h"
#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace Qt::Literals::StringLiterals;

namespace {

// Pauses cost nothing: the figures are the database work.
class NoWaitClock : public comm::Clock {
public:
  qint64 nowMs() const override { return 0; }
  void wait(qint64) override {}
};

int argValue(const QStringList &args, const QString &name, int fallback)
{
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

void fill(common::FirebirdDatabase &db, int devices, int hours)
{
  const QDateTime now = QDateTime::currentDateTime();
  const QDate today = now.date();
  common::IBQuery device(&db), channel(&db), hour(&db);
  device.setSql(u"INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, FREQUENCY, SILENCECOUNT, TIMESLOTSTART, "
                u"TIMESLOTSTOP, ENQUERY_DATE, RECENT_START, RECENT_STOP, SWIFT_DATE) VALUES (:p1, :p2, 's', :p3, "
                u":p4, :p5, :p6, :p7, :p8, :p9, :p10)"_s);
  channel.setSql(u"INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'TCP/IP', :p1, :p2)"_s);
  hour.setSql(u"INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, GLNUM, ARCNUM) VALUES (:p1, 1, :p2, '0x8104', "
              u":p3, 1)"_s);
  common::Restart_Transaction(db);
  common::ExecIBQuery(db, u"INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'CENTRE', "
                          u"'127.0.0.1', 46000, 'Quorvel_Connect_CenterSRV')"_s);
  int gl = 0;
  for (int i = 1; i <= devices; ++i) {
    const bool windowed = i % 10 == 0;
    const QVariant slotStart = windowed ? QVariant(QDateTime(QDate(2000, 1, 1), QTime(i % 24, 0))) : QVariant();
    const QVariant slotStop = windowed ? QVariant(QDateTime(QDate(2000, 1, 1), QTime((i + 6) % 24, 0))) : QVariant();
    const QDateTime enquery = now.addSecs(-3600LL * (i % 30));
    const QVariant swift = i % 100 == 0 ? QVariant(now.addSecs(-60LL * (i % 50 + 1))) : QVariant();
    common::TransmitParamsToQuery(device, QVariantList{i, i % 3 ? u"EK270"_s : u"TC220"_s, 1 + i % 24, i % 8,
                                                       slotStart, slotStop, enquery, enquery.addDays(-2), enquery,
                                                       swift});
    device.execute();
    common::TransmitParamsToQuery(channel, QVariantList{i, 4000 + i % 16});
    channel.execute();
    // A spread of history: each device's last stored hours end between 1 and 200 days ago.
    const QDateTime last(today.addDays(-(1 + i % 200)), QTime(23, 0));
    for (int h = 0; h < hours; ++h) {
      common::TransmitParamsToQuery(hour, QVariantList{i, last.addSecs(-3600LL * h), ++gl});
      hour.execute();
    }
  }
  common::Commit_Transaction(db);
}

// The steps of one pass, in pass order; their times in milliseconds.
constexpr int kSteps = 5;
const char *const kStepNames[kSteps] = {"emergency", "fresh", "virtual queue", "patching", "first planned enquiry"};
struct StepTimes {
  double ms[kSteps] = {};
  double total() const
  {
    double t = 0;
    for (double m : ms)
      t += m;
    return t;
  }
};

StepTimes passMs(TAcquisitionState &st, TAcquisitionSteps &steps)
{
  StepTimes times;
  QElapsedTimer t;
  auto step = [&](int k, const std::function<void()> &run) {
    t.restart();
    run();
    times.ms[k] = double(t.nsecsElapsed()) / 1e6;
  };
  st.SetChannel({u"TCP/IP"_s, 0, 4003, {}, -1});
  step(0, [&] { steps.ProcessSwiftQueue(); });
  step(1, [&] { steps.TakeFirstRecentDevice(); });
  step(2, [&] { steps.PrintVirtualQueueToLog(true); });
  st.FPatchingEnabled = true;
  step(3, [&] { steps.TakeFirstPatchingDevice(); });
  step(4, [&] { steps.GetFirstPlannedEnqueryDate(SchedulerExitPeriod()); });
  return times;
}

double fetchMs(TDM &dm, qint64 &rows)
{
  QElapsedTimer t;
  t.start();
  common::Restart_Transaction(dm.IBDatabase1);
  dm.qRecentQueue1.setSql(TDM::RecentQueueSql(TRecentQueueFilter::ComPort));
  for (common::IBQuery *q : {&dm.qSwiftQueue, &dm.qRecentQueue1, &dm.qRecentVirtual, &dm.qPatchingQueue1,
                             &dm.qIdleExiteDate}) {
    dm.BindCommon(*q, SchedulerExitPeriod());
    TDM::Bind(*q, u"pPN"_s, 4003);
    rows += TDM::FetchAll(*q).size();
  }
  common::Commit_Transaction(dm.IBDatabase1);
  return double(t.nsecsElapsed()) / 1e6;
}

struct Figures {
  int devices = 0;
  double pass = 0;
  double fetch = 0;
  StepTimes steps;
};

// One device count on a database of its own; false when the database cannot be opened.
bool measure(int devices, int hours, int passes, Figures &out)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(u"scheduler.fdb"_s);
  testsupport::copyTemplateDatabase(file);
  NoWaitClock clock;
  TAcquisitionState st(nullptr, &clock);
  TDM dm;
  if (!common::OpenInterbaseDatabase(dm.IBDatabase1, file, u"SYSDBA"_s,
                                     qEnvironmentVariable("QUORVEL_DB_PASSWORD", u"masterkey"_s))) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
    return false;
  }
  QElapsedTimer fillTimer;
  fillTimer.start();
  fill(dm.IBDatabase1, devices, hours);
  std::printf("%d live devices, %lld hourly records, filled in %.1f s\n", devices, qint64(devices) * hours,
              double(fillTimer.elapsed()) / 1000);

  TQuorvelLivrenConnectManager link(st, dm);  // not connected: launches do not go out
  TAcquisitionSteps steps(st, dm, link);
  // The first pass resets silence counters of effective devices; the figures are of the passes after it.
  passMs(st, steps);
  double fetch = 0;
  StepTimes sum;
  qint64 rows = 0;
  for (int i = 0; i < passes; ++i) {
    const StepTimes pass = passMs(st, steps);
    for (int k = 0; k < kSteps; ++k)
      sum.ms[k] += pass.ms[k];
    fetch += fetchMs(dm, rows);
  }
  for (double &m : sum.ms)
    m /= passes;
  out = {devices, sum.total(), fetch / passes, sum};
  std::printf("  scheduler pass: %.1f ms (", out.pass);
  for (int k = 0; k < kSteps; ++k)
    std::printf("%s%s %.1f", k ? "; " : "", kStepNames[k], sum.ms[k]);
  std::printf(")\n");
  std::printf("  plain fetch of the same queries' rows (%lld rows a pass): %.1f ms\n", rows / passes, out.fetch);
  std::printf("  ratio pass / fetch: %.2f\n", out.fetch > 0 ? out.pass / out.fetch : 0.0);
  std::fflush(stdout);
  dm.IBDatabase1.close();
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  quorvel::platform::pinLocalTimeZone();  // as the programs do
  quorvel::platform::prepareFirebirdEnvironment(quorvel::platform::executableFolder());  // the programs' engine (SuperClassic)
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype at = args.indexOf(u"--devices"_s);
  const QString counts = at >= 0 && at + 1 < args.size() ? args[at + 1] : u"1000,3000,10000"_s;
  const int hours = argValue(args, u"--hours"_s, 24);
  const int passes = std::max(1, argValue(args, u"--passes"_s, 3));

  QList<Figures> figures;
  for (const QString &count : counts.split(u',', Qt::SkipEmptyParts)) {
    Figures f;
    if (!measure(std::max(1, count.trimmed().toInt()), hours, passes, f))
      return 1;
    figures << f;
  }
  std::printf("\npass time by device count:");
  for (const Figures &f : figures)
    std::printf(" %d: %.1f ms;", f.devices, f.pass);
  std::printf("\n");
  if (figures.size() > 1 && figures.first().pass > 0)
    std::printf("ratio pass(%d) / pass(%d): %.2f (devices x%.1f)\n", figures.last().devices, figures.first().devices,
                figures.last().pass / figures.first().pass,
                double(figures.last().devices) / figures.first().devices);
  return 0;
}
