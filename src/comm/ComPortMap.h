// COM port names resolved through the [ComPorts] section of Quorvel.ini (COMn=device path).
#pragma once

#include "platform/ComPorts.h"

#include <QString>

namespace quorvel::comm {

// The COMn -> device overrides of the settings file.
platform::ComPortMap readComPortMap(const QString &iniFile);
// Device path of a port name with the overrides of the settings file.
QString comPortDevicePath(const QString &portName, const QString &iniFile);

}  // namespace quorvel::comm
