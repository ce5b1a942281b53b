#include "processing/ProcessingViews.h"

namespace quorvel::processing {

void MemoryGrid::setColumnCount(int count)
{
    m_columns = std::max(0, count);
    for (QStringList &row : m_rows)
        row.resize(m_columns);
}

void MemoryGrid::setRowCount(int count)
{
    m_rows.resize(std::max(0, count), QStringList(m_columns));
}

QString MemoryGrid::cell(int column, int row) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return {};
    return m_rows.at(row).at(column);
}

void MemoryGrid::setCell(int column, int row, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return;
    m_rows[row][column] = text;
}

void _GridClear(ProcessingGrid &grid)
{
    for (int row = 1; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column)
            grid.setCell(column, row, QString());
    grid.setRowCount(2);
}

void HeadlessProcessingViews::setValue(const QString &key, const QString &value)
{
    for (auto &pair : values) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    values << qMakePair(key, value);
}

QString HeadlessProcessingViews::value(const QString &key) const
{
    for (const auto &pair : values)
        if (pair.first == key)
            return pair.second;
    return {};
}

}  // namespace quorvel::processing
