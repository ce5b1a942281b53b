/*
 * Checks the database procedures and the trigger for LIS200 devices, as well as the catalogue and
 * archive names that come with a new database. Tests insert a few archive rows of one day through
 * the helpers and read a procedure's rows back by column position. Error texts are looked up in
 * TABLEERROR by code, so a test either sets the texts it needs with catalogue() or relies on the
 * shipped ones. A flow of 0 or -1 stands for an unknown flow, and the flow filters let such rows
 * through.
 */
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "support/TemplateDatabase.h"

using quorvel::testsupport::DatabaseTest;

namespace {

constexpr qint64 kDev = 12345678;
constexpr qint64 kOther = 87654321;

// All rows fall on one day, so the hour alone identifies a row in the expected lists.
QDateTime at(int hour) { return QDateTime(QDate(2024, 3, 5), QTime(hour, 0)); }

class Lis200Procedures : public DatabaseTest
{
protected:
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }

    // Rows of a selectable procedure as lists of column values.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values)
    {
        // Values are kept by position, so the checks depend on the column order of the procedure
        // or the SELECT.
        QList<QVariantList> out;
        QSqlQuery q(db());
        q.setForwardOnly(true);
        EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }

    // The shipped catalogue may already hold the code. Matching on SOB replaces its text instead
    // of adding a second row for the same code.
    void catalogue(const QString &sob, int code, const QString &text)
    {
        exec(QStringLiteral("UPDATE OR INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION) VALUES (?, ?, ?) MATCHING (SOB)"),
             {sob, code, text});
    }

    // The values follow from the hour so that sums are easy to check: at 11 o'clock V is 11, N is
    // 22 and T is 21. P is 3 throughout.
    void intval(int flow, int hour, QVariant verr, QVariant nerr = 0)
    {
        exec(QStringLiteral("INSERT INTO INTVAL (DEVNUM, FLOWNUM, DEVDATE, V, N, P, T, VERR, NERR, PERR, TERR) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)"),
             {kDev, flow, at(hour), hour, 2.0 * hour, 3.0, 10.0 + hour, verr, nerr});
    }

    void int260(qint64 dev, int flow, int hour, int glnum, const QString &stae)
    {
        exec(QStringLiteral("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, STAE, VOLRTOT) "
                            "VALUES (?, ?, ?, ?, 1, ?, 100)"),
             {dev, flow, at(hour), glnum, stae});
    }

    // Reads back the row with the largest GLNUM, so each call has to pass a larger one than
    // before. -99 means that no row was found and cannot be confused with -1, the unknown flow.
    int sysstatFlow(const QString &insertSql, const QVariantList &values)
    {
        exec(insertSql, values);
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT FLOWNUM FROM SYSSTAT WHERE GLNUM = (SELECT MAX(GLNUM) FROM SYSSTAT)"));
        return q.next() ? q.value(0).toInt() : -99;
    }
};

TEST_F(Lis200Procedures, GetIntvalRow)
{
    // Both bounds are included: V sums to 10 + 11, N to 20 + 22, and T averages 20 and 21. The row
    // of flow 2 has an error count of 5, which would show up in VE if it were taken in.
    intval(1, 10, 0);
    intval(1, 11, 1, 2);
    intval(2, 11, 5);
    const QString sql = QStringLiteral("SELECT * FROM GET_INTVAL_ROW(?, ?, ?, ?)");

    auto r = rows(sql, {kDev, 1, at(10), at(11)});
    ASSERT_EQ(r.size(), 1);
    EXPECT_DOUBLE_EQ(r[0][0].toDouble(), 21.0);  // SUMV
    EXPECT_DOUBLE_EQ(r[0][1].toDouble(), 42.0);  // SUMN
    EXPECT_DOUBLE_EQ(r[0][3].toDouble(), 20.5);  // AVGT
    EXPECT_EQ(r[0][4].toInt(), 1);               // VE
    EXPECT_EQ(r[0][5].toInt(), 2);               // NE

    // A range without records still returns one row, with nulls in place of sums.
    r = rows(sql, {kDev, 1, at(12), at(20)});
    ASSERT_EQ(r.size(), 1);
    for (const QVariant &v : r[0])
        EXPECT_TRUE(v.isNull());
}

