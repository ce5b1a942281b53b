// The reader of LIS-100 temporary files (TEMPZ, TEMPZA, TEMPZE): one read-out channel of an EK-87, EK-88 or
// TC-90 corrector, an INI-style text with the header keys in [COMMONDATA] and the interval archive in
// [IVDATA]. The reader shows the header and the archive in the views' value list and grids and stores the
// grids' rows, as texts, into the database.
#pragma once

#include "common/Conversions.h"
#include "processing/ProcessingContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel::processing {

// One section of an INI-style temporary file: its name as written and its lines, trimmed, blank lines and
// comments left out.
struct TempFileSection
{
    QString name;
    QStringList lines;
};
// The sections in file order, read as Windows-1251 text. Throws common::FileOpenError.
QList<TempFileSection> ReadTempFileSections(const QString &fileName);
// The lines of every section of exactly that name (letter case counts).
common::TStrList SectionLines(const QList<TempFileSection> &sections, const QString &name);

// The channel as the header gives it; the stream changes the factors, the impulse value and the period.
struct Lis100Channel
{
    common::TStrList keys;     // the lines of [COMMONDATA]
    int kind = 0;              // Y: 0 adjusted volume, 1 undisturbed volume, 2 pressure, 3 temperature
    QString unit;              // ^
    QString periodText;        // p
    bool analog = false;       // V "aa"
    QString impulse;           // the current impulse-value code (pulse inputs)
    double headerFactor = 1;   // decodeBF of T: the header's counters and the stored header values
    double intervalFactor = 1; // interval values, the header's pressure and temperature, the reading start
    double counterFactor = 1;  // counter readings of the stream
    int period = 0;            // minutes; 0 while unknown
    int storedValues = 0;      // interval values stored
    int skippedValues = 0;     // interval values left out: no number, a newest record cut short
    QString key(const QString &name) const { return keys.GetVal(name); }
};

// The value with that many decimals and the settings' decimal separator ("%f" is six decimals).
QString FormatFixed(double value, int decimals, const common::FormatSettings &fs);
// A number written with the settings' decimal separator (or a point); throws common::ConversionError.
double ParseFixed(const QString &text, const common::FormatSettings &fs);

// Reads one temporary file into the views and the database. Result: 0 stored; 1 no [COMMONDATA]; 2 not an
// EK-87, EK-88 or TC-90; 3 period "99"; 4 impulse value "99" on a pulse input; 5 a stream damaged inside a
// record, no interval value stored of a stream whose values were left out, or an error of the file's data;
// 6 a required key missing or empty, an unknown input or channel kind, an [IVDATA] value not of 12
// characters; 7 interval values left out (logged), the others stored; 8 a database error (the file waits for
// a later pass).
int _acDS100Proc(ProcessingContext &context);

// The interval stream of [IVDATA] read into the interval, month and actual grids: 0, 5 (a record damaged,
// logged) or 6 (a value not of 12 characters). A value that is no number is logged and passed over (its
// interval counts); a newest record cut short by the end of the stream leaves what was read before it (0).
// Both are counted in the channel's skipped values.
int ParseLis100Stream(ProcessingContext &context, const common::TStrList &ivdata, Lis100Channel &channel);

// The value of key x<key> of [IVDATA] (that of its first line), nothing when the file has none.
using Lis100StreamValue = std::function<std::optional<QString>(int key)>;
// The values of x1, x2, ... joined into the stream up to the first key missing or "XXXXXXXXXXXX"; `key` gets
// the number of the key that ended it. False for a value not of 12 characters.
bool JoinLis100Stream(const Lis100StreamValue &valueOf, QString &stream, int &key);
// A joined stream read as above.
int ParseLis100Stream(ProcessingContext &context, const QString &stream, int key, Lis100Channel &channel);

// Stores the channel's grids and header values (device, channel columns, interval, monthly and actual values)
// and leaves the device's day starts in the context. An interval row that does not decode is logged and
// counted as skipped. Throws on a storing error (FirebirdError for the database's).
void StoreLis100Channel(ProcessingContext &context, Lis100Channel &channel);

}  // namespace quorvel::processing
