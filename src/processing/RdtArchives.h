// Archive rows of the RDT files (interval, daily, monthly, event and change-log records) and the interval
// increments computed from the stored interval records.
#pragma once

#include "processing/ProcessingContext.h"
#include "processing/RdtReader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace quorvel::common {
class IBQuery;
}

namespace quorvel::processing {

// One Int260 record as the increments need it.
struct TInt260Rec
{
    quint32 GlNum = 0;
    QDateTime DevDate;
    double VolStTot = 0, VolRTot = 0, Temp = 0, Pres = 0;  // NaN: not read
};

// Reads the current row of a query (GlNum, DevDate, VolStTot, VolRTot, Temp, Pres) into the record; a Null
// reading becomes NaN (stored as Null), a Null number or time throws common::ConversionError.
void _StoreInt260Record(TInt260Rec &DstRec, const common::IBQuery &SrcQuery);
void _AssignInt260Record(TInt260Rec &Dst, const TInt260Rec &Src);

// Recomputes the IntVal rows of a device and flow from its regular Int260 records ("0x8104") between
// `minDate` - 1 h 1 min and `maxDate` + 1 h 1 min: one row per record after the first, holding the differences
// to the record before it; error mark 100 when an irregular record lies in the period (bounds included).
// Returns the rows written. Database errors are thrown.
int CalcIntervalIncrements(ProcessingContext &ctx, qint64 devNum, int flowNum, const QDateTime &minDate,
                           const QDateTime &maxDate);

// An event code: decimal, or hexadecimal after "0x" or "$". Throws common::ConversionError.
qint32 EventCodeToInt(const QString &text);

// The fields of the LIS-200 archive records and the source addresses of their columns ("|"-separated), as the
// devices name their columns (n:V.4): each field's column is the leftmost whose address is one of its.
enum class ArchiveKind { DayInt, Monthly, SysStat, Audit };
using ArchiveAddressTable = QList<std::pair<QString, QString>>;
const ArchiveAddressTable &ArchiveFieldAddresses(ArchiveKind kind);
// The column of every field of the kind that `header` (source addresses) holds; fields without one are left
// out. The interval and daily records of the TC line take their global number from "0003:0A20" when the
// header has one and their pressure state from "0005:0110".
QHash<QString, int> ArchiveFieldColumns(ArchiveKind kind, const QStringList &header, bool tcLine);

// The processors of the archive sections as the RDT reader runs them.
class RdtArchiveProcessors : public RdtArchiveSections
{
public:
    void beginFile(RdtReader &reader) override;
    bool processSection(RdtReader &reader, TRDTSectionType type) override;
    void afterSections(RdtReader &reader) override;
    qint64 storedRows() const override { return rowsStored; }

    // Span of the interval and daily records of the file so far (invalid when none).
    QDateTime BegTableDate, EndTableDate;
    // Rows stored since the file began (every archive row written, not the increments).
    qint64 rowsStored = 0;
};

}  // namespace quorvel::processing
