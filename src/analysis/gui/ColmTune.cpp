/*
 * Lets the user choose which columns of a grid's dataset are visible. Fill lists the offered
 * fields and keeps their names in the same order, so that a row leads back to its field. A later
 * tick writes the check states of the whole list to the dataset, whose controls are held still
 * meanwhile.
 */
#include "analysis/gui/ColmTune.h"

#include "common/ClientDataset.h"
#include "common/gui/PanelLook.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

TColumnsTuneForm::TColumnsTuneForm(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("ColumnsTuneForm"));
  setWindowTitle(QStringLiteral("Видимые колонки"));
  ColumnsCheckListBox = new QListWidget(this);
  ColumnsCheckListBox->setObjectName(QStringLiteral("ColumnsCheckListBox"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ColumnsCheckListBox);
  resize(260, 320);
  common::SetColorTPanel(this, 7559487);
  connect(ColumnsCheckListBox, &QListWidget::itemChanged, this, [this] {
    if (!m_filling)
      ColumnsCheckListBoxClickCheck();
  });
}

void TColumnsTuneForm::Fill(common::ClientDataset *dataset)
{
  // Setting flags and check states emits itemChanged; the flag keeps the handler from writing a
  // half-filled list back to the dataset.
  m_filling = true;
  ColumnsCheckListBox->clear();
  TheFieldList.clear();
  TheDataSet = dataset;
  if (dataset)
    for (int f = 0; f < dataset->FieldCount(); ++f) {
      const common::TDatasetField &field = dataset->Field(f);
      if (field.Tag != 0)
        continue;
      auto *item = new QListWidgetItem(field.label(), ColumnsCheckListBox);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(field.Visible ? Qt::Checked : Qt::Unchecked);
      TheFieldList << field.FieldName;
    }
  m_filling = false;
}

void TColumnsTuneForm::ColumnsCheckListBoxClickCheck()
{
  if (!TheDataSet)
    return;
  TheDataSet->DisableControls();
  // The destructor enables the controls again on every way out, also when a field lookup throws.
  struct Enable {
    common::ClientDataset *d;
    ~Enable() { d->EnableControls(); }
  } enable{TheDataSet};
  for (int i = 0; i < ColumnsCheckListBox->count(); ++i)
    TheDataSet->FieldByName(TheFieldList.value(i)).Visible =
        ColumnsCheckListBox->item(i)->checkState() == Qt::Checked;
}

void TColumnsTuneForm::keyPressEvent(QKeyEvent *event)
{
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quorvel::analysis::gui
