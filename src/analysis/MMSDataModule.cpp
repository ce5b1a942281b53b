/*
 * Defines the in-memory tables for QSonic and FC1 archives and fills them from Firebird. The
 * constructor declares the fields of the archive tables and records a SELECT for each of them,
 * keyed by the table's address; OpenArchive later looks that statement up and runs it with the
 * caller's device and period. The field definitions also produce the select lists, so fields have
 * to be declared before a statement is recorded. The FC1 reports work apart from this registry,
 * with SQL of their own, and the QSonic report tables get just fields and sums here. A separate
 * helper repairs reversed periods.
 */
#include "analysis/MMSDataModule.h"

#include "analysis/AnalizUtils.h"
#include "analysis/ReportEasel.h"
#include "common/DatasetFill.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::analysis {

using common::ClientDataset;
using common::TFieldType;

namespace {

// One column of a table: the field name doubles as the database column name wherever the select
// list is generated from the fields. A null format leaves the field's display format as it is.
struct FieldDef {
    const char *name;
    TFieldType type;
    const char *label;
    const char *format = nullptr;
};

const char *const kNumberFormat = "0.0000";
const char *const kTimeFormat = "dd.MM.yyyy hh:mm:ss";

// Appends fields to whatever the table already has, so several calls in a row build one table and
// their order is the column order.
void define(ClientDataset &ds, std::initializer_list<FieldDef> fields)
{
    for (const FieldDef &f : fields) {
        common::TDatasetField &field = ds.AddField(QLatin1String(f.name), f.type);
        field.DisplayLabel = QString::fromUtf8(f.label);
        field.ReadOnly = true;
        if (f.type == TFieldType::DateTime)
            field.DisplayWidth = 18;
        // The format is applied just to fields that report having a display format; for others it
        // is ignored.
        if (f.format && field.hasDisplayFormat())
            field.DisplayFormat = QLatin1String(f.format);
    }
}

// The field names of a definition, joined for a select list.
QString columns(const ClientDataset &ds)
{
    // Reads the fields present at the moment of the call, so a field added afterwards would be
    // missing from the statement.
    QStringList names;
    for (int i = 0; i < ds.FieldCount(); ++i)
        names << ds.Field(i).FieldName;
    return names.join(QStringLiteral(", "));
}

// The FC1 stream columns: the ones of every stream table, then those of the interval table only.
void defineFC1Stream(ClientDataset &ds, bool interval)
{
    // The caption of VC_B_FD1 is the one that differs between the interval table and the daily and
    // monthly ones.
    const char *const total = interval ? "Vст.общ. (напр. 1), [м³]" : "Vст.общ. (напр. 1), []";
    define(ds, {{"NUMBERRECORD", TFieldType::Integer, "№"},
                {"TIMERECORD", TFieldType::DateTime, "Время", kTimeFormat},
                {"P_FD1", TFieldType::Float, "P, [бар]", kNumberFormat},
                {"T_FD1", TFieldType::Float, "T, [°C]", kNumberFormat},
                {"VP_FD1", TFieldType::Float, "Vраб. (напр. 1), [м³]", kNumberFormat},
                {"VP_B_FD1", TFieldType::Float, "Vраб.общ. (напр. 1), [м³]", kNumberFormat},
                {"VP_O_FD1", TFieldType::Float, "Vраб.возм. (напр. 1), [м³]", kNumberFormat},
                {"VC_FD1", TFieldType::Float, "Vст. (напр. 1), [м³]", kNumberFormat},
                {"VC_B_FD1", TFieldType::Float, total, kNumberFormat},
                {"VC_O_FD1", TFieldType::Float, "Vст.возм. (напр. 1), [м³]", kNumberFormat},
                {"VP_FD2", TFieldType::Float, "Vраб. (напр. 2), [м³]", kNumberFormat},
                {"VP_B_FD2", TFieldType::Float, "Vраб.общ. (напр. 2), [м³]", kNumberFormat},
                {"VP_O_FD2", TFieldType::Float, "Vраб.возм. (напр. 2), [м³]", kNumberFormat},
                {"VC_FD2", TFieldType::Float, "Vст. (напр. 2), [м³]", kNumberFormat},
                {"VC_B_FD2", TFieldType::Float, "Vст.общ. (напр. 2), [м³]", kNumberFormat},
                {"VC_O_FD2", TFieldType::Float, "Vст.возм. (напр. 2), [м³]", kNumberFormat}});
    // These columns sit between the volumes and K_KOR_FD1, which is why the definition is split
    // into several calls. The flag also decides what is selected: a field defined without it is
    // requested from the daily and monthly tables too, and a column they lack would make their
    // SELECT fail.
    if (interval)
        define(ds, {{"QC_FD1", TFieldType::Float, "Qст. (напр. 1), [м³/ч]", kNumberFormat},
                    {"QC_FD2", TFieldType::Float, "Qст. (напр. 2), [м³/ч]", kNumberFormat},
                    {"QP_FD1", TFieldType::Float, "Qраб. (напр. 1), [м³/ч]", kNumberFormat},
                    {"QP_FD2", TFieldType::Float, "Qраб. (напр. 2), [м³/ч]", kNumberFormat}});
    define(ds, {{"K_KOR_FD1", TFieldType::Float, "Kкорр.", kNumberFormat}});
    if (interval)
        define(ds, {{"Z_FD1", TFieldType::Float, "Z", kNumberFormat},
                    {"ZC_FD1", TFieldType::Float, "Zст.", kNumberFormat},
                    {"K_FD1", TFieldType::Float, "K", kNumberFormat}});
}

// Shared by the three FC1 journals that carry a text per record: events, system parameters and
// metrology.
void defineFC1Log(ClientDataset &ds)
{
    define(ds, {{"NUMBERRECORD", TFieldType::Integer, "№"},
                {"TIMERECORD", TFieldType::DateTime, "Время", kTimeFormat},
                {"DATARECORD", TFieldType::String, "Сведения"}});
}

// Hourly and daily QSonic archives have the same fields; the flag changes nothing but the line
// breaks in the first two captions. The volumes have no format, unlike those of the FC1 tables.
void defineQSonicVolumes(ClientDataset &ds, bool interval)
{
    define(ds, {{"NUMBERRECORD", TFieldType::Integer, interval ? "Архив\n № " : "Архив №"},
                {"TIMERECORD", TFieldType::DateTime, interval ? "Дата\n и время" : "Дата и время", kTimeFormat},
                {"VPFORA", TFieldType::Float, "Vр.\nпрям. А"},
                {"VPFORADELT", TFieldType::Float, "Vр∆\nпрям. А"},
                {"VPREVA", TFieldType::Float, "Vр.\nобр. А"},
                {"VPREVADELT", TFieldType::Float, "Vр∆\nобр. А"},
                {"VPFORB", TFieldType::Float, "Vр.\nпрям. B"},
                {"VPFORBDELT", TFieldType::Float, "Vр∆\nпрям. B"},
                {"VPREVB", TFieldType::Float, "Vр.\nобр. B"},
                {"VPREVBDELT", TFieldType::Float, "Vр∆\nобр. B"}});
}

// The volume fields of the daily report table, in their column order there.
const char *const kReportVolumes[] = {"VPFORA", "VPFORADELT", "VPREVA", "VPREVADELT",
                                      "VPFORB", "VPFORBDELT", "VPREVB", "VPREVBDELT"};

}  // namespace

