/*
 * Derives monthly consumption by subtracting counter readings instead of summing hours. For each
 * device flow and gas month, intervalEnds finds the first and last end-of-interval stamps,
 * disturbedDelta reads the counters at both and subtracts, and BuildDisturbedData formats the
 * result into one output row. The event list searches for its own pair of stamps without regard to
 * the flow, and the fullness is counted from another table. Missing data travels as Null
 * QVariants, so a month without archive rows still gives a row unless the nonzero option drops it.
 */
#include "report-prep/Disturbed.h"

#include <algorithm>

#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Lis200Archive.h"
#include "common/Utils.h"
#include "report-prep/RepUtils.h"
#include "report-prep/ReportData.h"
#include "report-prep/SampleFiles.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

// Spliced as text into an IN (...) list, so each code carries its own quotes. The pieces are
// joined by the compiler, so every piece but the last has to end with a comma.
const QString kDisturbingCodes = QStringLiteral(
    "'0x0002', '0x0016', '0x0003', '0x0017', '0x0004', '0x0018', '0x0005', '0x0019', '0x0006', '0x001A', '0x0007', "
    "'0x001B', '0x0008', '0x001C', '0x0009', '0x001D', '0x0101', '0x0115', '0x0102', '0x0116', '0x0103', '0x0117', "
    "'0x0104', '0x0118', '0x2002', '0x2016', '0x2003', '0x2017', '0x2004', '0x2018', '0x2005', '0x2019', '0x2006', "
    "'0x201A', '0x2007', '0x201B', '0x2008', '0x201C', '0x2009', '0x201D', '0x2101', '0x2115', '0x2102', '0x2116', "
    "'0x2103', '0x2117', '0x2104', '0x2118', '0x0105', '0x0119', '0x0106', '0x011A', '0x2105', '0x2119', '0x2106', "
    "'0x211A'");

// A default Delta is all Null, which is how a month without usable counters is reported; dMin and
// dMax may be set while the rest is still Null.
struct Delta
{
    QVariant dMin, dMax, dVst, dVsDist, dVrDist, vst2, vrt2, pSubst, tSubst;
};

// Null on either side gives Null, so one missing counter makes every difference built on it Null
// instead of a false number.
QVariant diff(const QVariant &a, const QVariant &b)
{
    return IsNullValue(a) || IsNullValue(b) ? QVariant() : QVariant(a.toDouble() - b.toDouble());
}

// Takes the newest parameter record at or before `until`, so a later change of the value does not
// reach back into an earlier month. No such record gives Null.
QVariant substitute(FirebirdDatabase &db, qint64 devNum, const QString &label, const QVariant &until)
{
    return GetQueryAloneFieldValue(db,
                                   QStringLiteral("SELECT FIRST 1 ParamValue FROM ParamArc WHERE DevNum = :pdn AND "
                                                  "ParamLabel = :plabel AND ParamDate <= :pdt ORDER BY ParamDate DESC"),
                                   QVariantList{devNum, label, until}, QVariant());
}

// The first and last end-of-interval row of [from, to + 57 s]; flowNum < 0: any flow.
void intervalEnds(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to,
                  QVariant &dMin, QVariant &dMax)
{
    // An aggregate without GROUP BY returns one row even when nothing matches, so the values are
    // read without an eof check and an empty interval shows as two Nulls.
    QString sql = QStringLiteral("SELECT MIN(DevDate), MAX(DevDate) FROM Int260 WHERE DevNum = :PDN0 AND StAE = '0x8104' "
                                 "AND DevDate BETWEEN :PDT01 AND :PDT02");
    QVariantList params{devNum, from, to.addSecs(kHourStampToleranceSecs)};
    // The flow condition and its parameter are both added last, which keeps the parameter list in
    // the order of the placeholders.
    if (flowNum >= 0) {
        sql += QStringLiteral(" AND FlowNum = :PFN0");
        params.append(flowNum);
    }
    auto q = OpenIBQuery(&db, sql, params);
    dMin = q->value(0);
    dMax = q->value(1);
}

