// The Modbus read-out page: the connection through the main window's read-out job, the quick save of the
// connection rows, the archive mode, and the parameter-set panel (set lists, single, periodic and daily
// reading, writing a set into the device, the results view, the text file and the chart).
#pragma once

#include "analysis/ModbusReportRequest.h"
#include "reader/ModbusSets.h"
#include "reader/ParameterSets.h"
#include "reader/gui/ReaderFrames.h"
#include "readout/ModbusMode.h"
#include "readout/gui/WidgetViews.h"

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel::common {
class TValueListEditor;
}
namespace quorvel::analysis::gui {
class TfrModBusReport;
}

namespace quorvel::reader {

struct ReaderState;

// The device of the reader's tree a report is made for.
struct TReportDevice {
  qint64 number = 0;
  int flow = 0;
  QString type;
  QTime dayBoundPr;  // the program gas-day start (DayBoundPr)
  QTime dayBound;    // the device's own boundary (DayBound)
};

class TFrameModbusReadout : public TReaderFrame, public SetListPage {
  Q_OBJECT
public:
  TFrameModbusReadout(readout::ReadoutContext &ctx, QWidget *owner);
  ~TFrameModbusReadout() override;

  // --- what the main window lends (each optional) ---
  std::function<void()> btnConnectClick;     // the main window's job; returns when the job has ended
  std::function<void()> btnDisconnectClick;  // ends the job
  // The database-update, device-filter and filter-set panels of the main window.
  std::function<void(bool enabled)> mainPanelsEnabled;
  std::function<void()> collapseStatusBar;
  std::function<void()> closeOpenMenus;     // the slide-out panel, parameter and help menus
  std::function<bool()> quickReadPanelExpanded;
  // The results view: the title button's caption (empty: unchanged) and the column headers.
  std::function<void(const QString &title, const QStringList &headers)> showResults;
  // The set editor page with the protocol key; the device name for its device button (empty: unchanged).
  std::function<void(const QString &key, const QString &deviceButton)> openSetEditor;
  // The caption of the results view's title panel.
  std::function<void(const QString &)> setResultsTitle;
  // The file name of "Сохранить в файл" (a save dialog when unset); empty: cancelled.
  std::function<QString()> chooseSaveFile;
  // Warnings and errors (a centred message box when unset).
  std::function<void(const QString &)> showMessage;
  common::FirebirdDatabase *database = nullptr;
  ReaderState *state = nullptr;                  // connection fields of the current device
  TConnectionRowsSource *connectionRows = nullptr;  // the device options frame
  QString programFolder;                          // NaborParam.ini

  // --- connection ---
  void btnConnectModbusClick();
  void btnConnModbusClick();
  void btnDisConnModbusClick();
  void btnFastSaveOptClick();
  void btn3Click();
  void CheckBox1Click();
  void btnModbusReadingArchiveClick();
  void btnModbusReadyPrmClick();
  void btnModbusViewOnlineClick();
  void btnInfoMouseDown(Qt::MouseButton button);

  // --- parameter sets ---
  void vledModbusReadyToOrderVirtArcClick(int row);
  // SetListPage: the NaborParam.ini sets and the virtual archives of the page.
  QString setListProtocol() const override { return QStringLiteral("Modbus"); }
  void fillSetList(const QStringList &sets) override { setFileSets(sets); }
  void fillVirtualArchiveList(const QStringList &virtualArchives) override;
  void vledModbusReadyToOrderListPrmClick(int row);
  void btnModbusReadAlwaysListPrmClick();
  void btnModbusReadSingleListPrmClick();
  void cbbPeriodModbusChange();
  void btnModbusActivateSelectedVirtArchiveClick();
  void btnModbusDeActivateSelectedVirtArchiveClick();
  void chkWriteNaborToDeviceClick();
  void btnModbusEditListPrmClick();
  void btnModbusEditSelectedVirtArchiveClick();
  void btnModbusShowClick();
  void btnSaveParamInFileClick();
  void TimerForReadModbusTimer();
  void TimerForReadArcModbusTimer();
  void AddSeriesInChartModbus();
  void cbb1Change();
  // The file sets of the device's protocol (the main window's NaborParam.ini list).
  void setFileSets(const QStringList &names);

