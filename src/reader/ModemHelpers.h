// Helpers of the three places that edit a device's bus address and modem settings (the device options
// frame, the connect-with-device dialog and the new-device wizard): the address check and where each place
// finds modem.ops.
#pragma once

#include <QString>

namespace quorvel::reader {

// Digits of a device bus address.
inline constexpr int kDeviceAddressLength = 12;

// 0 for an empty text, -1 when longer than pst_Order, -3 when shorter, -2 for exactly pst_Order digits,
// otherwise the position (from 1) of the first character that is not a digit.
int CheckCipher(const QString &pst_WholeNumber, int pst_Order);

enum class TModemPlace { OptionsFrame, ConnectDialog, Wizard };
enum class TModemFileOp { Fill, Load, Save };

// The program folder's settings folder: "INI", or the folder there whose name is "ini" in any letter case.
QString ProgramIniFolder(const QString &programFolder);
// The INI folder a place works with: the dialog's fill takes the program's settings folder for an empty
// one, the wizard's fill always takes it; otherwise the folder as given.
QString ModemIniFolderOf(TModemPlace place, TModemFileOp op, const QString &iniFolder, const QString &programFolder);
// modem.ops of a place and operation, folder and file joined by exactly one separator: the dialog's load
// and save and the wizard's load use the program's settings folder, the rest the INI folder of the place.
QString ModemOpsFileOf(TModemPlace place, TModemFileOp op, const QString &iniFolder, const QString &programFolder);

}  // namespace quorvel::reader
