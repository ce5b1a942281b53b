// The system-parameters window: the acquisition settings of Quorvel.ini as a value list, their checks and
// saving, and (on the developer's tab) the two maintenance updates of X_Device.
#pragma once

#include <QWidget>

class QPushButton;
class QTabWidget;

namespace quorvel::common {
class FirebirdDatabase;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::topology {

class TSystemParamsForm : public QWidget {
  Q_OBJECT
public:
  TSystemParamsForm(common::FirebirdDatabase &db, QWidget *parent = nullptr);

  // Fills the six rows from Quorvel.ini and remembers the gap-patching switch as loaded.
  void Load();
  // Checks and saves; false when a check refused a value (its message shown).
  bool Apply();
  void ResetSilenceCounters();
  void ResetPatchingBounds();
  // Shows or hides the tab "Дополнительно".
  void ToggleDeveloperTab();

  QTabWidget *PageControl1;
  common::TValueListEditor *vleSysParams;
  QPushButton *btnApply, *btnCancel, *btnResetSilence, *btnResetPatching;
  QString FOldPatchingValue;

protected:
  void showEvent(QShowEvent *event) override;

private:
  common::FirebirdDatabase &m_db;
  QWidget *m_extraTab;
  bool m_coloured = false;
};

}  // namespace quorvel::topology
