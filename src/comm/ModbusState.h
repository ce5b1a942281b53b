// What the Modbus mode of the reader shares between the poll, the Modbus drivers and the reply
// decoders: the prepared requests, the device's Modbus options and the decoder dispatch.
#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::comm {

struct CommContext;

// Modbus choices of the device options (device editor, connect-with-device window).
struct TModbusOptions {
  QString vledGasMeterConnectAddress;  // bus address, decimal text (options grid, column 1, row 5)
  QString edtAdrDevice;                // bus address typed in the connect-with-device window
  QString cbbSizeRegistr = QStringLiteral("16");  // "16" or "32"
  int cbbWordSequence = 0;             // 0 "Старший": first register is the high word; 1 "Младший"
  QString cbbTypeAddres = QStringLiteral("Логический");  // or "Физический"
  int cbbFloatOrderFC1 = 0;            // FC1 floats: 0 bytes as sent (42 C8 00 00 is 100); 1 reversed
  bool size32() const { return cbbSizeRegistr.trimmed() == QLatin1String("32"); }
};

// One reply that passed its checks, as the decoders read it: byte 0 address, byte 1 function, byte 2
// byte count, then the data (check bytes removed). A reply that lost its head bytes has the request's
// address and function put back.
struct TModbusReply {
  QByteArray priem_String;
  qint32 AdrParamInt = 0;  // register number of the request answered
  qint32 ModbusTip = 0;    // 1 RTU, 2 ASCII, 3 archive
  quint8 function() const { return priem_String.size() > 1 ? quint8(priem_String.at(1)) : 0; }
  bool isException() const { return (function() & 0x80) != 0; }
};

// The decoders of the device families; each reply goes to exactly one of them. The default decoders
// do nothing.
class TModbusDecoders {
public:
  virtual ~TModbusDecoders() = default;
  virtual void EKArchive(CommContext &ctx, const TModbusReply &reply);
  virtual void EKParam(CommContext &ctx, const TModbusReply &reply);
  virtual void QSonic(CommContext &ctx, const TModbusReply &reply);
  virtual void FC1(CommContext &ctx, const TModbusReply &reply);
  // The poll starts a pass over the device's register list, and has had the last register of it asked
  // (answered or not).
  virtual void BeginReading(CommContext &ctx);
  virtual void EndReading(CommContext &ctx);
};

// Routes a reply: archive mode to the EK archive; a QSonic or FC1 device (boolQS, by nameQS) to its
// decoder; otherwise, in RTU and ASCII mode, to the EK parameters.
void DispatchModbusReply(CommContext &ctx, TModbusDecoders &decoders, const TModbusReply &reply);

}  // namespace quorvel::comm