bool IsFC1Type(const QString &devType) { return devType.trimmed().toUpper() == QLatin1String("FC1"); }

TMMS_DM::TMMS_DM()
{
    defineArchiveTables();
    defineReportTables();
}

void TMMS_DM::defineArchiveTables()
{
    // The placeholders stand in the order in which OpenArchive lists its values: device number,
    // device type, then the two dates. BETWEEN takes in both ends of the period.
    const QString qsWhere = QStringLiteral(" WHERE DEVNUM = :pDN AND DEVTYPE = :pDT"
                                           " AND TIMERECORD BETWEEN :pBegDate AND :pEndDate");
    // Adds the stream between type and dates; a statement built on this text has to be recorded
    // with the stream flag true, or the number of values will not match the placeholders.
    const QString fc1Stream = QStringLiteral(" WHERE DEVNUM = :pDN AND DEVTYPE = :pDT AND STREAM = :PSN"
                                             " AND TIMERECORD BETWEEN :pBegDate AND :pEndDate ORDER BY TIMERECORD");
    const QString fc1Log = qsWhere + QStringLiteral(" ORDER BY TIMERECORD");
    // Records the statement for a table under its address, which works because the tables are
    // members of a module that cannot be copied. Without an explicit list the select takes the
    // table's fields as defined so far, so each call has to follow the definition of its table.
    auto select = [this](ClientDataset &ds, const QString &from, bool stream, const QString &list = {}) {
        m_selects.insert(&ds, {QStringLiteral("SELECT ") + (list.isEmpty() ? columns(ds) : list) +
                                   QStringLiteral(" FROM ") + from,
                               stream});
    };

    // DISTINCT folds rows that agree in every selected column into one. Two records with the same
    // time but a different volume both stay. The QSonic statements have no ORDER BY, so their row
    // order is left to the database.
    defineQSonicVolumes(mtMMSIntArc, true);
    select(mtMMSIntArc, QStringLiteral("MMS_Q_HOURS_ARC") + qsWhere, false,
           QStringLiteral("DISTINCT ") + columns(mtMMSIntArc));
    defineQSonicVolumes(mtMMSDailyArc, false);
    select(mtMMSDailyArc, QStringLiteral("MMS_Q_DAILY_ARC") + qsWhere, false,
           QStringLiteral("DISTINCT ") + columns(mtMMSDailyArc));
    define(mtMMSEventArc, {{"NUMBERRECORD", TFieldType::Integer, "Запись №"},
                           {"TIMERECORD", TFieldType::DateTime, "Дата и время", kTimeFormat},
                           {"DATARECORD", TFieldType::String, "Событие"}});
    select(mtMMSEventArc, QStringLiteral("MMS_Q_EVENT_ARC") + qsWhere, false);
    define(mtMMSErrorArc, {{"NUMBERRECORD", TFieldType::Integer, "Запись №"},
                           {"TIMERECORD", TFieldType::DateTime, "Дата и время", kTimeFormat},
                           {"PATHNUM", TFieldType::Integer, "Канал №"},
                           {"DIAGBITPATH", TFieldType::Float, "Диагност. код"},
                           {"PERFORMPATH", TFieldType::Float, "Исполн. путь"},
                           {"VOSPATH", TFieldType::Float, "Скорость звука пути"},
                           {"VOGPATH", TFieldType::Float, "Скорость газа пути"},
                           {"OPSTATUS", TFieldType::Float, "Статус"}});
    select(mtMMSErrorArc, QStringLiteral("MMS_Q_ERROR_ARC") + qsWhere, false);
    define(mtMMSParamArc, {{"NUMBERRECORD", TFieldType::Integer, "Запись №"},
                           {"TIMERECORD", TFieldType::DateTime, "Дата и время", kTimeFormat},
                           {"Pressure", TFieldType::Float, "Давление"},
                           {"Temperature", TFieldType::Float, "Температура"}});
    // These fields use their database column name as the caption too.
    for (const char *f : {"HsV", "HiV", "RD", "PD", "C", "N2", "CO2", "VMCOUNT", "DELTAVMCOUNT", "VBCOUNT",
                          "DELTAVBCOUNT", "VMTOTAL", "VBTOTAL", "QMTOTAL", "QBTOTAL"})
        define(mtMMSParamArc, {{f, TFieldType::Float, f}});
    {
        // In the database the two columns are called P and T, while the fields have longer names,
        // so the generated list is rewritten: "Pressure, Temperature" becomes "P AS Pressure, T AS
        // Temperature". The replacement hits every occurrence of the words, so a new field whose
        // name contains either of them would be altered as well.
        QString list = columns(mtMMSParamArc);
        list.replace(QStringLiteral("Pressure"), QStringLiteral("P AS Pressure"));
        list.replace(QStringLiteral("Temperature"), QStringLiteral("T AS Temperature"));
        select(mtMMSParamArc, QStringLiteral("MMS_Q_ASTR_ARC") + qsWhere, false, list);
    }

    defineFC1Stream(mtFC1IntArc, true);
    select(mtFC1IntArc, QStringLiteral("MMS_FC1_INTERVAL_FR_ARC") + fc1Stream, true);
    defineFC1Stream(mtFC1DailyArc, false);
    select(mtFC1DailyArc, QStringLiteral("MMS_FC1_DAILY_FR_ARC") + fc1Stream, true);
    defineFC1Stream(mtFC1MonthlyArc, false);
    select(mtFC1MonthlyArc, QStringLiteral("MMS_FC1_MONTHLY_FR_ARC") + fc1Stream, true);
    defineFC1Log(mtFC1EventArc);
    select(mtFC1EventArc, QStringLiteral("MMS_FC1_EVENT_ARC") + fc1Log, false);
    defineFC1Log(mtFC1SysparamArc);
    select(mtFC1SysparamArc, QStringLiteral("MMS_FC1_SYSPARAM_ARC") + fc1Log, false);
    defineFC1Log(mtFC1MetrologyArc);
    select(mtFC1MetrologyArc, QStringLiteral("MMS_FC1_METROLOGY_ARC") + fc1Log, false);
    // The gas composition is kept per stream, so its statement takes the stream number like the
    // volume tables, although it is reached through a page of its own.
    define(mtFC1GQArc, {{"NUMBERRECORD", TFieldType::Integer, "№"},
                        {"TIMERECORD", TFieldType::DateTime, "Время", kTimeFormat},
                        {"CH4", TFieldType::Float, "CH₄, [м%]", kNumberFormat},
                        {"C2H6", TFieldType::Float, "C₂H₆, [м%]", kNumberFormat},
                        {"C3H8", TFieldType::Float, "C₃H₈, [м%]", kNumberFormat},
                        {"IC4H10", TFieldType::Float, "iC₄H₁₀, [м%]", kNumberFormat},
                        {"NC4H10", TFieldType::Float, "nC₄H₁₀, [м%]", kNumberFormat},
                        {"IC5H12", TFieldType::Float, "iC₅H₁₂, [м%]", kNumberFormat},
                        {"NC5H12", TFieldType::Float, "nC₅H₁₂, [м%]", kNumberFormat},
                        {"CO2", TFieldType::Float, "CO₂, [м%]", kNumberFormat},
                        {"N2", TFieldType::Float, "N₂, [м%]", kNumberFormat},
                        {"HE", TFieldType::Float, "He, [м%]", kNumberFormat},
                        {"HSV", TFieldType::Float, "HsV, [МДж/м³]", kNumberFormat},
                        {"HIV", TFieldType::Float, "HiV, [МДж/м³]", kNumberFormat},
                        {"WS", TFieldType::Float, "Ws, [МДж/м³]", kNumberFormat},
                        {"WI", TFieldType::Float, "Wi, [МДж/м³]", kNumberFormat},
                        {"RD", TFieldType::Float, "ρ, [кг/м³]", kNumberFormat}});
    select(mtFC1GQArc, QStringLiteral("MMS_FC1_GQ_INTERVAL") + fc1Stream, true);
}

