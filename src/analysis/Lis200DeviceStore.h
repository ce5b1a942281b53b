#pragma once

// What the analysis program stores for a LIS-200 device besides its archives: the deletion of every row of a
// device number and the descriptions of the six discrete inputs.

#include "common/FirebirdDatabase.h"

#include <QString>

#include <array>
#include <functional>

namespace quorvel::analysis {

// Deletes every row the database holds for the device number, in one transaction (a failing statement
// deletes nothing and propagates); `step` runs once before and after each table.
void DeleteDeviceData(common::FirebirdDatabase &db, qint64 DevNum, const std::function<void()> &step = {});

// The alarm codes of the discrete inputs DE1..DE6 switched on, then switched off.
extern const std::array<QString, 12> kDiscreteInputAlarmCodes;
// The longest description the table keeps.
inline constexpr int kAlarmDescriptionLength = 64;

// Stores the twelve descriptions (in the order of the codes) of the device in one transaction: a row per
// code inserted or updated; a text longer than the column is cut to it. A failure stores none and propagates.
void SaveDiscreteInputDescriptions(common::FirebirdDatabase &db, qint64 devNum, const std::array<QString, 12> &texts);

}  // namespace quorvel::analysis
