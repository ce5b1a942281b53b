/*
 * Fills the INT260 and INTVAL tables for tests through parameterised inserts. The row writers
 * share the connection fdb, which must be open before any of them runs, and hourly builds its rows
 * on top of int260. None of them calls commit, so that step is left to the test.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

namespace quorvel::testsupport {

// A copy of the template database open as a FirebirdDatabase, with writers of LIS-200 archive rows.
// Numbers are written with the C locale's decimal point while a test runs.
class Lis200Db : public DatabaseTest
{
protected:
    static constexpr qint64 kDev = 12345678;

    struct Int260Row {
        QDateTime at;
        QString stae = QStringLiteral("0x8104");
        double volR = 0, volS = 0, volRU = 0, volSU = 0;
        int flow = 1;
        int stSys = 0, stVr = 0, stVs = 0, stP = 0, stT = 0;
        QVariant pressFall, kCorrect, p1;
        int glNum = -1;  // next number when negative
        qint64 dev = kDev;
    };

    void SetUp() override
    {
        // The base class goes first because dbPath() is needed to open the connection.
        DatabaseTest::SetUp();
        QLocale::setDefault(QLocale::c());
        ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the connection is closed before the base class tears down.
        fdb.close();
        QLocale::setDefault(QLocale::system());
        DatabaseTest::TearDown();
    }

    void exec(const QString &sql, const QVariantList &values)
    {
        common::ExecIBQuery(fdb, sql, values);
    }
    void commit() { common::Commit_Transaction(fdb); }

    // A negative glNum takes the next value of m_gl, so the first automatic GLNUM is 1001; 0 or
    // more is written as given and leaves m_gl alone. ARCNUM advances with each row, across all
    // flows and devices.
    void int260(const Int260Row &r)
    {
        exec(QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, VOLRTOT, VOLSTTOT, VOLRUN, VOLSTUN, STSYS, "
                            "STVR, STVS, STP, STT, PRESSFALL, KCORRECT, INT260_P1, GLNUM, ARCNUM) VALUES (:p1, :p2, :p3, "
                            ":p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12, :p13, :p14, :p15, :p16, :p17, :p18)"),
             {r.dev, r.flow, r.at, r.stae, r.volR, r.volS, r.volRU, r.volSU, r.stSys, r.stVr, r.stVs, r.stP, r.stT,
              r.pressFall, r.kCorrect, r.p1, r.glNum < 0 ? ++m_gl : r.glNum, ++m_arc});
    }
    // Hourly records of `hours` hours from `from` on, the working counter growing by `step` per hour from `vol`.
    void hourly(const QDateTime &from, int hours, double vol = 100, double step = 1, int flow = 1)
    {
        // With hours 3, vol 100 and step 1, volR runs 100, 101, 102 and volS 200, 202, 204; zero
        // hours write nothing.
        for (int h = 0; h < hours; ++h) {
            Int260Row r;
            r.at = from.addSecs(3600 * h);
            r.volR = vol + step * h;
            r.volS = 2 * r.volR;
            r.flow = flow;
            int260(r);
        }
    }
    void intVal(const QDateTime &at, int flow = 1, double v = 1, int verr = 0)
    {
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) VALUES "
                            "(:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, 0, 0, 0)"),
             {kDev, flow, at, v, 2 * v, 1.5, 10.0, verr});
    }

    // The year is fixed and the month comes last, so at(5, 6) is 5 March 2024, 06:00.
    static QDateTime at(int day, int hour, int minute = 0, int second = 0, int month = 3)
    {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
    }

    common::FirebirdDatabase fdb;

private:
    int m_gl = 1000;
    int m_arc = 0;
};

}  // namespace quorvel::testsupport
