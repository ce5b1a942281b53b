#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::dbupgrade {

// Names of every schema script compiled into the library ("CREATE_CUST", ...), creation scripts first in
// their running order, then the scripts that are only run by name, sorted.
QStringList schemaScriptNames();

// Names of the creation scripts (files NNNN_<name>.sql) in the order that builds a fresh database.
QStringList creationScriptNames();

// Decoded text of the named script; throws std::runtime_error when there is no such script.
QString schemaScriptText(const QString &name);

// Creates a new database file of the current schema version: a WIN1251 database with every creation
// script run in order, then (unless tablePhase is off) the upgrade's table phase once, so that the file
// holds what the update steps add (generators, triggers and keys the creation scripts lack), and its
// VERSIES row. The file is built under a temporary name beside `path` and renamed when complete; an
// existing file is never replaced. Throws std::runtime_error (ScriptError for a failing script, naming it)
// and leaves no file behind on failure.
void createQuorvelDatabase(const QString &path, const QString &userName = QStringLiteral("SYSDBA"),
                           const QString &password = QStringLiteral("masterkey"), bool tablePhase = true);

// The empty template of transport files beside the local database: <folder>/Empty/EmptyFDB/empty.fdb.
QString emptyTransportTemplatePath(const QString &localDatabaseFolder);

// Makes that template when it is missing: a database of the current schema whose tables hold no rows but
// VERSIES. Returns its path. Same failure rules as createQuorvelDatabase. Wherever the suite makes a local
// database, it makes this template too.
QString createEmptyTransportTemplate(const QString &localDatabaseFolder,
                                     const QString &userName = QStringLiteral("SYSDBA"),
                                     const QString &password = QStringLiteral("masterkey"));

// Names of the creation scripts of the Modbus and QSonic tables (numbers 0500-0599), in running order.
QStringList modbusScriptNames();

// Creates a new database file that holds only the Modbus and QSonic tables, made by the same scripts as
// in the main database (the separate database of [DatabaseConnection] ModBusDatabase). Same failure rules
// as createQuorvelDatabase.
void createModbusDatabase(const QString &path, const QString &userName = QStringLiteral("SYSDBA"),
                          const QString &password = QStringLiteral("masterkey"));

}  // namespace quorvel::dbupgrade
