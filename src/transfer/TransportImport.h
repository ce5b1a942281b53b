#pragma once

// Import of transport files into the main database: unpacking, loading into L_ twin tables, replacing the
// rows the main database already holds, adding new devices and grafting the customer tree.

#include "transfer/TransferSession.h"

#include <QString>
#include <QStringList>

namespace quorvel::transfer {

// The work folder <local database folder>Temp/.
QString TransportWorkFolder();

// Unpacks the transport file's one database into the work folder. Returns its path, empty on failure
// (logged). Files whose name holds "Ferto" use the second password and entry name.
QString DecryptTransportTFtoFDB(TExpDataModule &dm, const QString &transportFile);

// Opens dm.TransportIBDB on an unpacked transport database once it is shown to hold nothing that runs (its
// database triggers looked for through an attachment that runs none, then its metadata compared with the
// schema's, before any statement reads a table of it); every request on it is bounded by TransportRequestBoundMs.
// Throws TransportRefused with the reason, or the engine's error.
void OpenTransportDatabase(TExpDataModule &dm, const QString &database);

// EXP_INFO's text of the transport database, or "Период выборки импортируемого ТФ не определен.".
QString ReadExportInterval(common::FirebirdDatabase &transport);

// Drops every L_ and R_ table of the transferred tables from the main database.
void DeleteTemporaryTables(TExpDataModule &dm);

// Imports one transport file (unpacks, opens, merges). True on success. When DeleteTFAfterImport is set
// the file goes to the trash after a successful import only.
bool ImportATransportFile(TExpDataModule &dm, const QString &transportFile, bool mergeCustomers, bool toList);

// Merges the opened transport database into the main one. A table that conflicts with another program
// writing the database is tried again; true only when every table was merged. Asked to end while it loads or
// compares (before it merges a table), it drops what it loaded, keeps the file and returns false.
bool ImportFirebirdTF(TExpDataModule &dm, const QString &transportFile, bool mergeCustomers, bool toList);

// Adds the imported devices the main database lacks and, when asked, grafts the imported customer tree.
// False when a device table or a customer could not be merged; their names are added to `unmerged`.
bool SynchronizeDevicesAndCustomers(TExpDataModule &dm, bool mergeCustomers, bool toList,
                                    QStringList *unmerged = nullptr);

// Imports every "*.tf" file of the folder and its subfolders after `startAfter`, stopping after the first
// failure or once the program is asked to end; each file's path goes to [MigrateFromMSSQL2Firebird]
// LastImportedTF. With DeleteTFAfterImport the folder goes to the trash only when all its files were imported
// and it holds nothing else.
bool ImportATransportFolder(TExpDataModule &dm, const QString &folder, const QString &startAfter, bool toList,
                            bool stopOnError);

// Moves a file or folder to the user's trash. False, with the reason in `error`, when it is missing or no
// trash can take it (the file then stays where it is).
bool DeleteToRecycleBin(const QString &path, QString *error = nullptr);

}  // namespace quorvel::transfer
