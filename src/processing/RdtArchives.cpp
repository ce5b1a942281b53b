/*
 * Turns the archive sections of an RDT file into database rows. processSection picks the
 * interval/daily, monthly, status or audit reader by section type; it maps header addresses to
 * columns, checks the records one by one and hands them to an upsert batch, whose callbacks count
 * stored rows and which is flushed at the section's end. Database errors leave the section, while
 * other errors of a record are logged and passed over. beginFile must run first, because the
 * interval and daily sections widen the date span it resets, and afterSections computes the
 * increments of both flows over that span.
 */
#include "processing/RdtArchives.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"
#include "common/UpsertBatch.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/UnitConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

// Rows are replaced by their key, several rows per round trip (ProcessingDatabase::upsert).
// The plan is given: an index made on an empty table keeps a selectivity of 0, and the engine then reads the
// date range of every device (INT260_IDX2) rather than the device's own records.
const QString kSelectInt260All = u"SELECT GlNum, DevDate, VolStTot, VolRTot, Temp, Pres, StAE FROM Int260 "
                                 u"WHERE DevNum = :pDN AND FlowNum = :pFN "
                                 u"AND DevDate BETWEEN :pMinDate AND :pMaxDate PLAN (INT260 INDEX (INT260_IDX4)) "
                                 u"ORDER BY DevDate, GlNum"_s;

common::IBQuery &statement(ProcessingContext &ctx, const QString &name, const QString &sql)
{
    // The SQL is registered at the first use of a name. Later calls get the statement already held
    // under it, so one name must stand for one SQL text.
    if (!ctx.db.hasStatement(name))
        ctx.db.addStatement(name, sql);
    return ctx.db.statement(name);
}

void bind(common::IBQuery &q, std::initializer_list<std::pair<const char *, QVariant>> values)
{
    for (const auto &[name, value] : values)
        SetParamByName(q, QString::fromLatin1(name), value);
}

