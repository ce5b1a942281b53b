#pragma once
// Shared pieces of the group report builders: data-set layouts, rows by field name, the sample's devices.
#include <QString>
#include <QVariant>

#include <initializer_list>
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

// "N", or "N.F" for an EK290.
QString NodeNumberText(qint64 devNum, int flowNum, const QString &devType);

}  // namespace quorvel::report_prep
