// modemsim: a scripted AT modem on a pty pair. Prints the device path to open, then serves until stopped.
// Usage: modemsim [dial result, e.g. "CONNECT 9600", BUSY, "NO CARRIER", "NO DIALTONE"] [+CSQ answer]
//                 [unsolicited line sent in command mode, e.g. RING or "+CREG: 1"] [its interval, ms (1500)]
//                 [time the dial result takes, ms (0)]

#include "modemsim/ModemSimulator.h"
#include "pty/PtyPeer.h"
#include "pty/StopSignals.h"

#include <cstdio>

int main(int argc, char **argv) {
  const quorvel::tools::StopSignals stop;
  quorvel::tools::ModemScript script;
  if (argc > 1) script.dialResult = QString::fromLocal8Bit(argv[1]);
  if (argc > 2) script.csq = QString::fromLocal8Bit(argv[2]);
  if (argc > 3) script.unsolicited = QString::fromLocal8Bit(argv[3]);
  if (argc > 4) script.unsolicitedEveryMs = QString::fromLocal8Bit(argv[4]).toLongLong();
  if (argc > 5) script.dialMs = QString::fromLocal8Bit(argv[5]).toLongLong();
  quorvel::tools::ModemSimulator modem(script);
  quorvel::tools::PtyPeer peer;
  const QString path = peer.start([&](char byte) { return modem.handle(byte); }, [&] { return modem.idle(); });
  if (path.isEmpty()) {
    std::fprintf(stderr, "modemsim: cannot open a pty pair\n");
    return 1;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  std::fflush(stdout);
  stop.wait();
  for (const QString &c : modem.commands()) std::printf("%s\n", c.toLocal8Bit().constData());
  return 0;
}
