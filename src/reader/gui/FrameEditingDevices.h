// The new-device wizard of the reader: three sliding pages (device and customer, connection, read-out
// options), its checks and defaults, and the entries it takes from a stored device.
#pragma once

#include <optional>

#include <QStringList>

#include <array>
#include <functional>
#include <memory>

#include "reader/NewDeviceRules.h"
#include "reader/gui/ReaderFrames.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace quorvel::comm {
class Clock;
}
namespace quorvel::common {
class FirebirdDatabase;
class TGasDevice;
class TPanelSlidingVmd;
class TPanelSlidingVmdForMouse;
class TPanelSlidingVmdForMousePainted;
class TRadioGroup;
}  // namespace quorvel::common

namespace quorvel::reader {

struct ReaderState;
class TFormConnectWithDevice;
class TModemSettingsTab;

// Operator record of the customer being defined.
struct TUserOption {
  QString SecondName, LevelAccess, AccessRights, Password;
};

class TFramefrEditingDevices : public TReaderFrame {
  Q_OBJECT
public:
  using Button = common::TPanelSlidingVmdForMouse;

  TFramefrEditingDevices(ReaderState &state, readout::ReadoutContext &ctx, common::FirebirdDatabase *database,
                         QWidget *owner);
  ~TFramefrEditingDevices() override;

  // --- what the main window's opener does before showing the wizard (a plain entry point) ---
  // The opener's preparation: while the number box is empty a new device record, the type and customer
  // lists and the read-out defaults; always the ports from the pick list and [CONNECT] of QuorvelRDS.ini.
  // The first call slides page 1 in. Throws when the customer list cannot be read.
  void PrepareNewDevice(const QString &pickList, const QString &rdsIniPath);

  // --- page 1 ---
  void pnlDeviceInfo4Click();  // "Далее"
  void pnlDeviceInfo2Click();  // "Поиск"
  void pnlDeviceInfo1Click();  // "Из БД"
  void pnlDeviceInfo3Click();  // "Редактировать"
  void pnlsldngvmdfrmspntdClearParamClick();
  void cbbUzelChange();
  void cbbTipChange();
  void cbbProtocolChange();
  // --- page 2 ---
  void pnlsldngvmdfrmspntdClickLis200Click();
  void pnlsldngvmdfrmspntdClickMMSClick();
  void pnlsldngvmdfrmspntdClickModbusClick();
  void rg2Click();
  // The serial line of the RS232/RS485 connection: speed (unchanged when empty) and format (unchanged when
  // unset). While the optical connection is chosen its fixed line (300, 7E1) is shown and these are kept.
  void setRsLine(const QString &speed, std::optional<bool> is7E1);
  void PanelSlidingVmdForMousePainted2Click();  // "Из БД"
  void PanelSlidingVmdForMousePainted3Click();  // "Редактировать"
  void PanelSlidingVmdForMousePainted4Click();  // "Далее"
  void pnlBackClick();
  void pnlsldngvmdfrmspntdClearParam2Click();
  // --- page 3 ---
  void rg1Click();
  void rgFileFormatClick();
  void rgArchiveMMSClick();
  void archiveBoxClick(QCheckBox *box);
  void seSpEditMinChange();
  void seSpEditMaxChange();
  void pnlInfoRejim1Click();  // "Назад" of both read-out pages
  void pnlsldngvmdfrmspntdClearParam1Click();
  void pnlsldngvmdfrmspntd5Click();
  void pnlDeviceInfo6Click();        // "Из БД", LIS-200 read-out page
  void pnlsldngvmdfrmspntd2Click();  // "Из БД", MMS read-out page

