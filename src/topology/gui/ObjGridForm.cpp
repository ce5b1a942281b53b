/*
 * Shows one list of configurator objects as a window with a master grid and, for servers and
 * groups, a detail grid below it. Both grids are views on memory tables owned by the data module,
 * and the table's record number is the truth about the current row: a user's move goes to the
 * table through RowChosen, and followTable brings the table's position back into the view. The
 * toolbar buttons only trigger actions, whose enabled state is recomputed from the row counts
 * after a scroll, a delete or a reopen. Create, edit and clone put flags into the shared session
 * before calling the editor functions. The urgent read-out asks its questions per device, or runs
 * silently over a whole group.
 */
#include "topology/gui/ObjGridForm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "topology/DataMod.h"
#include "topology/TopologyUtils.h"
#include "topology/gui/ObjectPropsEditor.h"

namespace quorvel::topology {

std::function<QDateTime()> TObjectsGridForm::Now = [] { return QDateTime::currentDateTime(); };

namespace {

const QString kSwiftCaption = QStringLiteral("Экстренный опрос");

// Delphi colours are $BBGGRR.
QColor delphiColor(quint32 c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Date-time cells in the field's display format ("HH:mm" for the daily window).
class TFormattedDelegate : public QStyledItemDelegate {
public:
  TFormattedDelegate(TTopologyGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
  QString displayText(const QVariant &value, const QLocale &locale) const override
  {
    if (value.metaType().id() == QMetaType::QDateTime && !m_format.isEmpty())
      return value.toDateTime().toString(m_format);
    return QStyledItemDelegate::displayText(value, locale);
  }
  // displayText receives no index, so the column's format is put into m_format here first; the
  // base initStyleOption then calls displayText, which reads it. That is why the member is mutable
  // and must be set before the base call.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
  {
    const TMemTable *t = m_grid->Table();
    // Model columns are used as field numbers. Without a table, or for a column past the fields,
    // the format is empty and displayText falls back to the locale's text.
    m_format = t && index.column() < t->FieldCount() ? t->Field(index.column()).DisplayFormat : QString();
    QStyledItemDelegate::initStyleOption(option, index);
  }

private:
  TTopologyGrid *m_grid;
  mutable QString m_format;
};

}  // namespace

TTopologyGrid::TTopologyGrid(QWidget *parent) : QTableView(parent)
{
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAlternatingRowColors(true);
  // Tab moves the focus out of the grid instead of from cell to cell.
  setTabKeyNavigation(false);
  // The view does not take ownership of a delegate; the delegate deletes with the grid because its
  // constructor passes the grid as parent.
  setItemDelegate(new TFormattedDelegate(this));
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSortIndicatorShown(false);
  QPalette p = palette();
  // The low byte is red: 5586987 splits into 43, 64 and 85, giving QColor(43, 64, 85); the
  // alternate rows' 7493951 gives QColor(63, 89, 114).
  p.setColor(QPalette::Base, delphiColor(5586987));
  p.setColor(QPalette::AlternateBase, delphiColor(7493951));
  p.setColor(QPalette::Text, Qt::white);
  setPalette(p);
  // The section is a logical index, so it equals the field number even if the user has dragged
  // columns into another order.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (!m_table || section < 0 || section >= m_table->FieldCount())
      return;
    ToggleSortMark(m_table->Field(section).FieldName, QApplication::keyboardModifiers() & Qt::ControlModifier);
  });
}

// The table must not be null. It stays owned by the caller and has to remain alive while the grid
// shows it. Calling this again replaces the table, so the old table's signals are cut off first.
void TTopologyGrid::SetTable(TMemTable *table, const QStringList &shownFields)
{
  if (m_table)
    disconnect(m_table, nullptr, this, nullptr);
  m_table = table;
  setModel(table);
  for (int c = 0; c < table->FieldCount(); ++c) {
    // A field has to be visible in the table itself and, if a list is given, named in it; the list
    // can only narrow the choice. An empty list keeps all the table's visible fields.
    const bool shown = table->fieldVisible(c) &&
                       (shownFields.isEmpty() || shownFields.contains(table->Field(c).FieldName, Qt::CaseInsensitive));
    setColumnHidden(c, !shown);
  }
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  resizeColumnsToContents();
  connect(table, &common::ClientDataset::modelReset, this, [this] { followTable(); });
  connect(table, &common::ClientDataset::CurrentRowChanged, this, [this] { followTable(); });
  // setModel creates a new selection model, so this connection has to be made after it; one made
  // earlier would listen to the replaced object.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &index) {
    // m_following marks changes that followTable makes itself; without it the table's own move
    // would come back as a user's choice. A move between cells of the current row is dropped by
    // the row comparison.
    if (m_following || !m_table || !index.isValid() || index.row() == m_table->RecNo())
      return;
    if (RowChosen)
      RowChosen(index.row());
    else
      m_table->SetRecNo(index.row());
  });
  followTable();
}

