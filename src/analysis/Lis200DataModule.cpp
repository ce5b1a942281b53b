/*
 * Defines the columns of a device's archive tables once, in the constructor, and then refills the
 * tables through statements with bound values, while callbacks turn status, lock and event codes
 * into texts row by row. The device type and the event filter are shared state read at the moment
 * of opening, so both must be set before a table is opened. A later change of type recomputes only
 * the audit rows; event descriptions already loaded keep their wording until their table is opened
 * again.
 */
#include "analysis/Lis200DataModule.h"
#include "common/DatasetFill.h"

#include "analysis/ArcFilter.h"
#include "analysis/ConsumptionView.h"
#include "analysis/ReportEasel.h"
#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/ParamDisplay.h"
#include "common/Utils.h"

#include <QHash>

#include <initializer_list>

namespace quorvel::analysis {

using common::ClientDataset;
using common::TFieldType;

namespace {

constexpr auto kStr = TFieldType::String;
constexpr auto kInt = TFieldType::Integer;
constexpr auto kFlt = TFieldType::Float;
constexpr auto kDT = TFieldType::DateTime;

// One column of a table definition. The members are filled by position, so an entry that sets a
// later one must spell out those before it: a calculated text is written as name, kStr, label,
// true, an empty format, true.
struct FieldDef {
    const char *name;
    TFieldType type;
    const char *label = "";
    bool visible = true;
    const char *format = "";
    bool calculated = false;
};

// Appends to the fields already there, so a table can be built by several calls, as defineArchive
// does; the order of the list becomes the field order. Date columns get width 23, text columns 22,
// or 40 when the name contains DESCRIPTION or is ERRMSG; other types keep the width AddField gave
// them.
void define(ClientDataset &ds, std::initializer_list<FieldDef> fields)
{
    for (const FieldDef &f : fields) {
        common::TDatasetField &field = ds.AddField(QString::fromLatin1(f.name), f.type);
        field.DisplayLabel = QString::fromUtf8(f.label);
        field.Visible = f.visible;
        field.DisplayFormat = QString::fromLatin1(f.format);
        field.Calculated = f.calculated;
        field.ReadOnly = true;
        // Wide enough for a full date and time, a lock name or an event text.
        if (f.type == kDT)
            field.DisplayWidth = 23;
        else if (f.type == kStr)
            field.DisplayWidth = QByteArray(f.name).contains("DESCRIPTION") || QByteArray(f.name) == "ERRMSG" ? 40 : 22;
    }
}

const char *kDateTimeFormat = "dd.MM.yyyy hh:mm:ss";
const char *kVolumeFormat = "0.0000";
const char *kFactorFormat = "0.00000";

// Both archives get the same twenty stored columns and five status texts under the same names,
// which lets calcIntervalRow serve either one. The flag only shows or hides IKCOMPRESS and
// IKCORRECT and picks the labels of the status columns.
void defineArchive(ClientDataset &ds, bool interval)
{
    define(ds, {{"IGLNUM", kInt, "Глоб. №"},
                {"IARCNUM", kInt, "Арх. №"},
                {"IDEVDATE", kDT, "Дата", true, kDateTimeFormat},
                {"IVOLSTTOT", kFlt, "Vст.общ., [м3]", true, kVolumeFormat},
                {"IVOLSTUN", kFlt, "Vст.невозм., [м3]", true, kVolumeFormat},
                {"IVOLRTOT", kFlt, "Vраб.общ., [м3]", true, kVolumeFormat},
                {"IVOLRUN", kFlt, "Vраб.невозм., [м3]", true, kVolumeFormat},
                {"IPRES", kFlt, "P [бар]"},
                {"ITEMP", kFlt, "T [°C]"},
                {"IPRESSFALL", kFlt, "", false},
                {"IAMBTEMP", kFlt, "", false},
                {"IKCOMPRESS", kFlt, "Kсжим.", interval, kFactorFormat},
                {"IKCORRECT", kFlt, "Kкорр.", interval, kFactorFormat},
                {"ISTAE", kStr, "Код события"},
                {"EDESCRIPTION", kStr, "Событие, вызвавшее архивирование"},
                {"ISTSYS", kInt, "", false},
                {"ISTVR", kInt, "", false},
                {"ISTVS", kInt, "", false},
                {"ISTP", kInt, "", false},
                {"ISTT", kInt, "", false}});
    if (interval)
        define(ds, {{"StSysStr", kStr, "Сист. статус", true, "", true},
                    {"StVrStr", kStr, "Статус Ст.4", true, "", true},
                    {"StVsStr", kStr, "Статус Ст.2", true, "", true},
                    {"StPStr", kStr, "Статус Ст.7", true, "", true},
                    {"StTStr", kStr, "Статус Ст.6", true, "", true}});
    else
        define(ds, {{"StSysStr", kStr, "Сист. статус", true, "", true},
                    {"StVrStr", kStr, "Статус Vраб.", true, "", true},
                    {"StVsStr", kStr, "Статус Vст.", true, "", true},
                    {"StPStr", kStr, "Статус P", true, "", true},
                    {"StTStr", kStr, "Статус T", true, "", true}});
}

// Asks through the audit handler rather than comparing type names here, so the wording of events
// and the naming of locks switch for exactly the same device types.
bool isMakersCorrector(const QString &devType)
{
    return AuditCalcHandlerFor(devType) == TAuditCalcHandler::mtIzmenCalcFieldsNewNameLock;
}

}  // namespace

// Bits 1 and 4 are named differently under mtIzmenCalcFieldsNewNameLock, bits 2 and 3 alike under
// every handler. Lower set bits are ignored, so a row gets one name.
QString AuditLockName(const QVariant &lock, TAuditCalcHandler handler)
{
    // Tested before the conversion, because toInt makes 0 of a Null and a row without a lock could
    // no longer be told from a stored zero.
    if (lock.isNull() || !lock.isValid())
        return {};
    const int value = lock.toInt();
    const bool fresh = handler == TAuditCalcHandler::mtIzmenCalcFieldsNewNameLock;
    switch (common::GetUpperBinaryBit(value)) {
    case 1: return fresh ? QStringLiteral("Замок оператора") : QStringLiteral("Замок потребителя");
    case 2: return QStringLiteral("Замок поставщика");
    case 3: return QStringLiteral("Замок производителя");
    case 4: return fresh ? QStringLiteral("Замок поверителя") : QStringLiteral("Калибровочный замок");
    default: return QString::number(value);
    }
}

QString DeviceEventDescription(const QString &description, const QString &devType)
{
    if (!isMakersCorrector(devType))
        return description;
    QString text = description;
    // Only this word form matches, so an inflected one stays as it is. Neither new name contains
    // the other search text, so the second replacement cannot touch the result of the first.
    text.replace(QStringLiteral("калибровочный замок"), QStringLiteral("замок поверителя"), Qt::CaseInsensitive);
    if (description.contains(QStringLiteral("замок потребителя"), Qt::CaseInsensitive))
        text.replace(QStringLiteral("замок потребителя"), QStringLiteral("замок оператора"), Qt::CaseInsensitive);
    return text;
}

// Columns are defined before anything is opened, because several opening methods look up field
// numbers by name. The database is kept as a reference and must outlive this object. mt280 and
// mt290 get no fields here.
TDM::TDM(common::FirebirdDatabase &db, QObject *parent) : QObject(parent), IBDatabase1(db)
{
    defineArchive(mtIntervalArc, true);
    defineArchive(mtDailyArc, false);
    define(mtMonArc1, {{"DEVNUM", TFieldType::Variant, "", false},
                       {"MONDATE", kDT, "Дата", true, kDateTimeFormat},
                       {"VCOMM", kFlt, "Vраб. общ. [м3]"},
                       {"VADJ", kFlt, "Vраб. невозм. [м3]"},
                       {"VSTANDCOMM", kFlt, "Vст. общ. [м3]"},
                       {"VSTANDUNDIST", kFlt, "Vст. невозм. [м3]"}});
    define(mtMonArc2, {{"DEVNUM", TFieldType::Variant, "", false},
                       {"MONDATE", kDT, "Дата", true, kDateTimeFormat},
                       {"PAVER", kFlt, "P ср. [бар]"},
                       {"TAVER", kFlt, "T ср. [°C]"}});
    define(mtEventArc, {{"DEVDATE", kDT, "Дата", true, kDateTimeFormat},
                        {"GLNUM", kInt, "Глоб. №"},
                        {"ARCNUM", kInt, "Арх. №"},
                        {"SYSEVENT", kInt, "10-ный код"},
                        {"SOB", kStr, "16-ный код"},
                        {"DESCRIPTION", kStr, "Описание кода события"}});
    // LOCK stays as a hidden column beside the calculated LockName: SetSelectedDeviceType needs
    // the raw value to name the locks anew without querying the database.
    define(mtIzmen, {{"DEVNUM", TFieldType::Variant, "", false},
                     {"DEVDATE", kDT, "Дата", true, kDateTimeFormat},
                     {"GLNUM", kInt, "Глоб. №"},
                     {"ARCNUM", kInt, "Арх. №"},
                     {"ADDR", kStr, "Адрес параметра"},
                     {"OLDVAL", kStr, "Старое значение"},
                     {"NEWVAL", kStr, "Новое значение"},
                     {"LOCK", kInt, "", false},
                     {"LockName", kStr, "Статус замка", true, "", true}});
    define(mtInt270, {{"DEVDATE", kDT, "Дата", true, kDateTimeFormat},
                      {"GLNUM", kInt, "Глоб. №"},
                      {"ARCNUM", kInt, "Арх. №"},
                      {"PRESSFALL", kFlt, "dP [кПа]"},
                      {"AMBTEMP", kFlt, "Tокр. [°C]"}});
    define(mtAlarm260, {{"ODEVDATE", kDT, "Дата и время", true, kDateTimeFormat},
                        {"ODESCRIPTION", kStr, "Описание"}});
    define(mtLis100ErrorGrid, {{"DEVDATE", kDT, "Время", true, kDateTimeFormat},
                               {"V", kFlt, "V"},
                               {"N", kFlt, "N"},
                               {"P", kFlt, "P"},
                               {"T", kFlt, "T"},
                               {"VERR", kInt, "", false},
                               {"NERR", kInt, "", false},
                               {"PERR", kInt, "", false},
                               {"TERR", kInt, "", false},
                               {"ERRMSG", kStr, "Сообщения об ошибках", true, "", true}});
    // OpenLis100ErrorGrid reads this table by field number, 0 for ERRCODE and 2 for LONGERR, so
    // the order of these fields must not change.
    define(mtErrorCodes, {{"ERRCODE", kInt}, {"SHORTERR", kStr}, {"LONGERR", kStr}});
    // MONTHFLD is a text although its statement selects a date, because OpenMonValues replaces the
    // date by the name of the month.
    define(mtMonValues, {{"MONTHFLD", kStr, "Месяц"},
                         {"VOBSH", kFlt, "Vраб.общ.", true, "#0.0000"},
                         {"VREG", kFlt, "Vраб.невозм.", true, "#0.0000"},
                         {"VSTOB", kFlt, "Vст.общ.", true, "#0.0000"},
                         {"VSTNVZ", kFlt, "Vст.невозм.", true, "#0.0000"},
                         {"PSR", kFlt, "Pср.", true, "#0.0000"},
                         {"TSR", kFlt, "Tср.", true, "#0.0000"}});
    define(cdsActCounters, {{"DT", kDT}, {"Vro", kFlt}, {"Vrn", kFlt}, {"Vso", kFlt}, {"Vsn", kFlt},
                            {"Pmgn", kFlt}, {"Psrm", kFlt}, {"Tmgn", kFlt}, {"Tsrm", kFlt}});
    DefineIntValViewFields(cdsIntValView_OBS);
    common::CreateCorrectorParametersFields(cdsCorrectorParams);
    define(cdsCorrPrmHistory, {{"PARAMDATE", kDT, "Дата считывания", true, kDateTimeFormat},
                               {"PARAMVALUE", kStr, "Значение"},
                               {"PARAMUNIT", kStr, "Ед.изм."}});
    // The histories hold texts: "<ранее>" or the change date, values formatted by their filler.
    define(cdsGasFeature, {{"DT", kStr, "Время измен."},
                           {"Heat", kStr, "Тепл. сгор. [кВтч/м3]"},
                           {"StaDens", kStr, "Ст. плотн. [кг/м3]"},
                           {"RelDens", kStr, "Отн. плотн. [кг/м3]"},
                           {"CO2_Rate", kStr, "CO2 [моль,%]"},
                           {"N2_Rate", kStr, "N2 [моль,%]"},
                           {"H2_Rate", kStr, "H2 [моль,%]"},
                           {"SubsK", kStr, "Подст. зн. K"}});
    define(cdsAlarmWarnLimits, {{"DT", kStr, "Время измен."},
                                {"QsWrLo", kStr, "Расход ст.|Нижняя граница предупр. [м3/ч]"},
                                {"QsWrUp", kStr, "Расход ст.|Верхняя граница предупр. [м3/ч]"},
                                {"QrWrLo", kStr, "Расход раб.|Нижняя граница предупр. [м3/ч]"},
                                {"QrWrUp", kStr, "Расход раб.|Верхняя граница предупр. [м3/ч]"},
                                {"QrAlLo", kStr, "Расход раб.|Нижняя граница тревоги (Qmin) [м3/ч]"},
                                {"QrAlUp", kStr, "Расход раб.|Верхняя граница тревоги (Qmax) [м3/ч]"},
                                {"P_WrLo", kStr, "Давление|Нижняя граница предупр. [бар]"},
                                {"P_WrUp", kStr, "Давление|Верхняя граница предупр. [бар]"},
                                {"P_AlLo", kStr, "Давление|Нижняя граница тревоги (pmin) [бар]"},
                                {"P_AlUp", kStr, "Давление|Верхняя граница тревоги (pmax) [бар]"},
                                {"T_WrLo", kStr, "Температура|Нижняя граница предупр. [°C]"},
                                {"T_WrUp", kStr, "Температура|Верхняя граница предупр. [°C]"},
                                {"T_AlLo", kStr, "Температура|Нижняя граница тревоги (Tmin) [°C]"},
                                {"T_AlUp", kStr, "Температура|Верхняя граница тревоги (Tmax) [°C]"},
                                {"W_WrLo", kStr, "Ввод|Нижняя граница предупр."},
                                {"W_WrUp", kStr, "Ввод|Верхняя граница предупр."}});
    define(cdsAlarmTimersGrid, {{"AlmCode", kStr, "Код НС"},
                                {"AlmMsg", kStr, "Сообщение о нештатной ситуации"},
                                {"AlmHours", kFlt, "Таймер, [ч]"},
                                {"AlmPercent", kFlt, "Таймер, [%]"}});
}

void TDM::SetSelectedDeviceType(const QString &devType)
{
    // Stored before the handlers are compared: two types can share a handler, and then the method
    // returns early, yet SelectedDeviceType and later fills must see the new type.
    m_devType = devType;
    const TAuditCalcHandler handler = AuditCalcHandlerFor(devType);
    if (handler == m_auditHandler)
        return;
    // The handler is kept even when no audit table is open, since OpenIzmen reads it when it fills
    // the rows.
    m_auditHandler = handler;
    if (!mtIzmen.Active())
        return;
    mtIzmen.DisableControls();
    for (int row = 0; row < mtIzmen.RecordCount(); ++row)
        mtIzmen.SetValue(row, QStringLiteral("LockName"), AuditLockName(mtIzmen.Value(row, QStringLiteral("LOCK")), handler));
    mtIzmen.EnableControls();
}

// The way to the database shared by the opening methods. The callback, when given, receives a
// row's values in the field order of ds and changes them in place, which is why callers take their
// positions from FieldIndex.
void TDM::fill(ClientDataset &ds, const QString &sql, const QVariantList &params,
               const std::function<void(QVariantList &)> &calc)
{
    common::FillClientDataset(IBDatabase1, ds, sql, params, calc);
}

// Codes are appended to params, so the caller must put its own values in first and place the
// condition after its other placeholders. With the codes 0x0701 and 0x2701, field s.SYSEVENT and
// quoted false, the result is (s.SYSEVENT = :ef1 OR s.SYSEVENT = :ef2), with 1793 and 9985
// appended.
QString TDM::eventCondition(const QString &field, bool quoted, QVariantList &params) const
{
    if (!EventFilterActive)
        return QStringLiteral("(1=1)");
    // An active filter with no code chosen selects nothing. Without this case the join below would
    // give empty parentheses, which is not valid SQL.
    if (EventFilterCodes.isEmpty())
        return QStringLiteral("(1=0)");
    QStringList parts;
    for (const QString &code : EventFilterCodes) {
        // Checked before the conversion below, where toInt would quietly yield 0 for a text that
        // is no hexadecimal number. The error comes before fill is called, so the table keeps its
        // former rows.
        if (!IsArchiveEventCode(code))
            throw common::Error(QStringLiteral("Неверный код события: ") + code);
        parts << field + QStringLiteral(" = :ef%1").arg(parts.size() + 1);
        // STAE is compared with the code as written, as a text; SYSEVENT is compared as a number,
        // so the two leading characters are dropped and the rest is read as hexadecimal.
        params << (quoted ? QVariant(code) : QVariant(code.mid(2).toInt(nullptr, 16)));
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void TDM::calcIntervalRow(const ClientDataset &ds, QVariantList &row) const
{
    static const char *const pairs[][2] = {{"ISTSYS", "StSysStr"}, {"ISTVR", "StVrStr"}, {"ISTVS", "StVsStr"},
                                           {"ISTP", "StPStr"},     {"ISTT", "StTStr"}};
    for (const auto &p : pairs)
        row[ds.FieldIndex(QString::fromLatin1(p[1]))] =
            common::CorrectorStatusVarToStr(row[ds.FieldIndex(QString::fromLatin1(p[0]))]);
    const int desc = ds.FieldIndex(QStringLiteral("EDESCRIPTION"));
    row[desc] = DeviceEventDescription(row[desc].toString(), m_devType);
}

// Builds an expression for the select list that expects TABLEERROR under the alias e and takes the
// device type from DEVICES, not from m_devType. The column is looked for first, since a statement
// naming a missing column fails as a whole. FIRST 1 keeps the subquery to the single row a scalar
// subquery may return. An EK270 event without a text of its own falls back to the common
// description.
QString TDM::descriptionColumn(const QString &devNumColumn)
{
    // The EK270's own description texts, where the catalogue has them.
    if (common::FieldExists(QStringLiteral("TABLEERROR"), QStringLiteral("DESCRIPTION_EK270"), IBDatabase1))
        return QStringLiteral("CASE WHEN (SELECT FIRST 1 dv.\"TYPE\" FROM DEVICES dv WHERE dv.DEVNUM = %1) = 'EK270' "
                              "AND e.DESCRIPTION_EK270 IS NOT NULL THEN e.DESCRIPTION_EK270 ELSE e.DESCRIPTION END")
            .arg(devNumColumn);
    return QStringLiteral("e.DESCRIPTION");
}

void TDM::OpenIntervalArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    QVariantList params{devNum, flowNum, begDate, endDate};
    const QString where = eventCondition(QStringLiteral("ISTAE"), true, params);
    fill(mtIntervalArc,
         QStringLiteral("select * from INTERVAL_ARCHIVE(:PDN, :PFN, :pBegDate, :pEndDate) where ") + where, params,
         [this](QVariantList &row) { calcIntervalRow(mtIntervalArc, row); });
}

void TDM::OpenDailyArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    // The aliases give the daily values the names of the interval archive, so both tables share
    // calcIntervalRow. The left join keeps a day whose event code is not in the catalogue, with a
    // Null description that ends as an empty text. Both ends of the period are included.
    const QString sql =
        QStringLiteral("SELECT d.DEVDATE AS IDEVDATE, d.ARCNUM AS IARCNUM, d.GLNUM AS IGLNUM, d.VOLSTTOT AS IVOLSTTOT, "
                       "d.VOLSTUN AS IVOLSTUN, d.VOLRTOT AS IVOLRTOT, d.VOLRUN AS IVOLRUN, d.PRES AS IPRES, "
                       "d.TEMP AS ITEMP, d.KCOMPRESS AS IKCOMPRESS, d.KCORRECT AS IKCORRECT, d.STAE AS ISTAE, "
                       "d.STSYS AS ISTSYS, d.STVR AS ISTVR, d.STVS AS ISTVS, d.STP AS ISTP, d.STT AS ISTT, "
                       "%1 AS EDESCRIPTION FROM DAILYVALUES d LEFT JOIN TABLEERROR e ON e.SOB = d.STAE "
                       "WHERE d.DEVNUM = :pDN AND d.FLOWNUM = :pFN AND d.DEVDATE BETWEEN :pBegDate AND :pEndDate "
                       "AND %2 ORDER BY d.DEVDATE, d.GLNUM");
    QVariantList params{devNum, flowNum, begDate, endDate};
    const QString where = eventCondition(QStringLiteral("d.STAE"), true, params);
    fill(mtDailyArc, sql.arg(descriptionColumn(QStringLiteral("d.DEVNUM")), where), params,
         [this](QVariantList &row) { calcIntervalRow(mtDailyArc, row); });
}

void TDM::OpenMonArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    // A sum in SQL is Null as soon as one term is, so a month enters a table only when all the
    // values summed for it are present. A month with all four volumes but no Taver appears in
    // mtMonArc1 and not in mtMonArc2.
    const QString where = QStringLiteral(" WHERE m.DevNum = :pDN AND m.FlowNum = :pFN AND m.MonDate BETWEEN :pBegDate "
                                         "AND :pEndDate AND %1 IS NOT NULL ORDER BY m.MonDate");
    const QVariantList params{devNum, flowNum, begDate, endDate};
    fill(mtMonArc1,
         QStringLiteral("SELECT m.DevNum, m.MonDate, m.Vcomm, m.Vadj, m.VstandComm, m.VstandUndist FROM MonValues AS m") +
             where.arg(QStringLiteral("(m.Vcomm + m.Vadj + m.VstandComm + m.VstandUndist)")),
         params);
    fill(mtMonArc2,
         QStringLiteral("SELECT m.DevNum, m.MonDate, m.Taver, m.Paver FROM MonValues AS m") +
             where.arg(QStringLiteral("(m.Taver + m.Paver)")),
         params);
}

