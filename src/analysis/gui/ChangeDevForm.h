// The device properties dialog: the corrector, complex and meter values of a device on their pages.
#pragma once

#include <QDialog>

#include <functional>

class QFileDialog;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quorvel::common {
class FirebirdDatabase;
class GasTreeView;
class TGasDevice;
class TValueListEditor;
}

namespace quorvel::analysis::gui {

class TChangeDevForm : public QDialog {
  Q_OBJECT
public:
  explicit TChangeDevForm(QWidget *parent = nullptr);

  QTabWidget *PageControl1;
  QWidget *tsCorrector, *tsComplex, *tsMeter, *tsLists;
  common::TValueListEditor *vleDeviceInfo;   // on tsCorrector
  common::TValueListEditor *vleComplexInfo;  // on tsComplex
  common::TValueListEditor *vleCounterInfo;  // on tsMeter
  QPushButton *BApply;
  QPushButton *BCancel;

  qint64 DevNum = 0;

  // What a program runs instead of the dialog's own FormShow and BApplyClick.
  std::function<void()> onShow;
  std::function<void()> onApply;

  // The object tree and database of the dialog's own handlers (the analysis program's).
  common::GasTreeView *Tree = nullptr;
  common::FirebirdDatabase *Database = nullptr;
  // The pick lists of the two "Тип (марка)" rows, one entry per line (on the hidden list page).
  QPlainTextEdit *ComplexListMemo = nullptr, *CounterListMemo = nullptr;
  QFileDialog *INIFileDialog = nullptr;

  // The analysis program's corrector rows with their editing rules, the pick lists and the file dialog.
  void FormCreate();
  void FormShow();
  void FillLVE(const common::TGasDevice &device);
  // Reads every row, stores the row of the device's flow, then changes the device; a value that does not
  // convert or a failing store changes nothing and keeps the dialog open.
  void BApplyClick();
  void vleDeviceInfoEditButtonClick(int row);

  // Shows or hides a page.
  void setPageVisible(QWidget *page, bool visible);
  bool isPageVisible(QWidget *page) const;

protected:
  void showEvent(QShowEvent *event) override;
};

}  // namespace quorvel::analysis::gui
