#pragma once

// The upgrade of older Access layouts (3.30, "400", later 4.x) to the 4.5 layout. Nothing is written to
// an Access file: each table of the 4.5 layout is produced from the old one as it is read, for the
// conversion into a transport database.

#include "transfer/LegacyDatabase.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvel::transfer {

// The tables an upgrade reads.
class LegacySource
{
public:
    virtual ~LegacySource() = default;
    virtual QStringList tableNames() = 0;  // sorted, no system tables
    virtual QStringList fieldNames(const QString &table) = 0;
    virtual LegacyRows readTable(const QString &table) = 0;  // whole, every column
    virtual QString version() = 0;                           // as GetMDBVersionFromConnection
    bool hasTable(const QString &table) { return tableNames().contains(table, Qt::CaseInsensitive); }
    bool hasField(const QString &table, const QString &field)
    {
        return fieldNames(table).contains(field, Qt::CaseInsensitive);
    }
};

// An opened connection as the source.
class ConnectionLegacySource : public LegacySource
{
public:
    explicit ConnectionLegacySource(TLegacyConnection &c) : c_(c) {}
    QStringList tableNames() override;
    QStringList fieldNames(const QString &table) override { return c_.columns(table); }
    LegacyRows readTable(const QString &table) override;
    QString version() override { return GetMDBVersionFromConnection(c_); }

private:
    TLegacyConnection &c_;
    QStringList names_;
};

// Tables held in memory (one exported day).
class MemoryLegacySource : public LegacySource
{
public:
    QMap<QString, LegacyRows> tables;  // by name as written
    QString versionText = QStringLiteral("old");
    QStringList tableNames() override;
    QStringList fieldNames(const QString &table) override { return find(table).columns; }
    LegacyRows readTable(const QString &table) override { return find(table); }
    QString version() override { return versionText; }

private:
    LegacyRows find(const QString &table) const;
};

// Columns of the 4.5 Devices table.
const QStringList &Devices45Columns();

// `DBUpgrade_QuorvelMDB_UptoVer4_5` as a reader: `table` gives the rows of one table in the 4.5 layout,
// without key columns. Errors of the Devices and Locks mapping and of channel numbers propagate; the
// others are logged and give the rows read so far.
class TQuorvelMdbUpgrade
{
public:
    TQuorvelMdbUpgrade(TExpDataModule &dm, LegacySource &old);

    // Cust, Devices, Locks, ActValues, Audit, MonValues, SysStat, ParamArc, DailyValues, Int260, IntVal.
    LegacyRows table(const QString &name);
    // The closing log lines and the colours of [Interface].
    void finish(const QString &result);

private:
    LegacyRows simpleMigration(const QString &table, const QString &key = QStringLiteral("ID"));
    LegacyRows cust();
    LegacyRows devices();
    LegacyRows locks();
    LegacyRows int260Table(const QString &table);
    LegacyRows intvalChannels();
    LegacyRows intvalCopy();

    TExpDataModule &dm_;
    LegacySource &old_;
    QDateTime started_;
};

}  // namespace quorvel::transfer
