// The device properties dialog: the corrector, complex and meter values of a device on their pages.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;
class QTabWidget;

namespace quorvel::common {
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

  // What the program runs when the dialog is shown and when "Применить" is pressed.
  std::function<void()> onShow;
  std::function<void()> onApply;

  // Shows or hides a page.
  void setPageVisible(QWidget *page, bool visible);
  bool isPageVisible(QWidget *page) const;

protected:
  void showEvent(QShowEvent *event) override;
};

}  // namespace quorvel::analysis::gui
