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

// The conversion of an upgrade run of `databaseFile`: resumed after LastCelsiusDevnum when the interrupted
// conversion of that same file left it ([Interface] LastCelsiusDatabase names the file while its conversion
// runs) and the database is not stamped with the current version yet. FinishTemperatureConversion, once the
// run has stamped the version, forgets the file. False when it was stopped before its end.
bool ConvertDatabaseTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &databaseFile,
                                          const std::function<void()> &processEvents = {},
                                          const std::function<bool()> &stopRequested = {});
void FinishTemperatureConversion();
void ConvertDeviceTemperaturesToCelsius(common::FirebirdDatabase &db, const QString &devnum);

}  // namespace quorvel::dbupgrade
