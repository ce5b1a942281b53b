/*
 * Fills a database with devices, customers, error texts, events and interval rows, and writes
 * sample files that name devices. A test inserts its rows through the helpers, passes entries to
 * sample() to get a file path, and takes the settings of a report run from run(). That object
 * reports back into the fixture: messages gathers what it informs, and broken is the flag it
 * points to.
 */
#pragma once
// A template database copy with the devices, customers and event texts of the group report tests.
#include <QTemporaryDir>

#include "report-prep/ReportRun.h"
#include "report-prep/SampleFiles.h"
#include "support/Lis200TestData.h"

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stay in the global
// namespace, where QString is declared.
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace quorvel::testsupport {

class ReportDb : public Lis200Db
{
protected:
    struct Device {
        qint64 num = kDev;
        int flow = 1;
        QString type = QStringLiteral("EK260");
        QString cust = QStringLiteral("Котельная");
        QVariant qmin = 0.5;
        QString adres = QStringLiteral("ул. Мира, 1");
        QVariant complNum;
        QString unitV;
    };
    // Devices with the same customer name share one CUST row: the name is looked up first, and 0
    // means that it has to be inserted under the next number, from 101 on.
    void device(const Device &d)
    {
        int custNum = common::GetQueryAloneFieldValue(fdb, QStringLiteral("SELECT CustNum FROM Cust WHERE Name = :p1"),
                                                      QVariantList{d.cust}, 0).toInt();
        if (!custNum) {
            custNum = ++m_cust;
            exec(QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, ADRESS, PERSON, CONTRACTNUM) VALUES (:p1, :p2, :p3, :p4, :p5)"),
                 {custNum, d.cust, QStringLiteral("Адрес ") + d.cust, QStringLiteral("Иванов"), QStringLiteral("К-") + d.cust});
        }
        exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", CUSTNUM, ADRES, FLOWLOWBOUNDPR, AREANUM, "
                            "CONTRACTNUM, COMPLNUM, UNITV, TELEMETRY) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, 7, :p7, :p8, :p9, 'GSM')"),
             {d.num, d.flow, d.type, custNum, d.adres, d.qmin, QStringLiteral("Д-%1").arg(d.num), d.complNum, d.unitV});
    }
    // MATCHING (SOB) makes a second call for the same sob overwrite the row instead of adding
    // another.
    void tableError(const QString &sob, int code, const QString &text)
    {
        exec(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION, FLOWNUM) VALUES (:p1, :p2, :p3, 1) MATCHING (SOB)"),
             {sob, code, text});
    }
    // Sets the moment, code, device and flow; the other columns keep the defaults of Int260Row.
    void event(const QDateTime &at, const QString &code, qint64 dev = kDev, int flow = 1)
    {
        Int260Row r;
        r.at = at;
        r.stae = code;
        r.dev = dev;
        r.flow = flow;
        int260(r);
    }
    // N is stored as twice V, so 3 gives 6, and a null V gives a null N.
    void intValRow(qint64 dev, int flow, const QDateTime &at, const QVariant &v, const QVariant &p = 1.5,
                   const QVariant &t = 10.0, int verr = 0, int terr = 0)
    {
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) VALUES "
                            "(:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, 0, 0, :p9)"),
             {dev, flow, at, v, v.isNull() ? QVariant() : QVariant(2 * v.toDouble()), p, t, verr, terr});
    }
    // A sample file of the entries (after the comment record).
    QString sample(const QStringList &entries)
    {
        // A new number per call, s1.xek, s2.xek and so on, keeps earlier sample files intact
        // within one test.
        const QString path = m_dir.filePath(QStringLiteral("s%1.xek").arg(++m_samples));
        QList<report_prep::SampleRecord> records{{QStringLiteral("Выборка"), {}}};
        for (const auto &e : entries)
            records.append({e, {}});
        report_prep::WriteSampleRecords(path, records);
        return path;
    }

    bool broken = false;
    QStringList messages;
    // The returned object holds a pointer to broken and a lambda over this, so it must not outlive
    // the fixture.
    report_prep::ReportRun run()
    {
        report_prep::ReportRun r;
        r.broken = &broken;
        r.progress.inform = [this](const QString &c, const QString &t) { messages << c + u'|' + t; };
        return r;
    }

private:
    QTemporaryDir m_dir;
    int m_samples = 0;
    int m_cust = 100;
};

}  // namespace quorvel::testsupport
