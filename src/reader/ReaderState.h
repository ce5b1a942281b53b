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
// Entries of the option-list name table and its per-list flags.
inline constexpr int kTableCaptions = 21;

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

  // --- current device of the quick-read list: its connection row and customer ---
  QString TypeDevice, ProtocolDev, PhysInterDev;
  QString ComPortDev, FormatDev, IPDev, UseModem, UseAddress;
  qint64 SpeedDev = 0;
  int PortDev = 0, TipmodbusDev = 0, BusAddrDev = 0;
  QString NameCust, ADRESS, PHONE, PERSON, DUTY;
  QString strAdress, strNodeUcheta;  // customer address and name of the panel caption
  QString nameQS;  // caption of the expanded quick-read panel
  int nomerPaneli = 0;  // number n of the expanded panel "Qsonic" + n
  QString RejimReadout;  // read-out period mode shown by the device card

  // --- parameter sets ---
  QString NameNabor;        // the set or virtual archive chosen last
  QString TypeProtocol;     // the model chosen in the device filter for a new set, or the editor's protocol
  QString TypeDeviceNabor;  // the protocol of a new set: "Lis200", "Modbus" or "MMS"

  // --- the editors of the editable objects ---
  int FormConnect = 0;       // 1 while the connection options are loaded into their editor
  bool ForCreation = false;  // the device card has been bound as an editor
  std::array<QString, kTableCaptions> TableCaption;  // name of each option list from its protocol word on
  std::array<int, kTableCaptions> Vhod{};            // connection editor: 1 = that list got its kind
  std::array<int, kTableCaptions> VhodViewDev{};     // device card: 1 = that list got its kind

  // --- the tree's selection ---
  QString TempSaveTypeProtocol;  // ProtocolDev when a tree node was last selected
  bool bDraGNDroped = false;     // a drag and drop happened in the tree
  bool bMultiSelectOn = false;   // Ctrl held on the tree
  bool bSelectedNodeChange = false;
  QString oAddNewCust;           // name of the customer created last
  bool FIsSubordinateToNewDialogShown = false;
  // The communication object of an open device connection (a read-out runs); none otherwise.
  comm::TCommClass *CommClass = nullptr;

  void clearOpenFrameFlags() { arrBOpenFrame.fill(false); }
};

}  // namespace quorvel::reader
