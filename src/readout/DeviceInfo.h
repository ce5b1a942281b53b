// State of one device during one read-out job: who it is, the access level and lock code, tries
// left, and per archive what is to be read, how far it was read and into which files.
#pragma once

#include "comm/Settings.h"

#include <QString>

#include <array>

namespace quorvel::readout {

enum TArchivState : quint8 { asNotUsed = 0, asNotToReadout = 1, asToReadout = 2, asReadOutInProgress = 3, asReadOutDone = 4 };
enum TAccess : int {
  acNone = 0,
  acApproval = 1,
  acManufacturer = 2,
  acDistributor = 3,
  acCustomer = 4,
  acMaintenance = 5,
  acNetOperator = 6
};
enum TNoticeValues : int { nvMode = 0, nvPosition = 1, nvValue = 2, nvText = 3 };

// Instance (party) whose read-out notices a job of the access level uses, and its alternative.
constexpr std::array<int, 7> TInstance = {0, 0, 0, 2, 3, 4, 5};
constexpr std::array<int, 7> TInstance2 = {0, 0, 2, 2, 3, 2, 3};
// Digit of a notice value in device addresses.
constexpr std::array<const char *, 4> TNVString = {"0", "1", "2", "3"};

constexpr int kMaxArchivs = 55;
constexpr int kDeviceNumberLength = 40;

struct TArchivData {
  TArchivState men_State = asNotUsed;
  qint32 min_Type = 0;
  qint32 min_RON_Mode = 0;
  bool mbo_SaveROPos = false;
  bool mbo_ReadArc = true;
  qint64 mlo_Position = 0;
  std::array<qint32, 3> min_BlockSize{1, 1, 1};
  QString mst_Filename;
  QString mst_Filename_txt;
};

class TS2DeviceInfo {
public:
  TS2DeviceInfo();

  QString mst_Number;  // at most 40 characters
  qint32 min_ConType = 0;
  TAccess men_Access = acNone;
  QString mst_LockVal = QStringLiteral("0");
  qint32 min_Tries = 0;
  double mdo_LastTry = 0;
  qint32 min_cArchivs = -1;

  // Archive n (1..55).
  TArchivData &archiv(int n) { return mrea_Archiv.at(size_t(n - 1)); }
  const TArchivData &archiv(int n) const { return mrea_Archiv.at(size_t(n - 1)); }
  std::array<TArchivData, kMaxArchivs> mrea_Archiv;

  // Writes the object as an INI-shaped text file (Windows-1251, CR LF), replacing any file there.
  // Throws common::IniError when the file cannot be written.
  void SaveToFile(const QString &fileName) const;
  // Reads the object back from such a file; a missing file leaves the object unchanged.
  void LoadFromFile(const QString &fileName);
};

// The device state of an interactive job's read-out from the settings: the number or phone to call (cut to
// its 40 characters), the access level of the user level (0 customer, 1 distributor, 9999 manufacturer),
// the lock value and the tries.
void PrepareJobDeviceInfo(TS2DeviceInfo &dev, const comm::TSettings &settings);

}  // namespace quorvel::readout
