// mmssim: a QSonic meter or FC1 flow computer speaking MMS over ISO-on-TCP on a loopback port.
//   mmssim [--config FILE] [--fc1] [--port PORT] [--info-report] [--logs-first]
// --info-report: "PI_Info" texts in an information report after a null Start response;
// --logs-first: the log journals listed before the others.
// Prints "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.

#include "mmssim/MmsSimulator.h"
#include "pty/StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
  using namespace quorvel::sim;
  QString config;
  bool fc1 = false;
  bool infoReport = false;
  bool logsFirst = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
      config = QString::fromLocal8Bit(argv[++i]);
    } else if (!std::strcmp(argv[i], "--fc1")) {
      fc1 = true;
    } else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--info-report")) {
      infoReport = true;
    } else if (!std::strcmp(argv[i], "--logs-first")) {
      logsFirst = true;
    } else {
      std::fprintf(stderr, "usage: mmssim [--config FILE] [--fc1] [--port PORT] [--info-report] [--logs-first]\n");
      return 2;
    }
  }
  MmsSimContent content = fc1 ? MmsSimContent::fc1() : MmsSimContent::qsonic();
  if (!config.isEmpty()) {
    QString error;
    if (!content.loadFile(config, &error)) {
      std::fprintf(stderr, "mmssim: %s: %s\n", qPrintable(config), qPrintable(error));
      return 1;
    }
  }
  const quorvel::tools::StopSignals stop;  // before the serving thread starts
  MmsSimulator sim(content);
  sim.withDevice([&](MmsSimDevice &d) {
    d.infoAsReport = infoReport;
    d.logJournalsFirst = logsFirst;
    return 0;
  });
  const quint16 bound = sim.start(quint16(port));
  if (!bound) {
    std::fprintf(stderr, "mmssim: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("TCP 127.0.0.1:%u\n", unsigned(bound));
  std::fflush(stdout);
  stop.wait();
  return 0;
}
