#pragma once

#include "common/TextGrid.h"

class QTableWidget;

namespace quorvel::common {

// A text grid on a table widget; row 0 is the header row (shown as the header).
class TableWidgetGrid : public TextGrid
{
public:
    explicit TableWidgetGrid(QTableWidget *table) : m_table(table) {}
    int columnCount() const override;
    void setColumnCount(int count) override;
    int rowCount() const override;
    void setRowCount(int count) override;
    QString cell(int column, int row) const override;
    void setCell(int column, int row, const QString &text) override;

private:
    QTableWidget *m_table;
};

}  // namespace quorvel::common