TEST_F(Lis200Procedures, ChannelErrorsFlowFilter)
{
    intval(1, 10, 0);         // no error
    intval(1, 11, 1);         // flow 1
    intval(2, 12, 2);         // flow 2
    intval(0, 13, 1);         // flow unknown (0)
    intval(-1, 14, 1);        // flow unknown (-1)
    intval(1, 15, QVariant(QMetaType::fromType<int>()), 4);  // a null count: not listed
    const QString sql = QStringLiteral("SELECT DEVDATE, VERR FROM CHANNEL_ERRORS(?, ?, ?, ?)");
    const auto hours = [&](const QVariant &flow) {
        QList<int> h;
        for (const auto &row : rows(sql, {kDev, flow, at(0), at(23)}))
            h << row[0].toDateTime().time().hour();
        return h;
    };
    // A null flow means no filter. A given flow selects its own rows plus those at 13 and 14
    // o'clock, whose flow is unknown.
    EXPECT_EQ(hours(QVariant(QMetaType::fromType<int>())), (QList<int>{11, 12, 13, 14}));
    EXPECT_EQ(hours(2), (QList<int>{12, 13, 14}));
    EXPECT_EQ(hours(1), (QList<int>{11, 13, 14}));
    // The only row at 12 o'clock belongs to flow 2, so flow 1 finds nothing there.
    EXPECT_TRUE(rows(sql, {kDev, 1, at(12), at(12)}).isEmpty());
}

TEST_F(Lis200Procedures, IntervalArchiveTexts)
{
    catalogue(QStringLiteral("0x2004"), 0x2004, QStringLiteral("Рабочий расход вне границ тревоги"));
    catalogue(QStringLiteral("0x0004"), 0x0004, QStringLiteral("Рабочий расход в пределах границ тревоги"));
    catalogue(QStringLiteral("0x8104"), 0x8104, QStringLiteral("Интервальная запись"));
    const QString alarm = QStringLiteral("INSERT INTO ALARMEK280 (DEVNUM, ALARMCODE, ALARMDESCRIPT) VALUES (?, ?, ?)");
    // The other device's text for the same code is stored first, so simply taking the first one
    // found would give the wrong text for kDev.
    exec(alarm, {kOther, "0x2004", QStringLiteral("Текст другого прибора")});
    exec(alarm, {kDev, "0x2004", QStringLiteral("Авария насоса")});
    exec(alarm, {kOther, "0x0004", QStringLiteral("Насос в норме")});
    exec(alarm, {kDev, "0x8104", QVariant(QMetaType::fromType<QString>())});
    // This code has an alarm text of the device itself but no catalogue row, and the description
    // still comes out null: an alarm text only replaces a catalogue text.
    exec(alarm, {kDev, "0x7777", QStringLiteral("Без записи каталога")});

    int260(kDev, 1, 10, 1, QStringLiteral("0x8104"));
    int260(kDev, 1, 11, 2, QStringLiteral("0x2004"));
    int260(kDev, 1, 12, 3, QStringLiteral("0x0004"));
    int260(kDev, 1, 13, 4, QStringLiteral("0x7777"));
    // This row and the next differ in flow and in device, so only four of the six rows may be
    // returned.
    int260(kDev, 2, 14, 5, QStringLiteral("0x8104"));
    int260(kOther, 1, 15, 6, QStringLiteral("0x8104"));

    const auto r = rows(QStringLiteral("SELECT IDEVDATE, IGLNUM, ISTAE, EDESCRIPTION, IVOLRTOT FROM INTERVAL_ARCHIVE(?, ?, ?, ?)"),
                        {kDev, 1, at(0), at(23)});
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0][3].toString(), QStringLiteral("Интервальная запись"));  // null override keeps the catalogue
    EXPECT_EQ(r[1][3].toString(), QStringLiteral("Авария насоса"));        // the device's own text wins
    EXPECT_EQ(r[2][3].toString(), QStringLiteral("Насос в норме"));        // another device's text
    EXPECT_TRUE(r[3][3].isNull());                                         // no catalogue row
    EXPECT_EQ(r[1][2].toString(), QStringLiteral("0x2004"));
    EXPECT_DOUBLE_EQ(r[1][4].toDouble(), 100.0);
}

