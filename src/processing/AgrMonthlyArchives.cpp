// The monthly archives (1/21 counters at month start, 2/22 monthly means), the status archive (4/24) and the
// change log (5/25) of an AGR file. Each has a fixed column layout; rows start three lines below the "#"
// column header and end at the first line shorter than 5 characters.
#include "common/UpsertBatch.h"
#include "processing/AgrReader.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/UnitConversion.h"

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;
using common::ConversionError;

namespace {

// Index of the column header line: the first "#" line from the fourth line on.
int headerLine(const TArcInfo &info)
{
    // Starting at index 3 means a "#" among the first three lines is not taken for the table
    // header. A file with fewer than four lines goes straight to the throw below.
    for (int i = 3; i < info.Data.size(); ++i)
        if (info.Data[i].startsWith(u'#'))
            return i;
    throw ConversionError(u"В файле нет строки заголовка таблицы"_s);
}

// The end of the data rows below the header.
int rowsEnd(const TArcInfo &info, int header)
{
    // The header line itself, the units line after it and one further line are stepped over. If
    // the file ends before the first data row, the loop does not run and forEachRow, which starts
    // at the same header + 3, handles no rows.
    int end = header + 3;
    while (end < info.Data.size() && info.Data.bytesAt(end).size() >= 5)
        ++end;
    return end;
}

// The fields of an archive's columns: by their source addresses when the column header names the columns by
// them (a field the header does not name is blank; the numbers as AgrNumberField finds them), else at the
// archive's fixed places.
class Fields
{
public:
    Fields(const TArcInfo &a, int header, ArchiveKind kind)
        : m_header(a.Data.value(header)), m_bySource(AgrColumnsBySource(m_header, kind, false))
    {
    }
    int at(const char *field, int fixed) const
    {
        // An empty map means the column header does not name its columns by source address, so the
        // caller's fixed index is used. With a filled map the fixed index is ignored, even for a
        // name that is missing from it.
        if (m_bySource.isEmpty())
            return fixed;
        const QString name = QLatin1String(field);
        if (name == u"ARCNUM" || name == u"GLNUM")
            return AgrNumberField(m_bySource, m_header, name);
        // The -1 for an absent column is understood by field(), which turns it into a blank, so
        // callers can pass the index on without testing it.
        return m_bySource.value(name, -1);
    }

private:
    // Must stay declared before m_bySource: members are initialised in declaration order, and the
    // constructor builds the map from this string.
    QString m_header;
    QHash<QString, int> m_bySource;
};

// Field n of a row; blank for a field the archive does not have.
QString field(const QString &line, int n)
{
    return n < 0 ? u" "_s : AgrField(line, n);
}

// Runs `body(line, moment, when)` for every data row below the header. A row that does not decode (its
// moment, a number the row needs) is logged, counted and left out; the next row follows. Database errors go on.
template<typename Body>
void forEachRow(ProcessingContext &ctx, TArcInfo &a, int header, int dateField, Body body)
{
    const int first = header + 3, end = rowsEnd(a, header);
    for (int i = first; i < end; ++i) {
        const QString row = a.Data[i];
        // Holds the raw date text until the date has decoded, so that a row with a bad date can
        // still be recognised in the log.
        QString where = field(row, dateField);
        try {
            const QDateTime moment = common::DecodeStrToDatetime(field(row, dateField), ctx.formats());
            where = ctx.formatMoment(moment);
            // A ConversionError thrown by the body costs only this row, but whatever the body did
            // before the throw stays done. Bodies therefore decode what a row needs before they
            // queue it or count it as stored.
            body(row, moment, where);
        } catch (const ConversionError &e) {
            ctx._Outlog(where + u": "_s + QString::fromUtf8(e.what()) + u"; запись пропущена."_s, LogColour::Red);
            ++a.skippedRows;
        }
        // Reached for skipped rows too, so the progress ends at its full value. With header 5 and
        // two rows, first is 8 and end is 10, giving 1 of 2 and then 2 of 2.
        ctx.views.setProgress(i - first + 1, end - first);
    }
}

QString unitField(const TArcInfo &info, int header, int n)
{
    // Units are read with the same column index as the data, so one index from Fields::at serves
    // both the units line and the rows.
    return field(info.Data.value(header + 1), n).trimmed();
}

int requiredInt(const QString &text)
{
    QVariant v;
    common::ConvStrToVarInt(text, v);
    // Without this test a Null would pass through toInt() as 0 and be stored as a genuine number.
    // The throw makes forEachRow leave the row out instead.
    if (v.isNull())
        throw ConversionError(u"'%1' is not a valid integer value"_s.arg(text.trimmed()));
    return v.toInt();
}

// A unit column of the device's first card; Null when it is Null or the device has no card.
QVariant storedUnit(ProcessingContext &ctx, const TArcInfo &info, const QString &column)
{
    // The column name is pasted into the SQL text because an identifier cannot be bound as a
    // parameter, so pass only fixed names from the code.
    return common::GetQueryAloneFieldValue(
        ctx.db.IBDatabase1(), u"SELECT FIRST 1 %1 FROM Devices WHERE DevNum = :p1 ORDER BY FlowNum"_s.arg(column),
        QVariantList{info.devNum}, QVariant());
}

// Sets unit columns on every card of the device number; a unit longer than its column is left out.
void storeUnits(ProcessingContext &ctx, TArcInfo &info, const QList<QPair<QString, QString>> &units)
{
    QStringList sets;
    QVariantList params;
    for (const auto &[column, unit] : units) {
        const QVariant fitted = AgrDeviceText(ctx, info, column.toUpper(), unit, u"Единица измерения"_s);
        if (fitted.isNull())
            continue;
        // The value is appended before its placeholder is written, so params.size() is already its
        // number. Numbering stays gapless when a unit is left out: with UnitN dropped from four
        // units, UnitV, UnitVU and UnitNU become :p1 to :p3, and the device number below becomes
        // :p4.
        params << fitted;
        sets << u"%1 = :p%2"_s.arg(column).arg(params.size());
    }
    // An UPDATE with an empty SET list would be a syntax error.
    if (params.isEmpty())
        return;
    params << info.devNum;
    common::ExecIBQuery(ctx.db.IBDatabase1(),
                        u"UPDATE Devices SET %1 WHERE DevNum = :p%2"_s.arg(sets.join(u", "_s)).arg(params.size()),
                        params);
}

void appendRow(ProcessingGrid &grid, const QList<QPair<int, QString>> &cells)
{
    // The last row is reused while its column 0 is empty, otherwise a new one is added. Each call
    // must therefore fill column 0, as the callers do with the moment, or the next call would
    // overwrite the row.
    if (!grid.cell(0, grid.rowCount() - 1).isEmpty())
        grid.setRowCount(grid.rowCount() + 1);
    const int row = grid.rowCount() - 1;
    for (const auto &[column, text] : cells)
        grid.setCell(column, row, text);
}

void prepareActualGrid(ProcessingViews &views, const QStringList &titles)
{
    ProcessingGrid &grid = views.actualGrid();
    grid.setColumnCount(int(titles.size()));
    for (int c = 0; c < titles.size(); ++c)
        grid.setCell(c, 0, titles[c]);
    _GridClear(grid);
}

QString checksumMessage(const TArcInfo &info)
{
    // Starts with a colon because the caller puts the row's moment in front. Type 220 reads
    // "TK(TC)220 №" and the serial number, other types "EK" with their type number.
    return u": Ошибка контрольной суммы. "_s + (info.lo_devType == 220 ? u"TK(TC)"_s : u"EK"_s)
           + QString::number(info.lo_devType) + u" №"_s + info.sSerNum;
}

// A monthly row in the archive's counts: stored when written, left out in part when a field did not decode.
void count(TArcInfo &a, const MonthRowWrite &write)
{
    // One row can raise both counters, when one field is damaged and another is written. A row
    // whose fields are all Null raises neither.
    a.storedRows += write.written ? 1 : 0;
    a.skippedRows += write.damaged ? 1 : 0;
}

// Runs the storing part of an archive: conversion errors end the file with 5, database errors with 8.
template<typename Body>
int guarded(ProcessingContext &ctx, Body body)
{
    try {
        body();
        return 0;
    } catch (const common::FirebirdError &e) {
        // This handler has to precede the one for std::exception, which would otherwise also take
        // database errors derived from it and report them as a bad archive file.
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }
}

}  // namespace

