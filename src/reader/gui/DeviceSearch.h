// "Поиск прибора" of the connect-with-device dialog: the link prepared from the active page, the device
// identified by the read-out or the MMS client, then the result handed to the wizard or, for the main
// window, checked and the device added with its rows, or the stored connection of a known device updated.
#pragma once

#include <QString>

#include <functional>

#include "reader/NewDeviceRules.h"
#include "readout/ReadoutTypes.h"

namespace quorvel::common {
class FirebirdDatabase;
}
namespace quorvel::readout {
class TS2DeviceInfo;
class TReadoutEntry;
}

namespace quorvel::reader {

struct ReaderState;
class TFormConnectWithDevice;

class TDeviceSearch {
public:
  TDeviceSearch(ReaderState &state, TConnectWithDeviceState &connect, common::FirebirdDatabase *database);

  // The dialog's search handler.
  void run(TFormConnectWithDevice &dialog, int page);

  // The identification over a serial, modem or TCP link (by default the read-out entry's job).
  std::function<void(const readout::TReadoutParameter &, readout::TS2DeviceInfo &)> identify;
  // Called on the read-out entry of the default identification before it runs (links of tools and tests).
  std::function<void(readout::TReadoutEntry &)> prepareEntry;
  // The MMS identification on host and port (by default the MMS page's, reached through the dialog's
  // state): the number and type reach the dialog's state; false when no association came about.
  std::function<bool(const QString &host, int port)> identifyMms;
  // The main window shows the added device (tree, quick-read panel, the analysis program told).
  std::function<void(qint64 number)> deviceAdded;
  // The main window's expanded quick-read panels collapse before a search.
  std::function<void()> collapsePanels;
  // The main window shows its quick-read page after a device was added.
  std::function<void()> showQuickRead;
  QString programFolder;  // QuorvelRDS.ini and Quorvel.ini

private:
  bool prepareLis200Page(TFormConnectWithDevice &d);
  void prepareModbusPage(TFormConnectWithDevice &d);
  void identifyOverLink();
  void wizardOutcome(TFormConnectWithDevice &d, int page, const QString &typedNumber);
  void mainWindowOutcome(TFormConnectWithDevice &d, int page);
  void writeConnectKeys(TFormConnectWithDevice &d, int page);
  void updateKnownDevice(TFormConnectWithDevice &d, int page, qint64 number);
  void addNewDevice(TFormConnectWithDevice &d, int page, qint64 number, const QString &type);
  void end(TFormConnectWithDevice &d);
  void log(int page, const QString &message);

  ReaderState &m_st;
  TConnectWithDeviceState &m_connect;
  common::FirebirdDatabase *m_db;
  QString m_port, m_speed, m_format;  // the chosen connection, kept for the connection row
  int m_accessLevel = 0;
};

}  // namespace quorvel::reader
