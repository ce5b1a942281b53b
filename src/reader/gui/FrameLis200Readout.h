// The LIS-200 read-out page: three sliding sub-pages (archives, the command console, parameter sets) over
// the main window's read-out job, which it steers through the read-out mode.
#pragma once

#include "reader/ConnectionFiles.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ParameterSets.h"
#include "reader/gui/ReaderFrames.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel::comm {
class TCommClass;
}
namespace quorvel::common {
class FirebirdDatabase;
class TValueListEditor;
}  // namespace quorvel::common
namespace quorvel::readout {
struct ReadoutContext;
class FrameControls;
class LogList;
class ProgressView;
}  // namespace quorvel::readout

namespace quorvel::reader {

struct ReaderState;
class TConnectionRowsSource;
class TLis200ConsolePanel;
class TMyProgressBarPanel;

class TFrameLis200Readout : public TReaderFrame, public SetListPage {
  Q_OBJECT
public:
  TFrameLis200Readout(readout::ReadoutContext &ctx, ReaderState &st, QWidget *owner);
  ~TFrameLis200Readout() override;

  // --- what the main window lends the page ---
  common::FirebirdDatabase *database = nullptr;          // sets and their runs
  readout::FrameControls *controls = nullptr;            // the window's named controls
  std::function<int()> connectJob;                       // the window's "Соединить" (returns when the job ends)
  std::function<void()> disconnectJob;                   // the window's "Отключить"
  std::function<comm::TCommClass *()> link;              // the open link of the job; null when none
  std::function<void()> collapseStatusBar;               // folds a raised status bar
  std::function<void(const QString &caption, bool open)> showResultView;  // the results view's caption
  std::function<void()> openSetEditor;                   // "Редактировать", "Наборы"
  std::function<QList<FiledFile>(const QStringList &)> processFiles; // the window's processing and filing of read-out files
  TConnectionRowsSource *connectionRows = nullptr;       // the device options frame's connection rows
  // Messages: text and icon (QMessageBox::Icon); a centred message box unless replaced.
  std::function<void(const QString &, int icon)> showMessage;
  std::function<QString()> chooseSaveFile;               // "Сохранить в файл"; a save dialog unless replaced
  std::function<QDateTime()> now;                        // wall time of the daily runs; the local clock when null

  // --- connection (btnConnectLis200, bt1, bt2, btn3, btnFastSaveOpt) ---
  void btnConnectLis200Click();
  void bt1Click();
  void bt2Click();
  void btn3Click();
  void btnFastSaveOptClick();
  // A press on the page's panels: closes an open menu of the window (left button), folds its status bar.
  void btnInfoMouseDown(Qt::MouseButton button);

  // --- sub-pages ---
  void btn1Click();   // archives, mode 1
  void btn2Click();   // console, mode 2
  void btn4Click();   // parameter sets, mode 3
  void btnOpenFullClick();
  // The device card's quick read-out: the job starts and, once the device is identified, reads the
  // archives of the device's options without waiting for "Считать архивы".
  int StartQuickReadout();
  // The read-out files of the connection processed, filed and announced (after the CRC tails); Processing
  // is set meanwhile.
  QList<FiledFile> ProcessingProcess(const QStringList &files);

  // --- archives ---
  void btnReadoutArcClick();
  // The fourteen archive boxes' captions white again.
  void whitenArchiveBoxes();
  // The boxes by device archive number (1..5, 7, 16, 21..25, 27, 36).
  QCheckBox *archiveBox(int archive) const;

  // --- parameter sets ---
  void vledLis200ReadyToOrderVirtArcClick(int row);
  void vledLis200ReadyToOrderListPrmClick(int row);
  // SetListPage: the NaborParam.ini sets and the virtual archives of the page.
  QString setListProtocol() const override { return QStringLiteral("Lis200"); }
  void fillSetList(const QStringList &sets) override;
  void fillVirtualArchiveList(const QStringList &virtualArchives) override;
  void btnLis200ReadAlwaysListPrmClick();        // "Старт"
  void btnLis200ReadSingleListPrmClick();        // "Стоп"
  void btnLis200ActivateSelectedVirtArchiveClick();    // "Активировать"
  void btnLis200DeActivateSelectedVirtArchiveClick();  // "Деактивировать"
  void cbbPeriodChange();
  void chkWriteNaborToDeviceClick();
  void btnShowClick();
  void btnSaveParamInFileClick();
  void btnEditClick();
  // One run of the chosen set: reads it, fills one table row and stores one row; false when it failed.
  bool Lis200ReadSingleListPrm();
  void TimerForReadTimer();
  void TimerForReadArcTimer();
  const QStringList &ListParamLis200() const { return m_list; }
  TLis200SetSchedule schedule;

  // --- components ---
  QPushButton *btnConnectLis200, *bt1, *bt2, *btn3, *btnFastSaveOpt, *btn1, *btn2, *btn4, *btnOnline, *btnOpenFull;
  QPushButton *pnlsldngvmdfrmspntdArchivaRead, *pnlsldngvmdfrmspntdTamplateRead, *pnlsldngvmdfrmspntdValueRead;
  common::TValueListEditor *ValueListEditor1;
  QLabel *pnlInfo;
  QComboBox *cbb_Log;
  QFrame *pnlsldngvmdArchive, *pnlsldngvmdParam;
  TLis200ConsolePanel *pnlsldngvmdOnline;  // the console
  QPushButton *btnReadoutArc;
  QProgressBar *pbArchive2, *pbComData2;
  TMyProgressBarPanel *MyProgressBarLis200Param, *MyProgressBarLis200Arc;
  QTableWidget *vledLis200ReadyToOrderVirtArc, *vledLis200ReadyToOrderListPrm, *sgLis200ViewOnlineMini;
  QComboBox *cbbPeriod;
  QCheckBox *chkAvtoScroll, *chkWriteNaborToDevice;
  QDateTimeEdit *DataTimeToRead;
  QPushButton *btnLis200ReadAlwaysListPrm, *btnLis200ReadSingleListPrm, *btnLis200ActivateSelectedVirtArchive,
      *btnLis200DeActivateSelectedVirtArchive, *btnShow, *btnToDb, *btnToFile, *btnSaveParamInFile, *btnEdit;
  QTimer *TimerForRead, *TimerForReadArc;

  QString NameNabor;  // the set chosen last
  bool EnableConnect = false;
  bool Processing = false;
  int SetBeginingValueProgressBar = 0;  // start offset of the archive bar's percentage

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void buildTop();
  void buildArchivePage();
  void buildParamPage();
  void openSubPage(QWidget *page);
  void applyArchiveTicks();
  void setQuickPanels(bool archive, bool templ, bool value);
  void message(const QString &text, int icon);
  void chooseSetRow(int row);
  void titleTable(int columns, int offset);
  void setActivity(const QString &text);
  void writeSetToDevice();
  QString readEntry(const QString &address);
  QDateTime wallNow() const;
  qint64 clockNow() const;
  void restartKeepAlive();

  readout::ReadoutContext &m_ctx;
  ReaderState &m_st;
  QStringList m_list;  // ListParamLis200
  int m_chosenRow = -1;
  std::unique_ptr<readout::LogList> m_logView;
  std::unique_ptr<readout::ProgressView> m_archiveView, m_comDataView;
  QList<QPair<int, QCheckBox *>> m_boxes;
};

}  // namespace quorvel::reader
