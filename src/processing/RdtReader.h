// Reader of RDT files: the text archive files of the LIS-200 read-out. A file holds a head, one corrector
// group per device and under it sections (device data, actual counters, parameters, archives), each sealed by
// its checksum line "#(<crc>)". Only sections whose checksum verifies are stored; each is stored whole or not at
// all. The file is never held whole: the checksum check reads it once, a section at a time, and keeps where its
// headers stand; then each section is read again, verified on the bytes read, stored and let go.
#pragma once

#include "common/Win1251Lines.h"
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
    // Each section's own check is kept by the line of its header for the section pass, with where the text it
    // verified stands, and the file stays open for that pass.
    bool CRC_ALL_File(const QString &sFile, QString &crcok);
    // One device block: lines `first` to `last` of the file checked last, its group header first; 0, 5, 6 or 8.
    int _sfParseCorrSection(int first, int last);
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
    common::Win1251Lines SectionData;
    // Records and device-data lines of the file left out (not decoded, refused, CRC errors), and sections left
    // out whole (a wrong checksum, a value they cannot be stored without).
    qint64 recordsLeftOut = 0;
    // Rows of actual values and parameters stored (the archive rows count in the archive processors).
    qint64 storedActualValues = 0, storedParameters = 0;
    // The device data's software version did not fit its column: the device rows keep the stored one.
    bool swVersionLeftOut = false;

    // The check of a section by its own checksum line, and why a section is not verified.
    enum class SectionCheck { Verified, Wrong, NoChecksum, Unreadable, NotComputed, SeveralChecksums, Unmatched };
    // The checks of the file's sections by the line of their header (CRC_ALL_File).
    const QHash<int, SectionCheck> &sectionChecks() const { return m_sectionChecks; }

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
    // `lines`: the lines the section held.
    bool runSection(TRDTSectionType type, qsizetype lines, const std::function<void()> &process);
    static constexpr qint64 kLinesPerCommit = 20000;

    // The sections of a block (lines `first` to `last`) that follows an "[Application]" head inside the file:
    // left out, and said.
    void leaveOutSectionsAfterHead(int first, int last);
    static QString unverifiedText(SectionCheck check);
    // The check of the section whose header is that line of the file (Unmatched when the check met none there).
    SectionCheck sectionCheck(int fileLine) const;
    // Logs the cut the file was finished with and counts each cut as left out.
    void tellCutOff();

    // One element of the checksum check: the file's text (with "*[" read as "[") split at CR LF "[" as Splitt
    // splits it. `from`: the file offset of its first byte; `starsBefore`: the places of the element before
    // which a "*" of "*[" was dropped.
    struct CheckElement
    {
        QByteArray text;
        int line = 0;
        qint64 from = 0;
        QList<qsizetype> starsBefore;
    };
    // Checks one element; false when the check ends there (the device data's checksum is wrong).
    bool checkElement(const CheckElement &element, QString &crcok);

    // A line of the file the check met: a group header (its code), a section header (its type) or a line of a
    // device number or type.
    struct LineMark
    {
        int line = 0;
        qint64 offset = 0;
        int code = 0;
    };
    void markLine(QByteArrayView bytes, int line, qint64 offset);
    // The file offset of a line; the file's size past its last line.
    qint64 offsetOfLine(int line);
    // The text of the line at that offset.
    QString lineAt(qint64 offset);
    // The body of the section whose header is line `header` and whose last line is `end` (lines holding
    // "CRC E" left out when the settings say so; without its header, its last line and the checksum line
    // before it). False (nothing read) when the text the check verified no longer gives its checksum.
    bool readSection(int header, int end, common::Win1251Lines &body);
    // The lines of `first` to `last` the settings leave out ("CRC E").
    int crcErrorLinesIn(int first, int last) const;

    std::unique_ptr<RdtArchiveSections> m_archives;
    // The checks of the file's sections by the line of their header.
    QHash<int, SectionCheck> m_sectionChecks;
    // The text each verified section was verified on: the file's bytes `from` to `to` (with "*[" read as "[")
    // after a "[" when `bracket`, in checksum form `form` of `expected`.
    struct VerifiedText
    {
        qint64 from = 0, to = 0;
        bool bracket = false;
        int form = -1;
        quint32 expected = 0;
    };
    QHash<int, VerifiedText> m_verifiedTexts;
    // What the check kept of the file: its lines, size, headers and device lines, the lines holding "CRC E"
    // (any letter case), and every marked line by its line.
    int m_lineCount = 0;
    qint64 m_fileSize = 0;
    QList<LineMark> m_groups, m_sections, m_deviceLines, m_marks;
    QList<int> m_crcErrorLines;
    // The file the check read, kept open for the sections' pass.
    std::unique_ptr<common::InputFileReader> m_file;
    qint64 m_uncommittedLines = 0;
    int m_progress = 0;
    int m_progressMax = 0;
};

// Block list of lines first..end: "b1;c1;e1|b2;c2;e2|..." where block j starts at its group header bj (group
// code cj) and ends at ej.
QString RdtBlockList(const QStringList &lines, int first, int end);
// The same of the group headers (line, code) in file order.
QString RdtBlockList(const QList<std::pair<int, int>> &headers, int first, int end);

// The reader as the entry calls it.
int _sfRDTProc(ProcessingContext &ctx);

}  // namespace quorvel::processing
