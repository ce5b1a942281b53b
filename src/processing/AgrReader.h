// The reader of AGR files (.AGR, .AGA, .AGE): one archive of one LIS-200 volume corrector as the read-out
// writes it ("[DATA]", the archive line "M<tab>Archiv n<tab>number<tab>type", ";KEY=value" head lines, the
// column header "#...", the units line, one skipped line, then one tab-separated row per record), or one
// read of its parameters in INI form.
#pragma once

#include "common/Win1251Lines.h"
#include "processing/ProcessingContext.h"
#include "processing/RdtArchives.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::processing {

// One decoded archive row: values as written (decimal point already replaced), status fields as written.
struct TTabRec
{
    QString rGlob, rArcN;
    QDateTime rDateTime;
    QString rVs, rStVs, rVsU, rStVsU, rVr, rStVr, rVrU, rStVru, rP, rStP, rT, rStT, rStSys, rStAe;
    QString rKcorrect, rKcompress, rDP, rTamb, rQ;
    QString rP1, rP2, rP3, rP4, rP5, rP6, rT1, rT2, rT3, rT4;
};

// One archive carried through the storing steps.
struct TArcInfo
{
    // Head readings (";MRRO"/";MRSRO" + letter), units (";DIMENSION"), channel numbers (";DEVNO") and
    // column names (";COUNTER") of the channels: A Vr, B VrU, C VsU, D Vs, E P, F T.
    QString DataVrU, DataVrAU, DataVr, DataVrA, DataVsU, DataVsAU, DataVs, DataVsA, DataP, DataT;
    QString edIzmVrU, EdIzmVr, EdIzmVsU, EdIzmVs, EdIzmP, EdIzmT;
    QString CNumVrU, CNumVr, CNumVsU, CNumVs, CNumP, CNumT;
    QString CNamVrU, CNamVr, CNamVsU, CNamVs, CNamP, CNamT, CNamKcorrect, CNamKcompress;
    QString CNamP1, CNamP2, CNamP3, CNamP4, CNamP5, CNamP6, CNamT1, CNamT2, CNamT3, CNamT4;
    // Channels I pressure difference, J ambient temperature, K flow rate (family 270 interval archives).
    QString CNamDP, CNumDP, DataDP, EdIzmDP, CNamTamb, CNumTamb, DataTamb, EdIzmTamb, CNamQ, CNumQ, DataQ, EdIzmQ;
    bool FieldExists_DP = false, FieldExists_Tamb = false, FieldExists_Q = false;
    bool bPressureFallSensorFlag = false;  // ";TYPEI" names a pressure-difference sensor
    // The constant compressibility factor of ";COUNTERG_" + its column name (interval archives).
    QString rCcompress;
    // Units of the archive columns (units line).
    QString tEdIzmVrU, tEdIzmVr, tEdIzmVsU, tEdIzmVs, tEdIzmP, tEdIzmT;
    QString tEdIzmP1, tEdIzmP2, tEdIzmP3, tEdIzmP4, tEdIzmP5, tEdIzmP6, tEdIzmT1, tEdIzmT2, tEdIzmT3, tEdIzmT4;
    // Names of the status columns: system status, event, channel status words.
    QString StSys, stAle, StVr, StVrU, StVs, StVsU, StP, StT;
    // Field positions of the columns in a data row; 0 when the archive has no such column.
    int pcDateTime = 0, pcDataVrU = 0, pcDataVr = 0, pcDataVsU = 0, pcDataVs = 0, pcDataP = 0, pcDataT = 0;
    int pcDataKcompress = 0, pcDataKcorrect = 0, pcStSys = 0, pcStAe = 0, pcStVr = 0, pcStVrU = 0, pcStVs = 0,
        pcStVsU = 0, pcStP = 0, pcStT = 0;
    int pcDataP1 = 0, pcDataP2 = 0, pcDataP3 = 0, pcDataP4 = 0, pcDataP5 = 0, pcDataP6 = 0;
    int pcDataT1 = 0, pcDataT2 = 0, pcDataT3 = 0, pcDataT4 = 0;
    int pcDataDP = 0, pcDataTamb = 0, pcDataQ = 0;
    // Fields of the record number, the global number and the check text: field 0, the field after the event
    // column and the last field, unless the columns are named by their source addresses (n:V.4), which then
    // decide every column they name.
    int pcArcN = 0, pcGlob = -1, pcCheck = -1;
    bool columnsBySource = false;

