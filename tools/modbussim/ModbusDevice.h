#pragma once

// The protocol core of a simulated Modbus slave: takes one request frame (RTU, ASCII or Modbus TCP),
// checks its CRC, LRC or head, and answers read holding registers (3), write single register (6) and
// write multiple registers (16) from its content, as a real device would, with injectable faults.

#include "modbussim/ModbusContent.h"

#include <QByteArray>
#include <QList>

namespace quorvel::sim {

enum class ModbusFraming { Rtu, Ascii, Tcp };

struct ModbusFault
{
    enum Kind {
        Silence,          // no answer
        BadCheck,         // CRC or LRC of the answer wrong
        OtherAddress,     // the answer carries another bus address (TCP: another unit)
        Late,             // the answer comes `param` ms late
        Split,            // the answer comes in two parts, `param` ms apart
        LostHead,         // the first `param` bytes of the answer are lost
        Exception,        // an exception answer with code `param`
        OtherTransaction, // TCP: the answer carries another transaction id
    };
    Kind kind = Silence;
    int param = 0;
    int count = 1;        // requests it applies to; -1: every request
    int onlyRegister = -1; // applies only to requests for this register; -1: any
};

// One piece of the answer: written after waiting delayMs.
struct ModbusOutput
{
    int delayMs = 0;
    QByteArray bytes;
};

class ModbusDevice
{
public:
    explicit ModbusDevice(ModbusContent content = ModbusContent::ek(), ModbusFraming framing = ModbusFraming::Rtu);

    ModbusContent content;
    ModbusFraming framing;
    QList<ModbusFault> faults; // the first one that applies is used (and counted down)

    // Request bytes of every well-formed request (address, function, data; no check bytes; TCP without
    // the 6-byte head), requests with a wrong CRC or LRC, and requests to other addresses.
    QList<QByteArray> requests;
    int badRequests = 0;
    int foreignRequests = 0;

    // Answers one complete request frame (RTU: bytes with CRC; ASCII: ":" .. CR LF; TCP: head and PDU).
    QList<ModbusOutput> handleFrame(const QByteArray &frame);
    // Length of the complete ASCII or TCP frame at the start of the bytes, 0 when not complete yet.
    qsizetype frameLength(const QByteArray &bytes) const;

    // The check sums of the wire formats, computed as the Modbus documents describe them.
    static quint16 crc16(const QByteArray &bytes);
    static quint8 lrc(const QByteArray &bytes);

private:
    QByteArray answer(const QByteArray &request, int &registerOut);
    QByteArray exception(const QByteArray &request, int code) const;
    QByteArray readRegisters(int first, int count, int &error) const;
};

} // namespace quorvel::sim
