/*
 * Checks the loaders of the parameter dictionary and the error catalogue, which read lines of
 * fields ended by bars and store them in PARAMDICT and TABLEERROR. The tests pass small texts, or
 * the shipped one, to a loader and compare the table dumped as bar-joined rows. The two loaders
 * differ on failure: the dictionary keeps the lines before the bad one, while the catalogue stores
 * nothing.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

#include "common/Dictionaries.h"
#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::common;
using quorvel::testsupport::DatabaseTest;

namespace {

class Dictionaries : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(OpenInterbaseDatabase(fdb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        // A new database holds the shipped dictionary; these tests start from an empty one.
        ExecIBQueryInTransaction(fdb, QStringLiteral("DELETE FROM PARAMDICT"));
    }
    // The loaders write through this connection while dump() reads through db(), so the checks see
    // only what a load has committed.
    FirebirdDatabase fdb;

    // All rows of a table as "field|field|..." texts in key order.
    QStringList dump(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList f;
            // QSqlQuery::value gives an invalid variant past the last column but a valid null one
            // for a NULL column. The loop therefore ends after the last column and still shows
            // NULL as "<null>", apart from an empty text.
            for (int i = 0; q.value(i).isValid(); ++i)
                f << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList paramDict() { return dump(QStringLiteral("SELECT * FROM PARAMDICT ORDER BY PARAMLABEL")); }
};

TEST(DictionaryText, SplitsBarFields)
{
    // A closing bar ends the last field and does not open another: "a|b| |d|" gives four fields.
    // Inner empty fields and blanks are kept.
    EXPECT_EQ(splitBarFields(QStringLiteral("a|b| |d|")), (QStringList{"a", "b", " ", "d"}));
    EXPECT_EQ(splitBarFields(QStringLiteral("a||c")), (QStringList{"a", "", "c"}));
    EXPECT_TRUE(splitBarFields(QString()).isEmpty());
}

TEST_F(Dictionaries, RefreshParamDictIsIdempotentAndLaterLineWins)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO PARAMDICT VALUES ('Своя', 'Не из текста', ' ', 'Другое')")));
    // The first two labels look alike but begin with a Latin C and a Cyrillic С, so they must stay
    // two rows.
    const QString text = QStringLiteral("CH4|Содержание метана|моль,%|Коррекция объёма|\r\n"
                                        "СH4|Метан (кириллица)|моль,%|Коррекция объёма|\r\n"
                                        "Инт2|Старое|  |Интерфейс|\r\n"
                                        "\r\n"
                                        "Инт2|Формат данных интерфейса 2 (ТС220, EK260/270)| |Интерфейс|\r\n");
    // The result counts lines handled, not rows. The four non-blank lines include Инт2 twice, so
    // they leave three labels, and the row inserted above makes the fourth.
    EXPECT_EQ(RefreshParamDict(fdb, text), 4);
    const QStringList first = paramDict();
    EXPECT_EQ(first, (QStringList{"CH4|Содержание метана|моль,%|Коррекция объёма",
                                  "Инт2|Формат данных интерфейса 2 (ТС220, EK260/270)| |Интерфейс",
                                  "СH4|Метан (кириллица)|моль,%|Коррекция объёма", "Своя|Не из текста| |Другое"}));
    RefreshParamDict(fdb, text);
    EXPECT_EQ(paramDict(), first);
}

TEST_F(Dictionaries, RefreshKeepsStoredTextsWhereTheLineHasNone)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO PARAMDICT VALUES ('BП.T', 'Время перехода', 'ч', 'Система')")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO PARAMDICT VALUES ('Верс', 'Версия', ' ', 'Система')")));
    // An empty description or section keeps the stored text, but the unit is taken as it comes:
    // 'ч' becomes a blank, and the blank of Верс becomes empty. A section of blanks counts as
    // text, so the new label Нов gets its two spaces.
    EXPECT_EQ(RefreshParamDict(fdb, QStringLiteral("BП.T|| ||\r\nВерс||| Интерфейс|\r\nНов|||  |\r\n")), 3);
    EXPECT_EQ(paramDict(), (QStringList{"BП.T|Время перехода| |Система", "Верс|Версия|| Интерфейс", "Нов|||  "}));
}

TEST_F(Dictionaries, RefreshStopsAtFailingLineKeepingEarlierOnes)
{
    // The second label has 29 characters and fails. The first line stays stored and the third is
    // never reached.
    const QString text = QStringLiteral("Перв|Первая| |Система|\nМетка-длиннее-двадцати-знаков|x| |Система|\nТрет|Третья| |Система|\n");
    EXPECT_THROW(RefreshParamDict(fdb, text), DictionaryError);
    EXPECT_EQ(paramDict(), (QStringList{"Перв|Первая| |Система"}));
}

TEST_F(Dictionaries, ShippedParamDictLoads)
{
    const QString text = paramDictResourceText();
    // The table was emptied in SetUp, so equal line and row counts mean that no label occurs twice
    // in the shipped text.
    EXPECT_EQ(RefreshParamDict(fdb, text), 203);
    const QStringList rows = paramDict();
    EXPECT_EQ(rows.size(), 203);
    EXPECT_TRUE(rows.contains(QStringLiteral("p.Атм|Подстановочное значение атмосферного давления|бар|Давление")));
    EXPECT_TRUE(rows.contains(QStringLiteral("DEVICENO (KNo)|Серийный номер корректора| |Система")));
    EXPECT_TRUE(rows.contains(QStringLiteral("T.cтд|Стандартная температура|°C|Температура")));
}

TEST_F(Dictionaries, ErrorCatalogueLoads)
{
    const QString text = QStringLiteral(
        "0x0706|1798|Температура окружающей среды в пределах границ предупреждения|TC210|1|Температура|\n"
        "0x0706|1798|Давление P1 в пределах границ предупреждения|EK280|1|Давление|\n"
        "0x220С|8716|Предупреждение на входе давления 4|EK290|1|Давление|\n"
        "0x0920|2330|Код с особым номером|EK290||Входы|\n"
        "0x7F02||Без номера|EK290|1||\n");
    // Five lines leave four rows, because the second 0x0706 line replaces the first, device type
    // included. An empty flow becomes 1 and an empty number NULL. The number comes from its own
    // field: 0x0920 is 2336, yet 2330 is stored.
    EXPECT_EQ(LoadErrorCatalogue(fdb, text), 5);
    const QString sql = QStringLiteral("SELECT SOB, ERRCODE, DESCRIPTION, DEVTYPE, FLOWNUM, SECTION FROM TABLEERROR "
                                       "WHERE SOB IN ('0x0706', '0x220С', '0x0920', '0x7F02') ORDER BY SOB");
    EXPECT_EQ(dump(sql), (QStringList{"0x0706|1798|Давление P1 в пределах границ предупреждения|EK280|1|Давление",
                                      "0x0920|2330|Код с особым номером|EK290|1|Входы",
                                      "0x220С|8716|Предупреждение на входе давления 4|EK290|1|Давление",
                                      "0x7F02|<null>|Без номера|EK290|1|"}));
}

TEST_F(Dictionaries, BadCatalogueLineStoresNothing)
{
    const QString sql = QStringLiteral("SELECT * FROM TABLEERROR ORDER BY SOB");
    // TABLEERROR is not emptied in SetUp, so the test compares against its contents beforehand
    // instead of expecting no rows.
    const QStringList before = dump(sql);
    const QString text = QStringLiteral("0x0101|257|Хорошая строка|EK260|1|Входы|\n0x0102|x|Плохой номер|EK260|1|Входы|\n");
    try {
        LoadErrorCatalogue(fdb, text);
        FAIL() << "no error";
    } catch (const DictionaryError &e) {
        // Lines are counted from 1. The first line is valid, yet the last check shows that it was
        // not stored either.
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 2"))) << e.what();
    }
    EXPECT_THROW(LoadErrorCatalogue(fdb, QStringLiteral("0x0101|257|Мало полей|\n")), DictionaryError);
    EXPECT_EQ(dump(sql), before);
}

TEST_F(Dictionaries, CatalogueFileInWindows1251)
{
    const QString path = tempPath(QStringLiteral("catalogue.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringEncoder enc("windows-1251");
    f.write(enc.encode(QStringLiteral("0x2D02|11522|Открыт замок поставщика, поток 2|EK290|1|Замки|\r\n")));
    // Closing flushes the buffered bytes; the loader opens the file by its path and would
    // otherwise find it incomplete.
    f.close();
    EXPECT_EQ(LoadErrorCatalogueFile(fdb, path), 1);
    EXPECT_EQ(dump(QStringLiteral("SELECT DESCRIPTION FROM TABLEERROR WHERE SOB = '0x2D02'")),
              (QStringList{"Открыт замок поставщика, поток 2"}));
}

}  // namespace
