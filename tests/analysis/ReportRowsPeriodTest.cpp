// The interval rows built from each member's records of the period against the rows read row by row.
#include "analysis/ReportEasel.h"
#include "common/ClientDataset.h"
#include "common/FirebirdUtils.h"
#include "reports/ReportOutput.h"
#include "support/Lis200TestData.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

using namespace quorvel::analysis;
using namespace quorvel::common;

namespace {

class NoOutput : public quorvel::reports::ReportOutput
{
public:
    void preview(const quorvel::reports::PreparedReport &) override {}
    bool print(const quorvel::reports::PreparedReport &) override { return false; }
};

QDateTime day(int month, int d, int hour = 0) { return QDateTime(QDate(2024, month, d), QTime(hour, 0)); }

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::abs(x - y) <= 1e-9 * std::max(1.0, std::max(std::abs(x), std::abs(y)));
    }
    return a == b;
}

}  // namespace

// A leap year of hourly records of an EK270 № 123456 and an EK260 № 222222, the members (+1, -1) of virtual
// node 7: days and hours missing, doubled hours (the clock set back: a second record at the same moment with a
// higher archive number; two INTVAL stamps in one hour), stamps up to 57 s late and later, error counts,
// Null values, status words, events in the alarm journal and zero-flow hours.
class ReportRowsPeriod : public quorvel::testsupport::Lis200Db
{
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME) VALUES (1, 'Котельная')"), {});
        for (const auto &[num, type] : {std::pair{123456, "EK270"}, std::pair{222222, "EK260"}})
            exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, DAYBOUND, PERIOD) VALUES "
                                "(:p1, 1, :p2, 1, :p3, 60)"),
                 {num, QString::fromLatin1(type), day(1, 1, 10)});
        exec(QStringLiteral("INSERT INTO VIRTUALNODE (ID, \"NAME\") VALUES (7, 'Разность')"), {});
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (7, 123456, 1, 1)"), {});
        exec(QStringLiteral("INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (7, 222222, 1, -1)"), {});
        exec(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION) VALUES ('0x7E01', 32257, 'Тест') "
                            "MATCHING (SOB)"), {});
        fillYear(123456, 0);
        fillYear(222222, 1);
        commit();
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(QDir::tempPath());
        Lis200Db::TearDown();
    }

    void fillYear(qint64 dev, int salt)
    {
        auto intval = CreatePreparedIBQuery(
            fdb, QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) "
                                "VALUES (:p1, 1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10)"));
        auto int260 = CreatePreparedIBQuery(
            fdb, QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, "
                                "PRESSFALL, STSYS, STVR, STVS, STP, STT, KCORRECT, INT260_P1, INT260_P2, INT260_P3, "
                                "INT260_T1, GLNUM, ARCNUM) VALUES (:p1, 1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, "
                                ":p11, :p12, :p13, :p14, :p15, :p16, :p17, :p18, :p19, :p20)"));
        auto daily = CreatePreparedIBQuery(
            fdb, QStringLiteral("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, "
                                "VOLSTUN, PRES, TEMP, KCORRECT, STVR, PRES1, TEMP1, GLNUM, ARCNUM) VALUES (:p1, 1, :p2, "
                                "'0x8103', :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12, :p13, :p14)"));
        const QDateTime start = day(1, 1);
        double volR = 1000 + 100 * salt, volS = 2000, volRU = 900, volSU = 1800;
        int gl = 0;
        auto record = [&](const QDateTime &at, const QString &stae, int h) {
            const QVariant none;
            TransmitParamsToQuery(
                *int260, QVariantList{dev, at, stae, volR, volS, volRU, volSU, 0.25 * (h % 3), h % 67 == 0 ? 0x0101 : 0,
                          h % 89 == 0 ? 0x0002 : 0, 0, h % 101 == 0 ? 0x0004 : 0, 0,
                          h % 41 == 0 ? none : QVariant(1.5 + 0.0625 * (h % 8)), 1 + 0.125 * (h % 4),
                          h % 37 == 0 ? none : QVariant(2 + 0.25 * (h % 5)), 3.0, 5 + 0.5 * (h % 9), ++gl, gl});
            int260->execute();
        };
        for (int h = 0; h < 366 * 24; ++h) {
            const int d = h / 24;
            // Missing days: a week of the first member, a month of the second, a day of both.
            if ((salt == 0 && d >= 40 && d < 47) || (salt == 1 && d >= 100 && d < 131) || d == 200)
                continue;
            const QDateTime hour = start.addSecs(3600LL * h);
            const double v = 0.25 * ((h + salt) % 7);  // every seventh hour without flow
            volR += v;
            volS += 2 * v;
            if (h % 89 != 0) {
                volRU += v;
                volSU += 2 * v;
            }
            if ((h + salt) % 97 != 13) {
                // Stamps 40 s late stay in their hour; 70 s late ones go to the next row.
                const QDateTime at = h % 53 == 0 ? hour.addSecs(40) : h % 83 == 0 ? hour.addSecs(70) : hour;
                TransmitParamsToQuery(*intval, QVariantList{dev, at, h % 71 == 0 ? QVariant() : QVariant(v), 2 * v + 0.125,
                                                1 + 0.125 * (h % 5), 5 + 0.5 * (h % 11), h % 61 == 0 ? 3 : 0,
                                                h % 61 == 0 ? 1 : 0, h % 79 == 0 ? 2 : 0, 0});
                intval->execute();
                if (h % 211 == 5) {
                    // A second stamp in the same hour.
                    TransmitParamsToQuery(*intval, QVariantList{dev, hour.addSecs(1800), 0.5, 1.0, 1.25, 6.0, 0, 0, 0, 1});
                    intval->execute();
                }
            }
            if ((h + salt) % 131 == 7)
                continue;
            record(h % 59 == 0 ? hour.addSecs(40) : hour, QStringLiteral("0x8104"), h);
            if (h % 173 == 11) {
                // The clock set back: the same hour again with a higher archive number and a grown counter.
                volR += 0.5;
                volS += 1;
                record(hour, QStringLiteral("0x8104"), h + 1);
            }
            if (h % 149 == 3)
                record(hour.addSecs(1200), QStringLiteral("0x7E01"), h);
            if (h % 24 == 10) {
                TransmitParamsToQuery(*daily, QVariantList{dev, hour, volR, volS, volRU, volSU, 1 + 0.125 * (d % 4), 4.5,
                                               1.5 + 0.0625 * (d % 8), d % 9 == 0 ? 1 : 0, 2.25, 7.5, ++gl, gl});
                daily->execute();
            }
        }
        // System journal events, one of them outside every flow.
        for (int d : {3, 150, 300})
            exec(QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) VALUES "
                                "(:p1, :p2, :p3, :p4, :p5, 32257)"),
                 {dev, d == 150 ? -1 : 1, start.addDays(d).addSecs(7 * 3600 + 600), ++gl, gl});
    }

    // Runs the report both ways and compares every value of every row.
    void compare(TQuorvelReportType kind, qint64 dev, const QDateTime &from, const QDateTime &to, QTime dayStart,
                 TPrintVolumeCounters counters = pvcCommon)
    {
        const QString what = QStringLiteral("kind %1, device %2, %3..%4, day start %5")
                                 .arg(int(kind))
                                 .arg(dev)
                                 .arg(from.toString(QStringLiteral("dd.MM")), to.toString(QStringLiteral("dd.MM")),
                                      dayStart.toString(QStringLiteral("HH:mm")));
        SCOPED_TRACE(what.toStdString());
        std::unique_ptr<TQuorvelReportEasel> runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = std::make_unique<TQuorvelReportEasel>(fdb, dev, qint16(dev ? 1 : 0), dev ? 0 : 7, kind,
                                                            sroPreview, from, to, dayStart);
            runs[i]->SetReportOutput(&m_out);
            runs[i]->PrintTimers = false;
            runs[i]->PrintVolumeCounters = counters;
            runs[i]->ReadRowByRow = i == 0;
            runs[i]->Execute();
        }
        const ClientDataset &want = runs[0]->ReportData().cdsIntervalRep;
        const ClientDataset &got = runs[1]->ReportData().cdsIntervalRep;
        ASSERT_EQ(got.RecordCount(), want.RecordCount());
        ASSERT_GT(want.RecordCount(), 0);
        EXPECT_EQ(got.Tag, want.Tag);
        int mismatches = 0, values = 0;
        for (int row = 0; row < want.RecordCount() && mismatches < 10; ++row)
            for (int f = 0; f < want.FieldCount(); ++f) {
                ++values;
                if (!sameValue(got.Value(row, f), want.Value(row, f))) {
                    ++mismatches;
                    ADD_FAILURE() << "row " << row << " " << want.Field(f).FieldName.toStdString() << ": "
                                  << got.Value(row, f).toString().toStdString() << " instead of "
                                  << want.Value(row, f).toString().toStdString();
                }
            }
        for (const char *name : {"Pavg", "Tavg", "Wsum", "Nsum"})
            EXPECT_TRUE(sameValue(runs[1]->Variables().value(QLatin1String(name)),
                                  runs[0]->Variables().value(QLatin1String(name))))
                << name;
        m_values += values;
    }

    QTemporaryDir m_dir;
    NoOutput m_out;
    int m_values = 0;
};

