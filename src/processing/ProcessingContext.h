// The state of one processing call, shared by the entry and the reader it runs.
#pragma once

#include "common/Conversions.h"
#include "processing/ProcessingLog.h"
#include "processing/ProcessingViews.h"

#include <QHash>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quorvel::processing {

class ProcessingDatabase;

// The pressure unit of the file being processed.
enum class TPressureEdizm : quint8 { peiUnknown, peiBar, peiKPa };

// Settings of the processing that a host keeps between calls.
struct ProcessingSettings
{
    // Folder of the daily PRC_/AUP_ logs with a trailing slash; empty until the first log line sets it to
    // the program folder + "Log/".
    QString LogDir;
    // 0 or 1: RDT records whose check column says CRC ERR are skipped (0 also drops corrector-section
    // lines containing "CRC E"); any other value stores them.
    int ProcessCRCError = 0;
    // Date, time and decimal separators of the read-out files (never the machine's locale).
    common::FormatSettings Formats;
    // Called after every archive row a reader stores (progress of hosts, fault drills of the tools).
    std::function<void()> onRowStored;
    // The bytes the RDT reader reads of its file at a time.
    qint64 readBlockBytes = 64 * 1024;
    // The pause before a file is read again after a conflict with another writer of the database; without
    // one the event loop runs for it.
    std::function<void(int ms)> wait;
};

// The result of a reader that leaves out the records that do not decode: 0 when it left none out; 7 when the
// others are stored; 5 when no record is stored.
int SkippedRecordsResult(int stored, int skipped);

// Made afresh for every call: nothing a reader leaves here reaches the next file.
class ProcessingContext
{
public:
    ProcessingContext(ProcessingDatabase &database, ProcessingSettings &settings, ProcessingViews &views,
                      QString fileName);

    ProcessingDatabase &db;
    ProcessingSettings &settings;
    ProcessingViews &views;
    // Full name of the raw file of this call.
    const QString fileName;

    // "dd.mm.yyyy", "hh:nn:ss" and both, built from the settings' separators.
    const QString DFormat, TFormat, DTFormat;
    const common::FormatSettings &formats() const { return settings.Formats; }
    // The moment written with DTFormat.
    QString formatMoment(const QDateTime &moment) const;

    // The gas-day start found in the file (none until a reader sets it; 00:00 is a day start like any other),
    // the day starts stored with the device and the device they belong to. The entry stores the found day
    // start only with the device a reader named in this call.
    std::optional<QTime> DayStart_in_Corrector;
    std::optional<QTime> DayStart_Device;
    QTime DayStart_Program;
    std::optional<qint64> iDayStart_DevNum;
    // Loads DayStart_Device and DayStart_Program of the device (GetDayStartsFromDB) and names it.
    void loadDeviceDayStarts(qint64 devNum);

    // The corrector's gas-day start of the file is still undefined.
    bool UndefinedGasDay = false;
    TPressureEdizm _PressureEdizm = TPressureEdizm::peiUnknown;
    // The unit codes of the unit texts met so far (_sfSetUnit: the code and whether it is a pressure unit): a
    // unit is looked up once per file, not once per value.
    QHash<QString, std::pair<QString, bool>> unitCodes;

    // Back to the state before the reader ran, for a second reading of the file (the log stays).
    void restartFile();

    // A processing-log line: the day's PRC_ log, the views and the log of this call.
    void _Outlog(const QString &text, LogColour colour = LogColour::WindowText);
    // Logs a database failure and gives its result: 8, the file waits for a later pass. A conflict with another
    // writer of the database (a key it stored, a row it changed meanwhile; not the lock time-out, which has
    // waited its bound already) is noted: the entry reads the file again.
    int databaseFailure(const std::exception &error);
    void noteDatabaseFailure(const std::exception &error);
    bool conflictWithAnotherWriter = false;
    // Whether a text fits its column of the database (`table`, `column`). One that does not is logged naming
    // `what`, the text and the column, and is cut to the column when it is a name (`cut`: `text` becomes the
    // cut text), else left out; the caller counts it as left out and, for a value left out, stores none (or
    // keeps the stored one).
    bool fitText(const QString &table, const QString &column, QString &text, const QString &what, bool cut);
    // A line of the auxiliary AUP_ log.
    void auxLog(const QString &text);
    // The formatted lines of this call so far.
    const QStringList &callLogLines() const { return m_callLines; }

private:
    QStringList m_callLines;
    ProcessingLogFile m_log;
};

}  // namespace quorvel::processing
