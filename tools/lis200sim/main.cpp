// lis200sim: a LIS-200 device on a pty pair or a loopback TCP port.
//   lis200sim [--config FILE] (--pty | --tcp PORT)
// Prints "PTY <slave path>" or "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.

#include "lis200sim/Lis200Simulator.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    using namespace quorvel::sim;
    QString config;
    bool pty = false;
    int tcpPort = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
            config = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--pty"))
            pty = true;
        else if (!std::strcmp(argv[i], "--tcp") && i + 1 < argc)
            tcpPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: lis200sim [--config FILE] (--pty | --tcp PORT)\n");
            return 2;
        }
    }
    if (pty == (tcpPort >= 0)) {
        std::fprintf(stderr, "lis200sim: give exactly one of --pty and --tcp PORT\n");
        return 2;
    }
    Lis200Content content = Lis200Content::defaultEk270();
    if (!config.isEmpty()) {
        content = Lis200Content();
        QString error;
        if (!content.loadFile(config, &error)) {
            std::fprintf(stderr, "lis200sim: %s\n", qPrintable(error));
            return 1;
        }
    }
    Lis200Simulator sim(content);
    return quorvel::tools::servePeer(sim, [&] { return sim.startPty(); }, pty ? -1 : tcpPort, "lis200sim");
}
