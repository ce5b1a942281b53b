// The device options frame: the device, user and connection lists of the current device and the options of
// its protocol (LIS-200 archives, range, time correction, password, address, modem and Wi-Fi; the Modbus
// register layout; the MMS journals and record range), the protocol switch and Reset. Other pages read and
// write its controls by name.
#pragma once

#include <functional>

#include <QDateTime>
#include <QVariant>

#include "reader/Lis200QuickSave.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/ReaderFrames.h"
#include "reader/mms/JournalRequests.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvel::comm {
struct TSettings;
}

namespace quorvel::common {
class TPageControl;
class TRadioGroup;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::reader {

class TModemSettingsTab;
class TReaderEditing;

// The quick-read panels as the protocol switch needs them ("QSonic" + n, n from 1).
struct TQuickReadPanels {
  std::function<int()> count;
  std::function<QString(int n)> caption;
  std::function<void(int n, const QString &caption)> setCaption;
  std::function<void(int n, bool expanded)> setExpanded;
};

// The connection list's key rule: digits and backspace; on row 5 (the bus address) nothing but backspace
// once the value has three characters.
bool ConnectionKeyAccepted(int row, const QString &text, const QString &key);

// The job log name after an LIS-200 save: the log folder (a separator added when missing), the time as
// "dd_mm_yyyy-hh_mm_ss", "_" and the log file name.
QString DatedLogFileName(const QString &folder, const QString &file, const QDateTime &now);

// Creating the frame makes it the device cards' options frame.
class TFrameEditingDevicesOptionsLis200 : public TReaderFrame,
                                          public TDeviceOptionsPickers,
                                          public TConnectionRowsSource {
  Q_OBJECT
public:
  TFrameEditingDevicesOptionsLis200(TReaderEditing &editing, QWidget *owner);
  ~TFrameEditingDevicesOptionsLis200() override;

  // --- what the main window lends ---
  // Makes the device of quick-read panel n the current device (its caption, customer and connection row
  // in the reader's state, its read-out options in the settings record and on the page).
  std::function<void(int n)> loadPanelDevice;
  TQuickReadPanels panels;
  common::FirebirdDatabase *database = nullptr;  // the main database (the protocol switch)
  // Shows an error with one OK button; a message box centred on the window when unset.
  std::function<void(const QString &)> showError;
  // Shows an information with one OK button ("Настройки сохранены!"); a centred message box when unset.
  std::function<void(const QString &)> showInfo;
  // A message box with a caption and the error icon; a plain message box when unset.
  std::function<void(const QString &text, const QString &caption)> showErrorBox;
  // The LIS-200 read-out page's archive boxes after a save: enabled exactly for the archives chosen.
  std::function<void(const comm::TSettings &)> archivesSaved;
  // An LIS-200 save reads Quorvel.ini of the program folder into the settings again, then names the main
  // window's job log (DatedLogFileName).
  std::function<void()> rereadSettings;
  std::function<void(const QString &)> setJobLogFile;
  // The Modbus read-out page's archive-mode box ("Интервальный архив").
  std::function<void(bool)> setModbusArchiveMode;
  // The program folder (Quorvel.ini, QuorvelRDS.ini); the executable's folder when empty.
  QString programFolder;

  // --- TDeviceOptionsPickers ---
  common::TValueListEditor *vledGasMeterConnect() override { return m_vledGasMeterConnect; }
  common::TValueListEditor *vledGasMeterUser() override { return m_vledGasMeterUser; }
  QDateTime dtpArcDate() const override;
  QDateTime dtpDateTimePickefromRORange() const override;
  QDateTime dtpDateTimePickertoRORange() const override;
  int rg1ItemIndex() const override;
  void setRgArchivaMMSIndex(int index) override;

  // --- TConnectionRowsSource (the read-out pages' quick saves) ---
  QString connectionRow(int row) const override;
  QString ipAddress() const override;
  int ipPort() const override;
  bool useWiFi() const override;
  void showStored(const QuickReadDeviceData &device) override;

  // Loads the device of quick-read panel n (`loadPanelDevice`), then shows it.
  void UpdateOptions(int NumCategoryPanel);
  // Shows the reader's current device: the user and connection lists through the editable objects, the
  // device list, the protocol rows, the card's read mode and the modem tab.
  void ShowCurrentDevice();
  void CreateOptionModem();
  void cbbSetNewProtocolChange();
  void cbDevAddrClick();
  void CancelBtnClick();
  // "Сохранить": checks the entries of the device's protocol and stores the read-out options row and the
  // connection row in one transaction, then shows the device again.
  void OKBtnClick();
  void rg1Click();
  void rgArchivaMMSClick();
  // The MMS journal read options: mode, count, dates, streams and the gas-quality box.
  JournalReadOptions ReadMmsOptions() const;
  // The modem and Wi-Fi rows of a LIS-200 connection for the settings' modem and Wi-Fi choices.
  void ShowModemAndWiFiRows(bool viaModem, bool useWiFi);
  // The connection-list rule: modem or Wi-Fi tab, modem controls, the two rows kept exclusive.
  void vledGasMeterConnectStringsChange();
  void vledGasMeterConnectGetPickList(int row);
  void seSpEditMaxChange();
  void seSpEditMinChange();

  // Forgets an unsaved protocol switch (a device was stored or the options saved).
  void ClearChangeFlags();
  bool bChangeProtocol = false;
  qint64 biTempNumberDevice = 0;
  QString gsTempNameQS;
  int iEndUpdate = 0;
  bool bNotUseModem = false;
  bool bLoadFirst = false;
  bool mbo_LISChanged = false;
  // The MMS pickers as the device was last shown (a refused range returns to them).
  QDateTime CurrentBeginDataTime, CurrentEndDataTime;

  // --- controls (names are the frame's interface) ---
  common::TValueListEditor *vledGasMeter;
  QFrame *pnlInstrumentValuesEditor, *pnlOptionModbus, *pnlOptionQsonic;
  QComboBox *cbbWordSequence, *cbbSizeRegistr, *cbbTypeAddres;
  QCheckBox *chkYNArc1, *chkYNArc2, *chkYNArc3, *chkYNArc4, *chkYNArc5, *chkYNArc7, *chkParametric;
  QCheckBox *chkYNArc21, *chkYNArc22, *chkYNArc23, *chkYNArc24, *chkYNArc25, *chkYNArc27, *chkParametric2;
  common::TRadioGroup *rg1, *rgFileFormat, *rgArchivaMMS;
  QDateTimeEdit *m_dtpArcDate, *m_dtpFrom, *m_dtpTo, *dtpBeginDate, *dtpEndDate;
  QLineEdit *edtLogFile, *LEditPasswordDevice, *edtDevAddrs, *edtIPadres, *edtPort, *edtKolvoZap;
  QPushButton *btnSeleLogFile, *BitBtn2, *OKBtn, *CancelBtn;
  QSpinBox *seSpEditMin, *seSpEditMax;
  QCheckBox *chkChkBoxAdTime, *chkChkBoxCheckTime, *chkDialog, *cbDevAddr, *chkUseTCPIP;
  QComboBox *cbbUserLevelDevice, *cbbUserLevelDeviceNew, *cbbSetNewProtocol;
  common::TPageControl *pgcSettingReadout;
  QWidget *tsModem, *tsWiFi;
  TModemSettingsTab *pnlModemAndPhone;
  QFrame *pnlConnectWiFi;
  QLabel *lblIPadres, *lblPort, *lbl22;
  QCheckBox *chkHoursArc, *chkDailyArc, *chkErrorArc, *chkEventArc, *chkSysParamArc, *chkMetParamArc, *chkStream1,
      *chkStream2, *chkIntervalGQ;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildTop();
  void buildLis200();
  void buildModbus();
  void buildMms();
  void buildBottom();
  void error(const QString &text);
  void setModemControlsEnabled(bool on);
  void showModemTab(bool modem);
  void reloadEngineLists();
  bool portChecked(int editableRows);
  void makeRowsEditable(int rows);
  bool saveLis200();
  bool saveModbus();
  bool saveMms();
  void storeRows(const QString &connectSql, const QVariantList &connectValues);
  void confirmAndReload();

  TReaderEditing &m_editing;
  common::TValueListEditor *m_vledGasMeterUser, *m_vledGasMeterConnect;
};

}  // namespace quorvel::reader
