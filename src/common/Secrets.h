// Secrets in texts that are logged or shown: the device access code setting and masking.
#pragma once

#include <QString>

namespace quorvel::common {

// Device access code used when QuorvelRDS.ini names none ([USER] PASSWORD).
inline constexpr const char *kDefaultAccessCode = "52718364";

// [USER] PASSWORD of the reader settings file (QuorvelRDS.ini), kDefaultAccessCode when missing or empty.
QString DeviceAccessCodeSetting(const QString &rdsIniPath);

// A secret as it may appear in logs and traces.
QString MaskSecret(const QString &secret);
// The text with every occurrence of the secret masked.
QString MaskSecretIn(const QString &text, const QString &secret);

}  // namespace quorvel::common
