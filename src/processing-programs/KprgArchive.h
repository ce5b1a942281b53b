// Archives of KPRG gas-regulating-point controllers (KPRG, KMT-02, KMT-03, BPEK-04ex): sections in square
// brackets with the controller's identity, its sensor mask and sensors, sockets, system values and archives.
// The identity is stored (DEVICE row, "FileCreated" parameter); the other sections are validated and logged.
#pragma once

#include "processing-programs/TxtLines.h"
#include "processing/ProcessingContext.h"

#include <QString>
#include <QStringList>

#include <array>

namespace quorvel::processing_programs {

// Reads the lines of one archive inside the call's transaction, a section at a time as its lines come: 0 done,
// 4 the [DEVICE] section failed or an error escaped.
int ParseKprgArchive(processing::ProcessingContext &ctx, TxtLineSource &lines, const QString &fileName);

// Section kinds of the header lines: 1 [DEVICE] (also [DEVICE DATA], with a Cyrillic or damaged C), 2 MASK:,
// 3 [SENSORS], 4 [ARCHIVE 1], 5 [ARCHIVE 2], 6 [SYSTEM], 7 [CRC], 8 [ARCHIVE], 9 [SOCKET]; 999 for any other
// line.
int GetKprgSectionKind(const QString &line);

// A parameter line "name<TAB>value" or "name:value"; false (logged unless it is a password line) otherwise.
bool SplitKprgParamLine(processing::ProcessingContext &ctx, const QString &line, int position, QString &name,
                        QString &value);

// A sensor status word (decimal text): the word and its four 4-bit groups, most significant first; false and
// all -1 when the text is no integer.
bool DecodeSensorStatusWord(const QString &text, int &status, std::array<int, 4> &groups);

}  // namespace quorvel::processing_programs
