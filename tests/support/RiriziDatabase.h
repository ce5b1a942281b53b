/*
 * Gives a test its own Firebird database with the metering tables. The constructor creates the
 * file, connects db to it and runs the SQL script; the helpers then insert rows through exec,
 * which turns a failed statement into an exception. useInSettings points a settings file at the
 * same database, so that code reading its connection from there reaches these rows.
 */
#pragma once

// A small database of the Ririzi metering system (tests/support/RiriziDatabase.sql) in a file of the test,
// with helpers to add meters, parameters, readings and events.

#include <QDateTime>
#include <QFile>
#include <QString>

#include <stdexcept>

#include "common/ConnectParams.h"
#include "common/FirebirdCreate.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "dbupgrade/ScriptRunner.h"

namespace quorvel::testsupport {

class RiriziDatabase {
public:
    // Creates the database at `path` and opens it as db.
    explicit RiriziDatabase(const QString &path) : path(path)
    {
        common::createFirebirdDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        if (!common::OpenInterbaseDatabase(db, path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")))
            throw std::runtime_error("cannot open the Ririzi database");
        QFile script(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/support/RiriziDatabase.sql"));
        if (!script.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read RiriziDatabase.sql");
        // The script runs on the connection of db, so the file must be created and opened first.
        dbupgrade::TIBScriptIgnoringErrors runner(db.sqlDatabase());
        runner.setScript(QString::fromUtf8(script.readAll()));
        runner.execute();
    }

    // Names this database with the SYSDBA login in the [DatabaseConnection] keys of the settings file.
    void useInSettings(const QString &iniFile)
    {
        // The current settings are loaded first and only the three Ririzi fields replaced, so the
        // other connection values are written back as they were read.
        common::DBConnectParams p;
        if (!common::LoadDBConnectParamsFromQuorvelIni(iniFile, p))
            throw std::runtime_error("cannot read the settings file");
        p.RiriziDatabase = path;
        p.RiriziLogin = QStringLiteral("SYSDBA");
        p.RiriziPassword = QStringLiteral("masterkey");
        if (!common::SaveDBConnectParamsToQuorvelIni(iniFile, p))
            throw std::runtime_error("cannot write the settings file");
    }

    void exec(const QString &sql, const QVariantList &params = {})
    {
        // The helpers below list their values in the order of :p1, :p2 and so on.
        if (!common::ExecIBQueryInTransaction(db, sql, QVariant(params)))
            throw std::runtime_error(("statement failed: " + sql).toStdString());
    }
    void group(int id, const QString &name)
    {
        exec(QStringLiteral("INSERT INTO M_GROUPS (G_ID, G_NAME) VALUES (:p1, :p2)"), {id, name});
    }
    void meter(qint64 met, const QString &type, int groupId, const QString &abonent)
    {
        // The order number is derived from the meter, so meter 7 gets ЛС-7; telephone and address
        // are the same for every meter.
        exec(QStringLiteral("INSERT INTO METS (MET, TYPEE, M_G_ID, ABONENT, ORDERNUM, TELEPHONE, ADDRESS) "
                            "VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)"),
             {met, type, groupId, abonent, QStringLiteral("ЛС-%1").arg(met), QStringLiteral("555-01"),
              QStringLiteral("ул. Лесная, 1")});
    }
    void param(int id, qint64 met, int plId, const QString &description, const QString &value)
    {
        // Several meters may share a parameter id: MATCHING (PL_ID) updates the existing row, so
        // the last description given wins, while PARAMS_METS gets a new row on each call.
        exec(QStringLiteral("UPDATE OR INSERT INTO PARAMS_LIST (PL_ID, PL_DESC_RU) VALUES (:p1, :p2) MATCHING (PL_ID)"),
             {plId, description});
        exec(QStringLiteral("INSERT INTO PARAMS_METS (P_ID, P_MET, P_PL_ID, P_VALUE, P_DATETIME) "
                            "VALUES (:p1, :p2, :p3, :p4, :p5)"),
             {id, met, plId, value, QDateTime(QDate(2024, 3, 5), QTime(12, 0))});
    }
    // The temperature is in hundredths of a kelvin: the default 29315 is 293.15 K, or 20 °C.
    void reading(qint64 met, const QDateTime &at, const QVariant &litres, const QVariant &centiKelvin = 29315)
    {
        exec(QStringLiteral("INSERT INTO M_READINGS (R_MET, R_DATETIME, R_CONV_VOL, R_TEMPERATURE) "
                            "VALUES (:p1, :p2, :p3, :p4)"),
             {met, at, litres, centiKelvin});
    }
    void event(qint64 met, const QDateTime &at, int code)
    {
        exec(QStringLiteral("INSERT INTO M_EVENTS (E_ARCTYPE, E_MET, E_DATETIME, E_EVENT_CODE) VALUES (1, :p1, :p2, :p3)"),
             {met, at, code});
    }

    QString path;
    common::FirebirdDatabase db;
};

}  // namespace quorvel::testsupport