TEST_F(Lis200Procedures, ErrorJournal)
{
    exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\") VALUES (?, 1, 'EK290')"), {kDev});
    catalogue(QStringLiteral("0x2004"), 0x2004, QStringLiteral("Рабочий расход вне границ тревоги"));
    catalogue(QStringLiteral("0x2104"), 0x2104, QStringLiteral("Тревога, поток 2"));

    int260(kDev, 1, 10, 1, QStringLiteral("0x2004"));
    int260(kDev, 1, 11, 2, QStringLiteral("0x0D01"));  // calibration lock: routine, left out
    int260(kDev, 1, 12, 3, QStringLiteral("0x9999"));  // no catalogue row
    int260(kDev, 2, 13, 4, QStringLiteral("0x2104"));
    exec(QStringLiteral("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, STAE) VALUES (?, 1, ?, 9, 7, '0x2004')"),
         {kDev, at(10)});  // the same event in the daily archive
    const QString sys = QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) VALUES (?, ?, ?, ?, 4, ?)");
    // SYSSTAT holds the code as a number, here matched to the shipped catalogue. The trigger finds
    // no flow in that text and stores -1, so the event also appears when flow 1 is requested.
    exec(sys, {kDev, QVariant(QMetaType::fromType<int>()), at(14), 1, 8716});  // "0x220С", Cyrillic С
    exec(sys, {kDev, 1, at(15), 2, 33027});                                    // new gas day: left out

    const QString sql = QStringLiteral("SELECT ODEVDATE, ODESCRIPTION FROM LIS200_ERROR_JOURNAL(?, ?, ?, ?)");
    const auto journal = [&](qint64 dev, const QVariant &flow) {
        QStringList out;
        for (const auto &row : rows(sql, {dev, flow, at(0), at(23)}))
            out << QStringLiteral("%1 %2").arg(row[0].toDateTime().time().hour()).arg(row[1].toString());
        return out;
    };
    // Of the seven stored events three remain. The two at 10 o'clock become one, those at 11 and
    // 15 are routine, and the one at 12 has no text.
    EXPECT_EQ(journal(kDev, QVariant(QMetaType::fromType<int>())),
              (QStringList{QStringLiteral("10 Рабочий расход вне границ тревоги"), QStringLiteral("13 Тревога, поток 2"),
                           QStringLiteral("14 Предупреждение на входе давления 4")}));
    // The event at 13 o'clock belongs to flow 2 and drops out.
    EXPECT_EQ(journal(kDev, 1), (QStringList{QStringLiteral("10 Рабочий расход вне границ тревоги"),
                                             QStringLiteral("14 Предупреждение на входе давления 4")}));
    EXPECT_TRUE(journal(kOther, QVariant(QMetaType::fromType<int>())).isEmpty());  // not in DEVICES
}

TEST_F(Lis200Procedures, SysstatTriggerDerivesFlow)
{
    // The two texts spell the flow word with a capital and a small letter, and the trigger has to
    // recognise both.
    catalogue(QStringLiteral("0x2D02"), 11522, QStringLiteral("Открыт замок поставщика, Поток 2"));
    catalogue(QStringLiteral("0x2D03"), 11523, QStringLiteral("Открыт замок потребителя, поток 1"));
    const QString withFlow = QStringLiteral(
        "INSERT INTO SYSSTAT (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) VALUES (?, ?, ?, ?, 1, ?)");
    const QVariant null(QMetaType::fromType<int>());
    EXPECT_EQ(sysstatFlow(withFlow, {kDev, null, at(1), 1, 11522}), 2);
    EXPECT_EQ(sysstatFlow(withFlow, {kDev, null, at(2), 2, 11523}), 1);
    EXPECT_EQ(sysstatFlow(withFlow, {kDev, null, at(3), 3, 3329}), -1);  // text names no flow
    EXPECT_EQ(sysstatFlow(withFlow, {kDev, null, at(4), 4, 4242}), -1);  // no catalogue row
    EXPECT_EQ(sysstatFlow(withFlow, {kDev, 1, at(5), 5, 11522}), 1);     // a given flow stays
    // The trigger fills in the flow only for an explicit NULL. Here the default -1 arrives as a
    // given value and stays, although the text of 11522 names flow 2.
    EXPECT_EQ(sysstatFlow(QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) VALUES (?, ?, ?, 1, ?)"),
                          {kDev, at(6), 6, 11522}),
              -1);  // left out: the column default
}

