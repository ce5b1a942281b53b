/*
 * Drives the key and value list editor as its users do: through row calls, through opened cell
 * editors and through named properties. Rows count from 1 in the editor's own methods, while the
 * Qt model beneath counts from 0, so the tests convert where they touch the model. The item
 * properties set for a row decide which editor widget opens for its value cell, or whether one
 * opens at all.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

#include "common/gui/ValueListEditor.h"

using namespace quorvel::common;

namespace {

// Opens the value cell of a row, counted from 1, and returns its editor widget. Column 1 holds the
// values. The result is null if the cell refuses to be edited, which the read-only case relies on.
QWidget *editorOf(TValueListEditor &list, int row)
{
  list.show();
  const QModelIndex index = list.model()->index(row - 1, 1);
  list.setCurrentIndex(index);
  list.edit(index);
  return list.indexWidget(index);
}

}  // namespace

// Rows from 1, keys found without regard to case, values by key; the column titles are Russian.
TEST(ValueListEditor, RowsAndKeys)
{
  TValueListEditor list;
  EXPECT_EQ(list.horizontalHeaderItem(0)->text(), "Параметр");
  EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Значение");
  EXPECT_EQ(list.InsertRow("COM-порт", "COM1"), 1);
  EXPECT_EQ(list.InsertRow("Скорость", "9600"), 2);
  int row = 0;
  EXPECT_TRUE(list.FindRow("скорость", row));
  EXPECT_EQ(row, 2);
  EXPECT_FALSE(list.FindRow("Формат", row));
  EXPECT_EQ(list.Values("COM-порт"), "COM1");
  // No row has this key yet, so setting its value appends a third row.
  list.SetValues("Формат", "8N1");
  EXPECT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.ValueOfRow(3), "8N1");
  // A row past the end reads as empty text and raises no error.
  EXPECT_EQ(list.ValueOfRow(9), "");
  list.ClearRows();
  EXPECT_EQ(list.RowCount(), 0);
  // Item properties can be asked for even without rows; the answer is then the simple style.
  EXPECT_EQ(list.ItemProps(1).EditStyle, esSimple);
}

// The cell editors: a choice-only pick list, an editable one, a read-only row, the maximum length, the
// ellipsis button.
TEST(ValueListEditor, CellEditors)
{
  TValueListEditor list;
  list.InsertRow("Формат", "8N1");
  list.InsertRow("Название", "Мой");
  list.InsertRow("Организация", "Газ");
  list.InsertRow("Код доступа", "");
  list.InsertRow("Архивы", "1;2");
  // The third field, read-only, depends on the style: a pick list still opens but allows only its
  // listed values, while a simple row opens no editor.
  list.SetItemProps(1, {esPickList, {"7E1", "8N1"}, true, 0});
  list.SetItemProps(2, {esPickList, {"Siemens MC35i", "IRZ MC52iT"}, false, 0});
  list.SetItemProps(3, {esSimple, {}, true, 0});
  list.SetItemProps(4, {esSimple, {}, false, 8});
  list.SetItemProps(5, {esEllipsis, {}, true, 0});

  auto *choice = qobject_cast<QComboBox *>(editorOf(list, 1));
  ASSERT_NE(choice, nullptr);
  EXPECT_FALSE(choice->isEditable());
  EXPECT_EQ(choice->currentText(), "8N1");
  choice->setCurrentIndex(0);
  list.setCurrentIndex(list.model()->index(1, 1));  // leaving the cell commits the choice
  EXPECT_EQ(list.ValueOfRow(1), "7E1");

  auto *typed = qobject_cast<QComboBox *>(editorOf(list, 2));
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->isEditable());

  EXPECT_FALSE(list.RowEditable(3));
  EXPECT_EQ(editorOf(list, 3), nullptr);

  auto *limited = qobject_cast<QLineEdit *>(editorOf(list, 4));
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(limited->maxLength(), 8);

  QWidget *box = editorOf(list, 5);
  ASSERT_NE(box, nullptr);
  // Connected before the click, as a spy records only the signals sent after its creation.
  QSignalSpy pressed(&list, &TValueListEditor::EditButtonClick);
  box->findChild<QToolButton *>()->click();
  ASSERT_EQ(pressed.size(), 1);
  // The signal carries the row number counted from 1, not the model index 4.
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 5);
  EXPECT_TRUE(box->findChild<QLineEdit *>()->isReadOnly());
}

// Cells reached by name: rows by number, their editable mark, key and value cells; edits are published.
TEST(ValueListEditor, CellsByName)
{
  TValueListEditor list;
  list.InsertRow("Физический", "RS232");
  list.InsertRow("Протокол", "Lis200");
  list.setProperty("row2", "MMS");
  EXPECT_EQ(list.ValueOfRow(2), "MMS");
  // The name gives the column first, from 0, and then the row, from 1: cell_1_1 is the value of
  // the first row and cell_0_1 its key.
  list.setProperty("cell_1_1", "");
  EXPECT_EQ(list.ValueOfRow(1), "");
  list.setProperty("cell_0_1", "Интерфейс");
  EXPECT_EQ(list.Keys(1), "Интерфейс");
  list.setProperty("row2Editable", false);
  EXPECT_FALSE(list.RowEditable(2));
  // A change made by a direct call must also be visible through the property of that row.
  list.SetValueOfRow(1, "TCP");
  EXPECT_EQ(list.property("row1").toString(), "TCP");
  list.setProperty("row9", "x");  // no such row
  EXPECT_EQ(list.RowCount(), 2);
}
