/*
 * Walks an export as a header line and the data line after it, cuts the data line into records at
 * its STX characters, splits the records into fields and stores them. The device data has to come
 * first: it stores the device and fills the device and unit records in the shared TxtPass, which
 * the later sections use, and any known section before it ends the run with 1. A bad archive or
 * log record is logged, counted and passed over, while a database error there goes up to
 * ProcessLis200TxtSections and ends the run. When the walk reaches its end, the result comes from
 * the counts of stored and left-out records.
 */
#include "processing-programs/Lis200TxtExport.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/RdtArchives.h"
#include "processing/RdtLines.h"
#include "processing/RdtReader.h"
#include "processing/UnitConversion.h"

#include <QDateTime>

#include <array>
#include <functional>
#include <optional>

namespace quorvel::processing_programs {

using namespace Qt::Literals::StringLiterals;
using processing::ProcessingContext;

namespace {

// This control character stands before each record. What comes before the first one in a data line
// is not a record.
const QChar kStx(2);

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The device types whose exports are read (letter case ignored), and the BK gas meters.
bool isLis200TxtType(const QString &type)
{
    // Some of these names mix Cyrillic and Latin letters, and the comparison does not treat
    // letters that look alike as equal. A changed or added name must use exactly the characters
    // the exports use.
    static const QStringList kTypes{u"TC210"_s, u"TC215"_s, u"TC220"_s, u"EK260"_s, u"EK270"_s, u"EK280"_s,
                                    u"EK280R"_s, u"EK290"_s, u"TK220"_s, u"TK12"_s, u"ЭK270"_s, u"ОРН-ЭK22"_s,
                                    u"EK271"_s, u"ОРН-TK12"_s, u"ORN-TK"_s};
    for (const QString &t : kTypes)
        if (type.compare(t, Qt::CaseInsensitive) == 0)
            return true;
    // Matches the text anywhere in the type, so every meter size after "BK-G" is taken without its
    // own entry in the list.
    return type.contains(u"BK-G"_s, Qt::CaseInsensitive);
}

bool isBk(const QString &type)
{
    return type.contains(u"BK-G"_s, Qt::CaseInsensitive);
}

// The state of one export: the library's device, unit and actual-value records with their checks.
struct TxtPass
{
    explicit TxtPass(ProcessingContext &c) : ctx(c), rec(c) {}

    ProcessingContext &ctx;
    processing::RdtReader rec;
    // Set only after the device is stored. Until then every other section is refused, because its
    // rows would have no device number.
    bool deviceRead = false;
    // Stays null for the device types whose data line carries no unit.
    QVariant actualPressureUnit;  // the device data's pressure unit, for the actual pressure of flow 1
    // A record without usable fields goes into neither count.
    int storedRecords = 0, recordsLeftOut = 0;  // archive records of the file

    qint64 devNum() const { return rec._DevicesRec.DEVNUM.toLongLong(); }
    QString devType() const { return rec._DevicesRec.DEVTYPE.toString(); }
};

// Field n (from 1) of a record, converted; Null when missing or unreadable.
struct Fields
{
    // Both members are references, so this view is only good while the field list it was made from
    // is alive.
    const QStringList &f;
    const ProcessingContext &ctx;

