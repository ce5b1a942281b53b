// modbussim: a Modbus slave on a pty pair (RTU or ASCII) or a loopback TCP port (Modbus TCP).
//   modbussim [--config FILE] [--device ek|ek260|qsonic|fc1] [--ascii] (--pty | --tcp PORT)
// Prints "PTY <slave path>" or "TCP 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.

#include "modbussim/ModbusSimulator.h"

#include <cstdio>
#include <cstring>

// Bad arguments end the program with 2 and a content file that fails to load with 1, both before
// anything is opened. After that the exit code is servePeer's.
int main(int argc, char **argv)
{
    using namespace quorvel::sim;
    QString config;
    QString device = QStringLiteral("ek");
    bool pty = false;
    bool ascii = false;
    int tcpPort = -1;
    for (int i = 1; i < argc; ++i) {
        // An option with a value matches only when another word follows, so a trailing "--tcp"
        // ends in the usage message.
        if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
            config = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--device") && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--ascii"))
            ascii = true;
        else if (!std::strcmp(argv[i], "--pty"))
            pty = true;
        else if (!std::strcmp(argv[i], "--tcp") && i + 1 < argc)
            tcpPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: modbussim [--config FILE] [--device ek|ek260|qsonic|fc1] [--ascii] (--pty | --tcp PORT)\n");
            return 2;
        }
    }
    // The sides are equal when neither or both transports were given: no options give false ==
    // false, "--pty --tcp 1502" gives true == true. Port 0 passes and asks for any free port.
    if (pty == (tcpPort >= 0)) {
        std::fprintf(stderr, "modbussim: give exactly one of --pty and --tcp PORT\n");
        return 2;
    }
    ModbusContent content;
    if (device == QLatin1String("ek"))
        content = ModbusContent::ek();
    else if (device == QLatin1String("ek260"))
        content = ModbusContent::ek260();
    else if (device == QLatin1String("qsonic"))
        content = ModbusContent::qsonic();
    else if (device == QLatin1String("fc1"))
        content = ModbusContent::fc1();
    else {
        std::fprintf(stderr, "modbussim: unknown device %s\n", qPrintable(device));
        return 2;
    }
    // A content file replaces the device's content instead of adding to it. The --device name is
    // still checked first.
    if (!config.isEmpty()) {
        content = ModbusContent();
        QString error;
        if (!content.loadFile(config, &error)) {
            std::fprintf(stderr, "modbussim: %s\n", qPrintable(error));
            return 1;
        }
    }
    ModbusSimulator sim(content);
    const ModbusFraming framing = ascii ? ModbusFraming::Ascii : ModbusFraming::Rtu;
    // servePeer calls the lambda only for a pty, so the framing has no effect over TCP.
    return quorvel::tools::servePeer(sim, [&] { return sim.startPty(framing); }, pty ? -1 : tcpPort, "modbussim");
}
