// Range parameters of a classic read-out job: which part of each archive to read, from the range texts of
// the settings ("RO", "TA", "TO", "LA", "MO" with an argument after a colon), and on a repeat pass the
// interrupted archive resumed from its stored position.
#pragma once

#include "readout/ReadoutContext.h"
#include "readout/ReadoutTypes.h"

#include <QString>

namespace quorvel::classic_reader {

using readout::ReadoutContext;
using readout::TReadoutParameter;

// Replaces the first comma of the text by a point; `result` and the text both get the new text.
void ReplaceComma(QString &text, QString &result);

// Sets the mode and limits of archive n (and the common mode) from one range text: 0 when the tag was
// recognised, 10 otherwise. Throws common::ConversionError for a "TA", "TO" or "MO" argument that is not
// a number, and for a "MO" mode outside 0-4. The "LA" tag is logged through ctx.
int CheckRoRange(ReadoutContext &ctx, TReadoutParameter &parameter, const QString &text, int n);

// Fills the parameter record for the coming pass (pass counter and resume position from the settings).
void CreateParams(ReadoutContext &ctx, TReadoutParameter &parameter);

}  // namespace quorvel::classic_reader
