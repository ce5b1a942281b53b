// Switching a device between the LIS-200, Modbus and MMS protocols: its connection row, its Modbus or MMS
// device row, its channel numbers and the caption of its quick-read panel.
#pragma once

#include <QString>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

struct TProtocolSwitchResult {
  bool switched = false;  // the database was changed
  QString caption;        // the panel caption with the protocol word replaced
  QString protocolDev;    // the current device's protocol afterwards (unchanged when not switched)
};

// Switches the device to protocol P ("Lis200", "Modbus" or "MMS") in one transaction. Nothing happens when
// the caption of its quick-read panel (`nameQS`) already names P. A corrector switched to Modbus gets
// transfer type and bus address 1 and, when it has no Modbus device row, one with flow 1 and cleared channel
// numbers; a QSonic or FC1 switched to Modbus always loses its channel numbers; MMS gets an MMS device row
// (path 1) when none exists; back to LIS-200 the P, W, T, N channel numbers are written again. A database
// error rolls everything back and is thrown.
TProtocolSwitchResult SetNewProtocol(common::FirebirdDatabase &db, const QString &P, const QString &nameQS,
                                     const QString &panelCaption, qint64 devNum, const QString &typeDevice,
                                     const QString &protocolDev);

}  // namespace quorvel::reader
