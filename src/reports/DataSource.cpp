/*
 * Gives reports one way to read rows of named fields, from rows held in memory or from a Qt table
 * model. TableSource pads its rows to the width of the field list, so value() can index them
 * directly. ItemModelSource stores no cells and asks the model on each call, so the model must
 * outlive it. Both share the base class's lookup by name, which works through the virtual
 * fieldCount() and fieldName().
 */
#include "reports/DataSource.h"

#include "common/Error.h"

#include <QAbstractItemModel>

namespace quorvel::reports {

int DataSource::fieldIndex(const QString &name) const
{
    // The scan goes from left to right, so of two fields whose names differ only in case the first
    // is returned.
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TableSource::TableSource(QVector<FieldDef> fields) : m_fields(std::move(fields)) {}

void TableSource::addField(const FieldDef &field)
{
    m_fields.append(field);
    // Rows already held get a Null for the new field, or value() would index past their end.
    for (QVariantList &row : m_rows)
        row.append(QVariant());
}

void TableSource::appendRow(const QVariantList &values)
{
    // Checked before anything is stored, so a refused row leaves the table unchanged. With three
    // fields, two values are padded to three and four values throw.
    if (values.size() > m_fields.size())
        throw common::Error(QStringLiteral("TableSource: %1 values for %2 fields").arg(values.size()).arg(m_fields.size()));
    QVariantList row = values;
    while (row.size() < m_fields.size())
        row.append(QVariant());
    m_rows.append(row);
}

void TableSource::clear()
{
    // The fields stay, so the table can be filled again with the same layout.
    m_rows.clear();
}

QString TableSource::fieldLabel(int field) const
{
    const FieldDef &f = m_fields.at(field);
    return f.label.isEmpty() ? f.name : f.label;
}

QVariant TableSource::value(int row, int field) const
{
    return m_rows.at(row).at(field);
}

ItemModelSource::ItemModelSource(const QAbstractItemModel &model) : m_model(model) {}

void ItemModelSource::setDisplayFormat(const QString &fieldName, const QString &format)
{
    // Upper-cased here and in displayFormat(), so the case a caller writes the name in does not
    // matter.
    m_formats.insert(fieldName.toUpper(), format);
}

void ItemModelSource::setFieldLabel(const QString &fieldName, const QString &label)
{
    m_labels.insert(fieldName.toUpper(), label);
}

int ItemModelSource::rowCount() const
{
    return m_model.rowCount();
}

int ItemModelSource::fieldCount() const
{
    return m_model.columnCount();
}

QString ItemModelSource::fieldName(int field) const
{
    const QVariant edit = m_model.headerData(field, Qt::Horizontal, Qt::EditRole);
    return edit.isValid() ? edit.toString() : m_model.headerData(field, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString ItemModelSource::fieldLabel(int field) const
{
    const QString name = fieldName(field);
    const auto it = m_labels.constFind(name.toUpper());
    if (it != m_labels.constEnd())
        return *it;
    return m_model.headerData(field, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString ItemModelSource::displayFormat(int field) const
{
    return m_formats.value(fieldName(field).toUpper());
}

QVariant ItemModelSource::value(int row, int field) const
{
    return m_model.data(m_model.index(row, field), Qt::EditRole);
}

}  // namespace quorvel::reports
