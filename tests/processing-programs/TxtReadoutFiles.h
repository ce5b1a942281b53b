// TXT read-out files as the readers meet them: a LIS-200 text export of an EK270 and a KPRG archive with
// every section kind.
#pragma once

#include "common/Win1251.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvel::testing::txt {

using quorvel::common::toWin1251;

inline const QString kStx = QString(QChar(2));

// "(f1)(f2)...": one record of parenthesised fields.
inline QString rec(const QStringList &fields)
{
    return "(" + fields.join(")(") + ")";
}

// A record of n fields, "0" unless set (field numbers from 1).
inline QString recN(int n, const QMap<int, QString> &set)
{
    QStringList f;
    for (int k = 1; k <= n; ++k)
        f << set.value(k, "0");
    return rec(f);
}

// A section's data line: a column heading, then the records separated by STX.
inline QString data(const QStringList &records)
{
    return "Columns" + kStx + records.join(kStx);
}

// A LIS-200 text export of an EK270 (its first lines without the letter es: no tail checksum).
struct Lis200Export
{
    QString number = "12345678";
    QString type = "EK270";
    QString dayStart = "06:00:00";
    QString vrAddress = "04:0302";
    bool withDevice = true;
    bool withCheckError = false;  // a second change-log record marked as a check error

    QStringList lines() const
    {
        QStringList l;
        if (withDevice)
            l << "Device data" << rec({number, type, "1.23", "x", "x", "x", "x", dayStart, "bar", "x", "x", "x", "60*min"});
        QStringList audit{rec({"1", "5", "12.05.2021 09:00:00", "3:150", "\\xe0\\xe1", "20", "0", "1", "0", "1", ""})};
        if (withCheckError)
            audit << rec({"2", "5", "12.05.2021 09:30:00", "3:150", "20", "30", "1", "0", "0", "0", "ERR"});
        l << "Audit trial" << data(audit);
        l << "Log book file" << data({rec({"7", "4", "12.05.2021,08:00:00", "0x8104", ""})});
        l << "1 Monthly archive"
          << data({recN(22, {{1, "1"}, {2, "1"}, {3, "01.05.2021 06:00:00"}, {4, "2000"}, {5, "1900"}, {12, "1000"}, {13, "900"}, {22, ""}})});
        l << "2 Monthly archive"
          << data({recN(36, {{1, "1"}, {2, "2"}, {3, "01.05.2021 06:00:00"}, {16, "1,2"}, {23, "15.5"}, {36, ""}})});
        l << "1 Monthly archive (stream 2)"
          << data({recN(22, {{3, "01.04.2021 06:00:00"}, {4, "20"}, {5, "19"}, {12, "10"}, {13, "9"}, {22, ""}})});
        l << "Monthly archive, stream 2" << data({recN(22, {{3, "01.03.2021 06:00:00"}, {22, ""}})});
        QStringList interval;
        for (int h = 0; h < 3; ++h)
            interval << recN(20, {{1, QString::number(10 + h)}, {2, "3"}, {3, QString("12.05.2021 %1:00:00").arg(10 + h)},
                                  {4, "100"}, {5, QString::number(100 + 10 * h)}, {6, "50"}, {7, QString::number(50 + 5 * h)},
                                  {8, "1.5"}, {9, "10"}, {18, "1;5"}, {19, "0x8104"}, {20, ""}});
        interval << recN(18, {{1, "13"}, {2, "3"}, {3, "12.05.2021 13:00:00"}, {5, "130"}, {7, "65"}});
        l << "Measuring period archive" << data(interval);
        l << "Daily archive"
          << data({recN(18, {{1, "1"}, {2, "7"}, {3, "12.05.2021 06:00:00"}, {5, "99"}, {7, "49"}, {17, "0x8104"}, {18, ""}})});
        l << "Actual counters"
          << data({"01:0400(12.05.2021 10:00:00)", vrAddress + "(1000.5*m3)", "04:0300(900*m3)", "02:0302(2000*m3)",
                   "02:0300(1900*m3)", "07:0310(1.5*bar)", "06:0310_1(10.5*C)", "01:0180(99999)"});
        return l;
    }
};

// A KPRG archive with every section kind.
struct KprgFile
{
    QString name = "kmt-02";
    QString numberLine = "DEVICE NUMBER\t123";
    QString readout = "12.05.2021 10:00:00";
    QString sw = "1.5";
    int sensors = 8;

    QStringList lines() const
    {
        QStringList l{"*[KPRG Archive]", "[DEVICE]", "DEVICE NAME\t" + name, numberLine,
                      "READOUT DATE AND TIME\t" + readout, "SW VERSION\t" + sw, "REGISTER\t4660", "xyz", "#(1234)"};
        l << "MASK:" << "S1:1;S2:1;S3:1;S4:1;" << "S5:1;S6:0;S7:0;S8:0;";
        l << "[SENSORS]";
        for (int k = 0; k < sensors; ++k)
            l << QString("%1\tP%1\t%2").arg(k + 1).arg(k % 2 ? "OFF" : "4660;1;2;1620813600;4;5;1620813600;7.5;1");
        l << "[SOCKET]" << "X10\t1;2;3" << "X15\t0;0;0";
        l << "[SYSTEM]" << "DEVICE NAME\tKPRG" << "PARAM A\t5" << "\tadmin pass";
        l << "[ARCHIVE 1]" << "DATE\t\t\tP1\tP2" << "12.05.2021 09:00:00\t1\t2" << "12.05.2021 10:00:00\t1"
          << "12.05.2021 11:00:00\t3\t4";
        l << "[ARCHIVE]" << "DATE\tEVENT" << "12.05.2021 09:00:00\tON";
        return l;
    }
};

inline QByteArray crlf(const QStringList &lines)
{
    return toWin1251(lines.join("\r\n") + "\r\n");
}

}  // namespace quorvel::testing::txt