// Builds the column list and the parameters side by side, starting with the three key columns, and
// writes only the values that decoded. Columns left out of the statement keep what an existing row
// holds, so the volumes of one archive and the means of another can fill the same month's row in
// either order.
MonthRowWrite StoreMonthValues(ProcessingContext &ctx, const TArcInfo &a, const QDateTime &monDate,
                               const QString &when, const QList<MonthValue> &values)
{
    MonthRowWrite result;
    QStringList columns{u"DevNum"_s, u"FlowNum"_s, u"MonDate"_s};
    QVariantList params{a.devNum, a.FlowNum, monDate};
    for (const MonthValue &v : values) {
        try {
            const QVariant number = common::EnsureStrToVarFloat(v.field);
            if (number.isNull())
                continue;
            // The conversion runs before anything is appended, and the column name follows only
            // after it succeeds. If convert throws, both lists remain the same length and only
            // this value is lost.
            params << (v.convert ? v.convert(number.toDouble()) : number.toDouble());
            columns << v.column;
        } catch (const ConversionError &e) {
            ctx._Outlog(when + u": "_s + QString::fromUtf8(e.what()) + u"; значение пропущено."_s, LogColour::Red);
            result.damaged = true;
        }
    }
    // Only the keys are present, so no value was usable and no row is written. The damaged flag
    // still reaches the caller.
    if (params.size() == 3)
        return result;
    QStringList refs;
    for (int k = 1; k <= params.size(); ++k)
        refs << u":p%1"_s.arg(k);
    // For two values the lists hold five entries, :p1 to :p5. MATCHING on the three keys makes a
    // repeated import update the month's row instead of adding a second one.
    common::ExecIBQuery(ctx.db.IBDatabase1(),
                        u"UPDATE OR INSERT INTO MonValues (%1) VALUES (%2) MATCHING (DevNum, FlowNum, MonDate)"_s.arg(
                            columns.join(u", "_s), refs.join(u", "_s)),
                        params);
    result.written = true;
    return result;
}