void TDM::OpenEventArc(qint64 devNum, const QDateTime &begDate, const QDateTime &endDate)
{
    // Joined by the number ERRCODE, whereas the daily archive joins by the text code SOB; the
    // filter therefore passes its codes as numbers. DISTINCT folds rows equal in every selected
    // column into one.
    const QString sql =
        QStringLiteral("SELECT DISTINCT s.DEVDATE, s.GLNUM, s.ARCNUM, s.SYSEVENT, e.SOB, %1 AS DESCRIPTION "
                       "FROM SYSSTAT s LEFT JOIN TABLEERROR e ON s.SYSEVENT = e.ERRCODE "
                       "WHERE s.DEVNUM = :pDN AND s.DEVDATE BETWEEN :pBegDate AND :pEndDate AND %2 "
                       "ORDER BY s.DEVDATE");
    QVariantList params{devNum, begDate, endDate};
    const QString where = eventCondition(QStringLiteral("s.SYSEVENT"), false, params);
    const int desc = mtEventArc.FieldIndex(QStringLiteral("DESCRIPTION"));
    fill(mtEventArc, sql.arg(descriptionColumn(QStringLiteral("s.DEVNUM")), where), params,
         [this, desc](QVariantList &row) { row[desc] = DeviceEventDescription(row[desc].toString(), m_devType); });
}

