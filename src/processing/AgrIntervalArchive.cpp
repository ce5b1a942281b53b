// The interval archive of an AGR file (3 flow 1, 23 flow 2): device settings, actual counters, month starts,
// the Int260 rows with the change to winter time, the system-journal rows of the TC line, then the interval
// increments.
#include "processing/AgrReader.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/UpsertBatch.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/RdtArchives.h"
#include "processing/UnitConversion.h"

#include <optional>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;
using common::ConversionError;

namespace {

const QString kValid = u"0x8104"_s;
const QString kSummerTwin = u"0x1F02"_s;

// A record number of a row; a row whose numbers are no numbers (or too large for their columns) is not stored.
int recordNumber(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError(u"Ошибка AGR файла: '%1'"_s.arg(text.trimmed()));
    return v;
}

bool isSummer(const TTabRec &r)
{
    return r.rStSys.contains(u"16"_s);
}

// The Int260 values of one record in the order of the table's row writer. Throws ConversionError for a value
// the row cannot be placed without (numbers, volumes) that does not decode, among them a blank field of a
// column the archive has; pressure, temperature and the two factors are stored as far as they decode.
QVariantList int260Values(ProcessingContext &ctx, const TArcInfo &a, const TTabRec &r, int &damaged)
{
    const QString when = ctx.formatMoment(r.rDateTime);
    const bool tc = isTcFamily(a.lo_devType);
    // An irregular record of the TC line goes to the system journal under its event code too.
    if (tc && r.rStAe != kValid) {
        QVariant event;
        common::ConvStrToVarInt(r.rStAe, event);
        if (event.isNull())
            throw ConversionError(u"'%1' is not a valid integer value"_s.arg(r.rStAe.trimmed()));
    }
    const QVariant pressure = AgrOptionalValue(ctx, when, r.rP, QVariant(), damaged);
    const QVariant temperature = AgrOptionalValue(ctx, when, r.rT, QVariant(), damaged);
    QVariantList v{
        a.devNum,
        a.FlowNum,
        r.rDateTime,
        AgrColumnValue(r.rVs, a.pcDataVs),
        AgrColumnValue(r.rVsU, a.pcDataVsU),
        AgrColumnValue(r.rVr, 1),
        AgrColumnValue(r.rVrU, tc ? a.pcDataVr : a.pcDataVrU),
        temperature.isNull() ? temperature : common::Convert2Celsius(temperature),
        pressure.isNull() ? pressure : QVariant(Convert2Bar(pressure.toDouble(), ctx._PressureEdizm)),
        r.rStAe,
        common::CorrectorStatusStrToInt(r.rStSys),
        common::CorrectorStatusStrToInt(r.rStVr),
        common::CorrectorStatusStrToInt(r.rStVs),
        common::CorrectorStatusStrToInt(r.rStP),
        common::CorrectorStatusStrToInt(r.rStT),
        a.pcDataKcorrect > 0 ? AgrOptionalValue(ctx, when, r.rKcorrect, 0.0, damaged) : QVariant(),
        a.pcDataKcompress > 0 ? AgrOptionalValue(ctx, when, r.rKcompress, QVariant(), damaged)
                              : common::EnsureStrToVarFloat(r.rKcompress),
        recordNumber(r.rGlob),
        recordNumber(r.rArcN),
        !a.FieldExists_DP            ? QVariant()
        : a.bPressureFallSensorFlag ? AgrOptionalValue(ctx, when, r.rDP, 0.0, damaged)
                                    : QVariant(0.0),
        a.FieldExists_Tamb ? common::Convert2Celsius(AgrOptionalValue(ctx, when, r.rTamb, QVariant(), damaged))
                           : QVariant(),
        a.FieldExists_Q ? QVariant(AgrColumnValue(r.rQ, a.pcDataQ).toDouble()) : QVariant(),
    };
    // The extra pressures and temperatures the archive's rows carry.
    const QString *const extras[] = {&r.rP1, &r.rP2, &r.rP3, &r.rP4, &r.rP5, &r.rP6,
                                     &r.rT1, &r.rT2, &r.rT3, &r.rT4};
    for (int k = 0; k < 10; ++k) {
        const bool pressure = k < 6;
        v << (AgrHasExtraColumn(a, pressure, pressure ? k + 1 : k - 5)
                  ? AgrOptionalValue(ctx, when, *extras[k], QVariant(), damaged)
                  : QVariant());
    }
    return v;
}

void storeMonthStart(ProcessingContext &ctx, const TArcInfo &a, const TTabRec &r)
{
    {
        const QString when = ctx.formatMoment(r.rDateTime);
        QList<MonthValue> values{{u"VCOMM"_s, r.rVr}, {u"VADJ"_s, r.rVrU}, {u"VSTANDCOMM"_s, r.rVs},
                                 {u"VSTANDUNDIST"_s, r.rVsU}};
        // The monthly archive of the TC line also carries the month's means.
        if (isTcFamily(a.lo_devType) && a.Period == 0)
            values << MonthValue{u"PAVER"_s, r.rP, [&](double p) { return Convert2Bar(p, ctx._PressureEdizm); }}
                   << MonthValue{u"TAVER"_s, r.rT, [](double t) { return common::Convert2Celsius(t).toDouble(); }};
        StoreMonthValues(ctx, a, r.rDateTime, when, values);
        ctx.views.processEvents();
    }
}

}  // namespace

