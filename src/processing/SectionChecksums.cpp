#include "processing/SectionChecksums.h"

#include "common/CheckSums.h"
#include "common/Win1251.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace quorvel::processing {

namespace {

using Text = QList<QStringView>;

// Characters converted at a time.
constexpr qsizetype kPart = 16 * 1024;

const QStringView kCrLf = u"\r\n";
const QStringView kCorrectorHead = u"*[Corrector Archive]\r\n";
const QStringView kBpekHead = u"*[BPEK Archive]\r\n";
const QStringView kKprgHead = u"*[KPRG Archive]\r\n";

// Each piece of the text in parts of at most kPart characters, a surrogate pair kept whole.
void forEachPart(const Text &text, const std::function<void(QStringView)> &run)
{
    for (QStringView piece : text) {
        while (!piece.isEmpty()) {
            qsizetype n = std::min(piece.size(), kPart);
            if (n < piece.size() && piece.at(n - 1).isHighSurrogate())
                --n;
            run(piece.first(n));
            piece = piece.sliced(n);
        }
    }
}

// CalcMemoryStreamCRC32 of the text's Windows-1251 bytes.
quint32 memoryCrc(const Text &text)
{
    quint32 crc = 0xFFFFFFFFu;
    qsizetype bytes = 0;
    forEachPart(text, [&](QStringView part) {
        const QByteArray b = common::toWin1251(part);
        crc = common::CalcCRC32(b.constData(), b.size(), crc);
        bytes += b.size();
    });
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
    for (QStringView piece : text)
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

}  // namespace

QList<QStringView> SplittViews(QStringView text, QStringView delimiter)
{
    QList<QStringView> parts;
    qsizetype at;
    while (!delimiter.isEmpty() && (at = text.indexOf(delimiter)) > 0) {
        parts << text.first(at);
        text = text.sliced(at + delimiter.size());
    }
    parts << text;
    return parts;
}

SectionChecksum MatchSectionChecksum(const Text &text, quint32 expected)
{
    const Text withBreak = Text(text) << kCrLf;
    auto headed = [](QStringView head, const Text &t) { return Text{head} + t; };
    const std::function<std::optional<quint32>()> forms[] = {
        [&] { return memoryCrc(text); },
        [&] { return memoryCrc(headed(kCorrectorHead, text)); },
        [&] { return memoryCrc(headed(kCorrectorHead, withBreak)); },
        [&] { return memoryCrc(withBreak); },
        [&] { return textCrc(withBreak); },
        [&] { return textCrc(headed(kCorrectorHead, withBreak)); },
        [&] { return utf8Crc16(withBreak); },
        [&] { return utf8Crc16(headed(kBpekHead, withBreak)); },
        [&] { return utf8Crc16(headed(kKprgHead, withBreak)); },
        [&] { return utf8Crc16(headed(kCorrectorHead, withBreak)); },
    };
    for (const auto &form : forms) {
        const std::optional<quint32> crc = form();
        if (!crc)
            return SectionChecksum::NotComputed;
        if (*crc == expected)
            return SectionChecksum::Matches;
    }
    return SectionChecksum::Differs;
}

}  // namespace quorvel::processing
