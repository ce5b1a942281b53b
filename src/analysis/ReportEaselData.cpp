/*
 * Builds the eight data sets that a report prints, each with its fields, display formats and, for
 * the interval rows, aggregates. The constructor does the whole job, so a new TReportDataMod has
 * its sets open and ready for rows. Seven sets take their fields from tables written here; the
 * corrector parameters get theirs from a shared routine and are only adjusted. The layouts look
 * the fields up by these names, so a field renamed here must be renamed there too.
 */
#include "analysis/ReportEaselData.h"

#include "common/ParamDisplay.h"

#include <initializer_list>

namespace quorvel::analysis {

using common::ClientDataset;
using common::TAggregateKind;
using common::TFieldType;

namespace {

// One line of a field table. The trailing members have defaults, so {"WE", I} is enough; a format
// without a label needs nullptr in the label's place, as in {"GasDay", D, 18, nullptr,
// "dd.MM.yyyy"}.
struct Def
{
    const char *name;
    TFieldType type;
    int width = 20;
    const char *label = nullptr;
    const char *format = nullptr;
};

// Adds the fields in the order of the list and opens the set last, when its structure is complete.
// A label or format left at nullptr is not assigned, so the field keeps what AddField gave it.
void define(ClientDataset &ds, std::initializer_list<Def> fields)
{
    for (const Def &d : fields) {
        auto &f = ds.AddField(QString::fromUtf8(d.name), d.type, d.width);
        if (d.label)
            f.DisplayLabel = QString::fromUtf8(d.label);
        if (d.format)
            f.DisplayFormat = QString::fromUtf8(d.format);
    }
    ds.Open();
}

constexpr const char *kMoment = "dd.MM.yyyy HH:mm:ss";
constexpr const char *kVolume = "#0.0000";

}  // namespace

TReportDataMod::TReportDataMod()
{
    const auto F = TFieldType::Float;
    const auto S = TFieldType::String;
    const auto D = TFieldType::DateTime;
    const auto I = TFieldType::Integer;
    // The printed values come in pairs: a number such as Vr and its text sVr. The layouts print
    // the text and find the number by cutting the leading "s", so a new column with a total needs
    // both names in this form.
    define(cdsIntervalRep,
           {{"GasDay", D, 18, nullptr, "dd.MM.yyyy"}, {"GasDayEnd", D, 18, nullptr, kMoment},
            {"GasHour", D, 18, nullptr, kMoment}, {"dtStart", D, 18, nullptr, kMoment},
            {"dtStop", D, 18, nullptr, kMoment}, {"Vr", F, 10, nullptr, kVolume}, {"Vs", F, 10, nullptr, kVolume},
            {"P", F, 10, nullptr, kVolume}, {"T", F, 10, nullptr, "#0.00"},
            {"dP_filter", F, 10, "dPфильтр, [кПа]", kVolume}, {"VrAbs", F, 10, nullptr, kVolume},
            {"VsAbs", F, 10, nullptr, kVolume}, {"Qrnns", F, 10, nullptr, kVolume}, {"WE", I}, {"NE", I}, {"PE", I},
            {"TE", I}, {"sVr", S}, {"sVs", S}, {"sP", S}, {"sT", S}, {"sKkor", S}, {"sVrAbs", S}, {"sVsAbs", S},
            {"sdP_filter", S, 20, "dPфильтр, [кПа]"}, {"sQrnns", S}, {"StSys", S, 50}, {"StVr", S, 50},
            {"StVs", S, 50}, {"StP", S, 50}, {"StT", S, 50}, {"VrTot", F, 12, nullptr, kVolume},
            {"VsTot", F, 12, nullptr, kVolume}, {"VrU", F, 12, nullptr, kVolume}, {"VsU", F, 12, nullptr, kVolume},
            {"VrDist", F, 12, nullptr, kVolume}, {"VsDist", F, 12, nullptr, kVolume}, {"P1", F}, {"P2", F},
            {"P3", F}, {"P4", F}, {"P5", F}, {"P6", F}, {"T1", F}, {"T2", F}, {"T3", F}, {"T4", F}, {"sP1", S},
            {"sP2", S}, {"sP3", S}, {"sP4", S}, {"sP5", S}, {"sP6", S}, {"sT1", S}, {"sT2", S}, {"sT3", S},
            {"sT4", S}, {"TimeInterval", S}});
    for (const char *field : {"Vr", "Vs", "P", "T", "VrTot", "VrDist"})
        cdsIntervalRep.AddFieldAggregates(QString::fromLatin1(field), {TAggregateKind::Min, TAggregateKind::Max});
    // Pressure and temperature are averaged while the volumes below are summed, because adding up
    // pressures of successive hours has no meaning. The totals in the layouts make the same split.
    for (const char *field : {"P", "T"})
        cdsIntervalRep.AddFieldAggregates(QString::fromLatin1(field), {TAggregateKind::Avg});
    for (const char *field : {"Vr", "Vs"})
        cdsIntervalRep.AddFieldAggregates(QString::fromLatin1(field), {TAggregateKind::Sum});

    define(cdsAlarmTimersRep, {{"AlmCode", S, 10}, {"AlmMsg", S, 255}, {"AlmHours", S, 20}, {"AlmPercent", S, 20}});

    // A shared routine creates these fields, so labels, visibility and format are set afterwards
    // by field name, and Open is called by hand once that is done.
    common::CreateCorrectorParametersFields(cdsCorrectorParamsRep);
    const struct { const char *field, *label; } paramLabels[] = {{"Section", "Раздел"}, {"ParamDate", "Дата считывания"},
                                                                 {"ParamLabel", "Метка"}, {"ParamValue", "Значение"},
                                                                 {"ParamUnit", "Ед.изм."}, {"ParamDescription", "Описание"}};
    for (const auto &l : paramLabels)
        cdsCorrectorParamsRep.FieldByName(QString::fromLatin1(l.field)).DisplayLabel = QString::fromUtf8(l.label);
    cdsCorrectorParamsRep.FieldByName(QStringLiteral("SectionNum")).Visible = false;
    cdsCorrectorParamsRep.FieldByName(QStringLiteral("ParamDate")).DisplayFormat = QString::fromLatin1(kMoment);
    cdsCorrectorParamsRep.Open();

    define(cdsPressFallRep, {{"GasDate", D, 18, nullptr, kMoment}, {"Qr", F}, {"Qs", F}, {"P", F}, {"dP", F},
                             {"Tokr", F}, {"sQr", S}, {"sQs", S}, {"sP", S}, {"sTokr", S}, {"sdP", S, 50}});
    define(qMonRep, {{"MONDATE", D, 18, nullptr, "dd.MM.yyyy"}, {"V", F, 12, nullptr, kVolume},
                     {"VA", F, 12, nullptr, kVolume}, {"VST", F, 12, nullptr, kVolume},
                     {"VSTU", F, 12, nullptr, kVolume}, {"P", F, 10, nullptr, kVolume}, {"T", F, 10, nullptr, "#0.00"}});
    define(qLIS200AlarmRep, {{"ODEVDATE", D, 18, nullptr, kMoment}, {"ODESCRIPTION", S, 255}});
    // The four integer codes belong to the channels V, N, P and T. ERRMSG is the widest text here
    // because one row can hold the joined messages of all four.
    define(mtLis100ErrorRep, {{"DEVDATE", D, 18, nullptr, kMoment}, {"V", F, 12, nullptr, kVolume},
                              {"N", F, 12, nullptr, kVolume}, {"P", F, 10, nullptr, kVolume},
                              {"T", F, 10, nullptr, "#0.00"}, {"VERR", I}, {"NERR", I}, {"PERR", I}, {"TERR", I},
                              {"ERRMSG", S, 500, "Сообщения об ошибках"}});
    define(qKPRGEventsRep, {{"DEVDATE", D, 18, nullptr, kMoment}, {"STAE", S, 6}, {"STSYS", I},
                            {"KPRGEventText", S, 255}});
}

// The list is kept by hand: a data set added to the class must be added here as well, or its old
// rows stay.
void TReportDataMod::EmptyAll()
{
    for (ClientDataset *ds : {&cdsIntervalRep, &cdsAlarmTimersRep, &cdsCorrectorParamsRep, &cdsPressFallRep, &qMonRep,
                              &qLIS200AlarmRep, &mtLis100ErrorRep, &qKPRGEventsRep})
        ds->EmptyDataSet();
}

}  // namespace quorvel::analysis
