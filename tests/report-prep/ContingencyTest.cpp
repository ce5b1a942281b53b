/*
 * Fills small measurement databases and checks the contingencies found in them for a time window.
 * They come from three sources: device events, hours whose consumption lies below the device's
 * lower limit, and error codes stored with the measured channels. BuildContingencyData takes a
 * sample of several devices and gives display texts, while BuildContingencyList gives date-times
 * for one flow of one device. A test inserts its devices, error texts, events and value rows,
 * commits them and then builds the list.
 */
#include "ReportDb.h"

#include "report-prep/Contingency.h"
#include "report-prep/RepUtils.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;
using quorvel::testsupport::ReportDb;

// Adds to the database fixture a one-day window and a way to compare a whole result as lines of
// text.
class ContingencyDb : public ReportDb
{
protected:
    // The rows of `ds` as "sDevNum|ErrMsg|ErrStart|ErrStop" (plus W1 when asked).
    static QStringList rows(const ClientDataset &ds, bool withValues = false)
    {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            QString line = ds.Value(r, QStringLiteral("sDevNum")).toString() + u'|' + ds.Value(r, QStringLiteral("ErrMsg")).toString()
                           + u'|' + ds.Value(r, QStringLiteral("ErrStart")).toString() + u'|'
                           + ds.Value(r, QStringLiteral("ErrStop")).toString();
            if (withValues)
                line += u'|' + ds.Value(r, QStringLiteral("W1")).toString() + u'|' + ds.Value(r, QStringLiteral("P1")).toString()
                        + u'|' + ds.Value(r, QStringLiteral("T1")).toString();
            out << line;
        }
        return out;
    }
    // The window starts one second after 10:00 because a row is stamped with the end of its hour:
    // the row of 10:00:00 still belongs to the gas day before.
    const QDateTime from = at(1, 10, 0, 1), to = at(2, 10);
};

TEST(ContingencyWindow, MonthAtTheGasDayStart)
{
    QDateTime a, b;
    // The day within the month does not matter: 17 February gives the whole of February, from one
    // second past the gas day start on the 1st to the same hour on 1 March.
    ContingencyWindow(QDate(2024, 2, 17), QTime(10, 0), a, b);
    EXPECT_EQ(a, QDateTime(QDate(2024, 2, 1), QTime(10, 0, 1)));
    EXPECT_EQ(b, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    EXPECT_EQ(ChannelCaption(u'W') + ChannelCaption(u'N') + ChannelCaption(u'P') + ChannelCaption(u'T'),
              QStringLiteral("'Vраб.''Vст.''P''T'"));
}

TEST_F(ContingencyDb, PeriodsOfEventsAndLowHours)
{
    tableError(QStringLiteral("0x2004"), 0x2004, QStringLiteral("Тревога давления"));
    tableError(QStringLiteral("0x0004"), 0x0004, QStringLiteral("Конец тревоги давления"));
    tableError(QStringLiteral("0x2005"), 0x2005, QStringLiteral("Тревога температуры"));
    tableError(QStringLiteral("0x8002"), 0x8002, QStringLiteral("Перезапуск"));
    device({.qmin = 2.0});
    // A null limit cannot be compared with the hours, so this device gets a row saying that the
    // limit is not configured, with both times unknown.
    device({.num = 22222222, .type = QStringLiteral("EK270"), .cust = QStringLiteral("Баня"), .qmin = QVariant()});
    device({.num = 33333333, .type = QStringLiteral("TC220"), .cust = QStringLiteral("Цех")});
    device({.num = 55555555, .type = QStringLiteral("EK260"), .cust = QStringLiteral("Школа"), .qmin = 0.1});
    // An end without its start is listed under the text of the start code, 0x2004, with an unknown
    // start.
    event(at(1, 12), QStringLiteral("0x0004"));         // its start lies before the window
    event(at(1, 15), QStringLiteral("0x2005"));         // no stop
    event(at(1, 16), QStringLiteral("0x8002"));         // single
    event(at(1, 17), QStringLiteral("0x8104"));         // end of interval: not a contingency
    event(at(1, 18), QStringLiteral("0x2004"), kDev, 2);  // the other flow
    // Hours closing at 13:00, 14:00, 15:00 below Qmin 2, the hour closing at 16:00 normal again.
    for (int h = 11; h <= 20; ++h)
        intValRow(kDev, 1, at(1, h), h >= 13 && h <= 15 ? 1.0 : 5.0);
    // All hours lie above this device's limit of 0.1 and it has no events, so it gets the row for
    // "nothing found", which spans the whole window.
    for (int h = 11; h <= 13; ++h)
        intValRow(55555555, 1, at(1, h), 5.0);
    commit();

    ClientDataset ds;
    BuildContingencyData(fdb, sample({QStringLiteral("12345678"), QStringLiteral("22222222"), QStringLiteral("33333333"),
                                      QStringLiteral("55555555"), QStringLiteral("66666666")}),
                         from, to, run(), ds);
    // The rows do not follow the order of the sample: 22222222 is second there and first here. The
    // low hours stamped 13:00, 14:00 and 15:00 join into one period, which starts at 12:00:01
    // because the first of them covers the hour before its stamp. Device 66666666 was never
    // inserted and leaves no row.
    EXPECT_EQ(rows(ds), (QStringList{
        QStringLiteral("22222222|Не настроена нижняя граница потребл. за час (прог.) по раб. объёму|неизвест.|неизвест."),
        QStringLiteral("12345678|Тревога давления|неизвест.|01.03.2024 12:00:00"),
        QStringLiteral("12345678|Нарушена нижняя граница потребл. за час (прог.) по раб. объёму|01.03.2024 12:00:01|01.03.2024 15:00:00"),
        QStringLiteral("12345678|Тревога температуры|01.03.2024 15:00:00|неизвест."),
        QStringLiteral("12345678|Перезапуск|01.03.2024 16:00:00|01.03.2024 16:00:00"),
        QStringLiteral("55555555|За период отчёта нештатных ситуаций не обнаружено!|01.03.2024 10:00:01|02.03.2024 10:00:00"),
    }));
    for (int r = 0; r < ds.RecordCount(); ++r)
        EXPECT_EQ(ds.Value(r, QStringLiteral("ErrNum")).toInt(), 111);
    EXPECT_EQ(ds.Value(0, QStringLiteral("QminPerHour")).toString(), QStringLiteral("не настр."));
    EXPECT_EQ(ds.Value(1, QStringLiteral("QminPerHour")).toString(), QStringLiteral("2.0000"));
    EXPECT_EQ(ds.Value(1, QStringLiteral("Contract")).toString(), QStringLiteral("К-Котельная"));
    EXPECT_EQ(ds.Value(2, QStringLiteral("W1")).toString(), QStringLiteral("1.0000"));
    EXPECT_EQ(ds.Value(5, QStringLiteral("W1")).toString(), QStringLiteral("5.0000"));
    // The excluded device is reported in a message, title and text parted by "|", and has no row
    // in the result.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Недопустимый тип корректора|Данный отчёт возможен только для корректоров "
                                                   "семейства ЭK/EK.\rПрибор TC220 №33333333 исключён из отчёта.")});
    EXPECT_EQ(ds.FieldCount(), 19);
    EXPECT_EQ(ds.Field(0).FieldName, QStringLiteral("AreaNum"));
    EXPECT_EQ(ds.Field(18).FieldName, QStringLiteral("sFlowNum"));

    // The dataset still holds the six rows of the first call; a failed build has to empty it
    // rather than leave old rows in place.
    broken = true;
    BuildContingencyData(fdb, sample({QStringLiteral("12345678")}), from, to, run(), ds);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(ContingencyDb, LowHoursSeparatedByAGapMakeTwoPeriods)
{
    device({.qmin = 2.0});
    intValRow(kDev, 1, at(1, 12), 1.0);
    intValRow(kDev, 1, at(1, 16), 1.0);  // three hours without rows in between
    intValRow(kDev, 1, at(1, 17), 3.0);
    commit();
    // Low hours form one period only while their rows follow each other hour by hour. The rows at
    // 12:00 and 16:00 therefore give 11:00:01 to 12:00 and 15:00:01 to 16:00, and the normal row
    // at 17:00 adds nothing.
    auto list = BuildContingencyList(fdb, QStringLiteral("EK290"), from, to, 1, kDev);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->RecordCount(), 2);
    EXPECT_EQ(list->Value(0, QStringLiteral("ErrStart")).toDateTime(), at(1, 11, 0, 1));
    EXPECT_EQ(list->Value(0, QStringLiteral("ErrStop")).toDateTime(), at(1, 12));
    EXPECT_EQ(list->Value(1, QStringLiteral("ErrStart")).toDateTime(), at(1, 15, 0, 1));
    EXPECT_EQ(list->Value(1, QStringLiteral("ErrStop")).toDateTime(), at(1, 16));
}

