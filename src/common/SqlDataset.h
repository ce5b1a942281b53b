#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace quorvel::common {

class FirebirdDatabase;
class IBQuery;

// A read-only dataset over one SELECT: the rows fetched so far as a table model, a current row, fetching on
// demand (views fetch more as they scroll). Parameter values follow the rules of the query helpers.
class SqlDataset : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SqlDataset(QObject *parent = nullptr);
    ~SqlDataset() override;

    void setDatabase(FirebirdDatabase *db);
    FirebirdDatabase *database() const { return m_db; }
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    void setParams(const QVariant &params) { m_params = params; }
    const QVariant &params() const { return m_params; }
    // Fetch every row at open (default), or only packetRecords() rows.
    void setFetchAllOnOpen(bool on) { m_fetchAllOnOpen = on; }
    bool fetchAllOnOpen() const { return m_fetchAllOnOpen; }
    void setPacketRecords(int count) { m_packetRecords = qMax(1, count); }
    int packetRecords() const { return m_packetRecords; }

    // Runs the query; throws FirebirdError.
    void open();
    void close();
    bool active() const { return m_active; }
    // Fetches up to `count` further rows; returns how many came.
    int fetchRecords(int count);
    bool allFetched() const { return !m_cursor; }
    int recordCount() const { return int(m_rows.size()); }

    const QStringList &fieldNames() const { return m_fields; }
    int fieldIndex(const QString &name) const;  // -1 when missing (without regard to case)
    QVariant value(int row, int field) const;   // Null (invalid) outside the data
    QVariant fieldValue(const QString &name) const;  // at the current row

    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    // Moves to the first row whose key fields equal the values (fetching further rows as needed).
    bool locate(const QStringList &keyFields, const QVariantList &values);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void currentRowChanged(int row);

private:
    FirebirdDatabase *m_db = nullptr;
    QString m_sql;
    QVariant m_params;
    bool m_fetchAllOnOpen = true;
    int m_packetRecords = 100;
    std::unique_ptr<IBQuery> m_cursor;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    bool m_active = false;
    int m_current = -1;
};

// The owner of a database component and its datasets (children of the module, in creation order).
class DataModule : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QList<SqlDataset *> datasets() const { return findChildren<SqlDataset *>(Qt::FindDirectChildrenOnly); }
};

}  // namespace quorvel::common