int _ProcessMonArchiv1(ProcessingContext &ctx, TArcInfo &a)
{
    return guarded(ctx, [&] {
        const int header = headerLine(a);
        const Fields fields(a, header, ArchiveKind::Monthly);
        const int date = fields.at("MONDATE", 1), vsu = fields.at("VSUND", 2), vs = fields.at("VSTOT", 4),
                  vru = fields.at("VRUND", 12), vr = fields.at("VRTOT", 14);
        a.tEdIzmVsU = unitField(a, header, vsu);
        a.tEdIzmVs = unitField(a, header, vs);
        a.tEdIzmVrU = unitField(a, header, vru);
        a.tEdIzmVr = unitField(a, header, vr);
        // UnitV alone decides for all four units: once it is set on the first card, the units of
        // later files are not stored. The rows shown in the grid still carry the units of this
        // file.
        if (storedUnit(ctx, a, u"UnitV"_s).isNull())
            storeUnits(ctx, a, {{u"UnitV"_s, a.tEdIzmVr}, {u"UnitN"_s, a.tEdIzmVs}, {u"UnitVU"_s, a.tEdIzmVrU},
                                {u"UnitNU"_s, a.tEdIzmVsU}});
        ProcessingGrid &month = ctx.views.monthGrid();
        forEachRow(ctx, a, header, date, [&](const QString &line, const QDateTime &moment, const QString &when) {
            appendRow(month, {{0, when},
                              {1, field(line, vr) + u" ["_s + a.tEdIzmVr + u']'},
                              {2, field(line, vs) + u" ["_s + a.tEdIzmVs + u']'}});
            // No conversion is given here, so the volumes are stored as the numbers stand in the
            // file.
            count(a, StoreMonthValues(ctx, a, moment, when,
                                      {{u"Vcomm"_s, field(line, vr)}, {u"VstandComm"_s, field(line, vs)},
                                       {u"VstandUndist"_s, field(line, vsu)}, {u"Vadj"_s, field(line, vru)}}));
        });
    });
}

