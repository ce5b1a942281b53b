/*
 * Supplies the Modbus test rows and the dates that go with them. fillModBusDatabase opens its own
 * connection to an already copied template and inserts customers, devices, parameter rows and
 * archive rows in turn. The tests compare reports with figures worked out from these values, so
 * changing a number here changes their expected results.
 */
#pragma once

// A template copy with Modbus devices: EK270 № 12345 (day start 10:00) with archive and parameter rows,
// EK280R № 22222, QSonic № 33333 with hourly values, EK270 № 55555 under "Неразобранные", all in MB_Devices,
// and EK260 № 66666 (read as a LIS-200 device), which the Modbus tables do not know.

#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

#include <QDateTime>

namespace quorvel::testsupport {

// Shortens a moment in March 2024 to day and time, so one day number means the same date in the
// data and in the expectations.
inline QDateTime mb(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
}

// ASSERT_TRUE compiles here because the function returns void. If the database cannot be opened,
// it leaves at once with nothing inserted.
inline void fillModBusDatabase(const QString &file)
{
    common::FirebirdDatabase db;
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    auto exec = [&](const char *sql, const QVariantList &params = {}) {
        common::ExecIBQueryInTransaction(db, QString::fromUtf8(sql), params);
    };
    exec("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Газпотребитель', 'customer')");
    exec("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (90, 'Неразобранные', 'unsorted')");
    // Only this device gets a stored day start; the date part is day zero and just the 10:00
    // counts.
    exec("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, DAYBOUNDPR) VALUES (12345, 1, 'EK270', 10, "
         "'30.12.1899 10:00:00')");
    for (const char *sql : {"INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22222, 1, 'EK280R', 10)",
                            "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (33333, 1, 'QSonic', 10)",
                            "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (55555, 1, 'EK270', 90)",
                            "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, VCHNUM, NCHNUM) VALUES (66666, 1, 'EK260', 10, 1, 2)",
                            "INSERT INTO MB_DEVICES (DEVNUM, \"TYPE\") VALUES (12345, 'EK270')",
                            "INSERT INTO MB_DEVICES (DEVNUM, \"TYPE\") VALUES (22222, 'EK280R')",
                            "INSERT INTO MB_DEVICES (DEVNUM, \"TYPE\") VALUES (33333, 'QSonic')",
                            "INSERT INTO MB_DEVICES (DEVNUM, \"TYPE\") VALUES (55555, 'EK270')"})
        exec(sql);
    // An older parameter row with different values (1 and 60 against 1234.56789 and 58), so a test
    // can tell whether the newest row was read.
    exec("INSERT INTO MB_EK_PARAM (DEVNUM, DEVTYPE, \"DATETIME\", WORKINGVOL, RAMBATPOWER, DAYBEGIN) VALUES "
         "(12345, 'EK270', :p1, 1, 60, '09:00:00')", {mb(1, 9)});
    exec("INSERT INTO MB_EK_PARAM (DEVNUM, DEVTYPE, \"DATETIME\", WORKINGVOL, STANDARTVOL, RAMBATPOWER, SYSSTATUS, "
         "DAYBEGIN) VALUES (12345, 'EK270', :p1, 1234.56789, 2000, 58, '1.2', '10:00:00')", {mb(5, 9)});
    // Archive rows: 10:30 and 11:30, none in 12:00-13:00, 13:59:58, 23:10.
    const std::tuple<QDateTime, double, double> rows[] = {
        {mb(1, 10, 30), 1000, 900}, {mb(1, 11, 30), 1010, 905}, {mb(1, 13, 59, 58), 1030, 915}, {mb(1, 23, 10), 1040, 920}};
    int n = 1;
    // Only the totals differ between rows. They rise by 10, 20 and 10 for TOTALSTANDVOL and by 5,
    // 10 and 5 for TOTALWORKINGVOL, while the last two columns stay at 5 and 10.
    for (const auto &[at, stand, working] : rows)
        exec("INSERT INTO MB_EK_ARCHIVE (RECORDINGTIME, DEVNUM, DEVTYPE, RECORDNUMBER, TOTALSTANDVOL, TOTALWORKINGVOL, "
             "WORKINGVOL, COUNTERSTANDVOL) VALUES (:p1, 12345, 'EK270', :p2, :p3, :p4, 5, 10)",
             {at, n++, stand, working});
    // The first of two readings one hour apart. Against the next they give increments of 10, 2, 0
    // and 1, so each of the four sums has its own expected value.
    exec("INSERT INTO QSONIC_PARAM (DEVNUM, DEVTYPE, PARAMDATE, FORWARDVOLUME, REVERSEVOLUME, FORWARDALARMVOLUME, "
         "REVERSEALARMVOLUME) VALUES (33333, 'QSonic', :p1, 100, 50, 10, 5)", {mb(1, 10, 30)});
    exec("INSERT INTO QSONIC_PARAM (DEVNUM, DEVTYPE, PARAMDATE, FORWARDVOLUME, REVERSEVOLUME, FORWARDALARMVOLUME, "
         "REVERSEALARMVOLUME) VALUES (33333, 'QSonic', :p1, 110, 52, 10, 6)", {mb(1, 11, 30)});
}

}  // namespace quorvel::testsupport
