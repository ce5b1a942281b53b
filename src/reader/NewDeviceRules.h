// The rules of the connect-with-device dialog and the new-device wizard that need no window: the
// identification state, the port presets, the input checks, the type families with their archive defaults,
// the read-range texts, the customer look-ups and the values taken from a stored device.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}
namespace quorvel::readout {
struct ReadoutContext;
}

namespace quorvel::reader {

// --- identification state -------------------------------------------------------------------------------

struct TConnectWithDeviceState;

// What the dialog needs of the MMS connection of the MMS read-out page.
class TConnectWithDeviceMms {
public:
  virtual ~TConnectWithDeviceMms() = default;
  // Clears the page's connect flag and releases the association.
  virtual void btnDisConnMMSClick() = 0;
  // Associates with the device at host and port without the device check, reports its number and type
  // (an FC1's from the association, a QSonic's read by parameters 0 and 2) to the dialog's state, or to the
  // wizard's fields when the dialog identifies for the wizard, and releases. False when no association
  // came about.
  virtual bool IdentifyDevice(const QString &host, int port, TConnectWithDeviceState &state) = 0;
};

// The state of the connect-with-device dialog that the identification reaches. The two mode flags and the
// log line count live in the read-out context (the LIS-200 and Modbus read-outs test them there).
struct TConnectWithDeviceState {
  explicit TConnectWithDeviceState(readout::ReadoutContext &context) : ctx(context) {}

  readout::ReadoutContext &ctx;
  qint64 DevNumberConnectWithDevice = 0;  // 0: none identified
  QString DevTypeConnectWithDevice;       // empty: none identified
  QString TypeProtocolForResearch;        // "Modbus" after a wizard search over Modbus
  TConnectWithDeviceMms *mms = nullptr;   // the MMS page's connection, when it exists
  // Clears the LIS-200 read-out page's connect flag when a search is cancelled (when the page exists).
  std::function<void()> clearLis200Connect;

