/*
 * Keeps typed rows in memory and serves them to Qt views as a flat table model. Fields are defined
 * first, then Open() allows AppendRecord(), which converts each value to its field's type and,
 * when index fields are set, inserts the row at its sorted place. Views are told of changes only
 * while controls are enabled; the last EnableControls() makes up for the rest with one reset.
 * Sorting and the Min and Max aggregates share compareValues(), so they agree on order. Display
 * text is formatted on request and never stored.
 */
#include "common/ClientDataset.h"
#include "common/Localization.h"

#include "common/GasDay.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace quorvel::common {

namespace {

// Three-way order for sorting and for Min and Max. Values that QVariant cannot order against each
// other count as equal, so rowLess() goes on to the next index field.
int compareValues(const QVariant &a, const QVariant &b)
{
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);  // Null first
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    return 0;
}

}  // namespace

ClientDataset::ClientDataset(QObject *parent) : QAbstractTableModel(parent) {}

// The reference points into m_fields, so set the field's properties at once: adding another field
// may move the list and leave the reference dangling.
TDatasetField &ClientDataset::AddField(const QString &name, TFieldType type, int displayWidth)
{
    // Rows are built to the field count at append time. Close() drops them, so a closed dataset
    // has no rows of an older layout.
    if (m_active)
        throw DatasetError(QStringLiteral("Cannot add field '%1' to an open dataset").arg(name));
    // The check ignores letter case as the lookup does; of two names differing only in case, the
    // second could never be found by name.
    if (FieldIndex(name) >= 0)
        throw DatasetError(QStringLiteral("Duplicate field name '%1'").arg(name));
    beginResetModel();
    TDatasetField field;
    field.FieldName = name;
    field.DataType = type;
    field.DisplayWidth = displayWidth;
    m_fields.append(field);
    endResetModel();
    return m_fields.last();
}

int ClientDataset::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The pointer goes into m_fields and holds only until the field list changes.
TDatasetField *ClientDataset::FindField(const QString &name)
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

TDatasetField &ClientDataset::FieldByName(const QString &name)
{
    TDatasetField *f = FindField(name);
    if (!f)
        throw DatasetError(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

void ClientDataset::Open()
{
    // Opening an open dataset changes nothing: rows and current row stay.
    if (m_active)
        return;
    if (m_fields.isEmpty())
        throw DatasetError(QStringLiteral("Missing data provider or data packet"));
    m_active = true;
    m_current = -1;
}

// Fields, index fields and aggregates survive closing, so the dataset can be opened again without
// defining them anew. The current row is reset without CurrentRowChanged.
void ClientDataset::Close()
{
    if (!ControlsDisabled())
        beginResetModel();
    m_rows.clear();
    m_active = false;
    m_current = -1;
    if (!ControlsDisabled())
        endResetModel();
}

// Unlike Close(), this leaves the dataset open for new rows.
void ClientDataset::EmptyDataSet()
{
    if (!m_active)
        throw DatasetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (!ControlsDisabled())
        beginResetModel();
    m_rows.clear();
    m_current = -1;
    if (!ControlsDisabled())
        endResetModel();
}

// Brings a value to the one stored type of its field, so that cells of a typed column compare like
// with like. Integers are held as 64-bit values. An empty text is not Null: for a number or date
// field it fails to convert and throws.
QVariant ClientDataset::convert(const TDatasetField &field, const QVariant &value) const
{
    if (value.isNull())
        return QVariant();
    auto bad = [&]() {
        return DatasetError(QStringLiteral("'%1' is not a valid value for field '%2'").arg(value.toString(), field.FieldName));
    };
    switch (field.DataType) {
    case TFieldType::String:
        return value.toString();
    case TFieldType::Integer: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (!ok)
            throw bad();
        return QVariant(v);
    }
    case TFieldType::Float: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            throw bad();
        return QVariant(v);
    }
    case TFieldType::DateTime: {
        const QDateTime v = value.toDateTime();
        if (!v.isValid())
            throw bad();
        return QVariant(v);
    }
    // Variant fields keep the value and its type as given.
    case TFieldType::Variant:
        break;
    }
    return value;
}

// The first index field that differs decides. With "A;B DESC" the rows (1, 5) and (1, 7) tie on A,
// and B puts 7 ahead of 5. Descending order also moves Null values to the end.
bool ClientDataset::rowLess(const QVariantList &a, const QVariantList &b) const
{
    for (int i = 0; i < m_indexFields.size(); ++i) {
        const int f = m_indexFields[i];
        const int c = compareValues(a.value(f), b.value(f));
        if (c != 0)
            return m_indexDescending.value(i) ? c > 0 : c < 0;
    }
    // Fully equal rows must give false, as the standard sort and search functions require a strict
    // order.
    return false;
}

