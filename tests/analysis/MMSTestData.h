/*
 * Builds the fixed data set behind the MMS report tests. The database file must already exist with
 * its tables; fillMMSDatabase opens its own connection and runs its statements one by one, with
 * time stamps made by at(). Tests assert exact counts, sums and first rows, so a changed row here
 * changes their expected values, and the fill is meant to run once per file.
 */
#pragma once

// A template copy with MMS devices: a QSonic meter № 500 (two MMS_Devices rows, day start 10:00) under the customer
// "Газпотребитель", an FC1 № 600 with streams 1 and 2, an EK270 № 700 the MMS database does not know, and rows
// in every QSonic and FC1 journal around March 2024.

#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

#include <QDateTime>
#include <QString>

namespace quorvel::testsupport {

// The day comes first and the month near the end, because nearly all rows lie in March 2024: at(1,
// 10) is 1 March 10:00, at(1, 10, 0, 4) is 1 April 10:00.
inline QDateTime at(int day, int hour, int minute = 0, int month = 3, int year = 2024)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

inline void fillMMSDatabase(const QString &file)
{
    common::FirebirdDatabase db;
    // ASSERT_TRUE leaves the function with a plain return, so the function has to stay void.
    ASSERT_TRUE(common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    // Values are bound by position to :p1, :p2 and so on. The statements hold Cyrillic text, hence
    // the conversion from UTF-8.
    auto exec = [&](const char *sql, const QVariantList &params = {}) {
        common::ExecIBQueryInTransaction(db, QString::fromUtf8(sql), params);
    };
    exec("INSERT INTO CUST (CUSTNUM, NAME, KIND, ADRESS, PHONE) VALUES (10, 'Газпотребитель', 'customer', "
         "'ул. Газовая, 1', '123-45-67')");
    exec("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (11, 'Котельная', 'customer')");
    // Without a WHERE this changes every row of VERSIES and adds none, so the template must
    // already hold one for the supplier to reach the reports.
    exec("UPDATE VERSIES SET SUPFIRM = 'Газ-Сервис', SUPPERSON = 'Иванов'");
    exec("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, DAYBOUNDPR, METERTYPE, METERNUM) VALUES "
         "(500, 1, 'QSonic', 10, '30.12.1899 10:00:00', 'QS-4', 'M77')");
    exec("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, DAYBOUNDPR) VALUES (600, 1, 'FC1', 11, "
         "'30.12.1899 10:00:00')");
    exec("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, DAYBOUNDPR) VALUES (600, 2, 'FC1', 11, "
         "'30.12.1899 10:00:00')");
    exec("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (700, 1, 'EK270', 11)");
    exec("INSERT INTO MMS_DEVICES (DEVNUM, PATHNUM, \"TYPE\") VALUES (500, 1, 'QSonic')");
    // With two path rows, a query joining the journals on DEVNUM alone would return each QSonic
    // record twice; the expected count of five hourly rows would reveal it.
    exec("INSERT INTO MMS_DEVICES (DEVNUM, PATHNUM, \"TYPE\") VALUES (500, 2, 'QSonic')");
    exec("INSERT INTO MMS_DEVICES (DEVNUM, PATHNUM, \"TYPE\") VALUES (600, 1, 'FC1')");
    // QSonic hourly rows on 1 March from 10:30 to 14:30 but none in 12:00-13:00; two rows in 10:00-11:00, the
    // later one stored first.
    exec("INSERT INTO MMS_Q_HOURS_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, VPFORA, VPFORADELT, VPREVADELT, "
         "VPFORBDELT, VPREVBDELT) VALUES (500, 'QSonic', 2, :p1, 101, 9, 9, 9, 9)",
         {at(1, 10, 50)});
    // Gives record numbers 10, 20, 30 and 40. The 10:50 row above has number 2, so neither storage
    // order nor record number leads to the right row of that hour, just its time.
    int n = 1;
    for (int hour : {10, 11, 13, 14})
        exec("INSERT INTO MMS_Q_HOURS_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, VPFORA, VPFORADELT, "
             "VPREVADELT, VPFORBDELT, VPREVBDELT) VALUES (500, 'QSonic', :p1, :p2, :p3, 1.5, 0.5, 0.25, 0.125)",
             {n++ * 10, at(1, hour, 30), 100.0 + hour});
    // Daily rows are stamped at the end of their gas day.
    for (int day : {2, 3, 4})
        exec("INSERT INTO MMS_Q_DAILY_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, VPFORA, VPFORADELT) "
             "VALUES (500, 'QSonic', :p1, :p2, 1000, 24)",
             {day, at(day, 10)});
    exec("INSERT INTO MMS_Q_EVENT_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, DATARECORD) VALUES "
         "(500, 'QSonic', 1, :p1, 'Включение')", {at(1, 12)});
    exec("INSERT INTO MMS_Q_ERROR_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, PATHNUM, OPSTATUS) VALUES "
         "(500, 'QSonic', 1, :p1, 2, 0)", {at(1, 12)});
    // P is the value that the tests read back as the Pressure field.
    exec("INSERT INTO MMS_Q_ASTR_ARC (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, P, T) VALUES "
         "(500, 'QSonic', 1, :p1, 5.5, 12.5)", {at(1, 12)});
    // FC1: stream 1 and 2 interval rows, daily rows on 1, 2 March and 1 April, journal entries.
    int id = 1;
    // One id counter runs through the FC1 stream tables: these four rows take 1 to 4, the daily
    // rows 5 to 7.
    for (int stream : {1, 2})
        for (int hour : {10, 11})
            exec("INSERT INTO MMS_FC1_INTERVAL_FR_ARC (ID, DEVTYPE, DEVNUM, STREAM, NUMBERRECORD, TIMERECORD, "
                 "VC_FD1, VC_O_DELTA_FD1) VALUES (:p1, 'FC1', 600, :p2, :p3, :p4, 10, 1)",
                 {id++, stream, hour, at(1, hour, 30)});
    // A braced list is evaluated from left to right, so the record number is read after the
    // increment and is one above the ID: 5 and 6 for the first row.
    for (const QDateTime &d : {at(1, 10), at(2, 10), at(1, 10, 0, 4)})
        exec("INSERT INTO MMS_FC1_DAILY_FR_ARC (ID, DEVTYPE, DEVNUM, STREAM, NUMBERRECORD, TIMERECORD, VC_FD1, "
             "VC_O_DELTA_FD1) VALUES (:p1, 'FC1', 600, 1, :p2, :p3, 100, 24)",
             {id++, id, d});
    exec("INSERT INTO MMS_FC1_MONTHLY_FR_ARC (ID, DEVTYPE, DEVNUM, STREAM, NUMBERRECORD, TIMERECORD) VALUES "
         "(:p1, 'FC1', 600, 1, 1, :p2)", {id++, at(1, 10)});
    exec("INSERT INTO MMS_FC1_GQ_INTERVAL (ID, DEVTYPE, DEVNUM, STREAM, NUMBERRECORD, TIMERECORD, CH4) VALUES "
         "(:p1, 'FC1', 600, 2, 1, :p2, 95.5)", {id++, at(1, 11)});
    // A table name cannot be a bound parameter, so it is put into the text, while the time stays
    // bound. These journals are filled without a stream.
    for (const char *table : {"MMS_FC1_EVENT_ARC", "MMS_FC1_SYSPARAM_ARC", "MMS_FC1_METROLOGY_ARC"})
        common::ExecIBQueryInTransaction(
            db, QStringLiteral("INSERT INTO %1 (DEVNUM, DEVTYPE, NUMBERRECORD, TIMERECORD, DATARECORD) VALUES "
                               "(600, 'FC1', 1, :p1, 'Запись')").arg(QLatin1String(table)),
            QVariantList{at(1, 12)});
}

}  // namespace quorvel::testsupport
