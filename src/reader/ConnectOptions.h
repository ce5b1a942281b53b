// The connection and read-out option rows of the reader's devices (Connectopt, Lis200_option), the link
// summary of the status bar, modem.ops, the parameter sets of NaborParam.ini and small conversions.
#pragma once

#include "comm/Settings.h"
#include "common/Conversions.h"
#include "readout/ReadoutHelpers.h"

#include <QString>
#include <QStringList>

#include <cstddef>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

using common::ReplaceComma;
using readout::CheckCOMPort;
using readout::CheckCOMPortNum;

// QSonic meters and FC1 flow computers (read by MMS).
bool IsMmsDeviceType(const QString &type);

// What EnsureConnectOptionRows did.
struct ConnectRowsAdded {
  bool connectopt = false;     // a Connectopt row was inserted
  bool protocolSet = false;    // an empty protocol was filled in
  bool lis200Option = false;   // a Lis200_option row was inserted
  bool any() const { return connectopt || protocolSet || lis200Option; }
};

// The default rows of a device without a Connectopt row or with an empty protocol: the missing row is
// inserted (LIS-200 defaults, or for a QSonic or FC1 the MMS defaults) or the protocol set, and a LIS-200
// device without a Lis200_option row of its type gets the default one; all in one transaction.
ConnectRowsAdded EnsureConnectOptionRows(common::FirebirdDatabase &db, qint64 devNum, const QString &type);

// The default Lis200_option row of a device (TC and TK: archives 3 and 16 on); in its own transaction
// unless the caller runs one.
void InsertDefaultLis200Option(common::FirebirdDatabase &db, qint64 devNum, const QString &type,
                               bool ownTransaction);

// AddRecordConnectOption: the default rows for every device of the quick-read captions. Returns the
// number of devices that got something.
int AddRecordConnectOption(common::FirebirdDatabase &db, const QStringList &captions);

// The link summary of the status bar's second panel for the device's protocol; sets min_LIS to 200 (a
// LIS-200 link over TCP describes itself in mst_Init). An MMS device names its address and port; a device of
// no known protocol has an empty summary.
QString CreateComSettings(const QString &protocolDev, comm::TSettings &settings);

// Bytes as upper-case hexadecimal, two digits each, in memory order.
QString VarToHex(const void *data, std::size_t size);
// Two hexadecimal digits per byte into the block, at most `size` bytes, stopping at the first pair that
// is not hexadecimal. Returns the number of bytes written.
std::size_t HexToVar(const QString &text, void *data, std::size_t size);

// Writes one modem section of modem.ops in the settings folder (with or without its final separator):
// RESETCMD, INITCMD, DIALTIMEOUT, CMDTIMEOUT, DCD, DSR, CTS from the seven values.
void SaveMSettings(const QString &iniFolder, const QString &section, const QStringList &values);

// GetNumberOfSections: the parameter sets of NaborParam.ini that fit the device, in file order (a set
// whose name holds two protocol words is listed twice); empty for a missing file.
QStringList GetNumberOfSections(const QString &iniFile, const QString &protocolDev, const QString &typeDevice,
                                bool boolQS);

}  // namespace quorvel::reader
