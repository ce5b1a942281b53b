/*
 * Checks the password cipher, which converts the text to Windows-1251, XORs it with a repeating
 * key and encodes the result as Base64. Fixed cipher texts pin the stored format, and round trips
 * show that decryption undoes each step.
 */
#include <gtest/gtest.h>

#include "common/ConnectParams.h"
#include "common/PasswordCipher.h"

using namespace quorvel::common;

TEST(PasswordCipher, KnownCipherTexts)
{
    EXPECT_EQ(EncryptQuorvelServerPassword("a"), "Nw==");
    EXPECT_EQ(EncryptQuorvelServerPassword(defaultDatabasePassword()), "JxQHGAMuLCME");
    EXPECT_EQ(EncryptQuorvelServerPassword(""), "");
    EXPECT_EQ(DecryptQuorvelServerPassword(""), "");
}

TEST(PasswordCipher, PaddingAndRoundTrip)
{
    struct Case
    {
        QString plain;
        int padding;
    };
    const Case cases[] = {{"x", 2}, {"xy", 1}, {"xyz", 0}, {"12345678901", 1}, {"123456789012", 0},
                          {"Пароль Ёж №1", 0}, {"пароль", 0}, {"a b\tc!@#$%^&*(", 1}};
    for (const Case &c : cases) {
        const QString enc = EncryptQuorvelServerPassword(c.plain);
        // One byte per character makes this formula hold for Cyrillic too: 11 characters give (11
        // + 2) / 3 * 4 = 16, with one padding sign.
        EXPECT_EQ(enc.size(), (c.plain.size() + 2) / 3 * 4) << qPrintable(c.plain);
        EXPECT_EQ(enc.count('='), c.padding) << qPrintable(c.plain);
        EXPECT_EQ(DecryptQuorvelServerPassword(enc), c.plain) << qPrintable(c.plain);
    }
}

TEST(PasswordCipher, KeyStreamWrapsAfterElevenCharacters)
{
    // The 12th byte is XORed with the first key character again: same plain byte, same cipher byte as the 1st.
    const QByteArray x = XOREncrypt("AAAAAAAAAAAA", "VantoLIMpur", 12);
    EXPECT_EQ(x.size(), 12);
    EXPECT_EQ(x[11], x[0]);
    EXPECT_NE(x[10], x[0]);
    EXPECT_EQ(XORDecrypt(x, "VantoLIMpur", 12), QByteArray("AAAAAAAAAAAA"));
}

TEST(PasswordCipher, MalformedCipherTextGivesEmptyPassword)
{
    EXPECT_EQ(DecodeBase64("abc"), QByteArray());
    EXPECT_EQ(DecryptQuorvelServerPassword("Nw="), "");
    EXPECT_EQ(DecryptQuorvelServerPassword("Nw=====").size(), 0);
    // Padding does not shorten the decoded bytes, so decryption has to drop the surplus itself for
    // one-character passwords to survive the round trip.
    EXPECT_EQ(DecodeBase64("Nw==").size(), 3);  // every group gives three bytes
}

TEST(PasswordCipher, KeyIsASetting)
{
    EXPECT_EQ(passwordCipherKey(), "VantoLIMpur");
    // The variable is read at call time and applies to the whole process, so it must be unset
    // again or later tests would encrypt with this key.
    qputenv("QUORVEL_CIPHER_KEY", "OtherKey");
    const QString enc = EncryptQuorvelServerPassword("secret");
    EXPECT_NE(enc, EncryptQuorvelServerPassword("secret", "VantoLIMpur"));
    EXPECT_EQ(DecryptQuorvelServerPassword(enc), "secret");
    EXPECT_EQ(enc, EncryptQuorvelServerPassword("secret", "OtherKey"));
    qunsetenv("QUORVEL_CIPHER_KEY");
}

TEST(PasswordCipher, PasswordOutsideWindows1251IsRefused)
{
    // Throwing keeps a character from being silently replaced, which would store a different
    // password.
    EXPECT_THROW(EncryptQuorvelServerPassword("日本"), CipherError);
}