TEST_F(Lis200Procedures, CyrillicNamesSurvive)
{
    // The device type begins with the Cyrillic Э. The sort by archive number makes the last of the
    // seven rows the one with the highest number.
    auto r = rows(QStringLiteral("SELECT ARCHIVE_NUMBER, ARCHIVE_NAME FROM ARCHIVE_NAMES WHERE DEVICE_TYPE = ? ORDER BY 1"),
                  {QStringLiteral("ЭK270")});
    ASSERT_EQ(r.size(), 7);
    EXPECT_EQ(r[6][1].toString(), QStringLiteral("Параметров"));
    r = rows(QStringLiteral("SELECT ARCHIVE_NAME FROM ARCHIVE_NAMES WHERE DEVICE_TYPE = ? AND ARCHIVE_NUMBER = 27"),
             {QStringLiteral("EK290")});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), QStringLiteral("Суточный, поток 2"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ARCHIVE_NAMES"), {})[0][0].toInt(), 69);

    r = rows(QStringLiteral("SELECT ERRCODE, DESCRIPTION FROM TABLEERROR WHERE SOB = ?"), {QStringLiteral("0x220С")});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toInt(), 8716);
    EXPECT_EQ(r[0][1].toString(), QStringLiteral("Предупреждение на входе давления 4"));
    EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM TABLEERROR WHERE SOB = '0x220C'"), {}).isEmpty());  // Latin C
}

TEST_F(Lis200Procedures, ShippedCatalogueHoldsTheKnownCodes)
{
    // In each entry the number is the decimal value of the code, such as 0x0D01 = 3329. Texts are
    // compared exactly, so the blank at the end of the 0x0101 text belongs to the expected value.
    const struct {
        const char *sob;
        int code;
        const char *text;
        const char *section;
    } known[] = {
        {"0x0001", 1, "Энергия в пределах границ предупреждения", "Энергия"},
        {"0x0101", 257, "Тревога энкодера на входе 1 устранилась поток 1 ", "Входы"},
        {"0x0D01", 3329, "Закрыт калибровочный замок", "Замки"},
        {"0x0F01", 3841, "Доступ во временное окно 1 завершён", "Интерфейс"},
        {"0x2D01", 11521, "Открыт калибровочный замок", "Замки"},
        {"0x3002", 12290, "Перезапуск без восстановления данных. Обратитесь в сервисный центр", "Статус"},
        {"0x3F02", 16130, "Летнее время", "Сервис"},
        {"0x8004", 32772, "Поправка часов назад", "Сервис"},
        {"0x8103", 33027, "Новые газовые сутки архива", "Архив"},
        {"0x8104", 33028, "Новый интервал архива", "Архив"},
        {"0x8503", 34051, "Интервальный архив заморожен", "Архив"},
    };
    for (const auto &k : known) {
        const auto r = rows(QStringLiteral("SELECT ERRCODE, DESCRIPTION, SECTION FROM TABLEERROR WHERE SOB = ?"),
                            {QString::fromUtf8(k.sob)});
        ASSERT_EQ(r.size(), 1) << k.sob;
        EXPECT_EQ(r[0][0].toInt(), k.code) << k.sob;
        EXPECT_EQ(r[0][1].toString(), QString::fromUtf8(k.text)) << k.sob;
        EXPECT_EQ(r[0][2].toString(), QString::fromUtf8(k.section)) << k.sob;
    }
    // A system event of the catalogue's flow text is put on its flow.
    exec(QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) VALUES (?, NULL, ?, 1, 4, 257)"),
         {kDev, at(1)});
    // The query has no WHERE, so the row inserted above must be the first one in SYSSTAT. The text
    // of code 257 names flow 1.
    EXPECT_EQ(rows(QStringLiteral("SELECT FLOWNUM FROM SYSSTAT"), {})[0][0].toInt(), 1);
}

TEST_F(Lis200Procedures, ArchiveIndexesExist)
{
    // Firebird lists its indexes in the system table RDB$INDICES. The count reaches five only if
    // every name in the list exists, so a new name also needs a higher count.
    const auto r = rows(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME IN "
                                       "('INT260_IDX4', 'INT260_IDX5', 'DAILYVALUES_IDX4', 'SYSSTAT_IDX4', 'AUDIT_IDX4')"),
                        {});
    EXPECT_EQ(r[0][0].toInt(), 5);
}

}  // namespace
