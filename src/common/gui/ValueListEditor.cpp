/*
 * Keeps a two-column table of keys and values together with a parallel vector of row properties.
 * The delegate builds each value editor from those properties, a key filter screens what is typed,
 * and the accepted text goes into the model. From there a changed value is published as a dynamic
 * property, while a property set from outside travels the other way through event(). Row numbers
 * start at 1 in the public methods and at 0 in the table and vector, so each access converts by
 * one.
 */
#include "common/gui/ValueListEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QLineEdit>
#include <QToolButton>

namespace quorvel::common {

namespace {

// Passes the keys typed into a cell editor through the list's key filter.
class CellKeyFilter : public QObject {
public:
  // Being a child of the line edit, the filter is deleted together with the editor.
  CellKeyFilter(TValueListEditor *list, int row, QLineEdit *edit) : QObject(edit), m_list(list), m_row(row), m_edit(edit)
  {
    edit->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *event) override
  {
    if (event->type() != QEvent::KeyPress || !m_list->KeyFilter)
      return false;
    // Keys that produce no text, such as arrows and modifiers, skip the filter; a control key that
    // does produce text is submitted to it as well.
    const QString key = static_cast<QKeyEvent *>(event)->text();
    if (key.isEmpty())
      return false;
    // The text passed is the one before the key takes effect. Returning true swallows the key,
    // hence the negation.
    return !m_list->KeyFilter(m_row, m_edit->text(), key);
  }

private:
  TValueListEditor *m_list;
  int m_row;
  QLineEdit *m_edit;
};

}  // namespace

TValueListEditor::TValueListEditor(QWidget *parent) : QTableWidget(0, 2, parent)
{
  setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  setColumnWidth(0, 170);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setItemDelegateForColumn(1, new TValueListDelegate(this));
  // Only value cells are published; a changed key leaves the "row<N>" properties alone.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
    if (it->column() == 1)
      publishRow(it->row() + 1);
  });
}

// Copies the value into the property "row<N>". setProperty sends a change event back to this
// object at once, and m_publishing makes event() ignore it, so the value is not written to the
// cell again.
void TValueListEditor::publishRow(int row)
{
  if (m_publishing)
    return;
  m_publishing = true;
  setProperty(QStringLiteral("row%1").arg(row).toLatin1().constData(), ValueOfRow(row));
  m_publishing = false;
}

bool TValueListEditor::event(QEvent *event)
{
  if (event->type() == QEvent::DynamicPropertyChange && !m_publishing) {
    // Groups: 1 is the row of "row<N>", 2 the Editable suffix, 3 the column and 4 the row of a
    // cell name. "row3Editable" gives 3 and "Editable"; "cell_1_4" gives column 1 and row 4, which
    // is item(3, 1). Other property names do not match and are left alone, and row numbers outside
    // the table change nothing.
    static const QRegularExpression re(QStringLiteral("^(?:row(\\d+)(Editable)?|cell_([01])_(\\d+))$"));
    const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
    const auto m = re.match(QString::fromLatin1(name));
    const QVariant value = property(name.constData());
    if (m.hasMatch() && !m.captured(1).isEmpty()) {
      const int row = m.captured(1).toInt();
      if (!m.captured(2).isEmpty()) {
        TItemProp props = ItemProps(row);
        props.ReadOnly = !value.toBool();
        SetItemProps(row, props);
      } else {
        SetValueOfRow(row, value.toString());
      }
    } else if (m.hasMatch()) {
      const int row = m.captured(4).toInt();
      if (QTableWidgetItem *it = item(row - 1, m.captured(3).toInt()))
        it->setText(value.toString());
    }
  }
  return QTableWidget::event(event);
}

int TValueListEditor::InsertRow(const QString &key, const QString &value)
{
  const int r = rowCount();
  insertRow(r);
  auto *keyItem = new QTableWidgetItem(key);
  // Without ItemIsEditable the key stays fixed although all edit triggers are on.
  keyItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  setItem(r, 0, keyItem);
  setItem(r, 1, new QTableWidgetItem(value));
  // The entry must exist before SetItemProps runs, since that ignores numbers beyond the vector.
  // Rows and entries have to be added and cleared together, or properties would apply to the wrong
  // rows.
  m_props.emplace_back();
  SetItemProps(r + 1, TItemProp{});
  return r + 1;
}

void TValueListEditor::ClearRows()
{
  setRowCount(0);
  m_props.clear();
}

bool TValueListEditor::FindRow(const QString &key, int &row) const
{
  for (int r = 1; r <= RowCount(); ++r) {
    if (Keys(r).compare(key, Qt::CaseInsensitive) == 0) {
      // Written only on a match; otherwise the caller's variable keeps its value.
      row = r;
      return true;
    }
  }
  return false;
}

QString TValueListEditor::Keys(int row) const
{
  const QTableWidgetItem *it = item(row - 1, 0);
  return it ? it->text() : QString();
}

QString TValueListEditor::ValueOfRow(int row) const
{
  const QTableWidgetItem *it = item(row - 1, 1);
  return it ? it->text() : QString();
}

void TValueListEditor::SetValueOfRow(int row, const QString &value)
{
  if (QTableWidgetItem *it = item(row - 1, 1))
    it->setText(value);
}

