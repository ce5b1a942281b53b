/*
 * Turns one request frame into the timed pieces of wire bytes that answer it. handleFrame checks
 * and strips the framing, drops what is damaged or meant for another slave, logs the request and
 * lets answer run it against the content. The first fault that applies then changes the reply
 * before, during or after it is framed again. An empty list means the line stays silent. Nothing
 * here waits or locks: the caller observes the delays and keeps two threads from using one device
 * at once.
 */
#include "modbussim/ModbusDevice.h"

namespace quorvel::sim {

namespace {

constexpr int kDefaultLateMs = 2500;
constexpr int kDefaultSplitMs = 60;

QByteArray rtuFrame(const QByteArray &pdu)
{
    const quint16 crc = ModbusDevice::crc16(pdu);
    return pdu + char(crc & 0xFF) + char(crc >> 8);
}

// The LRC covers the binary bytes, not their hex digits: 01 83 02 gets the LRC 7A and goes out as
// ":0183027A" with CR LF.
QByteArray asciiFrame(const QByteArray &pdu)
{
    QByteArray hex = pdu.toHex().toUpper();
    hex += QByteArray(1, char(ModbusDevice::lrc(pdu))).toHex().toUpper();
    return ':' + hex + "\r\n";
}

} // namespace

ModbusDevice::ModbusDevice(ModbusContent c, ModbusFraming f) : content(std::move(c)), framing(f) {}

quint16 ModbusDevice::crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc; // low byte goes first on the wire
}

// Two's complement of the byte sum: 01 03 00 00 00 02 adds up to 06 and gives FA. The outer mask
// turns the 0x100 of a zero sum into 0.
quint8 ModbusDevice::lrc(const QByteArray &bytes)
{
    int sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    return quint8((0x100 - (sum & 0xFF)) & 0xFF);
}

qsizetype ModbusDevice::frameLength(const QByteArray &bytes) const
{
    if (framing == ModbusFraming::Ascii) {
        const qsizetype end = bytes.indexOf("\r\n");
        return end < 0 ? 0 : end + 2;
    }
    if (framing == ModbusFraming::Tcp) {
        if (bytes.size() < 6)
            return 0;
        // Bytes 4-5 count what follows the 6-byte head, so a length field of 6 means a frame of 12
        // bytes.
        const qsizetype length = 6 + ((quint8(bytes.at(4)) << 8) | quint8(bytes.at(5)));
        return bytes.size() >= length ? length : 0;
    }
    // RTU bytes carry no length of their own; the caller has to find the end of the frame by the
    // line's silence.
    return bytes.size();
}

// A read counts as an archive read when it starts on a block boundary and asks for exactly one
// block; anything else goes to the register map. With start 2000 and block 46, a read of 46
// registers at 2092 gives record 2, or archiveEndCode when there are just two records. On failure
// error is set, and the caller must look at it before using the data.
QByteArray ModbusDevice::readRegisters(int first, int count, int &error) const
{
    const int width = content.bytesPerRegister();
    // A read of one archive block.
    if (first >= content.archiveStart && count == content.archiveBlock &&
        (first - content.archiveStart) % content.archiveBlock == 0 && !content.archiveRecords.isEmpty()) {
        const int k = (first - content.archiveStart) / content.archiveBlock;
        if (k >= content.archiveRecords.size()) {
            error = content.archiveEndCode;
            return {};
        }
        // Short records are filled with zeros and long ones cut, so the data has the size the
        // master asked for.
        return content.archiveRecords.at(k).leftJustified(count * 2, '\0', true);
    }
    QByteArray data;
    for (int r = first; r < first + count; ++r) {
        const auto it = content.registers.constFind(r);
        if (it == content.registers.constEnd() && content.missingIsError) {
            error = 2;
            return {};
        }
        data += it == content.registers.constEnd() ? QByteArray(width, '\0') : it.value();
    }
    // With 32-bit registers the count limit of 125 is not enough: 62 registers make 248 bytes and
    // pass, 63 make 252 and are refused.
    if (data.size() > 250)
        error = 3;
    return data;
}

QByteArray ModbusDevice::exception(const QByteArray &request, int code) const
{
    return QByteArray() + request.at(0) + char(quint8(request.at(1)) | 0x80) + char(code);
}

// Needs at least the address and function bytes. registerOut stays as the caller set it when the
// request is too short to hold a register, so faults bound to a register do not match it.
QByteArray ModbusDevice::answer(const QByteArray &request, int &registerOut)
{
    const quint8 function = quint8(request.at(1));
    if (request.size() < 6)
        return exception(request, 3);
    const int reg = (quint8(request.at(2)) << 8) | quint8(request.at(3));
    const int second = (quint8(request.at(4)) << 8) | quint8(request.at(5));
    registerOut = reg;
    switch (function) {
    case 3: {
        if (second < 1 || second > 125 || request.size() != 6)
            return exception(request, 3);
        int error = 0;
        const QByteArray data = readRegisters(reg, second, error);
        if (error)
            return exception(request, error);
        return request.left(2) + char(data.size()) + data;
    }
    case 6:
        if (request.size() != 6)
            return exception(request, 3);
        // A written value has two bytes; with 32-bit registers it is padded in front, so 12 34 is
        // stored as 00 00 12 34 and later reads keep their width.
        content.registers[reg] = request.mid(4, 2).rightJustified(content.bytesPerRegister(), '\0');
        return request;
    case 16: {
        if (request.size() < 7 || quint8(request.at(6)) != second * 2 || request.size() != 7 + second * 2)
            return exception(request, 3);
        for (int i = 0; i < second; ++i)
            content.registers[reg + i] = request.mid(7 + 2 * i, 2).rightJustified(content.bytesPerRegister(), '\0');
        return request.left(6);
    }
    default:
        return exception(request, 1);
    }
}

