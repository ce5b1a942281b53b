#include "processing/SectionChecksums.h"

#include "common/CheckSums.h"
#include "common/Win1251.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace quorvel::processing {

namespace {

using Text = QList<QByteArrayView>;

// Bytes decoded at a time.
constexpr qsizetype kPart = 16 * 1024;

const QByteArrayView kCrLf = "\r\n";
const QByteArrayView kCorrectorHead = "*[Corrector Archive]\r\n";
const QByteArrayView kBpekHead = "*[BPEK Archive]\r\n";
const QByteArrayView kKprgHead = "*[KPRG Archive]\r\n";

// Each piece of the text decoded in parts of at most kPart bytes (a byte is one character).
void forEachPart(const Text &text, const std::function<void(QStringView)> &run)
{
    for (QByteArrayView piece : text) {
        while (!piece.isEmpty()) {
            const qsizetype n = std::min(piece.size(), kPart);
            run(common::fromWin1251(piece.first(n)));
            piece = piece.sliced(n);
        }
    }
}

// CalcMemoryStreamCRC32 of the text's Windows-1251 bytes (the bytes themselves: every byte decodes to one
// character and encodes back to itself).
quint32 memoryCrc(const Text &text)
{
    quint32 crc = 0xFFFFFFFFu;
    qsizetype bytes = 0;
    for (QByteArrayView piece : text) {
        crc = common::CalcCRC32(piece.data(), piece.size(), crc);
        bytes += piece.size();
    }
    return bytes == 0 ? 0 : ~crc;
}

// CalcStrCRC32 of the text: the first text-length bytes of its UTF-16LE bytes; none when the table fails its
// self-test.
std::optional<quint32> textCrc(const Text &text)
{
    quint32 selfTest = 0;
    if (!common::CalcStrCRC32(QString(), selfTest))
        return std::nullopt;
    qsizetype left = 0;
    for (QByteArrayView piece : text)
        left += piece.size();
    quint32 crc = 0xFFFFFFFFu;
    forEachPart(text, [&](QStringView part) {
        for (const QChar c : part) {
            if (left <= 0)
                return;
            const char le[2] = {char(c.unicode() & 0xFF), char(c.unicode() >> 8)};
            const qsizetype n = std::min<qsizetype>(2, left);
            crc = common::CalcCRC32(le, n, crc);
            left -= n;
        }
    });
    return ~crc;
}

// GetCRC16 of the text's UTF-8 bytes.
quint32 utf8Crc16(const Text &text)
{
    quint16 crc = 0xFFFF;
    forEachPart(text, [&](QStringView part) { crc = common::Crc16Register(part.toUtf8(), crc); });
    return crc;
}

std::optional<quint32> form(const Text &text, int k)
{
    const Text withBreak = Text(text) << kCrLf;
    auto headed = [](QByteArrayView head, const Text &t) { return Text{head} + t; };
    switch (k) {
    case 0: return memoryCrc(text);
    case 1: return memoryCrc(headed(kCorrectorHead, text));
    case 2: return memoryCrc(headed(kCorrectorHead, withBreak));
    case 3: return memoryCrc(withBreak);
    case 4: return textCrc(withBreak);
    case 5: return textCrc(headed(kCorrectorHead, withBreak));
    case 6: return utf8Crc16(withBreak);
    case 7: return utf8Crc16(headed(kBpekHead, withBreak));
    case 8: return utf8Crc16(headed(kKprgHead, withBreak));
    default: return utf8Crc16(headed(kCorrectorHead, withBreak));
    }
}

}  // namespace

SectionChecksumMatch MatchSectionChecksum(const Text &text, quint32 expected)
{
    for (int k = 0; k < kSectionChecksumForms; ++k) {
        const std::optional<quint32> crc = form(text, k);
        if (!crc)
            return {SectionChecksum::NotComputed};
        if (*crc == expected)
            return {SectionChecksum::Matches, k};
    }
    return {SectionChecksum::Differs};
}

bool SectionChecksumFormMatches(const Text &text, int k, quint32 expected)
{
    if (k < 0 || k >= kSectionChecksumForms)
        return false;
    const std::optional<quint32> crc = form(text, k);
    return crc && *crc == expected;
}

}  // namespace quorvel::processing
