// The first day with incomplete hourly records of one device flow, on a database the caller holds.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::acquisition {

inline constexpr const char *kNoHole = "#NO_HOLE";
inline constexpr const char *kErrorFindingHole = "#ERROR_FINDING_HOLE";

// Searches from the first day of the month aMonthCount months before the current one up to now, for any
// device type: the day of the first gap as "dd.mm.yyyy", kNoHole, or kErrorFindingHole when the search
// fails.
QString FindFirstDataHole(common::FirebirdDatabase *aDB, const QString &aDevType, std::uint8_t aFlowNum,
                          std::uint16_t aMonthCount, qint64 aDevNum,
                          const QDateTime &now = QDateTime::currentDateTime());

}  // namespace quorvel::acquisition
