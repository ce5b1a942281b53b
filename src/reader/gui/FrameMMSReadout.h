// The MMS read-out page: the connection to a QSonic meter or an FC1 flow computer, parameter sets read once,
// periodically or daily, the journal boxes and "Считать архивы", the journal grids and the log list.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

#include "common/gui/TableWidgetGrid.h"
#include "reader/NewDeviceRules.h"
#include "reader/ParameterSets.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/ReaderFrames.h"
#include "reader/mms/MmsArchiveReadout.h"
#include "reader/mms/MmsParameters.h"
#include "reader/mms/MmsReadoutSession.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel::common {
class FirebirdDatabase;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::reader {

struct ReaderState;
class TFrameEditingDevicesOptionsLis200;
class TMyProgressBarPanel;

// What the page takes from the main window.
struct MmsReadoutHost {
  ReaderState *state = nullptr;
  bool *boolQS = nullptr;
  common::FirebirdDatabase *db = nullptr;
  comm::Clock *clock = nullptr;  // the system clock when null
  QString programFolder;         // QuorvelRDS.ini and NaborParam.ini
  TFrameEditingDevicesOptionsLis200 *options = nullptr;
  ParameterSetPageAccess *setPage = nullptr;
  std::function<void(const QString &)> statusPanel1;        // second panel of the status bar
  std::function<void(const QString &)> statusText;          // first panel of the status bar
  std::function<void(const QString &)> fastReadoutCaption;  // the device card's fast read-out button
  std::function<void(int position, int maximum)> cardProgress;
  std::function<void(bool enabled)> mainPanelsEnabled;      // filters and collapsed quick-read panels
  // The results view with the set's entries as column headers slides in.
  std::function<void(const QStringList &headers)> showResults;
  std::function<void(const QString &kind, const QString &line)> logFile;  // the job log
  // The results view's title takes the name of a chosen set.
  std::function<void(const QString &title)> resultsTitle;
};

class TFrameMMSReadout : public TReaderFrame,
                         public SetListPage,
                         public MmsArchivePage,
                         public TMmsPageCommands,
                         public TConnectWithDeviceMms {
  Q_OBJECT
public:
  TFrameMMSReadout(MmsReadoutHost &host, QWidget *owner);
  ~TFrameMMSReadout() override;

  // --- connection ---
  void btnConnectMMSClick();
  void btnConnMMSClick() override;
  void btnDisConnMMSClick() override;
  void tmrNotDestroyConnectionTimer();
  bool IdentifyDevice(const QString &host, int port, TConnectWithDeviceState &state) override;
  MmsReadoutSession &session() { return m_session; }
  bool bErrorConnect() const override { return m_errorConnect; }
  void setErrorConnect(bool on) override { m_errorConnect = on; }
  void clearLog() override;
  void setLogEcho(std::function<void(const QString &line)> echo) override { m_logEcho = std::move(echo); }
  // The exchange in hand (association, keep-alive, parameter set, journals) ends at its wait: the page logs
  // what was stopped and `why`, and releases the link. With nothing running, the page disconnects.
  void stopReadout(const QString &why) override;
  bool readoutRunning() const override { return m_session.busy(); }
  void serveDevice(qint64 number) override;
  bool EnableConnectMMSWithError = false;

  // --- parameter sets ---
  void vledMMSReadyToOrderListPrmClick();
  void vledMMSReadyToOrderVirtArcClick();
  void btnMMSReadyPrmClick();
  void MMSReadSingleListPrm();
  void btnMMSReadAlwaysListPrmClick();  // "Старт"
  void btnMMSReadSingleListPrmClick();  // "Стоп"
  void cbbPeriodChange();
  void btnMMSActivateSelectedVirtArchiveClick();
  void btnMMSDeActivateSelectedVirtArchiveClick();
  void btnMMSEditListPrmClick();
  void btnMMSShowSelectedArchiveClick();
  void btnSaveParamInFileClick();
  void btnFastSaveOptClick();
  void TimerForReadMMSTimer();
  void TimerForReadArcMMSTimer();
  void btnMMSReadingArchiveClick() override;
  void btnMMSViewOnlineClick();
  QStringList ListParamMMS;
  qint64 delay = 0, starttime = 0;
  bool flagkoncaoprosa = false;
  // Where "Сохранить в файл" and the journal save write (a save dialog by default; empty: cancelled).
  std::function<QString()> chooseSaveFile;

  // --- archives ---
  void btnReadoutArcMMSClick() override;
  void cbbListOfNamesArchivesChange();
  void btn1Click();

  // --- SetListPage ---
  QString setListProtocol() const override { return QStringLiteral("MMS"); }
  void fillSetList(const QStringList &sets) override;
  void fillVirtualArchiveList(const QStringList &virtualArchives) override;

  // --- MmsArchivePage ---
  MmsTransport &MMSClient() override { return m_session.link(); }
  const JournalHandles &journalHandles() const override { return m_session.handles(); }
  common::FirebirdDatabase &IBDatabase1() override;
  qint64 NumberDevice() const override;
  QString TypeDevice() const override;
  JournalReadOptions readOptions() const override;
  common::TextGrid &journalGrid(JournalGrid grid) override;
  void setJournalProgress(int position, int maximum) override;
  void setStatusText(const QString &text) override;
  void Write2LogMMS(const QString &kind, const QString &message) override;
  void showError(const QString &message) override;
  void connectionBroken() override;
  bool EnableConnectMMS() const override { return m_enableConnect; }
  QString infoCaption() const override;
  bool boxTicked(ArchiveBox box) const override;
  void setBoxTicked(ArchiveBox box, bool ticked) override;
  void setBoxColor(ArchiveBox box, BoxColor color) override;
  void setKeepAlive(bool running) override;
  void showArchivePanels() override;
  void setReadButtonEnabled(bool enabled) override;
  void setArchiveProgress(int position, int maximum) override;
  void setCardProgress(int position, int maximum) override;
  void fillParameterProgress() override;
  void readFc1Software() override;
  void alignJournalColumns() override;
  void setOptionDates(const QDateTime &dateTime) override;
  QDateTime now() const override;

  // --- controls ---
  QPushButton *btnConnectMMS, *btnReadoutArcMMS, *btnMMSReadyPrm, *btnMMSReadingArchive, *btnMMSViewOnline;
  QPushButton *btnMMSReadAlwaysListPrm, *btnMMSReadSingleListPrm, *btnMMSActivateSelectedVirtArchive,
      *btnMMSDeActivateSelectedVirtArchive, *btnMMSEditListPrm, *btnLis200EditListPrm, *btnMMSEditSelectedVirtArchive,
      *btnMMSShowSelectedArchive, *btnSaveParamInFile, *btnFastSaveOpt, *btn1;
  QComboBox *cbbPeriod, *cbbListOfNamesArchives;
  QCheckBox *chkAutoScroll;
  QDateTimeEdit *DataTimeToReadMMS;
  common::TValueListEditor *vledMMSReadyToOrderListPrm, *vledMMSReadyToOrderVirtArc;
  QTableWidget *sgMMSViewOnline;
  std::array<QTableWidget *, kJournalGridCount> journalTables{};
  std::array<QCheckBox *, kArchiveBoxCount> boxes{};
  QProgressBar *pbMMSComData2, *pbMMSArchive2;
  TMyProgressBarPanel *paramPercent = nullptr, *archivePercent = nullptr;
  QListWidget *lbLog;
  QLabel *pnlInfo;
  QWidget *pnlSets, *pnlArchives, *pnlOnline;
  QTimer *tmrNotDestroyConnection, *TimerForReadMMS, *TimerForReadArcMMS;
  int numcol = 1;  // the set grid's next row

private:
  // The error box, the log line and the disconnect path of a connection that failed or got no answer.
  void failConnection(bool noAnswer = false);
  // The disconnect path of the toggle: panels and set timers back, the link released.
  void disconnectPage();
  // A stop cut the wait in hand: `what` was stopped ("Считывание … прервано."), the link is released.
  void readoutStopped(const QString &what);
  void setDisconnectedButtons();
  void paintBoxCaption(QCheckBox *box, const QColor &color);
  void showPanel(QWidget *panel);
  void writeBoolConnect(bool connected);
  bool fc1Device() const;
  void fillSetHeaders();
  comm::Clock &clock() const;
  // The page's contents end where the window shows it (the reader's client scrolls on a low screen): the log
  // stays above the status bar.
  void fitToShownHeight();
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

  MmsReadoutHost &m_host;
  MmsReadoutSession m_session;
  MmsArchiveReadout m_archive{*this};
  std::vector<std::unique_ptr<common::TableWidgetGrid>> m_grids;
  bool m_enableConnect = false;
  bool m_errorConnect = false;
  QString m_stopWhy;  // who stopped the exchange in hand (the operator, the program's end)
  std::optional<qint64> m_servedDevice;  // the device the grids and the log are of
  QPointer<QWidget> m_viewport;          // of the window's scrolled client, watched for its size
  std::function<void(const QString &)> m_logEcho;
};

}  // namespace quorvel::reader
