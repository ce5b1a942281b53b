// Read-out and link settings of the current device (gre_Settings). Which source fills which field is
// the reader settings' business; the communication layer reads the link fields.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>

namespace quorvel::comm {

constexpr int kArchiveSlots = 55;   // archives are numbered 1..55
constexpr int kPhoneSlots = 11;     // phones 0..10
constexpr int kDevAddrSlots = 257;  // device addresses 0..256

// Arrays "from 1" have one unused slot at index 0 so the archive number is the index.
template <typename T>
using TArcArray = std::array<T, kArchiveSlots + 1>;

struct TSettings {
  QString mst_LogFilePath;
  QString mst_TempFilePath;
  QString mst_IniFilePath;
  QString mst_RptFilePath;
  QString mst_TaskFilePath;
  QString mst_HelpFilePath;
  QString mst_LogFile;
  QString mst_ArcFilePath;
  QString mst_Reader;
  qint32 min_CodeMark = 0;
  QString mst_AccessCode;
  QString mst_KeyCode;
  qint32 min_UserLevel = 0;
  qint32 loSt_LockTerminalState = 0;
  qint32 min_COM = 0;
  QString mst_Init;
  bool mbo_ViaModem = false;
  qint32 min_Timeout = 0;
  qint32 min_ModbusAnswerTO = 0;  // time a Modbus device has to start its answer, ms (0: the default)
  qint32 min_FirstSignTO = 0;
  qint32 min_NextSignTO = 0;
  qint32 min_IdentFirstSignTO = 0;
  qint32 min_IdentNextSignTO = 0;
  bool mbo_EM100 = false;
  QString mst_DialMode;
  qint32 min_RepDialNum = 0;
  qint32 min_DialInterval = 0;
  std::array<QString, kPhoneSlots> mar_Phones;
  TArcArray<bool> mar_ReadArc{};
  TArcArray<bool> mar_ReadArcOut{};
  TArcArray<bool> mar_ReadArcOut16{};
  TArcArray<bool> mar_ReadArcOut36{};
  TArcArray<QString> mar_CurrentTelegram;
  qint32 min_CurrentSession = 0;
  TArcArray<QDateTime> mar_CurrentValue;
  qint32 min_CurrentArc = 0;
  bool mbo_AutoAdjTime = false;
  bool mbo_CheckTime = false;
  QString mst_devicenum;     // device number of the topology (automatic reader)
  QString mst_devicenumR;    // device number as read from the device
  QString mst_devicenumR88;
  qint32 min_ExitPeriod = 0; // longest time of one read-out in ms (automatic reader)
  qint32 min_MinDifTime = 0;
  qint32 min_MaxDifTime = 0;
  bool mbo_Dialog = false;
  QString mst_ReadOutMode;
  qint32 min_LIS = 0;
  QString mst_Devtype;
  QDateTime mdt_ArcDate;
  bool mbo_UseDevAddr = false;
  QString mst_DevAddr;
  std::array<QString, kDevAddrSlots> mar_DevAddrs;
  std::array<bool, kDevAddrSlots> mar_UseDevAddr{};
  bool mbo_NoUseArc = false;
  QString mst_ModemType;
  QString mst_mobileoper;
  QString mst_ResetString;
  QString mst_Normal;
  QString mst_HangupCmd;
  QString mst_CmdTerminal;
  QString mst_OkMsg;
  QString mst_ConnectMsg;
  QString mst_BusyMsg;
  QString mst_NoCarrierMsg;
  QString mst_NoDialToneMsg;
  QString mst_ErrorMsg;
  qint32 min_DialTimeOut = 0;
  qint32 min_InitTimeOut = 0;
  QString mst_RORange;
  QString mst_RORangeStatic;
  QString mst_fromRORange;
  QString mst_toRORange;
  bool mbo_DCD = false;
  bool mbo_DSR = false;
  bool mbo_CTS = false;
  QString mst_ScanSMS;
  QString mst_IndicationSMS;
  QString mst_FormatSMS;
  QString mst_SMSTextSettings;
  QString mst_DeleteSMS;
  qint32 min_ReadIntervalTimeout = 0;
  qint32 min_ReadTotalTimeoutMultiplier = 0;
  qint32 min_ReadTotalTimeoutConstant = 0;
  qint32 min_CallReadFileTO = 0;
  qint32 min_BlockSizeAll = 0;
  QString mst_IPadres;
  QString mst_Port;
  bool mbo_UseWiFi = false;
  qint32 min_UseModemWithTK12 = 0;
};

}  // namespace quorvel::comm
