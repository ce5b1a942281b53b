// COM port names of the suite ("COM3") and the serial devices they stand for on this system.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvel::platform {

// Explicit device paths per port name, keys in capitals ("COM3" -> "/dev/pts/7").
using ComPortMap = QMap<QString, QString>;

// Number n of a "COMn" name (a "\\.\" prefix and letter case are ignored); 0 for any other name.
int comPortNumber(const QString &name);

// Device path of a port name: the override for "COMn" when present, else /dev/ttyS<n-1>; a path
// ("/dev/...") is taken as it is; any other name is looked up under /dev.
QString comPortDevicePath(const QString &name, const ComPortMap &overrides = {});

// "COMn" names of the serial ports present: overrides whose device exists, then /dev/ttyS<n-1> as COMn.
QStringList availableComPorts(const ComPortMap &overrides = {});

}  // namespace quorvel::platform

namespace quorvel::platform {

// Open test of a serial device: opened without blocking, then the exclusive lock that the serial driver
// takes is tried and released again. 0: free; 5: held by another process; any other value (errno): absent.
int comPortOpenTest(const QString &devicePath);

// The ports of availableComPorts that a program can use: free, or held by another program (open test 0 or 5).
QStringList usableComPorts(const ComPortMap &overrides = {});

// A serial device held open with the serial driver's exclusive lock for as long as the object lives, so
// that no other program takes the port meanwhile. A port that cannot be opened or locked is not held.
class ComPortHold {
public:
  explicit ComPortHold(const QString &devicePath);
  ~ComPortHold();
  ComPortHold(const ComPortHold &) = delete;
  ComPortHold &operator=(const ComPortHold &) = delete;
  bool held() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};

}  // namespace quorvel::platform