    QDateTime dtDateOfReadout;
    QString sSerNum;      // device number as the archive line writes it
    qint64 devNum = 0;    // the same as a number
    QString cardType;     // device type of the archive line: the type of the device card
    QString deviceType;   // ";DEVICETYPE"
    qint16 FlowNum = 1;
    int CurLine = 0;
    int ArcType = 0;
    common::Win1251Lines Data;  // the lines of the file
    qint16 Period = 0;    // minutes
    int BegOfDay = 0;     // hour of the gas-day start
    // The head gives no period or day start that can be stored: the device keeps its own.
    bool periodLeftOut = false, dayStartLeftOut = false;
    // Neither the head nor the device gives the day start: the rows mark no month start.
    bool monthStartsUnknown = false;
    QDateTime CurDate;    // date of the last accepted row
    int lo_devType = 0;   // family code: 210, 215, 220 TC line, 260, 270, 280, 290; otherwise the type's list index

    // Records stored, and records left out because a moment, number or value of theirs does not decode.
    int storedRows = 0, skippedRows = 0;
    // The device row's text columns whose value from the file did not fit (told once; the row keeps its own).
    QSet<QString> textsLeftOut;

    // The value of a head line ";KEY=value" (first line of that name, letter case ignored); empty when none.
    QString head(const QString &key) const;
};

// The 15 device types an AGR file may name (letter case ignored).
const QStringList &AgrDeviceTypes();
// The family code of a listed type: the first of the containment tests that hits, else the list index.
int AgrDeviceFamily(const QString &deviceType);
// The TC line (families 210, 215, 220).
inline bool isTcFamily(int family)
{
    return family == 210 || family == 215 || family == 220;
}
// Field n of a tab-separated line, trimmed; " " when empty or missing.
QString AgrField(const QString &line, int n);
// The number in a value field of a row: Null when the archive has no such column (position 0); a column the
// archive has must hold a number, so a blank or damaged field throws ConversionError and never stores Null.
QVariant AgrColumnValue(const QString &text, int position);

// A field a row is stored without when it is blank or does not decode: `blank` for a blank field, Null for a
// damaged one, which is logged with `when` and counted in `damaged`.
QVariant AgrOptionalValue(ProcessingContext &context, const QString &when, const QString &text, const QVariant &blank,
                          int &damaged);
// Whether the archive's rows carry the extra pressure (1..6) or temperature (1..4) column k: by its source
// address when the columns are named by them; otherwise all ten on an EK280, the five of the archive's flow on
// an EK290.
bool AgrHasExtraColumn(const TArcInfo &info, bool pressure, int k);
// The columns of an archive whose column header names them by their source addresses (field n of `header` the
// name of field n of a row, the name of field 0 right after the marker "#"), as the RDT reader finds them;
// empty when the header names none by its address.
QHash<QString, int> AgrColumnsBySource(const QString &header, ArchiveKind kind, bool tcLine);
// The field of one of an archive's numbers ("ARCNUM" the record number, "GLNUM" the global number) in a file
// whose column header names its columns by their sources (`bySource`, AgrColumnsBySource): the column of its
// address; in a file that leaves its first column unnamed (written before that column was named) the record
// number is field 0. Throws ConversionError naming the number when the header does not name it.
int AgrNumberField(const QHash<QString, int> &bySource, const QString &header, const QString &field);
// A text of the file for a text column of Devices (AGR head values and units): the text when it fits, else Null
// (the device row keeps its own), told and counted as left out once per column and file.
QVariant AgrDeviceText(ProcessingContext &context, TArcInfo &info, const QString &column, const QString &text,
                       const QString &what);
// Whether a row's event code fits the event column of `table`; one that does not is told, counted as left out,
// and its row is not stored.
bool AgrEventFits(ProcessingContext &context, TArcInfo &info, const TTabRec &row, const QString &table);
// A check text of a row that says its checksum failed.
bool AgrCheckFailed(const QString &check);