    // Field numbers count from 1 and the list from 0. A number past the end gives an empty text,
    // so the conversions below return Null for it and need no length check.
    QString text(int n) const { return f.value(n - 1); }
    QVariant integer(int n) const
    {
        // The flag from toInt keeps a real 0 apart from text that is no number, and only the
        // latter becomes Null.
        bool ok = false;
        const int v = text(n).trimmed().toInt(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    QVariant number(int n) const
    {
        double v = 0;
        return common::ConvStrToFloatBool(text(n), v) ? QVariant(v) : QVariant();
    }
    QVariant moment(int n) const
    {
        QDateTime at;
        // The exports may put a comma between date and time; it is turned into a space before the
        // conversion.
        return common::ConvStrToDateTimeBool(text(n).replace(u',', u' '), at, ctx.formats()) ? QVariant(at)
                                                                                           : QVariant();
    }
    // Looks for "ERR" anywhere in the field and in any letter case. A missing field reads as no
    // error.
    int errorFlag(int n) const { return text(n).toUpper().contains(u"ERR"_s) ? 1 : 0; }
};

// Runs `record` on each record of a data line (the part before the first STX is a column heading) with its
// position; the records are cut out of the line one at a time. Returns the count of records.
qsizetype sectionRecordCount(const QString &dataLine)
{
    return dataLine.count(kStx);
}
void forEachSectionRecord(const QString &dataLine, const std::function<void(const QString &, int)> &record)
{
    qsizetype at = dataLine.indexOf(kStx);
    for (int i = 0; at >= 0; ++i) {
        const qsizetype next = dataLine.indexOf(kStx, at + 1);
        // A record ends before the next STX or at the end of the line. In a line of 9 characters
        // with STX at 4 and 6, the first record is the one character at 5 and the second the two
        // at 7 and 8.
        record(dataLine.mid(at + 1, (next < 0 ? dataLine.size() : next) - at - 1), i);
        at = next;
    }
}

void logTitle(ProcessingContext &ctx, const QString &title, qsizetype count)
{
    ctx._Outlog(title + u" (записей: "_s + QString::number(count) + u')');
    // Positions count from 0, so the upper end is count - 1, held at 0 for an empty section.
    ctx.views.setProgress(0, int(std::max<qsizetype>(count - 1, 0)));
}

void stepProgress(ProcessingContext &ctx, int position, qsizetype count)
{
    ctx.views.setProgress(position, int(std::max<qsizetype>(count - 1, 0)));
    ctx.views.processEvents();
    // The callback is optional and is called once for each stored record.
    if (ctx.settings.onRowStored)
        ctx.settings.onRowStored();
}

// Runs `store` on the fields of every record of a section (records to skip left out); a record error is
// logged and the next record follows. `store` gives true when it stored the record; a record it does not
// store counts as left out.
void forEachRecord(TxtPass &p, const QString &dataLine, const QString &title, bool dropBars,
                   const std::function<bool(const QStringList &, int)> &store)
{
    ProcessingContext &ctx = p.ctx;
    const qsizetype count = sectionRecordCount(dataLine);
    logTitle(ctx, title, count);
    forEachSectionRecord(dataLine, [&](const QString &record, int i) {
        try {
            const QStringList f = Lis200TxtRecordFields(record, dropBars);
            // Blank and "#" records end here and count neither as stored nor as left out.
            if (f.isEmpty())
                return;
            if (store(f, i)) {
                ++p.storedRecords;
                stepProgress(ctx, i, count);
            } else {
                // The callback has already logged its reason, so only the count is needed.
                ++p.recordsLeftOut;
            }
        } catch (const common::FirebirdError &) {
            // A database error is not the fault of one record. It leaves the section and the walk,
            // so this handler must stay ahead of the general one, which would count the record and
            // go on.
            throw;
        } catch (const std::exception &e) {
            ++p.recordsLeftOut;
            ctx._Outlog(u" --- Error msg: "_s + errorText(e));
        }
    });
}

// Returns the condition it was given, so that a caller can log and leave in one `if`. The number
// in brackets is added only when the caller passes it.
bool wrongFieldCount(ProcessingContext &ctx, bool wrong, const QString &count = {})
{
    if (wrong)
        ctx._Outlog(u"Не удалось разобрать запись: Неверное количество параметров"_s
                    + (count.isEmpty() ? QString() : u" ("_s + count + u')'));
    return wrong;
}

// The value of a pressure or temperature converted as the RDT reader stores it.
QVariant pressureOf(TxtPass &p, const QVariant &v)
{
    // The unit comes from the device data, which is why that section must be read first. If no
    // unit was recognised, the value is stored as it stands in the file.
    const QVariant unit = p.rec._UNITsRec.unitP_1;
    return isNull(v) || isNull(unit) ? v : processing::Convert2BarOrCel(p.ctx, v, unit);
}
QVariant temperatureOf(TxtPass &p, const QVariant &v)
{
    // Temperatures need no unit from the export; the fixed "T" tells the conversion which kind of
    // value it gets.
    return isNull(v) ? v : processing::Convert2BarOrCel(p.ctx, v, u"T"_s);
}

qint64 statusMask(const QString &text)
{
    // An empty status means that no bit is set and gives 0 instead of going through the
    // conversion.
    return text.trimmed().isEmpty() ? 0 : common::CorrectorStatusStrToInt(text);
}

// ---- device data ----

bool SaveTxtDevice(TxtPass &p)
{
    ProcessingContext &ctx = p.ctx;
    // Both number and type are tested before anything is written, because the device is looked up
    // by the two together.
    if (isNull(p.rec._DevicesRec.DEVNUM) || p.rec._DevicesRec.DEVNUM.toLongLong() == -1) {
        ctx._Outlog(u"Не удалось разобрать номер прибора"_s);
        return false;
    }
    if (p.devType().isEmpty()) {
        ctx._Outlog(u"Не удалось разобрать тип прибора"_s);
        return false;
    }
    // Looks the device up by number and type, adds its rows under "Обработанные" when new, logs it.
    if (!p.rec._sfInsertDev())
        return false;
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    const QVariant pch = common::GetQueryAloneFieldValue(
        db, u"SELECT FIRST 1 PChNum FROM Devices WHERE DevNum = :p1 ORDER BY FlowNum"_s, p.devNum(), QVariant());
    // A missing or Null number reads as 0 and falls under the limit too. The four converter
    // numbers then become the device's own number in every flow row of the device; a number of 100
    // or more leaves all four as they are.
    if (pch.toLongLong() < 100)
        common::ExecIBQuery(db, u"UPDATE Devices SET PChNum = :p1, VChNum = :p2, TChNum = :p3, NChNum = :p4 "
                                u"WHERE DevNum = :p5"_s,
                            QVariantList{p.devNum(), p.devNum(), p.devNum(), p.devNum(), p.devNum()});
    return true;
}

// False ends the whole export with result 1. The record is taken by value because it is cut and
// rewritten here.
bool ReadTxtDeviceData(TxtPass &p, QString record)
{
    ProcessingContext &ctx = p.ctx;
    // Keeps the text between the first and the second STX, so the heading before it and any
    // further record are dropped.
    if (record.contains(kStx))
        record = record.section(kStx, 1, 1);
    // Turns the bracketed fields into one bracket with bars: "(a)(b)(c)" becomes "(a|b|c)", and
    // the part inside the bracket is split below.
    record.replace(u")("_s, u"|"_s);
    QString inner;
    if (record.contains(u"ORN-TK"_s)) {
        // This type writes a space between the brackets. The outer two characters are cut off by
        // position first: "(a) (b)" becomes "a) (b" and then "a|b".
        inner = record.mid(1, record.size() - 2).replace(u") ("_s, u"|"_s);
    } else {
        const qsizetype open = record.indexOf(u'(');
        const qsizetype close = record.indexOf(u')', open + 1);
        // Without a closing bracket the rest of the line is used. Without an opening one the text
        // is empty, gives a single field and is refused by the size test.
        inner = open < 0 ? QString() : close < 0 ? record.mid(open + 1) : record.mid(open + 1, close - open - 1);
    }
    const QStringList f = inner.split(u'|');
    if (f.size() < 2)
        return false;
    const Fields fields{f, ctx};
    auto &dev = p.rec._DevicesRec;
    // Both records are emptied before they are filled, so values and units of an earlier device
    // data section do not carry over to this one.
    dev.clearVariants();
    p.rec._UNITsRec = {};
    if (!p.rec.CheckDevNum(fields.text(1)))
        return false;
    const QString type = fields.text(2).trimmed();
    if (!isLis200TxtType(type)) {
        ctx._Outlog(u"Не удалось разобрать параметр [Тип прибора]"_s);
        return false;
    }
    if (!p.rec._sfCheckDevType(type))
        return false;
    try {
        dev.SWVERSION = fields.text(3);
        const QString devType = p.devType();
        // These types use a short layout: field 4 is the device time and the pressure unit is
        // always kPa. The day start and the archive interval are read only in the other branch,
        // and so is the unit for the actual pressure.
        if (devType == u"TC220" || devType == u"TK220" || devType == u"ОРН-TK12" || isBk(devType)) {
            p.rec._sfCheckDevDT(fields.text(4).replace(u',', u' '), true);
            p.rec._UNITsRec.unitP_1 = u"кПа"_s;
        } else {
            // The gas-day start: a time of day; midnight is a day start like any other.
            const QString written = fields.text(8).section(u'*', 0, 0).trimmed();
            QTime start;
            // The part of field 8 before "*" is the time. If it cannot be read, the day start
            // falls back to 10:00 with a log entry and the export goes on.
            if (!common::TryStrToTime(written, ctx.formats(), start)) {
                ctx._Outlog(u"Не удалось разобрать параметр [Начало газового дня], адрес: "_s + fields.text(8)
                            + u"; Запишем 10ч."_s);
                start = QTime(10, 0);
            }
            // The day start goes into the device record and also into the context, where code
            // outside this pass can use it.
            dev.DAYBOUND = start.toString(u"hh:mm:ss"_s);
            ctx.DayStart_in_Corrector = start;
            const QString unit = processing::_sfSetUnit(fields.text(9).trimmed(), ctx._PressureEdizm);
            // An unknown unit is kept as Null and not as an empty text, because pressureOf skips
            // the conversion only for Null.
            p.rec._UNITsRec.unitP_1 = unit.isEmpty() ? QVariant() : QVariant(unit);
            p.actualPressureUnit = p.rec._UNITsRec.unitP_1;
            // The archive interval: "count*unit" in hours, days or minutes.
            const QString interval = fields.text(13);
            bool ok = false;
            const int count = interval.section(u'*', 0, 0).trimmed().toInt(&ok);
            if (ok) {
                const QString u = processing::_sfSetUnit(interval.section(u'*', 1).trimmed(), ctx._PressureEdizm);
                const bool days = u.compare(u"D"_s, Qt::CaseInsensitive) == 0 || u.startsWith(u'д');
                // PERIOD is in minutes. A count of 2 gives 120 when the unit is hours, 2880 when
                // it is days and 2 for anything else, which is taken as minutes.
                dev.PERIOD = u == u"ч" ? count * 60 : days ? count * 1440 : count;
            } else {
                ctx._Outlog(u"Не удалось разобрать параметр [Интервал архивирования], адрес: "_s + interval);
            }
        }
    } catch (const common::FirebirdError &) {
        throw;
    } catch (const std::exception &e) {
        ctx._Outlog(u" --- Error msg: "_s + errorText(e));
        // The walk may go on, but the device was not stored. If no device was read before,
        // deviceRead is still false and the next known section ends the run with 1.
        return true;
    }
    if (!SaveTxtDevice(p))
        return false;
    ctx.iDayStart_DevNum = p.devNum();
    p.deviceRead = true;
    return true;
}

// ---- change log and event log ----

void ReadTxtAuditTrail(TxtPass &p, const QString &dataLine)
{
    ProcessingContext &ctx = p.ctx;
    forEachRecord(p, dataLine, u"\"Журнал изменений\""_s, false, [&](const QStringList &f, int i) {
        // The record must have exactly 11 fields: two numbers, the time, address, old and new
        // value, four lock fields and the error flag.
        if (wrongFieldCount(ctx, f.size() != 11))
            return false;
        const Fields r{f, ctx};
        if (r.errorFlag(11)) {
            ctx._Outlog(u"CRC Error, строка : "_s + QString::number(i));
            return false;
        }
        const QVariant gl = r.integer(1), arc = r.integer(2), at = r.moment(3);
        // Both numbers and the time are required; a record without one of them is logged and left
        // out.
        if (isNull(gl) || isNull(arc) || isNull(at)) {
            ctx._Outlog(u"Не удалось разобрать строку [AUDIT]: "_s + QString::number(i));
            return false;
        }
        // The four lock fields become one number with field 7 as the highest bit: 1, 0, 1, 1 gives
        // 8 + 2 + 1 = 11. A field that cannot be read counts as 0.
        const int lock = r.integer(7).toInt() * 8 + r.integer(8).toInt() * 4 + r.integer(9).toInt() * 2
                         + r.integer(10).toInt();
        processing::ExecuteWithParams(ctx.db.statement(u"qUpsertAudit"_s),
                                      {{u"pDN"_s, p.devNum()},
                                       {u"pDevDate"_s, at},
                                       {u"pGlNum"_s, gl},
                                       {u"pArcNum"_s, arc},
                                       {u"pAddr"_s, r.text(4)},
                                       {u"pOldVal"_s, processing::Win1251toUTF8(r.text(5))},
                                       {u"pNewVal"_s, processing::Win1251toUTF8(r.text(6))},
                                       {u"pLock"_s, lock}});
        return true;
    });
}

void ReadTxtLogBook(TxtPass &p, const QString &dataLine)
{
    ProcessingContext &ctx = p.ctx;
    // Bars are removed from the raw record here. Later a bar is the field separator, so one inside
    // the text would add a field and fail the count of 5.
    forEachRecord(p, dataLine, u"\"Журнал событий\""_s, true, [&](const QStringList &f, int i) {
        if (wrongFieldCount(ctx, f.size() != 5))
            return false;
        const Fields r{f, ctx};
        if (r.errorFlag(5)) {
            ctx._Outlog(u"CRC Error, строка : "_s + QString::number(i));
            return false;
        }
        const QVariant gl = r.integer(1), arc = r.integer(2), at = r.moment(3);
        // Besides the two numbers and the time, the event code must be there, since a row of this
        // log says nothing without it.
        if (isNull(gl) || isNull(arc) || isNull(at) || r.text(4).trimmed().isEmpty()) {
            ctx._Outlog(u"Не удалось разобрать строку [SYSSTAT]: "_s + QString::number(i));
            return false;
        }
        processing::ExecuteWithParams(ctx.db.statement(u"qUpsertSysstat"_s),
                                      {{u"pDN"_s, p.devNum()},
                                       {u"pGlNo"_s, gl},
                                       {u"pDevDate"_s, at},
                                       {u"pSysEvent"_s, processing::EventCodeToInt(r.text(4).trimmed())},
                                       {u"pArcNo"_s, arc}});
        return true;
    });
}

// ---- monthly archives ----

void ReadTxtMonthlyArchive(TxtPass &p, const QString &dataLine, int archive)
{
    ProcessingContext &ctx = p.ctx;
    // Archives 1 and 21 hold volumes in 22 fields, archives 2 and 22 hold averages in 36. Numbers
    // above 20 belong to flow 2.
    const bool volumes = archive == 1 || archive == 21;
    const int needed = volumes ? 22 : 36;
    const int flow = archive > 20 ? 2 : 1;
    // Archives of flow 1 must have exactly the needed number of fields. For those of flow 2 it is
    // a minimum, and fields beyond it are ignored.
    const bool counted = archive == 1 || archive == 2;
    forEachRecord(p, dataLine, u"Месячный архив "_s + QString::number(archive), false,
                  [&](const QStringList &f, int i) {
        if (wrongFieldCount(ctx, (counted && f.size() != needed) || f.size() < needed))
            return false;
        const Fields r{f, ctx};
        // The flag is looked for in the last needed field, 22 or 36, and not in the last field of
        // the record.
        if (r.errorFlag(needed)) {
            ctx._Outlog(u"CRC Error, строка : "_s + QString::number(i));
            return false;
        }
        const QVariant month = r.moment(3);
        if (isNull(month)) {
            ctx._Outlog(u"Не удалось разобрать строку (MONDATE=NULL): "_s + QString::number(i));
            return false;
        }
        QList<QPair<QString, QVariant>> values{
            {u"pDEVNUM"_s, p.devNum()}, {u"pFLOWNUM"_s, flow}, {u"pMONDATE"_s, month}};
        // The two archives fill different columns through different statements. Device, flow and
        // month are common to both, so each statement supplies its own part of the month.
        if (volumes)
            values << qMakePair(u"pVSTANDCOMM"_s, r.number(4)) << qMakePair(u"pVSTANDUNDIST"_s, r.number(5))
                   << qMakePair(u"pVCOMM"_s, r.number(12)) << qMakePair(u"pVADJ"_s, r.number(13));
        else
            values << qMakePair(u"pPAVER"_s, pressureOf(p, r.number(16)))
                   << qMakePair(u"pTAVER"_s, temperatureOf(p, r.number(23)));
        processing::ExecuteWithParams(ctx.db.statement(volumes ? u"qUpsertMon1"_s : u"qUpsertMon2"_s), values);
        return true;
    });
}

// ---- interval and daily archives ----

struct DayIntRow
{
    // Gathers the values of all record layouts in one shape, so that storeDayIntRow can serve
    // every layout. A value that a layout does not have stays Null and is stored as such.
    QVariant gl, arc, at, vsUnd, vsTot, vrUnd, vrTot, p0, t0, kCompress, kCorrect;
    // Index k holds channel k + 1, for the pressures and for the temperatures below.
    std::array<QVariant, 6> p;
    std::array<QVariant, 4> t;
    QString stVs, stVr, stP, stT, stSys, event;
    int error = 0;
};

// Fields 1 to 7 of interval and daily records.
void readCounters(const Fields &r, DayIntRow &row)
{
    row.gl = r.integer(1);
    row.arc = r.integer(2);
    row.at = r.moment(3);
    row.vsUnd = r.number(4);
    row.vsTot = r.number(5);
    row.vrUnd = r.number(6);
    row.vrTot = r.number(7);
}

// The statuses and event from field `first` on (Vs, Vr, P, T, system, event), the error flag after them.
void readStatuses(const Fields &r, DayIntRow &row, int first)
{
    // The block takes seven fields. With `first` = 12 the statuses are in 12 to 16, the event in
    // 17 and the error flag in 18, which is the last field of an 18-field record.
    row.stVs = r.text(first);
    row.stVr = r.text(first + 1);
    row.stP = r.text(first + 2);
    row.stT = r.text(first + 3);
    row.stSys = r.text(first + 4);
    row.event = r.text(first + 5).trimmed();
    row.error = r.errorFlag(first + 6);
}

// The extra pressures and temperatures of 23-field records: archives of flow 1 hold the odd channels.
void readExtra23(const Fields &r, DayIntRow &row, bool flow2)
{
    // The shift chooses the channels: without it fields 12 to 14 go to pressures 1, 3 and 5, with
    // it to 2, 4 and 6. Fields 15 and 16 go to temperatures 1 and 3, or 2 and 4. The other flow's
    // channels stay Null.
    const int o = flow2 ? 1 : 0;
    row.p[0 + o] = r.number(12);
    row.p[2 + o] = r.number(13);
    row.p[4 + o] = r.number(14);
    row.t[0 + o] = r.number(15);
    row.t[2 + o] = r.number(16);
}

void readExtra28(const Fields &r, DayIntRow &row)
{
    // Fields 12 to 17 are the six pressures and 18 to 21 the four temperatures, so the statuses of
    // this layout begin at 22.
    for (int k = 0; k < 6; ++k)
        row.p[k] = r.number(12 + k);
    for (int k = 0; k < 4; ++k)
        row.t[k] = r.number(18 + k);
}

// Stores one interval (Int260) or daily (DailyValues) row; false when it is not stored.
bool storeDayIntRow(TxtPass &p, DayIntRow &row, int archive, int position)
{
    ProcessingContext &ctx = p.ctx;
    // The flag is tested before the values, since the numbers of a record marked with an error may
    // be readable and still wrong.
    if (row.error) {
        ctx._Outlog(u"CRC Error, строка : "_s + QString::number(position));
        return false;
    }
    if (isNull(row.gl) || isNull(row.arc) || isNull(row.at)) {
        ctx._Outlog(u"Не удалось разобрать строку: "_s + QString::number(position));
        return false;
    }
    // Archives 3 and 23 go to the interval table and the others, 7 and 27, to the daily one. As
    // with the months, a number above 20 means flow 2.
    const bool interval = archive == 3 || archive == 23;
    const int flow = archive > 20 ? 2 : 1;
    QList<QPair<QString, QVariant>> values{
        {u"pDN"_s, p.devNum()},
        {u"pFN"_s, flow},
        {u"pDevDate"_s, row.at},
        {u"pVolStTot"_s, row.vsTot},
        {u"pVolStUn"_s, row.vsUnd},
        {u"pVolRTot"_s, row.vrTot},
        {u"pVolRUn"_s, row.vrUnd},
        {u"pTemp"_s, temperatureOf(p, row.t0)},
        {u"pPres"_s, pressureOf(p, row.p0)},
        {u"pStAe"_s, row.event},
        {u"pStSys"_s, statusMask(row.stSys)},
        {u"pStVr"_s, statusMask(row.stVr)},
        {u"pStVs"_s, statusMask(row.stVs)},
        {u"pStP"_s, statusMask(row.stP)},
        {u"pStT"_s, statusMask(row.stT)},
        {u"pKcorrect"_s, row.kCorrect},
        {u"pKcompress"_s, row.kCompress},
        {u"pGlNum"_s, row.gl},
        {u"pArcNum"_s, row.arc},
    };
    // The two statements name their channel parameters differently: pressure 1 is pP1 for
    // intervals and pPres1 for days.
    const QString pName = interval ? u"pP"_s : u"pPres"_s, tName = interval ? u"pT"_s : u"pTemp"_s;
    for (int k = 0; k < 6; ++k)
        values << qMakePair(pName + QString::number(k + 1), pressureOf(p, row.p[k]));
    for (int k = 0; k < 4; ++k)
        values << qMakePair(tName + QString::number(k + 1), temperatureOf(p, row.t[k]));
    // The interval statement has three more parameters that these exports give no value for. They
    // are set to Null explicitly.
    if (interval)
        values << qMakePair(u"pPressFall"_s, QVariant()) << qMakePair(u"pAmbTemp"_s, QVariant())
               << qMakePair(u"pFlowRate"_s, QVariant());
    processing::ExecuteWithParams(ctx.db.statement(interval ? u"qUpsertInt260"_s : u"qUpdOrInsDaily"_s), values);
    return true;
}

// The interval values of both flows over the span of the section's records.
void CalcTxtIntervalValues(TxtPass &p, const QDateTime &earliest, const QDateTime &latest)
{
    // The span is invalid when no record had a readable time, and there is nothing to calculate
    // then.
    if (!earliest.isValid() || !latest.isValid())
        return;
    for (int flow : {1, 2})
        processing::CalcIntervalIncrements(p.ctx, p.devNum(), flow, earliest, latest);
}

void widenSpan(const QVariant &at, QDateTime &earliest, QDateTime &latest)
{
    if (isNull(at))
        return;
    const QDateTime t = at.toDateTime();
    // An invalid limit means that no time has been seen yet, so the first one sets both ends.
    // Records may come in any order.
    if (!earliest.isValid() || t < earliest)
        earliest = t;
    if (!latest.isValid() || t > latest)
        latest = t;
}

void ReadTxtIntervalArchive(TxtPass &p, const QString &dataLine, int archive)
{
    ProcessingContext &ctx = p.ctx;
    const QString type = p.devType();
    const bool bk = isBk(type);
    // These types add a second pressure and temperature to the short layouts, which moves the
    // fields behind them by two.
    const bool ek270 = type == u"EK270" || type == u"ЭK270" || type == u"ОРН-ЭK22";
    QDateTime earliest, latest;
    forEachRecord(p, dataLine, u"Интервальный архив "_s + QString::number(archive), false,
                  [&](const QStringList &f, int i) {
        const qsizetype n = f.size();
        // The number of fields is the only sign of the layout, so any other count is refused and
        // logged with its number.
        if (wrongFieldCount(ctx, n != 15 && n != 18 && n != 20 && n != 23 && n != 28, QString::number(n)))
            return false;
        const Fields r{f, ctx};
        DayIntRow row;
        readCounters(r, row);
        // BK meters put temperature before pressure and have the correction factor in field 10,
        // where the others have the compressibility factor.
        if (bk) {
            row.t0 = r.number(8);
            row.p0 = r.number(9);
            row.kCorrect = r.number(10);
            row.stT = r.text(12);
            row.stSys = r.text(13);
            row.event = r.text(14).trimmed();
        } else {
            row.p0 = r.number(8);
            row.t0 = r.number(9);
            row.kCompress = r.number(10);
            row.kCorrect = r.number(11);
        }
        if (n == 18 || n == 20) {
            if (ek270) {
                // Index 1 is channel 2. The statuses then start at 14, which puts the error flag
                // in field 20.
                row.p[1] = r.number(12);
                row.t[1] = r.number(13);
                readStatuses(r, row, 14);
            } else {
                readStatuses(r, row, 12);
            }
            row.error = r.errorFlag(20);
        } else if (n == 23) {
            // The two 23s are different things: `n` counts fields, while archive 23 is the
            // interval archive of flow 2 and so selects the even channels.
            readExtra23(r, row, archive == 23);
            readStatuses(r, row, 17);
        } else if (n == 28) {
            readExtra28(r, row);
            readStatuses(r, row, 22);
        }
        // The span is widened before the row is stored, so a record that is then refused still
        // counts with its time.
        widenSpan(row.at, earliest, latest);
        return storeDayIntRow(p, row, archive, i);
    });
    // Runs once after the last record, because the calculation works on stored rows over the whole
    // span. A database error in the loop leaves before this point.
    CalcTxtIntervalValues(p, earliest, latest);
}

void ReadTxtArcType3(TxtPass &p, const QString &dataLine)
{
    ProcessingContext &ctx = p.ctx;
    QDateTime earliest, latest;
    forEachRecord(p, dataLine, u"Интервальный архив"_s, false, [&](const QStringList &f, int i) {
        if (wrongFieldCount(ctx, f.size() != 14, QString::number(f.size())))
            return false;
        const Fields r{f, ctx};
        DayIntRow row;
        row.gl = r.integer(1);
        // This layout has a single running number. It is used for both, because storeDayIntRow
        // refuses a row in which either one is missing.
        row.arc = row.gl;
        // With only one number in front, the time moves to field 2 and the counters follow one
        // field earlier than in the other interval records.
        row.at = r.moment(2);
        row.vsUnd = r.number(3);
        row.vsTot = r.number(4);
        row.vrUnd = r.number(5);
        row.vrTot = r.number(6);
        row.t0 = r.number(7);
        row.p0 = r.number(8);
        row.kCorrect = r.number(9);
        row.stP = r.text(10);
        row.stT = r.text(11);
        row.stSys = r.text(12);
        row.event = r.text(13).trimmed();
        row.error = r.errorFlag(14);
        widenSpan(row.at, earliest, latest);
        // Archive number 3 sends the row to the interval table as flow 1.
        return storeDayIntRow(p, row, 3, i);
    });
    CalcTxtIntervalValues(p, earliest, latest);
}

void ReadTxtDailyArchive(TxtPass &p, const QString &dataLine, int archive)
{
    ProcessingContext &ctx = p.ctx;
    forEachRecord(p, dataLine, u"Суточный архив "_s + QString::number(archive), false,
                  [&](const QStringList &f, int i) {
        const qsizetype n = f.size();
        if (wrongFieldCount(ctx, n != 18 && n != 23 && n != 28, QString::number(n)))
            return false;
        const Fields r{f, ctx};
        DayIntRow row;
        readCounters(r, row);
        row.p0 = r.number(8);
        row.t0 = r.number(9);
        row.kCompress = r.number(10);
        row.kCorrect = r.number(11);
        if (n == 18) {
            readStatuses(r, row, 12);
        } else if (n == 23) {
            // Archive 27 is the daily archive of flow 2, so its extra values go to the even
            // channels.
            readExtra23(r, row, archive == 27);
            readStatuses(r, row, 17);
        } else {
            readExtra28(r, row);
            readStatuses(r, row, 22);
        }
        return storeDayIntRow(p, row, archive, i);
    });
}

// ---- actual counters ----

struct ActualAddress
{
    // More than one address can fill the same field, as for the first entry of the table. If an
    // export has both, the later one overwrites the earlier.
    QStringList addresses;
    QVariant processing::TACTVALRecord::*field;
    QVariant processing::TACTVALRecord::*unit;  // null: the unit is not kept
};

const QList<ActualAddress> &actualAddresses()
{
    using R = processing::TACTVALRecord;
    // Addresses are compared exactly, so the ending "_1" is part of an address. The pointers to
    // members let one loop fill all these fields; a new actual value needs only a new entry.
    static const QList<ActualAddress> kTable{
        {{u"04:0302"_s, u"01:0202"_s}, &R::VRTOT_1, nullptr},
        {{u"24:0302"_s}, &R::VRTOT_2, nullptr},
        {{u"04:0300"_s}, &R::VRUND_1, nullptr},
        {{u"24:0300"_s}, &R::VRUND_2, nullptr},
        {{u"02:0302"_s}, &R::VSTOT_1, nullptr},
        {{u"22:0302"_s}, &R::VSTOT_2, nullptr},
        {{u"02:0300"_s}, &R::VSUND_1, nullptr},
        {{u"22:0300"_s}, &R::VSUND_2, nullptr},
        {{u"07:0310"_s}, &R::P0_1, &R::unitP0_1},
        {{u"27:0310"_s}, &R::P0_2, &R::unitP0_2},
        {{u"20:0160"_s}, &R::P0MON_1, &R::unitP0MON_1},
        {{u"60:0160"_s}, &R::P0MON_2, &R::unitP0MON_2},
        {{u"06:0310_1"_s}, &R::T0_1, nullptr},
        {{u"26:0310_1"_s}, &R::T0_2, nullptr},
        {{u"16:0160"_s}, &R::T0MON_1, nullptr},
        {{u"56:0160"_s}, &R::T0MON_2, nullptr},
        {{u"06:0211_1"_s}, &R::P1, &R::unitP1},
        {{u"07:0211_1"_s}, &R::P2, &R::unitP2},
        {{u"11:0210_1"_s}, &R::P3, &R::unitP3},
        {{u"12:0210_1"_s}, &R::P4, &R::unitP4},
        {{u"14:0210_1"_s}, &R::P5, &R::unitP5},
        {{u"15:0210_1"_s}, &R::P6, &R::unitP6},
        {{u"05:0210_1"_s}, &R::T1, nullptr},
        {{u"08:0210_1"_s}, &R::T2, nullptr},
        {{u"13:0210_1"_s}, &R::T3, nullptr},
        {{u"16:0210_1"_s}, &R::T4, nullptr},
    };
    return kTable;
}

}  // namespace

bool AssignActualValueByAddress(ProcessingContext &ctx, const QString &address, const QString &valueText,
                                const QVariant &unit, QVariant *unitDestination, QVariant &value,
                                const QStringList &addresses)
{
    // The result says whether the address belongs to the field, not whether the value was
    // readable. The caller stops its search on true.
    if (!addresses.contains(address))
        return false;
    double number = 0;
    if (common::ConvStrToFloatBool(valueText, number)) {
        value = number;
    } else {
        // An unreadable value clears the field, so no earlier value stays behind, and the address
        // is logged. The unit is still set below.
        value = QVariant();
        ctx._Outlog(address);
    }
    if (unitDestination)
        *unitDestination = unit;
    return true;
}

namespace {

// Collects the records into one row and stores it after the last of them. They are single
// parameters and not archive records, so the two counts of the pass are left alone.
void ReadTxtActualCounters(TxtPass &p, const QString &dataLine)
{
    ProcessingContext &ctx = p.ctx;
    logTitle(ctx, u"\"Актуальные счетчики\""_s, sectionRecordCount(dataLine));
    processing::TACTVALRecord &act = p.rec._ACTVALRec;
    // Empties the record, so a parameter missing from this section is stored as Null and not with
    // the value of an earlier one.
    act = {};
    forEachSectionRecord(dataLine, [&](const QString &record, int i) {
        try {
            QVariant addr, value, unit;
            if (!processing::_sfParseParamstr(ctx, record.trimmed(), i, addr, value, unit))
                return;
            const QString a = addr.toString();
            // This address carries the device's date and time. It goes to the device check, with
            // the comma replaced as in the device data, and not into the table of values.
            if (a == u"01:0400") {
                p.rec._sfCheckDevDT(value.toString().replace(u',', u' '), true);
                return;
            }
            if (a == u"01:0180")
                return;
            for (const ActualAddress &entry : actualAddresses())
                if (AssignActualValueByAddress(ctx, a, value.toString(), unit,
                                               entry.unit ? &(act.*entry.unit) : nullptr, act.*entry.field,
                                               entry.addresses))
                    break;
        } catch (const std::exception &e) {
            ctx._Outlog(u" --- Error msg: "_s + errorText(e));
        }
    });
    // The actual pressure of flow 1 may come without a unit; the one from the device data is then
    // used.
    if (isNull(act.unitP0_1))
        act.unitP0_1 = p.actualPressureUnit;
    try {
        p.rec._sfInsertACTVALRow();
    } catch (const common::FirebirdError &) {
        throw;
    } catch (const std::exception &e) {
        ctx._Outlog(u" --- Error msg: "_s + errorText(e));
    }
}

// The lines with the joined interval archive ("ArcType 3" and the lines after it as one line), without
// empty lines.
class JoinedArcType3 : public TxtLineSource
{
public:
    explicit JoinedArcType3(TxtLineSource &in) : m_in(in) {}
    bool next(QString &out) override
    {
        for (;;) {
            QString line;
            // A line held back in the last call comes first; otherwise the header that ended a
            // joined block would be lost.
            if (m_held) {
                line = std::move(*m_held);
                m_held.reset();
            } else if (!m_in.next(line)) {
                if (!m_joining)
                    return false;
                // At the end of the input the joined text is still owed to the caller. Clearing
                // the flag makes the following call report the end.
                m_joining = false;
                out = std::move(m_joined);
                if (isBlank(out))
                    return false;
                return true;
            }
            if (m_joining) {
                // Only a line with both square brackets or with "Device data" ends the block.
                // Other section headers do not, and become part of the joined line.
                const bool ends = (line.contains(u'[') && line.contains(u']'))
                                  || line.contains(u"Device data"_s, Qt::CaseInsensitive);
                if (!ends) {
                    m_joined += line;
                    continue;
                }
                m_joining = false;
                // The line that ends the block is kept for the next round, because one call can
                // give out only one line.
                m_held = std::move(line);
                out = std::move(m_joined);
                m_joined = QString();
                // An empty block gives no line at all; the loop goes round and takes the held line
                // instead.
                if (isBlank(out))
                    continue;
                return true;
            }
            // The header itself is given out below as an ordinary line; joining begins with the
            // line after it. The caller therefore sees a header and one data line, as for the
            // other sections.
            if (QStringView(line).trimmed() == u"ArcType 3") {
                m_joining = true;
                m_joined.clear();
            }
            if (isBlank(line))
                continue;
            out = std::move(line);
            return true;
        }
    }

private:
    static bool isBlank(QStringView line) { return line.trimmed().isEmpty(); }

