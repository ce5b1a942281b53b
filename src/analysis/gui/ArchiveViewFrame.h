#pragma once

// What the MMS and Modbus frames share: the archive grids with sort marks, the copy commands of the grid
// under the last context menu, the context menu's commands, the repair of a reversed archive period and the
// editing of the selected node's customer or device from the value lists. Beside it, the helpers the node
// displays of every family share.

#include "analysis/MMSDataModule.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/Lis200Frame.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>
#include <initializer_list>

class QTableView;
class QTimer;

namespace quorvel::common {
class FirebirdDatabase;
class GasTreeView;
class TGasConsumer;
class TGasDevice;
class TValueListEditor;
class TreeView;
}  // namespace quorvel::common

namespace quorvel::analysis::gui {

class TChangeDevForm;
class TQuorvel_DataAnForm;
class TfrmCustomerProps;

class TArchiveViewFrame : public TFamilyFrame {
    Q_OBJECT
public:
    TArchiveViewFrame(TAnalysisSession &session, const QString &objectName, QWidget *parent);

    TQuorvel_DataAnForm *MainForm() const;

    TAnalysisSession &Session;
    // The customer and device dialogs of the double-click editing (the analysis program's).
    TfrmCustomerProps *frmCustomerProps = nullptr;
    TChangeDevForm *ChangeDevForm = nullptr;

    // The page control of the frame's pages, the header above it and the label shown instead of it.
    QLabel *pnlDataHeader = nullptr, *lblLNoData = nullptr;
    QTabWidget *pgcUchet = nullptr;

    // Starts the connection settings program (Quorvel_PAR by default).
    std::function<void()> startConnectionSettings;
    // Tells the user that the family's database cannot be opened (a message box by default).
    std::function<void(const QString &)> showConnectionError;

    // The device of the selected device node or of the selected protocol node's device; none otherwise.
    common::TGasDevice *SelectedProtocolDevice() const;
    // The double click on a customer or device list of the frame.
    virtual void EditSelectedNodeProperties() {}

    QPointer<QTableView> ActivePopupGrid;
    TColumnsTuningLists ColumnsTuning;
    // Sort marks per grid, in marking order: field name and descending.
    QHash<QTableView *, QList<QPair<QString, bool>>> SortMarks;

    void actEditCopyExecute();
    void actEditCopyAllExecute();
    void actEditCopyCaptionExecute();

    // Adds (or, without `add`, sets as the only one) the sort mark of a grid column; toggles a marked one.
    void MarkGridColumn(QTableView *grid, int column, bool add);
    // Orders the rows of the grid's table by its sort marks ("FIELD DESC;FIELD ASC;"), keeping the current row.
    void ApplyGridSortMarking(QTableView *grid);

    // The period picker holding the window's focus.
    TPeriodPicker FocusedPicker() const;
    // Repairs a reversed archive period after the box "Начальная дата периода должна быть меньше конечной.".
    void CheckArchivesPeriod(TPeriodPicker picker);
    // Whether the calendar of either archive picker is dropped down.
    bool PeriodCalendarOpen() const;

protected:
    // Whether the user may change the data of the tree's database (after a message, false).
    bool treeChangeAllowed();
    // The customer dialog for the customer of the selected customer node, of the selected device's customer
    // or of the customer above the selected protocol node's device; true after OK.
    bool editSelectedCustomer();
    // The device dialog for the selected real device (or the real device above the selected protocol node);
    // true after OK.
    bool editSelectedDevice();

