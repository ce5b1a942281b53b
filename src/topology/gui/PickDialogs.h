// The configurator's pick dialogs: the archives a device reads and a corrector or polled device.
#pragma once

#include <QDialog>
#include <QVariant>

#include <memory>

#include "common/ClientDataset.h"

class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QPushButton;
class QLabel;

namespace quorvel::topology {

class TDataMod;

// Ticking the archives of a device type; the ticked numbers are kept in FSelectedArchives.
class TfrmSelectArchives : public QDialog {
  Q_OBJECT
public:
  TfrmSelectArchives(TDataMod &dm, const QString &ADeviceType, const QString &ASelectedArchives,
                     QWidget *parent = nullptr);
  ~TfrmSelectArchives() override;

  // The ticked numbers ascending, each followed by ";", normalized ("0" for none).
  QString SelectedArchivesText() const;
  // Ticks or unticks the row of an archive number; false when the type has no such archive.
  bool SetArchiveTicked(int aNumber, bool aTicked);
  const QList<int> &SelectedArchives() const { return FSelectedArchives; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void dbgArchivesSelectedRowsItemChanged(QTableWidgetItem *item);
  TDataMod &m_dm;
  QTableWidget *dbgArchives;
  QLabel *m_empty;
  QList<int> FSelectedArchives;
};

// The list of correctors or polled devices; "Выбрать" is enabled while the list has rows.
class TfImportCorrector : public QDialog {
  Q_OBJECT
public:
  explicit TfImportCorrector(QWidget *parent = nullptr);
  common::ClientDataset &Data() { return m_data; }
  QTableView *Grid() const { return DBGridEh1; }
  // [type, number, customer] of the current row, each as text.
  QVariantList PickedValue() const;

protected:
  void showEvent(QShowEvent *event) override;

private:
  common::ClientDataset m_data;
  QTableView *DBGridEh1;
  QPushButton *btnSelect;
};

// aValue in: [device type, current list]; out on OK: the new list.
bool PickReadoutArchives(TDataMod &dm, QVariant &aValue, QWidget *parent = nullptr);
// A corrector of the accounting tables not polled yet: [type, number, customer].
bool PickCorrector_From_DEVICES(TDataMod &dm, QVariant &aPickedValue, QWidget *parent = nullptr);
// A polled device (aValue in: true MMS only, false the others, Null all); out: [type, number, customer].
bool PickDevice_From_X_DEVICE(TDataMod &dm, QVariant &aValue, QWidget *parent = nullptr);
// Binds the ellipsis cells of the topology objects to these dialogs.
void InstallTopologyPickDialogs(TDataMod &dm);

}  // namespace quorvel::topology
