#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::about {

// Answer tokens of the first-gap query.
inline constexpr const char *kNoHole = "#NO_HOLE";
inline constexpr const char *kDbNotFound = "#DB_NOT_FOUND";
inline constexpr const char *kDbOpenError = "#DB_OPEN_ERROR";

// The first day of [first day of now's month moved back `monthCount` months, now] on which the device flow
// lacks hourly records, as "dd.mm.yyyy"; kNoHole when there is none. Opens the local database of Quorvel.ini
// on a connection of its own for the call: kDbNotFound when that names no file (no server is asked),
// kDbOpenError when it does not open. An error of the search gives its text.
QString FirstDbHoleAnswer(qint64 devNum, const QString &devType, int flowNum, int monthCount,
                          const QDateTime &now = QDateTime::currentDateTime());

}  // namespace quorvel::about
