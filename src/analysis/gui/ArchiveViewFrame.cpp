/*
 * Supplies what the archive frames of the device families share: free helpers for tree nodes,
 * window commands and customer data, and a base frame with tabs, grids and page refreshes. The
 * frame looks up the main window through window() at each use, and methods that need it do little
 * or nothing when it is not there. contextCommands remembers the grid under the menu in
 * ActivePopupGrid, which the copy commands then read. A click on a grid header updates SortMarks,
 * from which ApplyGridSortMarking builds the table's sort order. buildDataPanel has to run before
 * the methods that work with the tabs.
 */
#include "analysis/gui/ArchiveViewFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/SettingForm.h"
#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/ServerLogin.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/ValueListEditor.h"
#include "platform/ProcessLauncher.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace quorvel::analysis::gui {

// Puts the fully selected rows on the clipboard as text, with tabs between cells and line feeds
// between rows, leaving out hidden columns. Two rows of two visible columns give "a\tb\nc\td".
void CopyGridSelection(QTableView *grid)
{
    if (!grid || !grid->model() || !grid->selectionModel())
        return;
    QAbstractItemModel *m = grid->model();
    QList<int> rows;
    for (const QModelIndex &i : grid->selectionModel()->selectedRows())
        rows << i.row();
    // selectedRows() does not promise the order on screen, so the rows are sorted to be copied
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                cells << m->index(r, c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

QList<QObject *> WindowCommands(TQuorvel_DataAnForm &form, std::initializer_list<const char *> names)
{
    QList<QObject *> list;
    for (const char *n : names)
        list << form.action(QLatin1String(n));
    return list;
}

// actNodeFind and actNodeCreateCust are not in this list, so switching the list off leaves both as
// they were.
QList<QObject *> EmptyTreeCommands(TQuorvel_DataAnForm &form)
{
    return WindowCommands(
        form, {"actReportForNode", "actReportForSample", "actReportGridExport", "actViewConsumption",
               "actViewActualCounters", "actViewCustomer", "actViewDevice", "actViewMonthCounters", "actViewArchives",
               "actViewJournal", "actToolbarsGraphic", "actToolbarsAlarms", "actTreeUnfoldNearestConsumer",
               "actTreeUnfoldBranch", "actTreeUnfoldAll", "actTreeFoldNearestConsumer", "actTreeFoldBranch",
               "actTreeFoldAll", "actTransportExport", "actNodeProperties", "actNodeDelete", "actNodeDeleteAll",
               "actNodeClear", "actNodeCreateVirt"});
}

// A protocol node is judged by its parent, the device node it hangs under; other nodes are judged
// directly.
bool InsideServiceFolder(const common::TreeItem *node)
{
    return common::IsInsideOfServiceFolder(common::IsGasProtocol(node) ? node->parent() : node);
}

// Only ever switches commands off, so it must run after any code that enables the report commands.
void BarReportsInsideServiceFolder(TQuorvel_DataAnForm &form, const common::TreeItem *node)
{
    if (InsideServiceFolder(node))
        common::SetCommandsEnabled(false, WindowCommands(form, {"actReportForNode", "actReportForSample",
                                                                "actReportGridExport"}));
}

// Does nothing without a main window or while the tree header is hidden. The order of the handlers
// matters: SilentAbort passes through unchanged, while other standard exceptions are turned into
// an Error with a prefix in front of their text.
void RunNodeCommands(TQuorvel_DataAnForm *form, const std::function<void(TQuorvel_DataAnForm &)> &body)
{
    if (!form || !form->tvTreeViewHeader->isVisible())
        return;
    try {
        body(*form);
    } catch (const common::SilentAbort &) {
        throw;
    } catch (const std::exception &e) {
        throw common::Error(QStringLiteral("  TVUchetChange error: ") + QString::fromUtf8(e.what()));
    }
}

// deviceNode must be a device node, since its device becomes the protocol's parent. Name and Show
// are set before the protocol is put into the tree, so its node never appears without them.
void AddFamilyProtocolNode(TQuorvel_DataAnForm &form, common::TreeItem *deviceNode, const QString &name, int image,
                           std::function<void()> show)
{
    common::TGasDevice *device = common::GasDevice(deviceNode);
    auto *protocol = new common::TGasProtocol(nullptr, device);
    protocol->Name = name;
    protocol->Show = std::move(show);
    common::SubordinateProtocolToDevice(form.tree(), protocol, device);
    deviceNode->setExpanded(true);
    // The protocol is created without a node, so the image can be set only after it has been
    // placed under the device.
    if (common::TreeItem *child = protocol->TreeNode())
        child->setImageIndex(image);
    form.setCurrentActiveMode(common::TActiveMode::amLIS200);
}

// A null customer writes the same keys with empty values. This clears the previous customer's data
// while the rows stay, and it also creates the rows of a new list.
void ShowCustomerInfo(common::TValueListEditor &list, const common::TGasConsumer *c)
{
    list.SetValues(QStringLiteral("Название организации"), c ? c->Name : QString());
    list.SetValues(QStringLiteral("Адрес организации"), c ? c->Address : QString());
    list.SetValues(QStringLiteral("Номер телефона"), c ? c->Phone : QString());
    list.SetValues(QStringLiteral("ФИО ответственного за учёт"), c ? c->Person : QString());
    list.SetValues(QStringLiteral("Должность ответственного за учёт"), c ? c->Duty : QString());
    list.SetValues(QStringLiteral("Номер договора"), c ? c->ContractNum : QString());
}

// Turns the SilentAbort of a denied access into false, so callers can simply test the result.
// Other exceptions pass through to the caller.
bool TreeChangeAllowed(TAnalysisSession &session)
{
    try {
        common::AbortIfServerAccessDenied(session.IBDatabase1, session.Login);
    } catch (const common::SilentAbort &) {
        return false;
    }
    return true;
}

// Compares addresses only and never reads through node, so it can also be asked about a node that
// has been deleted in the meantime.
bool NodeInTree(const common::TreeView &tree, const common::TreeItem *node)
{
    if (!node)
        return false;
    const auto nodes = tree.allNodes();
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Returns true once the customer has been saved, whether or not the tree was reordered, and false
// when the dialog was not accepted.
bool EditCustomerInDialog(TfrmCustomerProps &dialog, common::FirebirdDatabase &db, common::GasTreeView &tree,
                          int custNum, common::TreeItem *edited)
{
    // Taken before the dialog opens, because the check after saving needs the old caption. Without
    // an edited node it is empty.
    const QString before = edited ? edited->text() : QString();
    dialog.CustNumber = custNum;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.SaveTheCustomerToDB();
    common::TreeItem *now = tree.selected();
    // When the selected node still shows the old caption, the top-level folders need no new order
    // and the tree is left alone.
    if (!now || now->text() == before)
        return true;
    BeginUpdateUchetTree(tree);
    common::TreeItem *top = tree.topItem();
    // The exception is held back so that EndUpdateUchetTree runs and the selection is restored
    // before it goes on to the caller.
    std::exception_ptr failure;
    try {
        common::ReorderQuorvelTreeTopLevelFolders(&db, tree, common::TNodeDeviceType::ndtAll);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reordering may replace nodes, so a pointer taken earlier is used only if it is still found
    // in the tree.
    if (NodeInTree(tree, top))
        tree.setTopItem(top);
    EndUpdateUchetTree(tree);
    tree.setSelected(NodeInTree(tree, edited) ? edited : now);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

// Fills three parallel lists: the same index means the same field in each. Fields with a non-zero
// Tag are left out, so an index here is not a field number; with Tags 0, 1, 0 the third field has
// index 1. A grid without a ClientDataset leaves the lists empty.
void TColumnsTuningLists::fill(const QTableView *grid)
{
    clear();
    if (auto *data = qobject_cast<const common::ClientDataset *>(grid->model()))
        for (int f = 0; f < data->FieldCount(); ++f) {
            const common::TDatasetField &field = data->Field(f);
            if (field.Tag != 0)
                continue;
            DisplayNames << field.label();
            Checked << field.Visible;
            FieldNames << field.FieldName;
        }
}

TArchiveViewFrame::TArchiveViewFrame(TAnalysisSession &session, const QString &objectName, QWidget *parent)
    : TFamilyFrame(objectName, parent), Session(session)
{
    // Kept in a replaceable member, as is the message below; familyConnection tests both for being
    // set. The process id is recorded only when the program has started.
    startConnectionSettings = [this] {
        qint64 pid = 0;
        if (platform::startProgram({QStringLiteral("Quorvel_PAR"), {}, {}, {}}, &pid))
            Session.ProgramsForUser << pid;
    };
    showConnectionError = [](const QString &text) { common::ShowMessagePos(text); };
    handlers.insert(QStringLiteral("actEditCopyCaption"), [this] { actEditCopyCaptionExecute(); });
    handlers.insert(QStringLiteral("actEditCopy"), [this] { actEditCopyExecute(); });
    handlers.insert(QStringLiteral("actEditCopyAll"), [this] { actEditCopyAllExecute(); });
}

// Creates the header, the no-data label and the tab widget that the other methods use without a
// null check. Label and tabs share the panel; the label stays hidden until familyConnection swaps
// the two.
QFrame *TArchiveViewFrame::buildDataPanel(QWidget *host, const QString &header, const char *panelName)
{
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlDataHeader = new QLabel(header, host);
    pnlDataHeader->setObjectName(QStringLiteral("pnlDataHeader"));
    QFont bold = pnlDataHeader->font();
    bold.setBold(true);
    pnlDataHeader->setFont(bold);
    outer->addWidget(pnlDataHeader);
    auto *panel = new QFrame(host);
    panel->setObjectName(QLatin1String(panelName));
    outer->addWidget(panel, 1);
    auto *uchet = new QVBoxLayout(panel);
    lblLNoData = new QLabel(QStringLiteral("Данные отсутствуют"), panel);
    lblLNoData->setObjectName(QStringLiteral("lblLNoData"));
    lblLNoData->setAlignment(Qt::AlignCenter);
    uchet->addWidget(lblLNoData);
    lblLNoData->hide();
    pgcUchet = new QTabWidget(panel);
    pgcUchet->setObjectName(QStringLiteral("pgcUchet"));
    uchet->addWidget(pgcUchet, 1);
    return panel;
}

common::TValueListEditor *TArchiveViewFrame::buildCustomerList(QWidget *page)
{
    auto *list = new common::TValueListEditor(page);
    list->setObjectName(QStringLiteral("vleCustInfo"));
    // A null customer gives the new list its rows with empty values.
    ShowCustomerInfo(*list, nullptr);
    (new QVBoxLayout(page))->addWidget(list);
    editOnDoubleClick(list);
    return list;
}

namespace {

// Runs a callback on a double click and swallows the event, so the watched widget does not handle
// it as well. Other events pass on unchanged.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject *parent, std::function<void()> onDoubleClick)
        : QObject(parent), m_onDoubleClick(std::move(onDoubleClick))
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        m_onDoubleClick();
        return true;
    }

private:
    std::function<void()> m_onDoubleClick;
};

}  // namespace

// In Qt the mouse events of an item view arrive at its viewport, so the filter is installed there
// and not on the list. The edit triggers are switched off so that cells cannot be edited in place.
// The filter is a child of the list and is deleted with it.
void TArchiveViewFrame::editOnDoubleClick(common::TValueListEditor *list)
{
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->viewport()->installEventFilter(new DoubleClickFilter(list, [this] { EditSelectedNodeProperties(); }));
}

// Takes the year from the LIS-200 frame's interval picker and falls back to the current year when
// that frame or the main window is not available.
int TArchiveViewFrame::lis200Year() const
{
    if (TQuorvel_DataAnForm *form = MainForm(); form && form->FrameLis200)
        return form->FrameLis200->dtpIntVal->date().year();
    return QDate::currentDate().year();
}

// Hiding the current tab makes QTabWidget pick another one, so signals are blocked to keep these
// in-between switches from reaching the handlers. page must be one of the tabs.
void TArchiveViewFrame::showOnlyTab(QWidget *page)
{
    const QSignalBlocker block(pgcUchet);
    for (int i = 0; i < pgcUchet->count(); ++i)
        pgcUchet->setTabVisible(i, false);
    pgcUchet->setCurrentWidget(page);
    pgcUchet->setTabVisible(pgcUchet->indexOf(page), true);
}

// Single-shot with 50 ms: starting the timer again while it runs restarts the wait, so several
// quick requests end in one refresh.
QTimer *TArchiveViewFrame::pageTimer(const char *name, std::function<void()> onTimeout)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, std::move(onTimeout));
    return timer;
}

// Stops the timer in every case, then shows the current page if the right panel is enabled. The
// tree's change delay is raised to INT_MAX meanwhile and goes back to 200 on both ways out.
// pageRefreshed is sent even when the panel was disabled, but not after an exception.
void TArchiveViewFrame::runPageRefresh(QTimer *timer, const std::function<void(QWidget *page)> &show)
{
    TQuorvel_DataAnForm *form = MainForm();
    timer->stop();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    tree.setChangeDelay(INT_MAX);
    try {
        if (form->RightPanel->isEnabled())
            show(pgcUchet->currentWidget());
    } catch (...) {
        tree.setChangeDelay(200);
        throw;
    }
    tree.setChangeDelay(200);
    emit pageRefreshed(pgcUchet->currentWidget());
}

// On failure it puts the no-data label in place of the tabs, shows the message and only then
// starts the settings program. On success tabs and label stay as they are. The cursor is reset
// either way, and the argument is returned so that the caller can branch on the call.
bool TArchiveViewFrame::familyConnection(bool connected, const QString &failureText)
{
    if (!connected) {
        pgcUchet->hide();
        lblLNoData->show();
        if (showConnectionError)
            showConnectionError(failureText);
        if (startConnectionSettings)
            startConnectionSettings();
    }
    common::SetDefaultCursor();
    return connected;
}

// A table name cannot be a query parameter, so it is placed in the text while the device number is
// bound. FIRST 1 is enough because only the existence of a row matters.
bool TArchiveViewFrame::deviceListed(common::FirebirdDatabase &db, const char *table, qint64 devNum)
{
    auto q = common::OpenIBQuery(&db,
                                 QStringLiteral("SELECT FIRST 1 DEVNUM FROM %1 WHERE DEVNUM = :pDN").arg(QLatin1String(table)),
                                 QVariant(devNum));
    return !q->eof();
}

// True means the settings were accepted and the selected node shows something to refresh. An empty
// tree, no selection or a consumer node gives false even after the dialog was accepted. A selected
// device is refilled with the stored units before the return.
bool TArchiveViewFrame::settingsDialog()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !form->SettingForm)
        return false;
    form->SettingForm->LoadIni();
    form->SettingForm->SettPage->setCurrentIndex(0);
    if (form->SettingForm->exec() != QDialog::Accepted)
        return false;
    common::GasTreeView &tree = form->tree();
    common::TreeItem *sel = tree.selected();
    if (tree.count() == 0 || !sel || common::IsConsumerNode(sel))
        return false;
    if (common::IsDeviceNode(sel))
        if (common::TGasDevice *device = common::GasDevice(sel))
            FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
    return true;
}

