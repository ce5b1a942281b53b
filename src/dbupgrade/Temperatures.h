#pragma once

#include <QString>

#include <functional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::dbupgrade {

// Stored LIS-200 temperatures above 200 (kelvin) become degrees Celsius, device by device in device number
// order; after each device its number goes to [Interface] LastCelsiusDevnum and `processEvents` runs.
// A failing statement stops the conversion and propagates.
void ConvertTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents = {});
void ConvertDeviceTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &devnum);

}  // namespace quorvel::dbupgrade
