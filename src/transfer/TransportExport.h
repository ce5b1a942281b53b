#pragma once

// Export of chosen customers and devices for a period into a transport file: a ZIP archive holding one
// encrypted transport database.

#include "transfer/TableCopy.h"
#include "transfer/TransferSession.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace quorvel::common {
class TreeItem;
}

namespace quorvel::transfer {

inline const QString kTransportDbName = QStringLiteral("QuorvelTransportDB.fdb");
inline const QString kFertoTransportDbName = QStringLiteral("FertoTransportDB.fdb");
// The star line of the log.
inline const QString kStars = QString(55, QLatin1Char('*'));

// Display name of a transferred table (case-insensitive); empty for others.
QString TableTitle(const QString &table);

// One batch of the export: filters with their bound values; `*Text` are the filters with the values
// written in, for the log.
struct TExportSample
{
    RowFilter customerFilter;  // empty sql: no customer node in the batch
    RowFilter deviceFilter;
    RowFilter channelFilter;   // empty sql: no channel numbers
    QString deviceFilterText;
    QDateTime start;
    QDateTime end;
};

// Copies the template <local database folder>Empty/EmptyFDB/empty.fdb to <folder>/QuorvelTransportDB.fdb,
// deletes its customers, drops CUST_NAME_UX and opens `transport` on it. Returns the file's path.
QString CreateTransportDB(TExpDataModule &dm, const QString &folder, common::FirebirdDatabase &transport);

// Takes at most 10 nodes of the tree from `node` in tree order into the batch and moves `node` past them.
// False (after the warning "В выборку не включен ни один прибор!") when no real device was taken.
bool BuildExportSelection(TExpDataModule &dm, common::TreeItem *&node, common::FirebirdDatabase &main,
                          const QDate &startDate, const QDate &endDate, TExportSample &sample);

// Copies one batch. Returns the names of the tables whose copy failed.
QStringList ExportSubselection(TExpDataModule &dm, const TExportSample &sample);

// Writes EXP_INFO, closes the transport database and packs it; names the tables whose copy failed. Returns
// the transport file.
QString FinishExport(TExpDataModule &dm, const QString &folder, const QDate &startDate, const QDate &endDate,
                     const QDateTime &started, const QStringList &failedTables = {});

// Zips the database file beside itself and names the result Quorvel_Transport_File_<yymmddhhnnss>.tf;
// the database file is deleted. Returns the transport file, empty on failure.
QString PackTransportFile(TExpDataModule &dm, const QString &databaseFile);

// The circles of parents among customers (`parentOf`: customer -> parent): each as its customers from the lowest
// number on, every one under the next and the last under the first, in the order of their lowest numbers.
QList<QList<int>> ParentCircles(const QHash<int, int> &parentOf);
// "Потребители подчинены друг другу по кругу (каждый подчинён следующему): "A" (№ 10) → "C" (№ 12) → "A" (№ 10)".
QString ParentCircleText(const QList<int> &circle, const QHash<int, QString> &names);

// Devices filed in the service folders ("Неразобранные" and the two folders inside it), which the export
// list leaves out.
int DevicesInServiceFolders(common::FirebirdDatabase &db);
// Logs each circle of customers' parents of the main database: the export's list breaks it (at the service folder
// when it runs through one) and lists all its devices.
void LogCustomerCircles(TExpDataModule &dm);
// What the export page says about them: none of them is listed, and how to list one.
QString ServiceFolderDevicesText(int count);

// The export of every node of the target tree. Returns the transport file; empty when the export stopped
// (a batch without devices, or the program asked to end: the half-filled transport database is dropped).
// Errors creating the transport database propagate.
QString ExportTransportFile(TExpDataModule &dm, common::TreeItem *firstNode, const QDate &startDate,
                            const QDate &endDate);

}  // namespace quorvel::transfer