void TArchiveViewFrame::showNoDeviceDataBox(qint64 devNum)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Отсутствуют данные прибора"),
                    QStringLiteral("В БД нет данных корректора №") + QString::number(devNum) +
                        QStringLiteral(", необходимых для\rсоставления отчётов. Рекомендуется удалить этот прибор."),
                    QMessageBox::Ok, this);
    box.exec();
}

// sel must not be null. Moving to the top level needs a node that has a parent and is neither a
// service folder nor a device. Subordinating to a new customer needs a device whose nearest
// consumer has the kind "processed".
void TArchiveViewFrame::enableSubordinateCommands(TQuorvel_DataAnForm &form, common::TreeItem *sel)
{
    form.action(QStringLiteral("actNodeSubordinateToTopLevel"))
        ->setEnabled(sel->parent() && !common::IsServiceFolder(sel) && !common::IsDeviceNode(sel));
    const common::TGasConsumer *c = common::IsDeviceNode(sel) ? common::NearestConsumer(sel) : nullptr;
    form.action(QStringLiteral("actNodeSubordinateToNew"))->setEnabled(c && c->Kind == QLatin1String("processed"));
}

// The log memo belongs to the LIS-200 frame; when that is not there, a null memo is passed on.
void TArchiveViewFrame::log(const QString &text)
{
    TQuorvel_DataAnForm *form = MainForm();
    common::WriteToLogMemo(text, form && form->FrameLis200 ? form->FrameLis200->mmoLogMemo : nullptr);
}