  // --- the Modbus report panel ---
  QPointer<analysis::gui::TfrModBusReport> frModBusReport;
  analysis::TModBusReportBuilder *modbusReportBuilder = nullptr;
  // The device selected in the reader's tree; none when unset or empty.
  std::function<std::optional<TReportDevice>()> reportDevice;
  // The read-out options of the current corrector loaded again into the option controls ("Закрыть").
  std::function<void()> reloadDeviceOptions;
  void FrameShow();
  void btnRestoreMinMaxDatesModbusClick();
  void btnShowReportModbusClick();
  void CancelBtnClick();
  // Points the panel's "Возвратить пределы", "Подготовить" and "Закрыть" at the handlers above.
  void bindReportPanel(analysis::gui::TfrModBusReport *panel);

  TModbusSetPass &pass() { return *m_pass; }
  qint64 delay() const { return m_delay; }
  // The panel shown now: 0 sets, 1 archives, 2 online.
  int shownPanel() const;

  // --- controls (names are the page's interface) ---
  QPushButton *btnConnectModbus, *btnConnModbus, *btnDisConnModbus, *btnFastSaveOpt, *btn3;
  QPushButton *btnModbusReadyPrm, *btnModbusReadingArchive, *btnModbusViewOnline, *btnOpenFull;
  QPushButton *pnlsldngvmdfrmspntdTamplateRead, *pnlsldngvmdfrmspntdArchivaRead, *pnlsldngvmdfrmspntdValueRead;
  common::TValueListEditor *ValueListEditorModbus;
  QCheckBox *CheckBox1;
  QLabel *lbl1;
  QComboBox *cbb_Log;
  QFrame *pnlsldngvmdParam, *pnlsldngvmdArchive, *pnlsldngvmdOnline;
  QProgressBar *pbModbusComData2, *pbModbusArchive2;
  common::TValueListEditor *vledModbusReadyToOrderVirtArc, *vledModbusReadyToOrderListPrm;
  QComboBox *cbbPeriodModbus;
  QPushButton *btnModbusReadAlwaysListPrm, *btnModbusReadSingleListPrm, *btnModbusActivateSelectedVirtArchive,
      *btnModbusDeActivateSelectedVirtArchive, *btnModbusEditListPrm, *btnLis200EditListPrm,
      *btnModbusEditSelectedVirtArchive, *btnModbusShowListPrm, *btnModbusShowSelectedArchive, *btnModbusInDB,
      *btnModbusInFile, *btnSaveParamInFile;
  QCheckBox *chkWriteNaborToDevice, *chkAutoScroll;
  QDateTimeEdit *DataTimeToReadModbus;
  QTableWidget *sgModbusViewOnlineMini, *sgModbusViewOnline;
  QComboBox *cbb1;
  QChartView *chtModbus;
  QTimer *TimerForReadModbus, *TimerForReadArcModbus;

protected:
  void mousePressEvent(QMouseEvent *event) override;

private:
  void buildTop();
  void buildParam();
  void buildArchive();
  void buildOnline();
  void showPanel(int index);
  void message(const QString &text);
  void fillHeaders();
  void fitColumns(QTableWidget *grid);
  void clearGrid(QTableWidget *grid);
  bool gridHoldsReading(QTableWidget *grid) const;
  void setListState(const QString &value);
  // Stops the running set and daily readings, locks their start buttons and frees the main window's panels.
  void stopReadings();
  void enablePanelButtons(bool sets, bool archives, bool online);
  // One reading of the chosen set; a failure goes to the log.
  void runPass();
  QString connectionRow(int row) const;

  readout::ReadoutContext &m_ctx;
  readout::TModbusPage m_page;
  std::unique_ptr<TModbusSetPass> m_pass;
  std::unique_ptr<readout::TableGrid> m_gridMini, m_gridOnline;
  std::unique_ptr<readout::ComboLog> m_log;
  std::unique_ptr<readout::BarView> m_paramBar, m_archiveBar;
  qint64 m_delay = 0;
  qint64 m_startTime = 0;
  int m_chartIndex = 0;
  bool m_periodicBusy = false;  // flagkoncaoprosa
};

}  // namespace quorvel::reader
