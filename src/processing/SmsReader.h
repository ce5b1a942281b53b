// The reader of SMS reports (.SMS): the text a KPRG (or KMT) controller with 24 sensors or a BPEK unit with 6
// sends, saved as a file. It stores the report in Z_SMSARC and keeps the unit's state in DEVICE, CUR_SENSOR,
// CALC_ARCALARM and ARCPARAM.
#pragma once

#include "processing/ProcessingContext.h"

#include <QString>

namespace quorvel::processing {

// The state of a sensor from its alarm, norm and register flags: "0" to "5", or empty for any other
// combination (an unreadable flag is 255).
QString SmsSensorState(int alarm, int norm, int reg);

// Reads one report into the database: 0 stored, 1 not (logged).
int _sfSMSProc(ProcessingContext &context);

}  // namespace quorvel::processing