// Null while the frame sits in a window of another type or in none, which is why callers test the
// result.
TQuorvel_DataAnForm *TArchiveViewFrame::MainForm() const { return qobject_cast<TQuorvel_DataAnForm *>(window()); }

common::TGasDevice *TArchiveViewFrame::SelectedProtocolDevice() const
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return nullptr;
    common::TreeItem *sel = form->tree().selected();
    // The cast of the node's data holds only after IsGasProtocol has confirmed the kind of node.
    if (common::IsGasProtocol(sel))
        return static_cast<common::TGasProtocol *>(sel->data())->ParentDevice();
    return common::IsDeviceNode(sel) ? common::GasDevice(sel) : nullptr;
}

bool TArchiveViewFrame::treeChangeAllowed() { return TreeChangeAllowed(Session); }

// Returns false when there is no dialog or no customer belongs to the selected node; otherwise the
// result comes from EditCustomerInDialog.
bool TArchiveViewFrame::editSelectedCustomer()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !frmCustomerProps)
        return false;
    common::GasTreeView &tree = form->tree();
    common::TreeItem *sel = tree.selected();
    // The edited node: the customer node itself, a device's customer node, or the protocol node.
    common::TGasConsumer *customer = nullptr;
    common::TreeItem *edited = sel;
    if (common::IsConsumerNode(sel)) {
        customer = common::GasConsumer(sel);
    } else if (common::IsDeviceNode(sel)) {
        customer = common::NearestConsumer(sel);
        edited = customer ? customer->TreeNode() : nullptr;
    } else if (common::IsGasProtocol(sel)) {
        customer = common::NearestConsumerOfProtocol(sel);
    }
    if (!customer)
        return false;
    return EditCustomerInDialog(*frmCustomerProps, Session.IBDatabase1, tree, customer->CustNum, edited);
}