bool isNull(const QVariant &v)
{
    // An invalid variant counts as null, so a value that was never set and a database Null are
    // treated alike.
    return !v.isValid() || v.isNull();
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Alternatives are parted by "|" and compared as whole strings, so "0019:0161_3" and "0019:0161"
// are two different addresses. GLNUM has no entry here and STP an empty one, because
// ArchiveFieldColumns adds both once it knows the device line.
const ArchiveAddressTable &dayIntAddresses()
{
    static const ArchiveAddressTable kTable{
        {u"STP"_s, {}},  // by device line, below
        {u"ARCNUM"_s, u"0007:0A20|0027:0A20|0003:0A20|0023:0A20"_s},
        {u"DEVDATE"_s, u"0001:0400"_s},
        {u"VSTOT"_s, u"0002:0302|0022:0302"_s},
        {u"VSUND"_s, u"0002:0300|0022:0300"_s},
        {u"VRTOT"_s, u"0004:0302|0024:0302|0001:0202"_s},
        {u"VRUND"_s, u"0004:0300|0024:0300"_s},
        {u"P0"_s, u"0035:0161|0075:0161|0019:0161_3|0019:0161|0059:0161"_s},
        {u"P1"_s, u"0033:0161|0028:0161"_s},
        {u"P2"_s, u"0073:0161|0068:0161|0007:0210_1"_s},
        {u"P3"_s, u"0039:0161|0030:0161"_s},
        {u"P4"_s, u"0079:0161|0070:0161"_s},
        {u"P5"_s, u"0040:0161|0031:0161"_s},
        {u"P6"_s, u"0080:0161|0071:0161"_s},
        {u"T0"_s, u"0034:0161|0074:0161|0015:0161_3|0015:0161|0055:0161"_s},
        {u"T1"_s, u"0032:0161|0027:0161"_s},
        {u"T2"_s, u"0072:0161|0067:0161|0008:0210_1"_s},
        {u"T3"_s, u"0038:0161|0029:0161"_s},
        {u"T4"_s, u"0078:0161|0069:0161"_s},
        {u"SYSEVENT"_s, u"0007:0A22|0027:0A22|0003:0A22|0023:0A22"_s},
        {u"STSYS"_s, u"0002:0100"_s},
        {u"STVS"_s, u"0002:0110|0022:0110"_s},
        {u"STVR"_s, u"0004:0110|0024:0110"_s},
        {u"STT"_s, u"0006:0110|0026:0110"_s},
        {u"KCOMPRESS"_s, u"0023:0161|0036:0161|0023:0161_3|0076:0161|0063:0161"_s},
        {u"KCORRECT"_s, u"0025:0161|0037:0161|0025:0161_3|0077:0161|0065:0161"_s},
        {u"CRCERR"_s, u"0003:0A21|0007:0A21|0023:0A21|0027:0A21"_s},
    };
    return kTable;
}

const ArchiveAddressTable &monAddresses()
{
    static const ArchiveAddressTable kTable{
        {u"MONDATE"_s, u"0001:0400"_s},
        {u"VSTOT"_s, u"0002:0302|0022:0302"_s},
        {u"VSUND"_s, u"0002:0300|0022:0300"_s},
        {u"VRTOT"_s, u"0004:0302|0024:0302|0001:0202"_s},
        {u"VRUND"_s, u"0004:0300|0024:0300"_s},
        {u"PMON"_s, u"0020:0161|0060:0161|0007:0315"_s},
        {u"TMON"_s, u"0016:0161|0056:0161|0008:0315"_s},
        {u"CRCERR"_s, u"0007:0A21|0001:0A21|0002:0A21|0022:0A21|0021:0A21"_s},
    };
    return kTable;
}

const ArchiveAddressTable &sysstatAddresses()
{
    static const ArchiveAddressTable kTable{
        {u"GLNUM"_s, u"0001:01F8"_s},
        {u"ARCNUM"_s, u"0004:0A20"_s},
        {u"DEVDATE"_s, u"0001:0400"_s},
        {u"SYSEVENT"_s, u"0004:0A22"_s},
        {u"CRCERR"_s, u"0004:0A21"_s},
    };
    return kTable;
}

const ArchiveAddressTable &auditAddresses()
{
    static const ArchiveAddressTable kTable{
        {u"GLNUM"_s, u"0001:01F8"_s},
        {u"ARCNUM"_s, u"0005:0A20"_s},
        {u"DEVDATE"_s, u"0001:0400"_s},
        {u"ADDR"_s, u"0005:0810|0001:0810"_s},
        {u"OLDVAL"_s, u"0005:0811|0001:0811"_s},
        {u"NEWVAL"_s, u"0005:0812|0001:0812"_s},
        {u"LOCK1"_s, u"0001:0170"_s},
        {u"LOCK2"_s, u"0002:0170"_s},
        {u"LOCK3"_s, u"0003:0170"_s},
        {u"LOCK4"_s, u"0004:0170"_s},
        {u"CRCERR"_s, u"0005:0A21"_s},
    };
    return kTable;
}

// The state of one archive section: its title, header, field description and record lines.
struct Section
{
    Section(RdtReader &r, ProcessingContext &c, TRDTSectionType t) : reader(r), ctx(c), type(t) {}

    // The reader and the context are held by reference and must outlive the section object.
    RdtReader &reader;
    ProcessingContext &ctx;
    TRDTSectionType type;
    QString title;
    QStringList header;
    // Field entries such as "VSTOT$D$4" (name, kind, column), joined by openSection. Values can be
    // read from a record only after it has been built.
    QString recStr;
    common::Win1251Lines lines;
    // Set at the end of openSection; it widens the expected record length and relaxes the checks
    // for required fields.
    bool bk = false;
    // Counted before a record is parsed, so rejected and unreadable ones are included.
    // flushSection takes the number of records left out from it.
    int records = 0;  // record lines met

    QVariant val(const QString &field, const QStringList &record) const
    {
        return GetVal(field, recStr, record, ctx.formats());
    }
};

// "BK-G4_TC" and "BK-G6_TC": gas meters with one value more per record than the header has columns.
bool isBkMeter(const RdtReader &reader)
{
    // The type held by the reader goes before the one in the device record, which serves only when
    // the first is empty.
    const QString type = reader._devtype.isEmpty() ? reader._DevicesRec.DEVTYPE.toString() : reader._devtype;
    return type == u"BK-G4_TC" || type == u"BK-G6_TC";
}

QString deviceType(const RdtReader &reader)
{
    return reader._devtype.isEmpty() ? reader._DevicesRec.DEVTYPE.toString() : reader._devtype;
}

// Emptiness check, count line and header; false when the section holds no records. The fields' columns are
// found by the header's source addresses as the AGR reader finds them (ArchiveFieldColumns); a column found
// replaces a preset one ("ARCNUM$I$1" of the BK gas meters).
bool openSection(Section &s, const QString &fieldList, ArchiveKind kind, bool tcLine = false,
                 const std::function<void(QStringList &)> &extra = {})
{
    s.title = SectionRDTTypeByInt(int(s.type));
    s.lines = s.reader.SectionData;
    // The no-records mark may follow the header, so the second and third lines are tested here and
    // the first one below. The bounds check lets a section of one or two lines through.
    for (int i : {1, 2}) {
        if (i < s.lines.size() && s.lines.at(i).contains(u"(#0103)")) {
            s.ctx._Outlog(s.title + u" (записей нет)"_s);
            return false;
        }
    }
    if (s.lines.isEmpty() || s.lines.at(0).trimmed().contains(u"(#0103)")) {
        s.ctx._Outlog(s.title + u" (записей нет)"_s);
        return false;
    }
    // The header is still in the list at this point, hence the minus one: 25 lines are announced
    // as 24 records. Blank lines are part of this number, though forEachRecord skips them later.
    s.ctx._Outlog(s.title + u" (записей: "_s + QString::number(s.lines.size() - 1) + u')');
    s.header = BracketsLineToArray(s.lines.takeFirst());
    QStringList fields = fieldList.split(u'|');
    const QHash<QString, int> columns = ArchiveFieldColumns(kind, s.header, tcLine);
    // With VSTOT found in column 4, "VSTOT$D$X" becomes "VSTOT$D$4". An entry whose address is not
    // in the header stays as it was given.
    for (QString &entry : fields)
        if (const auto it = columns.constFind(entry.section(u'$', 0, 0)); it != columns.constEnd())
            entry = entry.section(u'$', 0, 1) + u'$' + QString::number(*it);
    // The callback sees the entries with their final columns, before they are joined into one
    // string.
    if (extra)
        extra(fields);
    s.recStr = RetResStr(fields);
    s.bk = isBkMeter(s.reader);
    return true;
}

// The column check of a record; logs and gives false for a record of the wrong length.
bool columnsMatch(const Section &s, const QStringList &record, int i, bool titled)
{
    // The length must match exactly: under a header of 12 columns a record needs 12 values, or 13
    // for a BK meter. Without this check a shifted record would put values into the wrong fields.
    if (record.size() == s.header.size() + (s.bk ? 1 : 0))
        return true;
    if (titled && !s.bk)
        s.ctx._Outlog(s.title + u" кол-во столбцов в заголовке и в данных отличается, строка : "_s
                      + QString::number(i));
    else
        s.ctx._Outlog(u"Кол-во столбцов в заголовке и в данных отличается, строка : "_s + QString::number(i));
    return false;
}

// Runs `row` for every non-empty record line; a failing line is logged and passed over.
void forEachRecord(Section &s, const std::function<void(const QStringList &, int)> &row)
{
    for (int i = 0; i < s.lines.size(); ++i) {
        const QString line = s.lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        // Counting comes before parsing, so a record whose parsing throws still shows up among
        // those left out.
        ++s.records;
        try {
            row(BracketsLineToArray(line), i);
        } catch (const common::FirebirdError &) {
            throw;  // a database failure fails the section
        } catch (const std::exception &e) {
            s.ctx._Outlog(u"Ошибка(1): "_s + errorText(e));
        }
    }
}

void rowStored(ProcessingContext &ctx, RdtArchiveProcessors &owner)
{
    ++owner.rowsStored;
    // The callback is optional; calling an empty std::function would throw.
    if (ctx.settings.onRowStored)
        ctx.settings.onRowStored();
}

// The writer of a section's rows: a stored row counts, a refused one is logged with `failure` and passed over.
common::UpsertBatch &sectionWriter(ProcessingContext &ctx, RdtArchiveProcessors &owner, const QString &name,
                                   const std::function<void(const QString &)> &failure)
{
    common::UpsertBatch &batch = ctx.db.upsert(name);
    // The callbacks are set anew for each section, because the batch is looked up by name and may
    // have served an earlier one. Context and owner are captured by reference and must live as
    // long as rows can still be sent; the failure handler is copied, since the argument may be a
    // temporary.
    batch.onStored = [&ctx, &owner](int) {
        ctx.views.processEvents();
        rowStored(ctx, owner);
    };
    batch.onFailed = [failure](int, const QString &error) { failure(error); };
    return batch;
}

// Sends the rows a section still holds; they belong to the section's transaction. The records of the section
// that no stored row came of (`storedBefore`: the file's stored rows when the section began) count as left out.
void flushSection(Section &s, RdtArchiveProcessors &owner, qint64 storedBefore, common::UpsertBatch *batch)
{
    // There is no batch when the section failed before its writer was chosen.
    if (batch) {
        try {
            batch->flush();
        } catch (const common::FirebirdError &) {
            throw;  // a database failure fails the section
        } catch (const std::exception &e) {
            s.ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
        }
    }
    // This has to follow the flush, because rows sent there raise rowsStored too. With 100 records
    // met and 96 rows stored since the section began, 4 are added. The lower bound of 0 keeps the
    // total from shrinking.
    s.reader.recordsLeftOut += std::max<qint64>(0, s.records - (owner.rowsStored - storedBefore));
}

bool crcSkipped(ProcessingContext &ctx, const QVariant &crcErr, int i, const QString &separator)
{
    // Settings 0 and 1 both drop a record marked with a CRC error; with another setting it goes on
    // to be stored. Callers turn a missing mark into 0 first, so it counts as no error.
    if (crcErr.toInt() == 1 && (ctx.settings.ProcessCRCError == 0 || ctx.settings.ProcessCRCError == 1)) {
        ctx._Outlog(u"CRC Error, строка"_s + separator + QString::number(i));
        return true;
    }
    return false;
}

QVariant floatOf(const QVariant &v)
{
    // A number already converted is passed on unchanged, without a round trip through text that
    // could cost digits. Null stays null and is not turned into 0.
    if (v.typeId() == QMetaType::Double)
        return v;
    return isNull(v) ? QVariant() : common::EnsureStrToVarFloat(v.toString());
}

qint32 intOf(const QVariant &v)
{
    // A null value gives an empty text, which is no integer, so it throws as well. The readers
    // rely on this to reject records without a required number, even where their own null checks
    // are waived.
    bool ok = false;
    const qint32 n = v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw common::ConversionError(u"Неправильное целое: '"_s + v.toString() + u'\'');
    return n;
}

// Interval, daily and monthly records of one section.
class DayIntSection
{
public:
    DayIntSection(RdtReader &reader, RdtArchiveProcessors &owner, TRDTSectionType type)
        : m_s(reader, reader.ctx, type), m_owner(owner)
    {
    }

    void run()
    {
        ProcessingContext &ctx = m_s.ctx;
        const qint64 storedBefore = m_owner.rowsStored;
        const QString dev = deviceType(m_s.reader);
        // This is a substring search in the list of types. The empty type is ruled out first
        // because an empty string is contained in any string and would count as a TC device.
        const bool tcLine = !dev.isEmpty() && u"TC210 TC215 TC220 TK220 ОРН-TK12"_s.contains(dev);
        const QString fieldList =
            u"GLNUM$I$X|ARCNUM$I$X|DEVDATE$T$X|VSTOT$D$X|VSUND$D$X|VRTOT$D$X|VRUND$D$X|P0$D$X|P1$D$X|P2$D$X|"
            u"P3$D$X|P4$D$X|P5$D$X|P6$D$X|T0$D$X|T1$D$X|T2$D$X|T3$D$X|T4$D$X|SYSEVENT$S$X|STSYS$S$X|STVR$S$X|"
            u"STVS$S$X|STP$S$X|STT$S$X|KCORRECT$D$X|KCOMPRESS$D$X|CRCERR$C$X"_s;
        try {
            const bool any = openSection(m_s, fieldList, ArchiveKind::DayInt, tcLine, [&](QStringList &fields) {
                m_eventColumn = -1;
                // The event's column is remembered so that the raw record can be changed before
                // its fields are read.
                for (const QString &f : fields)
                    if (f.startsWith(u"SYSEVENT$"))
                        m_eventColumn = f.section(u'$', 2).toInt();
            });
            if (!any)
                return;
            // The section number gives both table and flow. 3 and 23 are interval records and the
            // rest go to the daily table; numbers above 20 belong to flow 2, so 27 holds daily
            // records of flow 2.
            const int arc = int(m_s.type);
            const bool interval = arc == 3 || arc == 23;
            m_flow = arc > 20 ? 2 : 1;
            // Both tables take the same values in the same order; the interval rows three more.
            m_batch = &sectionWriter(ctx, m_owner, interval ? u"Int260"_s : u"DailyValues"_s, [&ctx](const QString &) {
                ctx._Outlog(u"Ошибка записи в DailyInt"_s, LogColour::Red);
            });
            m_interval = interval;
            // The record is taken by value, because its event text may be replaced below.
            forEachRecord(m_s, [&](QStringList record, int i) {
                // An unfinished interval record (event 0x8103) is stored as a regular one; 0x8103 is the
                // daily record's own event.
                if (m_interval && m_eventColumn >= 0 && m_eventColumn < record.size()
                    && record.at(m_eventColumn).trimmed().compare(u"0x8103"_s, Qt::CaseInsensitive) == 0)
                    record[m_eventColumn] = u"0x8104"_s;
                if (!columnsMatch(m_s, record, i, false))
                    return;
                readRecord(record);
                TDEVICERecord &d = m_s.reader._DevicesRec;
                // These device flags stay set for the records that follow. They are raised after
                // readRecord and before insertRow, which uses them to choose between a value, 0.0
                // and Null for the pressure drop and the ambient temperature.
                if (dev == u"EK270" || dev == u"ЭK270" || dev == u"ОРН-ЭK22") {
                    d.FieldExists_DP = true;
                    if (!isNull(m_rec[u"P2"_s]))
                        d.bPressureFallSensorFlag = true;
                    if (!isNull(m_rec[u"T2"_s]))
                        d.FieldExists_Tamb = true;
                }
                const QVariant date = m_rec[u"DEVDATE"_s];
                // The span grows with each dated record that has the right length, before
                // insertRow decides whether the record is stored. Sections of both flows widen the
                // same span.
                if (!isNull(date)) {
                    const QDateTime at = date.toDateTime();
                    if (!m_owner.BegTableDate.isValid() || at < m_owner.BegTableDate)
                        m_owner.BegTableDate = at;
                    if (!m_owner.EndTableDate.isValid() || at > m_owner.EndTableDate)
                        m_owner.EndTableDate = at;
                }
                m_s.reader.stepProgress();
                insertRow(i);
            });
        } catch (const common::FirebirdError &) {
            throw;  // a database failure fails the section
        } catch (const std::exception &e) {
            ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
        }
        // Placed after the handlers so that rows collected before a logged error are still sent
        // and the records left out are counted. A section without records has returned earlier.
        flushSection(m_s, m_owner, storedBefore, m_batch);
    }

private:
    // Each field read through its own description entry, resolved once per section.
    void readRecord(const QStringList &record)
    {
        // Filled at the first record. The columns do not change within a section, so the later
        // records spare the search through the description.
        if (m_fields.isEmpty())
            for (const QString &f : m_s.recStr.split(u'|', Qt::SkipEmptyParts))
                m_fields.append({f.section(u'$', 0, 0), ResolveRdtField(f.section(u'$', 0, 0), f + u'|')});
        const common::FormatSettings &formats = m_s.ctx.formats();
        // Each described field is written again for every record, even with null. insertRow
        // converts values in place in m_rec, so a field left over from the previous record would
        // be converted twice.
        for (const auto &[name, field] : m_fields)
            m_rec[name] = RdtFieldValue(field, record, formats);
    }

    QVariant pressure(const QVariant &value, const QVariant &unit)
    {
        // Without a unit the value is kept as it came. The message appears once per section and
        // only when there is a pressure to speak of; otherwise a long archive would repeat it for
        // each field of each record.
        if (isNull(unit)) {
            if (!isNull(value) && !m_unitMissingLogged) {
                m_s.ctx._Outlog(u"Единица давления не задана, давление записано без пересчета: "_s + m_s.title);
                m_unitMissingLogged = true;
            }
            return value;
        }
        return Convert2BarOrCel(m_s.ctx, value, unit);
    }

    void insertRow(int i)
    {
        ProcessingContext &ctx = m_s.ctx;
        RdtReader &r = m_s.reader;
        auto &f = m_rec;
        try {
            if (isNull(f[u"CRCERR"_s]))
                f[u"CRCERR"_s] = 0;
            // Number, archive number and date are required of all devices. Event and system status
            // are not asked of BK meters, whose rows are stored with a Null event.
            if (isNull(f[u"GLNUM"_s]) || isNull(f[u"ARCNUM"_s]) || isNull(f[u"DEVDATE"_s])
                || (!m_s.bk && (isNull(f[u"SYSEVENT"_s]) || isNull(f[u"STSYS"_s])))) {
                ctx._Outlog(u"Не удалось разобрать строку: "_s + QString::number(i));
                return;
            }
            if (crcSkipped(ctx, f[u"CRCERR"_s], i, u": "_s))
                return;
            // An event code its column cannot hold: the record is left out, and said.
            if (QString event = f[u"SYSEVENT"_s].toString();
                !m_s.bk && !ctx.fitText(m_interval ? u"INT260"_s : u"DAILYVALUES"_s, u"STAE"_s, event,
                                    u"Код события записи "_s + QString::number(i), false))
                return;
            const QVariant unitP1 = r._UNITsRec.unitP_1;
            // P2, P4 and P6 have a unit of their own only when the reader's type is found in
            // "EK290"; otherwise unitP_1 serves all pressures. The empty type is excluded apart,
            // since the search would find it too.
            const QVariant unitP2 = u"EK290"_s.contains(r._devtype) && !r._devtype.isEmpty() ? r._UNITsRec.unitP_2
                                                                                              : unitP1;
            static const QString kPressures1[] = {u"P0"_s, u"P1"_s, u"P3"_s, u"P5"_s},
                                 kPressures2[] = {u"P2"_s, u"P4"_s, u"P6"_s},
                                 kTemperatures[] = {u"T0"_s, u"T1"_s, u"T2"_s, u"T3"_s, u"T4"_s};
            // The results go back into m_rec, so the value list below and the extra columns at its
            // end take converted pressures and temperatures from the same place.
            for (const QString &p : kPressures1)
                f[p] = pressure(f[p], unitP1);
            for (const QString &p : kPressures2)
                f[p] = pressure(f[p], unitP2);
            for (const QString &t : kTemperatures)
                f[t] = Convert2BarOrCel(ctx, f[t], u"T"_s);
            const qint64 stSys = common::CorrectorStatusStrToInt(f[u"STSYS"_s].toString());
            // A status the record does not give is stored as 0, meaning that no bit is set, and
            // not as Null.
            auto mask = [&](const char *name) -> qint64 {
                const QVariant v = f[QLatin1String(name)];
                return isNull(v) ? 0 : common::CorrectorStatusStrToInt(v.toString());
            };
            r._DevicesRec.iFlowNum = m_flow;

            const bool bk = m_s.bk;
            auto num = [](const QVariant &v) { return isNull(v) ? QVariant() : QVariant(v.toDouble()); };
            auto extra = [&](const QString &name) {
                const QVariant v = f[name];
                return isNull(v) ? QVariant() : QVariant(common::EnsureStrToFloat(v.toString()));
            };
            QVariant kcompress = bk ? QVariant() : QVariant(common::EnsureStrToFloat(f[u"KCOMPRESS"_s].toString()));
            if (m_interval && !bk && isNull(f[u"KCOMPRESS"_s]))
                kcompress = 0.0;
            // The batch takes values by position, so their order and number are fixed. These 19
            // are common to both tables; interval rows add 3 and both add the 10 extra readings,
            // which makes 32 values for an interval row and 29 for a daily one.
            QVariantList values{
                r._DevicesRec.DEVNUM.toLongLong(),
                m_flow,
                f[u"DEVDATE"_s].toDateTime(),
                floatOf(f[u"VSTOT"_s]),
                floatOf(f[u"VSUND"_s]),
                floatOf(f[u"VRTOT"_s]),
                floatOf(f[u"VRUND"_s]),
                bk ? QVariant() : num(f[u"T0"_s]),
                bk ? QVariant() : num(f[u"P0"_s]),
                bk ? QVariant() : f[u"SYSEVENT"_s].toString(),
                stSys,
                mask("STVR"),
                mask("STVS"),
                mask("STP"),
                mask("STT"),
                bk ? QVariant() : QVariant(common::EnsureStrToFloat(f[u"KCORRECT"_s].toString())),
                kcompress,
                intOf(f[u"GLNUM"_s]),
                intOf(f[u"ARCNUM"_s]),
            };
            // The values in the order of the table's columns.
            if (m_interval) {
                const TDEVICERecord &d = r._DevicesRec;
                QVariant fall, amb;
                // Three outcomes: Null when the device has no such field, the reading of P2 when
                // it has one, and 0.0 when the field exists but this record has no reading or no
                // sensor has been seen yet.
                if (d.FieldExists_DP)
                    fall = d.bPressureFallSensorFlag && !isNull(f[u"P2"_s]) ? QVariant(f[u"P2"_s].toDouble())
                                                                            : QVariant(0.0);
                if (d.FieldExists_Tamb)
                    amb = num(common::Convert2Celsius(f[u"T2"_s]));
                values << fall << amb << QVariant();
            }
            static const QString kExtras[] = {u"P1"_s, u"P2"_s, u"P3"_s, u"P4"_s, u"P5"_s,
                                              u"P6"_s, u"T1"_s, u"T2"_s, u"T3"_s, u"T4"_s};
            // The readings missing from a record are added as Null rather than left out, which
            // would shift the ones after them.
            for (const QString &p : kExtras)
                values << extra(p);
            m_batch->add(values, i);
        } catch (const common::FirebirdError &) {
            throw;  // a database failure fails the section
        } catch (const std::exception &e) {
            ctx._Outlog(u"Ошибка: "_s + errorText(e));
        }
    }

    Section m_s;
    RdtArchiveProcessors &m_owner;
    // Values of the current record by field name; readRecord fills it and insertRow changes it in
    // place.
    QHash<QString, QVariant> m_rec;
    QList<std::pair<QString, RdtField>> m_fields;
    // Stays null until openSection has found records and the table is known; flushSection accepts
    // null.
    common::UpsertBatch *m_batch = nullptr;
    int m_flow = 1;
    int m_eventColumn = -1;
    bool m_interval = true;
    bool m_unitMissingLogged = false;
};

void monthlySection(RdtReader &reader, RdtArchiveProcessors &owner, TRDTSectionType type)
{
    Section s(reader, reader.ctx, type);
    ProcessingContext &ctx = reader.ctx;
    common::UpsertBatch *batch = nullptr;
    const qint64 storedBefore = owner.rowsStored;
    try {
        if (!openSection(s, u"MONDATE$T$X|VSTOT$D$X|VSUND$D$X|VRTOT$D$X|VRUND$D$X|PMON$D$X|TMON$D$X|CRCERR$C$X"_s,
                         ArchiveKind::Monthly))
            return;
        const int arc = int(type);
        const int flow = arc > 20 ? 2 : 1;
        // Sections 1 and 21 hold the monthly volumes, the others the mean values. BK meters give
        // both in one record and have a table of their own, so a row has 3 key values plus 4
        // volumes, 2 means or, for BK, all 6.
        const bool volumes = arc == 1 || arc == 21;
        common::UpsertBatch &q =
            sectionWriter(ctx, owner, s.bk ? u"MonAll"_s : volumes ? u"MonVolumes"_s : u"MonMeans"_s,
                          [&ctx](const QString &error) { ctx._Outlog(u"Ошибка: "_s + error); });
        batch = &q;
        bool unitMissingLogged = false;
        forEachRecord(s, [&](const QStringList &record, int i) {
            if (!columnsMatch(s, record, i, false))
                return;
            QVariant monDate = s.val(u"MONDATE"_s, record);
            QVariant pmon, tmon;
            // BK records are read at fixed places here, temperature in column 8 and pressure in
            // column 9, not by header address. value() keeps a shorter record from being read past
            // its end.
            if (s.bk) {
                pmon = record.value(9);
                tmon = record.value(8);
            } else {
                pmon = s.val(u"PMON"_s, record);
                tmon = s.val(u"TMON"_s, record);
            }
            QVariant crc = s.val(u"CRCERR"_s, record);
            reader.stepProgress();
            try {
                if (isNull(crc))
                    crc = 0;
                if (isNull(monDate)) {
                    ctx._Outlog(u"Не удалось разобрать строку (MONDATE=NULL): "_s + QString::number(i));
                    return;
                }
                if (crcSkipped(ctx, crc, i, u" : "_s))
                    return;
                const QVariant unitP1 = reader._UNITsRec.unitP_1;
                // The rule is the one of the interval records: without a unit the pressure is
                // stored unconverted and this is said once per section.
                if (isNull(unitP1)) {
                    if (!isNull(pmon) && !unitMissingLogged) {
                        ctx._Outlog(u"Единица давления не задана, давление записано без пересчета: "_s + s.title);
                        unitMissingLogged = true;
                    }
                } else {
                    pmon = Convert2BarOrCel(ctx, pmon, unitP1);
                }
                tmon = Convert2BarOrCel(ctx, tmon, u"T"_s);
                // A missing mean becomes 0.0 in a volume section. This matters for BK rows, which
                // store the means as well and would otherwise be rejected by the null check below.
                if (volumes) {
                    if (isNull(pmon))
                        pmon = 0.0;
                    if (isNull(tmon))
                        tmon = 0.0;
                }
                auto fl = [](const QVariant &v) { return common::EnsureStrToVarFloat(v.toString()); };
                QVariantList values{reader._DevicesRec.DEVNUM.toLongLong(), flow, monDate.toDateTime()};
                if (volumes || s.bk)
                    values << fl(s.val(u"VRTOT"_s, record)) << fl(s.val(u"VRUND"_s, record))
                           << fl(s.val(u"VSTOT"_s, record)) << fl(s.val(u"VSUND"_s, record));
                if (!volumes || s.bk) {
                    // A row of means needs both values. If one is missing, the exception ends in
                    // the handler below, which logs the record, and the section goes on with the
                    // next one.
                    const QVariant p = fl(pmon), t = fl(tmon);
                    if (isNull(p) || isNull(t))
                        throw common::ConversionError(u"Неправильное дробное: ''"_s);
                    values << p << t;
                }
                q.add(values, i);
            } catch (const common::FirebirdError &) {
                throw;  // a database failure fails the section
            } catch (const std::exception &e) {
                ctx._Outlog(u"Ошибка: "_s + errorText(e));
            }
        });
    } catch (const common::FirebirdError &) {
        throw;  // a database failure fails the section
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
    }
    flushSection(s, owner, storedBefore, batch);
}

void sysstatSection(RdtReader &reader, RdtArchiveProcessors &owner, TRDTSectionType type)
{
    Section s(reader, reader.ctx, type);
    ProcessingContext &ctx = reader.ctx;
    common::UpsertBatch *batch = nullptr;
    const qint64 storedBefore = owner.rowsStored;
    try {
        // For BK meters the archive number is preset to column 1, so it can be read even when no
        // header address points to it.
        const QString fields = isBkMeter(reader) ? u"GLNUM$I$X|ARCNUM$I$1|DEVDATE$T$X|SYSEVENT$S$X|CRCERR$C$X"_s
                                                 : u"GLNUM$I$X|ARCNUM$I$X|DEVDATE$T$X|SYSEVENT$S$X|CRCERR$C$X"_s;
        if (!openSection(s, fields, ArchiveKind::SysStat))
            return;
        common::UpsertBatch &q = sectionWriter(ctx, owner, u"SysStat"_s,
                                               [&ctx](const QString &error) { ctx._Outlog(u"Ошибка: "_s + error); });
        batch = &q;
        forEachRecord(s, [&](const QStringList &record, int i) {
            if (!columnsMatch(s, record, i, true))
                return;
            const QVariant gl = s.val(u"GLNUM"_s, record), arcNum = s.val(u"ARCNUM"_s, record),
                           date = s.val(u"DEVDATE"_s, record), event = s.val(u"SYSEVENT"_s, record);
            QVariant crc = s.val(u"CRCERR"_s, record);
            reader.stepProgress();
            try {
                if (isNull(crc))
                    crc = 0;
                // BK records skip this test, but a null number still ends in an exception from
                // intOf, so they are left out with the general message instead of this one.
                if (!s.bk && (isNull(gl) || isNull(arcNum) || isNull(date) || isNull(event))) {
                    ctx._Outlog(u"Не удалось разобрать строку [SYSSTAT]: "_s + QString::number(i));
                    return;
                }
                if (crcSkipped(ctx, crc, i, u" : "_s))
                    return;
                // The event is stored as a number here, unlike the interval and daily rows, which
                // keep its text. An event that cannot be converted throws and leaves out just this
                // record.
                q.add({reader._DevicesRec.DEVNUM.toLongLong(), intOf(gl), date.toDateTime(),
                       EventCodeToInt(event.toString()), intOf(arcNum)},
                      i);
            } catch (const common::FirebirdError &) {
                throw;  // a database failure fails the section
            } catch (const std::exception &e) {
                ctx._Outlog(u"Ошибка: "_s + errorText(e));
            }
        });
    } catch (const common::FirebirdError &) {
        throw;  // a database failure fails the section
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
    }
    flushSection(s, owner, storedBefore, batch);
}

void auditSection(RdtReader &reader, RdtArchiveProcessors &owner, TRDTSectionType type)
{
    Section s(reader, reader.ctx, type);
    ProcessingContext &ctx = reader.ctx;
    common::UpsertBatch *batch = nullptr;
    const qint64 storedBefore = owner.rowsStored;
    try {
        const QString preset = isBkMeter(reader) ? u"1"_s : u"X"_s;
        const QString fields = u"GLNUM$I$X|ARCNUM$I$"_s + preset
                               + u"|DEVDATE$T$X|ADDR$S$X|OLDVAL$S$X|NEWVAL$S$X|LOCK1$I$X|LOCK2$I$X|LOCK3$I$X|"
                                 u"LOCK4$I$X|LOCK$I$X|CRCERR$C$X"_s;
        if (!openSection(s, fields, ArchiveKind::Audit))
            return;
        common::UpsertBatch &q = sectionWriter(ctx, owner, u"Audit"_s,
                                               [&ctx](const QString &error) { ctx._Outlog(u"Ошибка: "_s + error); });
        batch = &q;
        forEachRecord(s, [&](const QStringList &record, int i) {
            if (!columnsMatch(s, record, i, true))
                return;
            const QVariant gl = s.val(u"GLNUM"_s, record), arcNum = s.val(u"ARCNUM"_s, record),
                           date = s.val(u"DEVDATE"_s, record);
            QVariant lock;
            const QVariant l1 = s.val(u"LOCK1"_s, record), l2 = s.val(u"LOCK2"_s, record),
                           l3 = s.val(u"LOCK3"_s, record), l4 = s.val(u"LOCK4"_s, record);
            // The four lock states become one number with LOCK1 as the highest bit: states 1, 0,
            // 1, 1 give 8 + 0 + 2 + 1 = 11. If one of them is missing, the result stays null,
            // because a partial sum would look like a valid state.
            if (!isNull(l1) && !isNull(l2) && !isNull(l3) && !isNull(l4))
                lock = 8 * l1.toInt() + 4 * l2.toInt() + 2 * l3.toInt() + l4.toInt();
            QVariant crc = s.val(u"CRCERR"_s, record);
            reader.stepProgress();
            try {
                if (isNull(crc))
                    crc = 0;
                if (!s.bk && (isNull(gl) || isNull(arcNum) || isNull(date))) {
                    ctx._Outlog(u"Не удалось разобрать строку [AUDIT]: "_s + QString::number(i));
                    return;
                }
                if (crcSkipped(ctx, crc, i, u" : "_s))
                    return;
                // A text its column cannot hold: the record is left out, and said.
                const QString texts[][2] = {{u"ADDR"_s, u"Адрес"_s}, {u"OLDVAL"_s, u"Старое значение"_s},
                                            {u"NEWVAL"_s, u"Новое значение"_s}};
                for (const auto &[column, what] : texts) {
                    // The converted text is measured, since the old and new values are stored in
                    // that form. The check works on a copy; the row below reads its fields again
                    // from the record.
                    QString text = Win1251toUTF8(s.val(column, record)).toString();
                    if (!ctx.fitText(u"AUDIT"_s, column, text, what + u" записи "_s + QString::number(i), false))
                        return;
                }
                // A null lock makes intOf throw, so a record without all four lock states is
                // logged and left out.
                const qint16 lockValue = qint16(intOf(lock));
                q.add({reader._DevicesRec.DEVNUM.toLongLong(), date.toDateTime(), intOf(gl), intOf(arcNum),
                       s.val(u"ADDR"_s, record), Win1251toUTF8(s.val(u"OLDVAL"_s, record)),
                       Win1251toUTF8(s.val(u"NEWVAL"_s, record)), lockValue},
                      i);
            } catch (const common::FirebirdError &) {
                throw;  // a database failure fails the section
            } catch (const std::exception &e) {
                ctx._Outlog(u"Ошибка: "_s + errorText(e));
            }
        });
    } catch (const common::FirebirdError &) {
        throw;  // a database failure fails the section
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
    }
    flushSection(s, owner, storedBefore, batch);
}

// A missing reading travels as NaN and is stored as Null.
double readingOf(const QVariant &v)
{
    // NaN survives subtraction: if one of two counter readings is missing, their difference is NaN
    // too and storedReading makes it Null, where a 0 would have produced a false increment.
    return isNull(v) ? std::numeric_limits<double>::quiet_NaN() : v.toDouble();
}

QVariant storedReading(double v)
{
    return std::isnan(v) ? QVariant() : QVariant(v);
}

}  // namespace

