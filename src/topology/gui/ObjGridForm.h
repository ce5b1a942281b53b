// A list window of the configurator: the master grid of one object list and, for servers and groups, the
// detail grid of their channels or members, with the commands on the objects and the urgent read-out.
#pragma once

#include <QDateTime>
#include <QTableView>
#include <QWidget>

#include <functional>

#include "topology/gui/TopologyWindows.h"

class QAction;
class QLabel;
class QPushButton;
class QStatusBar;

namespace quorvel::topology {

class TMemTable;

// A read-only, row-select grid over a memory table: sort marks on the titles (Ctrl adds a column), the
// current row kept in step with the table, a double click only on data rows.
class TTopologyGrid : public QTableView {
  Q_OBJECT
public:
  explicit TTopologyGrid(QWidget *parent = nullptr);
  void SetTable(TMemTable *table, const QStringList &shownFields = {});
  TMemTable *Table() const { return m_table; }
  // Marks a column (by field name) for sorting; `add` keeps the other marks.
  void ToggleSortMark(const QString &field, bool add);
  // "FIELD ASC;FIELD2 DESC;" of the marks in marking order (calculated columns left out).
  QString SortOrderText() const;
  // Finds the next row (after the current one, wrapping) with a shown cell containing the text.
  bool FindText(const QString &text);

  // Called when the user moves to another row (before the table's own step is taken by the caller).
  std::function<void(int row)> RowChosen;

signals:
  void DataRowDoubleClicked();
  void EnterPressed();

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void followTable();
  void applySort();
  TMemTable *m_table = nullptr;
  QList<std::pair<QString, bool>> m_marks;  // field, descending
  bool m_following = false;
};

class TObjectsGridForm : public QWidget {
  Q_OBJECT
public:
  // Creates the window of the list (caption "Список: " + title) and stores it in the list's reference.
  TObjectsGridForm(TDataMod &dm, TListKind kind, QWidget *parent = nullptr);
  ~TObjectsGridForm() override;

  TListKind Kind() const { return m_kind; }
  QString GetObjectType() const { return ListObjectKind(m_kind); }
  static QString ListTitle(TListKind kind);
  bool HasDetail() const { return m_kind == TListKind::Servers || m_kind == TListKind::Groups; }

  // Enables "Свойства", the detail "Свойства" and the detail panel by the tables' rows and runs the
  // master table's after-scroll step once.
  void CheckMasterGridState();
  // "Клонировать" and "Экстренный опрос" by the list's rows (groups: by the current group's members).
  void EnableMasterObjectActions();
  // Reopens the master table with the grid's controls off; errors are ignored.
  void ReopenMaster();

  // The urgent read-out of the selected device or of every member of the current group.
  void SwiftEnquery();
  // One device: asks (unless silent) when the device may be busy or is outside its daily window.
  bool RequestDevice(qint64 aDevNum, bool aSilent);

  // The wall clock of the urgent read-out (tests set another).
  static std::function<QDateTime()> Now;

  TTopologyGrid *dbgMaster, *dbgDetail;
  QWidget *pDetailPanel;
  QLabel *pDetailCaption;
  QStatusBar *StatusBar1;
  QAction *actCreate, *actDelete, *actProps, *actClone, *actCreateDetail, *actCreateMMSDetail, *actDeleteDetail,
      *actPropsOfDetail, *actFind, *actJumpOnGrid, *actSwiftEnquery;
  QPushButton *btnCreateDetail = nullptr, *btnCreateMMSDetail = nullptr;
  QDateTime dtNextSwiftDate;

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void openObject(bool master, bool clone);
  void createObject(bool detail);
  void afterMasterScroll();
  void refreshDetailState();
  TDataMod &m_dm;
  TListKind m_kind;
  bool m_coloured = false;
};

}  // namespace quorvel::topology
