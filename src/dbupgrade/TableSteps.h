#pragma once

// The table phase of an upgrade run: every table, generator, trigger and procedure of the schema brought
// to the current layout, one step per id 8031 ... 8130.

#include <QList>
#include <QString>

#include "common/Error.h"
#include "dbupgrade/UpgradeScripts.h"

namespace quorvel::common {
class FirebirdDatabase;
class ProgressSink;
}  // namespace quorvel::common

namespace quorvel::dbupgrade {

// Column type codes of the engine's field catalogue (RDB$FIELD_TYPE); 38 stands for the domain T_YESNO.
enum FieldTypeCode : int {
    ftSmallint = 7,
    ftInteger = 8,
    ftFloat = 10,
    ftDate = 12,
    ftTime = 13,
    ftChar = 14,
    ftBigint = 16,
    ftDouble = 27,
    ftTimestamp = 35,
    ftVarchar = 37,
    ftYesNo = 38,
    ftBlob = 261,
};

inline constexpr int kFirstTableStep = 8031;
inline constexpr int kLastTableStep = 8130;

// The name of the type code ("SMALLINT", "DOUBLE PRECISION", "T_YESNO" ...); empty for other codes.
QString FieldTypeName(int code);

// Table of a step id; "ERROR!" for the ids that name no table.
QString TableNameById(int id);
inline const QString kNoTableName = QStringLiteral("ERROR!");

// Kinds of DBObjectExists.
enum DBObjectKind : int {
    okColumn = 2,
    okConstraint = 3,
    okIndex = 4,
    okProcedure = 5,
    okTrigger = 6,   // any trigger of the table
    okRow = 7,       // a row whose column (objectName) equals the value (lengthText)
    okGenerator = 8,
    okNotNull = 9,   // the column's not-null flag
};

// 0 absent, 1 present; for a column given a length above 0, 2 when its stored length in bytes is below it.
// Other kinds give 0. Errors of the catalogue query propagate.
int DBObjectExists(common::FirebirdDatabase &db, const QString &table, const QString &objectName,
                   const QString &lengthText, int kind);

// The column's type code, 0 when the table has no such column.
int GetColumnFieldType(common::FirebirdDatabase &db, const QString &table, const QString &column);

// True when the database has no table of exactly that name (system tables excluded); also for "ERROR!",
// the name of the steps that only handle procedures.
bool TableIsMissing(common::FirebirdDatabase &db, const QString &table);

// A failing operation of a table step.
class TableStepError : public common::Error {
public:
    using Error::Error;
};

// A column as a step wants it: type code, length (0 = none), default (null = none) and not-null wish.
struct ColumnWish {
    QString column;
    int typeCode = 0;
    int length = 0;
    QString defaultValue;
    bool notNull = false;
};

// The column operation: the column is added when missing and widened when shorter than its length; a
// present column keeps its type and default; the not-null wish is carried out (nulls get the default first
// when there is one, so the flag can be set).
void AlterTableStructure(UpgradeRun &run, const QString &table, const ColumnWish &wish);

enum class StructureKind { PrimaryKey, Index, DescendingIndex, Generator };
// Adds a primary key (columns; a column text holding ")" ends the statement itself, as in
// "A,B) USING INDEX PK_X"), an index (ascending or descending) or a generator when it is absent.
void AlterTableStructure(UpgradeRun &run, StructureKind kind, const QString &table, const QString &name,
                         const QString &columns = QString());

enum class DropKind { Constraint, Index, Procedure, Trigger, Generator };
// Drops the object when it exists (a trigger: when the table has any trigger).
void DropDBObject(UpgradeRun &run, DropKind kind, const QString &table, const QString &name);

// One step: the "missing" branch (create) or the "present" branch. A failing operation ends the step: it is
// logged with the id, the table and the error, the id goes to run.failedSteps, and false is returned. Keys
// the step drops are added back when it ends, whatever happened between.
bool UpgradeTableById(UpgradeRun &run, int id, bool create);

// The repair script, then every step from 8031 to 8130, the progress stepped once per id. Returns the ids
// whose step failed (also in run.failedSteps).
QList<int> UpgradeAllTables(UpgradeRun &run, common::ProgressSink *progress = nullptr);

}  // namespace quorvel::dbupgrade
