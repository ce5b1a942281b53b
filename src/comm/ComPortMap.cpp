/*
 * Reads the settings file anew on each call and passes its port overrides to the platform's name
 * lookup; a missing file gives an empty map.
 */
#include "comm/ComPortMap.h"

#include "common/IniFile.h"

#include <QFileInfo>

namespace quorvel::comm {

platform::ComPortMap readComPortMap(const QString &iniFile)
{
  platform::ComPortMap map;
  if (iniFile.isEmpty() || !QFileInfo::exists(iniFile))
    return map;
  const common::IniDocument doc = common::IniFile(iniFile).load();
  const QString section = QStringLiteral("ComPorts");
  for (const QString &key : doc.keyNames(section)) {
    const int n = platform::comPortNumber(key);
    // Keys without a positive number are skipped; the others get a rebuilt COMn name.
    if (n > 0)
      map.insert(QStringLiteral("COM%1").arg(n), doc.value(section, key));
  }
  return map;
}

QString comPortDevicePath(const QString &portName, const QString &iniFile)
{
  return platform::comPortDevicePath(portName, readComPortMap(iniFile));
}

}  // namespace quorvel::comm
