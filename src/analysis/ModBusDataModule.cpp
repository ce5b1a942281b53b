/*
 * Defines the fields and totals of the Modbus data sets and fills two of them from the database.
 * The constructor sets up every data set once, and the report code later appends to the three
 * report sets and reads their totals by name. The archive and history loaders build their SELECT
 * from column names held in code, so field definitions and queries have to stay in step. The
 * parameter table drives the history fields, their labels and, through them, the history query.
 * The remaining queries return the latest parameter values and the type of a device.
 */
#include "analysis/ModBusDataModule.h"

#include "analysis/AnalizUtils.h"
#include "common/DatasetFill.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::analysis {

using common::ClientDataset;
using common::TFieldType;

namespace {

// Date fields get size 18 and all others 10. Labels are decoded as UTF-8 because they hold
// Cyrillic text, while names and formats must stay Latin-1. Without a format the field keeps its
// default one.
void field(ClientDataset &ds, const char *name, TFieldType type, const char *label = "", const char *format = nullptr)
{
    common::TDatasetField &f = ds.AddField(QLatin1String(name), type, type == TFieldType::DateTime ? 18 : 10);
    f.DisplayLabel = QString::fromUtf8(label);
    if (format)
        f.DisplayFormat = QLatin1String(format);
}

// The same names in the same order as the fields the constructor gives mtModBusEKIntArc. A column
// added here needs a field there, and the other way round.
const char *const kArchiveColumns[] = {"RECORDNUMBER", "RECORDINGTIME", "COUNTERSTANDVOL", "TOTALSTANDVOL",
                                       "WORKINGVOL", "TOTALWORKINGVOL", "MEANPRESSURE", "AVERAGETEMPEROFPERIOD",
                                       "AVERAGEVALGASCOEF", "AVERAGECORRFACTOR", "ABSPRESSURE", "MEASUREDTEMPERATURE",
                                       "STATUS2", "STATUS4", "STATUS7", "STATUS6", "SYSSTATUS"};

}  // namespace

const QList<TModBusParamRow> &ModBusParamRows()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. A new row adds a field to qEKPrmHistory and thereby a column to its query, so the
    // name must exist in MB_EK_PARAM in exactly this spelling.
    static const QList<TModBusParamRow> rows = {
        {"RAMBATPOWER", "Остаточный срок службы элементов питания, мес."},
        {"SYSSTATUS", "Системный статус"},
        {"WORKINGVOL", "Рабочий объём, м3"},
        {"STANDARTVOL", "Стандартный объём, м3"},
        {"ENERGY", "Энергия, кВт·ч"},
        {"PRESSUREB", "Давление (pb), бар"},
        {"TEMPERATUREB", "Температура (Tb), °C"},
        {"ABSPRESSURE", "Абсолютное давление, бар"},
        {"MEASPRESSURE", "Измеренное давление, бар"},
        {"MEASTEMPERATURE", "Измеренная температура, °C"},
        {"CORRFACTOR", "Коэффициент коррекции, бар"},
        {"GASCOMPRESSFACTOR", "Коэффициент сжимаемости газа"},
        {"SUBSTPRESV", "Подстановочное значение давления, бар"},
        {"SUBSTTEMPV", "Подстановочное значение температуры, °С"},
        {"CONTENTN2", "Содержание азота (N), %"},
        {"CONTENTH2", "Содержание водорода (H), %"},
        {"CONTENTCO2", "Содержание двуокиси углерода (СО2), %"},
        {"DENSITYGASNC", "Плотность газа при нормальных условиях, кг/м3"},
        {"OPERATINGGASCONS", "Рабочий расход газа, м3/ч"},
        {"STANDARTGASCONS", "Стандартный расход газа, м3/ч"},
        {"POWERFORCE", "Мощность, кВт"},
        {"CALORIFICVALUE", "Теплотворная способность, кВт/м3"},
        {"COEFDENSITY", "Коэффициент плотности"},
        {"PRESSURE", "Давление, бар"},
        {"TEMPERATURE", "Температура, °С"}};
    return rows;
}

QString ModBusShownType(const QString &devType)
{
    // The comparison is case-sensitive and made after trimming; other types come back trimmed but
    // otherwise unchanged.
    return devType.trimmed() == QLatin1String("EK280R") ? QStringLiteral("EK280") : devType.trimmed();
}

