/*
 * Turns a moment and a device flow into the hourly figures of the group reports. A moment is first
 * mapped to the hour it closes, the archive is queried over that hour, and the result becomes
 * four-decimal text or a dash. The device type decides between hourly averages and the reading
 * stored at the exact moment, while period totals come from a stored procedure. No state is kept
 * between calls.
 */
#include "report-prep/RepUtils.h"

#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Utils.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

// The column expression is pasted into the SQL text, so it has to be a fixed literal; the other
// values are bound in placeholder order. BETWEEN includes both ends, and an aggregate over no rows
// comes back as Null.
QVariant hourValue(FirebirdDatabase &db, const char *expr, const QDateTime &from, const QDateTime &to, qint64 devNum,
                   int flowNum)
{
    return GetQueryAloneFieldValue(db,
                                   QStringLiteral("SELECT %1 FROM IntVal WHERE DevNum = :pDevNum AND FlowNum = :pFlowNum "
                                                  "AND DevDate BETWEEN :pHourStart AND :pHourEnd")
                                       .arg(QLatin1String(expr)),
                                   QVariantList{devNum, flowNum, from, to}, QVariant());
}

// The factor is applied before the rounding to four decimals. Zero prints as 0.0000, so a dash
// means a missing value.
QString valueText(const QVariant &v, double factor = 1)
{
    return v.isValid() && !v.isNull() ? FormatFloat(QLatin1String(kValueFormat), v.toDouble() * factor) : kDash;
}

}  // namespace

QDateTime EndOfHour(const QDateTime &moment)
{
    return StartOfHour(moment).addMSecs(3600 * 1000 - 1);
}

HourBounds HourOfMoment(const QDateTime &moment)
{
    // One second back makes a full hour belong to the hour it ends: 13:00:00 becomes 12:59:59 and
    // stays in hour 12, while 13:00:01 becomes 13:00:00 and gives 13:00:01–14:00:00.
    const QDateTime s = moment.addSecs(-1);
    return {StartOfHour(s).addSecs(1), StartOfHour(s.addSecs(3600)), EndOfHour(s).addSecs(1)};
}

QVariant HourFlowSum(FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum)
{
    if (moment.isNull() || !moment.isValid())
        return QVariant();
    const auto h = HourOfMoment(moment.toDateTime());
    try {
        return hourValue(db, "SUM(V)", h.start, h.end, devNum, flowNum);
    } catch (const std::exception &) {
        // The caller can't tell a failed query from an hour without rows.
        return QVariant();
    }
}

QString HourFlowSumText(FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum)
{
    return valueText(HourFlowSum(db, moment, devNum, flowNum));
}

QString HourAvgPressureText(FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum)
{
    if (moment.isNull() || !moment.isValid())
        return kDash;
    const auto h = HourOfMoment(moment.toDateTime());
    return valueText(hourValue(db, "AVG(P)", h.start, h.avgEnd, devNum, flowNum), 1.01972);
}

QString HourAvgTemperatureText(FirebirdDatabase &db, const QVariant &moment, qint64 devNum, int flowNum)
{
    if (moment.isNull() || !moment.isValid())
        return kDash;
    const auto h = HourOfMoment(moment.toDateTime());
    return valueText(hourValue(db, "AVG(T)", h.start, h.avgEnd, devNum, flowNum));
}

void PresAndTempAt(FirebirdDatabase &db, QString &pressure, QString &temperature, const QVariant &moment,
                   qint64 devNum, int flowNum)
{
    pressure = temperature = kDash;
    if (moment.isNull() || !moment.isValid())
        return;
    auto q = OpenIBQuery(&db,
                         QStringLiteral("SELECT Pres, Temp\nFROM Int260\nWHERE DevNum = :pDevNum \nAND FlowNum = :pFlowNum\n"
                                        "AND DevDate = :pTime"),
                         QVariantList{devNum, flowNum, moment.toDateTime()});
    // Only a missing row leads to the averages; a row with a Null Pres or Temp gives a dash for
    // that value.
    if (q->eof()) {
        pressure = HourAvgPressureText(db, moment, devNum, flowNum);
        temperature = HourAvgTemperatureText(db, moment, devNum, flowNum);
        return;
    }
    pressure = valueText(q->value(0));
    temperature = valueText(q->value(1));
}

bool TypeListContains(const QString &list, const QString &devType)
{
    // Every string contains the empty one, so an empty type has to be ruled out first.
    return !devType.isEmpty() && list.contains(devType, Qt::CaseInsensitive);
}

void PresAndTempForDevType(FirebirdDatabase &db, QString &pressure, QString &temperature, const QString &devType,
                           const QVariant &moment, qint64 devNum, int flowNum)
{
    pressure = temperature = kDash;
    if (moment.isNull() || !moment.isValid())
        return;
    if (TypeListContains(QStringLiteral("EK-87 EK-88"), devType)) {
        pressure = HourAvgPressureText(db, moment, devNum, flowNum);
        const auto h = HourOfMoment(moment.toDateTime());
        // The offset must come off before formatting and valueText can only scale, so the raw
        // average is fetched here: 288.15 prints as 15.0000.
        const QVariant t = hourValue(db, "AVG(T)", h.start, h.avgEnd, devNum, flowNum);
        if (t.isValid() && !t.isNull())
            temperature = FormatFloat(QLatin1String(kValueFormat), t.toDouble() - 273.15);
    } else if (TypeListContains(QStringLiteral("EK260 EK270 ЭK270 ОРН-ЭK22"), devType)) {
        PresAndTempAt(db, pressure, temperature, moment, devNum, flowNum);
    }
}

bool GetIntvalRow(FirebirdDatabase &db, TDeviceIntervalParamsStruct &row)
{
    try {
        auto q = OpenIBQuery(&db,
                             QStringLiteral("SELECT SUMV, SUMN, AVGP, AVGT, VE, NE, PE, TE FROM GET_INTVAL_ROW(:pdn, :pfn, :pdt1, :pdt2)"),
                             QVariantList{row.DevNum, row.FlowNum, row.dtStart, row.dtStop});
        // The order must match the SELECT list, because the columns are copied by position.
        QVariant *out[] = {&row.Vrab, &row.Vst, &row.Psr, &row.Tsr, &row.WErr, &row.NErr, &row.PErr, &row.TErr};
        // Without a row all eight results become Null and the call still succeeds; if opening the
        // query throws, they keep their earlier values.
        for (int i = 0; i < 8; ++i)
            *out[i] = q->eof() ? QVariant() : q->value(i);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace quorvel::report_prep
