/*
 * Turns a password into printable text and back. Encryption takes the Windows-1251 bytes, XORs
 * them with the repeated key and writes Base64; decryption runs the same steps in reverse and
 * drops the bytes that padding added. The overloads without a key ask passwordCipherKey on each
 * call, so a text comes back only under the key text it was made with.
 */
#include "common/PasswordCipher.h"

#include "common/Win1251.h"

namespace quorvel::common {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return 0;
}

QByteArray keyBytes(const QString &key)
{
    return toWin1251(key);
}

}  // namespace

QString passwordCipherKey()
{
    const QString fromEnv = qEnvironmentVariable("QUORVEL_CIPHER_KEY");
    return fromEnv.isEmpty() ? QStringLiteral("VantoLIMpur") : fromEnv;
}

QByteArray XOREncrypt(const QByteArray &source, const QByteArray &key, int count)
{
    count = qBound(0, count, int(source.size()));
    QByteArray out(count, '\0');
    // An empty key has no byte to repeat and the modulo below would divide by zero, so the bytes
    // are returned without the XOR step.
    if (key.isEmpty())
        return source.left(count);
    for (int i = 0; i < count; ++i)
        out[i] = char(source[i] ^ key[i % key.size()]);
    return out;
}

QByteArray XORDecrypt(const QByteArray &source, const QByteArray &key, int count)
{
    return XOREncrypt(source, key, count);
}

QString EncodeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray DecodeBase64(const QString &text)
{
    QByteArray out;
    if (text.size() % 4 != 0)
        return out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        // Four 6-bit indexes form one 24-bit number that is cut into three bytes: "QUI=" gives 16,
        // 20, 8 and 0, thus 0x414200 and the bytes 0x41, 0x42 and a surplus 0.
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | quint32(alphabetIndex(text.at(i + k)));
        out += char((v >> 16) & 0xFF);
        out += char((v >> 8) & 0xFF);
        out += char(v & 0xFF);
    }
    return out;
}

QString EncryptQuorvelServerPassword(const QString &password)
{
    return EncryptQuorvelServerPassword(password, passwordCipherKey());
}

QString EncryptQuorvelServerPassword(const QString &password, const QString &key)
{
    bool ok = true;
    const QByteArray bytes = toWin1251(password, &ok);
    if (!ok)
        throw CipherError("EncryptQuorvelServerPassword: the password has characters outside Windows-1251");
    return EncodeBase64(XOREncrypt(bytes, keyBytes(key), int(bytes.size())));
}

QString DecryptQuorvelServerPassword(const QString &encrypted)
{
    return DecryptQuorvelServerPassword(encrypted, passwordCipherKey());
}

QString DecryptQuorvelServerPassword(const QString &encrypted, const QString &key)
{
    QByteArray decoded = DecodeBase64(encrypted);
    // Every padding character stands for one byte that the decoding produced in excess.
    const qsizetype padding = encrypted.count(QLatin1Char('='));
    // For "QUI=" one of three bytes goes. A lone "=" decodes to nothing but counts one padding
    // character, which qMin turns into a chop of 0.
    decoded.chop(qMin(padding, decoded.size()));
    return fromWin1251(XORDecrypt(decoded, keyBytes(key), int(decoded.size())));
}

}  // namespace quorvel::common