    TxtLineSource &m_in;
    std::optional<QString> m_held;
    QString m_joined;
    bool m_joining = false;
};

}  // namespace

Lis200TxtHeader Lis200TxtSectionOf(const QString &line)
{
    // Only the head is put in capitals: a data line can be long.
    const QString head = QStringView(line).left(10).toString().toUpper();
    // The second stream adds 20 to the archive number: monthly archive 2 becomes 22 and daily
    // archive 7 becomes 27. The readers take the flow back from this number.
    const int stream2 = line.contains(u"STREAM 2"_s, Qt::CaseInsensitive) ? 20 : 0;
    auto whole = [&line](QStringView upper) { return line.compare(upper, Qt::CaseInsensitive) == 0; };
    // The texts compared with `head` must be in capitals and exactly ten characters long, a
    // closing space included; a shorter or longer one would never match. Short headers are
    // compared with `whole`.
    if (head == u"AUDIT TRIA")
        return {Lis200TxtSection::Audit, 0};
    if (head == u"LOG BOOK F")
        return {Lis200TxtSection::LogBook, 0};
    if (head == u"1 MONTHLY ")
        return {Lis200TxtSection::Monthly, 1 + stream2};
    if (head == u"2 MONTHLY ")
        return {Lis200TxtSection::Monthly, 2 + stream2};
    if (head == u"MEASURING " || whole(u"MESASUR"))
        return {Lis200TxtSection::Interval, 3 + stream2};
    if (whole(u"ARCTYPE 3"))
        return {Lis200TxtSection::ArcType3, 3};
    if (head == u"ACTUAL COU")
        return {Lis200TxtSection::ActualCounters, 0};
    if (head == u"DAILY ARCH")
        return {Lis200TxtSection::Daily, 7 + stream2};
    return {};
}

QStringList Lis200TxtRecordFields(QString record, bool dropBars)
{
    if (dropBars)
        record.remove(u'|');
    // When the closing bracket is missing, the last field then reads "x" instead of being empty.
    // The number of fields stays the same.
    if (record.endsWith(u'|'))
        record[record.size() - 1] = u'x';
    // A "#" as the second character marks a record to skip. The size test comes first because
    // at(1) must not be used on a single character.
    if (record.trimmed().isEmpty() || (record.size() > 1 && record.at(1) == u'#'))
        return {};
    record.replace(u")("_s, u"|"_s);
    const qsizetype open = record.indexOf(u'(');
    if (open < 0)
        return {};
    const qsizetype close = record.indexOf(u')', open + 1);
    const QString inner = close < 0 ? record.mid(open + 1) : record.mid(open + 1, close - open - 1);
    const QStringList fields = inner.split(u'|');
    // One field alone is no record. The empty list is the common sign for "skip" that
    // forEachRecord tests.
    return fields.size() < 2 ? QStringList() : fields;
}

int ProcessLis200TxtSections(ProcessingContext &ctx, TxtLineSource &lines)
{
    TxtPass pass(ctx);
    try {
        // A section header and the data line after it; the data line is looked at as a line of its own next.
        JoinedArcType3 list(lines);
        QString line, next;
        bool more = list.next(line);
        while (more) {
            // Reads one line ahead, since a header can only be handled together with the line
            // after it.
            const bool hasNext = list.next(next);
            // Tested before the section headers, so a line with " DATA" in it is always taken as
            // the start of device data.
            if (line.contains(u" DATA"_s, Qt::CaseInsensitive)) {
                // A header on the last line has no data. The walk ends there without an error, and
                // what was stored before decides the result.
                if (!hasNext)
                    break;
                if (!ReadTxtDeviceData(pass, next))
                    return 1;
            } else if (const Lis200TxtHeader header = Lis200TxtSectionOf(line); header.kind != Lis200TxtSection::None) {
                if (!hasNext)
                    break;
                // The device number, type and units are all taken from the pass, so no section can
                // be stored before them.
                if (!pass.deviceRead) {
                    ctx._Outlog(u"Секция без данных прибора: "_s + line.trimmed());
                    return 1;
                }
                const QString &data = next;
                switch (header.kind) {
                case Lis200TxtSection::Audit: ReadTxtAuditTrail(pass, data); break;
                case Lis200TxtSection::LogBook: ReadTxtLogBook(pass, data); break;
                case Lis200TxtSection::Monthly: ReadTxtMonthlyArchive(pass, data, header.archive); break;
                case Lis200TxtSection::Interval: ReadTxtIntervalArchive(pass, data, header.archive); break;
                case Lis200TxtSection::ArcType3: ReadTxtArcType3(pass, data); break;
                case Lis200TxtSection::ActualCounters: ReadTxtActualCounters(pass, data); break;
                case Lis200TxtSection::Daily: ReadTxtDailyArchive(pass, data, header.archive); break;
                case Lis200TxtSection::None: break;
                }
            }
            // Moves on by one line and not by two. If a section is empty and the next header
            // follows directly, that header is still seen as a header in the next round.
            line = std::move(next);
            next = QString();
            more = hasNext;
        }
    } catch (const common::FirebirdError &e) {
        // Database errors get their result from the context, apart from the general failure 9
        // below.
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + errorText(e));
        return 9;
    }
    // Even a complete walk can end with a result of its own when records were left out, which is
    // why each reader has to report them through forEachRecord.
    return processing::SkippedRecordsResult(pass.storedRecords, pass.recordsLeftOut);
}

}  // namespace quorvel::processing_programs