const ArchiveAddressTable &ArchiveFieldAddresses(ArchiveKind kind)
{
    switch (kind) {
    case ArchiveKind::DayInt: return dayIntAddresses();
    case ArchiveKind::Monthly: return monAddresses();
    case ArchiveKind::SysStat: return sysstatAddresses();
    default: return auditAddresses();
    }
}

QHash<QString, int> ArchiveFieldColumns(ArchiveKind kind, const QStringList &header, bool tcLine)
{
    // A copy is taken because the tables are shared static data and the entries that depend on the
    // device line are appended for this call only.
    ArchiveAddressTable table = ArchiveFieldAddresses(kind);
    if (kind == ArchiveKind::DayInt) {
        // On the TC line the record number comes from "0003:0A20" if the header has it, else from
        // "0001:01F8" as on other devices. ARCNUM accepts "0003:0A20" too, so both fields may
        // point to one column.
        table << std::pair{u"GLNUM"_s, tcLine && header.contains(u"0003:0A20"_s) ? u"0003:0A20"_s : u"0001:01F8"_s}
              << std::pair{u"STP"_s, tcLine ? u"0005:0110"_s : u"0007:0110|0027:0110"_s};
    }
    QHash<QString, int> columns;
    for (const auto &[field, addresses] : table) {
        // The first usable entry of a field wins. Passing over empty ones lets the STP entry
        // appended above take effect in place of the blank one in the table.
        if (addresses.isEmpty() || columns.contains(field))
            continue;
        const QStringList accepted = addresses.split(u'|');
        // The header's order decides, not the order of the alternatives. With the header
        // 0001:0400, 0022:0302, 0002:0302 the field VSTOT gets column 1, although 0002:0302 is
        // listed first. Fields that are not found are absent from the result.
        for (int l = 0; l < header.size(); ++l) {
            if (accepted.contains(header.at(l))) {
                columns.insert(field, l);
                break;
            }
        }
    }
    return columns;
}

