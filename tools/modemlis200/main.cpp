// modemlis200: a LIS-200 device behind a scripted AT modem on a pty pair. Prints the device path to
// open, then serves until stopped.
// Usage: modemlis200 [dial result, e.g. "CONNECT 9600", BUSY, "NO CARRIER"] [device content file]

#include "modemlis200/ModemLis200Peer.h"
#include "pty/StopSignals.h"

#include <cstdio>

int main(int argc, char **argv)
{
  const quorvel::tools::StopSignals stop;
  quorvel::tools::ModemScript script;
  if (argc > 1)
    script.dialResult = QString::fromLocal8Bit(argv[1]);
  quorvel::sim::Lis200Content content = quorvel::sim::Lis200Content::defaultEk270();
  if (argc > 2) {
    QString error;
    if (!content.loadFile(QString::fromLocal8Bit(argv[2]), &error)) {
      std::fprintf(stderr, "modemlis200: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
  }
  quorvel::tools::ModemLis200Peer peer(script, content);
  const QString path = peer.start();
  if (path.isEmpty()) {
    std::fprintf(stderr, "modemlis200: cannot open a pty pair\n");
    return 1;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  std::fflush(stdout);
  stop.wait();
  for (const QString &c : peer.modemCommands())
    std::printf("%s\n", c.toLocal8Bit().constData());
  return 0;
}
