#pragma once

#include <QByteArray>
#include <QString>

#include <string>

#include <ibase.h>

namespace quorvel::common {

// The messages of a Firebird client status vector, joined by "; ".
QString firebirdStatusText(const ISC_STATUS *status);

// A database parameter block holding the login; more items are added with addDpbItem.
std::string loginDpb(const QString &user, const QString &password);
void addDpbItem(std::string &dpb, char tag, const QByteArray &value);

}  // namespace quorvel::common
