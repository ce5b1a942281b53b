#pragma once

// Fillers of the datasets behind the LIS-200 device pages: the actual counters of a year, the histories of
// the gas characteristics and of the alarm and warning limits from the change journal.

#include "analysis/AnalizUtils.h"

#include <QDateTime>

#include <functional>

namespace quorvel::common {
class ClientDataset;
class FirebirdDatabase;
}  // namespace quorvel::common

namespace quorvel::analysis {

// The first row of a history: the values in force before the first change of the period.
inline const QString kHistoryEarlierRow = QStringLiteral("<ранее>");

// One row per read-out date of the selected device's actual counters in `year`: working and standard volume
// (common and undisturbed), pressure and temperature (momentary and monthly mean), converted to the settings'
// units. Empty without a selection; a virtual device raises "Виртуальный прибор не имеет TDevInfo!".
void FillActCountersDataSet(common::ClientDataset &dataset, common::FirebirdDatabase &db,
                            const common::TreeView &tree, int year, const TSettingsUnits &units);

// The gas characteristics of the device over the last 60 months before `now`: a "<ранее>" row, then one
// row per change date; each value the newest change up to the row's date, else the value before the first.
void FillGasFeatureDataSet(common::ClientDataset &dataset, common::FirebirdDatabase &db, qint64 devNum,
                           const QDateTime &now = QDateTime::currentDateTime());

// The alarm and warning limits in the same way; the change dates are read from `datesDb`, the values from
// `db`. `afterRow` runs after each row (the window lets pending events run).
void FillAlarmWarnLimitsDataSet(common::ClientDataset &dataset, common::FirebirdDatabase &datesDb,
                                common::FirebirdDatabase &db, qint64 devNum,
                                const std::function<void()> &afterRow = {},
                                const QDateTime &now = QDateTime::currentDateTime());

}  // namespace quorvel::analysis