// Needs a real flow number, because the counter rows are looked up by flow. The stamps come from
// the same filter as the lookup, so an exact match on DevDate finds them. With a single row in the
// month both stamps are equal and the differences are 0.
Delta disturbedDelta(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &from, const QDateTime &to)
{
    Delta d;
    intervalEnds(db, devNum, flowNum, from, to, d.dMin, d.dMax);
    if (IsNullValue(d.dMin))
        return d;
    const QString row = QStringLiteral("SELECT VolStTot, VolStUn, VolRTot, VolRUn FROM Int260 WHERE DevNum = :pdn AND "
                                       "FlowNum = :pfn AND StAE = '0x8104' AND DevDate = :pdt");
    auto i1 = OpenIBQuery(&db, row, QVariantList{devNum, flowNum, d.dMin});
    auto i2 = OpenIBQuery(&db, row, QVariantList{devNum, flowNum, d.dMax});
    if (i1->eof() || i2->eof())
        return d;
    d.dVst = diff(i2->value(0), i1->value(0));
    // The disturbed part is the growth of the gap between the two counters of a pair. With 1000
    // and 990 at the first stamp and 1500 and 1470 at the last, the gap grows from 10 to 30, so 20
    // is disturbed out of a consumption of 500.
    d.dVsDist = diff(diff(i2->value(0), i2->value(1)), diff(i1->value(0), i1->value(1)));
    d.dVrDist = diff(diff(i2->value(2), i2->value(3)), diff(i1->value(2), i1->value(3)));
    d.vst2 = i2->value(0);
    d.vrt2 = i2->value(2);
    d.pSubst = substitute(db, devNum, QStringLiteral("p.Под"), d.dMax);
    d.tSubst = substitute(db, devNum, QStringLiteral("T.Под"), d.dMax);
    return d;
}

