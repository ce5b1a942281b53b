/*
 * Presents a table widget as a text grid by shifting rows by one: grid row 0 is the horizontal
 * header and grid row n is table row n - 1.
 */
#include "common/gui/TableWidgetGrid.h"

#include <QTableWidget>

#include <algorithm>

namespace quorvel::common {

int TableWidgetGrid::columnCount() const
{
    return m_table->columnCount();
}

void TableWidgetGrid::setColumnCount(int count)
{
    m_table->setColumnCount(count);
}

int TableWidgetGrid::rowCount() const
{
    return m_table->rowCount() + 1;
}

void TableWidgetGrid::setRowCount(int count)
{
    // A count of 5 leaves 4 table rows; 0 and 1 both leave none, and rowCount then reports 1 for
    // the header.
    m_table->setRowCount(std::max(0, count - 1));
}

QString TableWidgetGrid::cell(int column, int row) const
{
    if (row == 0) {
        const QTableWidgetItem *h = m_table->horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *item = m_table->item(row - 1, column);
    return item ? item->text() : QString();
}

void TableWidgetGrid::setCell(int column, int row, const QString &text)
{
    // Cells outside the grid are ignored. Otherwise the table takes ownership of the new item and
    // deletes the one it replaces.
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return;
    if (row == 0)
        m_table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
    else
        m_table->setItem(row - 1, column, new QTableWidgetItem(text));
}

}  // namespace quorvel::common
