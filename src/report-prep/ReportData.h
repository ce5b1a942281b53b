#pragma once
// Shared pieces of the group report builders: data-set layouts, rows by field name, the sample's devices.
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

#include "common/ClientDataset.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::report_prep {

struct FieldDef
{
    const char *name;
    common::TFieldType type;
    int width;  // characters of a text field; display width of the others
};

// Closes the data set, replaces its fields by the layout and opens it empty.
void DefineDataset(common::ClientDataset &ds, std::initializer_list<FieldDef> fields);

// Appends a row from (field, value) pairs; other fields stay Null, texts are cut to their field's width.
int AppendNamed(common::ClientDataset &ds, std::initializer_list<std::pair<const char *, QVariant>> values);

// Null or invalid.
inline bool IsNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

// SELECT of the columns over Devices d joined to their customers Cust c, under the condition (our own SQL,
// values bound from params), in the order given.
std::unique_ptr<common::IBQuery> OpenSampleDevices(common::FirebirdDatabase &db, const QString &columns,
                                                   const QString &condition, const QString &orderBy,
                                                   const QVariant &params = {});

// "N", or "N.F" for an EK290.
QString NodeNumberText(qint64 devNum, int flowNum, const QString &devType);

}  // namespace quorvel::report_prep
