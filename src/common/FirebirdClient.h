#pragma once

#include <QString>

#include <ibase.h>

namespace quorvel::common {

// The messages of a Firebird client status vector, joined by "; ".
QString firebirdStatusText(const ISC_STATUS *status);

}  // namespace quorvel::common
