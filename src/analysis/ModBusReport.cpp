/*
 * Makes the hourly consumption reports of a Modbus device, one form for correctors and one for
 * QSonic meters, and shows, prints or archives them. The builder copies a request and its options
 * into a new easel and executes it. Execution fills a report data set of the shared TModBusDM hour
 * by hour, gathers the heading variables, lays the report out and hands the prepared result to the
 * output. The period ends, the break-off flag and the layout are members that these steps pass on
 * to one another, so their order matters. Options, output, progress and folder have to be set
 * before execution.
 */
#include "analysis/ModBusReport.h"

#include "analysis/ArchiveReportLayout.h"
#include "analysis/ReportEasel.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "platform/AppFolder.h"
#include "reports/DatasetSource.h"
#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"
#include "reports/ReportOutput.h"
#include "reports/ReportTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>

namespace quorvel::analysis {

using common::ClientDataset;
using namespace reports;

namespace {

QString hhmm(const QDateTime &m) { return m.time().toString(QStringLiteral("HH:mm")); }
QString dateText(const QDateTime &m) { return m.date().toString(QStringLiteral("dd.MM.yyyy")); }
QString timeText(const QTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); }
// A missing date gives an empty string, so the heading shows a blank.
QString shortDate(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toDateTime().date().toString(QStringLiteral("dd.MM.yy"));
}

// The hour [start, start + 1 h) of a moment.
QDateTime hourStart(const QDateTime &m) { return QDateTime(m.date(), QTime(m.time().hour(), 0)); }

// The increment of a counter reading over the last non-null reading of the report: empty while the last
// reading is 0, Null for a Null reading; a non-null reading becomes the last one.
QVariant increment(const QVariant &reading, double &last)
{
    // A Null reading leaves `last` alone, so the next good reading is measured from the one before
    // the gap.
    if (reading.isNull() || !reading.isValid())
        return QVariant();
    const double v = reading.toDouble();
    // Readings 100, 130, Null, 150 give empty, 30, Null, 20. The first reading has nothing to
    // compare with, and printing it whole would show the meter's entire past as one hour's volume.
    const QVariant result = last == 0 ? QVariant() : QVariant(v - last);
    last = v;
    return result;
}

}  // namespace

QTime ModBusDayStart(const QVariant &dayBoundPr, const QVariant &dayBound)
{
    // The first value that converts to a valid date and time wins, so an unreadable dayBoundPr
    // falls through to dayBound. If neither is usable, the day starts at 10:00.
    for (const QVariant &v : {dayBoundPr, dayBound})
        if (v.isValid() && !v.isNull() && v.toDateTime().isValid())
            return v.toDateTime().time();
    return QTime(10, 0);
}

TModbusReportType ModBusReportTypeFor(const QString &devType)
{
    // Names are compared with their exact case after trimming; an empty or unknown type gets the
    // interval report.
    const QString t = devType.trimmed();
    return t == QLatin1String("QSonic") || t == QLatin1String("FC1") ? TModbusReportType::mbrtPathsParams
                                                                     : TModbusReportType::mbrtInterval;
}

QString ModBusArchiveFile(const QString &programFolder, const QDateTime &moment, const QString &devType,
                          qint64 devNum)
{
    // The standalone form is the month's name on its own, as a folder title needs it, and not the
    // inflected form used within a date. The first letter is then made a capital.
    QString month = QLocale(QLocale::Russian).standaloneMonthName(moment.date().month(), QLocale::LongFormat);
    if (!month.isEmpty())
        month[0] = month[0].toUpper();
    const QString folder = QDir(programFolder).filePath(QStringLiteral("ReportsArchive/") +
                                                        QString::number(moment.date().year()) + u'/' + month);
    // A report for EK280 number 12 made on 5 March at 14:07 ends in
    // Март/2024-03-05_14-07_EK280_12.pdf if the year is 2024. The time goes down to the minute, so
    // a second report of the same device within that minute gets the same path.
    return folder + u'/' + moment.toString(QStringLiteral("yyyy-MM-dd_HH-mm_")) + safeFileName(devType.trimmed()) +
           u'_' + QString::number(devNum) + QStringLiteral(".pdf");
}

