// mmssim: a QSonic meter or FC1 flow computer speaking MMS over ISO-on-TCP on a loopback port, with the
// forms and faults of real devices as options (`mmssim --help` lists them).
// Prints "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.

#include "mmssim/MmsSimOptions.h"
#include "pty/StopSignals.h"

#include <cstdio>

int main(int argc, char **argv)
{
  using namespace quorvel::sim;
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  MmsSimOptions options;
  QString error;
  if (!parseMmsSimArguments(arguments, options, &error)) {
    std::fprintf(stderr, "mmssim: %s\n%s", qPrintable(error), qPrintable(mmsSimUsage()));
    return 2;
  }
  if (options.help) {
    std::printf("%s", qPrintable(mmsSimUsage()));
    return 0;
  }
  MmsSimContent content = options.fc1 ? MmsSimContent::fc1() : MmsSimContent::qsonic();
  if (!options.config.isEmpty() && !content.loadFile(options.config, &error)) {
    std::fprintf(stderr, "mmssim: %s: %s\n", qPrintable(options.config), qPrintable(error));
    return 1;
  }
  const quorvel::tools::StopSignals stop;  // before the serving thread starts
  MmsSimulator sim(content);
  sim.withDevice([&](MmsSimDevice &d) {
    options.applyTo(d);
    return 0;
  });
  sim.setFaults(options.faults);
  const quint16 bound = sim.start(quint16(options.port));
  if (!bound) {
    std::fprintf(stderr, "mmssim: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::printf("TCP 127.0.0.1:%u\n", unsigned(bound));
  std::fflush(stdout);
  stop.wait();
  return 0;
}