// Declares the rows of the two QSonic report tables. No statement is recorded for them, so passing
// one to OpenArchive throws.
void TMMS_DM::defineReportTables()
{
    define(cds_MMSIntervalRep, {{"DEVNUM", TFieldType::Integer, ""},
                                {"DEVTYPE", TFieldType::String, ""},
                                {"NUMBERRECORD", TFieldType::Integer, ""}});
    // The order differs from kReportVolumes: VPREVBDELT comes fourth here and last there. Code
    // that fills both tables by position would put values into the wrong columns; field names work
    // for both.
    for (const char *f : {"VPFORA", "VPFORADELT", "VPREVA", "VPREVBDELT", "VPREVADELT", "VPFORB", "VPFORBDELT", "VPREVB"})
        define(cds_MMSIntervalRep, {{f, TFieldType::Float, ""}});
    define(cds_MMSIntervalRep, {{"GASDAY", TFieldType::DateTime, ""},
                                {"TIMEINTERVAL", TFieldType::String, ""},
                                {"dtStart", TFieldType::DateTime, ""},
                                {"GasDayEnd", TFieldType::DateTime, ""},
                                {"TIMERECORD", TFieldType::DateTime, ""},
                                {"NotNullRecord", TFieldType::Integer, ""}});
    define(cds_MMSDailyRep, {{"DEVNUM", TFieldType::Integer, ""},
                             {"DEVTYPE", TFieldType::String, ""},
                             {"NUMBERRECORD", TFieldType::Integer, ""},
                             {"TIMERECORD", TFieldType::DateTime, ""}});
    for (const char *f : kReportVolumes)
        define(cds_MMSDailyRep, {{f, TFieldType::Float, ""}});
    define(cds_MMSDailyRep, {{"GASDAY", TFieldType::DateTime, ""},
                             {"dtStart", TFieldType::DateTime, ""},
                             {"GasDayEnd", TFieldType::DateTime, ""},
                             {"NotNullRecord", TFieldType::Integer, ""}});
    // The totals sum the difference columns, not the counter readings beside them. Aggregate names
    // differ between the tables, for example Wsum here and WSum in the daily one, so a lookup has
    // to use the name of its own table.
    const char *const sums[][2] = {{"VPFORADELT", "Wsum"}, {"VPREVADELT", "WRevSum"},
                                   {"VPFORBDELT", "WDisSum"}, {"VPREVBDELT", "WDisRevSum"}};
    for (const auto &s : sums)
        cds_MMSIntervalRep.AddAggregate(QLatin1String(s[1]), QLatin1String(s[0]), common::TAggregateKind::Sum);
    const char *const dailySums[][2] = {{"VPFORADELT", "WSum"}, {"VPREVADELT", "WSumRev"},
                                        {"VPFORBDELT", "WSumB"}, {"VPREVBDELT", "WSumBRev"}};
    for (const auto &s : dailySums)
        cds_MMSDailyRep.AddAggregate(QLatin1String(s[1]), QLatin1String(s[0]), common::TAggregateKind::Sum);
}