QString TValueListEditor::Values(const QString &key) const
{
  int row = 0;
  return FindRow(key, row) ? ValueOfRow(row) : QString();
}

// With duplicate keys only the first matching row changes, as FindRow stops there.
void TValueListEditor::SetValues(const QString &key, const QString &value)
{
  int row = 0;
  if (FindRow(key, row))
    SetValueOfRow(row, value);
  else
    InsertRow(key, value);
}

// Out-of-range rows get shared default properties. The reference points into the vector, so do not
// keep it across InsertRow or ClearRows.
const TItemProp &TValueListEditor::ItemProps(int row) const
{
  static const TItemProp none;
  return row >= 1 && row <= int(m_props.size()) ? m_props[size_t(row - 1)] : none;
}

void TValueListEditor::SetItemProps(int row, const TItemProp &props)
{
  if (row < 1 || row > int(m_props.size()))
    return;
  m_props[size_t(row - 1)] = props;
  if (QTableWidgetItem *it = item(row - 1, 1)) {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A read-only ellipsis row still needs the flag, because its button exists only while an
    // editor is open. Its text stays protected by the read-only line edit and by the check in
    // setModelData.
    if (RowEditable(row) || props.EditStyle == esEllipsis)
      flags |= Qt::ItemIsEditable;
    it->setFlags(flags);
  }
}

bool TValueListEditor::RowEditable(int row) const
{
  const TItemProp &p = ItemProps(row);
  // A read-only row with the pick list {A, B} can be changed by choosing; with an empty list it
  // cannot.
  return !p.ReadOnly || (p.EditStyle == esPickList && !p.PickList.isEmpty());
}

TValueListDelegate::TValueListDelegate(TValueListEditor *owner) : QStyledItemDelegate(owner), m_owner(owner) {}

QWidget *TValueListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
  const int row = index.row() + 1;
  const TItemProp &p = m_owner->ItemProps(row);
  if (p.EditStyle == esPickList && !p.PickList.isEmpty()) {
    auto *combo = new QComboBox(parent);
    combo->addItems(p.PickList);
    combo->setEditable(!p.ReadOnly);
    if (combo->lineEdit() && p.MaxLength > 0)
      combo->lineEdit()->setMaxLength(p.MaxLength);
    // A combo box has a line edit only when it is editable; a pure choice needs no key filter.
    if (combo->lineEdit())
      new CellKeyFilter(m_owner, row, combo->lineEdit());
    return combo;
  }
  auto *edit = new QLineEdit(parent);
  edit->setReadOnly(p.ReadOnly);
  if (p.MaxLength > 0)
    edit->setMaxLength(p.MaxLength);
  if (!p.EditMask.isEmpty())
    edit->setInputMask(QtInputMask(p.EditMask));
  new CellKeyFilter(m_owner, row, edit);
  if (p.EditStyle != esEllipsis)
    return edit;
  auto *box = new QWidget(parent);
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edit->setParent(box);
  // setEditorData and setModelData find the nested line edit by this name.
  edit->setObjectName(QStringLiteral("edit"));
  auto *button = new QToolButton(box);
  button->setText(QStringLiteral("..."));
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  connect(button, &QToolButton::clicked, m_owner, [owner = m_owner, row] { emit owner->EditButtonClick(row); });
  return box;
}

void TValueListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
  const QString text = index.data().toString();
  if (auto *combo = qobject_cast<QComboBox *>(editor)) {
    const int i = combo->findText(text);
    if (i >= 0)
      combo->setCurrentIndex(i);
    else if (combo->isEditable())
      combo->setEditText(text);
    return;
  }
  if (auto *edit = qobject_cast<QLineEdit *>(editor))
    edit->setText(text);
  else if (auto *inner = editor->findChild<QLineEdit *>(QStringLiteral("edit")))
    inner->setText(text);
}

void TValueListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
  QString text;
  const QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
  if (auto *combo = qobject_cast<QComboBox *>(editor))
    text = combo->currentText();
  else if (edit || (edit = editor->findChild<QLineEdit *>(QStringLiteral("edit"))))
    text = edit->text();
  // An ellipsis editor can open on a read-only row, so the write is refused here.
  if (!m_owner->RowEditable(index.row() + 1))
    return;
  model->setData(index, text);
}

// Swaps the two digit signs, as Qt uses '9' for a required digit and '0' for an optional one.
// "!00/00/9999;1;_" becomes "99/99/0000;_", and "00:00" becomes "99:99; " with a space as the
// blank. Going character by character matters: two successive replacements over the whole string
// would turn the first result back.
QString QtInputMask(const QString &editMask)
{
  const QStringList parts = editMask.split(QLatin1Char(';'));
  QString picture = parts.value(0);
  if (picture.startsWith(QLatin1Char('!')))
    picture.remove(0, 1);
  QString mask;
  for (QChar c : picture) {
    if (c == QLatin1Char('0'))
      mask += QLatin1Char('9');
    else if (c == QLatin1Char('9'))
      mask += QLatin1Char('0');
    else
      mask += c;
  }
  const QString blank = parts.size() > 2 && !parts[2].isEmpty() ? parts[2].left(1) : QStringLiteral(" ");
  return mask + QLatin1Char(';') + blank;
}

}  // namespace quorvel::common