QList<ModbusOutput> ModbusDevice::handleFrame(const QByteArray &frame)
{
    QByteArray request;
    QByteArray tcpHead;
    switch (framing) {
    case ModbusFraming::Rtu: {
        if (frame.size() < 4 || crc16(frame.left(frame.size() - 2)) !=
                                    quint16(quint8(frame.at(frame.size() - 2)) | (quint8(frame.back()) << 8))) {
            ++badRequests;
            return {};
        }
        request = frame.left(frame.size() - 2);
        break;
    }
    case ModbusFraming::Ascii: {
        const QByteArray hex = frame.trimmed();
        if (!hex.startsWith(':') || hex.size() % 2 != 1) {
            ++badRequests;
            return {};
        }
        const QByteArray bytes = QByteArray::fromHex(hex.mid(1));
        // fromHex skips characters that are not hex digits, so the bytes are encoded again and
        // compared to catch a damaged digit.
        if (bytes.size() < 3 || bytes.toHex().toUpper() != hex.mid(1).toUpper() ||
            lrc(bytes.left(bytes.size() - 1)) != quint8(bytes.back())) {
            ++badRequests;
            return {};
        }
        request = bytes.left(bytes.size() - 1);
        break;
    }
    case ModbusFraming::Tcp:
        if (frame.size() < 8 || frame.at(2) != 0 || frame.at(3) != 0) {
            ++badRequests;
            return {};
        }
        // Transaction and protocol id go back unchanged; the length field is left out because the
        // reply needs its own.
        tcpHead = frame.left(4);
        request = frame.mid(6);
        break;
    }
    if (request.size() < 2)
        return {};
    // On TCP any unit id is answered.
    if (framing != ModbusFraming::Tcp && quint8(request.at(0)) != content.address) {
        ++foreignRequests; // another slave on the bus
        return {};
    }
    requests << request;
    int reg = -1;
    // The request is carried out before a fault is chosen, so a write takes effect even when its
    // answer is then lost or spoiled.
    QByteArray reply = answer(request, reg);

    ModbusFault fault;
    bool faulty = false;
    for (int i = 0; i < faults.size(); ++i) {
        ModbusFault &f = faults[i];
        if (f.count == 0 || (f.onlyRegister >= 0 && f.onlyRegister != reg))
            continue;
        // Copied first, because removeAt destroys the entry that f refers to. A negative count is
        // not counted down and keeps the fault in place.
        fault = f;
        faulty = true;
        if (f.count > 0 && --f.count == 0)
            faults.removeAt(i);
        break;
    }
    if (faulty && fault.kind == ModbusFault::Silence)
        return {};
    if (faulty && fault.kind == ModbusFault::Exception)
        reply = exception(request, fault.param ? fault.param : 4);
    // Stays within 1..247 and differs from the real address: 1 becomes 2, 247 becomes 1. Done
    // before framing, so the check matches the false address.
    if (faulty && fault.kind == ModbusFault::OtherAddress)
        reply[0] = char(quint8(reply.at(0)) % 247 + 1);

    QByteArray wire;
    if (framing == ModbusFraming::Rtu) {
        wire = rtuFrame(reply);
    } else if (framing == ModbusFraming::Ascii) {
        wire = asciiFrame(reply);
    } else {
        const int length = int(reply.size());
        wire = tcpHead + char(length >> 8) + char(length & 0xFF) + reply;
        if (faulty && fault.kind == ModbusFault::OtherTransaction)
            wire[1] = char(quint8(wire.at(1)) ^ 0x01);
    }
    if (faulty && fault.kind == ModbusFault::BadCheck) {
        // The last LRC digit stands just before CR LF, hence size - 3; replacing it by another
        // digit keeps the frame readable as hex.
        if (framing == ModbusFraming::Ascii)
            wire[wire.size() - 3] = wire.at(wire.size() - 3) == '0' ? '1' : '0';
        else
            wire[wire.size() - 1] = char(quint8(wire.back()) ^ 0x5A);
    }
    if (faulty && fault.kind == ModbusFault::LostHead)
        wire = wire.mid(fault.param > 0 ? fault.param : 2);
    if (faulty && fault.kind == ModbusFault::Late)
        return {{fault.param > 0 ? fault.param : kDefaultLateMs, wire}};
    if (faulty && fault.kind == ModbusFault::Split) {
        const qsizetype half = wire.size() / 2;
        return {{0, wire.left(half)}, {fault.param > 0 ? fault.param : kDefaultSplitMs, wire.mid(half)}};
    }
    return {{0, wire}};
}

} // namespace quorvel::sim
