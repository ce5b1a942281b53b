#pragma once

#include <QString>

#include <functional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::dbupgrade {

// Stored LIS-200 temperatures above 200 (kelvin) become degrees Celsius, device by device in device number
// order, the devices up to `resumeAfter` (a device number) left out; after each device its number goes to
// [Interface] LastCelsiusDevnum and `processEvents` runs; then `stopRequested`, when true, ends it. False when
// it ended so before its last device. A failing statement stops the conversion and propagates.
bool ConvertTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents = {},
                                  const QString &resumeAfter = {}, const std::function<bool()> &stopRequested = {});

// The conversion of an upgrade run: resumed after the last device converted when an interrupted conversion
// of this very database left its mark (kept in the database itself, written with each device's rows) and the
// database is not stamped with the current version yet; otherwise from the first device. Each device is
// converted in one transaction. FinishTemperatureConversion, once the run has stamped the version, drops the
// mark. False when it was stopped before its end.
bool ConvertDatabaseTemperaturesToCelsius(common::FirebirdDatabase &db, const std::function<void()> &processEvents = {},
                                          const std::function<bool()> &stopRequested = {});
void FinishTemperatureConversion(common::FirebirdDatabase &db);
void ConvertDeviceTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &devnum);

}  // namespace quorvel::dbupgrade
