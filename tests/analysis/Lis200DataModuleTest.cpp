/*
 * Checks the data module behind the archive pages: first the plain functions that word lock names
 * and event texts, then its datasets against a database. Each database test inserts its rows
 * through exec, builds a TDM on the fixture's connection, opens a dataset for one device and reads
 * fields by row and name, calculated ones among them. The selected device type is state kept in
 * the module, and it decides which words for locks appear.
 */
#include <gtest/gtest.h>

#include "analysis/Lis200DataModule.h"
#include "common/FirebirdUtils.h"
#include "common/ParamDisplay.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::analysis;
using namespace quorvel::common;

TEST(Lis200DataModule, LockNamesPerHandler)
{
    // The two handlers name locks 1 and 12 differently and agree on 3 and 6. A code without a
    // name, such as 0 or 16, comes back as its number, and a Null lock gives empty text.
    const struct {
        QVariant lock;
        const char *classic, *maker;
    } cases[] = {
        {1, "Замок потребителя", "Замок оператора"},  {3, "Замок поставщика", "Замок поставщика"},
        {6, "Замок производителя", "Замок производителя"}, {12, "Калибровочный замок", "Замок поверителя"},
        {0, "0", "0"},                                {16, "16", "16"},
        {QVariant(), "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AuditLockName(c.lock, TAuditCalcHandler::mtIzmenCalcFields), QString::fromUtf8(c.classic));
        EXPECT_EQ(AuditLockName(c.lock, TAuditCalcHandler::mtIzmenCalcFieldsNewNameLock), QString::fromUtf8(c.maker));
    }
}

TEST(Lis200DataModule, LockWordsOfEventDescriptions)
{
    // For the first device type both lock names are replaced, and the new words are in lower case
    // even at the start of the text. For an EK280 the text must come back unchanged.
    const QString text = QStringLiteral("Калибровочный замок и Замок потребителя");
    EXPECT_EQ(DeviceEventDescription(text, QStringLiteral("ОРН-ЭK22")),
              QStringLiteral("замок поверителя и замок оператора"));
    EXPECT_EQ(DeviceEventDescription(text, QStringLiteral("EK280")), text);
}

namespace {

class Lis200Dm : public quorvel::testsupport::FirebirdDatabaseTest {
protected:
    void exec(const QString &sql) { ExecIBQueryInTransaction(fb, sql); }
    const QDateTime from{QDate(2024, 1, 1), QTime(0, 0)}, to{QDate(2024, 12, 31), QTime(23, 59)};
};

}  // namespace

TEST_F(Lis200Dm, DailyArchiveStatusTextsAndEk270Description)
{
    // The EK270 wording sits in a column of its own. The code 0x0D01 links this row's SOB to the
    // STAE of the daily rows inserted below.
    exec(QStringLiteral("ALTER TABLE TABLEERROR ADD DESCRIPTION_EK270 VARCHAR(255)"));
    exec(QStringLiteral("UPDATE TABLEERROR SET DESCRIPTION_EK270 = 'Текст EK270' WHERE SOB = '0x0D01'"));
    exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\") VALUES (11111111, 1, 'EK270')"));
    exec(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\") VALUES (22222222, 1, 'EK280')"));
    // Both devices get the same archive row, so a difference in EDESCRIPTION can come only from
    // the device type.
    for (const char *dev : {"11111111", "22222222"})
        exec(QStringLiteral("INSERT INTO DAILYVALUES (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, STAE, STSYS, STVR) "
                            "VALUES (%1, 1, '02.03.2024 10:00:00', 7, 3, '0x0D01', 5, 0)")
                 .arg(QLatin1String(dev)));
    TDM dm(fb);
    dm.OpenDailyArc(11111111, 1, from, to);
    ASSERT_EQ(dm.mtDailyArc.RecordCount(), 1);
    // The status lists its set bits, counted from one: 5 is binary 101, hence "1;3". A status of 0
    // and one that the insert leaves out both give empty text.
    EXPECT_EQ(dm.mtDailyArc.Value(0, QStringLiteral("StSysStr")).toString(), QStringLiteral("1;3"));
    EXPECT_EQ(dm.mtDailyArc.Value(0, QStringLiteral("StVrStr")).toString(), QString());
    EXPECT_EQ(dm.mtDailyArc.Value(0, QStringLiteral("StPStr")).toString(), QString());
    EXPECT_EQ(dm.mtDailyArc.Value(0, QStringLiteral("EDESCRIPTION")).toString(), QStringLiteral("Текст EK270"));
    EXPECT_EQ(dm.mtDailyArc.headerData(dm.mtDailyArc.FieldIndex(QStringLiteral("StVrStr")), Qt::Horizontal),
              QStringLiteral("Статус Vраб."));
    dm.OpenDailyArc(22222222, 1, from, to);
    EXPECT_EQ(dm.mtDailyArc.Value(0, QStringLiteral("EDESCRIPTION")).toString(),
              QStringLiteral("Закрыт калибровочный замок"));
}

