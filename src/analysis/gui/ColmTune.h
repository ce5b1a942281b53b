#pragma once

// The visible-columns dialog of the data grids ("Видимые колонки"): one check box per offered field of a
// grid's dataset; a change shows or hides the field at once.

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace quorvel::common {
class ClientDataset;
}

namespace quorvel::analysis::gui {

class TColumnsTuneForm : public QDialog {
  Q_OBJECT
public:
  explicit TColumnsTuneForm(QWidget *parent = nullptr);

  QListWidget *ColumnsCheckListBox;
  common::ClientDataset *TheDataSet = nullptr;
  // Item i of the check list belongs to the field named TheFieldList[i].
  QStringList TheFieldList;

  // Offers the fields of tag 0 of the dataset (none without one), ticked when visible.
  void Fill(common::ClientDataset *dataset);
  void ColumnsCheckListBoxClickCheck();

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  bool m_filling = false;
};

}  // namespace quorvel::analysis::gui