void TDM::OpenIzmen(qint64 devNum, const QDateTime &begDate, const QDateTime &endDate)
{
    // Positions are fetched once and captured by value; the callback reads m_auditHandler from the
    // object while the rows are being filled, so the names suit the type selected at that time.
    const int lock = mtIzmen.FieldIndex(QStringLiteral("LOCK"));
    const int name = mtIzmen.FieldIndex(QStringLiteral("LockName"));
    fill(mtIzmen,
         QStringLiteral("SELECT a.DevNum, a.DevDate, a.GlNum, a.ArcNum, a.Addr, a.OldVal, a.NewVal, a.\"LOCK\" FROM Audit AS a "
                        "WHERE a.DevNum = :pDN AND a.DevDate BETWEEN :pBegDate AND :pEndDate "
                        "ORDER BY a.DevDate, a.GlNum, a.ArcNum"),
         {devNum, begDate, endDate},
         [this, lock, name](QVariantList &row) { row[name] = AuditLockName(row[lock], m_auditHandler); });
}

void TDM::OpenInt270(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    fill(mtInt270,
         QStringLiteral("SELECT DISTINCT DevDate, ArcNum, GlNum, PressFall, AmbTemp FROM Int260 WHERE DevNum = :pDN "
                        "AND FlowNum = :pFN AND DevDate BETWEEN :pBegDate AND :pEndDate ORDER BY GlNum, DevDate"),
         {devNum, flowNum, begDate, endDate});
}