TEST_F(ReportRowsPeriod, SameRowsAsReadRowByRow)
{
    const struct {
        TQuorvelReportType kind;
        qint64 dev;  // 0: the node
        QDateTime from, to;
        QTime dayStart;
        TPrintVolumeCounters counters = pvcCommon;
    } cases[] = {
        // A year of daily rows of the node and of a member, with another gas-day start; the months of the year.
        {srtDailyByIntArc, 0, day(1, 1), day(12, 30), QTime(10, 0)},
        {srtDailyByIntArc, 123456, day(1, 1), day(12, 30), QTime(6, 0), pvcUndisturbed},
        {srtMonthly, 222222, day(1, 1), day(12, 1), QTime(6, 0)},
        {srtMonthlyAdditionalParameters, 123456, day(1, 1), day(12, 1), QTime(10, 0)},
        // Hourly rows over doubled hours, late stamps and journal events, and where the gaps begin and end: a
        // month of the node holding the first member's missing week, a month of the second member in which its
        // missing month begins; day starts other than the default 10:00.
        {srtHourly, 0, day(2, 1), day(2, 29), QTime(6, 0)},
        {srtHourly, 222222, day(4, 1), day(4, 30), QTime(0, 0)},
        {srtHourly, 0, day(1, 7), day(1, 9), QTime(6, 0)},
        {srtHourly, 0, day(2, 9), day(2, 10), QTime(10, 0)},
        {srtHourly, 123456, day(2, 16), day(2, 17), QTime(0, 0)},
        {srtHourlyKPRG, 222222, day(4, 9), day(4, 10), QTime(10, 0)},
        {srtHourlyAdditionalParameters, 123456, day(1, 8), day(1, 8), QTime(10, 0), pvcUndisturbed},
        {srtInterval, 222222, day(1, 10), day(1, 10), QTime(10, 0)},
        {srtDailyByIntArcAdditionalParameters, 222222, day(3, 1), day(5, 15), QTime(10, 0)},
        // Daily-by-daily rows read their daily records row by row either way; their other values do not.
        {srtDailyByDailyArc, 123456, day(1, 20), day(3, 1), QTime(10, 0)},
        {srtDailyByDailyAdditionalParameters, 0, day(7, 10), day(7, 25), QTime(6, 0)},
    };
    for (const auto &c : cases)
        compare(c.kind, c.dev, c.from, c.to, c.dayStart, c.counters);
    EXPECT_GT(m_values, 50000);
}
