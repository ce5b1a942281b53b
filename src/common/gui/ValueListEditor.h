// A value-list editor: rows of a key and a value, numbered from 1, each value cell with its own edit style
// (plain, ellipsis button, pick list), pick list, read-only mark and maximum length. A read-only row with
// a pick list is a choice among its items; without one it cannot be changed.
// Its cells can also be reached by name, as dynamic properties: "row<N>" is the value of row N (kept up to
// date), "row<N>Editable" its editable mark, "cell_<C>_<R>" column C (0 key, 1 value) of row R.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>

#include "common/EditStyle.h"

namespace quorvel::common {

struct TItemProp {
  TEditStyle EditStyle = esSimple;
  QStringList PickList;
  bool ReadOnly = false;
  int MaxLength = 0;  // 0: no limit
  // Picture of a masked cell: '0' a digit, '9' an optional digit, other characters stand as they are; an
  // optional "!" in front and ";<keep literals>;<blank>" after it (blank '_' when not given).
  QString EditMask;
};

// The Qt input mask of such a picture.
QString QtInputMask(const QString &editMask);

class TValueListEditor : public QTableWidget {
  Q_OBJECT
public:
  explicit TValueListEditor(QWidget *parent = nullptr);

  // Number of rows (the last row's number).
  int RowCount() const { return rowCount(); }
  // Appends a row; returns its number.
  int InsertRow(const QString &key, const QString &value);
  void ClearRows();
  // The number of the first row with that key (letter case ignored); false when none.
  bool FindRow(const QString &key, int &row) const;

  QString Keys(int row) const;
  QString ValueOfRow(int row) const;
  void SetValueOfRow(int row, const QString &value);
  // The value of the row with that key; empty when none. Setting a missing key appends a row.
  QString Values(const QString &key) const;
  void SetValues(const QString &key, const QString &value);

  // The row's properties; changing them takes effect at the next edit.
  const TItemProp &ItemProps(int row) const;
  void SetItemProps(int row, const TItemProp &props);
  // Whether the user can change the row's value (by typing or by choosing).
  bool RowEditable(int row) const;

  // Decides for each key typed into a row's editor (row, the editor's text, the key's text) whether it is
  // taken; every key is taken when unset.
  std::function<bool(int row, const QString &text, const QString &key)> KeyFilter;

signals:
  // The ellipsis button of the row was pressed.
  void EditButtonClick(int row);

protected:
  bool event(QEvent *event) override;

private:
  void publishRow(int row);
  bool m_publishing = false;
  friend class TValueListDelegate;
  std::vector<TItemProp> m_props;
};

// The editors of the value cells: a combo box for a pick list (editable unless the row is read-only), a line
// edit with the row's maximum length, and an ellipsis button for the ellipsis style.
class TValueListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TValueListDelegate(TValueListEditor *owner);
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
  TValueListEditor *m_owner;
};

}  // namespace quorvel::common