int ClientDataset::AppendRecord(const QVariantList &values)
{
    if (!m_active)
        throw DatasetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (values.size() > m_fields.size())
        throw DatasetError(QStringLiteral("Too many values for the dataset's %1 fields").arg(m_fields.size()));
    // The whole row is converted before m_rows is touched, so a value that throws leaves the
    // dataset as it was. Positions past the end of `values` yield an invalid QVariant, which is
    // stored as Null.
    QVariantList row;
    row.reserve(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        row.append(convert(m_fields[i], values.value(i)));
    int at = int(m_rows.size());
    // upper_bound places the row after those with equal keys, matching the stable sort: adding 2
    // to the keys 1, 2, 2, 3 gives position 3.
    if (!m_indexFields.isEmpty())
        at = int(std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                  [this](const QVariantList &a, const QVariantList &b) { return rowLess(a, b); }) -
                 m_rows.begin());
    // Qt requires this announcement before the storage changes, with the position the row will
    // really take.
    if (!ControlsDisabled())
        beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    if (!ControlsDisabled())
        endInsertRows();
    // The new row becomes current without CurrentRowChanged; only First() and SetRecNo() emit it.
    m_current = at;
    return at;
}

// An index out of range reads as Null instead of throwing; DisplayText() and data() build on that.
QVariant ClientDataset::Value(int row, int field) const
{
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        return QVariant();
    return m_rows[size_t(row)].value(field);
}

// Only an unknown name throws here; a bad row still gives Null.
QVariant ClientDataset::Value(int row, const QString &fieldName) const
{
    const int f = FieldIndex(fieldName);
    if (f < 0)
        throw DatasetError(QStringLiteral("Field '%1' not found").arg(fieldName));
    return Value(row, f);
}

void ClientDataset::SetValue(int row, const QString &fieldName, const QVariant &value)
{
    const int f = FieldIndex(fieldName);
    if (f < 0)
        throw DatasetError(QStringLiteral("Field '%1' not found").arg(fieldName));
    if (row < 0 || row >= RecordCount())
        throw DatasetError(QStringLiteral("Row %1 out of range").arg(row));
    // If the conversion throws, the old value stays and no view is notified.
    m_rows[size_t(row)][f] = convert(m_fields[f], value);
    if (!ControlsDisabled())
        emit dataChanged(index(row, f), index(row, f));
}

QString ClientDataset::DisplayText(int row, int field) const
{
    const QVariant v = Value(row, field);
    if (v.isNull())
        return QString();
    // `field` is in range here, because Value() returned Null for a bad index and the method has
    // already left.
    const TDatasetField &f = m_fields[field];
    // A number without a picture: its shortest exact digits, with the interface's decimal separator.
    const auto number = [](double d) {
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, not
        // 0.30000000000000004.
        return QString::number(d, 'g', 15).replace(u'.', QLocale().decimalPoint());
    };
    switch (f.DataType) {
    case TFieldType::Integer:
    case TFieldType::Float:
        return f.DisplayFormat.isEmpty() ? number(v.toDouble()) : FormatFloat(f.DisplayFormat, v.toDouble());
    case TFieldType::DateTime:
        return FormatLocalDateTime(v.toDateTime(),
                                   f.DisplayFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : f.DisplayFormat);
    case TFieldType::Variant:
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return number(v.toDouble());
        return v.toString();
    default:
        return v.toString();
    }
}

void ClientDataset::SetRecNo(int row)
{
    const int before = m_current;
    // A row out of range keeps the current one: with five rows and row 2 current, SetRecNo(9)
    // stays on 2 and emits nothing. An empty dataset has -1.
    m_current = (row >= 0 && row < RecordCount()) ? row : (m_rows.empty() ? -1 : m_current);
    if (m_current != before)
        emit CurrentRowChanged(m_current);
}

void ClientDataset::First()
{
    const int before = m_current;
    m_current = m_rows.empty() ? -1 : 0;
    if (m_current != before)
        emit CurrentRowChanged(m_current);
}

// The names are parsed into local lists first, so an unknown field throws before the old order is
// replaced. Field positions are stored, not names; they stay valid because fields are only ever
// added at the end.
void ClientDataset::SetIndexFieldNames(const QString &names)
{
    QList<int> fields;
    QList<bool> descending;
    for (QString name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        name = name.trimmed();
        bool desc = false;
        if (name.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive)) {
            desc = true;
            // Five characters cover the leading space too: "Day DESC" becomes "Day".
            name.chop(5);
        } else if (name.endsWith(QLatin1String(" ASC"), Qt::CaseInsensitive)) {
            name.chop(4);
        }
        const int f = FieldIndex(name.trimmed());
        if (f < 0)
            throw DatasetError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
        fields.append(f);
        descending.append(desc);
    }
    m_indexFieldNames = names;
    m_indexFields = fields;
    m_indexDescending = descending;
    resort();
}

