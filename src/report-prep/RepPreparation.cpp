/*
 * Carries out a report request from its checks to the preview or the written files. Group reports
 * fill one data set through the builder of their kind, merge common and kind-specific variables,
 * and pass the resulting layout to the output; the per-node kind instead runs one easel per sample
 * device and saves into a time-stamped folder. Progress, messages and the break flag travel
 * through RepHooks, and the result comes back as a RepOutcome. The remaining functions supply what
 * a request form needs, such as kind texts, option pages, period commands and sample entries.
 */
#include "report-prep/RepPreparation.h"

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeHelpers.h"
#include "common/WinPath.h"
#include "report-prep/Contingency.h"
#include "report-prep/Disturbed.h"
#include "report-prep/MonthlyReports.h"
#include "report-prep/RegisterFullness.h"
#include "report-prep/RepLayouts.h"
#include "reports/PreparedReport.h"
#include "reports/ReportOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace quorvel::report_prep {

using namespace common;
using analysis::TQuorvelReportType;

const QString kRepNoDevicesText = QStringLiteral(
    "К сожалению,  ни одного корректора выборки\rне найдено в БД  и создать отчёт невозможно.\r"
    "Пожалуйста, проверьте выборку и параметры\rподключения к БД.  Вероятно,  выборка была\r"
    "создана в ситуации подключения к другой БД.");
// Shown at most once per run, at the first device left out, although later devices of these types
// are skipped as well.
const QString kRepTcTkWarningText = QStringLiteral(
    "Данный отчёт возможен только для корректоров семейства ОРН-ЭK/ЭK/EK.\r"
    "Из отчёта будут исключены все приборы семейства ОРН-TK/ТК/ТС.");

namespace {

// Ties the text the user picks to the report type. The text itself is the key, so it has to match
// exactly.
struct PerNodeKind
{
    const char *text;
    TQuorvelReportType type;
};

// The order here is the order of PerNodeKindTexts. Some of these texts are repeated as literals in
// runPerNode and PerNodeKindPrintsAlarmsAndCounters, so a changed wording has to be changed there
// too.
const PerNodeKind kPerNodeKinds[] = {
    {"Интервальный", analysis::srtInterval},
    {"Интервальный подробный", analysis::srtIntDetailed},
    {"Часовой", analysis::srtHourly},
    {"Суточный (из интервального архива)", analysis::srtDailyByIntArc},
    {"Суточный по прибору (из суточного архива)", analysis::srtDailyByDailyArc},
    {"Месячный", analysis::srtMonthly},
    {"Месячные счётчики", analysis::srtMonthCounters},
    {"Нештатные ситуации", analysis::srtAlarms},
    {"Перепад давления", analysis::srtPressureFall},
};

// Weeks start on Monday, which Qt numbers 1: a Monday is moved by 0 days and a Sunday (7) by -6.
QDate startOfWeek(const QDate &d) { return d.addDays(1 - d.dayOfWeek()); }
QDate startOfMonth(const QDate &d) { return QDate(d.year(), d.month(), 1); }
QDate endOfMonth(const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); }
// Integer division finds the quarter: August gives (8 + 2) / 3 = 3, then (3 - 1) * 3 + 1 = 7, so
// July.
QDate startOfQuarter(const QDate &d) { return QDate(d.year(), ((d.month() + 2) / 3 - 1) * 3 + 1, 1); }

