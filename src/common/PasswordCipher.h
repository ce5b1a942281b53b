#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quorvel::common {

// The suite's reversible password cipher: the password's Windows-1251 bytes XORed with a repeated key text,
// then Base64 (standard alphabet, "=" padding). Used for the passwords in Quorvel.ini, USERS.ENCWORD and
// the enciphered password handed to other programs. For ASCII passwords this is byte for byte the form of
// the older 16-bit variant; Cyrillic passwords round-trip.
//
// The key is a setting: the environment variable QUORVEL_CIPHER_KEY, by default the built-in key. Every
// program of an installation must see the same key. Never log it.

// Thrown for a password that has characters outside Windows-1251 (it could not come back unchanged).
class CipherError : public Error
{
public:
    using Error::Error;
};

// The key text in effect (the setting or its default).
QString passwordCipherKey();

// XOR step over `count` bytes of `source` with the key repeated as needed; encrypting and decrypting are the
// same operation. `count` is clamped to the source length.
QByteArray XOREncrypt(const QByteArray &source, const QByteArray &key, int count);
QByteArray XORDecrypt(const QByteArray &source, const QByteArray &key, int count);

// Base64 with the standard alphabet and "=" padding.
QString EncodeBase64(const QByteArray &bytes);
// Every group of four characters yields three bytes, a padded group too (characters outside the alphabet
// count 0); a text whose length is not a multiple of 4 gives empty bytes.
QByteArray DecodeBase64(const QString &text);

// Throws CipherError for characters outside Windows-1251.
QString EncryptQuorvelServerPassword(const QString &password);
QString EncryptQuorvelServerPassword(const QString &password, const QString &key);
// The plain password; the empty text for a text whose length is not a multiple of 4.
QString DecryptQuorvelServerPassword(const QString &encrypted);
QString DecryptQuorvelServerPassword(const QString &encrypted, const QString &key);

}  // namespace quorvel::common
