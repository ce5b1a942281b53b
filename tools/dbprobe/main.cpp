// dbprobe <database file> <tag> <rows>
// Inserts <rows> rows (TAG, N) into table PROBE, each in a transaction of its own, reading the table's row
// count between inserts. Exit code 0 when all went in, 1 with the error on stderr otherwise.
#include <QCoreApplication>

#include <cstdio>

#include "common/FirebirdUtils.h"
#include "platform/FirebirdEnvironment.h"

using namespace quorvel::common;

int main(int argc, char **argv)
{
    quorvel::platform::prepareFirebirdEnvironment(quorvel::platform::executableFolder());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: dbprobe <database file> <tag> <rows>\n");
        return 2;
    }
    try {
        FirebirdDatabase db;
        OpenInterbaseDatabase(db, args[1], QStringLiteral("SYSDBA"), QString());
        const int rows = args[3].toInt();
        for (int n = 1; n <= rows; ++n) {
            ExecIBQueryInTransaction(db, QStringLiteral("insert into PROBE (TAG, N) values (:p1, :p2)"),
                                     QVariantList{args[2], n});
            GetQueryAloneFieldValue(db, QStringLiteral("select count(*) from PROBE"), {}, 0);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dbprobe: %s\n", e.what());
        return 1;
    }
    return 0;
}