// Maps a page to a table by device model. The page names follow the QSonic journals; for an FC1
// the Event page shows the system parameters, Error shows the events and Param the metrology
// journal. Callers have to handle null, which a QSonic gets for Monthly and GasParams.
ClientDataset *TMMS_DM::ArchiveTable(TMMSArchive page, bool fc1)
{
    switch (page) {
    case TMMSArchive::Monthly:
        return fc1 ? &mtFC1MonthlyArc : nullptr;
    case TMMSArchive::Daily:
        return fc1 ? &mtFC1DailyArc : &mtMMSDailyArc;
    case TMMSArchive::Interval:
        return fc1 ? &mtFC1IntArc : &mtMMSIntArc;
    case TMMSArchive::Event:
        return fc1 ? &mtFC1SysparamArc : &mtMMSEventArc;
    case TMMSArchive::Error:
        return fc1 ? &mtFC1EventArc : &mtMMSErrorArc;
    case TMMSArchive::Param:
        return fc1 ? &mtFC1MetrologyArc : &mtMMSParamArc;
    case TMMSArchive::GasParams:
        return fc1 ? &mtFC1GQArc : nullptr;
    }
    return nullptr;
}

// The model-dependent captions have to agree with the choice made in ArchiveTable: the FC1 Error
// page, for instance, is headed "Архив событий" because it shows mtFC1EventArc. A caption is
// returned even for a page where the model has no table.
QString TMMS_DM::ArchiveCaption(TMMSArchive page, bool fc1)
{
    switch (page) {
    case TMMSArchive::Monthly:
        return QStringLiteral("Месячный архив");
    case TMMSArchive::Daily:
        return QStringLiteral("Суточный архив");
    case TMMSArchive::Interval:
        return QStringLiteral("Интервальный архив");
    case TMMSArchive::Event:
        return fc1 ? QStringLiteral("Архив изменений") : QStringLiteral("Архив событий");
    case TMMSArchive::Error:
        return fc1 ? QStringLiteral("Архив событий") : QStringLiteral("Архив ошибок");
    case TMMSArchive::Param:
        return fc1 ? QStringLiteral("Метрологический архив") : QStringLiteral("Архив параметров");
    case TMMSArchive::GasParams:
        return QStringLiteral("Параметры газа");
    }
    return {};
}

