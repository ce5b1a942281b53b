/*
 * Runs the modal pick dialogs and hands the choice back through a QVariant. The archive dialog
 * filters the data module's archive table in its constructor, copies the rows into its grid and
 * lifts the filter when it is destroyed; ticks reach FSelectedArchives through the itemChanged
 * signal, and the result text is built from that list. The device dialog shows a dataset it owns,
 * which has to be filled before exec, because showing the window sets the button state and the
 * current row. InstallTopologyPickDialogs places two of the pick functions behind the hooks of
 * TTopologyPickDialogs.
 */
#include "topology/gui/PickDialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/Conversions.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "topology/DataMod.h"
#include "topology/SelectArchives.h"
#include "topology/TopologyObjects.h"

namespace quorvel::topology {

namespace {

constexpr quint32 kPanelColor = 0x0073593Fu;

// The stretch goes after the buttons to keep them at the left edge, or before them to push them
// right. Buttons created without a parent become children of the panel through the layout.
QWidget *buttonPanel(QWidget *parent, const char *name, std::initializer_list<QPushButton *> buttons, bool left)
{
  auto *panel = new QWidget(parent);
  panel->setObjectName(QLatin1String(name));
  auto *row = new QHBoxLayout(panel);
  if (!left)
    row->addStretch();
  for (QPushButton *b : buttons)
    row->addWidget(b);
  if (left)
    row->addStretch();
  return panel;
}

}  // namespace

// The grid holds copies of the table's rows, so it does not follow later changes of the table. The
// data module is kept for the destructor and must outlive the dialog.
TfrmSelectArchives::TfrmSelectArchives(TDataMod &dm, const QString &ADeviceType, const QString &ASelectedArchives,
                                       QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_dm(dm)
{
  setWindowTitle(QStringLiteral("Выбор архивов"));
  resize(504, 261);
  setMinimumSize(400, 200);
  dbgArchives = new QTableWidget(0, 2, this);
  dbgArchives->setObjectName(QStringLiteral("dbgArchives"));
  dbgArchives->setHorizontalHeaderLabels({QStringLiteral("№ архива"), QStringLiteral("Описание")});
  dbgArchives->horizontalHeader()->setStretchLastSection(true);
  dbgArchives->verticalHeader()->hide();
  dbgArchives->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgArchives->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgArchives->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Lies on the grid's viewport, over the area where rows would be, and is shown only when the
  // grid ends up with none.
  m_empty = new QLabel(QStringLiteral("Не найдены ахивы для данного типа приборов"), dbgArchives->viewport());
  m_empty->move(8, 8);
  auto *btnConfirm = new QPushButton(QStringLiteral("&Подтвердить"));
  btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
  auto *btnCancel = new QPushButton(QStringLiteral("&Отмена"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnConfirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *pnlButtons = new QWidget(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  auto *row = new QHBoxLayout(pnlButtons);
  row->addWidget(btnConfirm);
  row->addStretch();
  row->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(dbgArchives, 1);
  layout->addWidget(pnlButtons);

  if (FilterArchiveNamesByType(dm, ADeviceType)) {
    const QStringList wanted = SplitArchiveList(ASelectedArchives);
    const TMemTable &t = dm.mtArchiveNames;
    dbgArchives->setRowCount(t.RecordCount());
    for (int r = 0; r < t.RecordCount(); ++r) {
      const QString number = t.Value(r, QStringLiteral("ARCHIVE_NUMBER")).toString();
      auto *item = new QTableWidgetItem(number);
      // Without the editable flag the number cannot be retyped, while the check box still reacts
      // to clicks although the edit triggers are off.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      dbgArchives->setItem(r, 0, item);
      dbgArchives->setItem(r, 1, new QTableWidgetItem(t.Value(r, QStringLiteral("ARCHIVE_NAME")).toString()));
    }
    // Must be connected before the start ticks are set: the handler alone fills FSelectedArchives,
    // so otherwise the passed archives would look ticked but be missing from the result.
    connect(dbgArchives, &QTableWidget::itemChanged, this, &TfrmSelectArchives::dbgArchivesSelectedRowsItemChanged);
    // A passed number without a row for this device type is dropped: with 1 and 9 passed and no
    // archive 9, confirming returns only 1.
    for (int r = 0; r < dbgArchives->rowCount(); ++r)
      if (wanted.contains(dbgArchives->item(r, 0)->text(), Qt::CaseInsensitive))
        dbgArchives->item(r, 0)->setCheckState(Qt::Checked);
  }
  m_empty->setVisible(dbgArchives->rowCount() == 0);
}

TfrmSelectArchives::~TfrmSelectArchives() { ClearArchiveNamesFilter(m_dm); }

void TfrmSelectArchives::dbgArchivesSelectedRowsItemChanged(QTableWidgetItem *item)
{
  // The signal also comes for the description column, which carries no tick.
  if (!item || item->column() != 0)
    return;
  const int number = item->text().toInt();
  if (item->checkState() == Qt::Checked) {
    // itemChanged can fire for changes other than the tick, so the test keeps a number from being
    // listed twice.
    if (!FSelectedArchives.contains(number))
      FSelectedArchives << number;
  } else {
    FSelectedArchives.removeAll(number);
  }
}

bool TfrmSelectArchives::SetArchiveTicked(int aNumber, bool aTicked)
{
  for (int r = 0; r < dbgArchives->rowCount(); ++r)
    if (dbgArchives->item(r, 0)->text().toInt() == aNumber) {
      // FSelectedArchives follows through the itemChanged handler, exactly as with a click of the
      // user.
      dbgArchives->item(r, 0)->setCheckState(aTicked ? Qt::Checked : Qt::Unchecked);
      return true;
    }
  return false;
}

QString TfrmSelectArchives::SelectedArchivesText() const
{
  // The list is in the order of ticking, so a copy is sorted: ticks on 12, 3 and 7 give "3;7;12;"
  // before normalizing.
  QList<int> sorted = FSelectedArchives;
  std::sort(sorted.begin(), sorted.end());
  QString text;
  for (int n : sorted)
    text += QString::number(n) + QLatin1Char(';');
  return NormalizeArchiveList(text);
}

// Both accept and reject end here. Returning without the base call keeps the dialog open, while
// Cancel passes even with nothing ticked.
void TfrmSelectArchives::done(int result)
{
  if (result == QDialog::Accepted && FSelectedArchives.isEmpty()) {
    common::MessageDlgCenter(QStringLiteral("Выберите хотя бы один архив!"), common::MsgDlgType::Warning,
                             QMessageBox::Ok, QStringLiteral("Предупреждение"));
    return;
  }
  QDialog::done(result);
}

void TfrmSelectArchives::showEvent(QShowEvent *event)
{
  common::SetColorTPanel(this, kPanelColor);
  common::DeleteQuorvelRBevelEdges(this);
  QDialog::showEvent(event);
}

TfImportCorrector::TfImportCorrector(QWidget *parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Импортировать тип и № корректора из БД учёта"));
  resize(522, 287);
  setMinimumSize(400, 200);
  btnSelect = new QPushButton(QStringLiteral("Выбрать"));
  btnSelect->setObjectName(QStringLiteral("btnSelect"));
  auto *BitBtn1 = new QPushButton(QStringLiteral("Отмена"));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  connect(btnSelect, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
  QWidget *pToolPanel = buttonPanel(this, "pToolPanel", {btnSelect, BitBtn1}, true);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh1->setToolTip(QStringLiteral("Актуальные счетчики"));
  DBGridEh1->setModel(&m_data);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->verticalHeader()->hide();
  DBGridEh1->horizontalHeader()->setStretchLastSection(true);
  // Goes through the button, so a double click does nothing while the button is disabled.
  connect(DBGridEh1, &QTableView::doubleClicked, this, [this] {
    if (btnSelect->isEnabled())
      btnSelect->click();
  });
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pToolPanel);
  layout->addWidget(DBGridEh1, 1);
}

QVariantList TfImportCorrector::PickedValue() const
{
  // With no current cell the first row counts. The result has three elements even for an empty
  // dataset, each then made from a null value.
  const QModelIndex current = DBGridEh1->currentIndex();
  const int row = current.isValid() ? current.row() : 0;
  QVariantList picked;
  for (const char *f : {"DEVTYPE", "DEVNUM", "CUSTNAME"})
    picked << common::EnsureVarToStr(row < m_data.RecordCount() ? m_data.Value(row, QLatin1String(f)) : QVariant());
  return picked;
}

void TfImportCorrector::showEvent(QShowEvent *event)
{
  // Evaluated when the window is shown, so the rows must be loaded by then. Making row 0 current
  // lets the user confirm without clicking a row.
  btnSelect->setEnabled(m_data.RecordCount() > 0);
  if (m_data.RecordCount() > 0 && !DBGridEh1->currentIndex().isValid())
    DBGridEh1->setCurrentIndex(m_data.index(0, 0));
  common::SetColorTPanelReadout(this, kPanelColor);
  common::DeleteQuorvelRBevelEdgesReadout(this);
  QDialog::showEvent(event);
}

bool PickReadoutArchives(TDataMod &dm, QVariant &aValue, QWidget *parent)
{
  // Anything but a list of at least two elements is refused and left unchanged.
  const QVariantList args = aValue.toList();
  if (aValue.metaType().id() != QMetaType::QVariantList || args.size() < 2)
    return false;
  TfrmSelectArchives dialog(dm, args[0].toString(), args[1].toString(), parent ? parent : QApplication::activeWindow());
  // Set before the dialog runs, so after a cancel aValue holds "0" and no longer the arguments;
  // callers have to look at the returned flag first.
  aValue = QStringLiteral("0");
  if (dialog.exec() != QDialog::Accepted)
    return false;
  aValue = dialog.SelectedArchivesText();
  return true;
}

namespace {

bool pickFrom(TfImportCorrector &dialog, QVariant &out)
{
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // Written on acceptance only, so after a cancel the caller's value is what it was.
  out = dialog.PickedValue();
  return true;
}

}  // namespace

bool PickCorrector_From_DEVICES(TDataMod &dm, QVariant &aPickedValue, QWidget *parent)
{
  TfImportCorrector dialog(parent);
  dm.OpenImportedDevices(dialog.Data());
  return pickFrom(dialog, aPickedValue);
}

bool PickDevice_From_X_DEVICE(TDataMod &dm, QVariant &aValue, QWidget *parent)
{
  TfImportCorrector dialog(parent);
  // aValue is the filter here and becomes the picked device below; after a cancel it still holds
  // the filter.
  dm.OpenSelectedDevices(dialog.Data(), aValue);
  const bool picked = pickFrom(dialog, aValue);
  // Lets events still pending after the dialog's closing, such as repaints, be handled before the
  // caller goes on.
  QApplication::processEvents();
  return picked;
}

void InstallTopologyPickDialogs(TDataMod &dm)
{
  TTopologyPickDialogs &d = TTopologyPickDialogs::Instance();
  // The hooks keep a reference to the data module, which must outlive them. No parent is passed:
  // the archive dialog then takes the active window, the device dialog has none.
  d.ReadoutArchives = [&dm](QVariant &v) { return PickReadoutArchives(dm, v); };
  d.DeviceFromXDevice = [&dm](QVariant &v) { return PickDevice_From_X_DEVICE(dm, v); };
}

}  // namespace quorvel::topology
