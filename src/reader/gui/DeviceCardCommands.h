// The device card's commands: fast read-out, extended read-out, report, data analysis, device options and
// deletion of the current device. The read-out pages, report pages and the main window are reached through
// what the window lends (each optional).
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace quorvel::common {
class FirebirdDatabase;
}
namespace quorvel::readout {
struct ReadoutContext;
class FrameControls;
}  // namespace quorvel::readout

namespace quorvel::reader {

struct ReaderState;
class TFrameLis200ViewDeviceDetails;
class TFrameModbusReadout;

// The MMS read-out page as the card's commands use it (the MMS page implements it).
class TMmsPageCommands {
public:
  virtual ~TMmsPageCommands() = default;
  virtual void btnConnMMSClick() = 0;
  virtual void btnDisConnMMSClick() = 0;
  virtual void btnReadoutArcMMSClick() = 0;
  virtual void btnMMSReadingArchiveClick() = 0;
  virtual bool bErrorConnect() const = 0;
  virtual void setErrorConnect(bool on) = 0;
  virtual void clearLog() = 0;
  // Every line the page logs from now on is also handed to `echo` (none: no longer).
  virtual void setLogEcho(std::function<void(const QString &line)> echo) { (void)echo; }
  // Ends the read-out in hand at its wait, saying `why`; disconnects when none runs.
  virtual void stopReadout(const QString &why) = 0;
  virtual bool readoutRunning() const = 0;
  // The page serves this device from now on: what it showed of another device (journal grids, set grid,
  // log) goes.
  virtual void serveDevice(qint64 number) { (void)number; }
};

// The protocol choices of the options page for a quick-read panel caption and device type.
QStringList CardProtocolChoices(const QString &caption, const QString &typeDevice);
// The service folders and top customers a report needs the device moved out of.
bool ReportNeedsSubordination(const QString &caption, int parentCust);
// The report page's title: "Формирование отчёта <protocol> по прибору <type> №<number>[.<flow>]".
QString ReportTitle(const QString &protocol, const QString &typeDevice, qint64 number, int flow);

class TDeviceCardActions : public QObject {
  Q_OBJECT
public:
  TDeviceCardActions(TFrameLis200ViewDeviceDetails &card, readout::ReadoutContext &ctx, ReaderState &st,
                     readout::FrameControls &controls);

  // --- what the main window lends ---
  common::FirebirdDatabase *database = nullptr;
  QPointer<TFrameModbusReadout> modbusPage;
  TMmsPageCommands *mmsPage = nullptr;
  std::function<void()> btnConnectClick, btnDisconnectClick;
  // The LIS-200 page's quick read-out start; the main window's job when unset.
  std::function<void()> lis200QuickReadout;
  // The LIS-200 page's archive page (its "Архивы    >>").
  std::function<void()> lis200ArchivePage;
  std::function<void(bool)> filterPanelsEnabled;
  std::function<void(bool)> databaseUpdateEnabled;
  std::function<void()> foldStatusBar;
  // Shows a read-out, report or options page of the protocol in its host panel.
  std::function<void(const QString &frame)> showPage;
  // Selects the device node of the text in the main tree; false when there is none.
  std::function<bool(const QString &text)> selectNode;
  // The flow dialog of an EK290: 6 "Поток 1", 7 "Поток 2", anything else closed.
  std::function<int()> askFlow;
  // The report frames take their period and title.
  std::function<void(const QString &frame, const QString &title, int flow)> prepareReport;
  std::function<void()> openTree;
  std::function<void()> startAnalysis;  // the analysis program, minimised
  // The text of the device's node in the main tree (empty when it has none): the analysis program selects
  // the node of that text.
  std::function<QString(qint64 number)> deviceNodeText;
  std::function<void(const QString &)> showInfo;
  // The options page's protocol list (cbbSetNewProtocol), first item chosen.
  std::function<void(const QStringList &)> setProtocolChoices;
  // The options page is about to show a device (its first-load mark is set).
  std::function<void()> optionsOpening;
  // Expands the first quick-read panel whose caption names the device number.
  std::function<void(qint64 number)> expandPanelOf;
  // Enables or disables one item of the options page's read range choice (rg1).
  std::function<void(int item, bool enabled)> setRangeItemEnabled;
  // The options page builds its modem page; a modem type that is not blank is chosen in its modem list.
  std::function<void(const QString &modemType)> prepareModemPage;
  // The reader's node deletion of the selected node (its questions, one transaction).
  std::function<void()> deleteSelectedNode;
  // Quorvel.ini of the program folder.
  QString quorvelIni;

  void btnFastReadoutClick();
  void btnReadOutClick();
  void btn6Click();
  void btnViewResultsClick();
  void btnChangeDeviceOptionsClick();
  void btnDeleteDeviceClick();

  bool forCloseConnect = false;
  bool EnableConnectMMS = false;

private:
  void writeTreeIndex(const QString &type, const QString &nodeText = QString());
  void fastLis200();
  void fastMms();
  void fastModbus();
  // The MMS page's seven archive boxes from the options page's choice (the gas-quality one never for a QSonic).
  void copyMmsArchiveChoice();
  // "Последнее считывание" of the card: the device's read-out time as the read recorded it.
  void showLastReadout();

  TFrameLis200ViewDeviceDetails &m_card;
  readout::ReadoutContext &m_ctx;
  ReaderState &st;
  readout::FrameControls &m_controls;
};

}  // namespace quorvel::reader
