#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::common {

// Windows-1251 (the ANSI code page of the settings and read-out files).

// Encodes text as Windows-1251. Characters without a Windows-1251 byte become '?' and, when `ok` is given,
// set it to false.
QByteArray toWin1251(QStringView text, bool *ok = nullptr);

// Decodes Windows-1251 bytes.
QString fromWin1251(QByteArrayView bytes);

// True when every character of the text has a Windows-1251 byte.
bool isWin1251Representable(QStringView text);

// ShortString: a length byte followed by at most 255 Windows-1251 bytes, held in 256 bytes (the texts that
// cross the exports of the About and archive-gap library).
inline constexpr int kShortStringSize = 256;
// The text of a ShortString; empty for a null pointer.
QString fromShortString(const unsigned char *shortString);
// Writes the text as a ShortString into the 256 bytes at `buffer`, cut to 255 bytes.
void toShortString(QStringView text, unsigned char *buffer);

// True when the bytes are well-formed UTF-8 (pure ASCII counts as UTF-8).
bool isValidUtf8(QByteArrayView bytes);

}  // namespace quorvel::common
