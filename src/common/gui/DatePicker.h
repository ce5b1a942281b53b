// A date and time picker that names the month in the nominative when its format shows no day
// ("март 2024 г."), in the genitive with one ("01 марта 2024 г."), as common::FormatLocalDateTime does.
#pragma once

#include <QDateTimeEdit>

namespace quorvel::common {

class TDatePicker : public QDateTimeEdit {
  Q_OBJECT
public:
  using QDateTimeEdit::QDateTimeEdit;

protected:
  QString textFromDateTime(const QDateTime &moment) const override;
};

}  // namespace quorvel::common
