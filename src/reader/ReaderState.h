// The state of the multifunction reader: the globals of its units and the fields of its main window,
// under the names the reader's code uses.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace quorvel::comm {
class TCommClass;
}
namespace quorvel::common {
class TreeItem;
}

namespace quorvel::reader {

// Rows and columns of the frame name table (column 0: the frame's name, 1..300 its components).
inline constexpr int kFrameNameRows = 10;
inline constexpr int kFrameNameColumns = 301;
// Menu entries that open a main panel: 0 quick read, 1 new device, 2 report, 3 databases, 4 parameter sets.
inline constexpr int kOpenFrameFlags = 7;

struct ReaderState {
  ReaderState();

  // --- unit globals: serial defaults, user level, device access code, the IEC 1107 INI ---
  QString gst_Port = QStringLiteral("COM1");
  QString gst_Speed = QStringLiteral("300");
  int gin_Parity = 1;
  int gin_StopBits = 0;
  int gin_DataBits = 7;
  int gin_UserLevel = 2;
  QString gst_Password;  // the device access code setting (QuorvelRDS.ini [USER] PASSWORD)
  QString gst_IniFile = QStringLiteral("iec1107.ini");

  // --- unit main ---
  QString PathAndNameDataBase;  // the path the main database was last opened with
  QString gst_Path;             // program folder with a trailing separator
  int nQS = 0, kQS = 1, kEK = 0;
  bool StartProgram = false;
  bool NotSetDevice = false;
  bool PressMainMenu = false;
  bool lbo_ModemStgChnged = false;
  QString _PICKLIST_COMPORT;
  bool bAddProtokolIfNot = false;
  bool bChangeProtocolNotOpenProperty = false;
  bool bChangeProtocolSave = false;  // the LIS-200 options hold an unsaved protocol change
  QString SnameExpandPanel;
  bool FlagReversForwardButton = false;
  bool PressButtonMainMenu = false;
  std::array<bool, kOpenFrameFlags> arrBOpenFrame{};
  bool bStatusBarUP = false;
  std::array<std::array<QString, kFrameNameColumns>, kFrameNameRows> sNameComponentOfFrame{};

  // --- read-out and database flags the window clears or reads ---
  bool gbo_CurrentNumDev = false;
  bool gbo_RW_Parametric = false;
  int gin_PressNumberArc = 0;
  bool g_DebugLog = false;
  bool gbo_UsrCancel = false;
  bool gbDBWasChange = false;
  bool gbDBWasClose = false;

  // --- fields of the main window ---
  common::TreeItem *oldSelectedNode = nullptr;
  qint64 NumberDevice = 0;
  QStringList msl_ComData;
  bool mbo_LISChanged = false;

  // --- the current device of the quick-read list and the tree's selection ---
  QString ProtocolDev;           // protocol text of the current device ("Lis200", "Modbus", "MMS")
  QString TypeDevice;            // type text of the current device
  QString TempSaveTypeProtocol;  // ProtocolDev when a tree node was last selected
  bool bDraGNDroped = false;     // a drag and drop happened in the tree
  bool bMultiSelectOn = false;   // Ctrl held on the tree
  bool bSelectedNodeChange = false;
  QString oAddNewCust;           // name of the customer created last
  QString nameQS;                // caption of the current quick-read panel
  bool FIsSubordinateToNewDialogShown = false;
  // The communication object of an open device connection (a read-out runs); none otherwise.
  comm::TCommClass *CommClass = nullptr;

  void clearOpenFrameFlags() { arrBOpenFrame.fill(false); }
};

}  // namespace quorvel::reader
