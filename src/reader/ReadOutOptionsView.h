// The read-out settings of the current device shown on the LIS-200 device-options page.
#pragma once

#include "comm/Settings.h"

#include <QDate>
#include <QString>

namespace quorvel::readout {
class FrameControls;
}

namespace quorvel::reader {

inline const QString kOptionsFrame = QStringLiteral("FrameEditingDevicesOptionsLis200");

// The date of a range text "prefix:serial" (days since 30.12.1899, either decimal separator); invalid for
// an empty text, the first day of `today`'s month for a text that is no number.
QDate RangeTextDate(const QString &text, const QDate &today);

// FormActivateParam: copies the settings into the page's controls. `typeDevice` and `nameQS` are the
// current device's type and panel caption. Sets min_LIS to 200 (the caller clears mbo_LISChanged).
void FormActivateParam(readout::FrameControls &controls, comm::TSettings &settings, bool gbo_WriteArcTxt,
                       const QString &typeDevice, const QString &nameQS, const QDate &today = QDate::currentDate());

}  // namespace quorvel::reader