  bool flagDefinitionsDevice() const;
  bool flagConnectWithDevice() const;
  int KolvoZapiseyInLog() const;
  // A search starts: identification mode on, for the main window or the wizard; the number, type and
  // line count of an earlier search are forgotten.
  void BeginSearch(bool forMainWindow);
  // Closing the dialog: identification mode off.
  void EndIdentification();
  // The names under which the identification reports what it read (FrameControls of the dialog).
  static bool isStateName(const QString &name);
  // The identification reports what it read.
  void setIdentified(const QString &name, const QVariant &value);
  QVariant identified(const QString &name) const;
};

// --- port presets ---------------------------------------------------------------------------------------

// [CONNECT] COM (default "COM1"), COMSPEED ("300"), COMFORMAT ("8N1"; a text without "8N1" means 7E1).
struct TPortPreset {
  QString port = QStringLiteral("COM1");
  QString speed = QStringLiteral("300");
  bool format8N1 = true;
};
TPortPreset ReadPortPreset(const QString &rdsIniPath);
// [CONNECT] COMSPEED alone.
QString ReadPresetSpeed(const QString &rdsIniPath);
// The program's usable ports: the comma text of the connection options frame, "COM1" … "COM4" when empty.
QStringList PortList(const QString &pickList);

// --- key filters ----------------------------------------------------------------------------------------

// Device password: backspace and the hexadecimal digits.
bool HexKeyAccepted(QChar key);
// Phone and bus address: backspace and the digits.
bool DigitKeyAccepted(QChar key);
// Address and port of a TCP link: backspace, "." and the digits.
bool IpKeyAccepted(QChar key);

// Adding a device (the device search, the options of a picked device) is refused while a read-out runs.
inline const QString kNoAddingWhileReading = QStringLiteral("Нельзя добавить прибор в процессе считывания!");

// --- wizard page 1 ----------------------------------------------------------------------------------------

inline constexpr int kDeviceNumberMaxLength = 12;
// The check of the typed number: the message, empty when it passes.
QString CheckNewDeviceNumber(const QString &number);
// The service folders of the customer list.
const QStringList &ServiceCustomerNames();
// The check of the organisation field of a new customer (`customers`: the entries of the customer list).
QString CheckNewCustomerName(bool fieldEnabled, const QString &choice, const QString &name,
                             const QStringList &customers);
inline const QString kAsteriskRefused =
    QStringLiteral("Название потребителя не должно содержать следующих знаков: *");

// The number a new customer gets for the caption: the highest "ek" customer number + 1, 4 for none.
int NextWizardCustNum(common::FirebirdDatabase &db);
// A stored customer with its operator row.
struct TStoredCustomer {
  bool found = false;
  int custNum = 0;
  QString name, address, person;
  bool hasOperator = false;  // a USEROPTION row with a second name
  QString level, rights, password;
};
TStoredCustomer LoadStoredCustomer(common::FirebirdDatabase &db, const QString &name);
// The customers a new device can join, by name: every customer but the service folders.
QStringList CustomerNames(common::FirebirdDatabase &db);

// The summary line and the two caption parts of the quick-read list.
QString SummaryLine(const QString &organisation, const QString &address, const QString &type, const QString &number);
QString StringConsumer(int custNum, const QString &customer, const QString &address);
QString StringDevice(const QString &identifiedType, const QString &number);

// --- type families ----------------------------------------------------------------------------------------

// A QSonic meter in a type or panel caption, in any case: meters name themselves "QsonicMax", "QsonicPlus".
bool NamesQSonic(const QString &text);
bool IsMeterType(const QString &type);           // QSonic, FC1 (an MMS meter)
bool IsTcFamily(const QString &type);            // 220, BK-G4_TC, BK-G6_TC, ОРН-TK12
bool IsTc220(const QString &type);               // 220 or ОРН-TK12
bool IsBkTc(const QString &type);                // BK-G4_TC, BK-G6_TC
bool IsEk290(const QString &type);
bool IsEk280(const QString &type);
bool IsMakersOwnCorrector(const QString &type);  // ОРН-TK, ОРН-ЭK
// The types the wizard offers.
QStringList WizardDeviceTypes();

// Families offered on page 2: LIS-200, Modbus, MMS.
struct TFamilyChoice {
  bool lis200 = false, modbus = false, mms = false;
  bool addressControls = true;  // the corrector address box, field and check button shown
};
TFamilyChoice FamilyChoiceOf(const QString &type);

// The LIS-200 archive boxes of the read-out page; flow 1 then flow 2.
enum TArchiveBox {
  abArc1, abArc2, abArc3, abArc4, abArc5, abArc7, abParametric,
  abArc21, abArc22, abArc23, abArc24, abArc25, abArc27, abParametric2,
  abCount
};
// The settings index (mar_ReadArc) a box stands for.
int ArchiveIndexOf(TArchiveBox box);
struct TArchiveDefaults {
  std::array<bool, abCount> ticked{};
  std::array<bool, abCount> enabled{};
  bool fileFormatEnabled = true;
  bool flow2Shown = false;
};
// The boxes by type (page 1's "Далее"); `resetPage` gives the LIS-200 page's "Сбросить", which disables
// the boxes of the TC 220 family and leaves flow 2 visible and clear.
TArchiveDefaults ArchiveDefaultsOf(const QString &type, bool resetPage = false);

// --- wizard page 2 ----------------------------------------------------------------------------------------

// Bus address of a meter: the message, empty when it passes (1 … 247). `resetToOne`: the field becomes 1.
QString CheckMeterModbusAddress(const QString &text, bool *resetToOne);
inline constexpr int kMaxModbusAddress = 247;

// --- wizard page 3 ----------------------------------------------------------------------------------------

struct TRangeStrings {
  QString RORange, RORangeStatic, fromRORange, toRORange;
};
// The range texts of a read mode 0 … 3.
TRangeStrings RangeStringsOf(int mode, const QDateTime &arcDate, const QDateTime &from, const QDateTime &to);
// The date of a range text: the day number after ":" (a date-time count of days), else the first of this
// month of `today`.
QDateTime RangeDateOf(const QString &rangeText, const QDate &today);
// The minimum/maximum difference rule: after a change of the maximum (or minimum) that leaves minimum ≥
// maximum, the message and the corrected value; empty message when nothing is wrong.
QString CheckMaxDifference(int minimum, int &maximum);
QString CheckMinDifference(int &minimum, int maximum);

// --- a stored device as pattern (wizard "Из БД") --------------------------------------------------------

struct TStoredConnection {
  bool found = false;
  int rows = 0;
  QString comPort, format, ipAddress, physInterface, protocol, useModem, useAddress;
  QString speed;
  int ipPort = 0, tipModbus = 0, busAddress = 0;
};
// The device's Connectopt row (the first when several).
TStoredConnection ReadStoredConnection(common::FirebirdDatabase &db, qint64 devNum);
// LIS-200 connection kind of a stored link: 2 via modem, else 0 at speed 300, else 1.
int StoredLinkKind(const TStoredConnection &c, bool viaModem);
// TIPMODBUS 1 … 3 as the message type text; empty otherwise.
QString ModbusTypeText(int tipModbus);
// The MMS read mode and count of stored range texts: 1 with the count when RORangeStatic is not "100",
// 2 when both dates are set, else 0.
struct TMmsReadMode {
  int mode = 0;
  QString count;
};
TMmsReadMode MmsReadModeOf(const QString &roRangeStatic, const QString &fromRange, const QString &toRange);
// The stored device's organisation and customer: Devices.ADRES, the Cust name unless a service folder,
// the Connectopt protocol.
struct TPatternDevice {
  QString organisation, customer, protocol;
};
TPatternDevice ReadPatternDevice(common::FirebirdDatabase &db, qint64 devNum, const QString &customerName);

}  // namespace quorvel::reader
