/*
 * Fills the monthly reports by asking the interval archive for one aggregate per device, or one
 * per device and gas day, and converting it to the units chosen in the options. Both builders take
 * their time window from GasMonthBounds and their factors from coefficients, then store each value
 * as a number and as formatted text. Null passes through conversion and formatting, so absent data
 * never turns into 0. A failed archive read throws out of the builder, while a user break empties
 * the data set.
 */
#include "report-prep/MonthlyReports.h"

#include <QElapsedTimer>
#include <QLocale>

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Lis200Archive.h"
#include "common/ReportRows.h"
#include "report-prep/RepUtils.h"
#include "report-prep/ReportData.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

// Linear conversion, factor first and then offset: with K = 1 and B = 273.15 a value of 20 becomes
// 293.15. Null stays Null and does not become the bare offset B.
QVariant converted(const QVariant &v, const TUnitConvCoeff &c)
{
    return IsNullValue(v) ? QVariant() : QVariant(v.toDouble() * double(c.K) + double(c.B));
}

QString valueText(const QVariant &v)
{
    return FormatFloatOrNull(QLatin1String(kValueFormat), v);
}

// Looked up for each device flow, so factors of one flow must not be reused for the next.
TUnitConvCoeffs coefficients(FirebirdDatabase &db, qint64 devNum, int flowNum, const ReportOptions &o)
{
    TUnitConvCoeffs c;
    GetUnitConvCoeffs(db, devNum, flowNum, o.unitV, o.unitP, o.unitT, nullptr, c);
    return c;
}

// The caller fills in device, flow and both time bounds first; the averages and sums come back in
// the same struct. A failed read ends the whole report, whereas a period without data is expected
// to show as Null fields.
void intervalRow(FirebirdDatabase &db, TDeviceIntervalParamsStruct &row)
{
    if (!GetIntvalRow(db, row))
        throw ReportError(QStringLiteral("Ошибка GetDeviceIntervalValuesForPeriod!"));
}

}  // namespace

void GasMonthBounds(const QDate &month, const QTime &gasDayStart, QDateTime &start, QDateTime &stop)
{
    // Any day of the month will do, as the date is first set back to day 1; addMonths also carries
    // December into the next year.
    const QDate first(month.year(), month.month(), 1);
    // A stamp at exactly the gas-day start closes the previous gas day, hence the extra second.
    // For March and a 10:00 start the bounds are 1 March 10:00:01 and 1 April 10:00:00, so
    // neighbouring months never share a stamp.
    start = QDateTime(first, gasDayStart).addSecs(1);
    stop = QDateTime(first.addMonths(1), gasDayStart);
}