// Only events between the first and last end-of-interval rows of any flow count; without such rows
// the text is empty. A failing query also gives an empty text, so it costs the month its event
// list but not the report.
QString disturbingEvents(FirebirdDatabase &db, qint64 devNum, const QDateTime &from, const QDateTime &to)
{
    try {
        QVariant dMin, dMax;
        intervalEnds(db, devNum, -1, from, to, dMin, dMax);
        if (IsNullValue(dMin))
            return QString();
        const auto texts = GetQuerySingleFieldValuesAsStringList(
            db,
            QStringLiteral("SELECT DISTINCT '«' || t.Description || '»' AS EVENT_MSG FROM Int260 i JOIN TableError t "
                           "ON t.Sob = i.StAE WHERE i.DevNum = :PDN0 AND i.DevDate BETWEEN :PDT01 AND :PDT02 AND i.StAE IN (")
                + kDisturbingCodes + u')',
            QVariantList{QString::number(devNum), dMin, dMax});
        return texts ? texts->join(QStringLiteral("; ")) : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

QString number2(const QVariant &v)
{
    try {
        return FormatFloatOrNull(QStringLiteral("#0.00"), v);
    } catch (const ConversionError &) {
        return v.toString();  // a substitute value stored as a text that is no number
    }
}

}  // namespace

double DataFullnessPercent(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &monthStart,
                           const QDateTime &monthEnd)
{
    // The added second closes the interval: from 10:00:00 to 09:59:59 thirty days later it makes
    // 2592000 s, or 720 whole hours.
    const qint64 hours = monthStart.secsTo(monthEnd.addSecs(1)) / 3600;
    if (hours <= 0)
        return 0;
    // Both bounds move by one second, so a row stamped exactly at monthStart is left out and one
    // at monthEnd + 1 s is counted. DISTINCT keeps repeated stamps from counting twice.
    const qint64 count =
        GetQueryAloneFieldValue(db,
                                QStringLiteral("SELECT COUNT(DISTINCT DevDate) AS HourCount FROM IntVal WHERE DevNum = :pdn "
                                               "AND FlowNum = :pfn AND DevDate BETWEEN :pdt1 AND :pdt2"),
                                QVariantList{devNum, flowNum, monthStart.addSecs(1), monthEnd.addSecs(1)}, 0)
            .toLongLong();
    // The cap holds the result at 100 when there are more distinct stamps than hours; 684 stamps
    // of 720 hours give 95.
    return double(std::min(hours, count)) * 100.0 / double(hours);
}

void BuildDisturbedData(FirebirdDatabase &db, const QString &sampleFile, const QDate &start, const QDate &stop,
                        const ReportRun &run, ClientDataset &out)
{
    DefineDataset(out, {{"AreaNum", TFieldType::String, 3}, {"CustName", TFieldType::String, 100},
                        {"CustAdr", TFieldType::String, 50}, {"DevNum", TFieldType::Integer, 10},
                        {"MonthAndYear", TFieldType::DateTime, 18}, {"sDataFullness", TFieldType::String, 10},
                        {"sVsTot_Consumed", TFieldType::String, 20}, {"sVsDist_Consumed", TFieldType::String, 20},
                        {"sVrDist_Consumed", TFieldType::String, 20}, {"sPSubst", TFieldType::String, 20},
                        {"sTSubst", TFieldType::String, 20}, {"sContingencies", TFieldType::String, 10000},
                        {"sArcCounterDate", TFieldType::String, 20}, {"sVsTot_Counter", TFieldType::String, 20},
                        {"sVrTot_Counter", TFieldType::String, 20}, {"sDevNum", TFieldType::String, 12}});
    out.EmptyDataSet();
    auto q = OpenSampleDevices(db, QStringLiteral("d.AreaNum, d.DevNum, d.FlowNum, d.\"TYPE\", c.Name, c.Adress"),
                               GetSampleSQLFilter(sampleFile), QStringLiteral("d.AreaNum, c.Name, d.DevNum"));
    const QTime g = run.options.gasDayStart;
    for (; !q->eof(); q->next()) {
        if (run.Broken()) {
            out.EmptyDataSet();
            return;
        }
        const qint64 devNum = q->value(1).toLongLong();
        const int flowNum = q->value(2).toInt();
        const QString devType = q->value(3).toString();
        run.progress.Device(devNum);
        // Starts from the first of the month, so partly covered months are reported whole: 15
        // March to 2 May gives March, April and May.
        for (QDate m(start.year(), start.month(), 1); m <= stop; m = m.addMonths(1)) {
            const QDateTime at(m, QTime(0, 0));
            const QDateTime l = StartOfGasMonth(at, g), o = EndOfGasMounth(at, g);
            const Delta d = disturbedDelta(db, devNum, flowNum, l, o);
            // An unknown disturbed volume counts as 0 for the filter only; the row itself still
            // gets the Null. With the option set, unknown, negative and tiny values are all
            // skipped before the fullness and event queries run.
            const double dist = IsNullValue(d.dVsDist) ? 0 : d.dVsDist.toDouble();
            if (dist <= 0.00009 && run.options.onlyNonzeroDisturbed)
                continue;
            AppendNamed(out, {{"AreaNum", q->value(0).toString()},
                              {"CustName", q->value(4)},
                              {"CustAdr", q->value(5)},
                              {"sDevNum", NodeNumberText(devNum, flowNum, devType)},
                              {"MonthAndYear", at},
                              {"sDataFullness", FormatFloat(QStringLiteral("#0.0"), DataFullnessPercent(db, devNum, flowNum, l, o))},
                              {"sVsTot_Consumed", number2(d.dVst)},
                              {"sVsDist_Consumed", number2(d.dVsDist)},
                              {"sVrDist_Consumed", number2(d.dVrDist)},
                              {"sPSubst", number2(d.pSubst)},
                              {"sTSubst", number2(d.tSubst)},
                              {"sVsTot_Counter", number2(d.vst2)},
                              {"sVrTot_Counter", number2(d.vrt2)},
                              {"sArcCounterDate", IsNullValue(d.dMax) ? kDash : FormatDateTimeAsQuorvelMidi(d.dMax.toDateTime())},
                              {"sContingencies", disturbingEvents(db, devNum, l, o)}});
        }
    }
}

}  // namespace quorvel::report_prep