TModBusReportEasel::TModBusReportEasel(TModBusDM &dm, qint64 devNum, qint16 flowNum, TModbusReportType type,
                                       const QDateTime &fromDate, const QDateTime &toDate, const QTime &dayBeginProg)
    : FDM(dm), FDevNum(devNum), FFlowNum(flowNum > 0 ? flowNum : 1), FReportType(type), FFromDate(fromDate),
      FToDate(toDate), FDayBeginProg(dayBeginProg.isValid() ? dayBeginProg : QTime(10, 0))
{
    // The type is looked up while the object is being built, so a database error here leaves the
    // constructor and is not replaced by the general message of Execute.
    FDevType = FDM.DeviceType(devNum);
    const qint64 b = FDayBeginProg.msecsSinceStartOfDay();
    // Only the dates of the two moments count. With a day start of 10:00 and 1 March for both, the
    // period runs from 10:00:00.001 on 1 March to 09:59:59.999 on 2 March. The QSonic report
    // replaces both ends with its own.
    FGasStart = QDateTime(FFromDate.date(), QTime(0, 0)).addMSecs(b + 1);
    FGasStop = QDateTime(FToDate.date(), QTime(23, 59, 59, 999)).addMSecs(b);
}

// An empty ProgramFolder means the application's folder. The parameter list is read from here and
// the archive is written below it.
QString TModBusReportEasel::folder() const { return ProgramFolder.isEmpty() ? platform::appFolder() : ProgramFolder; }

