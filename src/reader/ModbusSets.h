// The Modbus page without its widgets: the parameter-set rules (keys, register counts, periods, write
// requests), one pass of a set over the running job's link with its stored row, and the quick save of the
// page's connection rows.
#pragma once

#include "reader/Lis200QuickSave.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace quorvel::readout {
class GridView;
class ProgressView;
}  // namespace quorvel::readout

namespace quorvel::reader {

// Set protocol key of a Modbus device: the trimmed protocol followed by "EK" for a corrector, "QS" for a
// QSonic meter (the type holds "onic" from its second character on) and "FC" for the other meters.
QString ModbusSetKey(const QString &protocolDev, const QString &typeDevice, bool boolQS);
// The transfer type code of connection row 4: 1 "RTU", 2 "ASCII", 3 "Архив", 0 anything else.
int ModbusTipCode(const QString &text);
// Registers asked for at an EK register: 1 below 6 and for 820, 2 for 101-339, 3 for 501-507 and 817,
// 4 for 801-813; for any other register the previous request's count (0 before the first). With 32-bit
// registers a value takes one register, the counters, the date and the serial number two.
int EKSetCount(int reg, int previous, bool size32);

// The write request of one set value as it goes on the line (RTU with CRC, ASCII with LRC and CR LF):
// register 820 one register from the value's first four hex digits, 813 four registers from 16 hex digits,
// 301 to 339 a single-precision value of the decimal text. Empty when the register has no write or the
// value does not fit it.
QByteArray ModbusSetWriteFrame(quint8 busAddress, int reg, int logicLevel, const QString &value, int tip);

// Connection rows of the Modbus page: the options frame's rows 1-3 (port, speed, format), row 4 the
// transfer type as text, row 5 the bus address.
// Stores them into the device's Connectopt row in a transaction of its own (rows 1-3 trimmed, the type
// as its code, the address as typed) and reads the row back into `device` and the job's Modbus type;
// ctx.bTheGatewayNotFoundInDB is set unless exactly one row comes back. Returns whether it did.
bool FastSaveModbusConnectOptions(common::FirebirdDatabase &db, readout::ReadoutContext &ctx,
                                  QuickReadDeviceData &device, TConnectionRowsSource &frame);

// Names of the database sets of a protocol key (any error gives none).
QStringList ModbusSetNames(common::FirebirdDatabase &db, const QString &key);
// The parameter list of a database set (position 0 "Время считывания", then its parameters trimmed, in the
// order stored, at most 117); a set without name or without rows gives position 0 only.
QStringList ModbusDatabaseSet(common::FirebirdDatabase &db, const QString &name);
// The parameter list of a NaborParam.ini section: line i's text after its first "=" at position i + 1.
QStringList ModbusFileSet(const QString &iniFile, const QString &name);

// One pass of a parameter set over the running Modbus job's link (ctx.modbusLink): one read request per
// parameter, each answered or timed out before the next; the values decoded into the grids of ctx and then
// stored as one row of the device family's set table (nothing for an FC1, nothing in file mode, nothing
// when no parameter answered). A lost line ends the pass at once, without a row; the job ends on it. A
// pass in which no parameter answered, or that stopped at the no-answer limit, has failed: its cause goes
// to the page's log and ends the job as a device that does not answer.
class TModbusSetPass {
public:
  static constexpr int kPositions = 118;

  explicit TModbusSetPass(readout::ReadoutContext &ctx);

  // Where the passes store their rows; nothing is stored without one.
  common::FirebirdDatabase *database = nullptr;
  // Position 0 "Время считывания", then the parameters of the chosen set; the list ends at the first
  // empty position.
  QStringList ListParamModbus;
  QString NameNabor;
  readout::ProgressView *progress = nullptr;

  // Number of parameters (the positions after 0 up to the first empty one).
  int parameterCount() const;
  // Empties the list and puts "Время считывания" at position 0.
  void resetList();

  // Runs a pass; false when a pass already runs. Database errors propagate; the busy flag is cleared
  // however the pass ends.
  bool ModbusReadSingleListPrm();
  bool busy() const { return m_busy; }
  QDateTime TimeWrite;
  // Why the last pass failed (empty: it read what it stored).
  QString failure;

  // Writes the values of grid row 1 (column c: parameter c + 1) into the device. Returns the texts of the
  // parameters that were not written (no write for their register, or a value that does not fit).
  QStringList WriteSet(const readout::GridView &grid);

private:
  enum class Family { None, EK, QSonic, FC1 };
  Family family() const;
  // The bus address of connection row 5; the error text (logged) when it is none.
  QString busAddress(quint8 &bus) const;
  bool send(const QByteArray &frame, bool ascii);
  void store(Family f);
  void fail(const QString &cause);

  readout::ReadoutContext &m_ctx;
  bool m_busy = false;
  bool m_first = true;
};

}  // namespace quorvel::reader