void TDM::Open290(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    fill(mt290,
         QStringLiteral("SELECT DISTINCT DevDate, ArcNum, GlNum, INT260_P1, INT260_P2, INT260_P3, INT260_P4, INT260_P5, "
                        "INT260_P6, INT260_T1, INT260_T2, INT260_T3, INT260_T4 FROM Int260 WHERE DevNum = :pDN "
                        "AND FlowNum = :pFN AND DevDate BETWEEN :pBegDate AND :pEndDate ORDER BY GlNum, DevDate"),
         {devNum, flowNum, begDate, endDate});
}

void TDM::Open280(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate)
{
    // Takes its values from DailyValues, not from Int260 as Open290 does; rows are sorted by GlNum
    // first, so they follow that number even where the dates do not rise with it.
    fill(mt280,
         QStringLiteral("SELECT DISTINCT DevDate, ArcNum, GlNum, PRES1, PRES2, PRES3, PRES4, PRES5, PRES6, TEMP1, "
                        "TEMP2, TEMP3, TEMP4 FROM DailyValues WHERE DevNum = :pDN AND FlowNum = :pFN "
                        "AND DevDate BETWEEN :pBegDate AND :pEndDate ORDER BY GlNum, DevDate"),
         {devNum, flowNum, begDate, endDate});
}

