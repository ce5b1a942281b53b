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
// Width of the Int260 event code column.
constexpr int kStAeWidth = 6;

// A record number: the whole file is unreadable when it is no number or too large for its column.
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
// that does not decode.
QVariantList int260Values(const ProcessingContext &ctx, const TArcInfo &a, const TTabRec &r)
{
    const auto required = [](const QString &text) {
        const QVariant v = common::EnsureStrToVarFloat(text);
        if (v.isNull())
            throw ConversionError(u"Пустое значение"_s);
        return v;
    };
    const QVariant pressure = common::EnsureStrToVarFloat(r.rP);
    QVariantList v{
        a.devNum,
        a.FlowNum,
        r.rDateTime,
        common::EnsureStrToVarFloat(r.rVs),
        common::EnsureStrToVarFloat(r.rVsU),
        required(r.rVr),
        common::EnsureStrToVarFloat(r.rVrU),
        common::Convert2Celsius(common::EnsureStrToVarFloat(r.rT)),
        pressure.isNull() ? pressure : QVariant(Convert2Bar(pressure.toDouble(), ctx._PressureEdizm)),
        r.rStAe,
        common::CorrectorStatusStrToInt(r.rStSys),
        common::CorrectorStatusStrToInt(r.rStVr),
        common::CorrectorStatusStrToInt(r.rStVs),
        common::CorrectorStatusStrToInt(r.rStP),
        common::CorrectorStatusStrToInt(r.rStT),
        common::EnsureStrToVarFloat(r.rKcorrect),
        common::EnsureStrToVarFloat(r.rKcompress),
        recordNumber(r.rGlob),
        recordNumber(r.rArcN),
        !a.FieldExists_DP            ? QVariant()
                          : a.bPressureFallSensorFlag ? QVariant(common::EnsureStrToFloat(r.rDP))
                                                      : QVariant(0.0),
        a.FieldExists_Tamb ? common::Convert2Celsius(common::EnsureStrToVarFloat(r.rTamb)) : QVariant(),
        a.FieldExists_Q ? QVariant(common::EnsureStrToFloat(r.rQ)) : QVariant(),
    };
    // The extra pressures and temperatures: all ten on an EK280, the five of the flow on an EK290.
    const QString *const extras[] = {&r.rP1, &r.rP2, &r.rP3, &r.rP4, &r.rP5, &r.rP6,
                                     &r.rT1, &r.rT2, &r.rT3, &r.rT4};
    for (int k = 0; k < 10; ++k) {
        const int index = k < 6 ? k + 1 : k - 5;
        const bool ofFlow = a.lo_devType == 280 || (a.lo_devType == 290 && (index % 2 == 1) == (a.FlowNum == 1));
        v << (ofFlow ? QVariant(common::EnsureStrToFloat(*extras[k])) : QVariant());
    }
    return v;
}

void storeMonthStarts(ProcessingContext &ctx, const TArcInfo &a)
{
    ctx._Outlog(u"Запись значений на конец месяца"_s, LogColour::Blue);
    common::UpsertBatch &q = ctx.db.upsert(u"MonVolumes"_s);
    for (const int index : a.monthRows) {
        const TTabRec &r = a.rows[index];
        q.add({a.devNum, a.FlowNum, r.rDateTime, common::EnsureStrToVarFloat(r.rVr),
               common::EnsureStrToVarFloat(r.rVrU), common::EnsureStrToVarFloat(r.rVs),
               common::EnsureStrToVarFloat(r.rVsU)});
        // The means below update the row just written.
        q.flush();
        // The monthly archive of the TC line also carries the month's means.
        if (isTcFamily(a.lo_devType) && a.Period == 0) {
            const QVariant p = common::EnsureStrToVarFloat(r.rP);
            common::ExecIBQuery(ctx.db.IBDatabase1(),
                                u"UPDATE MonValues SET Paver = :p1, Taver = :p2 WHERE DevNum = :p3 AND MonDate = :p4"_s,
                                QVariantList{p.isNull() ? p : QVariant(Convert2Bar(p.toDouble(), ctx._PressureEdizm)),
                                             common::Convert2Celsius(common::EnsureStrToVarFloat(r.rT)), a.devNum,
                                             r.rDateTime});
        }
        ctx.views.processEvents();
    }
}

}  // namespace

int _ProcessIntervalArchiv(ProcessingContext &ctx, TArcInfo &a)
{
    try {
        DecodeAgrTable(ctx, a, AgrTable::Interval);
        UpdateAgrDeviceSettings(ctx, a);
        _ProcessActualValues(ctx, a);
        storeMonthStarts(ctx, a);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }

    // Values of every row first: a row whose value does not decode is logged and fails the file (8) before
    // anything of it is written; record numbers that are no numbers make the file unreadable (5).
    QList<QVariantList> values;
    QList<int> stored;  // indices into a.rows of the rows written
    bool failed = false;
    try {
        for (int i = 0; i < a.rows.size(); ++i) {
            const TTabRec &r = a.rows[i];
            const QString when = ctx.formatMoment(r.rDateTime);
            // An event code the column cannot hold is no record of the device: logged and left out.
            if (r.rStAe.size() > kStAeWidth) {
                ctx._Outlog(when + u": Код события '"_s + r.rStAe + u"' длиннее "_s + QString::number(kStAeWidth)
                                + u" знаков; запись пропущена."_s,
                            LogColour::Red);
                continue;
            }
            try {
                values << int260Values(ctx, a, r);
                stored << i;
            } catch (const ConversionError &e) {
                if (QString::fromUtf8(e.what()).startsWith(u"Ошибка AGR файла"_s))
                    throw;
                ctx._Outlog(when + u": Ошибка при сохранении записи интервального архива; "_s
                                + QString::fromUtf8(e.what()),
                            LogColour::Red);
                failed = true;
            }
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }
    if (failed)
        return 8;

    try {
        common::UpsertBatch &q = ctx.db.upsert(u"Int260"_s);
        common::UpsertBatch &sysstat = ctx.db.upsert(u"SysStat"_s);
        const bool tc = isTcFamily(a.lo_devType);
        std::optional<TTabRec> lastSummer;
        QDateTime begTableDate, endTableDate;
        for (int k = 0; k < stored.size(); ++k) {
            const TTabRec &r = a.rows[stored[k]];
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

            q.add(values[k]);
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
            ctx.views.setProgress(k + 1, int(stored.size()));
            ctx.views.processEvents();
        }
        q.flush();
        sysstat.flush();
        ctx._Outlog(u"Запись интервальных данных "_s, LogColour::Blue);
        CalcIntervalIncrements(ctx, a.devNum, a.FlowNum, begTableDate, endTableDate);
    } catch (const ConversionError &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    } catch (const std::exception &e) {
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 8;
    }
    return 0;
}

}  // namespace quorvel::processing
