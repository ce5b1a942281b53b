// The read-out's views over widgets: a combo box as the log list (newest line on top), a progress bar and a
// table widget as the text grid.
#pragma once

#include "common/gui/WidgetUtils.h"
#include "readout/ReadoutViews.h"

#include <QComboBox>
#include <QProgressBar>
#include <QTableWidget>

namespace quorvel::readout {

class ComboLog : public LogList {
public:
  explicit ComboLog(QComboBox *box) : m_box(box) {}
  void insertTop(const QString &message) override
  {
    common::InsertLogOnTop(m_box, message);
  }

private:
  QComboBox *m_box;
};

class BarView : public ProgressView {
public:
  explicit BarView(QProgressBar *bar) : m_bar(bar) {}
  void setMaximum(int max) override { m_bar->setMaximum(max); }
  int maximum() const override { return m_bar->maximum(); }
  void setPosition(int pos) override { m_bar->setValue(qBound(m_bar->minimum(), pos, m_bar->maximum())); }
  int position() const override { return m_bar->value(); }

private:
  QProgressBar *m_bar;
};

// Cells outside the table's columns are ignored; rows grow as written.
class TableGrid : public GridView {
public:
  explicit TableGrid(QTableWidget *table) : m_table(table) {}
  int rowCount() const override { return m_table->rowCount(); }
  void setRowCount(int rows) override { m_table->setRowCount(rows); }
  void setCell(int row, int col, const QString &text) override
  {
    if (row < 0 || col < 0 || col >= m_table->columnCount())
      return;
    if (row >= m_table->rowCount())
      m_table->setRowCount(row + 1);
    QTableWidgetItem *item = m_table->item(row, col);
    if (!item)
      m_table->setItem(row, col, item = new QTableWidgetItem);
    item->setText(text);
  }
  QString cell(int row, int col) const override
  {
    const QTableWidgetItem *item = m_table->item(row, col);
    return item ? item->text() : QString();
  }
  void setTopRow(int row) override
  {
    if (QTableWidgetItem *item = m_table->item(row, 0))
      m_table->scrollToItem(item, QAbstractItemView::PositionAtTop);
  }

private:
  QTableWidget *m_table;
};

}  // namespace quorvel::readout