void TDM::OpenAlarm260(qint64 devNum, qint16 flowNum, const QDateTime &start, const QDateTime &stop)
{
    fill(mtAlarm260, QStringLiteral("SELECT * FROM LIS200_ERROR_JOURNAL(:PDEVNUM, :PFLOWNUM, :PSTART, :PSTOP)"),
         {devNum, flowNum, start, stop});
}

void TDM::OpenErrorCodes()
{
    if (!mtErrorCodes.Active())
        fill(mtErrorCodes, QStringLiteral("SELECT ERRCODE, SHORTERR, LONGERR FROM ERRCODES"), {});
}

void TDM::OpenLis100ErrorGrid(qint64 devNum, qint16 flowNum, const QDateTime &start, const QDateTime &stop)
{
    // Must come first: the texts below are taken from mtErrorCodes, and an unfilled table would
    // leave the codes without their long texts.
    OpenErrorCodes();
    QHash<int, QString> longTexts;
    for (int row = 0; row < mtErrorCodes.RecordCount(); ++row)
        longTexts.insert(mtErrorCodes.Value(row, 0).toInt(), mtErrorCodes.Value(row, 2).toString());
    const ClientDataset &ds = mtLis100ErrorGrid;
    const int v = ds.FieldIndex(QStringLiteral("VERR")), n = ds.FieldIndex(QStringLiteral("NERR")),
              p = ds.FieldIndex(QStringLiteral("PERR")), t = ds.FieldIndex(QStringLiteral("TERR")),
              msg = ds.FieldIndex(QStringLiteral("ERRMSG"));
    // The callback captures local variables by reference, so it is valid only during this call.
    fill(mtLis100ErrorGrid, QStringLiteral("SELECT * FROM CHANNEL_ERRORS(:PDEVNUM, :PFLOWNUM, :PSTART, :PSTOP)"),
         {devNum, flowNum, start, stop}, [&](QVariantList &row) {
             row[msg] = Lis100ErrorMessage(longTexts, row[v], row[n], row[p], row[t]).left(500);
         });
}

