#pragma once

// The analysis program's main window: the object tree on the left, the device-family frames on the right,
// the menu bar, the tool bar and the tree's pop-up menu, all driven by actions that are bound at run time
// to the frame that fits the selected node. It connects the main database and refreshes the tree.

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisTree.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QToolBar;

namespace quorvel::common {
class DbConnectPrompt;
namespace gui {
class GasTreeWidget;
}
}  // namespace quorvel::common

namespace quorvel::platform {
class BusWindow;
}

namespace quorvel::analysis::gui {

class TFamilyFrame;
class TFrmLis200;
class TFrmModBus;
class TFrmMMS;
class TFrmRirizi;
class TPanelIntegratedDeviceFilter;
class TSettingForm;

class TQuorvel_DataAnForm : public QMainWindow {
    Q_OBJECT
public:
    TQuorvel_DataAnForm(TAnalysisSession &session, common::DbConnectPrompt &prompt, QWidget *parent = nullptr);
    ~TQuorvel_DataAnForm() override;

    // Components under their names.
    QFrame *LeftPanel, *pnlObjectsHeader, *RightPanel, *Panel3, *pnlStatusBar, *pnl1;
    common::gui::GasTreeWidget *tvTreeViewHeader;
    QSplitter *VertSplitter;
    QMenuBar *ActionMainMenuBar1;
    QToolBar *ActionToolBar1;
    QLabel *Image2;
    QMenu *pabUchetMenu;
    QMenu *mnuViewData;  // "Вид > Данные"
    TPanelIntegratedDeviceFilter *StatusBarFiltr;
    TFrmLis200 *FrameLis200 = nullptr;
    TFrmModBus *FrameModBus = nullptr;
    TFrmMMS *FrameMMS = nullptr;
    TFrmRirizi *FrameRirizi = nullptr;
    TSettingForm *SettingForm = nullptr;

    QAction *action(const QString &name) const { return m_actions.value(name); }
    QList<QAction *> actions() const { return m_actionList; }
    common::GasTreeView &tree();
    TAnalysisSession &session() { return m_session; }

    common::TActiveMode CurrentActiveMode() const { return FCurrentActMode; }
    void setCurrentActiveMode(common::TActiveMode mode) { FCurrentActMode = mode; }
    bool actionActivate = false;
    common::TreeItem *oldSelectedNode = nullptr;
    // Texts of the report panels (MMS lbl1, LIS-200 lbl3, Modbus lblModbusReportType), set on selection.
    analysis::TReportCaptions ReportCaptions;

    void EventForLis200();
    void EventForModBus();
    void EventForMMS();
    void EventForRirizi();
    void HideAllFrame();
    QTime GasDayStart();
    void DragConstraint_Quorvel_Tree(const common::TreeItem *aTargetNode, const common::TreeItem *aSourceNode,
                                     bool &aDropBanned);
    // False when the pop-up is cancelled.
    bool pabUchetMenuPopup();
    // The handling of an error that reached the message loop.
    void ApplicationEvents1Exception(const std::exception &e);

    // Object tree.
    void DataAnaliz_Quorvel_Tree(bool aLoginPrompt);
    void tvTreeViewHeaderChange(common::TreeItem *node);
    void AddDeviceProtocolNodes(common::TreeItem *node);
    void ShowProtocolNode(common::TreeItem *node);
    void SetLastDeviceInTree();
    // Shows the frame and pages of the selected node as a selection does; the frames fill their pages only
    // while the tree is shown, so a selection made before the window showed is shown again.
    void ShowSelectedNodePages();
    bool AllFramesHidden() const;
    void RememberTreeNode(const QString &index, const QString &indexType, const QString &indexText);

    // Database connection and refresh.
    void ConnectToDatabase(const QString &aDBType, bool aLoginPrompt);
    void WMFirstFillTree();
    // The service folders within the lock time-out; false when the start ended on held folders (told).
    bool prepareServiceFolders();
    // The width of the tree panel that shows the service folders' names whole.
    int TreeWidthForServiceFolders() const;
    void WMDataChanged();
    void WMActivate();
    void BeginTreeRefresh();
    void EndTreeRefresh();
    void FilterButtonClick(bool apply);
    QString LastOpenedPath() const { return m_lastOpenedPath; }

    // The splash window the first fill frees.
    QPointer<QWidget> SplashForm;
    // Ends the process at once (the connection failure); replaced in tests.
    std::function<void(int exitCode)> exitProcess;
    // Wait between the re-show and the action states of a connection (ms).
    int connectSettleMs = 500;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createActions();
    void createMenus();
    void bindAction(const QString &name, TFamilyFrame *frame);
    void setViewDataMenu(const QString &position1, bool longList);
    void FormShow();
    void FormClose();
    void onBusMessage(int code);
    void scheduleTreeChange();

    TAnalysisSession &m_session;
    common::DbConnectPrompt &m_prompt;
    QHash<QString, QAction *> m_actions;
    QList<QAction *> m_actionList;
    QHash<QString, std::function<void()>> m_bindings;
    // The object tree's context menu and keys go to the LIS-200 frame while it is bound.
    bool m_lis200TreeEvents = false;
    platform::BusWindow *m_bus = nullptr;
    common::TActiveMode FCurrentActMode = common::TActiveMode::amQuorvel8;
    Qt::WindowFlags FOldStyle;
    bool FOldFiterActive = true;
    bool FRefreshingTree = false, FFillingTree = false, FFormActivating = false, FTvChanging = false;
    bool m_shownOnce = false;
    bool m_closed = false;
    QString m_windowsFolder;
    QString m_lastOpenedPath;
    QTimer *m_changeTimer;
};

}  // namespace quorvel::analysis::gui
