#include "common/TextGrid.h"

#include <algorithm>

namespace quorvel::common {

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

}  // namespace quorvel::common
