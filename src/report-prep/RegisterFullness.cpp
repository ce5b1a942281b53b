/*
 * Produces the register of the sample's devices and a report on missing archive days. The register
 * copies device attributes row by row, cleaning up dates and numbers on the way. The fullness
 * report asks CheckPeriodFullness for each device's gaps and LastReadoutOf for its newest stamp,
 * holds the rows back in memory, and appends them only after filtering and sorting by that stamp.
 * Both stop on the user's break flag and then leave the data set empty.
 */
#include "report-prep/RegisterFullness.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/Lis200Archive.h"
#include "report-prep/ReportData.h"
#include "report-prep/SampleFiles.h"

namespace quorvel::report_prep {

using namespace common;

namespace {

// A date at or before the zero date-time counts as not set and becomes Null, so the report shows
// an empty field instead of a meaningless early date.
QVariant dateAfterZero(const QVariant &v)
{
    return !IsNullValue(v) && v.toDateTime() > ZeroDateTime() ? v : QVariant();
}

}  // namespace

// Returns the number of rows written, or 0 after a break, when the rows already written are
// discarded as well. A component number that cannot be read as an integer aborts the whole
// register.
int BuildDeviceRegisterData(FirebirdDatabase &db, const QString &sampleFile, const ReportRun &run, ClientDataset &out)
{
    DefineDataset(out, {{"AREANUM", TFieldType::String, 20}, {"CONTRACTCALC", TFieldType::String, 30},
                        {"NAME", TFieldType::String, 100}, {"ADRES", TFieldType::String, 20},
                        {"METERTYPE", TFieldType::String, 20}, {"METERNUM", TFieldType::String, 20},
                        {"METERATTEST", TFieldType::DateTime, 18}, {"METERCI", TFieldType::Integer, 10},
                        {"TYPE", TFieldType::String, 10}, {"ATTESTATION", TFieldType::DateTime, 18},
                        {"DEVICECI", TFieldType::Integer, 10}, {"COMPLTYPE", TFieldType::String, 20},
                        {"COMPLNUM", TFieldType::String, 20}, {"COMPLATTEST", TFieldType::DateTime, 18},
                        {"COMPLCI", TFieldType::Integer, 10}, {"DEVNUM", TFieldType::Integer, 20},
                        {"FlowNum", TFieldType::Integer, 6}, {"sDevNum", TFieldType::String, 20}});
    out.EmptyDataSet();
    // The contract column is chosen inside the SQL by a bound word, so the column list stays the
    // same for both sources. The CAST gives that parameter a type of its own.
    auto q = OpenSampleDevices(db,
                               QStringLiteral("d.AreaNum, CASE WHEN CAST(:pSource AS VARCHAR(30)) = 'CustContract' "
                                              "THEN c.ContractNum ELSE d.ContractNum END AS ContractCalc, c.Name, d.Adres, "
                                              "d.FlowNum, d.MeterType, d.MeterNum, d.MeterAttest, d.MeterCI, d.Phone, "
                                              "d.\"TYPE\", d.DevNum, d.Attestation, d.DeviceCI, d.ComplType, d.ComplNum, "
                                              "d.ComplAttest, d.ComplCI"),
                               GetSampleSQLFilter(sampleFile), QStringLiteral("c.Name"),
                               QVariantList{run.options.contractSource == ContractSource::Customer ? QStringLiteral("CustContract")
                                                                                            : QStringLiteral("DevContract")});
    int count = 0;
    // Both helpers read whatever row q stands on, so they are usable only inside the loop. Null
    // comes out as an empty text or as 0.
    auto text = [&](const char *name) { return q->value(QString::fromLatin1(name)).toString(); };
    auto integer = [&](const char *name) { return q->value(QString::fromLatin1(name)).toLongLong(); };
    for (; !q->eof(); q->next()) {
        if (run.Broken()) {
            out.EmptyDataSet();
            return 0;
        }
        // An empty number is shown as "0", and a numeric one is normalised by the round trip
        // through an integer: " 0042 " becomes "42".
        QString complNum = QStringLiteral("0");
        if (const QString c = text("ComplNum").trimmed(); !c.isEmpty()) {
            bool ok = false;
            const qint64 n = c.toLongLong(&ok);
            if (!ok)
                throw ReportError(QStringLiteral("'%1' is not a valid integer value").arg(c));
            complNum = QString::number(n);
        }
        bool ok = false;
        // Unlike the component number, an unreadable device number does not throw; the row stays
        // in the register with -1.
        qint64 devNum = text("DevNum").toLongLong(&ok);
        if (!ok)
            devNum = -1;
        const int flowNum = int(integer("FlowNum"));
        AppendNamed(out, {{"AREANUM", text("AreaNum")}, {"CONTRACTCALC", text("ContractCalc")}, {"NAME", text("Name")},
                          {"ADRES", text("Adres")}, {"METERTYPE", text("MeterType")}, {"METERNUM", text("MeterNum")},
                          {"METERATTEST", dateAfterZero(q->value(QStringLiteral("MeterAttest")))},
                          {"METERCI", integer("MeterCI")}, {"TYPE", text("TYPE")},
                          {"ATTESTATION", dateAfterZero(q->value(QStringLiteral("Attestation")))},
                          {"DEVICECI", integer("DeviceCI")}, {"COMPLTYPE", text("ComplType")}, {"COMPLNUM", complNum},
                          {"COMPLATTEST", dateAfterZero(q->value(QStringLiteral("ComplAttest")))},
                          {"COMPLCI", integer("ComplCI")}, {"DEVNUM", devNum}, {"FlowNum", flowNum},
                          {"sDevNum", NodeNumberText(devNum, flowNum, text("TYPE"))}});
        ++count;
    }
    return count;
}

// Spans all four archive tables and all flows of the device. An empty table adds a row of Nulls
// that the outer MIN and MAX ignore. No data and a failed query both end in two invalid
// date-times, so callers have to test isValid before using them.
void GetDeviceArchivesMinMaxDates(FirebirdDatabase &db, QDateTime &first, QDateTime &last, qint64 devNum)
{
    first = last = QDateTime();
    try {
        auto q = OpenIBQuery(
            &db,
            QStringLiteral("SELECT MIN(d1), MAX(d2) FROM ("
                           "SELECT MIN(DevDate) AS d1, MAX(DevDate) AS d2 FROM IntVal WHERE DevNum = :p1 UNION ALL "
                           "SELECT MIN(DevDate), MAX(DevDate) FROM Int260 WHERE DevNum = :p2 UNION ALL "
                           "SELECT MIN(DevDate), MAX(DevDate) FROM DailyValues WHERE DevNum = :p3 UNION ALL "
                           "SELECT MIN(DevDate), MAX(DevDate) FROM SysStat WHERE DevNum = :p4)"),
            QVariantList{devNum, devNum, devNum, devNum});
        if (!q->eof()) {
            first = q->value(0).toDateTime();
            last = q->value(1).toDateTime();
        }
    } catch (const std::exception &) {
        first = last = QDateTime();
    }
}

// Adds one run to the list: a single day as "[05.03.24]", a longer run as "[05.03.24-07.03.24]",
// with "; " between runs. Both ends are inclusive.
void AppendPeriodToText(QString &text, const QDate &runStart, const QDate &runEnd)
{
    if (!text.isEmpty())
        text += QStringLiteral("; ");
    const QString fmt = QStringLiteral("dd.MM.yy");
    text += runStart == runEnd ? u'[' + runStart.toString(fmt) + u']'
                               : u'[' + runStart.toString(fmt) + u'-' + runEnd.toString(fmt) + u']';
}

// Returns the missing days joined into runs, an empty text when there are none, or the word
// ReportBrokenByUser after a break. Because `broken` is a reference, it is read afresh after the
// search and shows a flag set meanwhile.
QString CheckPeriodFullness(FirebirdDatabase &db, const QString &devType, int flowNum, qint64 devNum,
                            const QDate &startDate, const QDate &stopDate, bool fromDataBeginning, const bool &broken)
{
    QDate start = startDate;
    QDate firstDay;
    // Days before the device's first archive record are not gaps, so the search starts no earlier
    // than that record. If there is no data, or it begins after stopDate, nothing is searched.
    if (fromDataBeginning) {
        QDateTime first, last;
        GetDeviceArchivesMinMaxDates(db, first, last, devNum);
        if (!first.isValid() || first.date() > stopDate)
            return QString();
        firstDay = first.date();
        start = std::max(start, firstDay);
    }
    QStringList found;
    try {
        CheckPeriodFullnessWorker(&db, devType, flowNum, devNum, QDateTime(start, QTime(0, 0)),
                                  QDateTime(stopDate, QTime(23, 59, 59, 999)), found, broken, false);
    } catch (const FullnessError &) {
        // The search may also end in a FullnessError when the user breaks it, so the flag decides:
        // a break becomes the marker text, any other error goes on to the caller.
        if (broken)
            return QStringLiteral("ReportBrokenByUser");
        throw;
    }
    if (broken)
        return QStringLiteral("ReportBrokenByUser");
    std::vector<QDate> days;
    for (const QString &d : found)
        days.push_back(QDate::fromString(d, QStringLiteral("yyyy.MM.dd")));
    // The run search below relies on ascending order.
    std::sort(days.begin(), days.end());
    QString text;
    auto endRun = [&](const QDate &a, const QDate &b) {
        // The first day may be incomplete merely because the archive begins partway through it, so
        // it is not reported alone. If the next day is missing too, the run is kept and still
        // starts with the first day.
        if (fromDataBeginning && a == firstDay && b == firstDay)
            return;
        AppendPeriodToText(text, a, b);
    };
    for (size_t i = 0; i < days.size();) {
        size_t j = i;
        // A distance of 0 is accepted as well, so a repeated day does not split a run. Days 3, 4,
        // 4, 5 and 9 give the runs 3-5 and 9.
        while (j + 1 < days.size() && days[j].daysTo(days[j + 1]) <= 1)
            ++j;
        endRun(days[i], days[j]);
        i = j + 1;
    }
    return text;
}

// The device type decides which table holds the newest stamp. An unlisted type, a flow without
// rows and a failed query all give Null, which the report treats as no readout. The type must
// match an entry exactly, including its Cyrillic letters.
QVariant LastReadoutOf(FirebirdDatabase &db, const QString &devType, qint64 devNum, int flowNum)
{
    static const QStringList intvalTypes = {
        QStringLiteral("EK-88"), QStringLiteral("EK260"), QStringLiteral("EK270"), QStringLiteral("ЭK270"),
        QStringLiteral("ОРН-ЭK22"), QStringLiteral("EK280R"), QStringLiteral("EK280"), QStringLiteral("EK290"),
        QStringLiteral("TC210"), QStringLiteral("TC215"), QStringLiteral("TC220"), QStringLiteral("TK220"),
        QStringLiteral("ОРН-TK12")};
    QString sql;
    if (intvalTypes.contains(devType))
        sql = QStringLiteral("select max(DevDate) from intval where devnum = :pdevnum and flownum = :pflownum");
    else if (devType == u"TC-90")
        sql = QStringLiteral("select max(MonDate) from monvalues where devnum = :pdevnum and flownum = :pflownum");
    else
        return QVariant();
    try {
        return GetQueryAloneFieldValue(db, sql, QVariantList{QString::number(devNum), QString::number(flowNum)}, QVariant());
    } catch (const std::exception &) {
        return QVariant();
    }
}

void BuildDataFullnessData(FirebirdDatabase &db, const QString &sampleFile, const QDate &start, const QDate &stop,
                           const QDate &now, const ReportRun &run, ClientDataset &out)
{
    QElapsedTimer timer;
    timer.start();
    DefineDataset(out, {{"AreaNum", TFieldType::String, 3}, {"Contract", TFieldType::String, 30},
                        {"CustName", TFieldType::String, 100}, {"CustAdr", TFieldType::String, 50},
                        {"CustRespon", TFieldType::String, 50}, {"DevType", TFieldType::String, 10},
                        {"DevNum", TFieldType::Integer, 15}, {"BlankPeriods", TFieldType::String, 1024},
                        {"LastReadout", TFieldType::DateTime, 15}, {"Telemetry", TFieldType::String, 200},
                        {"FlowNum", TFieldType::Integer, 15}, {"sDevNum", TFieldType::String, 12}});
    out.SetIndexFieldNames(QString());
    out.EmptyDataSet();
    // Parsed once and used twice, for the length of the progress bar and for the SQL filter.
    const QList<SampleDevice> sample = ParseSampleEntries(GetSampleDevNumList(sampleFile));
    run.progress.Start(int(sample.size()));
    auto q = OpenSampleDevices(db,
                               QStringLiteral("d.AreaNum, d.ContractNum AS Contract, c.Name AS CustName, c.Adress AS CustAdr, "
                                              "c.Person AS CustRespon, d.\"TYPE\" AS DevType, d.DevNum, d.FlowNum, d.Telemetry"),
                               SampleSQLFilter(sample), QStringLiteral("c.Name, d.DevNum"));
    // Each entry pairs the last readout, used for filtering and sorting, with a closure that
    // appends the finished row. Nothing reaches `out` until the order is settled.
    std::vector<std::pair<QVariant, std::function<void()>>> rows;
    for (; !q->eof(); q->next()) {
        run.progress.Pump();
        if (run.Broken()) {
            out.EmptyDataSet();
            rows.clear();
            break;
        }
        const qint64 devNum = q->value(QStringLiteral("DevNum")).toLongLong();
        const int flowNum = q->value(QStringLiteral("FlowNum")).toInt();
        const QString devType = q->value(QStringLiteral("DevType")).toString();
        // Static, so that the reference below has a lasting object to bind to when the run has no
        // flag. Copying the flag instead would hide a break set during the search.
        static const bool kNotBroken = false;
        const bool &brokenFlag = run.broken ? *run.broken : kNotBroken;  // the search sees the user's break
        const QString blanks = CheckPeriodFullness(db, devType, flowNum, devNum, start, stop,
                                                   run.options.fromDataBeginning, brokenFlag);
        if (run.options.onlyWithBlanks && blanks.isEmpty())
            continue;
        const QVariant last = LastReadoutOf(db, devType, devNum, flowNum);
        auto value = [&](const char *name) { return q->value(QString::fromLatin1(name)); };
        // The cursor has moved on by the time the closure runs, so the row's values are captured
        // as copies. Only `out` is held by reference, and the closures run before this method
        // returns.
        rows.emplace_back(last, [&out, blanks, last, areaNum = value("AreaNum").toString(), contract = value("Contract"),
                                 custName = value("CustName"), custAdr = value("CustAdr"), respon = value("CustRespon"),
                                 devType, devNum, flowNum, telemetry = value("Telemetry")] {
            AppendNamed(out, {{"BlankPeriods", blanks}, {"AreaNum", areaNum}, {"Contract", contract},
                              {"CustName", custName}, {"CustAdr", custAdr}, {"CustRespon", respon},
                              {"DevType", devType}, {"sDevNum", NodeNumberText(devNum, flowNum, devType)},
                              {"FlowNum", flowNum}, {"Telemetry", telemetry}, {"LastReadout", last}});
        });
        run.progress.Device(devNum);
    }
    // Settings 1 to 4 keep only devices whose last readout is at least that many months old; other
    // settings keep every row. On 15 June with 2, the limit is 15 April: a readout of that day
    // stays, one of 16 April goes. Devices without a readout are removed too.
    const int months = run.options.lastReadoutFilter;
    if (months >= 1 && months <= 4) {
        const QDate limit = now.addMonths(-months);
        std::erase_if(rows, [&](const auto &r) { return IsNullValue(r.first) || r.first.toDateTime().date() > limit; });
    }
    // 1 sorts oldest first and 2 newest first; other values keep the query's order by customer
    // name and device number. The stable sort keeps that order among equal dates as well.
    if (run.options.lastReadoutOrder == 1 || run.options.lastReadoutOrder == 2) {
        const bool asc = run.options.lastReadoutOrder == 1;
        std::stable_sort(rows.begin(), rows.end(), [asc](const auto &a, const auto &b) {
            // Null ranks below every date, so it comes first when ascending and last when
            // descending. Two Nulls compare as equal, which the strict ordering needed by the sort
            // requires.
            const bool na = IsNullValue(a.first), nb = IsNullValue(b.first);
            if (na || nb)
                return asc ? (na && !nb) : (!na && nb);
            return asc ? a.first.toDateTime() < b.first.toDateTime() : a.first.toDateTime() > b.first.toDateTime();
        });
    }
    // A break can come after the loop's last check, while the final device is being searched, so
    // the flag is asked once more before any row is appended.
    if (!run.Broken())
        for (auto &r : rows)
            r.second();
    run.progress.Done(timer);
}

}  // namespace quorvel::report_prep
