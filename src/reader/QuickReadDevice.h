// The device of an expanded quick-read panel: what the reader loads about it (customer, connection row,
// last read-out) and how the option pages and the device card show it.
#pragma once

#include "readout/ReadoutContext.h"

#include <QDateTime>
#include <QString>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

struct QuickReadDeviceData {
  // From the caption.
  qint64 number = 0;
  QString TypeDevice, strAdress, strNodeUcheta;
  // Customer (the name is empty for the service folders).
  qint64 custNum = 0;
  QString NameCust, ADRESS, PHONE, PERSON, DUTY;
  // Connection row.
  QString ComPortDev, FormatDev, IPDev, ProtocolDev, PhysInterDev, UseModem, UseAddress;
  qint64 SpeedDev = 0;
  int PortDev = 0, TipmodbusDev = 0, BusAddrDev = 0;
  // The default rows were added: the device list is to be refreshed.
  bool refreshNeeded = false;
  // Time of the last read-out; invalid when the device was never read.
  QDateTime lastReadout;
};

// Loads the device of a panel caption. A device without connection row gets the default rows of its type,
// an empty protocol the type's protocol. Database errors propagate.
QuickReadDeviceData LoadQuickReadDevice(common::FirebirdDatabase &db, const QString &caption);

// Reads the device's Connectopt row (its first when there are several) into the connection fields of `d`
// (d.number names the device). Returns the number of rows found; database errors propagate.
int ReadConnectoptRow(common::FirebirdDatabase &db, QuickReadDeviceData &d);

struct ReaderState;

// The connection fields of the device's row (port, speed, format, address, interface, Modbus type and bus
// address, modem and address use) kept in the reader's state, as the connection options editor shows them.
void KeepConnectionFields(ReaderState &st, const QuickReadDeviceData &device);

// The device becomes the reader's current device: number, type, protocol, link and caption in the
// read-out context (TCP when the row says "Да" for a LIS-200 caption).
void MakeCurrentDevice(readout::ReadoutContext &ctx, const QuickReadDeviceData &device, const QString &caption);

// What an expansion shows on the option pages and the device card, through their controls: the archive
// boxes of a QSonic or FC1, the file format, the progress bar maximum, the range list, the connection
// lists, the Modbus type and the last read-out. Returns FlagInsertOrUpdeteInBdDate (never read).
bool ShowQuickReadDevice(readout::FrameControls &controls, readout::ReadoutContext &ctx,
                         const QuickReadDeviceData &device, const QString &caption,
                         const QDateTime &now = QDateTime::currentDateTime());

// The settings of the current device: Quorvel.ini folders, its Lis200_option row, its modem's section of
// modem.ops, the help and log files of the program; the archive boxes of the LIS-200 page reset. While a
// job runs (gbo_Busy) the job's settings stay as they are: nothing is loaded and false is returned.
bool LoadOptionAfterOpen(readout::ReadoutContext &ctx, readout::FrameControls &controls,
                         common::FirebirdDatabase &db);

// The program's help file in the help folder.
QString ProgramHelpFile(const QString &helpFolder);

}  // namespace quorvel::reader