qint32 EventCodeToInt(const QString &text)
{
    QVariant v;
    common::ConvStrToVarInt(text, v);
    // Null after the conversion means that the text was no integer. Throwing keeps such an event
    // from being stored as 0.
    if (v.isNull())
        throw common::ConversionError(u"'"_s + text + u"' is not a valid integer value"_s);
    return v.toInt();
}

void _StoreInt260Record(TInt260Rec &DstRec, const common::IBQuery &SrcQuery)
{
    // Columns are read by position and must follow the order of kSelectInt260All. Number and date
    // are required, as the walk over the periods compares them; the four readings may be missing
    // and then become NaN.
    const QVariant gl = SrcQuery.value(0), date = SrcQuery.value(1);
    if (isNull(gl) || isNull(date))
        throw common::ConversionError(u"Could not convert variant of type (Null)"_s);
    DstRec.GlNum = quint32(gl.toLongLong());
    DstRec.DevDate = date.toDateTime();
    DstRec.VolStTot = readingOf(SrcQuery.value(2));
    DstRec.VolRTot = readingOf(SrcQuery.value(3));
    DstRec.Temp = readingOf(SrcQuery.value(4));
    DstRec.Pres = readingOf(SrcQuery.value(5));
}

void _AssignInt260Record(TInt260Rec &Dst, const TInt260Rec &Src)
{
    Dst = Src;
}

