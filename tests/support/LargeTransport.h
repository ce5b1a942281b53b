#pragma once

// A large archive exported and imported again into the database that holds it, as a central installation imports
// the overlapping monthly exports of its sites: shared by the transfer tests and the transfer benchmark.

#include "common/FirebirdDatabase.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

namespace quorvel::testsupport {

// Device 101 of a new customer with `rows` interval rows 10 s apart from `start`, written by the engine itself.
inline int addLargeIntervalArchive(common::FirebirdDatabase &db, int rows, const QDateTime &start)
{
    namespace gdb = common::gastreedb;
    gdb::Transaction tr(db);
    const int customer =
        gdb::value(db, QStringLiteral("INSERT INTO CUST (\"NAME\", KIND) VALUES ('Большой', 'ek') RETURNING CUSTNUM")).toInt();
    gdb::exec(db, QStringLiteral("INSERT INTO DEVICES (DEVNUM, \"TYPE\", CUSTNUM) VALUES (101, 'EK270', :p1)"), {customer});
    tr.commit();
    gdb::execInTransaction(db, QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                                              "INSERT INTO INTVAL (DEVNUM, DEVDATE, V, N, P, T) VALUES (101, "
                                              "DATEADD(10 * :i SECOND TO TIMESTAMP '%2'), :i, :i * 0.5, 1.01, 278.15); "
                                              "i = i + 1; END END")
                                   .arg(rows)
                                   .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    return customer;
}

// What the two imports of one export did.
struct OverlappingImports
{
    QString file;
    qint64 exportMs = 0;
    bool ok[2] = {false, false};
    qint64 importMs[2] = {0, 0};
    qint64 rowsAfter[2] = {0, 0};
};

// Exports the archive of addLargeIntervalArchive, takes its last row out of the database, and imports the file
// twice: the first import finds all rows but one already there and replaces them, the second finds every row.
inline OverlappingImports ImportOwnExportTwice(transfer::TExpDataModule &dm, int customer, int rows,
                                              const QDateTime &start)
{
    namespace gdb = common::gastreedb;
    OverlappingImports r;
    common::GasTreeView tree;
    common::TreeItem *c = tree.add(nullptr, QStringLiteral("c"));
    auto *consumer = new common::TGasConsumer(c, nullptr);
    consumer->CustNum = customer;
    c->setData(consumer);
    common::TreeItem *d = tree.add(c, QStringLiteral("d"));
    auto *device = new common::TGasDevice(d, nullptr);
    device->DevNum = 101;
    device->DevType = QStringLiteral("EK270");
    d->setData(device);
    QElapsedTimer timer;
    timer.start();
    const QDateTime last = start.addSecs(10LL * (rows - 1));
    r.file = transfer::ExportTransportFile(dm, tree.getFirstNode(), start.date(), last.date());
    r.exportMs = timer.elapsed();
    if (r.file.isEmpty())
        return r;
    gdb::execInTransaction(dm.StaticIBDB, QStringLiteral("DELETE FROM INTVAL WHERE DEVNUM = 101 AND DEVDATE = :p1"), {last});
    const QString copy = r.file + QStringLiteral(".again");
    QFile::copy(r.file, copy);
    for (int i = 0; i < 2; ++i) {
        timer.restart();
        r.ok[i] = transfer::ImportATransportFile(dm, i == 0 ? r.file : copy, false, true);
        r.importMs[i] = timer.elapsed();
        r.rowsAfter[i] = gdb::value(dm.StaticIBDB, QStringLiteral("SELECT COUNT(*) FROM INTVAL WHERE DEVNUM = 101")).toLongLong();
    }
    return r;
}

}  // namespace quorvel::testsupport