  // "Сохранить" of the read-out pages: checks everything, then stores the device's rows at once.
  void SaveDevice();
  // After a save: the main window shows the stored device (tree, quick-read list, the analysis program).
  std::function<void(qint64 number)> deviceStored;
  // After a save: the main window's LIS-200 read-out page offers archive `archive` or not.
  std::function<void(int archive, bool enabled)> enableReadoutArchive;
  // The identification dialog the search opens.
  TFormConnectWithDevice *connectDialog = nullptr;
  QString rdsIniPath;  // QuorvelRDS.ini
  // The corrector picker; by default the dialog over the database in use.
  std::function<bool(QVariant &picked)> pickCorrector;
  // The read-out options of a stored device into the settings record (the reader's ReadBDRdt by default).
  std::function<void(qint64 number, const QString &type)> readDeviceOptions;
  comm::Clock *clock = nullptr;  // the slide lock's time; the system clock when null

  // --- state (the wizard's unit globals) ---
  std::unique_ptr<common::TGasDevice> sdi;
  TUserOption USROPT;
  QString TypeInterface = QStringLiteral("Lis200");
  bool FlagPressProtocolLis200 = false, FlagPressProtocolModbus = false, FlagPressProtocolMMS = false;
  bool flagPressSecondSave = false;
  bool bPerehodNaStranicu = false;
  bool bChangeArchiveForSave = false;
  int TheIndex = 0;
  QString stringConsumer, stringDevice;
  bool flagNewDevicesPanel = true;
  bool boolQS = false;

  // A page is open when its panel is wider than 900 pixels.
  static bool PageOpen(const QWidget *page);
  // The modem panel is open or sliding open.
  bool modemPanelOpen() const;
  // The archive boxes in TArchiveBox order.
  QCheckBox *archiveBox(TArchiveBox box) const { return m_arc[size_t(box)]; }
  TModemSettingsTab *modem() const { return m_modem; }
  // The pages and panels slide at this speed (pixels every 10 ms).
  static constexpr int kSlideSpeed = 100;

