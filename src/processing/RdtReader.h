// Reader of RDT files: the text archive files of the LIS-200 read-out. A file holds a head, one corrector
// group per device and under it sections (device data, actual counters, parameters, archives), each sealed by
// its checksum line "#(<crc>)". Only sections whose checksum verifies are stored; each is stored in a
// transaction of its own.
#pragma once

#include "processing/ProcessingContext.h"
#include "processing/RdtLines.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace quorvel::processing {

// The device of the block being processed (device data section).
struct TDEVICERecord
{
    QVariant DEVNUM, DEVTYPE, SWVERSION;
    QVariant DAYBOUND;  // "hh:00:00"
    QDateTime DT;       // time stamp of the device's rows
    QVariant PERIOD;    // archive interval in minutes
    QVariant CINT, CINAME;
    qint16 FlowNum = 0;
    // Column flags of the interval rows, cleared per file.
    bool FieldExists_DP = false, FieldExists_Tamb = false, FieldExists_Q = false, bPressureFallSensorFlag = false;
    QVariant iFlowNum;

    void clearVariants();
    // DAYBOUND as a time of day; 10:00 when the device data gave none.
    QTime dayBoundTime() const;
};

// Unit codes of the device data's unit parameters.
struct TUNITsRecord
{
    QVariant unitVS_1, unitVS_2;  // 04:3302, 24:3302 (working volume)
    QVariant unitVR_1, unitVR_2;  // 02:3302, 22:3302 (standard volume)
    QVariant unitP_1, unitP_2;    // 07:3310, 27:3310
    QVariant unitT_1, unitT_2;    // 06:3310, 26:3310
};

// Current readings of the actual counters section.
struct TACTVALRecord
{
    QVariant VSTOT_1, VSUND_1, VRTOT_1, VRUND_1, P0_1, P0MON_1, T0_1, T0MON_1;
    QVariant VSTOT_2, VSUND_2, VRTOT_2, VRUND_2, P0_2, P0MON_2, T0_2, T0MON_2;
    QVariant P1, P2, P3, P4, P5, P6, T1, T2, T3, T4;
    qint64 CorrectW = 0, CorrectN = 0, CorrectP = 0, CorrectT = 0, CorrectV = 0, CorrectU = 0;
    QVariant unitP0_1, unitP0MON_1, unitP0_2, unitP0MON_2, unitP1, unitP2, unitP3, unitP4, unitP5, unitP6;
};

// One parameter of the parameter section, and one parameter of the parameter list file.
struct RdtParamEntry
{
    QString value, unit, address;
};
struct RdtParametricEntry
{
    QString name, description, unit, address, flow;
};

struct TPARAMARC
{
    QString PADDR, PVALUE, PLABEL;
    QList<RdtParamEntry> ParametrsGrid;
    QList<RdtParametricEntry> ParametricGrid;
    int iParamFlow = 1;
    QString sCmode;
    QString sGParamSecLine;
};

struct TRdtSysVar
{
    bool _crc_checked = false;    // the checksum check of the file succeeded
    bool _bCorrWODevData = false;  // no corrector header; the device was found by the number in the name
};

class RdtReader;

// Processors of the archive sections (monthly, interval and daily, status and audit rows). The reader calls
// them inside the section's transaction; an exception fails the section (rolled back, file result 8).
class RdtArchiveSections
{
public:
    virtual ~RdtArchiveSections() = default;
    // Start of a file.
    virtual void beginFile(RdtReader &) {}
    // Stores one archive section (RdtReader::SectionData); false when the type has no processor.
    virtual bool processSection(RdtReader &, TRDTSectionType) { return false; }
    // After the last section of a device block.
    virtual void afterSections(RdtReader &) {}
    // Archive rows stored since the file began.
    virtual qint64 storedRows() const { return 0; }
};
// The archive processors the library holds.
std::unique_ptr<RdtArchiveSections> MakeRdtArchiveSections();

// Reads one RDT file; made afresh for every file.
class RdtReader
{
public:
    RdtReader(ProcessingContext &ctx, std::unique_ptr<RdtArchiveSections> archives = MakeRdtArchiveSections());

    // Result: 0 stored; 1 no group header in a device lot; 5 a checksum failed (device data) or none verified:
    // nothing stored; 6 the device is not known or its device data failed; 7 records or lines left out, the
    // rest stored; 8 a section failed and was rolled back (a lock time-out ends the file at once); 11 the file
    // is missing.
    int _sfRDTProc();

