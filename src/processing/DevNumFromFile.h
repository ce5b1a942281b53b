// The number of the device a raw read-out file belongs to, whatever its kind.
#pragma once

#include <QChar>
#include <QString>

namespace quorvel::processing {

// The device number written in an AGR, LIS-100 temporary, RDT or TXT file; -1 when none is found (also for
// any other kind of file). A missing or unreadable AGR or TXT file throws common::FileOpenError.
qint64 _GetDevnumFromTempFile_DEPRECATED(const QString &fileName);

// The number after the first ")" of the first 135 bytes when a line reads "[DATA]"; "-1" when none.
QString _sfGetDevnumFromTempFileAGR(const QString &fileName);
// [Прибор] "DEVICENO (KNo)" of the file read as an INI file; empty when absent.
QString GetDevnumFromTempFileAsLIS200ParametricAGR(const QString &fileName);
// From the first 135 bytes: the text in parentheses after a "DEVICE DATA" line, or the line
// "Device number ..." below a "[DEVICE]" header (also written with a Cyrillic С); "-1" when none.
QString _sfGetDevnumFromTempFileAsLIS200ParametricTXT(const QString &fileName);
// The device number part of an RDT file name "YYMMDD_hhmmsszzz_<number>[ (k)].rdt".
QString _sfGetDevNumFromFile(const QString &fileName);
// The field with that 0-based index between delimiters (a line feed also ends it), trimmed; " " when empty.
QString _MidDelStr(const QString &text, QChar delimiter, int index);

}  // namespace quorvel::processing
