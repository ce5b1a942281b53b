/*
 * Has the picker's text built by FormatLocalDateTime from the picker's own format and locale.
 */
#include "common/gui/DatePicker.h"

#include "common/Localization.h"

namespace quorvel::common {

QString TDatePicker::textFromDateTime(const QDateTime &moment) const
{
  return FormatLocalDateTime(moment, displayFormat(), locale());
}

}  // namespace quorvel::common
