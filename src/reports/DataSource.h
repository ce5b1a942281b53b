#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class QAbstractItemModel;

namespace quorvel::reports {

// Rows of named fields a report's data bands walk through. Each field has a label (the column caption) and a
// display format ("#0.0000", "dd.mm.yyyy hh:nn:ss", empty for the plain text of the value).
class DataSource
{
public:
    virtual ~DataSource() = default;
    virtual int rowCount() const = 0;
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual QString fieldLabel(int field) const { return fieldName(field); }
    virtual QString displayFormat(int field) const { (void)field; return {}; }
    virtual QVariant value(int row, int field) const = 0;

    // Index of the field of that name (case-insensitive), -1 when there is none.
    virtual int fieldIndex(const QString &name) const;
};

struct FieldDef
{
    QString name;
    QString label;
    QString displayFormat;
};

// Rows held in memory: what a builder computes itself.
class TableSource : public DataSource
{
public:
    explicit TableSource(QVector<FieldDef> fields = {});
    void addField(const FieldDef &field);
    // Appends a row; missing trailing values are Null, extra values are an error.
    void appendRow(const QVariantList &values);
    void clear();

    int rowCount() const override { return int(m_rows.size()); }
    int fieldCount() const override { return int(m_fields.size()); }
    QString fieldName(int field) const override { return m_fields.at(field).name; }
    QString fieldLabel(int field) const override;
    QString displayFormat(int field) const override { return m_fields.at(field).displayFormat; }
    QVariant value(int row, int field) const override;

private:
    QVector<FieldDef> m_fields;
    QVector<QVariantList> m_rows;
};

// The rows of a table model: columns become fields named by the horizontal header (Qt::EditRole, else
// Qt::DisplayRole), values are read with Qt::EditRole. Display formats are given per field name.
class ItemModelSource : public DataSource
{
public:
    explicit ItemModelSource(const QAbstractItemModel &model);
    void setDisplayFormat(const QString &fieldName, const QString &format);
    void setFieldLabel(const QString &fieldName, const QString &label);

    int rowCount() const override;
    int fieldCount() const override;
    QString fieldName(int field) const override;
    QString fieldLabel(int field) const override;
    QString displayFormat(int field) const override;
    QVariant value(int row, int field) const override;

private:
    const QAbstractItemModel &m_model;
    QHash<QString, QString> m_formats;
    QHash<QString, QString> m_labels;
};

}  // namespace quorvel::reports
