#pragma once

// A transport database comes from outside: before any statement reads it, it must be shown to hold nothing that
// runs (database triggers, views, computed columns, procedures, functions, packages, BLOB filters, external
// tables, secondary files) beyond the schema's own triggers and procedures, compared by their compiled form.

#include "transfer/TableCopy.h"

#include <QString>
#include <QStringList>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::transfer {

// A transport database refused for what it holds; the message is the reason shown to the user.
class TransportRefused : public TransferError
{
public:
    using TransferError::TransferError;
};

// The bound of every request on a transport database: the lock time-out of the settings, at least a minute.
int TransportRequestBoundMs();

// Why the header of the database file rules out opening it, read before the engine sees the file: another page
// size than its pages have, another on-disk structure than the engine's, another file named (continuation or
// difference file), a shadow, an encrypted or backed-up database; empty for a header the engine reads safely.
QString TransportHeaderRefusal(const QString &database);

// The database-level triggers (connect, disconnect, transaction, DDL) of the database file, read through an
// attachment that runs none of them, the attachment and each request bounded by `boundMs`. Throws TransferError
// when the file cannot be read so, TransportRefused when it could not be opened within the bound.
QStringList DatabaseTriggerNames(const QString &database, const QString &user, const QString &password,
                                 int boundMs = TransportRequestBoundMs());

// What the opened transport database holds beyond base tables with their columns and the triggers, procedures,
// domain checks and expression indexes that `schema` (a database of the suite's schema) holds in the same compiled
// form: one description per object ("представление EXP_INFO", "триггер TRIG_INTVAL_BI"); empty when nothing.
QStringList ForeignTransportObjects(common::FirebirdDatabase &transport, common::FirebirdDatabase &schema);

// The columns of the transport database's tables of the schema that are not the schema's: one the schema's table
// lacks, or one of another type ("столбец INTVAL.V типа VARCHAR(10) вместо DOUBLE PRECISION"). Columns the file
// lacks are no matter (older files); tables of its own are never read.
QStringList ForeignTransportColumns(common::FirebirdDatabase &transport, common::FirebirdDatabase &schema);
QString TransportColumnsRefusalText(const QStringList &columns);

// Compiled code (BLR) as it is compared with the schema's: read by the engine's printer of compiled code, with the
// bytes of each text literal taken as text of their character set, so that the same source compiled through a
// connection of another character set compares equal; code the printer cannot read stands as its bytes.
QByteArray CompiledCodeKey(const QByteArray &blr);

// The reason of a refusal naming the objects.
QString TransportRefusalText(const QStringList &objects);

}  // namespace quorvel::transfer
