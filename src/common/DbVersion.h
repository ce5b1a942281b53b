#pragma once

#include <QSqlDatabase>
#include <QString>

namespace quorvel::common {

class FirebirdDatabase;

// Schema version this generation of the suite works with.
inline constexpr char NEW_Quorvel_DB_VERSION[] = "1.0.0";

// VERSIES.VERSNUM of the first row: "?" when the value is null or the table has no row, "old" when the
// query fails (no VERSIES table, no connection). Never throws.
QString GetQuorvelDBversionByIBX(FirebirdDatabase &IBlink);
QString GetQuorvelDBversionByIBX(const QSqlDatabase &IBlink);

}  // namespace quorvel::common