void TMMS_DM::OpenArchive(ClientDataset &table, qint64 devNum, const QString &devType, qint16 streamNum,
                          const QDateTime &begDate, const QDateTime &endDate)
{
    // The lookup is by address, so just the module's own archive tables are accepted; a copy of
    // one, or a report table, ends in the exception.
    const auto it = m_selects.constFind(&table);
    if (it == m_selects.constEnd())
        throw common::DatasetError(QStringLiteral("OpenArchive: the table is no archive of the module"));
    // The values follow the placeholders of the recorded statement: five for a stream table, four
    // for the others, where streamNum is ignored.
    QVariantList params{devNum, devType};
    if (it->stream)
        params << int(streamNum);
    params << begDate << endDate;
    common::FillClientDataset(IBDatabase1, table, it->sql, params);
}

ClientDataset &TMMS_DM::OpenFC1Report(int kind, qint64 devNum, qint16 streamNum, const QDateTime &begin,
                                      const QDateTime &end, TReportProgress *progress)
{
    // Any kind other than 2 is handled as the interval report.
    const bool daily = kind == 2;
    ClientDataset &ds = daily ? ibqFC1DailyRep : ibqFC1IntervalRep;
    // The procedure supplies the periods and the archive is left-joined to them, so a period
    // without a record still gives a row, with the IV columns null, and one with two records gives
    // two rows. The upper bound of the join is exclusive: a record exactly at OUT_TIMEPERIOD_NEXT
    // is not counted here. TIMEPERIOD_PLUS is shown a millisecond early, so 11:00 reads
    // 10:59:59.999. GAS_PERIOD starts out null and is filled in row by row below. The stream and
    // device conditions belong in the ON clause; in a WHERE they would drop the empty periods.
    const QString sql =
        QStringLiteral("SELECT DR.OUT_TIMEPERIOD AS TIMEPERIOD,"
                       " DATEADD(MILLISECOND, -1, DR.OUT_TIMEPERIOD_PLUS) AS TIMEPERIOD_PLUS,"
                       " CAST(NULL AS TIMESTAMP) AS GAS_PERIOD, IV.*"
                       " FROM FC1_DATE_RANGE(%1, :pDateBegin, :pDateEnd) DR"
                       " LEFT JOIN %2 IV ON IV.TIMERECORD >= DR.OUT_TIMEPERIOD"
                       " AND IV.TIMERECORD < DR.OUT_TIMEPERIOD_NEXT AND IV.DEVNUM = :pDevNum"
                       " AND IV.STREAM = :pStreamNum AND LOWER(IV.DEVTYPE) = 'fc1'"
                       " ORDER BY DR.OUT_TIMEPERIOD ASC, IV.TIMERECORD ASC")
            .arg(daily ? 2 : 3)
            .arg(daily ? QStringLiteral("MMS_FC1_DAILY_FR_ARC") : QStringLiteral("MMS_FC1_INTERVAL_FR_ARC"));
    const QTime bound = begin.time();
    // Zero is no day or month number, so the first boundary row is marked whatever its date.
    int marker = 0;
    int periodField = -1, markField = -1;
    if (progress)
        progress->Start(200, QStringLiteral("Подготовка отчёта..."));
    // Called on both the normal and the failing path, so that a started progress is closed in
    // either case.
    auto finish = [&] {
        if (progress)
            progress->Finish();
    };
    try {
        // The values are in the order of the placeholders in the text, with the dates first,
        // unlike the archive statements.
        common::FillClientDataset(IBDatabase1, ds, sql, QVariantList{begin, end, devNum, int(streamNum)},
                                  [&](QVariantList &row) {
                                      // The column positions are looked up on the first row and
                                      // kept for the rest, -1 meaning not looked up yet. This
                                      // module declares no fields for the two report tables
                                      // beforehand.
                                      if (periodField < 0) {
                                          periodField = ds.FieldIndex(QStringLiteral("TIMEPERIOD"));
                                          markField = ds.FieldIndex(QStringLiteral("GAS_PERIOD"));
                                      }
                                      const QDateTime p = row[periodField].toDateTime();
                                      const QDate d = p.date();
                                      // The boundary that a row's own date would have. With a
                                      // begin time of 10:00, the interval row 05.03 10:00 gives
                                      // 05.03 10:00 and matches, while 05.03 11:00 does not. In
                                      // the daily report 01.03 10:00 matches, and 02.03 10:00 is
                                      // compared with 01.03 10:00 and fails.
                                      const QDateTime s =
                                          daily ? QDateTime(QDate(d.year(), d.month(), 1), bound) : QDateTime(d, bound);
                                      const int n = daily ? d.month() : d.day();
                                      // The join can repeat a period when it has several records;
                                      // comparing with the last marked day or month leaves the
                                      // mark on the first of these rows and keeps the progress
                                      // from stepping twice.
                                      if (s == p && marker != n) {
                                          marker = n;
                                          row[markField] = p;
                                          if (progress)
                                              progress->Step();
                                      }
                                  });
    } catch (...) {
        // The error goes on to the caller unchanged once the progress is closed.
        finish();
        throw;
    }
    finish();
    return ds;
}