int _ProcessMonArchiv2(ProcessingContext &ctx, TArcInfo &a)
{
    return guarded(ctx, [&] {
        const int header = headerLine(a);
        const Fields fields(a, header, ArchiveKind::Monthly);
        const int date = fields.at("MONDATE", 1), p = fields.at("PMON", 14), t = fields.at("TMON", 21);
        a.tEdIzmP = _EnsureTruePressureEdism(unitField(a, header, p));
        a.tEdIzmT = cyrillicTemperatureUnit(unitField(a, header, t));
        if (storedUnit(ctx, a, u"UnitT"_s).isNull())
            storeUnits(ctx, a, {{u"UnitT"_s, a.tEdIzmT}, {u"UnitP"_s, a.tEdIzmP}});
        // Stored as every reader stores them: bar and degrees Celsius.
        const TPressureEdizm pressureUnit = pressureUnitOf(a.tEdIzmP);
        // Kelvin is shifted, so 293.15 is stored as 20.0; a value in another unit is stored
        // unchanged.
        const double toCelsius = a.tEdIzmT == u"К" ? -273.15 : 0.0;
        const auto toBar = [&](double v) {
            try {
                return Convert2Bar(v, pressureUnit);
            } catch (const ConversionError &e) {
                // Adds the unit text to the message and throws again. StoreMonthValues catches it
                // for the pressure alone, so the temperature of the same row is still stored.
                throw ConversionError(QString::fromUtf8(e.what()) + u" '"_s + a.tEdIzmP + u'\'');
            }
        };
        ProcessingGrid &month = ctx.views.monthGrid();
        forEachRow(ctx, a, header, date, [&](const QString &line, const QDateTime &moment, const QString &when) {
            // Columns 3 and 4 of the month grid are filled here, while the counters archive uses 1
            // and 2. The grid shows the file's own numbers and units; only the stored values are
            // converted.
            appendRow(month, {{0, when},
                              {3, field(line, p) + u" ["_s + a.tEdIzmP + u']'},
                              {4, field(line, t) + u" ["_s + a.tEdIzmT + u']'}});
            count(a, StoreMonthValues(ctx, a, moment, when,
                                      {{u"Paver"_s, field(line, p), toBar},
                                       {u"Taver"_s, field(line, t), [&](double v) { return v + toCelsius; }}}));
        });
    });
}

int _ProcessSysStatArchiv(ProcessingContext &ctx, TArcInfo &a)
{
    return guarded(ctx, [&] {
        const int header = headerLine(a);
        const Fields fields(a, header, ArchiveKind::SysStat);
        const int date = fields.at("DEVDATE", 1), event = fields.at("SYSEVENT", 2), glob = fields.at("GLNUM", 3),
                  arcNo = fields.at("ARCNUM", 0);
        prepareActualGrid(ctx.views, {u"Дата"_s, u"Системное сообщение"_s});
        ProcessingGrid &grid = ctx.views.actualGrid();
        common::UpsertBatch &q = ctx.db.upsert(u"SysStat"_s);
        forEachRow(ctx, a, header, date, [&](const QString &line, const QDateTime &moment, const QString &when) {
            // All three numbers are decoded before add() is called, so a bad one queues nothing.
            // The order of the values must match that of the interval archive, which adds to the
            // same batch.
            q.add({a.devNum, requiredInt(field(line, glob)), moment, requiredInt(field(line, event)),
                   requiredInt(field(line, arcNo))});
            ++a.storedRows;
            appendRow(grid, {{0, when}, {1, field(line, event)}});
        });
        // Kept inside guarded so that a database error raised while writing the remaining rows
        // also becomes a return code.
        q.flush();
    });
}