    // The period pickers of the archive page.
    QDateTimeEdit *m_arcsB = nullptr, *m_arcsE = nullptr;
    // Into `host`'s new layout: the bold header, then a panel named `panelName` holding the label "Данные
    // отсутствуют" (hidden) and the page control. Returns the panel.
    QFrame *buildDataPanel(QWidget *host, const QString &header, const char *panelName);
    // The customer's value list on the page.
    common::TValueListEditor *buildCustomerList(QWidget *page);
    // A double click anywhere on the list (empty rows too) runs EditSelectedNodeProperties; the list's values
    // are not edited in place.
    void editOnDoubleClick(common::TValueListEditor *list);
    // The year of the LIS-200 frame's interval view (this year without that frame).
    int lis200Year() const;
    // Hides every tab of the page control but the page's, which becomes the active page.
    void showOnlyTab(QWidget *page);
    // The 50 ms one-shot timer of the deferred page refresh, running `onTimeout`.
    QTimer *pageTimer(const char *name, std::function<void()> onTimeout);
    // The deferred page refresh: with the tree's change delay held at the largest integer, `show` gets the
    // active page when the window's right panel is enabled; then the delay is 200 ms again.
    void runPageRefresh(QTimer *timer, const std::function<void(QWidget *page)> &show);
    // The answer to the family database's connection: when not connected, the pages give way to "Данные
    // отсутствуют", the user is told `failureText` and the connection settings program is started.
    bool familyConnection(bool connected, const QString &failureText);
    // Whether the database lists the device in `table` (one of ours, DEVNUM keyed).
    static bool deviceListed(common::FirebirdDatabase &db, const char *table, qint64 devNum);
    // The settings dialog on its first page; after OK the selected device node's member list is refreshed.
    // True after OK when the tree has nodes and a node other than a customer is selected.
    bool settingsDialog();
    // The box "Отсутствуют данные прибора" of a device without the data of its reports.
    void showNoDeviceDataBox(qint64 devNum);
    // "actNodeSubordinateToTopLevel" and "actNodeSubordinateToNew" for the selected node.
    void enableSubordinateCommands(TQuorvel_DataAnForm &form, common::TreeItem *sel);
    void log(const QString &text);

    // A read-only, multi-selection archive grid on the page whose header clicks set the sort marks.
    QTableView *archiveGrid(QWidget *page, const char *name);
    // The context menu's commands: the grid under the menu becomes the copy commands' grid; `pageCommands`
    // enables the node and copy commands, `archivePage` also the column tuning. Pops the window's tree menu up
    // unless `popup` is false.
    void contextCommands(QWidget *sender, bool pageCommands, bool archivePage, bool tuningFollowsGrid, bool popup);

signals:
    // A page refresh of the timer ran (the active page after it).
    void pageRefreshed(QWidget *activeTab);
    // A grid was reloaded (the grid).
    void gridRefreshed(QObject *grid);
};

// Copies the selected rows of a grid (visible columns, tab-separated, one line per row) to the clipboard.
void CopyGridSelection(QTableView *grid);

// ---- What the node displays of the families share.

// The window's actions of those names.
QList<QObject *> WindowCommands(TQuorvel_DataAnForm &form, std::initializer_list<const char *> names);
// The commands switched off while the tree is empty.
QList<QObject *> EmptyTreeCommands(TQuorvel_DataAnForm &form);

template <class F>
void IgnoringErrors(F &&f)
{
    try {
        f();
    } catch (const std::exception &) {
    }
}

// Whether the node lies inside the unsorted service folder; a protocol node lies in the folder of its device.
bool InsideServiceFolder(const common::TreeItem *node);
// Switches the report commands off for a node inside the unsorted service folder: its devices are reported
// on once they belong to a customer.
void BarReportsInsideServiceFolder(TQuorvel_DataAnForm &form, const common::TreeItem *node);

// Runs the pages and commands for the selected node while the window's tree is shown; a failure surfaces as
// "  TVUchetChange error: " + its message (a silent abort as it is).
void RunNodeCommands(TQuorvel_DataAnForm *form, const std::function<void(TQuorvel_DataAnForm &)> &body);

// The protocol node `name` (image `image`, show routine `show`) under the device node, which is expanded; the
// window's active mode becomes the LIS-200 mode.
void AddFamilyProtocolNode(TQuorvel_DataAnForm &form, common::TreeItem *deviceNode, const QString &name, int image,
                           std::function<void()> show);

// The six values of the customer (empty without one) in a customer list of a frame.
void ShowCustomerInfo(common::TValueListEditor &list, const common::TGasConsumer *customer);

// Whether the user may change the data of the analysis window's database (after a message, false).
bool TreeChangeAllowed(TAnalysisSession &session);

// Whether the node is one of the tree's nodes.
bool NodeInTree(const common::TreeView &tree, const common::TreeItem *node);

// Shows the customer dialog for the customer number `custNum`; after OK stores the customer and, when the
// selected node's text then differs from the text `edited` had before the dialog, reorders the tree's
// top-level folders (its top item kept) and selects `edited` again. True after OK.
bool EditCustomerInDialog(TfrmCustomerProps &dialog, common::FirebirdDatabase &db, common::GasTreeView &tree,
                          int custNum, common::TreeItem *edited);

}  // namespace quorvel::analysis::gui
