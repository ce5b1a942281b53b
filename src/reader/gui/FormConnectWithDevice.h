// "Связь с прибором": the dialog that reaches a device whose number and type are not known yet, on one of
// three protocol pages, and the helpers it shares with the new-device wizard.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "reader/NewDeviceRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvel::comm {
class Clock;
}
namespace quorvel::common {
class TPageControl;
class TPanelSlidingVmdForMousePainted;
class TRadioGroup;
}  // namespace quorvel::common
namespace quorvel::readout {
class ComboLog;
}

namespace quorvel::reader {

struct ReaderState;
class TModemSettingsTab;

// Pause that keeps the other kinds of a connection choice disabled while the modem panel slides.
inline constexpr int kModemSlideLockMs = 500;

// "...": the list editor "Редактирование списка" on the address list of the box; on OK its items and
// selection replace the box's.
void EditAddressList(QComboBox *addresses, QWidget *parent);
// Installs a key filter on the edit: keys the predicate refuses are swallowed.
void FilterKeys(QWidget *edit, std::function<bool(QChar)> accepted);
// The phone box: digits, backspace and Ctrl+C, Ctrl+V, Ctrl+X.
void FilterPhoneKeys(QWidget *edit);
// Keeps the other items of the choice disabled for kModemSlideLockMs of the clock, the event
// loop running, then enables every item again.
void LockChoiceWhileSliding(common::TRadioGroup *choice, comm::Clock &clock);

class TFormConnectWithDevice : public QDialog {
  Q_OBJECT
public:
  enum Page { pgLis200 = 0, pgMMS = 1, pgModbus = 2 };

  TFormConnectWithDevice(ReaderState &state, TConnectWithDeviceState &connect, QWidget *parent = nullptr);
  ~TFormConnectWithDevice() override;

  // --- openers ---
  // The main window's quick-read command: MMS and Modbus pages hidden, ports from the pick list and
  // [CONNECT] of QuorvelRDS.ini, then the modal show. Returns the dialog's result.
  int ShowForMainWindow(const QString &pickList, const QString &rdsIniPath);
  // The wizard's search: MMS page hidden, Modbus page shown, identification for the wizard.
  int ShowForWizard(const QString &pickList, const QString &rdsIniPath);
  // Both openers without the modal show.
  void PrepareForMainWindow(const QString &pickList, const QString &rdsIniPath);
  void PrepareForWizard(const QString &pickList, const QString &rdsIniPath);

  // --- events ---
  void rg1Click();
  // "Поиск прибора" of any page: disables the page's button and hands the page to `search`.
  void btnSearchClick();
  void btnCancelClick();
  void FormCloseQuery();
  void FormClose();
  void btn11Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void cbDevAddrClick();

  // The search of the active page (device identification and adding); without it the button does nothing.
  std::function<void(TFormConnectWithDevice &dialog, int page)> search;
  // Time of the slide lock; the system clock when null.
  comm::Clock *clock = nullptr;

  int activePage() const;
  bool pageShown(int page) const;
  void setPageShown(int page, bool shown);
  // The modem panel is open or sliding open.
  bool modemPanelOpen() const;
  TConnectWithDeviceState &connectState() { return m_connect; }
  TModemSettingsTab *modem() const { return m_modem; }

  common::TPageControl *pgcConnect;
  QWidget *tsLis200, *tsMMS, *tsModbus;
  // page 0
  QComboBox *cbbUserLevelDevice;
  QLineEdit *lbledtLEditPasswordDevice;
  common::TRadioGroup *rg1;
  QLabel *lblPortOptica;
  QComboBox *cbbPortOptica;
  QLabel *lblPortRS, *lblSpeed, *lblFormat;
  QComboBox *cbbPortRS, *cbbSpeed;
  QRadioButton *rb8N1, *rb7E1;
  QCheckBox *cbDevAddr;
  QLineEdit *edtDevAddrs;
  QPushButton *BitBtn2;
  QComboBox *cbDevAddrs;
  QPushButton *BitBtn1;
  QGroupBox *pnlWiFi;
  QLabel *lblWiFi, *lblIPadres, *lblPortWiFi;
  QLineEdit *edtIPadres, *edtPortWiFi;
  common::TPanelSlidingVmdForMousePainted *pnlsldngvmdfrmspntdModemOption;
  QLabel *lblPortModem, *lblSpeedModem, *lblFormatModem;
  QComboBox *cbbPortModem, *cbbSpeedModem;
  QRadioButton *rb8N1Modem, *rb7E1Modem;
  QComboBox *cbb_Log;
  QPushButton *btnSearch, *btnCancel;
  // page 1
  QLineEdit *edtIP, *edtPort;
  QComboBox *cbb_LogMMS;
  QPushButton *btn1, *btn2;
  // page 2
  QComboBox *cbbPortMB, *cbbSpeedMB;
  QRadioButton *rb7E1MB, *rb8N1MB;
  QLineEdit *edtAdrDevice;
  QComboBox *cbbTip, *cbbTypeAddres;
  QComboBox *cbb_LogMB;
  QPushButton *btn3, *btn4;

protected:
  void done(int result) override;

private:
  void FormCreate();
  QWidget *buildLis200Page();
  QWidget *buildMmsPage();
  QWidget *buildModbusPage();
  void buildModemPanel(QWidget *page);
  void presetPorts(const QString &pickList, const QString &rdsIniPath);
  void slideModemPanel(bool open);
  comm::Clock &lockClock() const;

  ReaderState &m_st;
  TConnectWithDeviceState &m_connect;
  TModemSettingsTab *m_modem = nullptr;
  std::unique_ptr<readout::ComboLog> m_log, m_logMMS, m_logMB;
  QWidget *m_pages[3] = {};
  QString m_captions[3];
  bool m_closing = false;
  bool m_modemOpen = false;  // the modem panel is open or opening
};

}  // namespace quorvel::reader
