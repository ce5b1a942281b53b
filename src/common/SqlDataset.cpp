/*
 * Runs one SELECT and offers its rows to Qt views as a flat, read-only table. open() starts a
 * cursor and copies rows from it into memory, all at once or a packet at a time, and reads by
 * index or field name are served from that copy. The cursor is kept just as long as rows may be
 * left in it, so its presence decides whether views ask for more. Changing the database or the SQL
 * closes the dataset, and open() has to be called again.
 */
#include "common/SqlDataset.h"

#include "common/FirebirdUtils.h"

namespace quorvel::common {

SqlDataset::SqlDataset(QObject *parent) : QAbstractTableModel(parent) {}

// Defined here because the header only forward-declares IBQuery, and freeing the cursor needs the
// complete type.
SqlDataset::~SqlDataset() = default;

void SqlDataset::setDatabase(FirebirdDatabase *db)
{
    if (db == m_db)
        return;
    close();
    m_db = db;
}

void SqlDataset::setSql(const QString &sql)
{
    close();
    m_sql = sql;
}

void SqlDataset::open()
{
    close();
    auto q = std::make_unique<IBQuery>(m_db);
    q->setSql(m_sql);
    TransmitParamsToQuery(*q, m_params);
    // Opened before the model is touched: if the query throws, the dataset stays closed and no
    // model reset is left half done.
    q->open();
    beginResetModel();
    m_fields.clear();
    for (int i = 0; i < q->fieldCount(); ++i)
        m_fields << q->fieldName(i);
    m_cursor = std::move(q);
    m_active = true;
    endResetModel();
    fetchRecords(m_fetchAllOnOpen ? INT_MAX : m_packetRecords);
    setCurrentRow(m_rows.empty() ? -1 : 0);
}

void SqlDataset::close()
{
    if (!m_active)
        return;
    beginResetModel();
    m_cursor.reset();
    m_rows.clear();
    m_fields.clear();
    m_active = false;
    endResetModel();
    // Comes after the reset, so a listener of currentRowChanged already finds the dataset empty.
    setCurrentRow(-1);
}

int SqlDataset::fetchRecords(int count)
{
    if (!m_cursor || count <= 0)
        return 0;
    std::vector<QVariantList> batch;
    while (int(batch.size()) < count && !m_cursor->eof()) {
        QVariantList row;
        row.reserve(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row << m_cursor->value(i);
        batch.push_back(std::move(row));
        m_cursor->next();
    }
    if (m_cursor->eof())
        m_cursor.reset();  // ends a read transaction of its own
    if (!batch.empty()) {
        const int first = int(m_rows.size());
        // Qt wants the exact range before the rows go in, which is why the batch is read first:
        // with 100 rows held and 30 read, it is 100 to 129.
        beginInsertRows({}, first, first + int(batch.size()) - 1);
        for (auto &row : batch)
            m_rows.push_back(std::move(row));
        endInsertRows();
    }
    return int(batch.size());
}

int SqlDataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant SqlDataset::value(int row, int field) const
{
    if (row < 0 || row >= int(m_rows.size()) || field < 0 || field >= m_fields.size())
        return {};
    return m_rows[row][field];
}

QVariant SqlDataset::fieldValue(const QString &name) const
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw FirebirdError(QStringLiteral("Field '%1' not found").arg(name));
    return value(m_current, f);
}

// A row out of range lands on the last row held: with 10 rows, 50 becomes 9. -1 is accepted as "no
// current row".
void SqlDataset::setCurrentRow(int row)
{
    if (row < -1 || row >= int(m_rows.size()))
        row = m_rows.empty() ? -1 : int(m_rows.size()) - 1;
    if (row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

// Compares from row 0 on and fetches a packet whenever the held rows run out. Without a match the
// current row stays where it was, though the rows fetched on the way remain. An unknown key field
// throws before any row is compared.
bool SqlDataset::locate(const QStringList &keyFields, const QVariantList &values)
{
    QList<int> idx;
    for (const QString &k : keyFields) {
        const int f = fieldIndex(k);
        if (f < 0)
            throw FirebirdError(QStringLiteral("Field '%1' not found").arg(k));
        idx << f;
    }
    for (int row = 0;; ++row) {
        if (row >= int(m_rows.size()) && fetchRecords(m_packetRecords) == 0)
            return false;
        bool match = true;
        for (int i = 0; i < idx.size() && match; ++i)
            match = m_rows[row][idx[i]] == values.value(i);
        if (match) {
            setCurrentRow(row);
            return true;
        }
    }
}

int SqlDataset::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SqlDataset::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant SqlDataset::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return value(index.row(), index.column());
}

QVariant SqlDataset::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_fields.size())
        return m_fields[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SqlDataset::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_cursor;
}

void SqlDataset::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        fetchRecords(m_packetRecords);
}

}  // namespace quorvel::common
