// TXT read-out files of the processing programs: LIS-200 text exports and KPRG controller archives, alone or
// as blocks one after the other. The file's checksum is checked when it carries one (a "[CRC]" section of
// a KPRG archive, or a tail line "CRC <n>"), then its lines go to the reader of their kind.
#pragma once

#include "processing/ProcessingContext.h"
#include "processing/ProcessingEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::processing_programs {

// Reads the TXT file of the call (ctx.fileName) into the database through the call's transaction and gives
// its result code: 0 stored; 1 wrong format; 4 unsupported variant; 5 file with errors; 6 checksum failed;
// 9 process later; 11 file not found. The file is never changed.
int ProcessTxtFile(processing::ProcessingContext &ctx);

// CRC-16/USB of the file without its last `tailBytes` bytes, as decimal text; "65535" when the file is not
// longer than that (or cannot be read).
QString CalcFileTailCRC16(const QString &fileName, qint64 tailBytes = 9);
// The checksum of a KPRG archive up to its "[CR" marker (CRC-16/MODBUS folded with its last ten bytes);
// the caller compares its low 16 bits. -1 when the file cannot be read.
qint64 CalcFileCRC16ToCrcSection(const QString &fileName);
// Every NUL, every CR not followed by LF and every LF not preceded by CR becomes "|".
QString NormalizeLineBreaks(QString text);
// 1 for a KPRG device header ("[DEVICE]" with a Latin, Cyrillic or damaged C), 0 for "DEVICE DATA", else 2.
int GetTxtBlockKind(const QString &line);

// One block of a file of several: its kind (0 LIS-200, 1 KPRG) and its lines, header included.
struct TxtBlock
{
    int kind = 0;
    QStringList lines;
};
// The blocks of the lines in file order; a KPRG block runs to the end. Empty when no line is a header.
QList<TxtBlock> SplitTxtBlocks(const QStringList &lines);

// The readers of the library with the TXT reader in its slot: what every processing program registers.
void RegisterProcessingProgramReaders(processing::ReaderRegistry &registry);

}  // namespace quorvel::processing_programs