TModBusDM::TModBusDM()
{
    const char *const f = "#0.0000";
    ClientDataset &a = mtModBusEKIntArc;
    field(a, "RECORDNUMBER", TFieldType::Integer, "Архив №");
    field(a, "RECORDINGTIME", TFieldType::DateTime, "Дата и время", "dd.MM.yyyy hh:mm:ss");
    field(a, "COUNTERSTANDVOL", TFieldType::Float, "Vст. невозм. [м3]", f);
    field(a, "TOTALSTANDVOL", TFieldType::Float, "Vст. общ. [м3]", f);
    field(a, "WORKINGVOL", TFieldType::Float, "Vраб. невозм. [м3]", f);
    field(a, "TOTALWORKINGVOL", TFieldType::Float, "Vраб. общ. [м3]", f);
    field(a, "MEANPRESSURE", TFieldType::Float, "P [бар]", f);
    field(a, "AVERAGETEMPEROFPERIOD", TFieldType::Float, "T [°C]", f);
    field(a, "AVERAGEVALGASCOEF", TFieldType::Float, "Kсжим.", f);
    field(a, "AVERAGECORRFACTOR", TFieldType::Float, "Kкорр.", f);
    field(a, "ABSPRESSURE", TFieldType::Float, "dРТек. [бар]", f);
    field(a, "MEASUREDTEMPERATURE", TFieldType::Float, "T2 [°C]", f);
    field(a, "STATUS2", TFieldType::String, "Ст.2");
    field(a, "STATUS4", TFieldType::String, "Ст.4");
    field(a, "STATUS7", TFieldType::String, "Ст.7");
    field(a, "STATUS6", TFieldType::String, "Ст.6");
    field(a, "SYSSTATUS", TFieldType::String, "Ст. сист.");

    ClientDataset &h = qEKPrmHistory;
    field(h, "DATETIME", TFieldType::DateTime, "Дата и время", "dd.MM.yyyy hh:mm:ss");
    // Two columns are not measured quantities: RAMBATPOWER becomes an Integer and SYSSTATUS a
    // String, both without a number format. All other rows become Float with up to four decimals.
    for (const TModBusParamRow &r : ModBusParamRows()) {
        const bool number = QLatin1String(r.column) != QLatin1String("RAMBATPOWER") &&
                            QLatin1String(r.column) != QLatin1String("SYSSTATUS");
        field(h, r.column,
              number ? TFieldType::Float
                     : (QLatin1String(r.column) == QLatin1String("SYSSTATUS") ? TFieldType::String : TFieldType::Integer),
              r.label, number ? "#############0.####" : nullptr);
    }
    // These two are read with the history but are no rows of the parameter table, so code that
    // walks ModBusParamRows does not meet them.
    field(h, "SERIALNUMBER", TFieldType::Integer, "Серий номер");
    // Variant leaves the type of the day start open, so the value is not forced into a date or a
    // number here.
    field(h, "DAYBEGIN", TFieldType::Variant, "Начало газового дня");

    // Report rows carry no labels or formats, as the report layout brings its own headings and
    // patterns.
    ClientDataset &r = dsMBEKIntervalRep;
    for (const char *n : {"GasDay", "GasDayEnd", "GasHour", "dtStart", "dtStop"})
        field(r, n, TFieldType::DateTime);
    field(r, "RECORDNUMBER", TFieldType::Integer);
    for (const char *n : {"COUNTERSTANDVOL", "TOTALSTANDVOL", "WORKINGVOL", "TOTALWORKINGVOL", "AVERAGETEMPEROFPERIOD",
                          "AVERAGEVALGASCOEF", "AVERAGECORRFACTOR", "ABSPRESSURE", "MEASUREDTEMPERATURE"})
        field(r, n, TFieldType::Float);
    for (const char *n : {"STATUS2", "STATUS4", "STATUS7", "STATUS6", "SYSSTATUS"})
        field(r, n, TFieldType::String);
    field(r, "MEANPRESSURE", TFieldType::Float);
    field(r, "TIMEINTERVAL", TFieldType::String);
    // The report code asks for these totals by name, so renaming one means changing it there too.
    // Sums run over the volumes of the single hours, not over TOTALWORKINGVOL and TOTALSTANDVOL,
    // which the report fills with differences between readings.
    r.AddAggregate(QStringLiteral("Wsum"), QStringLiteral("WORKINGVOL"), common::TAggregateKind::Sum);
    r.AddAggregate(QStringLiteral("Nsum"), QStringLiteral("COUNTERSTANDVOL"), common::TAggregateKind::Sum);
    // The averages follow ABSPRESSURE and MEASUREDTEMPERATURE, the two columns the interval report
    // prints, and not MEANPRESSURE or AVERAGETEMPEROFPERIOD.
    r.AddAggregate(QStringLiteral("Pavg"), QStringLiteral("ABSPRESSURE"), common::TAggregateKind::Avg);
    r.AddAggregate(QStringLiteral("Tavg"), QStringLiteral("MEASUREDTEMPERATURE"), common::TAggregateKind::Avg);

    ClientDataset &p = dsMBparams;
    // Each row holds one device parameter as ready text, so PARAMVALUE is a String even for
    // numbers.
    field(p, "SectionNum", TFieldType::Integer);
    field(p, "Section", TFieldType::String);
    field(p, "PARAMDATE", TFieldType::DateTime);
    for (const char *n : {"PARAMLABEL", "PARAMVALUE", "ParamUnit", "ParamDescription"})
        field(p, n, TFieldType::String);

    ClientDataset &q = dsQS_ModB_Interval;
    field(q, "DEVNUM", TFieldType::Integer);
    field(q, "DEVTYPE", TFieldType::String);
    for (const char *n : {"FORWARDVOLUME", "REVERSEVOLUME", "FORWARDALARMVOLUME", "REVERSEALARMVOLUME"})
        field(q, n, TFieldType::Float);
    field(q, "PARAMDATE", TFieldType::DateTime);
    field(q, "TIMEINTERVAL", TFieldType::String);
    for (const char *n : {"dtStart", "GasDayEnd", "GasDay"})
        field(q, n, TFieldType::DateTime);
    // The summed fields hold hourly increments that the report code works out from counter
    // readings, so each sum is the volume of the period. Summing the raw readings would give
    // meaningless totals.
    q.AddAggregate(QStringLiteral("Wsum"), QStringLiteral("FORWARDVOLUME"), common::TAggregateKind::Sum);
    q.AddAggregate(QStringLiteral("WRevSum"), QStringLiteral("REVERSEVOLUME"), common::TAggregateKind::Sum);
    q.AddAggregate(QStringLiteral("WDisSum"), QStringLiteral("FORWARDALARMVOLUME"), common::TAggregateKind::Sum);
    q.AddAggregate(QStringLiteral("WDisRevSum"), QStringLiteral("REVERSEALARMVOLUME"), common::TAggregateKind::Sum);
}