// Carries the table's position into the view and does nothing while the table's controls are
// disabled, so whoever disables them must see to a later call. With no valid current record the
// selection is cleared.
void TTopologyGrid::followTable()
{
  if (!m_table || m_table->ControlsDisabled())
    return;
  m_following = true;
  const int row = m_table->RecNo();
  if (row >= 0 && row < model()->rowCount()) {
    // Keeps the user's column, moving right past hidden ones, because a hidden cell is no useful
    // current cell. With columns 0 and 1 hidden and no current cell, it lands on 2; the later
    // std::min keeps the number in range if no shown column follows.
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    while (column < m_table->FieldCount() && isColumnHidden(column))
      ++column;
    selectionModel()->setCurrentIndex(model()->index(row, std::min(column, m_table->FieldCount() - 1)),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(currentIndex());
  } else {
    selectionModel()->clearSelection();
  }
  m_following = false;
}

// A first click sorts ascending, the next on the same field descending, the third ascending again.
// With `add`, a field already marked is taken out and appended anew, so it moves to the end of the
// order: A, B with A toggled becomes B, A descending.
void TTopologyGrid::ToggleSortMark(const QString &field, bool add)
{
  auto it = std::find_if(m_marks.begin(), m_marks.end(), [&](const auto &m) { return m.first == field; });
  // Has to be worked out before the list is changed, since clear and erase invalidate the
  // iterator.
  const bool descending = it != m_marks.end() && !it->second;
  if (!add)
    m_marks.clear();
  else if (it != m_marks.end())
    m_marks.erase(it);
  m_marks.append({field, descending});
  applySort();
}

QString TTopologyGrid::SortOrderText() const
{
  QString text;
  for (const auto &[field, descending] : m_marks) {
    const common::TDatasetField *f = m_table ? const_cast<TMemTable *>(m_table)->FindField(field) : nullptr;
    // Marks on fields the table does not have are skipped too, which also makes the text empty
    // when no table is set.
    if (!f || f->Calculated)
      continue;
    text += field + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + QLatin1Char(';');
  }
  return text;
}

// Sorts the table by the marks and returns to the record that was current. If the marks give no
// order text, rows, position and indicator stay as they are.
void TTopologyGrid::applySort()
{
  const QString order = SortOrderText();
  if (order.isEmpty() || !m_table)
    return;
  // A record number means another record after sorting, so the current record is remembered by the
  // values of all its fields.
  QVariantList currentRow;
  if (m_table->RecNo() >= 0)
    for (int f = 0; f < m_table->FieldCount(); ++f)
      currentRow << m_table->Value(m_table->RecNo(), f);
  setUpdatesEnabled(false);
  // With the controls disabled followTable returns at once, so the selection does not jump about
  // while the rows are rearranged.
  m_table->DisableControls();
  m_table->SetIndexFieldNames(order);
  m_table->EnableControls();
  for (int r = 0; r < m_table->RecordCount() && !currentRow.isEmpty(); ++r) {
    bool same = true;
    for (int f = 0; f < m_table->FieldCount() && same; ++f)
      same = m_table->Value(r, f) == currentRow[f];
    // The first row equal in all fields wins; among full duplicates the choice makes no visible
    // difference. If no row matches, the table stays where the sort left it.
    if (same) {
      m_table->SetRecNo(r);
      break;
    }
  }
  followTable();
  setUpdatesEnabled(true);
  QHeaderView *h = horizontalHeader();
  h->setSortIndicatorShown(true);
  // The header can draw one arrow only, so it shows the mark set last. The view's own sorting is
  // not switched on, so setting the indicator only draws and does not sort again.
  const int column = m_table->FieldIndex(m_marks.last().first);
  h->setSortIndicator(column, m_marks.last().second ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool TTopologyGrid::FindText(const QString &text)
{
  if (!m_table || text.isEmpty())
    return false;
  const int rows = m_table->RecordCount();
  for (int step = 1; step <= rows; ++step) {
    // Starts one row below the current one and reaches the current row last: with 5 rows and row 3
    // current the order is 4, 0, 1, 2, 3. With no current row (-1) it starts at 0. An empty table
    // never enters the loop, so there is no division by zero.
    const int r = (std::max(m_table->RecNo(), -1) + step) % rows;
    for (int c = 0; c < m_table->FieldCount(); ++c)
      if (!isColumnHidden(c) && m_table->DisplayText(r, c).contains(text, Qt::CaseInsensitive)) {
        // A hit takes the same route as a user's move, so the owner's row step, such as the master
        // scroll, runs for it as well.
        if (RowChosen)
          RowChosen(r);
        else
          m_table->SetRecNo(r);
        return true;
      }
  }
  return false;
}

// The base handler is not called, so the view's own doubleClicked and activated signals do not
// come from here; listeners need DataRowDoubleClicked.
void TTopologyGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
  if (indexAt(event->position().toPoint()).isValid())
    emit DataRowDoubleClicked();
  else
    QApplication::beep();
}

void TTopologyGrid::keyPressEvent(QKeyEvent *event)
{
  // Return without modifiers is consumed here; the arrows and other keys keep the table view's
  // usual handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    emit EnterPressed();
    return;
  }
  QTableView::keyPressEvent(event);
}

QString TObjectsGridForm::ListTitle(TListKind kind)
{
  switch (kind) {
  case TListKind::Servers:
    return QStringLiteral("Серверы связи");
  case TListKind::Modems:
    return QStringLiteral("Модемы");
  case TListKind::Devices:
    return QStringLiteral("Приборы");
  case TListKind::DevicesMMS:
    return QStringLiteral("Приборы MMS");
  case TListKind::Groups:
    return QStringLiteral("Группы приборов");
  // Leaves the switch for the last return, which also answers for a value that no case names.
  case TListKind::MobileOperators:
    break;
  }
  return QStringLiteral("Мобильные операторы");
}

// Builds the widgets, binds the grids to the data module's tables, connects the actions and only
// then loads the data. The data module is kept by reference and must outlive the window.
TObjectsGridForm::TObjectsGridForm(TDataMod &dm, TListKind kind, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_kind(kind)
{
  // Closing the window deletes it, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ObjectsGridForm"));
  setWindowTitle(QStringLiteral("Список: ") + ListTitle(kind));
  setMinimumWidth(900);
  resize(900, 520);
  TTopologyWindows::Instance().GridFormRef(kind) = this;

  const auto action = [this](const char *name, const QString &text, const QKeySequence &key = {}) {
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // A shortcut works only for an action attached to a widget. With the context set above, Ctrl+F
    // and Ctrl+Tab act while the focus is in this window or one of its children.
    addAction(a);
    return a;
  };
  actCreate = action("actCreate", QStringLiteral("Создать"));
  actDelete = action("actDelete", QStringLiteral("Удалить"));
  actProps = action("actProps", QStringLiteral("Свойства"));
  actClone = action("actClone", QStringLiteral("Клонировать"));
  actCreateDetail = action("actCreateDetail", QStringLiteral("Создать"));
  actCreateMMSDetail = action("actCreateMMSDetail", QStringLiteral("Создать MMS"));
  actDeleteDetail = action("actDeleteDetail", QStringLiteral("Удалить"));
  actPropsOfDetail = action("actPropsOfDetail", QStringLiteral("Свойства"));
  actFind = action("actFind", QStringLiteral("Найти..."), QKeySequence(Qt::CTRL | Qt::Key_F));
  actJumpOnGrid = action("actJumpOnGrid", QString(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
  actSwiftEnquery = action("actSwiftEnquery", kSwiftCaption);
  actSwiftEnquery->setEnabled(false);

  const auto button = [](QAction *a, QWidget *parent, const char *name) {
    auto *b = new QPushButton(a->text(), parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(30);
    QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
    // A push button does not follow an action by itself. Only the enabled state is carried over;
    // the text is copied once, and hiding an action does not hide its button.
    QObject::connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    b->setEnabled(a->isEnabled());
    return b;
  };
  auto *masterPanel = new QWidget;
  masterPanel->setObjectName(QStringLiteral("pMasterPanel"));
  auto *toolPanel = new QWidget(masterPanel);
  toolPanel->setObjectName(QStringLiteral("pToolPanel"));
  auto *tools = new QHBoxLayout(toolPanel);
  tools->setContentsMargins(4, 4, 4, 4);
  tools->addWidget(button(actCreate, toolPanel, "btnCreate"));
  tools->addWidget(button(actDelete, toolPanel, "btnDelete"));
  tools->addWidget(button(actProps, toolPanel, "btnProps"));
  tools->addWidget(button(actClone, toolPanel, "btnClone"));
  tools->addWidget(button(actFind, toolPanel, "btnFind"));
  if (kind == TListKind::Devices || kind == TListKind::DevicesMMS || kind == TListKind::Groups)
    tools->addWidget(button(actSwiftEnquery, toolPanel, "btnSwiftEnquery"));
  tools->addStretch();
  dbgMaster = new TTopologyGrid(masterPanel);
  dbgMaster->setObjectName(QStringLiteral("dbgMaster"));
  auto *masterLayout = new QVBoxLayout(masterPanel);
  masterLayout->setContentsMargins(0, 0, 0, 0);
  masterLayout->setSpacing(0);
  masterLayout->addWidget(toolPanel);
  masterLayout->addWidget(dbgMaster, 1);

  // Built for every kind of list and hidden later when there is no detail, so code may use the
  // detail members without checking them for null.
  pDetailPanel = new QWidget;
  pDetailPanel->setObjectName(QStringLiteral("pDetailPanel"));
  pDetailCaption = new QLabel(QStringLiteral("{Подчинённые объекты}"), pDetailPanel);
  pDetailCaption->setObjectName(QStringLiteral("pDetailCaption"));
  pDetailCaption->setContentsMargins(6, 4, 6, 4);
  auto *detailTools = new QWidget(pDetailPanel);
  auto *detailButtons = new QHBoxLayout(detailTools);
  detailButtons->setContentsMargins(4, 2, 4, 2);
  btnCreateDetail = button(actCreateDetail, detailTools, "btnCreateDetail");
  detailButtons->addWidget(btnCreateDetail);
  // For the other lists btnCreateMMSDetail stays null.
  if (kind == TListKind::Servers) {
    btnCreateMMSDetail = button(actCreateMMSDetail, detailTools, "btnCreateMMSDetail");
    detailButtons->addWidget(btnCreateMMSDetail);
  }
  detailButtons->addWidget(button(actDeleteDetail, detailTools, "btnDeleteDetail"));
  detailButtons->addWidget(button(actPropsOfDetail, detailTools, "btnPropsOfDetail"));
  detailButtons->addStretch();
  dbgDetail = new TTopologyGrid(pDetailPanel);
  dbgDetail->setObjectName(QStringLiteral("dbgDetail"));
  auto *detailLayout = new QVBoxLayout(pDetailPanel);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(0);
  detailLayout->addWidget(pDetailCaption);
  detailLayout->addWidget(detailTools);
  detailLayout->addWidget(dbgDetail, 1);

  auto *splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("DetailSplitter"));
  splitter->addWidget(masterPanel);
  splitter->addWidget(pDetailPanel);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(splitter, 1);
  layout->addWidget(StatusBar1);

  // The list's tables.
  TMemTable *master = nullptr;
  QStringList shown;
  switch (kind) {
  case TListKind::Servers:
    master = &dm.mtCommServers;
    break;
  case TListKind::Modems:
    master = &dm.mtModems;
    break;
  case TListKind::Devices:
    master = &dm.mtDevices;
    break;
  case TListKind::DevicesMMS:
    master = &dm.mtDevicesMMS;
    shown = QStringList{"DEVTYPE",  "DEVNUM",   "CUSTNAME", "TIMESLOTSTART", "TIMESLOTSTOP",
                        "FREQUENCY", "LIVE_RUS", "INITPARAMS", "RINT2",       "READOUTARCHIVES"};
    break;
  case TListKind::Groups:
    master = &dm.mtDeviceGroup;
    break;
  case TListKind::MobileOperators:
    master = &dm.mtMobileOperators;
    break;
  }
  dbgMaster->SetTable(master, shown);
  // Setting RowChosen hands the table's move over to the callback. Servers and groups go through
  // ScrollMaster, because their detail rows belong to the current master row; the other lists just
  // set the record and recompute the actions.
  if (kind == TListKind::Servers || kind == TListKind::Groups)
    dbgMaster->RowChosen = [this, master](int row) { m_dm.ScrollMaster(*master, row); };
  else
    dbgMaster->RowChosen = [this, master](int row) {
      master->SetRecNo(row);
      EnableMasterObjectActions();
    };
  if (HasDetail()) {
    const bool servers = kind == TListKind::Servers;
    dbgDetail->SetTable(servers ? &dm.mtServerChannels : &dm.mtGroupDevices);
    pDetailCaption->setText(QStringLiteral("Список: ") + (servers ? QStringLiteral("Каналы связи") : QStringLiteral("Приборы")));
    actPropsOfDetail->setEnabled(servers);
    // The data module holds a single callback per list, which captures this window; the destructor
    // has to take it back. The groups' callback also recomputes the master actions, as the urgent
    // read-out there depends on the members of the new group.
    if (servers)
      dm.FMasterAfterScroll = [this] { refreshDetailState(); };
    else
      dm.GroupAfterScroll = [this] {
        refreshDetailState();
        EnableMasterObjectActions();
      };
  } else {
    pDetailPanel->hide();
  }
  actCreateMMSDetail->setVisible(kind == TListKind::Servers);

  connect(actCreate, &QAction::triggered, this, [this] { RunShowingErrors([this] { createObject(false); }); });
  connect(actCreateDetail, &QAction::triggered, this, [this] { RunShowingErrors([this] { createObject(true); }); });
  // createObject does not touch the MMS and plain flags, so they are set here as a pair, one true
  // and the other false, before it runs.
  connect(actCreateMMSDetail, &QAction::triggered, this, [this] {
    TTopologySession &s = TTopologySession::Instance();
    s.CreatingMMSDetail = true;
    s.CreatingPlainDetail = false;
    RunShowingErrors([this] { createObject(true); });
  });
  connect(actDelete, &QAction::triggered, this, [this] {
    RunShowingErrors([this] { DeleteTopologyObject(this, true); });
    // A delete can leave either table empty, so panel and actions are recomputed afterwards.
    CheckMasterGridState();
  });
  connect(actDeleteDetail, &QAction::triggered, this, [this] {
    RunShowingErrors([this] { DeleteTopologyObject(this, false); });
    CheckMasterGridState();
  });
  connect(actProps, &QAction::triggered, this, [this] { RunShowingErrors([this] { openObject(true, false); }); });
  connect(actPropsOfDetail, &QAction::triggered, this, [this] { RunShowingErrors([this] { openObject(false, false); }); });
  connect(actClone, &QAction::triggered, this, [this] {
    if (actClone->isEnabled())
      RunShowingErrors([this] { openObject(true, true); });
  });
  connect(actFind, &QAction::triggered, this, [this] {
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Найти"), QStringLiteral("Текст:"), QLineEdit::Normal,
                                               QString(), &ok);
    // Cancelling is silent; an accepted but empty text beeps, because FindText refuses it.
    if (ok && !dbgMaster->FindText(text))
      QApplication::beep();
  });
  connect(actJumpOnGrid, &QAction::triggered, this, [this] {
    if (dbgMaster->hasFocus() && pDetailPanel->isVisible() && pDetailPanel->isEnabled())
      dbgDetail->setFocus();
    else
      dbgMaster->setFocus();
  });
  connect(actSwiftEnquery, &QAction::triggered, this, [this] { RunShowingErrors([this] { SwiftEnquery(); }); });
  // Triggering a disabled action does nothing, so Enter and double click obey the same enabled
  // state as the button.
  connect(dbgMaster, &TTopologyGrid::DataRowDoubleClicked, actProps, &QAction::trigger);
  connect(dbgMaster, &TTopologyGrid::EnterPressed, actProps, &QAction::trigger);
  connect(dbgDetail, &TTopologyGrid::DataRowDoubleClicked, actPropsOfDetail, &QAction::trigger);
  connect(dbgDetail, &TTopologyGrid::EnterPressed, actPropsOfDetail, &QAction::trigger);
  btnCreateDetail->installEventFilter(this);
  // Ctrl+Tab would switch the frame's windows before the shortcut is seen.
  dbgMaster->installEventFilter(this);
  dbgDetail->installEventFilter(this);
  // Comes after the tables, callbacks and connections are in place; the state check that follows
  // then sees the loaded rows.
  ReopenMaster();
  CheckMasterGridState();
}

// The callbacks capture this window; left in place, the next scroll in the data module would call
// into a destroyed object.
TObjectsGridForm::~TObjectsGridForm()
{
  if (m_kind == TListKind::Servers)
    m_dm.FMasterAfterScroll = nullptr;
  if (m_kind == TListKind::Groups)
    m_dm.GroupAfterScroll = nullptr;
}

bool TObjectsGridForm::eventFilter(QObject *watched, QEvent *event)
{
  // The press arrives before the button's clicked signal, so the flags are ready when createObject
  // runs. The event is passed on, otherwise the button would not click.
  if (watched == btnCreateDetail && event->type() == QEvent::MouseButtonPress) {
    TTopologySession &s = TTopologySession::Instance();
    s.CreatingPlainDetail = true;
    s.CreatingMMSDetail = false;
  }
  if ((watched == dbgMaster || watched == dbgDetail) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
      // Accepting ShortcutOverride makes Qt deliver the keystroke as a plain KeyPress instead of
      // matching shortcuts. The jump is made only on that KeyPress, so one stroke does not jump
      // there and back.
      if (event->type() == QEvent::KeyPress)
        actJumpOnGrid->trigger();
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TObjectsGridForm::showEvent(QShowEvent *event)
{
  // A window can be shown many times, but its panels are recoloured and their edges removed only
  // the first time.
  if (!m_coloured) {
    common::SetColorTPanel(this, kTopologyPanelColor);
    common::DeleteQuorvelRBevelEdges(this);
    m_coloured = true;
  }
  QWidget::showEvent(event);
}

// Asks for the record that was current by its ID, as the row number may change with a reload; 0 is
// passed when there is no current row or no ID field. A failed load does not keep the window from
// opening.
void TObjectsGridForm::ReopenMaster()
{
  TMemTable *t = dbgMaster->Table();
  try {
    ReloadAndLocate(m_dm, *t, t->RecNo() >= 0 && t->FieldIndex(QStringLiteral("ID")) >= 0
                                  ? t->Value(t->RecNo(), QStringLiteral("ID")).toLongLong()
                                  : 0);
  } catch (const std::exception &) {
  }
}

void TObjectsGridForm::refreshDetailState()
{
  TMemTable *master = dbgMaster->Table();
  TMemTable *detail = dbgDetail->Table();
  const bool masterRows = master && master->RecordCount() > 0;
  actProps->setEnabled(masterRows);
  if (HasDetail()) {
    pDetailPanel->setEnabled(masterRows);
    // An inactive detail table counts as empty; Active is tested before its rows are counted.
    actPropsOfDetail->setEnabled(detail && detail->Active() && detail->RecordCount() > 0);
  }
}

void TObjectsGridForm::afterMasterScroll()
{
  TMemTable *master = dbgMaster->Table();
  // Scrolls the master to the row it already stands on, so that the detail step runs although
  // nothing moved.
  if (m_kind == TListKind::Servers || m_kind == TListKind::Groups)
    m_dm.ScrollMaster(*master, master->RecNo());
  EnableMasterObjectActions();
}

void TObjectsGridForm::CheckMasterGridState()
{
  refreshDetailState();
  try {
    afterMasterScroll();
  } catch (const std::exception &) {
  }
  // The scroll step may have changed the detail rows, so the state is taken again. It is reached
  // even when that step throws, since the exception is swallowed above.
  refreshDetailState();
}

// Reads the row counts as they are now, so it has to run after the tables have been loaded or
// scrolled.
void TObjectsGridForm::EnableMasterObjectActions()
{
  switch (m_kind) {
  case TListKind::Devices:
  case TListKind::DevicesMMS: {
    const bool rows = dbgMaster->Table()->RecordCount() > 0;
    actClone->setEnabled(rows);
    actSwiftEnquery->setEnabled(rows);
    break;
  }
  case TListKind::Groups:
    actClone->setEnabled(false);
    actSwiftEnquery->setEnabled(m_dm.mtGroupDevices.RecordCount() > 0);
    break;
  default:
    // For servers, modems and operators cloning stays enabled even with an empty list; openObject
    // then reports that no object is chosen.
    actClone->setEnabled(true);
    actSwiftEnquery->setEnabled(false);
  }
}

void TObjectsGridForm::createObject(bool detail)
{
  TTopologySession &s = TTopologySession::Instance();
  QString kind = GetObjectType();
  if (detail) {
    s.CreatingDetailObject = true;
    // GetObjectType names the master's kind, so for a detail it is replaced: a channel under a
    // server, a member under a group.
    kind = m_kind == TListKind::Servers ? TOT_COMM_CHANNEL : TOT_GROUP_DEVICE;
  } else {
    s.CreatingMasterObject = true;
  }
  CreateTopologyObject(m_dm, kind, this);
}

void TObjectsGridForm::openObject(bool master, bool clone)
{
  TTopologySession &s = TTopologySession::Instance();
  if (master) {
    s.CreatingMasterObject = false;
  } else {
    // The session flags outlive a single command, so ones left by an earlier create are cleared
    // before a detail is opened for editing.
    s.CreatingMasterObject = s.CreatingDetailObject = s.CreatingMMSDetail = s.CreatingPlainDetail = false;
  }
  const TObjectRef ref = master ? MasterObjectOf(this) : DetailObjectOf(this);
  // A negative ID means that no object is selected; 0 is let through.
  if (ref.ID < 0) {
    common::MessageDlgCenter(clone ? QStringLiteral("Объект для клонирования не определен.")
                                   : QStringLiteral("Объект для редактирования не определен."),
                             common::MsgDlgType::Information, QMessageBox::Ok);
    return;
  }
  TObjectPropsEditorForm *editor = clone ? CloneTopologyObject(m_dm, ref.Kind, ref.Name, ref.ID)
                                         : EditTopologyObject(m_dm, ref.Kind, ref.Name, ref.ID);
  // The editor may be null. Otherwise its object is given this window as the grid it was opened
  // from.
  if (editor)
    editor->_ParentDBObject()->GridForm = this;
}

// Returns false only when the user declines a question; a silent call asks nothing and makes the
// request in any case. Errors of the database are passed to the caller.
bool TObjectsGridForm::RequestDevice(qint64 aDevNum, bool aSilent)
{
  common::FirebirdDatabase &db = *m_dm.IBDatabase1;
  // The clock is read once, so both checks and the stored request use the same moment, however
  // long the questions stay open.
  const QDateTime now = Now();
  const TSwiftTiming timing = NextSwiftTiming(db, aDevNum, now);
  dtNextSwiftDate = timing.NextSwiftDate;
  // With a latest date of 12:00 and an ExitPeriod of 5, NextSwiftDate is 12:06: at 12:03 the
  // question appears, at 12:06 exactly it does not.
  if (!aSilent && now < timing.NextSwiftDate &&
      TopologyMessage(QStringLiteral("Возможно, прибор занят. Продолжить запуск экстренного опроса?"), kSwiftCaption,
                      QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  // With a window of 08:00 to 20:00 the question also comes at 19:55, as the last ten minutes
  // count as outside.
  if (!aSilent && !IsTimeInDailyWindow(timing.TimeSlotStart, timing.TimeSlotStop, now.time())) {
    const QString window = QLatin1Char('(') + timing.TimeSlotStart.toString(QStringLiteral("HH:mm:ss")) +
                           QLatin1Char('-') + timing.TimeSlotStop.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(')');
    if (TopologyMessage(QStringLiteral("У прибора настроено временное окно %1. Хотите запустить опрос немедленно?").arg(window),
                        kSwiftCaption, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return false;
  }
  RequestSwiftEnquery(db, aDevNum, now);
  return true;
}

void TObjectsGridForm::SwiftEnquery()
{
  // Only informs: there is no cancel button, and the requests follow once the box is closed.
  common::MessageDlgCenter(QStringLiteral("Сервер выполнит внеочередной сбор данных за последние 2 календарных месяца. "
                                          "Данные в БД могут появиться после опроса. Подождите, пожалуйста."),
                           common::MsgDlgType::Information, QMessageBox::Ok, kSwiftCaption);
  if (m_kind == TListKind::Devices || m_kind == TListKind::DevicesMMS) {
    TMemTable *t = dbgMaster->Table();
    if (t->RecNo() >= 0)
      RequestDevice(t->Value(t->RecNo(), QStringLiteral("DEVNUM")).toLongLong(), false);
  } else if (m_kind == TListKind::Groups) {
    TMemTable &members = m_dm.mtGroupDevices;
    const int row = members.RecNo();
    // Members are requested silently, so a large group does not ask two questions per device. Each
    // request has its own transaction, so those already made stay if a later one fails.
    for (int r = 0; r < members.RecordCount(); ++r) {
      members.SetRecNo(r);
      RequestDevice(members.Value(r, QStringLiteral("DEVNUM")).toLongLong(), true);
    }
    // The loop moved the table's current record along; this puts the user's row back.
    members.SetRecNo(row);
  }
}

}  // namespace quorvel::topology
