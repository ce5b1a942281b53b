/*
 * Sorts event codes into start, stop and single events, pairs starts with stops by arithmetic, and
 * turns archive rows into hours per alarm. The free Calc functions each run one query and add up
 * the time between neighbouring rows, so they depend on the date order of the result.
 * TAlarmTimerComputer::DoCompute ties them together: it clips the report period to the stored
 * data, computes the missing and zero-flow hours, then handles the codes found, the alarms that
 * stood throughout and finally normal work. The clipped period and its length live in fields that
 * the other methods read, so these must be set before those methods run.
 */
#include "common/AlarmTimers.h"

#include "common/ClientDataset.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Lis200Archive.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvel::common {

namespace {

// The start and stop lists do not run in parallel (2902, 2905 here, but 0905, 0902 below), so
// partners are computed in StopCode and StartCode and must not be looked up by position.
const char *const kEK260Start =
    "2004, 2005, 2006, 2007, 2008, 2009, 2105, 2106, 2301, 2302, 2303, 2304, 2402, 2501, 2502, 8004, "
    "8203, 8303, 2504, 2506, 2507, 2602, 2702, 2703, 2902, 2905, 2906, 2C02, 2C03, 3001, 3002, 3202, "
    "3302, 3402, 3702, 3802, 3A02, 3E02, 7F02, 2205, 2206, 2207, 2208, 2509, 2518, 251D, 2704, 270B, "
    "201A, 201B";

const char *const kEK260Stop =
    "0004, 0005, 0006, 0007, 0008, 0009, 0105, 0106, 0301, 0302, 0303, 0304, 0402, 0501, 0502, 0504, "
    "0506, 0507, 0602, 0702, 0703, 0905, 0902, 0906, 0C02, 0C03, 1001, 1002, 1202, 1302, 1402, 1702, "
    "1802, 1A02, 1E02, 5F02, 0205, 0206, 0207, 0208, 0509, 0518, 051D, 0704, 070B, 001A, 001B";

const char *const kEK260Single =
    "8001, 8002, 8003, 8004, 801B, 801C, 801D, 801E, 801F, 8020, 8021, 8101, 8102, 811B, 811C, 811D, "
    "811E, 811F, 8120, 8121, 8401, 8402, 8403, 8404, 8405, 8406, 8407, 8408, 8409, 840A, 840B, 840C, "
    "840D, 840E, 840F, 8415, 8416, 8417, 841A, 841B, 841F, 8420, 8421, 8422, 8423, 8501, 8502, 8503, "
    "8504, 8505, 8506, 8507, 8508, 8509, 850A, 850B, 850C, 850D, 850E, 850F, 8515, 8516, 8517, 851A, "
    "851B, 851F, 8520, 8521, 8522, 8523, 11;15";

// Repeated entries (2210, 2D1A) and the lower-case 200f make no difference, because the list is
// searched as text without regard to case. The separator must stay a comma and one space, as
// ek280Stops splits on exactly that.
const char *const kEK280Start =
    "8B03, 8B17, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 200f, 2015, 2016, 2017, 2018, "
    "2019, 201A, 201B, 201C, 201D, 2023, 2101, 2102, 2103, 2104, 2105, 2106, 2107, 2108, 210B, 210C, "
    "210D, 210E, 210F, 2110, 2115, 2116, 2117, 2118, 2119, 211A, 211B, 211C, 211F, 2120, 2121, 2122, "
    "2123, 2124, 2204, 2205, 2206, 2207, 2208, 2209, 220B, 220C, 220D, 220E, 220F, 2210, 2210, 2218, "
    "2219, 221A, 221B, 221C, 221D, 221F, 2220, 2221, 2222, 2223, 2224, 2301, 2302, 2303, 2304, 2315, "
    "2316, 2317, 2318, 2401, 2402, 2403, 2404, 2409, 240A, 2415, 2416, 2417, 2418, 241D, 241E, 2501, "
    "2502, 2503, 2504, 2505, 2506, 2507, 2508, 2509, 250F, 2515, 2516, 2517, 2518, 2519, 251A, 251B, "
    "251C, 251D, 2523, 2602, 2616, 2701, 2702, 2703, 2704, 2705, 2706, 2707, 2708, 2709, 270A, 270B, "
    "270C, 270D, 270E, 270F, 2710, 2715, 2716, 2717, 2718, 2719, 271A, 271B, 271C, 271D, 271E, 271F, "
    "2720, 2721, 2722, 2723, 2724, 2803, 2804, 2817, 2818, 2905, 2906, 2919, 2920, 2A01, 2A03, 2A15, "
    "2A17, 2B02, 2B16, 2C01, 2C02, 2C03, 2C04, 2C09, 2C0A, 2C15, 2C16, 2C17, 2C18, 2C1D, 2C1E, 2D01, "
    "2D02, 2D03, 2D04, 2D05, 2D06, 2D07, 2D15, 2D16, 2D17, 2D18, 2D19, 2D1A, 2D1A, 2D1B, 2E01, 2E15, "
    "2F01, 2F02, 2F03, 2F04, 2F05, 2F06, 2F07, 2F08, 2F15, 2F16, 2F17, 2F18, 2F19, 2F1A, 2F1B, 2F1C, "
    "3002, 3202, 3302, 3402, 3602, 3702, 3802, 3902, 3A02, 3B02, 3D02, 3E02";


// Record codes that are no alarms: regular records and parameter changes.
const char *const kNotAlarmCodes =
    "'0x8103', '0x8104', '0x0D01', '0x0D02', '0x0D03', '0x8201', '0x8202', '0x8203', '0x8204', "
    "'0x8205', '0x8206', '0x8207', '0x8208', '0x8209', '0x820A', '0x820B', '0x820C', '0x820D', "
    "'0x820E', '0x820F', '0x8215', '0x8216', '0x8217', '0x821A', '0x821B', '0x821F', '0x8220', "
    "'0x8221', '0x8222', '0x8223', '0x8301', '0x8302', '0x8303', '0x8304', '0x8305', '0x8306', "
    "'0x8307', '0x8308', '0x8309', '0x830A', '0x830B', '0x830C', '0x830D', '0x830E', '0x830F', "
    "'0x8315', '0x8316', '0x8317', '0x831A', '0x831B', '0x831F', '0x8320', '0x8321', '0x8322', "
    "'0x8323', '0x0D04', '0x0F01', '0x0F02', '0x1C02', '0x3C02', '0x2D01', '0x2D02', '0x2D03', "
    "'0x2D04', '0x8503', '0x1F02', '0x2F01', '0x2F02', '0x3F02'";

const QString kProgram = QStringLiteral("(Прогр.)");

// Derives the stop list by changing one character of each start code. This works for the leading
// digits 2 and 3 and for 8B; a new entry such as 80xx or A0xx would turn into a character that is
// no hexadecimal digit.
QString ek280Stops()
{
    QStringList stops;
    for (const QString &item : QString::fromLatin1(kEK280Start).split(QStringLiteral(", "))) {
        QString stop = item;
        if (stop.startsWith(QLatin1Char('8')))
            stop[1] = QChar(stop[1].unicode() - 1);  // 8B03 -> 8A03: lowered by 0x100
        else
            stop[0] = QChar(stop[0].unicode() - 2);  // 2xxx -> 0xxx, 3xxx -> 1xxx: lowered by 0x2000
        stops.append(stop);
    }
    return stops.join(QStringLiteral(", "));
}

bool inLists(const QString &code, const QString &a, const QString &b)
{
    const QString digits = code.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? code.mid(2) : code;
    // An empty text is contained in every string, so without this test an empty code or a bare
    // "0x" would count as a member of each list.
    if (digits.isEmpty())
        return false;
    // Searches the list as one text. Four digits cannot match across two entries because of the
    // separator, but a shorter code would match inside an entry, as 20 does in 2004.
    return a.contains(digits, Qt::CaseInsensitive) || b.contains(digits, Qt::CaseInsensitive);
}

int hexValue(const QString &code, bool *ok)
{
    // Drops two characters without looking at them, so the code must carry its "0x" here, although
    // inLists also takes bare digits.
    return code.mid(2).toInt(ok, 16);
}

// Offset of a pairing by the place of a letter among the four digits ("0x8B03": B fourth, 0x100).
int offsetByLetter(const QString &code, QChar letter)
{
    // The search begins behind the "0x", so index 2 is the leading digit and index 5 the last. The
    // first hit decides; without the letter the result is -1, which takes the default of 0x2000.
    const qsizetype at = code.indexOf(letter, 2, Qt::CaseInsensitive);
    switch (at) {
    case 2: return 0x1000;
    case 3: return 0x100;
    case 4: return 0x10;
    case 5: return 1;
    default: return 0x2000;
    }
}

// Upper case is applied to the digits alone, which keeps the prefix as "0x". The padding and the
// case matter because codes are compared with STAE as exact strings: 4 must give "0x0004".
QString hexCode(int value) { return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

double hoursBetween(const QDateTime &a, const QDateTime &b) { return double(a.msecsTo(b)) / 3600000.0; }

// Rows of the device flow: flow 0 takes every flow; rows with a flow number below 1 belong to every flow.
QString flowFilter(int flowNum, QVariantList &params)
{
    if (flowNum == 0)
        return QString();
    // The value is added at the moment of the call, and the parameter list follows the order of
    // the placeholders. Call this when the list holds just the values that stand before the flow
    // condition in the statement.
    params << flowNum;
    return QStringLiteral(" AND (FlowNum = :pfn OR FlowNum < 1)");
}

double zeroFlowHours(FirebirdDatabase &db, qint64 devNum, const QString &flowCondition, QVariantList params,
                     const QDateTime &start, const QDateTime &stop)
{
    // Brings the values into the order of the statement: device, flow if there is one, then the
    // two dates.
    params.prepend(devNum);
    params << start << stop;
    auto q = OpenIBQuery(&db, QStringLiteral("SELECT DevDate, VolRTot FROM Int260 WHERE DevNum = :pdn") + flowCondition +
                                  QStringLiteral(" AND DevDate BETWEEN :pdt1 AND :pdt2 ORDER BY DevDate, GlNum, ArcNum"),
                         params);
    TZeroFlowHours hours;
    for (; !q->eof(); q->next())
        hours.Add(q->value(0).toDateTime(), q->value(1).toDouble());
    return hours.Hours();
}

}  // namespace

QString EK260ErrorStartCodes() { return QString::fromLatin1(kEK260Start); }
QString EK260ErrorStopCodes() { return QString::fromLatin1(kEK260Stop); }
QString EK260ErrorSingleCodes() { return QString::fromLatin1(kEK260Single); }
QString EK280ErrorStartCodes() { return QString::fromLatin1(kEK280Start); }
QString EK280ErrorStopCodes()
{
    // Built on the first call and kept, since IsStopEvent asks for this list each time it is
    // called.
    static const QString stops = ek280Stops();
    return stops;
}
QString EK280ErrorSingleCodes() { return QString(); }

bool IsStartEvent(const QString &code) { return inLists(code, EK260ErrorStartCodes(), EK280ErrorStartCodes()); }
bool IsStopEvent(const QString &code) { return inLists(code, EK260ErrorStopCodes(), EK280ErrorStopCodes()); }
bool IsSingleEvent(const QString &code) { return inLists(code, EK260ErrorSingleCodes(), EK280ErrorSingleCodes()); }

QString StopCode(const QString &code)
{
    bool ok = false;
    const int v = hexValue(code, &ok);
    if (ok && IsStartEvent(code)) {
        // The range is tested before the letter because B can also be an ordinary digit: 0x270B
        // belongs to 0x070B, whereas the letter rule would subtract 1 and give 0x270A.
        const int offset = (v >= 0x2000 && v <= 0x7FFF) ? 0x2000 : offsetByLetter(code, QLatin1Char('B'));
        return hexCode(v - offset);
    }
    if (IsSingleEvent(code))
        return code;
    // This marker is in none of the lists, so passing it on to the Is...Event functions yields
    // false.
    return QStringLiteral("0xERR");
}

QString StartCode(const QString &code)
{
    bool ok = false;
    const int v = hexValue(code, &ok);
    if (ok && IsStopEvent(code)) {
        // As in StopCode, the range goes first: 0x001A belongs to 0x201A, while the letter rule
        // would add 1. Above the range the letter decides, so 0x8A17 rises by 0x100 to 0x8B17.
        const int offset = (v >= 1 && v <= 0x1FFF) ? 0x2000 : offsetByLetter(code, QLatin1Char('A'));
        return hexCode(v + offset);
    }
    if (IsSingleEvent(code))
        return code;
    return QStringLiteral("0xERR");
}

QString GetAlarmStartCodeByStatusNumAndBitNum(int statusNum, int bitNum)
{
    // Bits count from 1, so the base is one step of 256 below 0x2000: word 4 with bit 1 gives
    // 0x2004, and with bit 6 gives 0x2504.
    return hexCode(0x1F00 + 256 * bitNum + statusNum);
}

QString GetErrorStartTextByStartHexCode(FirebirdDatabase &db, const QString &code, const QString &)
{
    return GetQueryAloneFieldValue(db, QStringLiteral("SELECT Description FROM TableError WHERE Sob = :pSob"),
                                   QVariantList{code}, QString())
        .toString();
}

double CalcZeroWorkFlowTimer(FirebirdDatabase &db, qint64 devNum, const QDateTime &start, const QDateTime &stop)
{
    return zeroFlowHours(db, devNum, QString(), {}, start, stop);
}

void TZeroFlowHours::Add(const QDateTime &moment, double workVolume)
{
    // The first row becomes its own predecessor, so it adds zero hours and merely sets the
    // starting point.
    if (!m_started) {
        m_started = true;
        m_prevMoment = moment;
        m_prevVol = workVolume;
    }
    // An interval is judged by the growth up to its closing row. Rows at 10:00, 11:00 and 12:00
    // with volumes 100, 100 and 105 give one hour. The small limit absorbs rounding in the
    // floating-point counter, and a counter that falls also counts as not growing.
    if (workVolume - m_prevVol < 0.00001)
        m_hours += hoursBetween(m_prevMoment, moment);
    m_prevMoment = moment;
    m_prevVol = workVolume;
}

double CalcZeroWorkFlowTimerFlowNum(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                                    const QDateTime &stop)
{
    return zeroFlowHours(db, devNum, QStringLiteral(" AND FlowNum = :pfn"), {flowNum}, start, stop);
}

double CalcMissingDataTimer(FirebirdDatabase &db, qint64 devNum, const QDateTime &start, const QDateTime &stop,
                            int flowNum)
{
    // Integer division leaves whole hours, and the added second lets a period ending at 12:59:59
    // count its last hour in full: from 10:00:00 that is 10800 s, or 3 hours.
    const double reportHours = double(start.secsTo(stop.addSecs(1)) / 3600);
    QVariantList params{devNum};
    const QString flow = flowFilter(flowNum, params);
    // The window moves by one second so that a record stamped exactly at the start, which belongs
    // to the hour before, is left out. For 10:00 to 13:00 the records of 11:00, 12:00 and 13:00
    // count, matching the 3 hours above.
    params << start.addSecs(1) << stop.addSecs(1);
    // Distinct hours: two flows (or a doubled hour) do not count an hour twice.
    const double present =
        GetQueryAloneFieldValue(db,
                                QStringLiteral("SELECT count(DISTINCT (CAST(DevDate AS DATE) - DATE '2000-01-01') * 24 + "
                                               "EXTRACT(HOUR FROM DevDate)) FROM IntVal WHERE DevNum = :pdn") +
                                    flow + QStringLiteral(" AND DevDate BETWEEN :pdt1 AND :pdt2"),
                                params, 0)
            .toDouble();
    // Capping the count at the period length gives 0 rather than a negative result when more
    // distinct hours are found than the period has whole hours.
    return std::max(0.0, reportHours - std::min(reportHours, present));
}

double CalcNormalWorkTimer2(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                            const QDateTime &stop)
{
    QVariantList params{devNum};
    const QString flow = flowFilter(flowNum, params);
    params << start << stop;
    auto q = OpenIBQuery(&db,
                         QStringLiteral("SELECT DevDate, StSys, StVr, StVs, StP, StT FROM Int260 WHERE DevNum = :pdn") + flow +
                             QStringLiteral(" AND DevDate BETWEEN :pdt1 AND :pdt2 ORDER BY DevDate"),
                         params);
    // A period without rows yields 0, so missing data is not reported as normal work.
    if (q->eof())
        return 0;
    double alarmHours = 0;
    QDateTime prevMoment;
    bool prevInAlarm = false;
    for (; !q->eof(); q->next()) {
        const QDateTime moment = q->value(0).toDateTime();
        // The status of a row holds until the next row, so its alarm is charged to the interval
        // that follows. With a period of 10:00 to 14:00, an alarm row at 11:00 and a clear one at
        // 12:00, 3 of the 4 hours remain.
        if (prevInAlarm)
            alarmHours += hoursBetween(prevMoment, moment);
        qint64 bits = 0;
        // Merges the five status words, so one low bit in any of them marks the row as alarmed.
        // Bits above the low byte are ignored: 0x0100 alone leaves the row normal.
        for (int i = 1; i <= 5; ++i)
            bits |= q->value(i).toLongLong();
        prevInAlarm = (bits & 0xFF) != 0;
        prevMoment = moment;
    }
    return hoursBetween(start, stop) - alarmHours;
}

double CalcDeviceErrorTimer(FirebirdDatabase &db, qint64 devNum, int flowNum, const QString &startCode,
                            const QString &stopCode, const QDateTime &start, const QDateTime &stop)
{
    if (IsSingleEvent(startCode))
        return 0;
    QVariantList params{devNum, start, stop, startCode, stopCode};
    const QString flow = flowFilter(flowNum, params);
    auto q = OpenIBQuery(&db,
                         QStringLiteral("SELECT DevDate, STAE, GlNum, ArcNum FROM Int260 WHERE DevNum = :pdn AND DevDate "
                                        "BETWEEN :pdt1 AND :pdt2 AND (STAE = :pstart OR STAE = :pstop)") +
                             flow + QStringLiteral(" ORDER BY DevDate, GlNum, ArcNum"),
                         params);
    // The assumption below that the alarm already stands needs at least one event of this pair;
    // without it the alarm would fill the whole period.
    if (q->eof())
        return 0;
    // A start code as first row corrects this assumption, because it moves prevMoment without
    // adding hours. For 10:00 to 20:00, a start at 12:00 and a stop at 14:00 give 2 hours; a stop
    // at 11:00 and a start at 15:00 give 1 + 5 = 6.
    bool started = true;  // the alarm is taken to stand at the start of the period
    QDateTime prevMoment = start;
    qint64 prevGl = 0, prevArc = 0;
    double hours = 0;
    for (; !q->eof(); q->next()) {
        const QDateTime moment = q->value(0).toDateTime();
        const QString code = q->value(1).toString();
        const qint64 gl = q->value(2).toLongLong(), arc = q->value(3).toLongLong();
        if (started && code == stopCode) {
            // The record numbers must rise along with the date. After GlNum 5, ArcNum 10, a stop
            // numbered 5, 9 does not end the alarm even if its date is later.
            const bool later = gl > prevGl || (gl == prevGl && arc > prevArc);
            if (moment >= prevMoment && later) {
                hours += hoursBetween(prevMoment, moment);
                started = false;
            }
        } else if (!started && code == startCode) {
            started = true;
        }
        prevMoment = moment;
        prevGl = gl;
        prevArc = arc;
    }
    // An alarm without a closing stop code lasts to the end of the period.
    if (started)
        hours += hoursBetween(prevMoment, stop);
    return hours;
}

// Keeps the addresses of the database and the dataset without owning them, so both must outlive
// this object. The device type is looked up once, here.
TAlarmTimerComputer::TAlarmTimerComputer(FirebirdDatabase &db, qint64 devNum, int flowNum, const QDateTime &start,
                                         const QDateTime &stop, ClientDataset *dataset)
    : FDB(&db), FDevNum(devNum), FFlowNum(flowNum), FStartDate(start), FStopDate(stop), FAlarmTimersDataset(dataset)
{
    FDevType = GetDeviceType(db, devNum);
    // A negative value means not computed yet. rangeTimers replaces it, starting from 0, and
    // DoCompute writes the row when the value is above -0.000001.
    FWorkFlowAlarmRangeTimer = -1;
}

// The share is taken from FReportHours, which therefore has to be set before the first row is
// written: 6 hours of 24 give 25 percent. A period of no length gives a share of 0 instead of a
// division by zero.
void TAlarmTimerComputer::appendRow(const QString &code, const QString &text, double hours)
{
    QString share;
    if (hours < 0)
        share = QStringLiteral("0,0000 %");
    else
        share = FormatFloat(QStringLiteral("0.0000 %"), FReportHours > 0 ? hours * 100 / FReportHours : 0.0);
    FAlarmTimersDataset->AppendRecord({code, text, FormatFloat(QStringLiteral("#0.0000"), hours) + QStringLiteral(" ч"), share});
}

void TAlarmTimerComputer::DoCompute(const QDateTime &start, const QDateTime &stop)
{
    FirebirdDatabase &db = *FDB;
    ClientDataset &out = *FAlarmTimersDataset;
    D_GetDeviceIntValMinMaxDates(db, FDevNum, FPresentMinDate, FPresentMaxDate);
    // The earliest record is taken to cover the hour before its stamp, hence the 3600 seconds. A
    // period that merely touches the stored data at one end counts as lying beyond it.
    FBeyondPeriod = !(FPresentMaxDate > FStartDate && FPresentMinDate.addSecs(-3600) < FStopDate);
    out.Open();
    // Emptied before the test below, so a period beyond the data leaves an empty table and not the
    // rows of an earlier run.
    out.EmptyDataSet();
    if (FBeyondPeriod)
        return;
    // Cuts the period down to the stored data. If 24 hours from 10:00 are asked for and the first
    // record is from 15:00 that day, the start becomes 14:00 and the shares refer to the remaining
    // 20 hours.
    FPresentStart = std::max(FPresentMinDate.addSecs(-3600), start);
    FPresentStop = std::min(FPresentMaxDate, stop);

    // The computer's flow throughout: a two-flow device neither counts its hours twice nor mixes counters.
    FMissingDataTimer = CalcMissingDataTimer(db, FDevNum, FPresentStart, FPresentStop, FFlowNum);
    FZeroWorkFlowTimer = FFlowNum == 0 ? CalcZeroWorkFlowTimer(db, FDevNum, FPresentStart, FPresentStop)
                                       : CalcZeroWorkFlowTimerFlowNum(db, FDevNum, FFlowNum, FPresentStart, FPresentStop);
    FReportHours = hoursBetween(FPresentStart, FPresentStop);
    FFilledHours = FReportHours - FMissingDataTimer;

    out.DisableControls();
    // The destructor switches the controls back on however the method is left, also when a query
    // throws.
    struct Enable {
        ClientDataset &ds;
        ~Enable() { ds.EnableControls(); }
    } enable{out};

    appendRow(kProgram, QStringLiteral("Длина отчётного периода"), FReportHours);
    if (FMissingDataTimer > 0)
        appendRow(kProgram, QStringLiteral("Пропуски в считанных данных"), FMissingDataTimer);
    if (FZeroWorkFlowTimer > 0)
        appendRow(kProgram, QStringLiteral("Рабочий расход равен нулю"), FZeroWorkFlowTimer);

    QVariantList params{FDevNum, FStartDate, FStopDate};
    const QString flow = flowFilter(FFlowNum, params);
    // The excluded codes are constant text with their own quotes and go straight into the
    // statement; the device, dates and flow are passed as parameters. A lookup without a value
    // becomes an empty list, so the loop below is skipped.
    FAlarmCodes = GetQuerySingleFieldValuesAsStringList(
                      db,
                      QStringLiteral("SELECT DISTINCT STAE FROM Int260 WHERE DevNum = :pdn AND DevDate BETWEEN :pdt1 AND "
                                     ":pdt2 AND STAE IS NOT NULL AND STAE NOT IN (") +
                          QLatin1String(kNotAlarmCodes) + QLatin1Char(')') + flow + QStringLiteral(" ORDER BY STAE"),
                      params)
                      .value_or(QStringList());
    double maxTimer = 0;
    for (const QString &listed : std::as_const(FAlarmCodes)) {
        QString code = listed;
        // A stop whose start is not in the list belongs to an alarm that began earlier, so it is
        // reported under its start code: 0x0004 alone appears as 0x2004. If both are listed, the
        // stop is skipped, or the alarm would get two rows.
        if (IsStopEvent(code)) {
            code = StartCode(code);
            if (FAlarmCodes.contains(code))
                continue;
        }
        double timer = 0;
        // These two codes get a second row, with the part of the time in which the volume still
        // grew. Their hours come from rangeTimers and not from CalcDeviceErrorTimer.
        if (code == QLatin1String("0x2004") || code == QLatin1String("0x2504")) {
            const bool alarm = code == QLatin1String("0x2004");
            if (alarm)
                GetWorkFlowAlarmTimers();
            else
                GetWorkFlowWarningTimers();
            const double range = alarm ? FWorkFlowAlarmRangeTimer : FWorkFlowWarningRangeTimer;
            const double nonzero = alarm ? FNonzeroWorkFlowAlarmTimer : FNonzeroWorkFlowWarningTimer;
            if (range > -0.000001)
                appendRow(code, GetErrorStartTextByStartHexCode(db, code, FDevType), range);
            if (nonzero > -0.000001)
                appendRow(kProgram,
                          alarm ? QStringLiteral("Ненулевой рабочий расход при нарушении границ тревоги")
                                : QStringLiteral("Ненулевой рабочий расход при нарушении границ предупреждения"),
                          nonzero);
            timer = range;
        } else if (!code.trimmed().isEmpty()) {
            // Single events give 0 hours but still get their row, so the table shows that they
            // occurred.
            timer = GetDeviceHardAlarmTimer(code);
            appendRow(code, GetErrorStartTextByStartHexCode(db, code, FDevType), timer);
        }
        maxTimer = std::max(maxTimer, timer);
    }

    GetChronicAlarmList();
    for (const QString &code : std::as_const(FChronicAlarmCodes)) {
        // An alarm with a start or stop event in the period already has its row. What remains was
        // set in the first status row and shows no change, so it is charged with the full period.
        if (FAlarmCodes.contains(code) || FAlarmCodes.contains(StopCode(code)))
            continue;
        appendRow(code, GetErrorStartTextByStartHexCode(db, code, FDevType), FReportHours);
        maxTimer = FReportHours;
    }

    // Two estimates compete and the smaller wins, so normal work cannot exceed what the longest
    // alarm leaves. With 24 report hours, 20 by the status words and a longest alarm of 6, the
    // result is 18; an alarm over the full period caps it at 0.
    FNormalWorkTimer = std::min(CalcNormalWorkTimer2(db, FDevNum, FFlowNum, FPresentStart, FPresentStop),
                                FReportHours - maxTimer);
    appendRow(kProgram, QStringLiteral("Работа в штатном режиме"), FNormalWorkTimer);
}

double TAlarmTimerComputer::GetDeviceHardAlarmTimer(const QString &code)
{
    // Tested before the start list because 0x8004 stands in both, and as a single event it has no
    // duration.
    if (IsSingleEvent(code))
        return 0;
    if (IsStartEvent(code))
        return CalcDeviceErrorTimer(*FDB, FDevNum, FFlowNum, code, StopCode(code), FPresentStart, FPresentStop);
    return 0;
}

void TAlarmTimerComputer::rangeTimers(const QString &enter, const QString &leave, double &rangeTimer,
                                      double &nonzeroTimer)
{
    rangeTimer = 0;
    nonzeroTimer = 0;
    QVariantList params{FDevNum, FPresentStart, FPresentStop, enter, leave};
    const QString flow = flowFilter(FFlowNum, params);
    auto q = OpenIBQuery(FDB,
                         QStringLiteral("SELECT DevDate, STAE, VolRTot FROM Int260 WHERE DevNum = :pdn AND DevDate BETWEEN "
                                        ":pdt1 AND :pdt2 AND (STAE = :penter OR STAE = :pleave OR STAE = '0x8104')") +
                             flow + QStringLiteral(" ORDER BY DevDate, GlNum, ArcNum"),
                         params);
    if (q->eof())
        return;
    QDateTime prevMoment = FPresentStart;
    double prevVol = q->value(2).toDouble();
    // Counting begins outside the range, unlike in CalcDeviceErrorTimer, so time is added only
    // after an enter code has been read.
    bool inside = false;
    for (; !q->eof(); q->next()) {
        const QDateTime moment = q->value(0).toDateTime();
        const double vol = q->value(2).toDouble();
        // The interval is added before the code of its closing row is looked at; otherwise the
        // stretch that ends with the leave code would be lost. Rows of 0x8104 change no state but
        // split the time, so growth is judged piece by piece: volumes 100, 100 and 103 at 10:00
        // (enter), 11:00 (0x8104) and 12:00 (leave) give 2 hours in range and 1 with flow.
        if (inside) {
            const double span = hoursBetween(prevMoment, moment);
            rangeTimer += span;
            if (vol > prevVol)
                nonzeroTimer += span;
        }
        const QString code = q->value(1).toString();
        if (code == enter)
            inside = true;
        else if (code == leave)
            inside = false;
        prevMoment = moment;
        prevVol = vol;
    }
}

void TAlarmTimerComputer::GetWorkFlowAlarmTimers()
{
    // The pair must agree with StopCode, which lowers 0x2004 by 0x2000. The hours cover
    // FPresentStart to FPresentStop, so DoCompute has to set these first.
    rangeTimers(QStringLiteral("0x2004"), QStringLiteral("0x0004"), FWorkFlowAlarmRangeTimer, FNonzeroWorkFlowAlarmTimer);
}

void TAlarmTimerComputer::GetWorkFlowWarningTimers()
{
    rangeTimers(QStringLiteral("0x2504"), QStringLiteral("0x0504"), FWorkFlowWarningRangeTimer,
                FNonzeroWorkFlowWarningTimer);
}

void TAlarmTimerComputer::GetChronicAlarmList()
{
    // Cleared first, so a second run does not add to the codes of the one before.
    FChronicAlarmCodes.clear();
    QVariantList params{FDevNum, FPresentStart, FPresentStop};
    const QString flow = flowFilter(FFlowNum, params);
    auto q = OpenIBQuery(FDB,
                         QStringLiteral("SELECT FIRST 1 StVr, StVs, StP, StT FROM Int260 WHERE DevNum = :pdn AND DevDate "
                                        "BETWEEN :pdt1 AND :pdt2") +
                             flow + QStringLiteral(" ORDER BY DevDate"),
                         params);
    if (q->eof())
        return;
    // The order follows the columns of the SELECT (StVr, StVs, StP, StT), so the two must be
    // changed together. If StP holds 0x02, bit 2 of word 7 is set and the code is 0x1F00 + 0x200 +
    // 7 = 0x2107.
    const int statusNums[4] = {4, 2, 7, 6};
    for (int i = 0; i < 4; ++i) {
        const qint64 word = q->value(i).toLongLong();
        for (int bit = 1; bit <= 8; ++bit)
            if (word & (qint64(1) << (bit - 1)))
                FChronicAlarmCodes.append(GetAlarmStartCodeByStatusNumAndBitNum(statusNums[i], bit));
    }
}

}  // namespace quorvel::common
