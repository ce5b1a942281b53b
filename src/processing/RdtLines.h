// Text tools of the RDT reader: group and section headers, the checksum split, parameter lines, unit codes,
// the column and row tools of the archive sections and the escaped Windows-1251 texts some devices write.
#pragma once

#include "processing/ProcessingContext.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace quorvel::processing {

// Sections of an RDT file by their header.
enum class TRDTSectionType : qint16 {
    rdtArchive1 = 1,
    rdtArchive2 = 2,
    rdtArchive3 = 3,
    rdtArchive4 = 4,
    rdtArchive5 = 5,
    rdtArchive7 = 7,
    rdtArchive16 = 16,
    rdtArchive21 = 21,
    rdtArchive22 = 22,
    rdtArchive23 = 23,
    rdtArchive27 = 27,
    rdtArchive36 = 36,
    rdtDevicedata = 101,
    rdtACTVAL = 102,
    rdtPARAMARC = 103,
    // What of the file was cut when it was finished after its job broke off (FinishUnfinishedFile).
    rdtCutOff = 104,
    rdtXZ = 999,
};

// Group header of a line (trimmed, upper case, whole line): 0 application head, 1 BPEK, 2 KPRG, 3 corrector,
// 4 SPG 761.1 archive; -1 for any other line.
int GSectionTypeByStr(const QString &aParsedLine);
// Section of a header line (trimmed, upper case, whole line); rdtXZ for any other line.
TRDTSectionType SectionRDTTypeByStr(const QString &aParsedLine);
// The section's title for the log: "\"name\"" padded with "_" to 30 characters, then its header; empty for an
// unknown value.
QString SectionRDTTypeByInt(int intind);

// Splits at the delimiter while it stands after the first character; the rest is the last element (a text
// beginning with the delimiter stays whole).
QStringList Splitt(QString text, const QString &delimiter);

// The unit code of a written unit (letter case ignored; "\xNN" forms are the escaped Windows-1251 bytes some
// devices write). A form of bar or kPa sets the pressure state to bar. Unknown texts longer than 9
// characters give "???", shorter ones themselves.
QString _sfSetUnit(const QVariant &PARAMUNIT, TPressureEdizm &pressureState);

// One parameter line "address(value[*unit])": the normalised address ("07:0310", "06:0310_1"), the value
// (a unit code for the unit parameters) and the unit code. Lines that do not parse give false and are logged
// (except empty ones and "()"), or, with `refusal`, their log text goes there instead.
bool _sfParseParamstr(ProcessingContext &ctx, const QString &str, int strnum, QVariant &PARAMADDR,
                      QVariant &PARAMVALUE, QVariant &PARAMUNIT, QString *refusal = nullptr);

// "(1)(2)(3)" gives 1, 2, 3.
QStringList BracketsLineToArray(const QString &str);
// Puts the column of the first accepted address (one of the "|"-separated `Addr`) into the first description
// entry containing `FldName`, in place of its last character.
void CorrelateFldAddr(QStringList &RecStrArray, const QStringList &FieldsLineArray, const QString &FldName,
                      const QString &Addr);
// The entries, each followed by "|".
QString RetResStr(const QStringList &RecStrArray);
// The value of field `Param` in a row by its description entry "name$kind$column" (kinds I, D, T, S, C);
// Null when the entry has no column or the text does not convert.
QVariant GetVal(const QString &Param, const QString &RecStr, const QStringList &CurLineArray,
                const common::FormatSettings &formats = {});
// GetVal in two steps, for a field read from many rows: the entry resolved once, then its value per row.
struct RdtField
{
    QChar kind;       // I, D, T, S or C; null when the entry names no kind and column
    int column = -1;
};
RdtField ResolveRdtField(const QString &Param, const QString &RecStr);
QVariant RdtFieldValue(const RdtField &field, const QStringList &CurLineArray,
                       const common::FormatSettings &formats = {});
// Decodes the "\xNN" escapes of a text; Null stays Null.
QVariant Win1251toUTF8(const QVariant &str);

// A date-time of an RDT file: ConvStrToDateTimeBool, and the devices' own form "yyyy-mm-dd,hh:nn:ss".
bool RdtStrToDateTime(const QString &text, QDateTime &out, const common::FormatSettings &formats);

// Parameter address without leading zeros: "01:0180" gives "1:180", "00:0000" a lone ":".
QString _sfDeletZero(const QString &aPADDR);
// Parameter names with mixed Latin and Cyrillic letters put right.
QString ReplaceIncorrectParamName(QString str);

}  // namespace quorvel::processing