void TDM::OpenMonValues(qint64 devNum, qint16 flowNum, int year, const TMonValuesScale &s)
{
    const int month = mtMonValues.FieldIndex(QStringLiteral("MONTHFLD"));
    // Builds the scaling term of one column: Vcomm with Kvw and Bvw gives Vcomm times :pKvw plus
    // :pBvw, so a stored 100 with K 2 and B 5 comes out as 205. The casts state the parameter
    // type, which would otherwise be inferred from the context. A Null value stays Null.
    const auto scaled = [](const char *column, const char *k, const char *b) {
        return QStringLiteral("%1 * CAST(:p%2 AS DOUBLE PRECISION) + CAST(:p%3 AS DOUBLE PRECISION)")
            .arg(QLatin1String(column), QLatin1String(k), QLatin1String(b));
    };
    // Only records dated the first day of a month count. The values are bound in the order of
    // their placeholders, the twelve scale numbers before device, flow and year, because the
    // select list comes before the condition.
    fill(mtMonValues,
         QStringLiteral("SELECT MonDate AS MonthFld, %1 AS Vobsh, %2 AS Vreg, %3 AS Vstob, %4 AS Vstnvz, %5 AS Psr, "
                        "%6 AS Tsr FROM MonValues WHERE DevNum = :pDN AND FlowNum = :pFN "
                        "AND EXTRACT(YEAR FROM MonDate) = :pYear AND EXTRACT(DAY FROM MonDate) = 1 ORDER BY MonDate")
             .arg(scaled("Vcomm", "Kvw", "Bvw"), scaled("Vadj", "Kvw1", "Bvw1"), scaled("VstandComm", "Kvs", "Bvs"),
                  scaled("VstandUndist", "Kvs1", "Bvs1"), scaled("Paver", "Kpav", "Bpav"), scaled("Taver", "Ktav", "Btav")),
         {s.Kvw, s.Bvw, s.Kvw1, s.Bvw1, s.Kvs, s.Bvs, s.Kvs1, s.Bvs1, s.Kpav, s.Bpav, s.Ktav, s.Btav, devNum, flowNum,
          year},
         [month](QVariantList &row) {
             // The database has already sorted by date, so the months arrive in calendar order
             // even though the column now holds names.
             row[month] = common::FormatDelphiDateTime(QStringLiteral("mmmm"), row[month].toDateTime());
         });
}

