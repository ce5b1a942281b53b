// Shared types of the read-out: job parameters, device identification and enumerations.
#pragma once

#include "comm/Settings.h"

#include <QString>

#include <array>

namespace quorvel::readout {

using comm::TArcArray;
using comm::TSettings;

// Read modes (choices of the mode dialog).
constexpr int RM_Archive = 1;
// Set by TfrmModeSel::Button2Click; the choice reaches the caller through gwo_ROMode, because the
// dialog accepts on each of its buttons.
constexpr int RM_Data = 2;
constexpr int RM_SingleValue = 3;
constexpr int RM_Exit = 4;
// Asks for another device to be read; the address for it is expected in the settings' mst_DevAddr.
constexpr int RM_ReadDevice = 5;

constexpr int WM_DISCONNECT = 1127;

enum TRoRange { roInterval = 0, roUntil = 1, roLastHours = 2, roLastDays = 3, roLastMonth = 4, roWithMode = 5, roNone = 6 };
// The numbers serve as shift counts in archivClassBit, so renumbering an entry changes what an
// existing mask means.
enum TArchivClass { atInterval = 0, atMonthly = 1, atLog = 2, atDay = 3, atUnkown = 4 };
// For the answer "1:180.0(60)", smAll gives "60", smOrder gives "(60)" and smNothing gives the
// whole text.
enum TStripMode { smAll, smOrder, smNothing };

// Bit set of TArchivClass.
using TArchivClasses = unsigned;
// The enum value is a bit position, not a mask: atLog (2) gives 4, and atMonthly with atLog gives
// 2 | 4 = 6.
constexpr TArchivClasses archivClassBit(TArchivClass c) { return 1u << unsigned(c); }

struct TDeviceRecord {
  QString mst_DeviceType;
  QString mst_VersValue;
  QString mst_PeKValue;
  QString mst_QEK270Value;
  QString mst_QEK280Value;
  QString mst_QEK290Value;
};

struct TIniRecord {
  QString mst_FileName;
  QString mst_Section;
  QString mst_ValueName;
  QString mst_Status;
  qint32 mst_CodeErr = 0;
  QString mst_address;
  QString mst_Command;
  QString mst_Value;
};

// One job's parameters, passed by the caller. Arrays are indexed by archive number 1..55.
struct TReadoutParameter {
  // Starts as roNone, whereas the value-initialised array below starts each element at 0, which is
  // roInterval.
  TRoRange men_RORange = roNone;
  TArcArray<TRoRange> men_ArrRORange{};
  double mdo_Value = 0;
  TArcArray<double> mdo_ArrValue{};
  TArcArray<double> mdo_ArrValueHigh{};
  // Built by or-ing archivClassBit values; 0 means that no archive class is selected.
  TArchivClasses mse_ROObjects = 0;
  bool mbo_OnlyUsedArcs = false;
  bool mbo_IgnoreParity = false;
  qint32 min_DTQuality = 0;
  bool mbo_AdjTime = false;
  bool mbo_CheckTime = false;
  qint32 min_Limit = 0;
};

// One Lis200_option row.
struct TLis200_Option {
  // The numbers carry explicit zeros because plain integers would otherwise start undefined; the
  // QString fields start empty by themselves.
  qint64 FDevNum = 0;
  QString FDevType;
  QString FTaskDir;
  QString FIniDir;
  QString FLOGFILE;
  qint32 FCallReadFileTO = 0;
  qint32 FReadIntervalTimeout = 0;
  qint32 FReadTotalTimeoutMultiplier = 0;
  qint32 FReadTotalTimeoutConstant = 0;
  QString FViaModem;
  QString FPHONE;
  QString FWriteArcTxt;
  qint32 FRepDialNum = 0;
  qint32 FDialInterval = 0;
  QString FModemSpeed;
  qint32 FProtokolTO = 0;
  qint32 FFirstSignTO = 0;
  qint32 FNextSignTO = 0;
  qint32 FIdentFirstSignTO = 0;
  qint32 FIdentNextSignTO = 0;
  QString FDevAddr;
  QString FUseDevAddr;
  QString FEM100;
  QString FDIALMODE;
  QString FTypeModem;
  QString FAutoAdjTime;
  qint32 FMinDifTime = 0;
  qint32 FMaxDifTime = 0;
  QString FDialog;
  qint32 FLIS = 0;
  QString FRORange;
  QString FRORangeStatic;
  QString FfromRORange;
  QString FtoRORange;
  QString FUseKPRG;
  qint32 FBlockSizeAll = 0;
  QString FCheckTime;
  QString FARCHIV1, FARCHIV2, FARCHIV3, FARCHIV4, FARCHIV5, FARCHIV7, FARCHIV16;
  QString FARCHIV21, FARCHIV22, FARCHIV23, FARCHIV27, FARCHIV36;
  QString FKeyCode;
  qint32 FUserLevel = 0;
};

}  // namespace quorvel::readout
