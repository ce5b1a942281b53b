#pragma once

#include <QString>
#include <QStringList>

#include "common/FirebirdUtils.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/TableSteps.h"

namespace quorvel::testsupport {

// Tables whose creation script this build lacks get a bare stand-in, so that their steps take the update
// path and an upgrade run on the file has no failing step.
inline void addTablesTheScriptsCannotCreate(const QString &file)
{
    using namespace quorvel::dbupgrade;
    const QStringList scripts = schemaScriptNames();
    common::FirebirdDatabase db;
    common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    for (int id = kFirstTableStep; id <= kLastTableStep; ++id) {
        const QString table = TableNameById(id);
        if (table != kNoTableName && !scripts.contains(QStringLiteral("CREATE_") + table) && TableIsMissing(db, table))
            common::ExecIBQueryInTransaction(db, QStringLiteral("CREATE TABLE %1 (DEVNUM BIGINT)").arg(table));
    }
    db.close();
}

}  // namespace quorvel::testsupport
