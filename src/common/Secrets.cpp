/*
 * Reads the device access code from the settings file and masks secrets in texts.
 */
#include "common/Secrets.h"

#include "common/IniFile.h"
#include "common/WinPath.h"

namespace quorvel::common {

QString DeviceAccessCodeSetting(const QString &rdsIniPath)
{
    const QString code = IniFile(fromWinPath(rdsIniPath)).readString(QStringLiteral("USER"), QStringLiteral("PASSWORD"));
    return code.isEmpty() ? QString::fromLatin1(kDefaultAccessCode) : code;
}

QString MaskSecret(const QString &secret)
{
    // The mask has a fixed length, so it does not show how long the secret is; an empty secret
    // stays empty.
    return secret.isEmpty() ? QString() : QStringLiteral("********");
}

QString MaskSecretIn(const QString &text, const QString &secret)
{
    if (secret.isEmpty())
        return text;
    QString out = text;
    return out.replace(secret, MaskSecret(secret));
}

}  // namespace quorvel::common
