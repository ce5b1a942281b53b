/*
 * Empties a grid for reuse and keeps the headless facts in a list searched from the front, so they
 * stay in the order of their first entry.
 */
#include "processing/ProcessingViews.h"

namespace quorvel::processing {

void _GridClear(ProcessingGrid &grid)
{
    for (int row = 1; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column)
            grid.setCell(column, row, QString());
    // The surviving data row was emptied above; a grid with just a header grows to two rows here.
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
