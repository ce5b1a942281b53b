// Link set-up of the read-out: the communication object over an AT modem, a serial port or TCP, with
// the IEC 62056-21 protocol, signed on to the device.
#pragma once

#include "readout/ReadoutEntryJob.h"

#include <QString>

namespace quorvel::readout {

// The modem link: communication object, port opened, modem created and initialised. Always true.
bool ModemInitialize(TReadoutJob &job);
// Dials entry 0 of the phone list and signs on; the device address is cleared afterwards.
void DialAndOpenConnection(TReadoutJob &job);
// Direct serial link ("COM<n>").
void OpenConnection(TReadoutJob &job);
// Direct TCP link (address and port of the settings).
void OpenConnectionTCPIP(TReadoutJob &job);

// Initialisation text of the modem: reset text, "|" and the normal text; the serial parameters text
// when the reset text is empty and the normal text is not; the reset text alone otherwise.
QString ModemInitString(const comm::TSettings &s);
// Device address of a sign-on: empty without addressing; in a multi-address read the address of the
// call in hand (`index`-th non-empty entry of the address list); otherwise the address field of the
// form in use, or the settings' address.
QString LinkDeviceAddress(const ReadoutContext &ctx, int index);
// Non-empty entries of the settings' address list.
QStringList DeviceAddressList(const comm::TSettings &s);
// Reader settings file of the program folder.
QString ReaderSettingsFile(const ReadoutContext &ctx);

}  // namespace quorvel::readout
