/*
 * Reads the schema version text from VERSIES over either kind of connection and turns each failure
 * into a marker text, so callers compare strings instead of catching exceptions. Neither overload
 * opens the connection; a closed one gives the same marker as a failed query.
 */
#include "common/DbVersion.h"

#include <QSqlQuery>
#include <QVariant>

#include "common/FirebirdUtils.h"

namespace quorvel::common {

namespace {
const QString kVersionQuery = QStringLiteral("SELECT VERSNUM FROM VERSIES");
}

QString GetQuorvelDBversionByIBX(FirebirdDatabase &IBlink)
{
    try {
        if (!IBlink.connected())
            return QStringLiteral("old");
        return GetQueryAloneFieldValue(IBlink, kVersionQuery, {}, QStringLiteral("?")).toString();
    } catch (...) {
        return QStringLiteral("old");
    }
}

QString GetQuorvelDBversionByIBX(const QSqlDatabase &IBlink)
{
    try {
        if (!IBlink.isOpen())
            return QStringLiteral("old");
        QSqlQuery query(IBlink);
        // Only the first row is looked at, so the driver need not keep earlier rows.
        query.setForwardOnly(true);
        if (!query.exec(kVersionQuery))
            return QStringLiteral("old");
        if (!query.next() || query.isNull(0))
            return QStringLiteral("?");
        return query.value(0).toString();
    } catch (...) {
        return QStringLiteral("old");
    }
}

}  // namespace quorvel::common