void TDM::cdsCorrectorParamsAfterScroll(qint64 devNum)
{
    if (!cdsCorrectorParams.Active())
        return;
    const int current = cdsCorrectorParams.RecNo();
    // An empty table has no separate path: the substitute label goes through the same query, and
    // the rows of the parameter shown before are cleared in the usual way.
    const QString label = cdsCorrectorParams.RecordCount() == 0 || current < 0
                              ? QStringLiteral("НеПараметр")
                              : cdsCorrectorParams.Value(current, QStringLiteral("ParamLabel")).toString();
    if (HistoryGridEnabled)
        HistoryGridEnabled(false);
    cdsCorrPrmHistory.DisableControls();
    try {
        auto history = common::OpenIBQuery(
            &IBDatabase1,
            QStringLiteral("select pa.paramdate, pa.paramvalue, pa.paramunit, pa.paramlabel from paramarc as pa "
                           "where (pa.devnum = :pdn) and (pa.paramlabel = :pl) order by paramdate desc"),
            QVariantList{devNum, label});
        // One lookup serves all rows, as they share the label in column 3; the unit shown is the
        // dictionary's, with Null passed as the fallback. Without history there is no row to take
        // the label from, so the lookup is skipped.
        const QVariant unit = history->eof()
                                  ? QVariant()
                                  : common::GetQueryAloneFieldValue(
                                        IBDatabase1,
                                        QStringLiteral("select paramdict.PARAMUNIT from paramdict where "
                                                       "(paramdict.paramlabel = :plb)"),
                                        history->value(3), QVariant());
        cdsCorrPrmHistory.SetIndexFieldNames({});
        cdsCorrPrmHistory.Open();
        cdsCorrPrmHistory.EmptyDataSet();
        for (; !history->eof(); history->next())
            cdsCorrPrmHistory.AppendRecord({history->value(0), history->value(1), unit});
        cdsCorrPrmHistory.SetIndexFieldNames(QStringLiteral("PARAMDATE"));
        cdsCorrPrmHistory.First();
    } catch (...) {
        // Mirrors the normal exit below: without it a failed query would leave the table's
        // controls off and the grid disabled. The error then goes on to the caller.
        cdsCorrPrmHistory.EnableControls();
        if (HistoryGridEnabled)
            HistoryGridEnabled(true);
        throw;
    }
    cdsCorrPrmHistory.EnableControls();
    if (HistoryGridEnabled)
        HistoryGridEnabled(true);
}

}  // namespace quorvel::analysis
