/*
 * Answers the first-gap query as one string: it finds the local database file, opens it on a
 * connection that lives for this call, searches it and turns each outcome, exceptions included,
 * into a token, a date or an error text.
 */
#include "about/FirstDbHole.h"

#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Lis200Archive.h"
#include "common/QuorvelIni.h"

#include <QFileInfo>

namespace quorvel::about {

QString FirstDbHoleAnswer(qint64 devNum, const QString &devType, int flowNum, int monthCount, const QDateTime &now)
{
    QString file;
    try {
        file = common::QuorvelLocalDBFileName();
    } catch (const std::exception &) {
        return QLatin1String(kDbNotFound);
    }
    // An empty name or a folder ends here too, before a connection is tried.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QLatin1String(kDbNotFound);

    common::FirebirdDatabase db;
    try {
        if (!common::OpenQuorvelInterbaseDatabase(db, file))
            return QLatin1String(kDbOpenError);
    } catch (const std::exception &) {
        return QLatin1String(kDbOpenError);
    }

    try {
        // An invalid date means no gap was found.
        const QDate found = common::FirstHourlyGapDay(&db, devType, flowNum, devNum, monthCount, now);
        if (found.isValid())
            return found.toString(QStringLiteral("dd.MM.yyyy"));
        return QLatin1String(kNoHole);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

}  // namespace quorvel::about