int _ProcessIntervalArchiv(ProcessingContext &ctx, TArcInfo &a)
{
    try {
        DecodeAgrHead(ctx, a, AgrTable::Interval);
        UpdateAgrDeviceSettings(ctx, a);
        _ProcessActualValues(ctx, a);
    } catch (const common::FirebirdError &e) {
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }

    // Each row's values as it is written: a row whose value or record number does not decode is logged and left
    // out, the others are stored.
    try {
        common::UpsertBatch &q = ctx.db.upsert(u"Int260"_s);
        common::UpsertBatch &sysstat = ctx.db.upsert(u"SysStat"_s);
        const bool tc = isTcFamily(a.lo_devType);
        std::optional<TTabRec> lastSummer;
        QDateTime begTableDate, endTableDate;
        int stored = 0;
        ctx._Outlog(u"Запись значений на конец месяца"_s, LogColour::Blue);
        DecodeAgrRows(ctx, a, AgrTable::Interval, [&](const TTabRec &r, bool monthStart) {
            if (monthStart)
                storeMonthStart(ctx, a, r);
            const QString when = ctx.formatMoment(r.rDateTime);
            if (!AgrEventFits(ctx, a, r, u"INT260"_s))
                return;
            QVariantList values;
            try {
                int damaged = 0;
                values = int260Values(ctx, a, r, damaged);
                a.skippedRows += damaged;
            } catch (const ConversionError &e) {
                ctx._Outlog(when + u": Ошибка при сохранении записи интервального архива; "_s
                                + QString::fromUtf8(e.what()) + u"; запись пропущена."_s,
                            LogColour::Red);
                ++a.skippedRows;
                return;
            }
            ++stored;
            const bool valid = r.rStAe == kValid;
            // Change to winter time: the last valid summer record repeated by a valid winter record of the same
            // moment is the summer twin.
            if (valid && isSummer(r)) {
                lastSummer = r;
            } else if (valid && lastSummer && lastSummer->rDateTime == r.rDateTime) {
                q.flush();
                common::ExecIBQuery(ctx.db.IBDatabase1(),
                                    u"UPDATE Int260 SET StAE = :p1 WHERE (DevNum = :p2) AND (FlowNum = :p3) "
                                    "AND (DevDate = :p4) AND (ArcNum = :p5) AND (GlNum = :p6)"_s,
                                    QVariantList{kSummerTwin, a.devNum, a.FlowNum, lastSummer->rDateTime,
                                                 recordNumber(lastSummer->rArcN), recordNumber(lastSummer->rGlob)});
                ctx._Outlog(u"Переход на зимнее время обработан: "_s + ctx.formatMoment(lastSummer->rDateTime),
                            LogColour::Red);
                lastSummer.reset();
            }
            if (!endTableDate.isValid() || r.rDateTime > endTableDate)
                endTableDate = r.rDateTime;
            if (!begTableDate.isValid() || r.rDateTime < begTableDate)
                begTableDate = r.rDateTime;

            q.add(values);
            if (tc) {
                // A valid record takes back the event stored for its numbers and moment.
                const int number = recordNumber(r.rArcN);
                if (valid) {
                    sysstat.flush();
                    common::IBQuery &s = ctx.db.statement(u"qDeleteSysstat"_s);
                    SetParamByName(s, u"pDN"_s, a.devNum);
                    SetParamByName(s, u"pGlNo"_s, number);
                    SetParamByName(s, u"pArcNo"_s, number);
                    SetParamByName(s, u"pDevDate"_s, r.rDateTime);
                    s.execute();
                } else {
                    QVariant event;
                    common::ConvStrToVarInt(r.rStAe, event);
                    sysstat.add({a.devNum, number, r.rDateTime, event, number});
                }
            }
            ctx.views.processEvents();
        });
        q.flush();
        sysstat.flush();
        ctx._Outlog(u"Запись интервальных данных "_s, LogColour::Blue);
        CalcIntervalIncrements(ctx, a.devNum, a.FlowNum, begTableDate, endTableDate);
        a.storedRows += stored;
    } catch (const ConversionError &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    } catch (const std::exception &e) {
        return ctx.databaseFailure(e);
    }
    return 0;
}

}  // namespace quorvel::processing