// Writes one IntVal row per period between two neighbouring regular interval records, holding the
// growth of both counters. Returns the number of rows handed to the batch, which can exceed the
// number of distinct moments, as a period may be written again with a later record.
int CalcIntervalIncrements(ProcessingContext &ctx, qint64 devNum, int flowNum, const QDateTime &minDate,
                           const QDateTime &maxDate)
{
    // Invalid dates mean that the file brought no dated interval or daily record, so there is
    // nothing to compute.
    if (!minDate.isValid() || !maxDate.isValid())
        return 0;
    common::IBQuery &select = statement(ctx, u"qSelectInt260All"_s, kSelectInt260All);
    // The window is 61 minutes wider on both sides. With hourly records a file starting at 10:00
    // reads from 08:59 and so finds the stored 09:00 record as the start of its first period; at
    // the end, the period leading into the next stored hour is computed again.
    bind(select, {{"pDN", devNum},
                  {"pFN", flowNum},
                  {"pMinDate", minDate.addSecs(-3660)},
                  {"pMaxDate", maxDate.addSecs(3660)}});
    // One ordered pass: regular records for the periods, the moments of the irregular ones for the marks.
    QList<TInt260Rec> rows;
    QList<QDateTime> irregular;
    select.open();
    while (!select.eof()) {
        // Regular means exactly event 0x8104, which is also what unfinished interval records are
        // stored with. Both lists inherit the date order of the query, and the binary search in
        // writePeriod depends on it.
        if (select.value(6).toString() == u"0x8104") {
            TInt260Rec rec;
            _StoreInt260Record(rec, select);
            rows << rec;
        } else {
            irregular << select.value(1).toDateTime();
        }
        select.next();
    }
    select.close();
    if (rows.isEmpty())
        return 0;

    common::UpsertBatch &upsert = ctx.db.upsert(u"IntVal"_s);
    int written = 0;
    auto writePeriod = [&](const TInt260Rec &pre, const TInt260Rec &suc) {
        QDateTime at = suc.DevDate;
        // Seconds are cut off, so a record made at 10:00:03 is filed under 10:00:00.
        at.setTime(QTime(at.time().hour(), at.time().minute()));
        // Looks for the first irregular record not before the start and tests it against the end,
        // both ends included. For a period from 09:00 to 10:00, one at 09:20 gives the mark 100,
        // while one at 10:05 leaves it at 0.
        const auto first = std::lower_bound(irregular.cbegin(), irregular.cend(), pre.DevDate);
        const int mark = first != irregular.cend() && *first <= suc.DevDate ? 100 : 0;
        // Volumes are differences of the two counter readings; pressure and temperature are the
        // readings at the period's end, not means of both.
        upsert.add({at, devNum, flowNum, storedReading(suc.VolRTot - pre.VolRTot),
                    storedReading(suc.VolStTot - pre.VolStTot), storedReading(suc.Pres),
                    common::Convert2Celsius(storedReading(suc.Temp)), mark, mark, mark, mark, 7777777});
        ++written;
    };

    TInt260Rec pre, suc, cur;
    _AssignInt260Record(pre, rows.first());
    _AssignInt260Record(suc, pre);
    // With a single row the walk starts on that row itself, finds no later date and ends without
    // writing a period.
    qsizetype at = rows.size() > 1 ? 1 : 0;
    _AssignInt260Record(cur, rows.at(at));
    bool passed = false;
    ctx.views.setProgress(0, int(rows.size()));
    while (at < rows.size()) {
        if (pre.DevDate >= cur.DevDate) {
            if (cur.GlNum > pre.GlNum) {
                _AssignInt260Record(pre, cur);
            } else {
                ++at;
                if (at < rows.size())
                    _AssignInt260Record(cur, rows.at(at));
                continue;
            }
        } else {
            // When two records share a date, the one with the higher number becomes the period's
            // end and the period is written again for the same moment. With numbers 6 and 7 both
            // at 10:00, the row computed from 7 is the later one.
            if (cur.GlNum > suc.GlNum)
                _AssignInt260Record(suc, cur);
            if (!passed)
                writePeriod(pre, suc);
        }
        ctx.views.setProgress(int(at) + 1, int(rows.size()));
        ctx.views.processEvents();
        ++at;
        if (at < rows.size())
            _AssignInt260Record(cur, rows.at(at));
        // A row later than the period's end closes the period: the end becomes the next start and
        // that row the next end. Records at 09:00, 10:00 and 11:00 thus give two periods, 09:00 to
        // 10:00 and 10:00 to 11:00.
        passed = suc.DevDate < cur.DevDate;
        if (passed) {
            _AssignInt260Record(pre, suc);
            _AssignInt260Record(suc, cur);
            passed = false;
        }
    }
    // Sends the rows the batch still holds; without it the last periods could remain unsent.
    upsert.flush();
    return written;
}

