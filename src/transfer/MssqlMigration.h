#pragma once

// Day-by-day migration of an older SQL Server database: the rows of each day are read in the 3.30
// layout, upgraded and converted into a transport file and imported. Progress is kept in
// [MigrateFromMSSQL2Firebird] of Quorvel.ini so that a broken run can go on from the day after the last.

#include "transfer/AccessConversion.h"

#include <QDateTime>
#include <QString>

#include "common/PrivateFiles.h"

#include <functional>
#include <memory>

namespace quorvel::transfer {

// A day that gave no transport file: the migration cannot go on and the program ends with `exitCode`.
class MssqlMigrationFatal : public TransferError
{
public:
    MssqlMigrationFatal(const QString &text, int exitCode = 1) : TransferError(text), exitCode(exitCode) {}
    int exitCode;
};

// What the migration page shows; every member optional.
struct TMigrationView
{
    std::function<void(int position, int maximum)> progress;                          // the progress bar
    std::function<void(const QString &progress, const QString &lastDate)> labels;     // lbMigrPrg, lbLastMigrDate
    std::function<void(const QString &caption, const QString &text)> errorBox;        // error icon, topmost
};

// [MigrateFromMSSQL2Firebird]
inline const QString kMigrationSection = QStringLiteral("MigrateFromMSSQL2Firebird");

// Deletes MigrationStart, MigrationStop and MigrationLastDate and the transport databases left in Temp/ and
// Temp/Import/.
void ClearMSSQLMigrationState();

// "Прогресс миграции = 3.2%": the days done up to `day` of the run start..stop, format "0.#".
QString MigrationProgressText(const QDateTime &start, const QDateTime &stop, const QDateTime &day);

class TMssqlMigration
{
public:
    explicit TMssqlMigration(TExpDataModule &dm, TMigrationView view = {});
    ~TMssqlMigration();

    // The run from the day of `start` (00:00) to the end of the day of `stop`. True when every day was
    // migrated; false when the server could not be reached or a day failed (MigrationLastDate names the
    // last good day). Throws TransferError for a start of tomorrow or later or after the stop, before any
    // connection, and MssqlMigrationFatal for a day that gave no transport file.
    bool MigrateMSSQL2Firebird(const QString &server, const QDateTime &start, const QDateTime &stop);

    // One day; true when imported.
    bool ImportMSSQLdbVer330_InInterval(const QString &server, bool first, const QDateTime &from, const QDateTime &to);

    // Reads the rows of the days from..to into `day`; returns the interval file's name (not written), empty
    // on failure (logged).
    QString ExportFromMSSQLtoMDBver330_InInterval(MemoryLegacySource &day, const QDateTime &from, const QDateTime &to);

private:
    // The run's folder in <local database folder>MigrateMSSQL2Firebird/, made at the first use.
    QString workFolder();

    TExpDataModule &dm_;
    TMigrationView view_;
    std::unique_ptr<TLegacyConnection> TheSourceMSSQLdb;
    std::unique_ptr<common::PrivateFolder> work_;
};

}  // namespace quorvel::transfer
