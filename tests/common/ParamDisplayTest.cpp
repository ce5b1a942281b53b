/*
 * Checks the in-memory dataset and the functions that fill and format it for display. A
 * ClientDataset gets its fields first, is opened, and then takes records that it converts to the
 * field types, sorts and serves as a Qt item model. The database tests write archive and
 * dictionary rows through the fixture, commit them, and have D_FillCorrectorParametersDataSet turn
 * them into one row per parameter. The last test needs no database: it builds the fields by name
 * and checks the labels, widths and formats they are given.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/Lis200TestData.h"
#include "common/ClientDataset.h"
#include "common/ParamDisplay.h"

using namespace quorvel::common;

TEST(ClientDataset, RowsConvertSortAndShowThroughTheirFields)
{
    ClientDataset ds;
    ds.AddField(QStringLiteral("N"), TFieldType::Integer);
    TDatasetField &f = ds.AddField(QStringLiteral("V"), TFieldType::Float);
    f.DisplayFormat = QStringLiteral("#0.00");
    f.RightJustify = true;
    ds.AddField(QStringLiteral("S"), TFieldType::String);
    EXPECT_THROW(ds.AppendRecord({1}), DatasetError);  // closed
    ds.Open();
    ds.SetIndexFieldNames(QStringLiteral("N"));
    QSignalSpy inserted(&ds, &QAbstractItemModel::rowsInserted);
    ds.AppendRecord({3, QStringLiteral("1.5"), QStringLiteral("c")});
    ds.AppendRecord({1, 2.125, QStringLiteral("a")});
    ds.AppendRecord({3, QVariant(), QStringLiteral("d")});
    // A record may be shorter than the field list: the text "2" becomes the integer 2, and V and S
    // stay empty.
    ds.AppendRecord({QStringLiteral("2")});
    EXPECT_EQ(inserted.size(), 4);
    // Text that is no number is refused for a Float field, and so are four values for three
    // fields. Neither failed append leaves a row behind, so the count stays 4.
    EXPECT_THROW(ds.AppendRecord({1, QStringLiteral("1,5 ч")}), DatasetError);
    EXPECT_THROW(ds.AppendRecord({1, 1, QStringLiteral("x"), 4}), DatasetError);
    ASSERT_EQ(ds.RecordCount(), 4);
    QStringList order;
    for (int r = 0; r < ds.RecordCount(); ++r)
        order << ds.Value(r, QStringLiteral("s")).toString();
    // Sorting by N gives 1, 2, 3, 3, and the two records with 3 keep the order they were appended
    // in, c before d. The lookup by "s" also shows that field names ignore case.
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c"), QStringLiteral("d")}));
    // 2.125 is exact in binary and lies halfway between 2.12 and 2.13, so this pins rounding away
    // from zero; rounding half to even would give 2.12.
    EXPECT_EQ(ds.data(ds.index(0, 1)).toString(), QStringLiteral("2.13"));
    EXPECT_EQ(ds.data(ds.index(1, 1)).toString(), QString());
    EXPECT_EQ(ds.data(ds.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(ds.headerData(2, Qt::Horizontal).toString(), QStringLiteral("S"));
    EXPECT_THROW(ds.FieldByName(QStringLiteral("X")), DatasetError);

    // Disabled controls: no row signals, one reset at the end.
    QSignalSpy reset(&ds, &QAbstractItemModel::modelReset);
    ds.DisableControls();
    ds.EmptyDataSet();
    ds.AppendRecord({5});
    ds.EnableControls();
    // This spy has counted since the first append, so a total still at 4 means the append made
    // under DisableControls sent no signal.
    EXPECT_EQ(inserted.size(), 4);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(ds.RecordCount(), 1);
}

namespace {

class ParamDisplay : public quorvel::testsupport::Lis200Db
{
protected:
    void param(const QDateTime &when, const char *label, const QString &value, int id, qint64 dev = kDev)
    {
        exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE, PARAMUNIT, ID) VALUES "
                            "(:p1, :p2, :p3, :p4, 'u', :p5)"),
             {dev, when, QString::fromLatin1(label), value, id});
    }
    // Replaces the entry if the label is already in the dictionary, so a test can redefine an
    // existing parameter. PARAMUNIT is not written here; a test that needs a dictionary unit sets
    // it afterwards.
    void dict(const char *label, const QString &section)
    {
        exec(QStringLiteral("UPDATE OR INSERT INTO PARAMDICT (PARAMLABEL, PARAMDESCRIPTION, SECTION) VALUES (:p1, :p2, :p3) "
                            "MATCHING (PARAMLABEL)"),
             {QString::fromLatin1(label), QStringLiteral("d ") + QString::fromLatin1(label), section});
    }
};

TEST_F(ParamDisplay, NewestValueOfEveryParameterBySection)
{
    dict("tP", QStringLiteral("Давление"));
    dict("tV", QStringLiteral("Прибор"));
    dict("tQ", QStringLiteral("Расход"));
    param(at(1, 10), "tV", QStringLiteral("old"), 1);
    param(at(5, 10), "tV", QStringLiteral("new"), 2);
    param(at(2, 10), "tZ", QStringLiteral("7"), 3);  // no dictionary entry
    param(at(3, 10), "tQ", QStringLiteral("ОШИБКА № 12"), 4);
    param(at(4, 10), "tP", QStringLiteral("ошибка №3"), 5);
    // Newer than this device's own tP value, yet it must not displace it: the newest value is
    // sought per device.
    param(at(6, 10), "tP", QStringLiteral("1.25"), 6, 99);  // another device
    commit();

    ClientDataset ds;
    CreateCorrectorParametersFields(ds);
    ds.Open();
    // The fill has to clear the dataset first, or this row would make the count 5.
    ds.AppendRecord({1, QStringLiteral("stale")});
    D_FillCorrectorParametersDataSet(fdb, kDev, ds);
    ASSERT_EQ(ds.RecordCount(), 4);
    // Rows come in order of section number, not of label or date. A parameter without a dictionary
    // entry falls into section 6, and a stored error text is replaced by a fixed phrase, whatever
    // its letter case or the space after the number sign.
    const struct {
        int section;
        const char *sectionText, *label, *value;
    } expected[] = {{1, "Прибор", "tV", "new"},
                    {2, "Расход", "tQ", "«не считано»"},
                    {3, "Давление", "tP", "«не считано»"},
                    {6, "Другое", "tZ", "7"}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ds.Value(r, QStringLiteral("SectionNum")).toInt(), expected[r].section);
        EXPECT_EQ(ds.Value(r, QStringLiteral("Section")).toString(), QString::fromUtf8(expected[r].sectionText));
        EXPECT_EQ(ds.Value(r, QStringLiteral("ParamLabel")).toString(), QLatin1String(expected[r].label));
        EXPECT_EQ(ds.Value(r, QStringLiteral("ParamValue")).toString(), QString::fromUtf8(expected[r].value));
    }
    EXPECT_EQ(ds.Value(0, QStringLiteral("ParamDate")).toDateTime(), at(5, 10));
    EXPECT_EQ(ds.Value(0, QStringLiteral("ParamDescription")).toString(), QStringLiteral("d tV"));
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_FALSE(ds.ControlsDisabled());

    D_FillCorrectorParametersDataSet(fdb, 4711, ds);
    EXPECT_EQ(ds.RecordCount(), 0);
}

// The unit of a parameter in the analysis program's list is the dictionary's, whatever unit (or none) its
// newest value was stored with; one the dictionary gives none keeps the stored one.
TEST_F(ParamDisplay, TheUnitOfTheListIsTheDictionarysWhenAsked)
{
    dict("tP", QStringLiteral("Давление"));
    // Must follow dict(), which creates the row this statement updates.
    exec(QStringLiteral("UPDATE PARAMDICT SET PARAMUNIT = 'bar' WHERE PARAMLABEL = 'tP'"), {});
    param(at(1, 10), "tP", QStringLiteral("1.25"), 1);
    // Written out because param() stores the unit 'u' every time, while this newest value needs an
    // empty one. Without the dictionary the list then shows an empty unit, not the 'u' of the
    // older value.
    exec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE, PARAMUNIT, ID) VALUES "
                        "(:p1, :p2, 'tP', '1.5', '', 2)"),
         {kDev, at(2, 10)});
    param(at(2, 10), "tZ", QStringLiteral("7"), 3);
    commit();
    ClientDataset ds;
    CreateCorrectorParametersFields(ds);
    for (const bool dictionary : {false, true}) {
        // The second pass refills the same dataset, so two rows again also shows that nothing is
        // left over from the first.
        D_FillCorrectorParametersDataSet(fdb, kDev, ds, dictionary);
        ASSERT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.Value(0, QStringLiteral("ParamValue")).toString(), QStringLiteral("1.5"));
        EXPECT_EQ(ds.Value(0, QStringLiteral("ParamUnit")).toString(), dictionary ? QStringLiteral("bar") : QString());
        EXPECT_EQ(ds.Value(1, QStringLiteral("ParamUnit")).toString(), QStringLiteral("u"));
    }
}

TEST(IntValDisplay, LabelsWidthsAndFormatsForTheUnits)
{
    ClientDataset ds;
    // The formatting functions look fields up by name and fail on a missing one, so the dataset
    // needs the whole set before the call.
    for (const char *name : {"Vr", "Vs", "P", "T", "VrDist", "VsDist", "Qrnns", "VrAbs", "VsAbs", "WE", "NE", "PE", "TE",
                             "dP_filter", "VrTot", "VsTot", "VrU", "VsU", "P1", "P2", "P3", "P4", "P5", "P6", "T1", "T2",
                             "T3", "T4"})
        ds.AddField(QLatin1String(name), TFieldType::Float);
    for (const char *name : {"dtStart", "dtStop", "GasDay", "GasHour"})
        ds.AddField(QLatin1String(name), TFieldType::DateTime);
    for (const char *name : {"sVr", "sVs", "sP", "sT", "sKKor", "sVrAbs", "sVsAbs", "StSys", "StVr", "StVs", "StP", "StT",
                             "sdP_filter", "sP1", "sP2", "sP3", "sP4", "sP5", "sP6", "sT1", "sT2", "sT3", "sT4"})
        ds.AddField(QLatin1String(name), TFieldType::String);

    D_TuneVisualPropertiesOfIntValDataSetAP(ds, QStringLiteral("m3"), QStringLiteral("bar"), QStringLiteral("C"));
    // Labels are compared exactly, including the runs of two or three spaces before some units.
    // The temperature unit is passed as "C" and appears as "°C". Hidden fields can still carry a
    // format, as dP_filter does.
    const struct {
        const char *field;
        bool visible;
        const char *label;
        int width;
        const char *format;
    } cases[] = {
        {"Vr", true, "Vраб. общ., [m3]", 15, "#0.0000"},
        {"Vs", true, "Vст. общ.,  [m3]", 15, "#0.0000"},
        {"P", true, "P, [bar]", 15, "#0.0000"},
        {"T", true, "T, [°C]", 15, "#0.00"},
        {"VrDist", true, "Vраб. возм.,   [m3]", 15, "#0.0000"},
        {"VsDist", true, "Vст. возм., [m3]", 15, "#0.0000"},
        {"Qrnns", false, "Qр. нн. ср. (ср. расход)", 15, "#0.0000"},
        {"VsAbs", false, "Vстанд. (счётчик)", 15, "#0.0000"},
        {"GasHour", false, "", 16, ""},
        {"dtStart", false, "", 20, ""},
        {"sKKor", false, "", 20, ""},
        {"dP_filter", false, "", 20, "#0.0000"},
        {"P6", true, "P6, [bar]", 15, "#0.0000"},
        {"T3", true, "T3, [°C]", 15, "#0.00"},
        {"sT4", false, "", 20, ""},
    };
    for (const auto &c : cases) {
        const TDatasetField &f = ds.FieldByName(QLatin1String(c.field));
        EXPECT_EQ(f.Visible, c.visible) << c.field;
        EXPECT_EQ(f.DisplayLabel, QString::fromUtf8(c.label)) << c.field;
        EXPECT_EQ(f.DisplayWidth, c.width) << c.field;
        EXPECT_EQ(f.DisplayFormat, QLatin1String(c.format)) << c.field;
        EXPECT_TRUE(f.RightJustify) << c.field;
    }
    EXPECT_EQ(ds.headerData(ds.FieldIndex(QStringLiteral("T")), Qt::Horizontal).toString(), QStringLiteral("T, [°C]"));

    // The plain variant leaves the inputs alone; a missing field fails.
    ClientDataset other;
    other.AddField(QStringLiteral("Vr"), TFieldType::Float);
    // Caught by hand because the message matters too: it must name the missing field. FAIL()
    // leaves the test if nothing is thrown.
    try {
        D_TuneVisualPropertiesOfIntValDataSet(other, QStringLiteral("m3"), QStringLiteral("bar"), QStringLiteral("K"));
        FAIL() << "no error";
    } catch (const DatasetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'dP_filter' not found"));
    }
    // The exception must not leave the controls disabled, or attached views would get no more row
    // signals.
    EXPECT_FALSE(other.ControlsDisabled());
}

}  // namespace
