#include "common/gui/ValueListEditor.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace quorvel::common::gui {

namespace {

// Editors of the value column keep to the length limit of their row's key.
class LimitedDelegate : public QStyledItemDelegate {
public:
  LimitedDelegate(const QHash<QString, int> &limits, QObject *parent) : QStyledItemDelegate(parent), m_limits(limits) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
      const int limit = m_limits.value(index.sibling(index.row(), 0).data().toString());
      if (limit > 0)
        edit->setMaxLength(limit);
    }
    return w;
  }

private:
  const QHash<QString, int> &m_limits;
};

}  // namespace

TValueListEditor::TValueListEditor(QWidget *parent) : QTableWidget(0, 2, parent)
{
  setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->resizeSection(0, 200);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setItemDelegateForColumn(1, new LimitedDelegate(m_maxLength, this));
}

void TValueListEditor::setKeys(const QStringList &keys)
{
  setRowCount(0);
  for (const QString &k : keys)
    insertRow(rowCount(), k);
}

QStringList TValueListEditor::keys() const
{
  QStringList out;
  for (int r = 0; r < rowCount(); ++r)
    out << item(r, 0)->text();
  return out;
}

int TValueListEditor::findRow(const QString &key) const
{
  for (int r = 0; r < rowCount(); ++r)
    if (item(r, 0)->text() == key)
      return r;
  return -1;
}

QString TValueListEditor::value(const QString &key) const
{
  const int r = findRow(key);
  return r < 0 || !item(r, 1) ? QString() : item(r, 1)->text();
}

void TValueListEditor::setValue(const QString &key, const QString &value)
{
  const int r = findRow(key);
  if (r < 0)
    insertRow(rowCount(), key, value);
  else
    item(r, 1)->setText(value);
}

void TValueListEditor::insertRow(int row, const QString &key, const QString &value)
{
  if (row < 0 || row > rowCount())
    row = rowCount();
  QTableWidget::insertRow(row);
  auto *k = new QTableWidgetItem(key);
  k->setFlags(Qt::ItemIsEnabled);
  setItem(row, 0, k);
  setItem(row, 1, new QTableWidgetItem(value));
}

void TValueListEditor::setMaxLength(const QString &key, int length)
{
  m_maxLength.insert(key, length);
}

void TValueListEditor::clearValues()
{
  for (int r = 0; r < rowCount(); ++r)
    item(r, 1)->setText(QString());
}

}  // namespace quorvel::common::gui