void ClientDataset::resort()
{
    // Without index fields the rows stay in the order they have now; only later rows are appended
    // at the end.
    if (m_indexFields.isEmpty())
        return;
    if (!ControlsDisabled())
        beginResetModel();
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const QVariantList &a, const QVariantList &b) { return rowLess(a, b); });
    // Sorting moves rows to other numbers, so the old current number would point at a different
    // record.
    First();
    if (!ControlsDisabled())
        endResetModel();
}

// Calls nest with DisableControls(): after two disables only the second enable resets the views. A
// surplus call is ignored, which keeps the counter from going negative.
void ClientDataset::EnableControls()
{
    if (m_disabled == 0)
        return;
    if (--m_disabled == 0)
        notifyReset();
}

// An empty reset makes views read everything again, since the changes made meanwhile were not
// announced one by one.
void ClientDataset::notifyReset()
{
    beginResetModel();
    endResetModel();
}

// The field must already exist, as its position is stored. Names are not checked for duplicates; a
// lookup takes the first match.
void ClientDataset::AddAggregate(const QString &name, const QString &fieldName, TAggregateKind kind)
{
    const int f = FieldIndex(fieldName);
    if (f < 0)
        throw DatasetError(QStringLiteral("Field '%1' not found").arg(fieldName));
    m_aggregates.append({name, f, kind});
}

void ClientDataset::AddFieldAggregates(const QString &fieldName, const QList<TAggregateKind> &kinds)
{
    // Kind Min on field "Volume" is registered as "Volume_min".
    for (TAggregateKind kind : kinds)
        AddAggregate(fieldName + QLatin1Char('_') + AggregateKindName(kind), fieldName, kind);
}

bool ClientDataset::HasAggregate(const QString &name) const
{
    return std::any_of(m_aggregates.begin(), m_aggregates.end(),
                       [&](const Aggregate &a) { return a.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Nothing is cached: each call scans all rows, so the result follows every change, but repeated
// calls on a large dataset cost a full pass each.
QVariant ClientDataset::AggregateValue(const QString &name) const
{
    if (!AggregatesActive())
        return QVariant();
    const auto it = std::find_if(m_aggregates.begin(), m_aggregates.end(),
                                 [&](const Aggregate &a) { return a.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_aggregates.end())
        return QVariant();
    const bool numeric = m_fields[it->field].DataType == TFieldType::Integer ||
                         m_fields[it->field].DataType == TFieldType::Float;
    std::optional<QVariant> best;
    double sum = 0;
    int count = 0;
    for (const QVariantList &row : m_rows) {
        const QVariant v = row.value(it->field);
        // Null values count neither in the sum nor in the divisor: 2, Null, 4 average to 3.
        if (v.isNull())
            continue;
        ++count;
        switch (it->kind) {
        case TAggregateKind::Min:
            if (!best || compareValues(v, *best) < 0)
                best = v;
            break;
        case TAggregateKind::Max:
            if (!best || compareValues(v, *best) > 0)
                best = v;
            break;
        case TAggregateKind::Avg:
        case TAggregateKind::Sum:
            sum += v.toDouble();
            break;
        }
    }
    // This exit also guards the code below: past it `best` is set for Min and Max, and the average
    // never divides by zero.
    if (count == 0)
        return QVariant();
    switch (it->kind) {
    case TAggregateKind::Min:
    case TAggregateKind::Max:
        return *best;
    case TAggregateKind::Sum:
        // Sums and averages exist only for Integer and Float fields; others give Null, while Min
        // and Max work for them too.
        return numeric ? QVariant(sum) : QVariant();
    case TAggregateKind::Avg:
        return numeric ? QVariant(sum / count) : QVariant();
    }
    return QVariant();
}

// These texts form the aggregate names made by AddFieldAggregates(), so changing one breaks
// lookups by the old name.
QString ClientDataset::AggregateKindName(TAggregateKind kind)
{
    switch (kind) {
    case TAggregateKind::Min:
        return QStringLiteral("min");
    case TAggregateKind::Max:
        return QStringLiteral("max");
    case TAggregateKind::Avg:
        return QStringLiteral("avg");
    case TAggregateKind::Sum:
        return QStringLiteral("sum");
    }
    return QString();
}

int ClientDataset::rowCount(const QModelIndex &parent) const
{
    // Qt expects a flat table to report no children under a valid parent; otherwise tree-aware
    // views would see every cell as having rows of its own.
    return parent.isValid() ? 0 : RecordCount();
}

int ClientDataset::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FieldCount();
}

QVariant ClientDataset::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= RecordCount() || index.column() >= FieldCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(index.row(), index.column());
    case Qt::EditRole:
        // Editors get the stored value with its type, not the formatted text.
        return Value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return m_fields[index.column()].RightJustify ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                                     : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant ClientDataset::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FieldCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const TDatasetField &f = m_fields[section];
    switch (role) {
    case Qt::DisplayRole:
        return f.label();
    case Qt::UserRole:
        return f.DisplayWidth;
    case Qt::UserRole + 1:
        return f.Visible;
    default:
        return QVariant();
    }
}

}  // namespace quorvel::common
