// The Modbus and MMS report panels: period pickers, the device's data range and a remembered range, the
// description and title labels, the printing options, "Подготовить", "Возвратить пределы" and "Закрыть".
// The program that hosts a panel connects its buttons.
#pragma once

#include <QDateTime>
#include <QFrame>
#include <QTime>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel::analysis::gui {

// What both panels have.
class TFamilyReportPanel : public QFrame {
  Q_OBJECT
public:
  TFamilyReportPanel(const QString &name, QWidget *parent);

  QTime DayBound;
  QDateTime MinReportDate, MaxReportDate;
  QDateTime TempMinReportDate, TempMaxReportDate;

  QLabel *lblReportDescription;
  QDateTimeEdit *dtpReportStart, *dtpReportStop;
  QCheckBox *chkPrintColumnsLegend;
  QToolButton *btnRestoreMinMaxDates;
  QPushButton *btnShowReport, *btn2;
};

class TframeModBusReport : public TFamilyReportPanel {
  Q_OBJECT
public:
  explicit TframeModBusReport(QWidget *parent = nullptr);

  QLabel *lblModbusReportType, *lbl3;
  QFrame *pnlQSParams;
  QCheckBox *chkPrintCorrectorParams;
};

class TframeMMSReport : public TFamilyReportPanel {
  Q_OBJECT
public:
  explicit TframeMMSReport(QWidget *parent = nullptr);

  QLabel *lbl1;
};

}  // namespace quorvel::analysis::gui
