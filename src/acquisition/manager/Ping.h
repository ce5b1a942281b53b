// Ping of a communication server's PC and the small helpers of the communication manager.
#pragma once

#include <QString>
#include <QVariant>

#include "common/DbConnectPrompt.h"

namespace quorvel::acquisition {

// PC state of one ICMP echo (5000 ms): "0" answered, "1" no answer in time, "2" neither name nor address
// given (nothing sent), "3" any error. `status` gets the resolver, system or ICMP status code. The name is
// resolved when given, else the dotted address.
QString PingHost(const QString &hostName, const QString &address, int &status);

// The calling thread's last system error: code + ":WinErr:" + its message.
QString LastErrorText();
// The message of a system error code.
QString SystemErrorText(int code);

// "" for an empty value, "0" for a first character "N", "1" for "Y" (case-sensitive); any other value
// throws common::Error "RusCharToBit: неверный аргумент!".
QString RusCharToBit(const QVariant &value);

// Opens the database with the suite's login, asks the operator for the server password through `prompt`
// and tells whether the user is QuorvelADMIN. A database that does not open gives false without asking.
bool IsServerAdministrator(const QString &databasePath, common::DbConnectPrompt &prompt);

}  // namespace quorvel::acquisition
