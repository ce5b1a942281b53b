#include "common/DbVersion.h"

#include <QSqlQuery>
#include <QVariant>

namespace quorvel::common {

QString GetQuorvelDBversionByIBX(const QSqlDatabase &IBlink)
{
    try {
        if (!IBlink.isOpen())
            return QStringLiteral("old");
        QSqlQuery query(IBlink);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT VERSNUM FROM VERSIES")))
            return QStringLiteral("old");
        if (!query.next() || query.isNull(0))
            return QStringLiteral("?");
        return query.value(0).toString();
    } catch (...) {
        return QStringLiteral("old");
    }
}

}  // namespace quorvel::common
