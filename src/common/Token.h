// The string tokenizer of the suite.
#pragma once

#include "common/Utils.h"

#include <QString>

namespace quorvel::common {

// The part of `text` before the first `separator`; `text` keeps what follows the first character of that
// occurrence (with a two-character separator the second character stays at the front). Without the
// separator the whole text is returned and `text` becomes empty.
QString Token(QString &text, const QString &separator);

// Token converted to an integer; throws ConversionError when the part is no number.
qint64 TokenVal(QString &text, const QString &separator);

// Integer conversion of the suite: blanks around the number are allowed; throws ConversionError.
qint64 StrToInt(const QString &text);

}  // namespace quorvel::common