QString BuildMonthShortData(FirebirdDatabase &db, const QList<SampleDevice> &devices, const QDate &month,
                            const ReportRun &run, ClientDataset &out)
{
    QElapsedTimer timer;
    timer.start();
    DefineDataset(out, {{"NPP", TFieldType::String, 4}, {"AreaNum", TFieldType::String, 3},
                        {"Contract", TFieldType::String, 30}, {"CustName", TFieldType::String, 100},
                        {"CustAdr", TFieldType::String, 50}, {"DevNum", TFieldType::Integer, 10},
                        {"Vr", TFieldType::Float, 10}, {"sVr", TFieldType::String, 20},
                        {"Vst", TFieldType::Float, 10}, {"sVst", TFieldType::String, 20},
                        {"Psr", TFieldType::Float, 10}, {"sPsr", TFieldType::String, 20},
                        {"Tsr", TFieldType::Float, 10}, {"sTsr", TFieldType::String, 20},
                        {"Comment", TFieldType::String, 200}, {"sDevNum", TFieldType::String, 12}});
    out.EmptyDataSet();
    QDateTime start, stop;
    GasMonthBounds(month, run.options.gasDayStart, start, stop);
    // Summed after conversion, so devices with different factors add up in one unit.
    double total = 0;
    for (int i = 0; i < devices.size(); ++i) {
        const qint64 n = devices[i].DevNum;
        const int f = devices[i].FlowNum;
        const TUnitConvCoeffs c = coefficients(db, n, f, run.options);
        run.progress.Device(n);
        // Returns at once without reporting Done, and drops the rows already appended so that no
        // partial report is left.
        if (run.Broken()) {
            out.EmptyDataSet();
            return QString();
        }
        // The filter text is fixed and the number is bound as a parameter. Only the first row is
        // read, for the attributes; the flow comes from the list entry, not from this query.
        auto d = OpenSampleDevices(db, QStringLiteral("d.AreaNum, c.Name AS CustName, d.Adres AS DevAdr, d.\"TYPE\", "
                                                      "d.DevNum, d.ContractNum AS DevContract, c.ContractNum AS CustContract"),
                                   QStringLiteral("d.DevNum = :pDevNum"), QStringLiteral("c.Name"), QVariantList{n});
        if (d->eof())
            throw ReportError(QStringLiteral("Ошибка чтения атрибутов корректора!"));
        TDeviceIntervalParamsStruct row;
        row.DevNum = n;
        row.FlowNum = qint16(f);
        row.dtStart = start;
        row.dtStop = stop;
        intervalRow(db, row);
        const QVariant vst = converted(row.Vst, c.V), psr = converted(row.Psr, c.P), tsr = converted(row.Tsr, c.T);
        if (!IsNullValue(vst))
            total += vst.toDouble();
        AppendNamed(out, {{"NPP", QString::number(i + 1)},
                          {"AreaNum", d->value(0).toString()},
                          {"Contract", ContractOf(run.options.contractSource, d->value(6), d->value(5))},
                          {"CustName", d->value(1)},
                          {"CustAdr", d->value(2)},
                          {"sDevNum", QString::number(n)},
                          {"Vst", vst}, {"Psr", psr}, {"Tsr", tsr},
                          {"sVst", valueText(vst)}, {"sPsr", valueText(psr)}, {"sTsr", valueText(tsr)},
                          {"Comment", d->value(3).toString() == u"EK290" ? QStringLiteral("Поток %1").arg(f) : QString()}});
    }
    run.progress.Done(timer);
    // At most 15 significant digits and no digit grouping, with the point swapped for the locale's
    // separator: 1234.5 reads "1234,5" where that is a comma.
    return QString::number(total, 'g', 15).replace(u'.', QLocale().decimalPoint());
}

