// A device behind the modem simulator on one pty: in data mode the modem passes the bytes on to the
// device, in command mode it answers them itself.
#pragma once

#include "lis200sim/Lis200Device.h"
#include "modemsim/ModemSimulator.h"
#include "pty/PtyPeer.h"

namespace quorvel::testing {

// Starts `peer` with the modem in front of the device; returns the slave path.
inline QString startModemLine(tools::PtyPeer &peer, tools::ModemSimulator &modem, sim::Lis200Device &device)
{
  return peer.start(
      [&modem, &device](char b) {
        const bool online = modem.online();
        QByteArray out = modem.handle(b);
        if (online && modem.online())
          out += modem.pass(device.feed(QByteArray(1, b)));
        return out;
      },
      [&modem] { return modem.idle(); });
}

}  // namespace quorvel::testing