TEST_F(Lis200Dm, MakersCorrectorRenamesLocksInEventsAndAudit)
{
    // 3329 is 0x0D01 in decimal, the code used as text in the daily archive test. There an EK280
    // words it with the calibration lock; here the selected type must change that word.
    exec(QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) "
                        "VALUES (33333333, '02.03.2024 10:00:00', 1, 1, 3329)"));
    exec(QStringLiteral("INSERT INTO AUDIT (DEVNUM, DEVDATE, GLNUM, ARCNUM, ADDR, \"LOCK\") "
                        "VALUES (33333333, '02.03.2024 11:00:00', 2, 2, '0010:0311', 1)"));
    TDM dm(fb);
    dm.SetSelectedDeviceType(QStringLiteral("ОРН-ЭK22"));
    dm.OpenEventArc(33333333, from, to);
    ASSERT_EQ(dm.mtEventArc.RecordCount(), 1);
    EXPECT_EQ(dm.mtEventArc.Value(0, QStringLiteral("DESCRIPTION")).toString(),
              QStringLiteral("Закрыт замок поверителя"));
    dm.OpenIzmen(33333333, from, to);
    ASSERT_EQ(dm.mtIzmen.RecordCount(), 1);
    EXPECT_EQ(dm.mtIzmen.Value(0, QStringLiteral("LockName")).toString(), QStringLiteral("Замок оператора"));
    // The type changes while mtIzmen stays open. LockName has to follow it without another
    // OpenIzmen, going from the operator's lock back to the consumer's lock for the same code 1.
    dm.SetSelectedDeviceType(QStringLiteral("EK280"));
    EXPECT_EQ(dm.AuditCalcHandler(), TAuditCalcHandler::mtIzmenCalcFields);
    EXPECT_EQ(dm.mtIzmen.Value(0, QStringLiteral("LockName")).toString(), QStringLiteral("Замок потребителя"));
}

TEST_F(Lis200Dm, ParameterHistoryFollowsTheCurrentRow)
{
    exec(QStringLiteral("INSERT INTO PARAMDICT (PARAMLABEL, PARAMUNIT) VALUES ('Z1', 'бар')"));
    exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE) "
                        "VALUES (44444444, '01.02.2024 00:00:00', 'Z1', '1.5')"));
    exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE) "
                        "VALUES (44444444, '01.03.2024 00:00:00', 'Z1', '1.7')"));
    exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE) "
                        "VALUES (44444445, '01.03.2024 00:00:00', 'НеПараметр', 'x')"));
    TDM dm(fb);
    QList<bool> gridStates;
    // Records each switch of the grid, so the order can be compared as well as the final state:
    // off while the history is read, then on again, even if the history turns out empty.
    dm.HistoryGridEnabled = [&](bool on) { gridStates << on; };
    dm.cdsCorrectorParams.Open();
    dm.cdsCorrectorParamsAfterScroll(44444444);
    EXPECT_EQ(dm.cdsCorrPrmHistory.RecordCount(), 0);  // only another device's rows carry that label
    EXPECT_EQ(gridStates, (QList<bool>{false, true}));

    D_FillCorrectorParametersDataSet(fb, 44444444, dm.cdsCorrectorParams);
    // The filled dataset may hold Z1 in its first or second row, so the row is looked up. It must
    // be made current before the handler is called, which reads the label from the current row.
    const int row = dm.cdsCorrectorParams.Value(0, QStringLiteral("ParamLabel")).toString() == QLatin1String("Z1") ? 0 : 1;
    dm.cdsCorrectorParams.SetRecNo(row);
    dm.cdsCorrectorParamsAfterScroll(44444444);
    ASSERT_EQ(dm.cdsCorrPrmHistory.RecordCount(), 2);
    // The history runs from the older value to the newer, 1.5 of February before 1.7 of March, and
    // the unit comes from PARAMDICT through the label.
    EXPECT_EQ(dm.cdsCorrPrmHistory.Value(0, QStringLiteral("PARAMVALUE")).toString(), QStringLiteral("1.5"));
    EXPECT_EQ(dm.cdsCorrPrmHistory.Value(1, QStringLiteral("PARAMUNIT")).toString(), QStringLiteral("бар"));
}

TEST_F(Lis200Dm, MonthlyCountersScaledPerMonth)
{
    exec(QStringLiteral("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, VCOMM, PAVER) "
                        "VALUES (55555555, 1, '01.03.2024 00:00:00', 10, 2)"));
    // This row lies in the same month but not on its first day. It must be left out: taken instead
    // of the first row, it would give 99 * 2 + 1 = 199.
    exec(QStringLiteral("INSERT INTO MONVALUES (DEVNUM, FLOWNUM, MONDATE, VCOMM) "
                        "VALUES (55555555, 1, '15.03.2024 00:00:00', 99)"));
    TDM dm(fb);
    TMonValuesScale scale;
    // The counter is scaled as VCOMM * Kvw + Bvw, here 10 * 2 + 1 = 21, while the pressure 2
    // passes through unscaled.
    scale.Kvw = 2;
    scale.Bvw = 1;
    dm.OpenMonValues(55555555, 1, 2024, scale);
    ASSERT_EQ(dm.mtMonValues.RecordCount(), 1);
    EXPECT_EQ(dm.mtMonValues.Value(0, QStringLiteral("MONTHFLD")).toString(), QStringLiteral("март"));
    EXPECT_DOUBLE_EQ(dm.mtMonValues.Value(0, QStringLiteral("VOBSH")).toDouble(), 21.0);
    EXPECT_DOUBLE_EQ(dm.mtMonValues.Value(0, QStringLiteral("PSR")).toDouble(), 2.0);
    dm.OpenMonArc(55555555, 1, from, to);
    EXPECT_EQ(dm.mtMonArc1.RecordCount(), 0);  // VADJ and the others are Null
    EXPECT_EQ(dm.mtMonArc2.RecordCount(), 0);  // TAVER is Null
}
