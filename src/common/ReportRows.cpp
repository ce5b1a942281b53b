/*
 * Fills the records behind LIS-200 report rows from the Firebird database and computes the figures
 * shown beside them. An interval row comes from GET_INTVAL_ROW over a window that
 * IntervalRowWindow shifts for late stamps; the daily pullers share pullDaily, which subtracts the
 * counter readings of two successive days and adds an error flag from the hourly values. The row
 * pullers need device, flow and interval set beforehand; they turn exceptions into false, yet
 * return true with Null values when no record exists. Virtual node totals, working flow and mean
 * correction go straight to their queries and leave the row record alone.
 */
#include "common/ReportRows.h"

#include "common/AlarmTimers.h"
#include "common/ClientDataset.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Lis200Archive.h"
#include "common/Utils.h"

namespace quorvel::common {

namespace {

// Device ignores the flow number, Flow filters by it, and FlowInputs filters by it and also reads
// the additional pressures and temperatures.
enum class DailyKind { Device, Flow, FlowInputs };

// THEERR of the hourly values in [from, to]: 1 when any error count is set, 0 otherwise (also for Null).
int hourlyErrorFlag(FirebirdDatabase &db, qint64 devNum, const QVariant &flowNum, const QDateTime &from,
                    const QDateTime &to)
{
    // SIGN reduces the added counts to a flag: sums of 3, 0, 1 and 0 give 4 and so 1.
    QString sql = QStringLiteral("SELECT SIGN(SUM(VERR) + SUM(NERR) + SUM(PERR) +SUM(TERR) ) AS THEERR FROM INTVAl "
                                 "WHERE DEVNUM = :PDN AND (DEVDATE BETWEEN :PD1 AND :PD2) ");
    QVariantList params{devNum, from, to};
    if (flowNum.isValid()) {
        // The flow condition stands last in the SQL, so its value must also be appended last.
        // Without a valid flow number the counts of all the device's flows are added.
        sql += QStringLiteral("AND FLOWNUM = :PFN2");
        params << flowNum;
    }
    return GetQueryAloneFieldValue(db, sql, params, 0).toInt();
}

// Builds one statement from two one-row subqueries, DV1 for dtStart's day and DV2 for the next,
// and takes the day's volumes as the difference of their counters. Both queries run before the
// first field is written, so a failing query leaves the record as it was.
bool pullDaily(TDeviceIntervalParamsStruct &row, DailyKind kind)
{
    try {
        if (!row.IBDB)
            return false;
        FirebirdDatabase &db = *row.IBDB;
        const bool byFlow = kind != DailyKind::Device;
        const bool inputs = kind == DailyKind::FlowInputs;
        // Midnight of the start day, in the time specification of dtStart; BeginOfDay plays no
        // part in finding the daily records.
        const QDateTime d(row.dtStart.date(), QTime(0, 0), row.dtStart.timeSpec());
        const QString flow = byFlow ? QStringLiteral(" AND FLOWNUM = :pfn") : QString();
        // Both subqueries end in this same text. Ordered by DEVDATE under FIRST 1, it yields the
        // earliest matching record of the day.
        const QString daily = QStringLiteral(" FROM DAILYVALUES WHERE DEVNUM = :pdn") + flow +
                              QStringLiteral(" AND STAE = '0x8103' AND DEVDATE BETWEEN :pd1 AND :pd2 ORDER BY DEVDATE");
        QString dv2Cols = QStringLiteral("DEVDATE AS DT2, VOLRTOT AS V2, VOLSTTOT AS N2, VOLRUN AS VU2, VOLSTUN AS NU2, "
                                         "PRES, TEMP, KCORRECT, SIGN(BIN_AND(STVR,255)+BIN_AND(STVS,255)+"
                                         "BIN_AND(STP,255)+BIN_AND(STT,255)) AS THEERR");
        QString cols = QStringLiteral("DV1.DT1, DV2.DT2, DV2.V2 - DV1.V1 AS V2_V1, DV2.N2 - DV1.N1 AS N2_N1, "
                                      "DV2.PRES AS DAIP, DV2.TEMP AS DAIT, DV2.KCORRECT AS KCOR2, DV2.V2, DV2.N2, "
                                      "DV2.VU2, DV2.NU2, DV2.THEERR");
        if (inputs) {
            dv2Cols += QStringLiteral(", PRES1, PRES2, PRES3, PRES4, PRES5, PRES6, TEMP1, TEMP2, TEMP3, TEMP4");
            cols += QStringLiteral(", DV2.PRES1 AS P1, DV2.PRES2 AS P2, DV2.PRES3 AS P3, DV2.PRES4 AS P4, DV2.PRES5 AS P5, "
                                   "DV2.PRES6 AS P6, DV2.TEMP1 AS T1, DV2.TEMP2 AS T2, DV2.TEMP3 AS T3, DV2.TEMP4 AS T4");
        }
        // The two subqueries are joined without a condition, so a day without a daily record on
        // either side leaves no row at all.
        const QString sql = QStringLiteral("SELECT ") + cols +
                            QStringLiteral(" FROM (SELECT FIRST 1 DEVDATE AS DT1, VOLRTOT AS V1, VOLSTTOT AS N1") + daily +
                            QStringLiteral(") DV1, (SELECT FIRST 1 ") + dv2Cols + daily + QStringLiteral(") DV2");
        QVariantList params;
        const QDateTime next = d.addDays(1);
        // One value is passed for each placeholder in the order of the text, DV1 first and DV2
        // second, although the names repeat. That makes six values for the device and eight with a
        // flow number. Each day runs from 00:00:00 to 23:59:00, as 1439 minutes are added.
        for (const QDateTime &day : {d, next}) {
            params << row.DevNum;
            if (byFlow)
                params << int(row.FlowNum);
            params << day << day.addSecs(1439 * 60);
        }
        auto q = OpenIBQuery(&db, sql, params);
        // A missing row reads as Null in every field, and the puller still reports success.
        auto v = [&](const char *name) { return q->eof() ? QVariant() : q->value(QLatin1String(name)); };

        const int err = byFlow ? hourlyErrorFlag(db, row.DevNum, int(row.FlowNum), row.dtStop.addDays(-1), row.dtStop.addDays(1))
                               : hourlyErrorFlag(db, row.DevNum, QVariant(), d.addMSecs(row.BeginOfDay.msecsSinceStartOfDay()),
                                                 d.addMSecs(row.BeginOfDay.msecsSinceStartOfDay()).addDays(1));
        row.varStartDaily = v("DT1");
        if (byFlow)
            row.varStopDaily = v("DT2");
        // Readings of 1200 on the start day and 1450 on the next give a volume of 250, while
        // VrabCnt below receives the later reading, 1450.
        row.Vrab = v("V2_V1");
        row.Vst = v("N2_N1");
        row.Psr = v("DAIP");
        row.Tsr = v("DAIT");
        // The flag covers all four error kinds together, so the four fields hold the same 0 or 1.
        row.WErr = row.NErr = row.PErr = row.TErr = err;
        row.KCor = v("KCOR2");
        row.VrabCnt = v("V2");
        row.VstCnt = v("N2");
        if (byFlow) {
            row.VrUDaily = v("VU2");
            row.VsUDaily = v("NU2");
        }
        if (inputs) {
            // Targets and names are matched by index, so both arrays must keep the same order and
            // the length used by the loop.
            QVariant *targets[] = {&row.P1, &row.P2, &row.P3, &row.P4, &row.P5, &row.P6,
                                   &row.T1, &row.T2, &row.T3, &row.T4};
            const char *names[] = {"P1", "P2", "P3", "P4", "P5", "P6", "T1", "T2", "T3", "T4"};
            for (int i = 0; i < 10; ++i)
                *targets[i] = v(names[i]);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// sign * (K * value + B), Null for a Null value.
QVariant converted(const QVariant &value, const TUnitConvCoeff &c, double sign)
{
    // Null is passed on instead of being read as 0, which would yield the bare offset B. The sign
    // covers the offset too: value 50, K 0.1, B 1 and sign -1 give -6.
    if (value.isNull())
        return QVariant();
    return sign * (double(c.K) * value.toDouble() + double(c.B));
}

// VolRTot of the last hourly record (archive order) of the device flow in [moment, moment + 57 s].
QVariant counterAt(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &moment)
{
    // A record may be stamped a little after its hour, so the window reaches past the moment;
    // among several hits the highest GlNum wins.
    return GetQueryAloneFieldValue(db,
                                   QStringLiteral("SELECT FIRST 1 VolRTot FROM Int260 WHERE DevNum = :pdn AND FlowNum = :pfn "
                                                  "AND STAE = '0x8104' AND DevDate BETWEEN :pdt1 AND :pdt2 ORDER BY GlNum DESC"),
                                   QVariantList{devNum, flowNum, moment, moment.addSecs(kHourStampToleranceSecs)},
                                   QVariant());
}

// Shared by the device and the device flow variants; an invalid flowNum averages over all flows. A
// database error does not reach the caller but turns into the em dash (U+2014), so a report can
// still be shown.
QString averageCorrection(FirebirdDatabase &db, const QDateTime &start, const QDateTime &stop, qint64 devNum,
                          const QVariant &flowNum)
{
    try {
        QString where = QStringLiteral("DevNum = :pdn AND StAE = '0x8104'");
        QVariantList params{devNum};
        if (flowNum.isValid()) {
            where += QStringLiteral(" AND FlowNum = :pfn");
            params << flowNum;
        }
        return FormatFloatOrNull(QStringLiteral("#0.00000"),
                                 GetFieldAverageInInterval(db, QStringLiteral("Int260"), QStringLiteral("Kcorrect"),
                                                           QStringLiteral("DevDate"), start, stop, where, params));
    } catch (...) {
        return QString(QChar(0x2014));
    }
}

}  // namespace

// Only sets the text; the puller binds and opens the query. Its four values are bound as device,
// flow, window start and window end, so the order of the placeholders must stay in step with that
// call.
std::unique_ptr<IBQuery> CreateIntViewRowStoredProc(FirebirdDatabase &db)
{
    auto q = std::make_unique<IBQuery>(&db);
    q->setSql(QStringLiteral("SELECT SUMV, SUMN, AVGP, AVGT, VE, NE, PE, TE FROM GET_INTVAL_ROW(:pdn, :pfn, :pdt1, :pdt2)"));
    return q;
}

bool PullDeviceIntervalRow_WithStoredProcedure(TDeviceIntervalParamsStruct &row)
{
    try {
        // Declared outside the branch so that a query made here lives until the values have been
        // read.
        std::unique_ptr<IBQuery> own;
        IBQuery *proc = row.IntViewRowStoredProc;
        if (!proc) {
            if (!row.IBDB)
                return false;
            own = CreateIntViewRowStoredProc(*row.IBDB);
            proc = own.get();
        }
        // The caller may hand in the same query for one row after another, so it is closed before
        // new parameters are bound.
        proc->close();
        const auto [from, to] = IntervalRowWindow(row);
        TransmitParamsToQuery(*proc, QVariantList{row.DevNum, int(row.FlowNum), from, to});
        proc->open();
        auto v = [&](const char *name) { return proc->eof() ? QVariant() : proc->value(QLatin1String(name)); };
        row.Vrab = v("SUMV");
        row.Vst = v("SUMN");
        row.Psr = v("AVGP");
        row.Tsr = v("AVGT");
        row.WErr = v("VE");
        row.NErr = v("NE");
        row.PErr = v("PE");
        row.TErr = v("TE");
        proc->close();
        return true;
    } catch (...) {
        return false;
    }
}

std::pair<QDateTime, QDateTime> IntervalRowWindow(const TDeviceIntervalParamsStruct &row)
{
    // A row that starts one second after its boundary leaves the entries stamped up to 57 s after that
    // boundary to the row they close: it reads after the boundary + 57 s up to its end + 57 s.
    const bool afterBoundary = row.dtStart.time().second() == 1 && row.dtStart.time().msec() == 0;
    // With the tolerance of 57 s, a row from 10:00:01 to 11:00:00 reads from 10:00:57.001 to
    // 11:00:57. The row before it, ending at 10:00:00, reads up to 10:00:57, so the two windows
    // meet without sharing an instant. A start at exactly 10:00:00 is left unshifted.
    const QDateTime from = afterBoundary ? row.dtStart.addSecs(kHourStampToleranceSecs - 1).addMSecs(1) : row.dtStart;
    return {from, row.dtStop.addSecs(kHourStampToleranceSecs)};
}

bool PullDailyByDailyRow_WithQuery(TDeviceIntervalParamsStruct &row) { return pullDaily(row, DailyKind::Device); }
bool PullDailyByDailyRow_WithQuery_Updated(TDeviceIntervalParamsStruct &row) { return pullDaily(row, DailyKind::Flow); }
bool PullDailyByDailyRow_WithQueryAP(TDeviceIntervalParamsStruct &row) { return pullDaily(row, DailyKind::FlowInputs); }

bool D_GetDeviceIntervalAggregatesForPeriod(FirebirdDatabase &db, qint64, int, int,
                                            const QList<TVirtualNodeMember> &members, const QString &unitV,
                                            const QString &unitP, const QString &unitT, const QDateTime &start,
                                            const QDateTime &stop, double &VstSum, double &VrSum, double &PAvg,
                                            double &TAvg)
{
    // Starting from 0 rather than Null makes an empty member list give four zeros.
    QVariant vst = 0.0, vr = 0.0, p = 0.0, t = 0.0;
    for (const TVirtualNodeMember &m : members) {
        // "1234.2" means device 1234, flow 2; a plain "1234" means flow 1.
        const qsizetype dot = m.DevNum.indexOf(QLatin1Char('.'));
        const qint64 memberDev = (dot < 0 ? m.DevNum : m.DevNum.left(dot)).trimmed().toLongLong();
        const int memberFlow = dot < 0 ? 1 : m.DevNum.mid(dot + 1).trimmed().toInt();
        const double sign = m.SumSign.toDouble();
        TUnitConvCoeffs k;
        // The coefficients are fetched for each member, so members that measure in different units
        // are converted before they are added.
        GetUnitConvCoeffs(db, memberDev, memberFlow, unitV, unitP, unitT, nullptr, k);
        // An aggregate query without GROUP BY returns one row even when nothing matches, so the
        // values are read without an end check; they are then Null.
        auto q = OpenIBQuery(&db,
                             QStringLiteral("select sum(V) as SUMV, sum(N) as SUMN, avg(P) as AVGP, avg(T) as AVGT from "
                                            "INTVAL as IV where (IV.DEVNUM = :PDN) and (IV.FLOWNUM) = :PFN and "
                                            "(IV.DEVDATE between :PDT1 and :PDT2)"),
                             QVariantList{memberDev, memberFlow, start, stop});
        vr = SumVariantsAsFloat(vr, converted(q->value(0), k.V, sign));
        // Standard volume converts with the standard-volume pair.
        vst = SumVariantsAsFloat(vst, converted(q->value(1), k.N, sign));
        // The member's sign is not applied here and the total is not divided by the number of
        // members: averages of 5 and 7 give 12, even when the second member is subtracted in the
        // volumes.
        p = SumVariantsAsFloat(p, converted(q->value(2), k.P, 1));
        t = SumVariantsAsFloat(t, converted(q->value(3), k.T, 1));
    }
    VstSum = vst.toDouble();
    VrSum = vr.toDouble();
    PAvg = p.toDouble();
    TAvg = t.toDouble();
    return true;
}

QVariant D_CalcAverageNonzeroWorkFlowLis200(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                                            const QDateTime &stop)
{
    // Both ends need a reading; when the first is missing, the remaining queries are skipped.
    const QVariant vStart = counterAt(db, devNum, flowNum, start);
    if (vStart.isNull())
        return QVariant();
    const QVariant vStop = counterAt(db, devNum, flowNum, stop);
    if (vStop.isNull())
        return QVariant();
    return AverageNonzeroWorkFlow(vStart, vStop, CalcZeroWorkFlowTimerFlowNum(db, devNum, flowNum, start, stop), start,
                                  stop);
}

QVariant AverageNonzeroWorkFlow(const QVariant &vStart, const QVariant &vStop, double zeroHours,
                                const QDateTime &start, const QDateTime &stop)
{
    // Readings of 1000 and 1240 over 24 hours with 4 zero-flow hours give 240 / 20 = 12. With 24
    // zero-flow hours the divisor falls back to the full interval, giving 10.
    const double delta = vStop.toDouble() - vStart.toDouble();
    // Tested before the length of the interval, so an unmoved counter gives 0 even for an empty
    // interval, where a moved one gives Null.
    if (delta == 0)
        return 0.0;
    const double hours = double(start.msecsTo(stop)) / 3600000.0;
    if (hours <= 0)
        return QVariant();
    const double flowHours = hours - zeroHours;
    // The small threshold keeps a rounding remainder near zero from being used as a divisor.
    return delta / (flowHours > 1e-9 ? flowHours : hours);
}

QString GetAverageCoefficientOfCorrectionLis200(FirebirdDatabase &db, const QDateTime &start, const QDateTime &stop,
                                                qint64 devNum)
{
    return averageCorrection(db, start, stop, devNum, QVariant());
}

QString GetAverageCoefficientOfCorrectionLis200FlowNum(FirebirdDatabase &db, const QDateTime &start,
                                                       const QDateTime &stop, qint64 devNum, int flowNum)
{
    return averageCorrection(db, start, stop, devNum, flowNum);
}

QVariant GetIntervalAggregate(const ClientDataset &aCDS, const QString &fieldName, const QString &kind)
{
    if (!aCDS.AggregatesActive())
        throw AssertionError(QStringLiteral("GetIntervalAggregate(): not aCDS.AggregatesActive!"));
    // An empty kind needs its own test because contains() finds the empty text in any string.
    if (kind.isEmpty() || !QStringLiteral("min|max|avg|sum").contains(kind, Qt::CaseInsensitive))
        return QVariant();
    return aCDS.AggregateValue(fieldName + QLatin1Char('_') + kind);
}

}  // namespace quorvel::common
