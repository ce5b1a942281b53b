#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

#include "common/Error.h"

namespace quorvel::common {

// Errors of an in-memory dataset: a missing field, a value that does not fit its field, a closed dataset.
class DatasetError : public Error
{
public:
    using Error::Error;
};

// A failed internal consistency check of a caller (the text names the routine and the broken condition).
class AssertionError : public Error
{
public:
    using Error::Error;
};

enum class TFieldType { String, Integer, Float, DateTime, Variant };

// One field of a ClientDataset with the properties a grid shows.
struct TDatasetField
{
    QString FieldName;
    TFieldType DataType = TFieldType::String;
    bool Visible = true;
    QString DisplayLabel;  // the field name is shown when empty
    int DisplayWidth = 10;  // in characters
    QString DisplayFormat;  // number picture ("#0.0000") or Qt date-time format; numbers and dates only
    bool RightJustify = false;
    bool ReadOnly = false;
    bool Calculated = false;  // computed from other fields, not stored
    int Tag = 0;              // free mark of the program (editors show Tag 0 fields on their first page)

    QString label() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    // Numbers and dates take a display format; texts do not.
    bool hasDisplayFormat() const { return DataType != TFieldType::String && DataType != TFieldType::Variant; }
};

enum class TAggregateKind { Min, Max, Avg, Sum };

// An in-memory table of named, typed fields: rows appended by the library's routines, shown by grids
// (columns = fields, header = labels, display text formatted, hidden fields reported by fieldVisible()).
// Maintained aggregates (min, max, avg, sum of a field over all rows, Null values left out) are looked up
// by name without regard to case; by convention a field's aggregates are named field + "_" + kind.
class ClientDataset : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ClientDataset(QObject *parent = nullptr);

    // Fields are defined while the dataset is closed; returns the new field.
    TDatasetField &AddField(const QString &name, TFieldType type, int displayWidth = 10);
    int FieldCount() const { return int(m_fields.size()); }
    const TDatasetField &Field(int index) const { return m_fields.at(index); }
    // Index of the field (letter case ignored), -1 when missing.
    int FieldIndex(const QString &name) const;
    TDatasetField *FindField(const QString &name);
    // Throws DatasetError "Field '<name>' not found".
    TDatasetField &FieldByName(const QString &name);

    // Opening needs at least one field; closing drops the rows.
    void Open();
    void Close();
    bool Active() const { return m_active; }
    void EmptyDataSet();

    // Appends a row (values in field order; missing trailing values are Null), converting each value to its
    // field's type. Throws DatasetError on a closed dataset, too many values or a value that does not convert;
    // nothing is appended then. With index fields the row goes to its sorted place. Returns the row.
    int AppendRecord(const QVariantList &values);
    int RecordCount() const { return int(m_rows.size()); }
    QVariant Value(int row, int field) const;
    QVariant Value(int row, const QString &fieldName) const;  // throws DatasetError for a missing field
    void SetValue(int row, const QString &fieldName, const QVariant &value);
    // The value as a grid shows it: empty for Null, numbers and dates through the display format.
    QString DisplayText(int row, int field) const;

    // Current row: -1 when empty.
    int RecNo() const { return m_current; }
    void First();
    void SetRecNo(int row);

    // Rows are kept sorted (stably) by these fields, separated by ";", each optionally followed by " ASC" or
    // " DESC"; empty for append order.
    void SetIndexFieldNames(const QString &names);
    const QString &IndexFieldNames() const { return m_indexFieldNames; }

    // While disabled, changes do not notify views; enabling the last level resets them.
    void DisableControls() { ++m_disabled; }
    void EnableControls();
    bool ControlsDisabled() const { return m_disabled > 0; }

    void AddAggregate(const QString &name, const QString &fieldName, TAggregateKind kind);
    // field + "_min", "_max", "_avg", "_sum" for the kinds given.
    void AddFieldAggregates(const QString &fieldName, const QList<TAggregateKind> &kinds);
    // True when aggregates are defined and maintained.
    bool AggregatesActive() const { return m_aggregatesActive && !m_aggregates.isEmpty(); }
    void SetAggregatesActive(bool active) { m_aggregatesActive = active; }
    bool HasAggregate(const QString &name) const;
    // The aggregate's value now; Null when it is not defined, aggregates are inactive or no value counts.
    QVariant AggregateValue(const QString &name) const;

    static QString AggregateKindName(TAggregateKind kind);

    // A mark of the dataset's producer.
    int Tag = 0;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Horizontal: the label (DisplayRole), the width in characters (Qt::UserRole), visibility (Qt::UserRole + 1).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool fieldVisible(int column) const { return column >= 0 && column < FieldCount() && m_fields[column].Visible; }

signals:
    // First() or SetRecNo() moved the current row (views follow it).
    void CurrentRowChanged(int row);

private:
    struct Aggregate {
        QString name;
        int field;
        TAggregateKind kind;
    };
    QVariant convert(const TDatasetField &field, const QVariant &value) const;
    bool rowLess(const QVariantList &a, const QVariantList &b) const;
    void resort();
    void notifyReset();

    QList<TDatasetField> m_fields;
    std::vector<QVariantList> m_rows;
    QList<Aggregate> m_aggregates;
    QString m_indexFieldNames;
    QList<int> m_indexFields;
    QList<bool> m_indexDescending;
    bool m_active = false;
    bool m_aggregatesActive = true;
    int m_disabled = 0;
    int m_current = -1;
};

}  // namespace quorvel::common
