// LIS-200 text exports: a device-data record, then one section per archive (change log, event log, monthly,
// interval and daily archives, actual counters), each a header line and one data line of STX-separated
// records of parenthesised fields. Stored in the tables the RDT reader fills.
#pragma once

#include "processing-programs/TxtLines.h"
#include "processing/ProcessingContext.h"

#include <QString>
#include <QVariant>
#include <QStringList>

namespace quorvel::processing_programs {

// Reads the lines of one export into the database inside the call's transaction, each data line as it comes:
// 0 done; 1 device data rejected, or a section before any device data; 9 an error escaped (the file is left
// for a later pass).
int ProcessLis200TxtSections(processing::ProcessingContext &ctx, TxtLineSource &lines);

// Section kinds of the export's header lines.
enum class Lis200TxtSection { None, Audit, LogBook, Monthly, Interval, ArcType3, ActualCounters, Daily };
struct Lis200TxtHeader
{
    Lis200TxtSection kind = Lis200TxtSection::None;
    int archive = 0;  // the archive number of the monthly, interval and daily sections
};
// The section a header line opens (by its first ten characters; "MESASUR" and "ARCTYPE 3" only as the whole
// line).
Lis200TxtHeader Lis200TxtSectionOf(const QString &line);

// The fields of one record: the text between its leading "(" and the first ")" after it once ")(" became
// "|", split at "|". A trailing "|" (a line break inside the record) is not a field. Empty for a record to
// skip: empty, a single field, or a "#" as its second character. `dropBars` removes the record's own "|"
// first (event log).
QStringList Lis200TxtRecordFields(QString record, bool dropBars = false);

// True when the address is one of `addresses`: the value text goes to `value` as a number (Null, with the
// address logged, when it is none) and the unit to `unitDestination` when one is given.
bool AssignActualValueByAddress(processing::ProcessingContext &ctx, const QString &address,
                                const QString &valueText, const QVariant &unit, QVariant *unitDestination,
                                QVariant &value, const QStringList &addresses);

}  // namespace quorvel::processing_programs