void TModBusDM::OpenIntArc(qint64 devNum, const QString &devType, const QDateTime &begDate, const QDateTime &endDate)
{
    QStringList cols;
    for (const char *c : kArchiveColumns)
        cols << QLatin1String(c);
    // Only constant column names are joined into the text; the values are bound in the order of
    // the placeholders: device, type, begin, end.
    common::FillClientDataset(IBDatabase1, mtModBusEKIntArc,
                              QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                                  QStringLiteral(" FROM MB_EK_ARCHIVE WHERE DEVNUM = :pDN AND DEVTYPE = :pDT"
                                                 " AND RECORDINGTIME BETWEEN :pBegDate AND :pEndDate"),
                              QVariantList{devNum, devType, begDate, endDate});
}

void TModBusDM::OpenParamHistory(qint64 devNum)
{
    // The column list comes from the data set itself, so a field added in the constructor is
    // queried without a change here. Quoted names are case-sensitive in Firebird, hence the
    // upper-case field names of the history.
    QStringList cols;
    for (int i = 0; i < qEKPrmHistory.FieldCount(); ++i)
        cols << QLatin1Char('"') + qEKPrmHistory.Field(i).FieldName + QLatin1Char('"');
    // Selected by device number alone: the history holds the rows of every type stored under that
    // number, unlike LatestParams, which also asks for the type.
    common::FillClientDataset(IBDatabase1, qEKPrmHistory,
                              QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                                  QStringLiteral(" FROM MB_EK_PARAM WHERE DEVNUM = :pdn ORDER BY \"DATETIME\" DESC"),
                              QVariant(devNum));
}

QVariantMap TModBusDM::LatestParams(qint64 devNum, const QString &devType)
{
    QVariantMap row;
    // Descending order puts the newest row first, and only that row is fetched. The result is
    // empty when the device has none, so lookups in it then give invalid values, which the report
    // prints as blanks.
    auto q = common::OpenIBQuery(&IBDatabase1,
                                 QStringLiteral("SELECT * FROM MB_EK_PARAM MBEKP WHERE DEVNUM = :PDN AND DEVTYPE = :PDT"
                                                " ORDER BY MBEKP.\"DATETIME\" DESC"),
                                 QVariantList{devNum, devType});
    if (q->eof())
        return row;
    // Keys are turned to upper case because the parameter report looks them up by upper-case name,
    // and QVariantMap distinguishes case.
    for (int c = 0; c < q->fieldCount(); ++c)
        row.insert(q->fieldName(c).toUpper(), q->value(c));
    return row;
}

QString TModBusDM::DeviceType(qint64 devNum)
{
    auto q = common::OpenIBQuery(&IBDatabase1, QStringLiteral("SELECT D.\"TYPE\" FROM MB_DEVICES D WHERE D.DEVNUM = :p1"),
                                 QVariant(devNum));
    // A missing row and a Null type both give an empty string; the end test must come first, as
    // there is no value to read without a row. Trimming lets callers compare the type directly
    // even if the column pads it with blanks.
    return q->eof() || q->value(0).isNull() ? QString() : q->value(0).toString().trimmed();
}

}  // namespace quorvel::analysis
