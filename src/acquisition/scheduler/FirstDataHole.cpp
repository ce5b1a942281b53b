/*
 * Turns the shared hourly gap search into one text: the day of the gap, or a marker for no gap or
 * a failed search, with std::exception caught here.
 */
#include "acquisition/scheduler/FirstDataHole.h"

#include "common/Lis200Archive.h"

namespace quorvel::acquisition {

QString FindFirstDataHole(common::FirebirdDatabase *aDB, const QString &aDevType, std::uint8_t aFlowNum,
                          std::uint16_t aMonthCount, qint64 aDevNum, const QDateTime &now)
{
  try {
    const QDate day = common::FirstHourlyGapDay(aDB, aDevType, aFlowNum, aDevNum, aMonthCount, now, true);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : QString::fromLatin1(kNoHole);
  } catch (const std::exception &) {
    return QString::fromLatin1(kErrorFindingHole);
  }
}

}  // namespace quorvel::acquisition
