// The topology configurator's main window: the frame of the list windows, editors and the system-parameters
// window, the topology tree, the menu and toolbar, and the connection to the server database (administrator
// only).
#pragma once

#include <QMainWindow>

#include <functional>

#include "common/ConnectParams.h"
#include "common/FirebirdDatabase.h"
#include "topology/DataMod.h"
#include "topology/gui/TopologyWindows.h"

class QAction;
class QMdiArea;
class QTreeWidget;

namespace quorvel::topology {

inline const QString kTopologyCaption = QStringLiteral("КВОРВЕЛ - Конфигуратор топологии");
inline const QString kTopologyCannotGoOn =
    QStringLiteral("Приложение \"Конфигуратор топологии\" не может продолжить работу.");
// Exit code of a start that could not connect or was refused.
inline constexpr int kTopologyRefusedExitCode = 1;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // Connects to the server database through the login window and admits only the administrator; then
  // builds the tree and reopens the list windows. On failure the message is shown, EndProgram runs with
  // kTopologyRefusedExitCode and false is returned.
  bool actFileConnectToDB();
  // Ends the process (tests set another).
  std::function<void(int exitCode)> EndProgram;

  // Opens the list window of the selected tree node or the system parameters, or the editor of the active
  // list window's current object.
  void actEditPropertiesExecute();
  // A double click (or Enter) on the tree: the properties of a list node or of the system parameters.
  void TreeNodeChosen();
  TObjectsGridForm *OpenList(TListKind kind);
  TSystemParamsForm *OpenSystemParams();

  TDataMod &DataMod() { return m_dm; }
  common::FirebirdDatabase &Database() { return m_db; }
  const common::LoginState &Login() const { return m_login; }

  QMdiArea *MdiArea;
  QTreeWidget *tvTopology;
  QAction *actFileExit, *actEditProperties, *actEditDelete, *actEditNew, *actSettings, *actViewLog, *actViewMimic,
      *actWindowCascade, *actWindowTile, *actWindowCloseAll, *actWindowCloseAllButThis, *actWindowMinimizeAll,
      *actWindowRestore, *actHelpContents, *actHelpAbout, *DeveloperGUIAction, *actKeyFocusTree;

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void closeAllChildren(bool keepActive);
  common::FirebirdDatabase m_db;
  TDataMod m_dm{&m_db};
  common::LoginState m_login;
  bool m_coloured = false;
  bool m_fitted = false;
  static constexpr QSize kMinimumWindowSize{1024, 768};
};

}  // namespace quorvel::topology
