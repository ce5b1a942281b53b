/*
 * Creates small databases in three table layouts and fills them over a named Qt connection that
 * lives as long as its StandIn. createLayout comes first on a new file; exec, insert and addDevice
 * then work on the tables it made. Code that reads the file afterwards should do so once the
 * StandIn is gone and the connection closed. For tests that need a real Access file, writeJet
 * hands the finished SQLite file to an external program.
 */
#pragma once

// SQLite files holding the older layouts: the stand-ins of Access files and of a SQL Server database.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace quorvel::transfer::test {

// V330 keeps one channel value per IntVal row and has no VERSIES table. V400 and V45 keep V, N, P
// and T together in one row; they differ from each other in the type of P and T, in Interval
// against Period, and in extra Devices columns.
enum class Layout { V330, V400, V45 };

class StandIn
{
public:
    // The name is made from the object's address, so two StandIns alive at once never share a
    // connection. SQLite creates the file if it is missing.
    explicit StandIn(const QString &path) : name_(QStringLiteral("standin_%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~StandIn()
    {
        // The handle is fetched without reopening the database and is gone at the end of this
        // statement. Qt requires that no handle is left when removeDatabase runs.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Values are bound by position, the first to the first question mark. A failed ASSERT leaves
    // this method only; the caller goes on, with the failure recorded.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        ASSERT_TRUE(q.prepare(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Three values give the marks ?,?,?. Table and column names go into the SQL as they stand, and
    // just the values are bound, so a name that is a keyword must arrive quoted and the columns
    // must match the values in number.
    void insert(const QString &table, const QString &columns, const QVariantList &values)
    {
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns, marks.join(u',')), values);
    }

    // The tables of a layout, without rows (and VERSIES with its version).
    void createLayout(Layout layout)
    {
        const bool v45 = layout == Layout::V45;
        exec(QStringLiteral("CREATE TABLE Cust (CustNum INTEGER, ParentCust INTEGER, Name TEXT, Adress TEXT, Phone TEXT, "
                            "Person TEXT%1)")
                 .arg(layout == Layout::V330 ? QString() : QStringLiteral(", Kind TEXT")));
        // These columns are common to the three layouts. AUTOINCREMENT makes SQLite add its own
        // sqlite_sequence table, which gives the table-name test a system table to leave out.
        const QString devBase = QStringLiteral(
            "ID INTEGER PRIMARY KEY AUTOINCREMENT, DevNum INTEGER, Type TEXT, SWVersion TEXT, PChNum TEXT, VChNum TEXT, "
            "TChNum TEXT, NChNum TEXT, CustNum INTEGER, Adres TEXT, Phone TEXT, Contact TEXT, Attestation DATETIME, "
            "BatRep DATETIME, INIFile TEXT, DayBound DATETIME, DayBoundPr DATETIME, UnitP TEXT, UnitT TEXT, UnitV TEXT, "
            "UnitN TEXT");
        if (layout == Layout::V330)
            exec(QStringLiteral("CREATE TABLE Devices (%1, Interval INTEGER)").arg(devBase));
        else if (layout == Layout::V400)
            exec(QStringLiteral("CREATE TABLE Devices (%1, Interval INTEGER, NUChNum INTEGER, VUChNum INTEGER, UnitVU TEXT, "
                                "UnitNU TEXT)")
                     .arg(devBase));
        else
            exec(QStringLiteral("CREATE TABLE Devices (%1, Period INTEGER, NUChNum INTEGER, VUChNum INTEGER, UnitVU TEXT, "
                                "UnitNU TEXT, DeviceCI TEXT, MeterCI TEXT, ComplCI TEXT, Obsolete TEXT)")
                     .arg(devBase));
        // Case is an SQL keyword and works as a column name only in quotes; the later layouts call
        // the column CaseT.
        exec(QStringLiteral("CREATE TABLE Locks (Lock INTEGER, %1 TEXT)")
                 .arg(layout == Layout::V330 ? QStringLiteral("\"Case\"") : QStringLiteral("CaseT")));
        // This table and the next four do not depend on the layout.
        exec(QStringLiteral("CREATE TABLE ActValues (ID INTEGER, ChanNum INTEGER, ActDate DATETIME, Archive REAL, "
                            "Common REAL, RKode TEXT)"));
        exec(QStringLiteral("CREATE TABLE MonValues (ID INTEGER, DevNum INTEGER, MonDate DATETIME, VComm REAL, VAdj REAL)"));
        exec(QStringLiteral("CREATE TABLE Audit (ID INTEGER, DevNum INTEGER, DevDate DATETIME, GlNum INTEGER, ArcNum INTEGER, "
                            "Addr TEXT, OldVal TEXT, NewVal TEXT, Lock INTEGER)"));
        exec(QStringLiteral("CREATE TABLE ParamArc (ID INTEGER, DevNum INTEGER, ParamDate DATETIME, ParamLabel TEXT, "
                            "ParamValue TEXT, ParamUnit TEXT)"));
        exec(QStringLiteral("CREATE TABLE SysStat (ID INTEGER, DevNum INTEGER, DevDate DATETIME, GlNum INTEGER, "
                            "ArcNum INTEGER, SysEvent INTEGER)"));
        // Int260 and DailyValues share one column list. In V330 most status columns are text and
        // the list ends with ArcN and GNo; later they are integers and it ends with GlNum and
        // ArcNum.
        const QString int260 =
            v45 || layout == Layout::V400
                ? QStringLiteral("(ID INTEGER, DevNum INTEGER, DevDate DATETIME, VolStTot REAL, VolStUn REAL, VolRTot REAL, "
                                 "VolRUn REAL, Temp REAL, Pres REAL, StAE TEXT, StSys INTEGER, StVr INTEGER, stVs INTEGER, "
                                 "stP INTEGER, stT INTEGER, GlNum INTEGER, ArcNum INTEGER)")
                : QStringLiteral("(ID INTEGER, DevNum INTEGER, DevDate DATETIME, VolStTot REAL, VolStUn REAL, VolRTot REAL, "
                                 "VolRUn REAL, Temp REAL, Pres REAL, StAE TEXT, StSys TEXT, StVolRT TEXT, stVolST TEXT, "
                                 "stPress TEXT, stTemp TEXT, ArcN INTEGER, GNo TEXT)");
        exec(QStringLiteral("CREATE TABLE Int260 ") + int260);
        exec(QStringLiteral("CREATE TABLE DailyValues ") + int260);
        // The V330 rows name a channel and carry one value, so the device has to be found through
        // the channel numbers in Devices. The later rows name the device directly.
        if (layout == Layout::V330)
            exec(QStringLiteral("CREATE TABLE IntVal (ID INTEGER, ChanNum INTEGER, DevDate DATETIME, DevVal REAL, DevErr INTEGER)"));
        else
            exec(QStringLiteral("CREATE TABLE IntVal (ID INTEGER, DevDate DATETIME, Devnum INTEGER, V REAL, N REAL, P %1, "
                                "T %1, VErr INTEGER, NErr INTEGER, PErr INTEGER, TErr INTEGER, CheckSum INTEGER)")
                     .arg(layout == Layout::V400 ? QStringLiteral("TEXT") : QStringLiteral("REAL")));
        // V330 is recognised by the absence of this table, so none may be created for it.
        if (layout != Layout::V330) {
            exec(QStringLiteral("CREATE TABLE VERSIES (VERSNUM TEXT)"));
            insert(QStringLiteral("VERSIES"), QStringLiteral("VERSNUM"),
                   {layout == Layout::V400 ? QStringLiteral("400") : QStringLiteral("4.5.0.0")});
        }
    }

    // A customer and a device of type `type` whose channels are base+1..base+4 (V, N, P, T).
    void addDevice(qint64 devNum, int custNum, const QString &type, qint64 channelBase)
    {
        // Base 5010 gives V 5011, N 5012, P 5013 and T 5014, stored as text like the columns. Only
        // Devices is written, so the caller inserts the Cust row for custNum.
        insert(QStringLiteral("Devices"), QStringLiteral("DevNum, Type, CustNum, VChNum, NChNum, PChNum, TChNum"),
               {devNum, type, custNum, QString::number(channelBase + 1), QString::number(channelBase + 2),
                QString::number(channelBase + 3), QString::number(channelBase + 4)});
    }

private:
    // The name is kept instead of a QSqlDatabase member, because a living handle would still be in
    // use when the destructor removes the connection.
    QString name_;
};

// Writes the tables of a stand-in into a Jet 4 file with jetwriter; returns the file.
inline QString writeJet(const QString &standIn, const QString &mdb)
{
    QProcess p;
    // The program is looked for beside the test executable, which requires a QCoreApplication to
    // exist. Failures are recorded, but the path is returned regardless, so a later error in the
    // test may stem from here.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/jetwriter"), {standIn, mdb});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return mdb;
}

// The result is in local time, and without a time it is midnight, the first moment of the day.
inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace quorvel::transfer::test