QVariantMap TModBusReportEasel::commonVariables(const QDateTime &start, const QDateTime &stop) const
{
    const common::TQuorvelDBGlobals firm = common::GetQuorvelDBGlobals(FDM.IBDatabase1);
    const common::TDeviceAndCustomerFields dev = common::GetDeviceAndCustomerFields(FDM.IBDatabase1, FDevNum, FFlowNum);
    QVariantMap v;
    v[QStringLiteral("QuorvelVersion")] = common::GetQuorvelAnalizVersion();
    v[QStringLiteral("SupFirm")] = firm.SupFirm;
    v[QStringLiteral("SupPerson")] = firm.SupPerson;
    v[QStringLiteral("Customer")] = dev.CustName;
    v[QStringLiteral("CustPhone")] = dev.CustPhone;
    v[QStringLiteral("CustContract")] = dev.CustContract;
    // Without a contact person the duty moves into the person's place and its own field is
    // emptied, so the signature line is not left without text.
    if (!dev.CustPerson.isEmpty()) {
        v[QStringLiteral("CustPerson")] = dev.CustPerson;
        v[QStringLiteral("CustDuty")] = dev.CustDuty;
    } else {
        v[QStringLiteral("CustPerson")] = dev.CustDuty;
        v[QStringLiteral("CustDuty")] = QVariant();
    }
    v[QStringLiteral("GasObject")] = QStringLiteral("Узел учёта газа");
    v[QStringLiteral("DevPerson")] = dev.Contact;
    v[QStringLiteral("DevAddress")] = dev.Adres;
    v[QStringLiteral("Corrector_TypeNo")] = FDevType;
    v[QStringLiteral("FlowNum")] = QString::number(FDevNum);
    v[QStringLiteral("DayBeginProg")] = timeText(FDayBeginProg);
    v[QStringLiteral("ReportPeriod")] = QStringLiteral("с ") + dateText(start) + u' ' + timeText(start.time()) +
                                        QStringLiteral(" по ") + dateText(stop) + u' ' + timeText(stop.time());
    v[QStringLiteral("WUnit")] = QStringLiteral("м3");
    v[QStringLiteral("CounterModel")] = dev.MeterType;
    v[QStringLiteral("CounterNo")] = dev.MeterNum;
    v[QStringLiteral("CounterMPI")] = dev.MeterCI;
    const bool qsonic = FReportType == TModbusReportType::mbrtPathsParams;
    if (qsonic) {
        // A device without its own day start is shown as 10:00:00 in the QSonic form, whereas the
        // corrector form below gets the number 0.
        v[QStringLiteral("DayBeginDev")] = dev.DayBound.isNull() ? QStringLiteral("10:00:00")
                                                                 : timeText(dev.DayBound.toDateTime().time());
        // For a QSonic the device is itself the meter, so its type and number replace the model
        // and number set above; these lines must stay after them.
        v[QStringLiteral("CounterModel")] = FDevType;
        v[QStringLiteral("CounterNo")] = QString::number(FDevNum);
        v[QStringLiteral("CounterVeriDate")] = dev.MeterAttest.isNull() ? QVariant() : QVariant(shortDate(dev.MeterAttest));
        v[QStringLiteral("PrintColTitlesNotes")] = Options.PrintColLegendQS;
    } else {
        v[QStringLiteral("DayBeginDev")] =
            dev.DayBound.isNull() ? QVariant(0) : QVariant(timeText(dev.DayBound.toDateTime().time()));
        // Set for this one type only; other types leave the variable out.
        if (FDevType == QLatin1String("EK280R"))
            v[QStringLiteral("Тип")] = QStringLiteral("EK280");
        // These are the moments as requested, while ReportPeriod shows the ends shifted by the day
        // start.
        v[QStringLiteral("ReportStart")] = FFromDate;
        v[QStringLiteral("ReportStop")] = FToDate;
        v[QStringLiteral("PUnit")] = QStringLiteral("бар");
        v[QStringLiteral("TUnit")] = common::DegreeNotation(QStringLiteral("C"), false);
        v[QStringLiteral("NUnit")] = QStringLiteral("м3");
        v[QStringLiteral("PrintColTitlesNotes")] = Options.PrintColumnLegend;
        v[QStringLiteral("PrintCorrectorParams")] = Options.PrintCorrectorParams;
        // These switches are given as false explicitly, so the variables exist although the
        // options have no counterpart for them.
        for (const char *off : {"PrintComplCountInfo", "DarkenAlarms", "PrintCounters"})
            v[QLatin1String(off)] = false;
        v[QStringLiteral("NotVirtualDevice")] = true;
        v[QStringLiteral("ComplexModel")] = dev.ComplType;
        v[QStringLiteral("ComplexNo")] = dev.ComplNum;
        v[QStringLiteral("ComplexMPI")] = dev.ComplCI;
        v[QStringLiteral("ComplexVeriDate")] = shortDate(dev.ComplAttest);
        v[QStringLiteral("CounterVeriDate")] = shortDate(dev.MeterAttest);
    }
    return v;
}

