/*
 * Computes CRC-32 and CRC-16 check sums one byte at a time from tables built at compile time.
 * CalcCRC32 and Crc16Register only advance a register, so a block can be fed in pieces by passing
 * the last result back in. The other functions add the start value and, for CRC-32, the final
 * complement.
 */
#include "common/CheckSums.h"

#include <array>

namespace quorvel::common {

namespace {

// Table of a reflected CRC (bit 0 first) with the reversed polynomial; built at compile time.
template <typename T>
constexpr std::array<T, 256> reflectedTable(T poly)
{
    // Each entry is the register after shifting one byte out. For i = 128 seven shifts leave 1 and
    // the eighth yields the polynomial itself, so entry 128 of the CRC-16 table is 0xA001.
    std::array<T, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        T c = T(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? T((c >> 1) ^ poly) : T(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc16Table = reflectedTable<quint16>(0xA001);
constexpr auto kCrc32Table = reflectedTable<quint32>(0xEDB88320u);

bool crc32TableIntact()
{
    quint32 crc = 0xFFFFFFFFu;
    for (const quint32 entry : kCrc32Table) {
        // Entries are split low byte first, so the result does not depend on the machine's byte
        // order.
        const char le[4] = {char(entry & 0xFF), char((entry >> 8) & 0xFF), char((entry >> 16) & 0xFF),
                            char(entry >> 24)};
        crc = CalcCRC32(le, 4, crc);
    }
    return ~crc == 0x6FCF9E13u;
}

}  // namespace

quint32 CalcCRC32(const char *bytes, qsizetype count, quint32 crc)
{
    for (qsizetype i = 0; i < count; ++i)
        crc = kCrc32Table[(crc ^ quint8(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 CalcMemoryStreamCRC32(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    return ~CalcCRC32(bytes.data(), bytes.size(), 0xFFFFFFFFu);
}

bool CalcMemoryStreamCRC32(QIODevice &stream, quint32 &crc)
{
    // On failure crc still gets a value: the sum of the blocks read so far, or 0 when none was.
    crc = 0xFFFFFFFFu;
    if (!stream.isReadable() || !stream.seek(0)) {
        crc = ~crc;
        return false;
    }
    char block[4096];
    for (;;) {
        const qint64 n = stream.read(block, sizeof block);
        if (n < 0) {
            crc = ~crc;
            return false;
        }
        if (n == 0)
            break;
        crc = CalcCRC32(block, n, crc);
    }
    crc = ~crc;
    return true;
}

bool CalcStrCRC32(const QString &text, quint32 &crc)
{
    // On a failed self-test crc is left untouched.
    if (!crc32TableIntact())
        return false;
    crc = 0xFFFFFFFFu;
    if (!text.isEmpty()) {
        // UTF-16LE bytes of the text, of which only the first text.size() are covered.
        QByteArray utf16;
        utf16.reserve(text.size() * 2);
        for (const QChar c : text) {
            utf16.append(char(c.unicode() & 0xFF));
            utf16.append(char(c.unicode() >> 8));
        }
        // For "AB" the bytes are 41 00 42 00 and only 41 00 enter the sum.
        crc = CalcCRC32(utf16.constData(), text.size(), crc);
    }
    crc = ~crc;
    return true;
}

quint16 Crc16Register(QByteArrayView bytes, quint16 crc)
{
    for (const char c : bytes)
        crc = quint16(kCrc16Table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8));
    return crc;
}

quint16 GetCRC16(QByteArrayView bytes, qsizetype dataLen)
{
    if (dataLen <= 0)
        return 0xFFFF;
    // A dataLen beyond the block is cut to its size, as first() must not be asked for more.
    return Crc16Register(bytes.first(std::min(dataLen, bytes.size())), 0xFFFF);
}

}  // namespace quorvel::common
