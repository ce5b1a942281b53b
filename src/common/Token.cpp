/*
 * Cuts texts into parts at a separator and converts parts to integers.
 */
#include "common/Token.h"

namespace quorvel::common {

QString Token(QString &text, const QString &separator)
{
  // An empty separator counts as not found, so the whole text is taken.
  const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
  if (at < 0) {
    QString all = text;
    text.clear();
    return all;
  }
  QString head = text.left(at);
  text = text.mid(at + 1);
  return head;
}

// The part is removed from `text` before it is converted, so it is gone even when the conversion
// throws.
qint64 TokenVal(QString &text, const QString &separator)
{
  return StrToInt(Token(text, separator));
}

qint64 StrToInt(const QString &text)
{
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  if (!ok)
    throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return v;
}

}  // namespace quorvel::common