void TModBusReportEasel::createIntervalReport()
{
    ClientDataset &ds = FDM.dsMBEKIntervalRep;
    // A stop date before the start date is refused here. Equal dates pass, as the period then
    // spans one gas day.
    if (!(FGasStop > FGasStart))
        throw ModBusReportError(QStringLiteral("Ошибочный интервал агрегирования!: FGasStart >= FGasStop"));
    ds.DisableControls();
    ds.Close();
    ds.Open();
    const qint64 b = FDayBeginProg.msecsSinceStartOfDay();
    // The loop starts on the boundary itself, without the extra millisecond of FGasStart, so
    // dtStart holds full seconds.
    QDateTime s = QDateTime(FGasStart.date(), QTime(0, 0)).addMSecs(b);
    const char *const copied[] = {"RECORDNUMBER", "COUNTERSTANDVOL", "WORKINGVOL", "MEANPRESSURE",
                                  "AVERAGETEMPEROFPERIOD", "AVERAGEVALGASCOEF", "AVERAGECORRFACTOR", "ABSPRESSURE",
                                  "MEASUREDTEMPERATURE", "STATUS2", "STATUS4", "STATUS7", "STATUS6", "SYSSTATUS"};
    double lastStand = 0, lastWorking = 0;
    try {
        // With a 10:00 start and one date this makes 24 rows: the last begins at 09:00 on the next
        // day, and the following 10:00:00.000 is past the stop at 09:59:59.999.
        while (FGasStop > s) {
            // Asked before the row is made, so no query runs after the user has broken off.
            if (Progress && !Progress->Step()) {
                FBrokenByUser = true;
                break;
            }
            const QDateTime e = s.addSecs(59 * 60 + 59);
            // Records are sought in the clock hour that holds `s`. A day start of 10:30 thus
            // searches and prints 10:00 - 11:00, while dtStart stays 10:30.
            const QDateTime p1 = hourStart(s);
            QVariantList row(ds.FieldCount());
            // GasDay moves the end of the hour back by the day start and one second: 09:59:59 on 2
            // March becomes 23:59:58 on 1 March, so hours after midnight still count to the day
            // that began at 10:00.
            auto set = [&](const char *f, const QVariant &v) { row[ds.FieldIndex(QLatin1String(f))] = v; };
            set("GasDay", QDateTime(e.addMSecs(-b).addSecs(-1).date(), QTime(0, 0)));
            set("dtStart", s);
            set("dtStop", e);
            set("GasDayEnd", s.addSecs(24 * 3600));
            set("GasHour", p1.addSecs(3600));
            // The upper end is excluded, so a record stamped exactly 11:00:00 belongs to the hour
            // from 11:00 and is not counted twice.
            auto q = common::OpenIBQuery(&FDM.IBDatabase1,
                                         QStringLiteral("SELECT * FROM MB_EK_ARCHIVE MBEA WHERE (MBEA.DEVNUM = :PDN)"
                                                        " AND (MBEA.DEVTYPE = :PDT) AND (MBEA.RECORDINGTIME >= :PD01)"
                                                        " AND (MBEA.RECORDINGTIME < :PD02) ORDER BY MBEA.RECORDINGTIME"),
                                         QVariantList{FDevNum, FDevType, p1, p1.addSecs(3600)});
            // The first record of the hour supplies the row. The two running totals become
            // differences from the previous reading found, and an hour without a record keeps
            // empty values, so the next difference covers the gap as well.
            if (!q->eof()) {
                for (const char *f : copied)
                    set(f, q->value(QLatin1String(f)));
                set("TOTALSTANDVOL", increment(q->value(QStringLiteral("TOTALSTANDVOL")), lastStand));
                set("TOTALWORKINGVOL", increment(q->value(QStringLiteral("TOTALWORKINGVOL")), lastWorking));
            }
            set("TIMEINTERVAL", hhmm(p1) + QStringLiteral(" - ") + hhmm(p1.addSecs(3600)));
            ds.AppendRecord(row);
            s = s.addSecs(3600);
        }
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    ds.First();
    // Build adds the parameter section under the same option, so the rows must be loaded whenever
    // it is set.
    if (Options.PrintCorrectorParams)
        fillDeviceParams();
}

void TModBusReportEasel::fillDeviceParams()
{
    ClientDataset &p = FDM.dsMBparams;
    p.Close();
    p.Open();
    QFile file(QDir(folder()).filePath(QStringLiteral("ModBusParams.txt")));
    // The file decides which parameters are printed and in what order, so the report cannot go on
    // without it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw ModBusReportError(QStringLiteral("Не найден файл ") + file.fileName());
    // Read once for the whole file, so all rows show values of the same moment. With no stored
    // parameters the rows still appear, with blank values.
    const QVariantMap latest = FDM.LatestParams(FDevNum, FDevType);
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        QString trimmed = line;
        // Only blanks are stripped from the front. A leading tab marks an empty first item, and
        // removing it would shift the label, description and unit one place to the left.
        while (trimmed.startsWith(u' '))
            trimmed.remove(0, 1);
        if (trimmed.trimmed().isEmpty())
            continue;
        // Items are the column name, a second one that is not read, the label, the description and
        // the unit. Short lines are allowed, because value() returns an empty string past the end.
        const QStringList items = trimmed.split(u'\t');
        QVariantList row(p.FieldCount());
        row[p.FieldIndex(QStringLiteral("PARAMDATE"))] = latest.value(QStringLiteral("DATETIME"));
        // Upper case matches the keys LatestParams makes; a name that is no column of the table
        // gives an invalid value and so a blank.
        const QVariant value = latest.value(items.value(0).trimmed().toUpper());
        // Floating-point values get at most four decimals; other types are printed as their plain
        // text.
        row[p.FieldIndex(QStringLiteral("PARAMVALUE"))] =
            value.isNull() || !value.isValid() ? QString()
            : value.typeId() == QMetaType::Double ? common::FormatFloat(kModBusValueFormat, value.toDouble())
                                                  : value.toString().trimmed();
        row[p.FieldIndex(QStringLiteral("PARAMLABEL"))] = items.value(2);
        row[p.FieldIndex(QStringLiteral("ParamDescription"))] = items.value(3);
        row[p.FieldIndex(QStringLiteral("ParamUnit"))] = items.value(4);
        p.AppendRecord(row);
    }
}

