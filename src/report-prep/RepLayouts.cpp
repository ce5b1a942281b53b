/*
 * Builds a printable report from a layout name, a data set and a map of variables. A static table
 * describes the layouts, and one builder looks up the entry, scales its columns to the page and
 * fills the title, page header, data section, summary and footer bands. Unit captions are settled
 * while building, but period lines, node headers, the total and the version are computed through
 * BandContext when the report is prepared. The variable names read here therefore have to match
 * those the caller puts in the map, and the field names those in the rows.
 */
#include "report-prep/RepLayouts.h"

#include "common/GasDay.h"
#include "report-prep/RepUtils.h"
#include "report-prep/ReportRun.h"
#include "reports/DatasetSource.h"
#include "reports/ReportTable.h"

namespace quorvel::report_prep {

using namespace reports;

namespace {

// Selects the variable behind the period line: Month reads MonthSelected, Range reads
// ReportPeriod, Contingency reads RepPeriod, and None prints an empty text.
enum class Period { Month, Range, Contingency, None };

struct Col
{
    const char *field;
    const char *caption;  // "%v", "%p", "%t" stand for the units
    // A share of the table's width rather than final millimetres, because the builder rescales it.
    // The S_Monthly widths add up to 203, so on 190 mm of usable width a column of 40 becomes 40 *
    // 190 / 203, about 37.4 mm.
    double width;
    // Null keeps the display format that TableColumn starts with.
    const char *format = nullptr;
    // Set for long texts such as names and addresses; other columns are centred.
    bool left = false;
};

struct GroupLayout
{
    const char *name;
    const char *title;
    Period period;
    bool landscape;
    const char *groupField;  // node groups by this field; none when null
    std::vector<Col> cols;
};

// The names are lookup keys and have to agree with those RepKindTemplate returns. S_MonthDaily and
// S_MonthDaily4Exp share a title but not a shape: the first groups by sDevNum and leaves the
// node's details to the group header, while the second has no groups and carries the details as
// columns in its rows.
const GroupLayout kLayouts[] = {
    {"S_Monthly", "Отчёт о потреблении газа за месяц", Period::Month, false, nullptr,
     {{"NPP", "№ п/п", 10}, {"AreaNum", "Уч.", 9}, {"Contract", "№ договора", 20, nullptr, true},
      {"CustName", "Потребитель", 40, nullptr, true}, {"CustAdr", "Адрес", 30, nullptr, true},
      {"sDevNum", "№ корректора", 20}, {"sVst", "Vст., [%v]", 20}, {"sPsr", "Pср., [%p]", 14},
      {"sTsr", "Tср., [%t]", 14}, {"Comment", "Примечание", 26, nullptr, true}}},
    {"S_MonthDaily", "Отчёт о потреблении газа за месяц по суткам", Period::Month, false, "sDevNum",
     {{"GasDate", "Газовые сутки", 30, "dd.mm.yyyy"}, {"sVr", "Vраб., [%v]", 26}, {"sVst", "Vст., [%v]", 26},
      {"sPsr", "Pср., [%p]", 22}, {"sTsr", "Tср., [%t]", 22}, {"sVstTot", "Vст. общ., [%v]", 32},
      {"Prim", "Примечание", 32, nullptr, true}}},
    {"S_MonthDaily4Exp", "Отчёт о потреблении газа за месяц по суткам", Period::Month, true, nullptr,
     {{"RepCustNo", "№", 9}, {"AreaNum", "Уч.", 9}, {"Contract", "№ договора", 22, nullptr, true},
      {"CustName", "Потребитель", 42, nullptr, true}, {"DevAdr", "Адрес", 34, nullptr, true},
      {"DevType", "Тип", 16}, {"sDevNum", "№ корректора", 20}, {"GasDate", "Газовые сутки", 22, "dd.mm.yyyy"},
      {"sVr", "Vраб., [%v]", 18}, {"sVst", "Vст., [%v]", 18}, {"sPsr", "Pср., [%p]", 15}, {"sTsr", "Tср., [%t]", 15},
      {"sVstTot", "Vст. общ., [%v]", 20}, {"Prim", "Примечание", 17, nullptr, true}}},
    {"S_Contingency", "Отчёт о нештатных ситуациях", Period::Contingency, true, "sDevNum",
     {{"ErrNum", "№", 10}, {"ErrMsg", "Нештатная ситуация", 90, nullptr, true},
      {"ErrStart", "Начало", 32}, {"ErrStop", "Окончание", 32}, {"W1", "Vраб. нач.", 19}, {"W2", "Vраб. кон.", 19},
      {"P1", "P нач.", 19}, {"P2", "P кон.", 19}, {"T1", "T нач.", 19}, {"T2", "T кон.", 19}}},
    {"S_DeviceRegister", "Перечень узлов учёта газа", Period::None, true, nullptr,
     {{"AREANUM", "Уч.", 9}, {"CONTRACTCALC", "№ договора", 20, nullptr, true},
      {"NAME", "Потребитель", 40, nullptr, true}, {"ADRES", "Адрес", 30, nullptr, true}, {"TYPE", "Корректор", 16},
      {"sDevNum", "№ корректора", 20}, {"ATTESTATION", "Поверка", 18, "dd.mm.yyyy"}, {"DEVICECI", "МПИ", 9},
      {"COMPLTYPE", "Комплекс", 18, nullptr, true}, {"COMPLNUM", "№ комплекса", 16}, {"COMPLATTEST", "Поверка", 18, "dd.mm.yyyy"},
      {"COMPLCI", "МПИ", 9}, {"METERTYPE", "Счётчик", 16, nullptr, true}, {"METERNUM", "№ счётчика", 16},
      {"METERATTEST", "Поверка", 18, "dd.mm.yyyy"}, {"METERCI", "МПИ", 9}}},
    {"S_Disturbed", "Помесячный отчёт о возмущённом стандартном объёме", Period::Range, true, nullptr,
     {{"AreaNum", "Уч.", 8}, {"CustName", "Потребитель", 32, nullptr, true}, {"CustAdr", "Адрес", 26, nullptr, true},
      {"sDevNum", "№ корректора", 18}, {"MonthAndYear", "Месяц", 14, "mm.yyyy"}, {"sDataFullness", "Полнота, %", 14},
      {"sVsTot_Consumed", "Vст. общ., [%v]", 18}, {"sVsDist_Consumed", "Vст. возм., [%v]", 18},
      {"sVrDist_Consumed", "Vраб. возм., [%v]", 18}, {"sPSubst", "Pподст.", 14}, {"sTSubst", "Tподст.", 14},
      {"sContingencies", "Нештатные ситуации", 32, nullptr, true}, {"sArcCounterDate", "Дата счётчиков", 20},
      {"sVsTot_Counter", "Счётчик Vст.", 18}, {"sVrTot_Counter", "Счётчик Vраб.", 18}}},
    {"S_DataFullness", "Полнота собранных данных", Period::Range, true, nullptr,
     {{"AreaNum", "Уч.", 9}, {"Contract", "№ договора", 20, nullptr, true}, {"CustName", "Потребитель", 40, nullptr, true},
      {"CustAdr", "Адрес", 32, nullptr, true}, {"CustRespon", "Ответственный", 24, nullptr, true},
      {"DevType", "Тип", 14}, {"sDevNum", "№ корректора", 20}, {"BlankPeriods", "Пропуски данных", 56, nullptr, true},
      {"LastReadout", "Последнее считывание", 24, "dd.mm.yyyy hh:nn:ss"}, {"Telemetry", "Связь", 18, nullptr, true}}},
};

const TextStyle kSmall = TextStyle().withSize(8);

// A unit missing from the variables is replaced by an empty text, so "Vст., [%v]" becomes "Vст.,
// []"; with vUnit "м3" it becomes "Vст., [м3]".
QString unitCaption(const char *caption, const QVariantMap &v)
{
    QString text = QString::fromUtf8(caption);
    text.replace(QLatin1String("%v"), v.value(QStringLiteral("vUnit")).toString());
    text.replace(QLatin1String("%p"), v.value(QStringLiteral("pUnit")).toString());
    text.replace(QLatin1String("%t"), v.value(QStringLiteral("tUnit")).toString());
    return text;
}

// Runs when a band is rendered, so the variables may come from the report rather than from the
// builder's arguments. RepPeriod is separate from ReportPeriod because a contingency report prints
// the window computed from its month and gas day start, not the requested start and stop.
QVariant periodText(Period period, const BandContext &c)
{
    switch (period) {
    case Period::Month:
        return QStringLiteral("за ") + c.variable(QStringLiteral("MonthSelected")).toString();
    case Period::Range:
        return c.variable(QStringLiteral("ReportPeriod"));
    case Period::Contingency:
        return c.variable(QStringLiteral("RepPeriod"));
    default:
        return QString();
    }
}

}  // namespace

QStringList GroupReportLayoutNames()
{
    QStringList names;
    for (const GroupLayout &l : kLayouts)
        names << QString::fromLatin1(l.name);
    return names;
}

Report BuildGroupReportLayout(const QString &layoutName, const common::ClientDataset &rows, const QVariantMap &v)
{
    // Points into the static table, so it outlives this call. The search runs to the end of the
    // table, which means a repeated name would select the last entry; keep the names distinct.
    const GroupLayout *def = nullptr;
    for (const GroupLayout &l : kLayouts)
        if (layoutName == QLatin1String(l.name))
            def = &l;
    if (!def)
        throw ReportError(QStringLiteral("Нет макета отчёта \"%1\"").arg(layoutName));

    Report r;
    r.name = QString::fromUtf8(def->title);
    r.variables = v;
    // Both print options default to true when the caller leaves them out of the variables.
    r.repeatHeader = v.value(QStringLiteral("RepeatHeader"), true).toBool();
    r.printPageNumbers = v.value(QStringLiteral("PrintPageNumbers"), true).toBool();
    if (def->landscape)
        r.page.orientation = QPageLayout::Landscape;
    // Usable width between the margins. The orientation is set first so that a landscape layout is
    // measured as landscape.
    const double width = r.page.pageSizeMm().width() - r.page.marginsMm.left() - r.page.marginsMm.right();

    std::vector<TableColumn> cols;
    double total = 0;
    // The sum has to be complete before the first column is made, since each width is divided by
    // it. The scaled columns then fill the usable width exactly, whatever their shares add up to.
    for (const Col &c : def->cols)
        total += c.width;
    for (const Col &c : def->cols) {
        TableColumn t;
        t.field = QString::fromLatin1(c.field);
        t.caption = unitCaption(c.caption, v);
        t.widthMm = c.width * width / total;
        if (c.format)
            t.displayFormat = QString::fromLatin1(c.format);
        t.alignment = c.left ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
        cols.push_back(t);
    }

    // Title: supplier, title, period, sample, gas day, units.
    Band &t = r.title;
    t.addVariable(QRectF(0, 0, width, 5), QStringLiteral("SupFirm"), kSmall);
    t.addText(QRectF(0, 6, width, 8), r.name, TextStyle().withSize(13).withBold().withAlignment(Qt::AlignCenter));
    // A copy for the lambdas to capture by value: they run after this function has returned, when
    // a reference to a local would dangle.
    const Period period = def->period;
    t.addComputed(QRectF(0, 14, width, 6), [period](const BandContext &c) { return periodText(period, c); },
                  TextStyle().withAlignment(Qt::AlignCenter));
    addLabelledVariable(t, 21, QStringLiteral("Выборка:"), QStringLiteral("GroupComment"), 40, width);
    addLabelledVariable(t, 26, QStringLiteral("Начало газовых суток:"), QStringLiteral("DayBegin"), 40, width);
    // Next free vertical position in the title. The option lines move it down in steps of 5 mm,
    // and the band height follows it: 48 mm for S_DataFullness, 38 for S_Disturbed and 33 for the
    // others. A new option line has to advance it too, or the band ends before the line does.
    double top = 31;
    if (layoutName == QLatin1String("S_DataFullness")) {
        addLabelledVariable(t, top, QStringLiteral("Только с пропусками:"), QStringLiteral("DisplayOnlyObjectsWithDataHoles"), 60, width);
        addLabelledVariable(t, top + 5, QStringLiteral("Пропуски от первых данных:"),
                            QStringLiteral("FindHolesOnlyFromDataBeginning"), 60, width);
        addLabelledVariable(t, top + 10, QStringLiteral("Давность последнего считывания:"),
                            QStringLiteral("LastReadoutFilter"), 60, width);
        top += 15;
    } else if (layoutName == QLatin1String("S_Disturbed")) {
        addLabelledVariable(t, top, QStringLiteral("Только с ненулевым Vст.возм.:"),
                            QStringLiteral("DisplayOnlyObjectsWithDisturbedVs"), 60, width);
        top += 5;
    }
    t.heightMm = top + 2;

    r.pageHeader.heightMm = 6;
    r.pageHeader.addVariable(QRectF(0, 0, width / 2, 5), QStringLiteral("GroupComment"), kSmall);
    r.pageHeader.addComputed(QRectF(width / 2, 0, width / 2, 5),
                             [period](const BandContext &c) { return periodText(period, c); },
                             TextStyle(kSmall).withAlignment(Qt::AlignRight | Qt::AlignVCenter));

    DataSection &s = r.addSection(std::make_shared<ClientDatasetSource>(rows));
    addTableColumns(s, cols, 10, 5);
    // Has to follow addTableColumns, which creates these elements. Wrapping and canGrow work
    // together: a long text such as the list of blank periods breaks into lines and the row grows
    // to hold them.
    for (Element &e : s.masterData.elements)
        e.style.wordWrap = true;
    s.masterData.canGrow = true;
    if (def->groupField) {
        Group node;
        node.field = QString::fromLatin1(def->groupField);
        node.header.heightMm = 6;
        // Composes the node's heading from the current row. For type ЭK, number 123, customer A,
        // an empty address and contract 77 it gives "ЭK № 123, A, 77".
        node.header.addComputed(QRectF(0, 1, width, 5), [](const BandContext &c) {
            const auto f = [&](const char *name) {
                // The index is checked before the field is read, so a data set without one of
                // these fields gives an empty text and the heading is still built.
                const int i = c.source()->fieldIndex(QString::fromLatin1(name));
                return i < 0 ? QString() : c.field(QString::fromLatin1(name)).toString();
            };
            QStringList parts;
            parts << f("DevType") + QStringLiteral(" № ") + f("sDevNum");
            // Empty parts are skipped so that the join leaves no stray commas.
            for (const char *name : {"CustName", "DevAdr", "Contract"})
                if (!f(name).isEmpty())
                    parts << f(name);
            return QVariant(parts.join(QStringLiteral(", ")));
        }, TextStyle(kSmall).withBold());
        s.groups.push_back(std::move(node));
    }
    s.footer.heightMm = 6;
    // Tells an empty report from a failed one. The band keeps its 6 mm even when it prints
    // nothing.
    s.footer.addComputed(QRectF(0, 1, width, 5), [](const BandContext &c) {
        return QVariant(c.source()->rowCount() == 0 ? QStringLiteral("Нет данных") : QString());
    }, kSmall);

    Band &sum = r.summary;
    double y = 2;
    // The presence of SSumm decides whether a total is printed; PrepareReport supplies it for the
    // monthly report. The line moves the signatures down by 7 mm, so the band is 21 mm high with
    // it and 14 without.
    if (v.contains(QStringLiteral("SSumm"))) {
        // The total is printed as its rows are ("#0.0000").
        sum.addText(QRectF(0, y, 60, 5), QStringLiteral("Итого Vст., [") + v.value(QStringLiteral("vUnit")).toString() +
                                             QStringLiteral("]:"), TextStyle().withSize(9));
        sum.addComputed(QRectF(60, y, width - 60, 5), [](const BandContext &c) {
            const QString plain = c.variable(QStringLiteral("SSumm")).toString();
            bool ok = false;
            const double total = QString(plain).replace(u',', u'.').toDouble(&ok);
            return QVariant(ok ? common::FormatFloat(QLatin1String(kValueFormat), total) : plain);
        }, TextStyle().withSize(9).withBold());
        y += 7;
    }
    sum.addVariable(QRectF(0, y, width / 2, 5), QStringLiteral("AccountDuty"), kSmall);
    sum.addVariable(QRectF(width / 2, y, width / 2, 5), QStringLiteral("SupPerson"), kSmall);
    sum.addText(QRectF(0, y + 6, width, 5), QStringLiteral("__________________ (подпись)"), kSmall);
    sum.heightMm = y + 12;

    r.pageFooter.heightMm = 6;
    r.pageFooter.addComputed(QRectF(0, 1, width / 2, 5), [](const BandContext &c) {
        return QVariant(QStringLiteral("КВОРВЕЛ ") + c.variable(QStringLiteral("Ver")).toString());
    }, kSmall);
    return r;
}

}  // namespace quorvel::report_prep