// Reads the report's header row. The firm is the base of the query and the device conditions are
// part of the join, so an unknown device or one without a customer still yields the firm's data,
// with the other columns null; moving the conditions to a WHERE would lose that row. FIRST 1
// limits the result to one row even if several match, and an empty VERSIES gives none.
void TMMS_DM::OpenFC1InfoRep(qint64 devNum, qint16 streamNum)
{
    common::FillClientDataset(
        IBDatabase1, ibqFC1InfoRep,
        QStringLiteral("SELECT FIRST 1 V.SUPFIRM, V.SUPPERSON, V.ACCOUNTDUTY, 'Узел учёта' AS GASOBJECT,"
                       " D.DEVNUM, D.FLOWNUM, D.\"TYPE\" AS DEVTYPE, D.ADRES AS DEVADDRESS,"
                       " D.ATTESTATION AS DEVCALIBRDATE, D.CONTACT AS DEVPERSON, D.DAYBOUND, D.DAYBOUNDPR,"
                       " D.DEVICECI, D.UNITP, D.UNITT, D.UNITV, D.UNITN, C.\"NAME\" AS CUSTNAME,"
                       " C.PERSON AS CUSTPERSON, C.DUTY AS CUSTDUTY, C.PHONE AS CUSTPHONE,"
                       " C.CONTRACTNUM AS CUSTCONTRACT"
                       " FROM VERSIES V LEFT JOIN DEVICES D ON D.DEVNUM = :pDevNum AND D.FLOWNUM = :pStreamNum"
                       " AND LOWER(D.\"TYPE\") = 'fc1' LEFT JOIN CUST C ON C.CUSTNUM = D.CUSTNUM"),
        QVariantList{devNum, int(streamNum)});
}

bool CheckArchivesPeriod(QDateTime &start, QDateTime &end, TPeriodPicker picker)
{
    // Equal moments count as a proper period and are left alone.
    if (!(end < start))
        return false;
    // One millisecond short of a day, 86399999, because the end of a period is included in it.
    const qint64 dayLessMs = 24 * 3600 * 1000 - 1;
    if (picker == TPeriodPicker::Start) {
        const QDate d = start.date();
        // The date comes from the start picker and its time of day is dropped. For a start of
        // 12.03 15:00 the end is first 12.03 09:59:59.999 and the start 12.03 10:00; as the end is
        // not later, it is recomputed from the new start and becomes 13.03 09:59:59.999.
        end = QDateTime(d, QTime(9, 59, 59, 999));
        start = QDateTime(d, QTime(10, 0));
        if (!(end > start))
            end = start.addMSecs(dayLessMs);
    } else if (picker == TPeriodPicker::End) {
        start = end;
        // The end keeps its time of day: 10.03 12:00 gives a start of 09.03 12:00:00.001.
        start = end.addMSecs(-dayLessMs);
    }
    // Tells that the period was reversed on entry, not that it has been repaired: with None it is
    // still reversed.
    return true;
}

}  // namespace quorvel::analysis