void RdtArchiveProcessors::beginFile(RdtReader &)
{
    // An invalid date stands for "none yet". The first dated record then sets both ends, and the
    // span of the previous file cannot leak into this one.
    BegTableDate = EndTableDate = QDateTime();
}

bool RdtArchiveProcessors::processSection(RdtReader &reader, TRDTSectionType type)
{
    // True says that the section type was handled here, even if its records were empty or
    // rejected; false leaves the section to the caller.
    switch (type) {
    case TRDTSectionType::rdtArchive3:
    case TRDTSectionType::rdtArchive7:
    case TRDTSectionType::rdtArchive23:
    case TRDTSectionType::rdtArchive27: DayIntSection(reader, *this, type).run(); return true;
    case TRDTSectionType::rdtArchive1:
    case TRDTSectionType::rdtArchive2:
    case TRDTSectionType::rdtArchive21:
    case TRDTSectionType::rdtArchive22: monthlySection(reader, *this, type); return true;
    case TRDTSectionType::rdtArchive4: sysstatSection(reader, *this, type); return true;
    case TRDTSectionType::rdtArchive5: auditSection(reader, *this, type); return true;
    default: return false;
    }
}

void RdtArchiveProcessors::afterSections(RdtReader &reader)
{
    // _sfFnCalculatIntVal: both flows over the span of the file's interval and daily records.
    bool ok = false;
    // A device number that is not a plain integer would be converted to 0, so the flag is tested
    // and no increments are computed for it.
    const qint64 devNum = reader._DevicesRec.DEVNUM.toString().toLongLong(&ok);
    if (!ok)
        return;
    // Both flows are tried whatever the file contained. A flow with no regular records in the span
    // ends after its query and writes nothing.
    for (int flow : {1, 2})
        CalcIntervalIncrements(reader.ctx, devNum, flow, BegTableDate, EndTableDate);
}

std::unique_ptr<RdtArchiveSections> MakeRdtArchiveSections()
{
    return std::make_unique<RdtArchiveProcessors>();
}

}  // namespace quorvel::processing
