// Reader settings: the settings record of the current device, the reader settings file QuorvelRDS.ini,
// the modem command sets of modem.ops and the per-device read-out options (table LIS200_OPTION).
#pragma once

#include "comm/Settings.h"
#include "common/Error.h"
#include "common/Secrets.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>

class QSqlDatabase;

namespace quorvel::readout {

using common::kDefaultAccessCode;
using common::MaskSecret;
using common::MaskSecretIn;

class EReaderSettingsError : public common::Error {
public:
  using Error::Error;
};

// The readers whose defaults differ.
enum class TReaderKind { Multifunction, Automatic, Classic };

using comm::TSettings;

// Every key of QuorvelRDS.ini with the default of the reader that reads it.
struct TQuorvelRdsIni {
  // [CONNECT]
  int FirstSignTO = 6000, NextSignTO = 5000, IdentFirstSignTO = 20000, IdentNextSignTO = 1500;
  int PROTOKOLTO = 2000;
  int ModbusAnswerTO = 600;  // time a Modbus device has to start its answer, ms
  QString DIALMODE;
  int REPDIALNUM = 1, DIALINTERVAL = 60;
  bool BOOLCONNECT = true;
  QString COM = QStringLiteral("COM1"), COMSPEED = QStringLiteral("300"), COMFORMAT = QStringLiteral("8N1");
  QString PHONE;                   // classic reader's list: PHONE, PHONE0..PHONE9
  std::array<QString, 10> PHONE_N; // PHONE0..PHONE9; PHONE1..9 are written by the device options
  QString INITCOM = QStringLiteral("19200,N,8,1,BIN,IGP0,TO700");
  bool VIAMODEM = false, EM100 = false;
  bool UseWiFi = false;
  QString IPadres, Port;
  // [PARAM]
  int BlockSizeAll = 10, KeepLogTime = 7;
  bool WriteArcTxt = false, UseKPRG = false;
  std::array<bool, 56> ARCHIV{};  // 1..55, default 1
  bool AUTOADJTIME = false, CheckTime = false;
  int MINDIFTIME = 1, MAXDIFTIME = 30;
  bool DIALOG = true;
  QString READOUTMODE = QStringLiteral("bom");
  QString RORange = QStringLiteral("MO:1"), RORangeStatic = QStringLiteral("SO:1"), fromRORange = QStringLiteral("MO:1"),
          toRORange = QStringLiteral("MO:1");
  int ExitPeriod = 15;
  // [USER]
  QString NAME = QStringLiteral("user"), MARK = QStringLiteral("0A"), PASSWORD = QLatin1String(kDefaultAccessCode),
          KEYCODE = QStringLiteral("0");
  int USERLEVEL = 0;
  int LockTerminalState = 0;
  // [DIRECTORIES]
  QString INIDIR, TASKDIR, LOGFILE = QStringLiteral("reader.log");
  // [MODEM]
  QString MODEM_TYPE = QStringLiteral("default");
  // [DEVICE]
  QStringList INDEXDEV;  // INDEXDEV1..NUMINDEXDEV

  // Reads the file (missing file or keys give the defaults); programFolder ends in '/'.
  static TQuorvelRdsIni Load(const QString &path, TReaderKind reader, const QString &programFolder);
};

// Device addresses of one port ([COM<n>]).
struct TComPortAddresses {
  bool UseDevAddr = false;
  QString DevAddr;
  std::array<QString, 257> DevAddrs;  // DevAddr0..DevAddr256
};
TComPortAddresses ReadComPortAddresses(const QString &rdsIniPath, int port);

// [CONNECT] BOOLCONNECT: a reader holds a device connection.
void WriteBoolConnect(const QString &rdsIniPath, bool connected);
// [CONNECT] PHONE1..PHONE9 from entries 0..8 of the phone list.
void WritePhones(const QString &rdsIniPath, const std::array<QString, 11> &phones);

// Folders of the settings record and PathDB from Quorvel.ini; defaults below ctx.gst_Path.
void ReadIni(ReadoutContext &ctx, const QString &quorvelIniPath);

// modem.ops in the given folder; an empty section name reads "Default".
QString ModemOpsPath(const QString &iniFolder);
void ReadModemIni(const QString &iniFolder, const QString &modem, TSettings &settings);
// The keys the modem settings page edits: RESETCMD, INITCMD, DIALTIMEOUT, CMDTIMEOUT, DCD, DSR, CTS.
void WriteModemIni(const QString &iniFolder, const QString &modem, const TSettings &settings);

// The seven rows of the modem settings grid: caption, key of the modem's section and the default for a
// missing key.
struct TModemGridRow {
  const char *caption;
  const char *key;
  const char *defaultValue;
};
inline constexpr int kModemGridRows = 7;
const std::array<TModemGridRow, kModemGridRows> &ModemGridRows();
// The grid's values of the modem type's section of the file (defaults for missing keys or file).
std::array<QString, kModemGridRows> ReadModemGrid(const QString &modemOpsFile, const QString &modem);
// Writes the seven keys; throws common::IniError when the file cannot be written.
void WriteModemGrid(const QString &modemOpsFile, const QString &modem, const std::array<QString, kModemGridRows> &values);
// The modem types: the key names of section TYPE, in file order.
QStringList ModemTypes(const QString &modemOpsFile);

// Row access of LIS200_OPTION (rows of TLis200_Option). Several rows of one device number and type
// (older databases) read as the first of them; a save leaves exactly one.
// The device's row; `found` is false when none exists. Throws EReaderSettingsError on a database error.
TLis200_Option ReadLis200Option(const QSqlDatabase &db, qint64 devNum, const QString &devType, bool *found);
// Stores the row as the one row of its device number and type, in one transaction.
void SaveLis200Option(const QSqlDatabase &db, const TLis200_Option &row);
// The same inside the caller's transaction.
void PutLis200Option(const QSqlDatabase &db, const TLis200_Option &row);

// ReadBDRdt: the device's row into ctx.L200P and the settings record (ctx.gre_Settings, gbo_WriteArcTxt,
// gbo_UseKPRG, bTheGatewayNotFoundInDB); BlockSizeAll and the Modbus answer time-out ([CONNECT]
// ModbusAnswerTO) from QuorvelRDS.ini. The program folder is ctx.gst_Path.
void ReadBDRdt(ReadoutContext &ctx, const QSqlDatabase &db, qint64 devNum, const QString &devType,
               const QString &rdsIniPath);

// The connection choice of the page that saves.
struct TConnectionChoice {
  bool viaModem = false;
  QString phone;
  QString modemType = QStringLiteral("Default");
};

// The row WriteBDRdt/WriteUpdateBDRdt store: settings, the connection choice and the fixed values.
TLis200_Option BuildLis200Option(const ReadoutContext &ctx, qint64 devNum, const QString &devType,
                                 const TConnectionChoice &connection, const QString &rdsIniPath);
// Insert or update alike: the row becomes the one row of its device, and PHONE1..9 of QuorvelRDS.ini are
// written from the settings' phone list.
void WriteBDRdt(ReadoutContext &ctx, const QSqlDatabase &db, const TLis200_Option &row, const QString &rdsIniPath);
inline void WriteUpdateBDRdt(ReadoutContext &ctx, const QSqlDatabase &db, const TLis200_Option &row,
                             const QString &rdsIniPath) {
  WriteBDRdt(ctx, db, row, rdsIniPath);
}

}  // namespace quorvel::readout
