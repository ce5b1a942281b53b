// Register dump file "1.txt" in the program folder (one line per QSonic or FC1 register value) and the
// Modbus TCP gate through which the Modbus page reads registers over TCP and dumps them.
#pragma once

#include "comm/Clock.h"
#include "common/Error.h"

#include <QByteArray>
#include <QString>

namespace quorvel::comm {

// The dump file could not be written.
class EModbusDumpError : public common::Error {
public:
  using Error::Error;
};

// Descriptions of the registers: QSonic (empty for an unlisted register) and FC1 names.
QString QSonicRegisterDescription(int reg);
QString FC1RegisterName(int reg);

// Appends "<description> <register>=<value>" CR LF in Windows-1251 to "1.txt" in the folder (the
// program folder when empty). Raises EModbusDumpError when the file cannot be written.
void saveIntoTextFile(const QString &folder, int AdrParamInt, const QString &value);     // QSonic
void saveIntoTextFileFC1(const QString &folder, int AdrParamInt, const QString &value);  // FC1
QString DumpFilePath(const QString &folder);

// Modbus TCP gate: holds one request (FBufer, fbytesToSend), sends it to a device and dumps the value
// of its reply.
class TModbusTcpGate {
public:
  explicit TModbusTcpGate(Clock *clock = &Clock::system());

  QByteArray FBufer;
  qint32 fbytesToSend = 0;
  qint32 AdrParamInt = 0;  // register number of the exchange
  QString folder;          // folder of the dump file; the program folder when empty

  // Read request (function 3) for `count` registers from `reg` of a unit, with the next transaction id.
  void ReadMultiplyRegisters(quint8 unit, quint16 reg, quint16 count);
  // Dump line with the QSonic description of AdrParamInt.
  void saveIntoTextFile(const QString &value) const;
  static double HexToIEEE754(const QString &hex);

  // Connects to host:port, sends the request and reads one reply framed by its length; the reply must
  // carry the request's transaction id, protocol 0, unit and function. The register number goes to
  // AdrParamInt and the value (registers 400 to 424 as IEEE 754 floats, others as unsigned integers)
  // is dumped and handed back in *value. Returns 0, stNotOpen (-3) when no connection is made,
  // stTimeOut (-13) without a reply, stTelegram (-14) for a reply that is not the answer, or the
  // Modbus exception code (positive).
  int Exchange(const QString &host, quint16 port, qint64 timeoutMs, QString *value = nullptr);

private:
  Clock *m_clock;
  quint16 m_transaction = 0;
};

}  // namespace quorvel::comm