int _ProcessAuditArchiv(ProcessingContext &ctx, TArcInfo &a)
{
    // Widths of the Audit columns Addr, OldVal and NewVal.
    static const int kWidths[] = {15, 50, 50};
    return guarded(ctx, [&] {
        const int header = headerLine(a);
        const Fields fields(a, header, ArchiveKind::Audit);
        const int date = fields.at("DEVDATE", 1), glob = fields.at("GLNUM", 9), arcNo = fields.at("ARCNUM", 0);
        const int texts[] = {fields.at("ADDR", 2), fields.at("OLDVAL", 3), fields.at("NEWVAL", 4)};
        const int locks[] = {fields.at("LOCK1", 5), fields.at("LOCK2", 6), fields.at("LOCK3", 7),
                             fields.at("LOCK4", 8)};
        prepareActualGrid(ctx.views, {u"Дата"_s, u"Cтарое значение"_s, u"Новое значение"_s});
        ProcessingGrid &grid = ctx.views.actualGrid();
        common::UpsertBatch &q = ctx.db.upsert(u"Audit"_s);
        forEachRow(ctx, a, header, date, [&](const QString &line, const QDateTime &moment, const QString &when) {
            ctx.views.processEvents();
            // Tested before any number is decoded, so a row marked this way gets the checksum
            // message rather than a conversion error. The return leaves only this row; forEachRow
            // goes on with the next.
            if (line.contains(u"CRC Error"_s, Qt::CaseInsensitive) || line.contains(u"CRCError"_s, Qt::CaseInsensitive)) {
                ctx._Outlog(when + checksumMessage(a), LogColour::Red);
                ++a.skippedRows;
                return;
            }
            const QString globText = field(line, glob).trimmed(), arcNoText = field(line, arcNo).trimmed();
            if (globText.isEmpty() || arcNoText.isEmpty()) {
                ctx._Outlog(when + u": Пустой глобальный или архивный №."_s, LogColour::Red);
                ++a.skippedRows;
                return;
            }
            // Packs the four lock fields into one number, the first as the highest bit: 1, 0, 1, 1
            // gives 8 + 0 + 2 + 1 = 11. A lock that is no integer drops the whole row.
            const int lock = 8 * requiredInt(field(line, locks[0])) + 4 * requiredInt(field(line, locks[1]))
                             + 2 * requiredInt(field(line, locks[2])) + requiredInt(field(line, locks[3]));
            QString values[3];
            bool fits = true;
            for (int k = 0; k < 3; ++k) {
                values[k] = field(line, texts[k]).trimmed();
                // Lengths are compared after trimming. One text that is too long, such as an
                // address of 16 characters against 15, rejects the row as a whole; nothing is cut
                // short.
                fits = fits && values[k].size() <= kWidths[k];
            }
            if (!fits) {
                ctx._Outlog(when + u": Адрес или значение длиннее поля архива изменений; запись пропущена."_s,
                            LogColour::Red);
                ++a.skippedRows;
                return;
            }
            q.add({a.devNum, moment, requiredInt(globText), requiredInt(arcNoText), values[0], values[1], values[2],
                   qint16(lock)});
            ++a.storedRows;
            // The grid shows the old and new values only; the address at index 0 goes to the
            // database but not to the view.
            appendRow(grid, {{0, when}, {1, values[1]}, {2, values[2]}});
        });
        q.flush();
    });
}

}  // namespace quorvel::processing
