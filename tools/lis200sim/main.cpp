// lis200sim: a LIS-200 device on a pty pair or a loopback TCP port.
//   lis200sim [--config FILE] (--pty | --tcp PORT)
// Prints "PTY <slave path>" or "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.

#include "lis200sim/Lis200Simulator.h"
#include "pty/StopSignals.h"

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
    const quorvel::tools::StopSignals stop; // before the serving thread starts
    Lis200Simulator sim(content);
    if (pty) {
        const QString path = sim.startPty();
        if (path.isEmpty()) {
            std::fprintf(stderr, "lis200sim: cannot open a pty pair\n");
            return 1;
        }
        std::printf("PTY %s\n", qPrintable(path));
    } else {
        const quint16 port = sim.startTcp(quint16(tcpPort));
        if (!port) {
            std::fprintf(stderr, "lis200sim: cannot listen on 127.0.0.1:%d\n", tcpPort);
            return 1;
        }
        std::printf("TCP 127.0.0.1:%u\n", unsigned(port));
    }
    std::fflush(stdout);
    stop.wait();
    sim.stop();
    return 0;
}
