/*
 * Prepares datasets for display. One part sets labels, widths, number formats and visibility on
 * the fields of a table of measured values, with the units passed in by the caller. The other
 * defines the fields of a corrector's parameter list and fills it from the database with the
 * latest value of each label, ordered by section number. Controls are disabled during both kinds
 * of bulk change and enabled again on failure as well. The fields must have been created before
 * the list is filled.
 */
#include "common/ParamDisplay.h"

#include "common/ClientDataset.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"

#include <QSet>

namespace quorvel::common {

namespace {

// Sets all display properties of one field. The format is applied only when one is given and the
// field kind has one, so text fields can go through the same call.
void tune(ClientDataset &ds, const QString &name, bool visible, const QString &label, int width,
          const QString &format = {})
{
    TDatasetField &f = ds.FieldByName(name);
    f.RightJustify = true;
    f.Visible = visible;
    f.DisplayLabel = label;
    f.DisplayWidth = width;
    if (!format.isEmpty() && f.hasDisplayFormat())
        f.DisplayFormat = format;
}

// Shared by both public tuning functions; v, p and t are the units of volume, pressure and
// temperature. With inputs set, the fields of the single pressure and temperature inputs are tuned
// too, and the dataset must then contain them.
void tuneIntVal(ClientDataset &ds, const QString &v, const QString &p, const QString &t, bool inputs)
{
    const QString n4 = QStringLiteral("#0.0000"), n2 = QStringLiteral("#0.00");
    const QString tLabel = DegreeNotation(t, true);
    ds.DisableControls();
    // Enables the controls again on every way out, also when tuning a field throws.
    struct Enable {
        ClientDataset &ds;
        ~Enable() { ds.EnableControls(); }
    } enable{ds};
    tune(ds, QStringLiteral("dP_filter"), true, QStringLiteral("dPфильтр, [кПа]"), 15, n4);
    tune(ds, QStringLiteral("Vr"), true, QStringLiteral("Vраб. общ., [") + v + QLatin1Char(']'), 15, n4);
    tune(ds, QStringLiteral("Vs"), true, QStringLiteral("Vст. общ.,  [") + v + QLatin1Char(']'), 15, n4);
    tune(ds, QStringLiteral("P"), true, QStringLiteral("P, [") + p + QLatin1Char(']'), 15, n4);
    tune(ds, QStringLiteral("T"), true, QStringLiteral("T, ") + tLabel, 15, n2);
    tune(ds, QStringLiteral("VrDist"), true, QStringLiteral("Vраб. возм.,   [") + v + QLatin1Char(']'), 15, n4);
    tune(ds, QStringLiteral("VsDist"), true, QStringLiteral("Vст. возм., [") + v + QLatin1Char(']'), 15, n4);
    tune(ds, QStringLiteral("Qrnns"), false, QStringLiteral("Qр. нн. ср. (ср. расход)"), 15, n4);
    tune(ds, QStringLiteral("VrAbs"), false, QStringLiteral("Vраб. (счётчик)"), 15, n4);
    tune(ds, QStringLiteral("VsAbs"), false, QStringLiteral("Vстанд. (счётчик)"), 15, n4);
    for (const char *name : {"GasDay", "GasHour"})
        tune(ds, QLatin1String(name), false, QString(), 16);
    for (const char *name : {"dtStart", "dtStop", "WE", "NE", "PE", "TE", "sVr", "sVs", "sP", "sT", "sKKor", "sVrAbs",
                             "sVsAbs", "StSys", "StVr", "StVs", "StP", "StT", "dP_filter", "sdP_filter", "VrTot",
                             "VsTot", "VrU", "VsU"})
        tune(ds, QLatin1String(name), false, QString(), 20);
    // Datasets without the numbered input fields stop here, as looking those fields up would be
    // wrong for them.
    if (!inputs)
        return;
    // Six pressures and four temperatures. For i = 2 and the unit "кПа" the label becomes "P2,
    // [кПа]", while the matching field sP2 is hidden.
    for (int i = 1; i <= 6; ++i) {
        tune(ds, QStringLiteral("P%1").arg(i), true, QStringLiteral("P%1, [").arg(i) + p + QLatin1Char(']'), 15, n4);
        tune(ds, QStringLiteral("sP%1").arg(i), false, QString(), 20);
    }
    for (int i = 1; i <= 4; ++i) {
        tune(ds, QStringLiteral("T%1").arg(i), true, QStringLiteral("T%1, ").arg(i) + tLabel, 15, n2);
        tune(ds, QStringLiteral("sT%1").arg(i), false, QString(), 20);
    }
}

}  // namespace

// Gives the sort key of a section: 1 to 5 in the order of the table, 6 for anything else, an empty
// name included. Surrounding blanks are ignored but case counts, so " Расход " gives 2 and
// "расход" gives 6.
int D_SectionNameToInt(const QString &section)
{
    static const char16_t *const names[] = {u"Прибор", u"Расход", u"Давление", u"Температура", u"Коррекция объёма"};
    const QString s = section.trimmed();
    for (int i = 0; i < 5; ++i)
        if (s == QString::fromUtf16(names[i]))
            return i + 1;
    return 6;
}

// The order matters: D_FillCorrectorParametersDataSet appends its records by position, so a field
// added or moved here needs the same change there.
void CreateCorrectorParametersFields(ClientDataset &dataset)
{
    dataset.AddField(QStringLiteral("SectionNum"), TFieldType::Integer);
    dataset.AddField(QStringLiteral("Section"), TFieldType::String, 30);
    dataset.AddField(QStringLiteral("ParamDate"), TFieldType::DateTime, 18);
    dataset.AddField(QStringLiteral("ParamLabel"), TFieldType::String, 20);
    dataset.AddField(QStringLiteral("ParamValue"), TFieldType::String, 20);
    dataset.AddField(QStringLiteral("ParamUnit"), TFieldType::String, 10);
    dataset.AddField(QStringLiteral("ParamDescription"), TFieldType::String, 100);
}

// Replaces the dataset's contents with one row per parameter label of the device. Errors other
// than a row that does not fit are passed on after the controls are enabled again; rows appended
// until then stay.
void D_FillCorrectorParametersDataSet(FirebirdDatabase &db, qint64 devNum, ClientDataset &dataset, bool dictionaryUnit)
{
    dataset.DisableControls();
    try {
        dataset.Open();
        dataset.EmptyDataSet();
        // The left join keeps parameters that have no dictionary entry; their section, description
        // and dictionary unit are then null.
        auto q = OpenIBQuery(&db,
                             QStringLiteral("select pa.*, pd.paramdescription, pd.section, pd.paramunit as dictunit "
                                            "from paramarc as pa left join paramdict as pd on (pa.paramlabel = "
                                            "pd.paramlabel) where (pa.devnum = :pdn) order by pa.paramdate desc;"),
                             QVariantList{devNum});
        // Newest first: the first row of a label is its latest value. Every label is taken, however many.
        QSet<QString> taken;
        for (; !q->eof(); q->next()) {
            const QString label = q->value(QStringLiteral("paramlabel")).toString();
            // Also drops repeats that the join makes when the dictionary holds a label more than
            // once.
            if (taken.contains(label))
                continue;
            // Marked before the append, so when the newest row of a label does not fit, the label
            // is left out rather than shown with an older value. With rows of 3 May and 2 May,
            // only the one of 3 May is ever tried.
            taken.insert(label);
            try {
                const QVariant section = q->value(QStringLiteral("section"));
                QVariant value = q->value(QStringLiteral("paramvalue"));
                // A stored read error is shown as "not read" instead of its error text.
                if (value.toString().contains(QStringLiteral("Ошибка №"), Qt::CaseInsensitive))
                    value = QStringLiteral("«не считано»");
                const QVariant dictUnit = q->value(QStringLiteral("dictunit"));
                // The dictionary's unit is used only on request and when it is not blank;
                // otherwise the unit stored with the value stays.
                const bool fromDictionary = dictionaryUnit && !dictUnit.toString().trimmed().isEmpty();
                // Values stand in the field order of CreateCorrectorParametersFields. A null
                // section becomes number 6 with the name "Другое", so such rows sort last.
                dataset.AppendRecord({D_SectionNameToInt(section.toString()),
                                      section.isNull() ? QStringLiteral("Другое") : section.toString(),
                                      q->value(QStringLiteral("paramdate")), label, value,
                                      fromDictionary ? dictUnit : q->value(QStringLiteral("paramunit")),
                                      q->value(QStringLiteral("paramdescription"))});
            } catch (const DatasetError &) {
                // a row that does not fit the dataset is left out
            }
        }
    } catch (...) {
        dataset.First();
        dataset.EnableControls();
        throw;
    }
    dataset.First();
    dataset.EnableControls();
    // Set after all rows are in, so the list is grouped by section, from 1 to 6, instead of by
    // date.
    dataset.SetIndexFieldNames(QStringLiteral("SectionNum"));
}

// For datasets that hold only the resulting values.
void D_TuneVisualPropertiesOfIntValDataSet(ClientDataset &dataset, const QString &unitV, const QString &unitP,
                                           const QString &unitT)
{
    tuneIntVal(dataset, unitV, unitP, unitT, false);
}

// For datasets that also carry the inputs P1 to P6 and T1 to T4.
void D_TuneVisualPropertiesOfIntValDataSetAP(ClientDataset &dataset, const QString &unitV, const QString &unitP,
                                             const QString &unitT)
{
    tuneIntVal(dataset, unitV, unitP, unitT, true);
}

}  // namespace quorvel::common