TEST_F(ContingencyDb, ChannelErrorsOfLis100Devices)
{
    device({.num = 44444444, .type = QStringLiteral("EK-88")});
    exec(QStringLiteral("INSERT INTO ERRCODES (ERRCODE, SHORTERR, LONGERR) VALUES (3, 'Обр.', 'Обрыв датчика')"), {});
    exec(QStringLiteral("INSERT INTO ERRCODES (ERRCODE, SHORTERR, LONGERR) VALUES (5, 'Вых.', 'Выход за диапазон')"), {});
    // One row with two error codes gives two contingencies: 3 belongs to the working volume and 5
    // to the temperature, whose 300 K is shown as 300 - 273.15 = 26.85. Both end at 14:00, with
    // the next row of this flow, which carries no error.
    intValRow(44444444, 1, at(1, 13, 20), 1.0, 1.0, 300.0, 3, 5);
    intValRow(44444444, 2, at(1, 14), 1.0, 1.0, 300.0, 3, 0);  // another flow
    for (int h = 11; h <= 14; ++h)
        intValRow(44444444, 1, at(1, h), 1.0);
    commit();
    ClientDataset ds;
    BuildContingencyData(fdb, sample({QStringLiteral("44444444")}), from, to, run(), ds);
    EXPECT_EQ(rows(ds), (QStringList{
        QStringLiteral("44444444|Обрыв датчика; канал: 'Vраб.'; значение: '1.0000'|01.03.2024 13:20:00|01.03.2024 14:00:00"),
        QStringLiteral("44444444|Выход за диапазон; канал: 'T'; значение: '26.8500'|01.03.2024 13:20:00|01.03.2024 14:00:00"),
    }));
    // The rows of 13:20 and 14:00 fall into the same hour: (300 + 10) / 2 = 155 K, and 155 -
    // 273.15 = -118.15. The message above shows the single value instead.
    EXPECT_EQ(ds.Value(0, QStringLiteral("T1")).toString(), QStringLiteral("-118.1500"));  // hourly average of 300 K and 10 K
}