    // Checksum check: "|" + the values of the verified section types, each once and followed by "|", into
    // `crcok`; false when the device data's checksum is wrong, no section verified or the file cannot be read.
    // Each section's own check is kept by the line of its header for the section pass.
    bool CRC_ALL_File(const QString &sFile, QString &crcok);
    // One device block (its lines from the group header on, the first of them line `firstLine` of the file);
    // 0, 5, 6 or 8.
    int _sfParseCorrSection(QStringList blockLines, int firstLine = 0);
    bool _sfCheckDevInDB(qint64 iDevNum);

    // Device data.
    int _sfPrcDevicedata(TRDTSectionType arcint);
    bool CheckDevNum(const QVariant &DEVNUM);
    bool _sfCheckDevType(const QVariant &DEVTYPE);
    bool _sfCheckDevDT(const QVariant &DEVDT, bool logg);
    bool _sfInsertDev();

    // Actual counters.
    void _sfPrcACTVAL(TRDTSectionType arcint);
    void _sfInsertACTVALRow();

    // Parameter archive.
    void _sfPrcPARAMARC(TRDTSectionType arcint);
    int _sfParseParametricList(const QString &aDevType);
    QString _sfGetParamValue(const QString &PARAMADDR) const;

    ProcessingContext &ctx;

    // Per-file state.
    qint64 _devnum = -1;
    int _deviceid = -1;
    QString _devtype;
    QDateTime _devcurdatetime;
    QDateTime _devcurdatetimefile;  // invalid when the name gives none
    TRdtSysVar _sysvar;
    QString CRCOK;

    // Working records of the block being processed.
    TDEVICERecord _DevicesRec;
    TUNITsRecord _UNITsRec;
    TACTVALRecord _ACTVALRec;
    TPARAMARC _ParamArc;
    // Body of the section being processed (without its header and checksum lines).
    QStringList SectionData;
    // Records and device-data lines of the file left out (not decoded, refused, CRC errors), and sections left
    // out whole (a wrong checksum, a value they cannot be stored without).
    qint64 recordsLeftOut = 0;
    // Rows of actual values and parameters stored (the archive rows count in the archive processors).
    qint64 storedActualValues = 0, storedParameters = 0;
    // The device data's software version did not fit its column: the device rows keep the stored one.
    bool swVersionLeftOut = false;

    // Advances the progress by one step.
    void stepProgress();
    // "title (записей: n)" of the section being processed.
    void logSectionTitle(TRDTSectionType type);

private:
    // Empties the working records at the end of a block; the per-file flags stay.
    void clearBlockRecords();
    // Runs one section whole or not at all (under a savepoint); false (undone, logged) when it failed. Sections
    // share a transaction until they hold kLinesPerCommit lines, so small sections do not each cost a commit and
    // the statements of a long archive are not prepared again in a new transaction.
    // A lock time-out is raised.
    bool runSection(TRDTSectionType type, const std::function<void()> &process);
    static constexpr qint64 kLinesPerCommit = 20000;

    // The sections of a block that follows an "[Application]" head inside the file: left out, and said.
    void leaveOutSectionsAfterHead(const QStringList &block, int firstLine);
    // The check of a section by its own checksum line, and why a section is not verified.
    enum class SectionCheck { Verified, Wrong, NoChecksum, Unreadable, NotComputed, SeveralChecksums, Unmatched };
    static QString unverifiedText(SectionCheck check);
    // The check of the section whose header is that line of the file (Unmatched when the check met none there).
    SectionCheck sectionCheck(int fileLine) const;
    // Logs the cut the file was finished with and counts each cut as left out.
    void tellCutOff();

    std::unique_ptr<RdtArchiveSections> m_archives;
    // The checks of the file's sections by the line of their header.
    QHash<int, SectionCheck> m_sectionChecks;
    qint64 m_uncommittedLines = 0;
    int m_progress = 0;
    int m_progressMax = 0;
};

// Block list of lines first..end: "b1;c1;e1|b2;c2;e2|..." where block j starts at its group header bj (group
// code cj) and ends at ej.
QString RdtBlockList(const QStringList &lines, int first, int end);

// The reader as the entry calls it.
int _sfRDTProc(ProcessingContext &ctx);

}  // namespace quorvel::processing