// Also works from a protocol node, through the device it belongs to. Devices that are not real
// cannot be edited here and give false, as does a cancelled dialog.
bool TArchiveViewFrame::editSelectedDevice()
{
    common::TGasDevice *device = SelectedProtocolDevice();
    if (!ChangeDevForm || !device || !device->IsReal())
        return false;
    ChangeDevForm->DevNum = device->DevNum;
    return ChangeDevForm->exec() == QDialog::Accepted;
}

QTableView *TArchiveViewFrame::archiveGrid(QWidget *page, const char *name)
{
    auto *g = new QTableView(page);
    g->setObjectName(QLatin1String(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    // contextCommands recognises archive grids by this mode. With another one the grid would not
    // become ActivePopupGrid, and copying and column tuning would not reach it.
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->horizontalHeader()->setSectionsClickable(true);
    g->horizontalHeader()->setSortIndicatorShown(true);
    (new QVBoxLayout(page))->addWidget(g);
    // The grid then only emits customContextMenuRequested; connecting that signal is left to the
    // code that uses the grid.
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    // A plain click sorts by this column alone; with Ctrl held the column joins the existing ones.
    connect(g->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, g](int column) {
        MarkGridColumn(g, column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    return g;
}

// Works from a known state: it switches the whole set off, then enables what the page allows, then
// applies the exceptions, and opens the menu last. Later steps override earlier ones, so their
// order decides the result.
void TArchiveViewFrame::contextCommands(QWidget *sender, bool pageCommands, bool archivePage, bool tuningFollowsGrid,
                                        bool popup)
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    auto acts = [form](std::initializer_list<const char *> names) { return WindowCommands(*form, names); };
    auto *grid = qobject_cast<QTableView *>(sender);
    // A sender that is not an archive grid leaves ActivePopupGrid and the tuning lists as they
    // were.
    const bool gridFlag = grid && grid->selectionMode() == QAbstractItemView::ExtendedSelection;
    if (gridFlag) {
        ActivePopupGrid = grid;
        ColumnsTuning.fill(grid);
    }
    const auto folds = {"actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                        "actTreeFoldNearestConsumer",   "actTreeFoldBranch",   "actTreeFoldAll"};
    QList<QObject *> off = acts({"actNodeFind", "actReportForNode", "actNodeCreateCust", "actNodeSubordinateToNew",
                                 "actNodeSubordinateToTopLevel", "actNodeDelete", "actNodeClear", "actNodeProperties",
                                 "actEditCopy", "actEditCopyAll", "actEditCopyCaption", "actEditSelectAll",
                                 "actEditColumnsTuning"});
    for (const char *f : folds)
        off << form->action(QLatin1String(f));
    common::SetCommandsEnabled(false, off);
    if (pageCommands || archivePage) {
        QList<QObject *> on = acts({"actNodeFind", "actReportForNode", "actNodeCreateCust", "actNodeDelete",
                                    "actNodeProperties", "actEditCopy", "actEditCopyAll"});
        for (const char *f : folds)
            on << form->action(QLatin1String(f));
        if (archivePage)
            on << form->action(QStringLiteral("actEditColumnsTuning"));
        common::SetCommandsEnabled(true, on);
        // Has to come after the enabling above, which has just switched actReportForNode on.
        BarReportsInsideServiceFolder(*form, form->tree().selected());
    }
    // Has the last word on column tuning: on an archive page with a sender that is not a grid, the
    // command enabled above goes off again.
    if (tuningFollowsGrid)
        form->action(QStringLiteral("actEditColumnsTuning"))->setEnabled(gridFlag);
    if (!popup)
        return;
    // A widget that holds the mouse grab would keep receiving the mouse input meant for the menu.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    form->pabUchetMenu->popup(QCursor::pos());
}

void TArchiveViewFrame::actEditCopyExecute()
{
    if (!ActivePopupGrid)
        return;
    // CopyGridSelection leaves the clipboard alone when the grid has no model; clearing first
    // keeps old content from passing for the copy.
    QApplication::clipboard()->clear();
    CopyGridSelection(ActivePopupGrid);
}

void TArchiveViewFrame::actEditCopyAllExecute()
{
    QTableView *grid = ActivePopupGrid;
    if (!grid)
        return;
    common::SetWaitCursor();
    QApplication::clipboard()->clear();
    // Copying goes through the selection, so the rows the user had selected before are not
    // selected afterwards.
    grid->selectAll();
    CopyGridSelection(grid);
    grid->clearSelection();
    common::SetDefaultCursor();
    common::ForceShowHint(QStringLiteral("Все скопировано в буфер"), grid, 200, 100, 2000);
}

void TArchiveViewFrame::actEditCopyCaptionExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    // The caption is copied only while the tree header has the keyboard focus.
    if (!form || QApplication::focusWidget() != form->tvTreeViewHeader)
        return;
    if (common::TreeItem *sel = form->tree().selected())
        QApplication::clipboard()->setText(sel->text());
}

// Keeps an ordered list of fields and directions for each grid. Clicking A gives A ascending,
// clicking it again A descending; Ctrl and B then gives A descending, B ascending. Ctrl and A
// after that flips A and moves it to the end: B ascending, A ascending. Columns outside the
// table's fields are ignored.
void TArchiveViewFrame::MarkGridColumn(QTableView *grid, int column, bool add)
{
    auto *table = qobject_cast<common::ClientDataset *>(grid->model());
    if (!table || column < 0 || column >= table->FieldCount())
        return;
    const QString field = table->Field(column).FieldName;
    QList<QPair<QString, bool>> &marks = SortMarks[grid];
    int at = -1;
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i].first == field)
            at = i;
    // Worked out before the marks are changed, because the old direction is lost when the entry is
    // removed. A field not yet marked starts ascending.
    const bool descending = at >= 0 ? !marks[at].second : false;
    if (!add)
        marks.clear();
    else if (at >= 0)
        marks.removeAt(at);
    marks.append({field, descending});
    ApplyGridSortMarking(grid);
}

// Builds an order such as "A DESC;B ASC;" from the marks, skipping calculated fields and fields
// the table no longer has. If nothing remains, the current order stays.
void TArchiveViewFrame::ApplyGridSortMarking(QTableView *grid)
{
    auto *table = qobject_cast<common::ClientDataset *>(grid->model());
    const QList<QPair<QString, bool>> marks = SortMarks.value(grid);
    if (!table || marks.isEmpty())
        return;
    QString order;
    for (const auto &[field, descending] : marks) {
        const common::TDatasetField *f = table->FindField(field);
        if (!f || f->Calculated)
            continue;
        order += f->FieldName + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + u';';
    }
    if (order.isEmpty())
        return;
    common::SetWaitCursor();
    // Sorting moves the records, so the values of the current row are kept and the row is looked
    // up by them afterwards. With no current row the list stays empty and the search is skipped.
    const int row = table->RecNo();
    QVariantList kept;
    for (int c = 0; row >= 0 && c < table->FieldCount(); ++c)
        kept << table->Value(row, c);
    table->Tag = 1;
    table->SetIndexFieldNames(order);
    // Compares all fields, as no key is known here; among identical rows the first one becomes
    // current.
    for (int r = 0; r < table->RecordCount() && !kept.isEmpty(); ++r) {
        bool same = true;
        for (int c = 0; c < table->FieldCount() && same; ++c)
            same = table->Value(r, c) == kept[c];
        if (same) {
            table->SetRecNo(r);
            break;
        }
    }
    // A Qt header shows one sort indicator, so the mark added last gets it even when several
    // fields are sorted.
    const auto &last = marks.last();
    grid->horizontalHeader()->setSortIndicator(table->FieldIndex(last.first),
                                               last.second ? Qt::DescendingOrder : Qt::AscendingOrder);
    common::SetDefaultCursor();
}

TPeriodPicker TArchiveViewFrame::FocusedPicker() const
{
    // The window's active control.
    QWidget *focus = window()->focusWidget();
    // The focus may sit in an inner widget of the picker, such as its line edit, hence the test
    // for descendants.
    if (focus && m_arcsB && (focus == m_arcsB || m_arcsB->isAncestorOf(focus)))
        return TPeriodPicker::Start;
    if (focus && m_arcsE && (focus == m_arcsE || m_arcsE->isAncestorOf(focus)))
        return TPeriodPicker::End;
    return TPeriodPicker::None;
}

// Tests each picker for null and for an enabled calendar popup before asking for the calendar
// widget.
bool TArchiveViewFrame::PeriodCalendarOpen() const
{
    for (QDateTimeEdit *e : {m_arcsB, m_arcsE})
        if (e && e->calendarPopup() && e->calendarWidget() && e->calendarWidget()->isVisible())
            return true;
    return false;
}

// Both pickers must exist. Equal dates are accepted; only an end before the start brings up the
// message and the correction.
void TArchiveViewFrame::CheckArchivesPeriod(TPeriodPicker picker)
{
    QDateTime start = m_arcsB->dateTime(), end = m_arcsE->dateTime();
    if (!(end < start))
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ошибка ввода даты"),
                    QStringLiteral("Начальная дата периода должна быть меньше конечной."), QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // The qualifier is needed: inside this method the bare name would find the method itself.
    // picker tells the function which of the two dates the user was editing.
    analysis::CheckArchivesPeriod(start, end, picker);
    // Blocked so that writing the corrected dates back does not set off the handlers connected to
    // the pickers.
    const QSignalBlocker b1(m_arcsB), b2(m_arcsE);
    m_arcsB->setDateTime(start);
    m_arcsE->setDateTime(end);
}

}  // namespace quorvel::analysis::gui
