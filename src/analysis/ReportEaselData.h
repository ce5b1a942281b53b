#pragma once
// The data sets a LIS-200 report prints: interval rows with their aggregates, alarm timers, corrector
// parameters, pressure fall, month counters, alarm journals and cabinet-door events.
#include "common/ClientDataset.h"

namespace quorvel::analysis {

class TReportDataMod
{
public:
    TReportDataMod();

    common::ClientDataset cdsIntervalRep;
    common::ClientDataset cdsAlarmTimersRep;
    common::ClientDataset cdsCorrectorParamsRep;
    common::ClientDataset cdsPressFallRep;
    common::ClientDataset qMonRep;          // MONDATE, V, VA, VST, VSTU, P, T
    common::ClientDataset qLIS200AlarmRep;  // ODEVDATE, ODESCRIPTION
    common::ClientDataset mtLis100ErrorRep; // DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR, ERRMSG
    common::ClientDataset qKPRGEventsRep;   // DEVDATE, STAE, STSYS, KPRGEventText

    // Empties every data set (fields kept).
    void EmptyAll();
};

}  // namespace quorvel::analysis