// One value of a MonValues row: its column, the field as the file writes it and a conversion of the number.
struct MonthValue
{
    QString column;
    QString field;
    std::function<double(double)> convert = {};
};
// Writes the month's row of the archive's device and flow with the fields that hold numbers: a blank field,
// or one that does not decode (logged with `when`), leaves the stored value of its column as it is; no row is
// written when no field holds a number. Throws FirebirdError.
struct MonthRowWrite
{
    bool written = false;
    bool damaged = false;  // a field did not decode
};
MonthRowWrite StoreMonthValues(ProcessingContext &context, const TArcInfo &info, const QDateTime &monDate,
                               const QString &when, const QList<MonthValue> &values);

// Reads one AGR file into the database. Result: 0 stored; 1 no "[DATA]" line 0 or archive line; 2 an unlisted
// device type; 5 file errors (logged), among them a file none of whose records decodes; 7 records that do not
// decode logged and left out, the others stored; 8 a database error (the file waits for a later pass).
int _acDS200Proc(ProcessingContext &context);

// Makes sure the device has its card (one per flow for an EK290), filed under the processed-devices folder,
// inside the file's transaction. Throws on any failure.
void SaveDeviceCardToDB(ProcessingContext &context, const QString &aDevType, const QString &aSWVersion,
                        qint64 aSerNum);

// Checks the head's channel numbers against the device number (wrong ones are all replaced and logged; a head
// that gives the device number for all four has them derived without the log line), logs the numbers in use
// and updates the device's flow row on the card's type. Without the head's four numbers of
// working and standard volume, pressure and temperature nothing is written: throws ConversionError.
void UpdateAgrDeviceRow(ProcessingContext &context, TArcInfo &info, qint16 flowNum, const QString &fileName);
// The device settings of an interval archive: "Запись данных в базу", then the row of its flow; an EK290
// gets both flows' rows.
void UpdateAgrDeviceSettings(ProcessingContext &context, TArcInfo &info);

// The parameter file form: every "label=value[*unit]" line into PARAMARC. Result 0 or 5.
int ProcessAgrParamFile(ProcessingContext &context);

// The archives' storing steps below return 0, 5 or 8 and count the records they store and leave out in the
// archive; the reader turns a 0 into the result of those counts.

// The daily archive (7, 27): head, rows, device row, actual values and DailyValues. Result 0, 5 or 8.
int _ProcessDailyArchiv(ProcessingContext &context, TArcInfo &aPArcInfo, const QString &aFileName);
// The four actual counters of the head into ActValues. Throws on conversion and database errors.
void _ProcessActualValues(ProcessingContext &context, TArcInfo &aArcInfo);

// "C" and "K" of a temperature unit written with Cyrillic letters: a Latin C gives "С", else a Latin K "К".
QString cyrillicTemperatureUnit(QString unit);
// The pressure unit state of a unit text (bar, kPa or unknown).
TPressureEdizm pressureUnitOf(const QString &unit);

enum class AgrTable { Daily, Interval };
// Head, column header and units line of a daily or interval archive into the archive and the views. Throws
// ConversionError on anything that makes the file unreadable.
void DecodeAgrHead(ProcessingContext &context, TArcInfo &info, AgrTable table);
// Its rows, one after the other: each that passes goes to the interval grid (a month start to the month grid too)
// and to `accepted`; one that does not is logged and counted as skipped. A row is not kept: the file's rows need
// no memory of their own.
void DecodeAgrRows(ProcessingContext &context, TArcInfo &info, AgrTable table,
                   const std::function<void(const TTabRec &, bool monthStart)> &accepted);

// The interval archive (3, 23): decoded and stored. Result 0, 5 or 8.
int _ProcessIntervalArchiv(ProcessingContext &context, TArcInfo &info);

// The monthly archives (1, 21 counters; 2, 22 means) into MonValues, the status archive (4, 24) into SysStat,
// the change log (5, 25) into Audit. Result 0, 5 or 8.
int _ProcessMonArchiv1(ProcessingContext &context, TArcInfo &info);
int _ProcessMonArchiv2(ProcessingContext &context, TArcInfo &info);
int _ProcessSysStatArchiv(ProcessingContext &context, TArcInfo &info);
int _ProcessAuditArchiv(ProcessingContext &context, TArcInfo &info);

// Reads the channel head lines into the archive (column names, channel numbers, readings, units, status
// column names, factor columns).
void ReadAgrChannelHead(TArcInfo &info, const common::FormatSettings &fs);

}  // namespace quorvel::processing
