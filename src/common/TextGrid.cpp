#include "common/TextGrid.h"

#include <algorithm>
#include <utility>

namespace quorvel::common {

namespace {

// The separator of a row's cells (the information separator one; never part of a UTF-8 sequence).
constexpr char kCellSeparator = '\x1F';

// Start and length of cell `column` of a row; the length is -1 past the row's last separator.
std::pair<qsizetype, qsizetype> cellSpan(const QByteArray &row, int column)
{
    qsizetype start = 0;
    for (int c = 0; c < column; ++c) {
        const qsizetype next = row.indexOf(kCellSeparator, start);
        if (next < 0)
            return {row.size(), -1};
        start = next + 1;
    }
    const qsizetype end = row.indexOf(kCellSeparator, start);
    return {start, (end < 0 ? row.size() : end) - start};
}

}  // namespace

void MemoryGrid::setColumnCount(int count)
{
    const int columns = std::max(0, count);
    if (columns < m_columns)
        for (QByteArray &row : m_rows) {
            // A row with no more cells than that stays as it is.
            const auto [cut, length] = cellSpan(row, columns);
            if (columns == 0)
                row.clear();
            else if (length >= 0)
                row.truncate(cut - 1);
        }
    m_columns = columns;
}

void MemoryGrid::setRowCount(int count)
{
    m_rows.resize(std::max(0, count));
}

QString MemoryGrid::cell(int column, int row) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return {};
    const auto [start, length] = cellSpan(m_rows.at(row), column);
    return length < 0 ? QString() : QString::fromUtf8(m_rows.at(row).constData() + start, length);
}

void MemoryGrid::setCell(int column, int row, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return;
    QByteArray cellText = text.toUtf8();
    cellText.replace(kCellSeparator, "");
    const QByteArray &line = m_rows.at(row);
    const qsizetype separators = line.count(kCellSeparator);
    // The new row made to its size: a grid of many rows keeps no spare room.
    QByteArray updated;
    if (column > separators) {
        updated.reserve(line.size() + (column - separators) + cellText.size());
        updated.append(line);
        updated.append(QByteArray(column - separators, kCellSeparator));
        updated.append(cellText);
    } else {
        const auto [start, length] = cellSpan(line, column);
        updated.reserve(line.size() - length + cellText.size());
        updated.append(line.constData(), start);
        updated.append(cellText);
        updated.append(line.constData() + start + length, line.size() - start - length);
    }
    m_rows[row] = updated;
}

}  // namespace quorvel::common