void BuildMonthDailyData(FirebirdDatabase &db, const QString &sampleFile, const QDate &month, const ReportRun &run,
                         ClientDataset &out)
{
    QElapsedTimer timer;
    timer.start();
    DefineDataset(out, {{"RepCustNo", TFieldType::String, 3}, {"AreaNum", TFieldType::String, 3},
                        {"Contract", TFieldType::String, 30}, {"CustName", TFieldType::String, 100},
                        {"DevAdr", TFieldType::String, 50}, {"DevType", TFieldType::String, 10},
                        {"DevNum", TFieldType::Integer, 10}, {"GasDate", TFieldType::DateTime, 18},
                        {"Vr", TFieldType::Float, 10}, {"sVr", TFieldType::String, 20},
                        {"Vst", TFieldType::Float, 10}, {"sVst", TFieldType::String, 20},
                        {"Psr", TFieldType::Float, 10}, {"sPsr", TFieldType::String, 20},
                        {"Tsr", TFieldType::Float, 10}, {"sTsr", TFieldType::String, 20},
                        {"sVstTot", TFieldType::String, 30}, {"Prim", TFieldType::String, 30},
                        {"sDevNum", TFieldType::String, 12}});
    out.EmptyDataSet();
    QDateTime monthStart, monthStop;
    GasMonthBounds(month, run.options.gasDayStart, monthStart, monthStop);
    auto q = OpenSampleDevices(db,
                               QStringLiteral("d.AreaNum, c.Name AS CustName, d.Adres AS DevAdr, d.\"TYPE\" AS DevType, "
                                              "d.DevNum, d.FlowNum, d.ContractNum AS DevContract, c.ContractNum AS CustContract"),
                               GetSampleSQLFilter(sampleFile), QStringLiteral("c.Name, d.DevNum, d.FlowNum"));
    // Types whose total counter is read from the archive. The names mix Cyrillic and Latin
    // letters, so copy an entry rather than retype it.
    const QString counterTypes = QStringLiteral("TC210 TC215 TC220 TK220 ОРН-TK12 EK260 EK270 EK280 EK280R EK290 ЭK270 ОРН-ЭK22");
    int r = 0;
    for (; !q->eof(); q->next()) {
        // Counts sample rows, not output rows, so all days of one device flow carry the same
        // RepCustNo.
        ++r;
        // Leaves the loop instead of returning, so Done below is still reported after a break.
        if (run.Broken()) {
            out.EmptyDataSet();
            break;
        }
        const qint64 n = q->value(QStringLiteral("DevNum")).toLongLong();
        const int f = q->value(QStringLiteral("FlowNum")).toInt();
        const QString t = q->value(QStringLiteral("DevType")).toString();
        const TUnitConvCoeffs c = coefficients(db, n, f, run.options);
        run.progress.Device(n);
        if (run.Broken()) {
            out.EmptyDataSet();
            break;
        }
        const QString contract = ContractOf(run.options.contractSource, q->value(QStringLiteral("CustContract")),
                                            q->value(QStringLiteral("DevContract")));
        bool stopped = false;
        // Steps from gas day to gas day. With a 10:00 start the days begin at 10:00:01, and the
        // step after 31 March lands on 1 April 10:00:01, past monthStop, so March gives 31 rows.
        for (QDateTime day = monthStart; day < monthStop; day = day.addDays(1)) {
            run.progress.Pump();
            // Asked for every day, so a break takes effect within a device's month and not only at
            // the next device.
            if (run.Broken()) {
                stopped = true;
                break;
            }
            TDeviceIntervalParamsStruct row;
            row.DevNum = n;
            row.FlowNum = qint16(f);
            row.dtStart = day;
            // Ends one second before the next day's start, for instance 1 March 10:00:01 to 2
            // March 10:00:00, so consecutive days neither overlap nor leave a stamp out.
            row.dtStop = day.addDays(1).addSecs(-1);
            intervalRow(db, row);
            // A day with neither pressure nor temperature is treated as having no data, and its
            // volumes are blanked too, whatever the sums hold. One of the two averages is enough
            // to keep the day.
            const bool has = !IsNullValue(row.Psr) || !IsNullValue(row.Tsr);
            const QVariant vr = has ? converted(row.Vrab, c.V) : QVariant(), vst = has ? converted(row.Vst, c.V) : QVariant(),
                           psr = has ? converted(row.Psr, c.P) : QVariant(), tsr = has ? converted(row.Tsr, c.T) : QVariant();
            QString vstTot = kDash, prim;
            if (TypeListContains(counterTypes, t)) {
                // Reads the same day window as the aggregate above. Without a counter value the
                // dash set beforehand stays.
                const auto iv = PullLis200IntervalValues(db, n, f, day, row.dtStop);
                if (!IsNullValue(iv.aVolS))
                    vstTot = FormatFloat(QLatin1String(kValueFormat), iv.aVolS.toDouble()).replace(u'.', u',');
            } else {
                prim = QStringLiteral("«") + t + QStringLiteral("»");
            }
            // Runs after the type check because it overrides the remark: the flow number is what
            // tells the rows of one such device apart.
            if (t == u"EK290")
                prim = QStringLiteral("Поток %1").arg(f);
            AppendNamed(out, {{"RepCustNo", QString::number(r)},
                              {"AreaNum", q->value(QStringLiteral("AreaNum")).toString()},
                              {"Contract", contract},
                              {"CustName", q->value(QStringLiteral("CustName"))},
                              {"sDevNum", QString::number(n)},
                              {"GasDate", day},
                              {"Vr", vr}, {"Vst", vst}, {"Psr", psr}, {"Tsr", tsr},
                              {"sVr", valueText(vr)}, {"sVst", valueText(vst)},
                              {"sPsr", valueText(psr)}, {"sTsr", valueText(tsr)},
                              {"sVstTot", vstTot}, {"Prim", prim}});
        }
        // The inner break leaves only the day loop; this flag carries it to the device loop and
        // clears the days already appended.
        if (stopped) {
            out.EmptyDataSet();
            break;
        }
    }
    run.progress.Done(timer);
}

}  // namespace quorvel::report_prep
