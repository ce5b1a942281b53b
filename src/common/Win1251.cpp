/*
 * Converts between Qt strings and Windows-1251 through Qt's encoder and decoder, and checks bytes
 * for UTF-8. The ShortString functions handle the length byte and leave the characters to
 * toWin1251 and fromWin1251.
 */
#include "common/Win1251.h"

#include <cstring>

#include <QStringDecoder>
#include <QStringEncoder>

namespace quorvel::common {

namespace {
constexpr const char *kCodecName = "windows-1251";
}

QByteArray toWin1251(QStringView text, bool *ok)
{
    QStringEncoder encoder(kCodecName);
    QByteArray out = encoder.encode(text);
    const bool good = encoder.isValid() && !encoder.hasError();
    if (ok)
        *ok = good;
    if (encoder.isValid() && encoder.hasError()) {
        // The converter puts its own substitute byte; each character without a byte becomes '?'.
        out.clear();
        for (qsizetype i = 0; i < text.size();) {
            // A surrogate pair is taken as one character, so it yields one '?' and not two.
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            // A new encoder for each character, since the error flag stays set once raised.
            QStringEncoder single(kCodecName);
            const QByteArray bytes = single.encode(text.mid(i, n));
            out += single.hasError() ? QByteArray("?") : bytes;
            i += n;
        }
    }
    return out;
}

QString fromWin1251(QByteArrayView bytes)
{
    // One character a byte, whatever stands around it: the converter's character of each byte, looked up.
    static const QString kTable = [] {
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QStringDecoder decoder(kCodecName);
        return QString(decoder.decode(all));
    }();
    // The lookup needs exactly one character per byte; any other table size falls back to the
    // decoder.
    if (kTable.size() != 256) {
        QStringDecoder decoder(kCodecName);
        return decoder.decode(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    const QChar *table = kTable.constData();
    // The cast keeps bytes from 0x80 up, negative where char is signed, from indexing before the
    // table.
    for (const char c : bytes)
        *out++ = table[uchar(c)];
    return text;
}

bool isWin1251Representable(QStringView text)
{
    bool ok = true;
    toWin1251(text, &ok);
    return ok;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

QString fromShortString(const unsigned char *shortString)
{
    if (!shortString)
        return QString();
    return fromWin1251(QByteArrayView(reinterpret_cast<const char *>(shortString) + 1, shortString[0]));
}

void toShortString(QStringView text, unsigned char *buffer)
{
    // The length must fit one byte. Windows-1251 has one byte a character, so the cut splits none;
    // buffer bytes behind the text keep their old content.
    const QByteArray bytes = toWin1251(text).left(kShortStringSize - 1);
    buffer[0] = static_cast<unsigned char>(bytes.size());
    std::memcpy(buffer + 1, bytes.constData(), size_t(bytes.size()));
}

}  // namespace quorvel::common
