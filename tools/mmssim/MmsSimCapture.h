#pragma once

// The bytes of the simulator's connections as a capture file (pcap, Ethernet, IPv4, TCP with its opening
// handshake), so that a protocol analyser can dissect every frame of a session.

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvel::sim {

// One chunk as it went over a connection.
struct MmsSimWire {
  int connection = 0;       // 1 for the first connection of the simulator
  bool fromClient = false;  // request bytes (true) or the device's answer bytes
  QByteArray bytes;
};

// Writes the chunks as TCP segments between 127.0.0.1:50000+connection and 127.0.0.1:devicePort; false when
// the file cannot be written.
bool writeCapture(const QString &path, const QList<MmsSimWire> &wire, quint16 devicePort);

}  // namespace quorvel::sim