void TModBusReportEasel::createQSonicIntervalReport()
{
    ClientDataset &ds = FDM.dsQS_ModB_Interval;
    const qint64 d = FDayBeginProg.msecsSinceStartOfDay();
    // Unlike the corrector report the loop itself starts one millisecond past the boundary;
    // hourStart removes it again for the query and the interval text.
    QDateTime s = QDateTime(FFromDate.date(), QTime(0, 0)).addMSecs(d + 1);
    const QDateTime l = QDateTime(FToDate.date(), QTime(0, 0)).addMSecs(d).addSecs(24 * 3600);
    // Replacing the ends makes the heading show this report's own period, which stops at exactly
    // 10:00:00 for a 10:00 day start instead of 09:59:59. A stop date before the start date gives
    // no rows here and raises no error.
    FGasStart = s;
    FGasStop = l;
    ds.DisableControls();
    ds.Close();
    ds.Open();
    const char *const volumes[] = {"FORWARDVOLUME", "REVERSEVOLUME", "FORWARDALARMVOLUME", "REVERSEALARMVOLUME"};
    // One last reading for each entry of `volumes`, by the same index, so the two arrays must stay
    // equally long.
    double last[4] = {0, 0, 0, 0};
    try {
        while (l > s) {
            if (Progress && !Progress->Step()) {
                FBrokenByUser = true;
                break;
            }
            const QDateTime e = s.addSecs(59 * 60 + 59);
            const QDateTime p1 = hourStart(s);
            // Selected by device number and clock hour alone; the type is not part of the
            // condition.
            auto q = common::OpenIBQuery(&FDM.IBDatabase1,
                                         QStringLiteral("SELECT * FROM QSONIC_PARAM WHERE (QSONIC_PARAM.DEVNUM = :pDN)"
                                                        " AND (QSONIC_PARAM.PARAMDATE >= :PD01)"
                                                        " AND (QSONIC_PARAM.PARAMDATE < :PD02) ORDER BY PARAMDATE"),
                                         QVariantList{FDevNum, p1, p1.addSecs(3600)});
            QVariantList row(ds.FieldCount());
            auto set = [&](const char *f, const QVariant &v) { row[ds.FieldIndex(QLatin1String(f))] = v; };
            set("DEVNUM", FDevNum);
            set("DEVTYPE", FDevType);
            set("GasDay", QDateTime(e.addMSecs(-d).addSecs(-1).date(), QTime(0, 0)));
            set("dtStart", s);
            set("GasDayEnd", s.addSecs(24 * 3600));
            if (!q->eof()) {
                set("PARAMDATE", q->value(QStringLiteral("PARAMDATE")));
                // Each volume is a counter reading turned into an increment. Readings of 100 at
                // 10:00 and 160 at 12:00 with nothing at 11:00 leave the 11:00 row empty and put
                // 60 into the 12:00 row.
                for (int i = 0; i < 4; ++i)
                    set(volumes[i], increment(q->value(QLatin1String(volumes[i])), last[i]));
            }
            set("TIMEINTERVAL", hhmm(p1) + QStringLiteral(" - ") + hhmm(p1.addSecs(3600)));
            ds.AppendRecord(row);
            s = s.addSecs(3600);
        }
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    ds.First();
}

bool TModBusReportEasel::Build()
{
    FBrokenByUser = false;
    const bool qsonic = FReportType == TModbusReportType::mbrtPathsParams;
    // Checked before the progress starts, so this error leaves nothing to finish.
    if (FReportType != TModbusReportType::mbrtInterval && !qsonic)
        throw ModBusReportError(QStringLiteral("CreateIntervalReport: Не определен тип интервального отчёта"));
    if (Progress)
        Progress->Start(200, QStringLiteral("Подготовка отчёта..."));
    try {
        if (qsonic)
            createQSonicIntervalReport();
        else
            createIntervalReport();
    } catch (const std::exception &e) {
        if (Progress)
            Progress->Finish();
        // Any failure while loading leaves as a ModBusReportError with its original text; the
        // progress is closed first.
        throw ModBusReportError(QString::fromUtf8(e.what()));
    }
    if (Progress)
        Progress->Finish();
    // Rows loaded so far stay in the data set, but the layout is not touched.
    if (FBrokenByUser)
        return false;
    // Has to follow the loading, as the QSonic report sets its period ends there.
    QVariantMap v = commonVariables(FGasStart, FGasStop);
    const auto centre = Qt::AlignCenter;
    if (qsonic) {
        const ClientDataset &ds = FDM.dsQS_ModB_Interval;
        // Listed in the order of the summed columns below, each total belonging to the column in
        // the same place.
        const QStringList sums{"Wsum", "WRevSum", "WDisSum", "WDisRevSum"};
        for (const QString &s : sums)
            v[s] = ds.AggregateValue(s);
        FLayout = ArchiveReportLayout(
            QStringLiteral("ModbusQSonic_Interval"), QStringLiteral("Часовой отчёт о потреблении газа"), ds,
            {ReportColumn("GasDay", QStringLiteral("Газовые сутки"), 24, "dd.mm.yyyy", centre),
             ReportColumn("TIMEINTERVAL", QStringLiteral("Время"), 24, "", centre),
             SummedColumn(ReportColumn("FORWARDVOLUME", QStringLiteral("V прям., м3"), 28)),
             SummedColumn(ReportColumn("REVERSEVOLUME", QStringLiteral("V обр., м3"), 28)),
             SummedColumn(ReportColumn("FORWARDALARMVOLUME", QStringLiteral("V прям. авар., м3"), 28)),
             SummedColumn(ReportColumn("REVERSEALARMVOLUME", QStringLiteral("V обр. авар., м3"), 28))},
            sums, v);
        return true;
    }
    const ClientDataset &ds = FDM.dsMBEKIntervalRep;
    // All four values become variables, but just the two volume sums are passed on as sums; the
    // averages have no total in the table.
    for (const char *s : {"Wsum", "Nsum", "Pavg", "Tavg"})
        v[QLatin1String(s)] = ds.AggregateValue(QLatin1String(s));
    FLayout = ArchiveReportLayout(
        QStringLiteral("ModBus_Interval"), QStringLiteral("Отчёт о потреблении газа"), ds,
        {ReportColumn("GasDay", QStringLiteral("Газовые сутки"), 22, "dd.mm.yyyy", centre),
         ReportColumn("TIMEINTERVAL", QStringLiteral("Время"), 22, "", centre),
         SummedColumn(ReportColumn("WORKINGVOL", QStringLiteral("Vраб., м3"), 22)),
         SummedColumn(ReportColumn("COUNTERSTANDVOL", QStringLiteral("Vст., м3"), 22)),
         ReportColumn("TOTALWORKINGVOL", QStringLiteral("∆Vраб. общ., м3"), 22),
         ReportColumn("TOTALSTANDVOL", QStringLiteral("∆Vст. общ., м3"), 22),
         ReportColumn("ABSPRESSURE", QStringLiteral("P, бар"), 18),
         ReportColumn("MEASUREDTEMPERATURE", QStringLiteral("T, °C"), 18, "#0.00")},
        {"Wsum", "Nsum"}, v);
    // Only the corrector form gets this far, since the QSonic branch has returned. The rows were
    // loaded together with the hourly ones.
    if (Options.PrintCorrectorParams) {
        DataSection &s = FLayout.addSection(std::make_shared<ClientDatasetSource>(FDM.dsMBparams));
        s.header.heightMm = 8;
        // The title starts 2 mm down and is 6 mm high, which fills the 8 mm header; a larger font
        // needs both changed.
        s.header.addText(QRectF(0, 2, 150, 6), QStringLiteral("Параметры прибора"), TextStyle().withBold());
        addTableColumns(s,
                        {ReportColumn("PARAMLABEL", QStringLiteral("Параметр"), 40, "", Qt::AlignLeft | Qt::AlignVCenter),
                         ReportColumn("PARAMVALUE", QStringLiteral("Значение"), 30, ""),
                         ReportColumn("ParamUnit", QStringLiteral("Ед. изм."), 20, "", centre),
                         ReportColumn("ParamDescription", QStringLiteral("Описание"), 80, "",
                                      Qt::AlignLeft | Qt::AlignVCenter)},
                        8, 5);
    }
    return true;
}

void TModBusReportEasel::Execute()
{
    // Cleared first, so after a failed or cancelled run the path of an earlier report is not
    // mistaken for a new one.
    FArchivedFile.clear();
    bool built = false;
    try {
        built = Build();
    } catch (const std::exception &) {
        // The caller sees one general message; the detailed text from Build ends here. Errors
        // while printing or saving lie outside this block and pass through unchanged.
        throw ModBusReportError(kModBusReportFailed);
    }
    if (!built || !Output)
        return;
    // Prepared once, so preview, print and file show the same pages. The three options are
    // independent and may all be set.
    const PreparedReport prepared = prepareReport(FLayout);
    if (Options.Preview)
        Output->preview(prepared);
    if (Options.Print)
        Output->print(prepared);
    if (Options.SaveToFile) {
        // `Now` lets a caller supply the time for the file name; without it the system clock is
        // used.
        const QString path = ModBusArchiveFile(folder(), Now ? Now() : QDateTime::currentDateTime(), FDevType, FDevNum);
        // The folders for the year and month may not exist yet and are created before saving.
        QDir().mkpath(QFileInfo(path).absolutePath());
        Output->saveToFile(prepared, ReportFileFormat::Pdf, path);
        // Recorded after saving, so an exception from saveToFile leaves the path empty.
        FArchivedFile = path;
    }
}

void TModBusReportEaselBuilder::Execute(const TModBusReportRequest &request)
{
    // Any other value becomes mbrtUndefined, which Build refuses, so the caller gets the general
    // failure message and no report.
    const TModbusReportType type = request.reportType == mbrtPathsParams ? TModbusReportType::mbrtPathsParams
                                   : request.reportType == mbrtInterval  ? TModbusReportType::mbrtInterval
                                                                         : TModbusReportType::mbrtUndefined;
    // A new easel for each request, so no period, layout or break-off flag carries over. The
    // constructor turns a flow number of zero or below into 1 and an invalid day start into 10:00.
    TModBusReportEasel easel(FDM, request.devNum, qint16(request.flowNum), type, request.start, request.stop,
                             request.dayBound);
    easel.Options = request.options;
    easel.Output = Output;
    easel.Progress = Progress;
    easel.ProgramFolder = ProgramFolder;
    easel.Now = Now;
    easel.Execute();
}

}  // namespace quorvel::analysis