  // page 1
  common::TPanelSlidingVmd *pnlDeviceInfo;
  QWidget *pnl4;
  QLineEdit *edtNumberPrib;
  QComboBox *cbbTip, *cbbProtocol, *cbbUzel;
  QLineEdit *edtSaid, *edtPlace, *edtFIO;
  QComboBox *cbbUserLevel, *cbbTipUser;
  QLineEdit *LEditPassword;
  QPushButton *btnShowPassword;
  QLabel *btnMMSParametersOfGasMeter;
  QList<QLabel *> customerLabels;
  Button *pnlDeviceInfo1, *pnlDeviceInfo2, *pnlDeviceInfo3, *pnlDeviceInfo4, *pnlsldngvmdfrmspntdClearParam;
  // page 2
  common::TPanelSlidingVmd *pnlConnectOptions;
  Button *pnlsldngvmdfrmspntdClickLis200, *pnlsldngvmdfrmspntdClickModbus, *pnlsldngvmdfrmspntdClickMMS;
  common::TPanelSlidingVmd *pnlsldngvmdfrmspntdCOMport, *pnlsldngvmdfrmspntdModbusOption,
      *pnlsldngvmdfrmspntdMMSOption;
  common::TRadioGroup *rg2;
  QComboBox *cbbPortOptica, *cbbPortRS, *cbbSpeedRS;
  QRadioButton *rb7E1, *rb8N1;
  QCheckBox *cbDevAddr;
  QLineEdit *edtDevAddrs;
  QComboBox *cbDevAddrs;
  QPushButton *BitBtn1, *BitBtn2;
  QLineEdit *edtIPadres, *edtPortWiFi;
  bool bWiFi = false;
  common::TPanelSlidingVmdForMousePainted *pnlsldngvmdfrmspntdModemOption;
  QComboBox *cbbPortModem, *cbbSpeedModem;
  QRadioButton *rb7E1Modem, *rb8N1Modem;
  QComboBox *cbbModbusTip;
  QLineEdit *edtModbusAddres;
  QComboBox *cbbPortMB, *cbbSpeedMB;
  QRadioButton *rb7E1MB, *rb8N1MB;
  QLineEdit *edtIP, *edtPort;
  Button *PanelSlidingVmdForMousePainted2, *PanelSlidingVmdForMousePainted3, *PanelSlidingVmdForMousePainted4,
      *pnlBack, *pnlsldngvmdfrmspntdClearParam2;
  // page 3, LIS-200 types
  common::TPanelSlidingVmd *pnlInfoRejim;
  QWidget *pnl10, *pnlModbusLis200;
  common::TRadioGroup *rg1;
  QDateTimeEdit *dtpArcDate, *dtpDateTimePickefromRORange, *dtpDateTimePickertoRORange;
  QLineEdit *edtLogFile;
  QCheckBox *chkChkBoxCheckTime, *chkChkBoxAdTime;
  QSpinBox *seSpEditMin, *seSpEditMax;
  QLineEdit *LEditPasswordDeviceNew;
  QComboBox *cbbUserLevelDeviceNew, *cbbUserLevelDeviceNewLock;
  common::TRadioGroup *rgFileFormat;
  QGroupBox *grpFlow1, *grpFlow2;
  QLineEdit *edt2;
  QComboBox *cbbTypeAddres, *cbbSizeRegistr, *cbbWordSequence;
  QCheckBox *chkIntervalArc;
  Button *pnlDeviceInfo6, *pnlInfoRejim1, *pnlsldngvmdfrmspntdClearParam1, *pnlSaveLis200;
  TRangeStrings ranges;  // the strings the read range sets
  int rangeMode = 0;
  // page 3, meters
  common::TPanelSlidingVmd *InfoRejimMMS;
  QWidget *pnl78, *pnlModbusMMS;
  QLineEdit *edt1, *edt3;
  std::array<QCheckBox *, 7> chkMMS{};  // chkYNArc1MMS … chkYNArc7MMS
  QCheckBox *chkStream1, *chkStream2;
  common::TRadioGroup *rgArchiveMMS;
  QLineEdit *edtKolvoZap;
  QDateTimeEdit *dtpBeginDate, *dtpEndDate;
  QComboBox *cbbSizeRegistrMMS, *cbbWordSequenceMMS;
  Button *pnlsldngvmdfrmspntd2, *pnlsldngvmdfrmspntd4, *pnlsldngvmdfrmspntd5, *pnlSaveMMS;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildPage1();
  void buildPage2();
  void buildPage3Lis200();
  void buildPage3Meters();
  Button *pageButton(QWidget *page, const QString &name, const QString &caption, int top, void (TFramefrEditingDevices::*handler)());
  void slide(common::TPanelSlidingVmd *out, common::TPanelSlidingVmd *in);
  void openPanel(common::TPanelSlidingVmd *panel, bool open);
  void setChoiceEnabled(Button *choice, bool enabled);
  void closeModemPanel();
  void applyArchiveDefaults(bool resetPage);
  void setMmsCaptions();
  void setPortLists();
  void prepareFreshDevice();
  void copyFromDialog();
  bool checkBeforeSave();
  bool checkClock();
  void resetAfterSave();
  void FormActivateParam();
  void LoadOptionAfterOpen();
  // While a job runs the picked device's options are refused (told); false otherwise.
  bool refusedWhileReading();
  void setPickerFromRange(QDateTimeEdit *picker, const QString &rangeText);
  comm::Clock &lockClock() const;

  ReaderState &m_st;
  readout::ReadoutContext &m_ctx;
  common::FirebirdDatabase *m_db;
  TModemSettingsTab *m_modem = nullptr;
  std::array<QCheckBox *, abCount> m_arc{};
  QString m_pickList;
  QString m_pickedCustomer;
  bool m_modemOpen = false;  // the modem panel is open or opening
  // The optical line shows in the serial line's controls; the serial line's own values wait here.
  void showOpticalLine(bool optical);
  bool m_opticalLine = false;
  QString m_rsSpeed;
  bool m_rs7E1 = true;
};

}  // namespace quorvel::reader
