// tcppeer: a loopback TCP peer that prints what it receives and answers every chunk with a fixed reply.
// Usage: tcppeer <port> [reply]   (the reply may use \r \n \x02 \x03 escapes)

#include "pty/StopSignals.h"
#include "tcppeer/TcpPeer.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray unescape(const QByteArray &text) {
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'x' && i + 2 < text.size()) {
      out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tcppeer <port> [reply]\n");
    return 2;
  }
  const quorvel::tools::StopSignals stop;
  const QByteArray reply = argc > 2 ? unescape(argv[2]) : QByteArray();
  quorvel::tools::TcpPeer peer;
  const int port = peer.start(
      [&](const QByteArray &chunk) {
        std::printf("<< %s\n", chunk.toHex(' ').constData());
        std::fflush(stdout);
        return reply;
      },
      std::atoi(argv[1]));
  if (port == 0) {
    std::fprintf(stderr, "tcppeer: cannot listen\n");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  stop.wait();
  return 0;
}
