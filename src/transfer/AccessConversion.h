#pragma once

// Conversion of older Access databases (and of days exported from SQL Server) into transport files, and
// their import. The user's file is only read.

#include "transfer/AccessUpgrade.h"

#include <QString>
#include <QStringList>

namespace quorvel::transfer {

// Tables converted, in order.
const QStringList &ConvertedTables();

// <local database folder>Temp/Import/, created when missing with the permissions of the database folder.
QString ImportTemporaryFolder();

// Name prefixes of the folders of one run in it (".<prefix>-<process id>-XXXXXX"): a conversion's transport
// database, a migration's or an older transport file's files.
inline const QString kConvertFolderPrefix = QStringLiteral("convert");
inline const QString kMigrationFolderPrefix = QStringLiteral("migration");

// "; Отправьте файл протокола QuorvelTRD.LOG в архиве на " + the support address.
QString SupportHint();

// `CopyMDBTableToTransportDB`: inserts the rows once each (equal rows copied once) into the transport
// table; columns the transport table lacks are left out. A failing row is logged with its values and
// skipped. Returns the rows inserted.
int CopyMDBTableToTransportDB(TExpDataModule &dm, const LegacyRows &rows, common::FirebirdDatabase &transport,
                              const QString &targetTable);

// `Convert_QuorvelMDB_To_FirebirdTF`: a file of version "4.5.0.0" into a transport file in a folder of its own
// in the import work folder. Otherwise `result` gets the "…: некорректная версия исходной БД!" text and nothing is made.
// Returns whether a transport file was made; a failing table is raised after the partial file was packed.
bool Convert_QuorvelMDB_To_FirebirdTF(TExpDataModule &dm, const QString &file, QString &result);

// Upgrades the source to the 4.5 layout and converts it into <folder>/<base of nominalFile>_4v5.tf. Never
// raises: failures are logged with the support hint and give an empty name.
QString UpgradeSourceAndConvert2TF(TExpDataModule &dm, LegacySource &source, const QString &nominalFile,
                                   const QString &folder);

// `UpgradeMDBAndConvert2TF` of an Access file; with deleteSource the file goes to the trash afterwards.
// An unreadable file is an error (empty result, nothing trashed).
QString UpgradeMDBAndConvert2TF(TExpDataModule &dm, const QString &file, const QString &folder, bool deleteSource);

// `ImportQuorvelMDB`: upgrade, conversion and import of the file; the transport file goes to the trash.
// Errors propagate; true when the import succeeded.
bool ImportQuorvelMDB(TExpDataModule &dm, const QString &file);

}  // namespace quorvel::transfer