QString dayTime(const QDateTime &m) { return m.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

// A case-sensitive search for Latin letters anywhere in the type. An empty type gives false, so a
// device whose type was not found is treated like the other families.
bool typeIsTcOrTk(const QString &type)
{
    return type.contains(QLatin1String("TC")) || type.contains(QLatin1String("TK"));
}

// The column name is put into the SQL text because an identifier can't be a bound parameter, so
// pass fixed names as the callers here do. An empty result becomes one space, which keeps the
// variable non-empty.
QString versiesText(FirebirdDatabase &db, const char *column)
{
    const QString text = GetQueryAloneFieldValue(db, QStringLiteral("SELECT %1 FROM Versies").arg(QLatin1String(column)),
                                                 {}, QString())
                             .toString();
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// The per-node run (the sample's devices and flows given).
RepOutcome runPerNode(FirebirdDatabase &db, const RepRequest &r, const QStringList &devices, const QStringList &flows,
                      const RepHooks &hooks)
{
    // Resolved first, so an unknown kind throws before the progress bar starts.
    const TQuorvelReportType type = PerNodeReportType(r.perNodeKind);
    // Reads the flag through its pointer at each call, so a break set during the run is noticed.
    // Without a flag the run can't be broken.
    const auto broken = [&] { return hooks.broken && *hooks.broken; };
    // One step for the preparation, taken at once, and one for each device. Skipped and failed
    // devices step as well, so the bar reaches its end unless the run is broken.
    hooks.progress.Start(int(devices.size()) + 1);
    hooks.progress.Step();
    // Taken once for the whole run: the folder name contains the time, and reading the clock per
    // device would scatter the files over several folders.
    const QDateTime now = r.now.isValid() ? r.now : QDateTime::currentDateTime();
    const QString folder = PerNodeOutputFolder(r.currentFolder, r.sampleFile, now);
    // The kinds that devices of the TC and TK types can't have; for other kinds these devices are
    // processed like the rest.
    const bool typeChecked = r.perNodeKind == u"Месячные счётчики" || r.perNodeKind == u"Перепад давления" ||
                             r.perNodeKind == u"Суточный по прибору (из суточного архива)";
    bool warned = false;
    // A break just ends the loop. The folder check below still runs, so reports written before the
    // break are announced.
    for (int i = 0; i < devices.size() && !broken(); ++i) {
        const qint64 devNum = devices[i].toLongLong();
        const QString flow = flows.value(i, QStringLiteral("1"));
        const QString devType = GetQueryAloneFieldValue(db, QStringLiteral("select \"TYPE\" from Devices where DEVNUM = :p1"),
                                                        QVariantList{devNum}, QString())
                                    .toString();
        if (typeChecked && typeIsTcOrTk(devType)) {
            if (!warned && hooks.inform)
                hooks.inform(QStringLiteral("Недопустимый тип корректора"), kRepTcTkWarningText);
            warned = true;
            hooks.progress.Step();
            continue;
        }
        analysis::TQuorvelReportOutput output;
        // XML is tested first and wins if the text names both formats. The throw stands outside
        // the try block, so an unknown output type ends the whole run instead of being swallowed
        // as one node's failure.
        if (r.outputText.contains(QLatin1String("XML")))
            output = analysis::sroXMLExport;
        else if (r.outputText.contains(QLatin1String("PDF")))
            output = analysis::sroPDFExport;
        else
            throw AssertionError(QStringLiteral("Ошибочный тип вывода отчёта \"по каждому узлу\""));
        try {
            analysis::TQuorvelReportEasel easel(db, devNum, qint16(flow.toInt()), -1, type, output, r.start, r.stop,
                                                r.gasDayStart);
            // The output and the settings below have to be in place before Execute, which does the
            // work.
            if (hooks.output)
                easel.SetReportOutput(hooks.output);
            easel.OutputFolder = folder;
            easel.OutputFileName = PerNodeFileName(devNum, flow, r.perNodeKind, r.start.date(), r.stop.date());
            easel.PrintPageNumbers = r.pageNumbers;
            easel.RepeatHeader = r.repeatHeader;
            easel.DarkenTheAlarms = r.darkenAlarms;
            easel.PrintComplexAndCounter = r.complexAndCounter;
            // Alarm timers are left out for TC and TK devices even when the request asks for them.
            easel.PrintTimers = r.alarmTimers && !typeIsTcOrTk(devType);
            easel.PrintCorrectorParams = r.correctorParams;
            easel.PrintColumnLegend = r.columnLegend;
            // The switch for counters comes before the choice of kind: with printCounters off
            // counterItem is ignored, otherwise 1 means undisturbed and other values mean common.
            easel.PrintVolumeCounters = !r.printCounters       ? analysis::pvcNone
                                        : r.counterItem == 1 ? analysis::pvcUndisturbed
                                                             : analysis::pvcCommon;
            easel.Execute();
        } catch (const std::exception &) {
            // One node's failure leaves the others to run.
        }
        hooks.progress.Step();
        hooks.progress.Pump();
    }
    // Node failures are swallowed above, so the folder serves as the sign of success. Nothing in
    // this function creates it, and its absence is taken to mean that no report was written.
    if (!QFileInfo(folder).isDir()) {
        if (hooks.inform)
            hooks.inform(QStringLiteral("Несоздан отчёт"), kRepNoFileText);
        return RepOutcome::NoFiles;
    }
    const QString shown = QDir::toNativeSeparators(folder);
    // The folder is opened if the user agrees and an openFolder hook is set. The outcome is
    // FilesWritten in either case.
    if (hooks.ask && hooks.ask(QStringLiteral("Отчёт по каждому узлу"),
                               QStringLiteral("Отчёты по каждому узлу сохранены в папку \"%1\".\rОткрыть папку с отчётами?")
                                   .arg(shown)) &&
        hooks.openFolder)
        hooks.openFolder(folder);
    return RepOutcome::FilesWritten;
}

}  // namespace

// The default covers the disturbed, fullness and per-node kinds. PrepareReport checks the order of
// start and stop for kinds that give Period here, so a new kind falls under that check unless it
// gets its own case.
TRepTimeInput RepKindTimeInput(TRepKind kind)
{
    switch (kind) {
    case TRepKind::EK_Month:
    case TRepKind::MonthDaily:
    case TRepKind::Contingency:
        return TRepTimeInput::Month;
    case TRepKind::Register:
        return TRepTimeInput::None;
    default:
        return TRepTimeInput::Period;
    }
}

// The names have to exist in the layout table, or BuildGroupReportLayout throws. Grouping by nodes
// matters for MonthDaily alone. The per-node kind gets an empty name, which does no harm because
// PrepareReport branches off before it needs a layout.
QString RepKindTemplate(TRepKind kind, bool groupByNodes)
{
    switch (kind) {
    case TRepKind::EK_Month:
        return QStringLiteral("S_Monthly");
    case TRepKind::MonthDaily:
        return groupByNodes ? QStringLiteral("S_MonthDaily") : QStringLiteral("S_MonthDaily4Exp");
    case TRepKind::Contingency:
        return QStringLiteral("S_Contingency");
    case TRepKind::Register:
        return QStringLiteral("S_DeviceRegister");
    case TRepKind::Disturbed:
        return QStringLiteral("S_Disturbed");
    case TRepKind::Fullness:
        return QStringLiteral("S_DataFullness");
    default:
        return {};
    }
}

// At most one page is switched on; the contingency and register kinds have none.
TRepOptionPages RepOptionPages(TRepKind kind)
{
    TRepOptionPages pages;
    pages.month = kind == TRepKind::EK_Month || kind == TRepKind::MonthDaily;
    pages.disturbed = kind == TRepKind::Disturbed;
    pages.fullness = kind == TRepKind::Fullness;
    pages.everyNode = kind == TRepKind::ByEveryNode;
    return pages;
}

QStringList PerNodeKindTexts()
{
    QStringList texts;
    for (const PerNodeKind &k : kPerNodeKinds)
        texts << QString::fromUtf8(k.text);
    return texts;
}

// Besides the table it accepts "Часовой КПРГ", which PerNodeKindTexts does not list. Other texts
// throw, as there is no default type to fall back on.
TQuorvelReportType PerNodeReportType(const QString &kindText)
{
    for (const PerNodeKind &k : kPerNodeKinds)
        if (kindText == QString::fromUtf8(k.text))
            return k.type;
    if (kindText == u"Часовой КПРГ")
        return analysis::srtHourlyKPRG;
    throw ReportError(QStringLiteral("Неизвестный вид отчёта по каждому узлу"));
}

// Works by exclusion, so a text that is no known kind gives true.
bool PerNodeKindPrintsAlarmsAndCounters(const QString &kindText)
{
    return kindText != u"Месячные счётчики" && kindText != u"Нештатные ситуации" && kindText != u"Перепад давления";
}

// These texts are the keys ApplyPeriodCommand compares with; a text changed in one place alone
// would turn the command into one that does nothing.
QStringList PeriodCommandNames()
{
    return {QStringLiteral("сегодня"),           QStringLiteral("эта неделя"),      QStringLiteral("этот месяц"),
            QStringLiteral("этот квартал"),      QStringLiteral("этот год"),        QStringLiteral("вчера"),
            QStringLiteral("предыдущая неделя"), QStringLiteral("предыдущий месяц"), QStringLiteral("предыдущий квартал"),
            QStringLiteral("предыдущий год")};
}

// Both ends are inclusive days. An unknown command returns before the assignments and leaves start
// and stop as they were.
void ApplyPeriodCommand(const QString &command, const QDate &today, QDateTime &start, QDateTime &stop)
{
    QDate a, b;
    if (command == u"сегодня") {
        a = b = today;
    } else if (command == u"эта неделя") {
        a = startOfWeek(today);
        b = a.addDays(6);
    } else if (command == u"этот месяц") {
        a = startOfMonth(today);
        b = endOfMonth(today);
    } else if (command == u"этот квартал") {
        a = startOfQuarter(today);
        // Two months after the first day of the quarter is its last month, whose length endOfMonth
        // then supplies.
        b = endOfMonth(a.addMonths(2));
    } else if (command == u"этот год") {
        a = QDate(today.year(), 1, 1);
        b = QDate(today.year(), 12, 31);
    } else if (command == u"вчера") {
        a = b = today.addDays(-1);
    } else if (command == u"предыдущая неделя") {
        a = startOfWeek(today).addDays(-7);
        b = a.addDays(6);
    } else if (command == u"предыдущий месяц") {
        // The day before the first of this month lies in the previous one whatever its length,
        // also across a year: from January it gives 31 December.
        b = startOfMonth(today).addDays(-1);
        a = startOfMonth(b);
    } else if (command == u"предыдущий квартал") {
        // For a day in February the quarter starts on 1 January, the day before is 31 December,
        // and two months back from 1 December gives 1 October.
        b = startOfQuarter(today).addDays(-1);
        a = startOfMonth(b).addMonths(-2);
    } else if (command == u"предыдущий год") {
        a = QDate(today.year() - 1, 1, 1);
        b = QDate(today.year() - 1, 12, 31);
    } else {
        return;
    }
    // Just the date part is replaced, so the times of day already set in start and stop are kept.
    start.setDate(a);
    stop.setDate(b);
}

// Edits the entries in place and fills flows in step with them, so equal indexes belong together.
// "123.2" gives device "123" and flow "2"; "123" and "123." both give flow "1".
void SplitDevNumAndFlow(QStringList &devices, QStringList &flows)
{
    flows.clear();
    for (QString &entry : devices) {
        const qsizetype dot = entry.indexOf(u'.');
        if (dot < 0 || dot + 1 >= entry.size()) {
            if (dot >= 0)
                entry = entry.left(dot);
            flows << QStringLiteral("1");
        } else {
            // The flow is a single character, so "123.12" gives "1". It has to be read before the
            // next line cuts it off the entry.
            flows << entry.mid(dot + 1, 1);
            entry = entry.left(dot);
        }
    }
}

// Entries follow the order of allNodes, and a device that occurs twice in the tree is listed
// twice.
QStringList DeviceEntriesOfTree(const TreeView &tree)
{
    QStringList entries;
    for (const TreeItem *node : tree.allNodes())
        if (IsDeviceNode(node))
            entries << SampleEntryOfCaption(node->text());
    return entries;
}

QString QuotedYesNo(bool value)
{
    return QStringLiteral("“") + (value ? QStringLiteral("да") : QStringLiteral("нет")) + QStringLiteral("”");
}

QString ContingencyRepPeriod(const QDateTime &start, const QDateTime &stop)
{
    return QStringLiteral("с \"%1\" по \"%2\"").arg(dayTime(start), dayTime(stop));
}

// Sets the same variables whatever the kind, including options that a given layout doesn't print.
// PrepareReport adds the kind-specific ones afterwards.
QVariantMap CommonReportVariables(FirebirdDatabase &db, const RepRequest &r)
{
    QVariantMap v;
    v[QStringLiteral("Ver")] = GetQuorvelAnalizVersion();
    v[QStringLiteral("DayBegin")] = r.gasDayStart.toString(QStringLiteral("HH:mm:ss"));
    v[QStringLiteral("SupFirm")] = versiesText(db, "SupFirm");
    v[QStringLiteral("SupPerson")] = versiesText(db, "SupPerson");
    v[QStringLiteral("AccountDuty")] = versiesText(db, "AccountDuty");
    // The standalone form is the nominative, as in "март", which suits the title's "за март"
    // followed by the year. The Russian locale is named explicitly so that the system's language
    // doesn't matter.
    const QString month = QLocale(QLocale::Russian).standaloneMonthName(r.month.month(), QLocale::LongFormat).toLower() +
                          u' ' + QString::number(r.month.year());
    v[QStringLiteral("TitleVar")] = month;
    v[QStringLiteral("MonthSelected")] = month;
    v[QStringLiteral("GroupComment")] = r.groupComment;
    // Covers whole calendar days, from 00:00:00 of the first to 23:59:59 of the last, and ignores
    // the times of day in the request.
    v[QStringLiteral("ReportPeriod")] = QStringLiteral("с ") +
                                        QDateTime(r.start.date(), QTime(0, 0)).toString(QStringLiteral("dd.MM.yy HH:mm:ss")) +
                                        QStringLiteral(" по ") +
                                        QDateTime(r.stop.date(), QTime(23, 59, 59)).toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    v[QStringLiteral("DisplayOnlyObjectsWithDataHoles")] = QuotedYesNo(r.onlyWithHoles);
    v[QStringLiteral("FindHolesOnlyFromDataBeginning")] = QuotedYesNo(r.holesFromDataBeginning);
    v[QStringLiteral("DisplayOnlyObjectsWithDisturbedVs")] = QuotedYesNo(r.onlyWithDisturbed);
    v[QStringLiteral("vUnit")] = r.vUnit;
    v[QStringLiteral("pUnit")] = r.pUnit;
    v[QStringLiteral("tUnit")] = r.tUnit;
    v[QStringLiteral("PrintPageNumbers")] = r.pageNumbers;
    v[QStringLiteral("RepeatHeader")] = r.repeatHeader;
    return v;
}

// Hyphens separate the time parts because Windows forbids colons in file names. completeBaseName
// drops just the last suffix, so a sample "a.b.txt" gives the subfolder "a.b". An empty current
// folder falls back to the process's working directory.
QString PerNodeOutputFolder(const QString &currentFolder, const QString &sampleFile, const QDateTime &now)
{
    const QString base = currentFolder.isEmpty() ? QDir::currentPath() : currentFolder;
    return withTrailingSlash(expandWinPath(QStringLiteral(".\\Reports\\"), base) + u'/' +
                             QFileInfo(sampleFile).completeBaseName() + u'/' +
                             now.toString(QStringLiteral("dd.MM.yyyy HH-mm-ss")));
}

QString PerNodeFileName(qint64 devNum, const QString &flow, const QString &kindText, const QDate &start,
                        const QDate &stop)
{
    // The number is filled in first, so the second call's four texts go to %2 to %5. Device 123,
    // flow 1 and kind "Часовой" give "№123_1 Часовой " and the two days; no extension is added
    // here.
    return QStringLiteral("№%1_%2 %3 %4-%5")
        .arg(devNum)
        .arg(flow, kindText, start.toString(QStringLiteral("dd.MM.yyyy")), stop.toString(QStringLiteral("dd.MM.yyyy")));
}

// Requests that can't run are turned down before the database is used. Errors thrown by the
// builders or the layout are not caught here and reach the caller.
RepOutcome PrepareReport(FirebirdDatabase &db, const RepRequest &r, const QStringList &sampleEntries,
                         const RepHooks &hooks)
{
    const auto broken = [&] { return hooks.broken && *hooks.broken; };
    // Compares days without times, so a period of one day passes even if its start time is later
    // than its stop time.
    if (RepKindTimeInput(r.kind) == TRepTimeInput::Period && r.start.date() > r.stop.date()) {
        if (hooks.warn)
            hooks.warn(QStringLiteral("Период отчёта"), kRepPeriodErrorText);
        return RepOutcome::Refused;
    }
    if (sampleEntries.isEmpty()) {
        // After a break the warning is withheld, but the outcome is still NoDevices.
        if (!broken() && hooks.warn)
            hooks.warn(QStringLiteral("Ошибка проверки содержания выборки"), kRepNoDevicesText);
        return RepOutcome::NoDevices;
    }
    if (broken())
        return RepOutcome::Broken;
    // A copy, because SplitDevNumAndFlow cuts the flow off the entries in place.
    QStringList devices = sampleEntries, flows;
    SplitDevNumAndFlow(devices, flows);
    if (r.kind == TRepKind::ByEveryNode)
        return runPerNode(db, r, devices, flows, hooks);

    // Passes the hooks and options to the builders. They get the same break flag, so a break can
    // be noticed while they work.
    ReportRun run;
    run.broken = hooks.broken;
    run.progress = hooks.progress;
    run.options.contractSource = r.contractSource;
    run.options.gasDayStart = r.gasDayStart;
    run.options.unitV = r.vUnit;
    run.options.unitP = r.pUnit;
    run.options.unitT = r.tUnit;
    run.options.fromDataBeginning = r.holesFromDataBeginning;
    run.options.onlyWithBlanks = r.onlyWithHoles;
    run.options.lastReadoutFilter = r.lastReadoutFilter;
    run.options.lastReadoutOrder = r.lastReadoutOrder;
    run.options.onlyNonzeroDisturbed = r.onlyWithDisturbed;

    // The layout refers to these rows instead of copying them, so they have to live until the
    // preview at the end.
    ClientDataset rows;
    QVariantMap extra;
    const int count = int(devices.size());
    switch (r.kind) {
    case TRepKind::EK_Month: {
        hooks.progress.Start(count + 1);
        QList<SampleDevice> list;
        for (int i = 0; i < count; ++i)
            list.append({devices[i].toLongLong(), flows[i].toInt()});
        // The returned total becomes SSumm, whose presence makes the layout print its total line.
        extra[QStringLiteral("SSumm")] = BuildMonthShortData(db, list, r.month, run, rows);
        break;
    }
    case TRepKind::MonthDaily:
        hooks.progress.Start(count + 1);
        BuildMonthDailyData(db, r.sampleFile, r.month, run, rows);
        break;
    case TRepKind::Contingency: {
        hooks.progress.Start(count + 1);
        QDateTime start, stop;
        // The same bounds go to the builder and to the printed RepPeriod, which keeps the title in
        // line with the data.
        ContingencyWindow(r.month, r.gasDayStart, start, stop);
        BuildContingencyData(db, r.sampleFile, start, stop, run, rows);
        extra[QStringLiteral("RepPeriod")] = ContingencyRepPeriod(start, stop);
        break;
    }
    case TRepKind::Register:
        // The bar is filled before the query starts; the 20 steps have nothing to do with the
        // number of devices.
        hooks.progress.Start(20);
        for (int i = 0; i < 20; ++i)
            hooks.progress.Step();
        // An empty register ends here without a preview and raises the break through its hook. Row
        // counts of the other kinds are not tested here, so their empty reports are shown with
        // "Нет данных".
        if (BuildDeviceRegisterData(db, r.sampleFile, run, rows) == 0) {
            if (hooks.inform)
                hooks.inform(QStringLiteral("Подготовка отчёта"), kRepNoRowsText);
            if (hooks.setBroken)
                hooks.setBroken();
            return RepOutcome::NoRows;
        }
        break;
    case TRepKind::Disturbed:
        hooks.progress.Start(count + 1);
        BuildDisturbedData(db, r.sampleFile, r.start.date(), r.stop.date(), run, rows);
        break;
    case TRepKind::Fullness:
        BuildDataFullnessData(db, r.sampleFile, r.start.date(), r.stop.date(),
                              r.today.isValid() ? r.today : QDate::currentDate(), run, rows);
        extra[QStringLiteral("LastReadoutFilter")] = QStringLiteral("“") + r.lastReadoutFilterText.toLower() +
                                                     QStringLiteral("”");
        break;
    default:
        break;
    }
    // A break during a builder may leave the rows incomplete, so they are dropped rather than
    // shown.
    if (broken())
        return RepOutcome::Broken;
    QVariantMap variables = CommonReportVariables(db, r);
    // On equal keys the inserted map wins, so a kind-specific value would replace a common one.
    variables.insert(extra);
    const reports::Report layout = BuildGroupReportLayout(RepKindTemplate(r.kind, r.groupByNodes), rows, variables);
    // Owns the substitute output for a run without an output hook. It is declared outside the if
    // so that the plain pointer stays valid through the preview.
    std::unique_ptr<reports::ReportOutput> headless;
    reports::ReportOutput *output = hooks.output;
    if (!output) {
        headless = std::make_unique<reports::HeadlessReportOutput>();
        output = headless.get();
    }
    output->preview(reports::prepareReport(layout));
    return RepOutcome::Previewed;
}

}  // namespace quorvel::report_prep
