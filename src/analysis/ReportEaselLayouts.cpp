/*
 * Turns the filled data sets and a map of variables into a printable report: title block, row
 * table with totals, side lists, column notes and signatures. BuildLis200ReportLayout finds the
 * layout by name in a fixed table, and the row kind noted there picks both the data set and its
 * columns. Column widths are settled before the bands are filled, because the totals are placed by
 * them. Values and print conditions are mostly functions kept in the bands, which read variables,
 * fields and row counts from a BandContext when called.
 */
#include "analysis/ReportEaselLayouts.h"

#include "analysis/ReportEasel.h"
#include "reports/DatasetSource.h"
#include "reports/ReportTable.h"

#include <QHash>

namespace quorvel::analysis {

using namespace reports;

namespace {

// Nine row shapes serve the sixteen layouts. The first five share the interval data set and are
// reached through the default branches of rowColumns and rowsOf, so a new shape with a data set of
// its own needs a case in both.
enum class Rows { Interval, Detailed, Hourly, Daily, Monthly, MonCounters, Lis200Alarms, Lis100Alarms, PressureFall };

// Both flags default to false, so a plain layout lists just three values; the cabinet-door layout
// has to write out false for the first flag to reach the second.
struct LayoutDef
{
    const char *name;
    const char *title;
    Rows rows;
    bool additional = false;  // P1..P6, T1..T4
    bool kprg = false;        // cabinet-door events
};

// Names are matched without regard to case, so two entries must differ by more than that; the
// search does not stop at a match, and a later duplicate would win. Daily and DailyByDaily share a
// row shape and differ here in name and title alone: which archive the rows come from is not
// decided in this table.
const LayoutDef kLayouts[] = {
    {"LIS200_Interval", "Интервальный отчёт", Rows::Interval},
    {"LIS200_IntervDetailed", "Интервальный подробный отчёт", Rows::Detailed},
    {"LIS200_Hourly", "Часовой отчёт", Rows::Hourly},
    {"LIS200_HourlyKPRG", "Часовой отчёт", Rows::Hourly, false, true},
    {"LIS200_Daily", "Суточный отчёт", Rows::Daily},
    {"LIS200_DailyByDaily", "Суточный отчёт по суточному архиву прибора", Rows::Daily},
    {"LIS200_Monthly", "Месячный отчёт", Rows::Monthly},
    {"LIS200_MonCounters", "Месячные значения счётчиков", Rows::MonCounters},
    {"LIS200_Alarm", "Отчёт о нештатных ситуациях", Rows::Lis200Alarms},
    {"LIS100_Alarm", "Отчёт о нештатных ситуациях", Rows::Lis100Alarms},
    {"LIS200_PressureFall", "Отчёт о перепаде давления", Rows::PressureFall},
    {"LIS200_IntervalAP", "Интервальный отчёт", Rows::Interval, true},
    {"LIS200_HourlyAP", "Часовой отчёт", Rows::Hourly, true},
    {"LIS200_DailyAp", "Суточный отчёт", Rows::Daily, true},
    {"LIS200_DailyByDailyAP", "Суточный отчёт по суточному архиву прибора", Rows::Daily, true},
    {"LIS200_MonthlyAP", "Месячный отчёт", Rows::Monthly, true},
};

const TextStyle kSmall = TextStyle().withSize(8);

bool flag(const BandContext &c, const char *name) { return c.variable(QString::fromLatin1(name)).toBool(); }

// Makes the shading test of one column. It holds when DarkenAlarms is on and the row's error field
// is above zero, so WE = 2 darkens the cell and WE = 0 leaves it plain. The field name is copied
// into the function because that outlives this call.
auto darkIf(const char *errorField)
{
    const QString field = QString::fromLatin1(errorField);
    return [field](const BandContext &c) {
        return c.variable(QStringLiteral("DarkenAlarms")).toBool() && c.field(field).toInt() > 0;
    };
}

// The variable is looked up when the band asks for its text, not while the layout is built. The
// three strings are captured by value for that reason.
auto variableText(const char *name, const char *prefix = "", const char *suffix = "")
{
    const QString var = QString::fromLatin1(name);
    const QString before = QString::fromUtf8(prefix), after = QString::fromUtf8(suffix);
    return [=](const BandContext &c) { return QVariant(before + c.variable(var).toString() + after); };
}

// The default alignment suits numbers; dates, statuses and messages pass their own. A null format
// leaves displayFormat untouched, which is what the text fields need, since their values are
// already formatted.
TableColumn column(const char *field, const QString &caption, double width, const char *format = nullptr,
                   Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    TableColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.widthMm = width;
    if (format)
        c.displayFormat = QString::fromLatin1(format);
    c.alignment = alignment;
    return c;
}

// Columns of the interval row kinds: the moment, the volume, pressure, temperature and correction texts, the
// counters when asked, the statuses of the detailed kind and the additional inputs.
std::vector<TableColumn> intervalColumns(const LayoutDef &def, const QVariantMap &v)
{
    const QString wUnit = v.value(QStringLiteral("WUnit")).toString();
    const QString pUnit = v.value(QStringLiteral("PUnit")).toString();
    const QString tUnit = v.value(QStringLiteral("TUnit")).toString();
    const QString kind = v.value(QStringLiteral("CounterKind")).toString();
    const Qt::Alignment centre = Qt::AlignCenter;
    std::vector<TableColumn> cols;
    // The leading columns carry what tells the rows apart. Interval rows need date and time, while
    // hourly rows show the time alone because their gas day stands in the group header.
    switch (def.rows) {
    case Rows::Interval:
    case Rows::Detailed:
        cols.push_back(column("dtStart", QStringLiteral("Дата"), 22, "dd.mm.yyyy", centre));
        cols.push_back(column("TimeInterval", QStringLiteral("Время"), 22, nullptr, centre));
        break;
    case Rows::Hourly:
        cols.push_back(column("TimeInterval", QStringLiteral("Час"), 24, nullptr, centre));
        break;
    case Rows::Daily:
        cols.push_back(column("GasDay", QStringLiteral("Газовые сутки"), 26, "dd.mm.yyyy", centre));
        break;
    // Only the interval shapes get here from rowColumns, so this branch is the monthly one. It
    // prints the GasDay field as month and year.
    default:
        cols.push_back(column("GasDay", QStringLiteral("Месяц"), 26, "mm.yyyy", centre));
        break;
    }
    // Each of these four columns shows a text field, is shaded by its own error field and names
    // the kind of its total. The total is worked out from a number elsewhere, never from the
    // printed text.
    TableColumn vr = column("sVr", QStringLiteral("Vраб., [%1]").arg(wUnit), 24);
    vr.shadeIf = darkIf("WE");
    vr.total = Aggregate::Sum;
    TableColumn vs = column("sVs", QStringLiteral("Vст., [%1]").arg(wUnit), 24);
    vs.shadeIf = darkIf("NE");
    vs.total = Aggregate::Sum;
    TableColumn p = column("sP", QStringLiteral("P, [%1]").arg(pUnit), 20);
    p.shadeIf = darkIf("PE");
    p.total = Aggregate::Avg;
    TableColumn t = column("sT", QStringLiteral("T, [%1]").arg(tUnit), 18);
    t.shadeIf = darkIf("TE");
    t.total = Aggregate::Avg;
    cols.insert(cols.end(), {vr, vs, p, t, column("sKkor", QStringLiteral("Kкор."), 18)});
    if (v.value(QStringLiteral("PrintCounters")).toBool()) {
        // The leading space belongs to the suffix, so an empty kind leaves no gap in the caption.
        // With kind "X" and unit "м3" the first caption becomes "Vраб. X (счётчик), [м3]".
        const QString suffix = kind.isEmpty() ? QString() : u' ' + kind;
        cols.push_back(column("sVrAbs", QStringLiteral("Vраб.%1 (счётчик), [%2]").arg(suffix, wUnit), 28));
        cols.push_back(column("sVsAbs", QStringLiteral("Vст.%1 (счётчик), [%2]").arg(suffix, wUnit), 28));
    }
    if (def.rows == Rows::Detailed) {
        cols.push_back(column("StSys", QStringLiteral("Ст.сист."), 20, nullptr, centre));
        // The caption of this status column comes from the variable ST57, and the heading stays
        // blank when that is not set.
        cols.push_back(column("StVs", v.value(QStringLiteral("ST57")).toString(), 20, nullptr, centre));
        cols.push_back(column("StP", QStringLiteral("Ст.P"), 18, nullptr, centre));
        cols.push_back(column("StT", QStringLiteral("Ст.T"), 18, nullptr, centre));
    }
    if (def.additional) {
        // f + 1 skips the leading "s" of the field name, so sP1 with the unit "бар" is captioned
        // "P1, [бар]".
        for (const char *f : {"sP1", "sP2", "sP3", "sP4", "sP5", "sP6"})
            cols.push_back(column(f, QString::fromLatin1(f + 1) + QStringLiteral(", [%1]").arg(pUnit), 16));
        for (const char *f : {"sT1", "sT2", "sT3", "sT4"})
            cols.push_back(column(f, QString::fromLatin1(f + 1) + QStringLiteral(", [%1]").arg(tUnit), 16));
    }
    return cols;
}

// The numeric field behind a text column of the interval rows, and its number format.
QString numericField(const QString &textField) { return textField.mid(1); }
// Temperature gets two decimals and the other totals four, in step with the display formats of the
// numeric fields in the data module.
QString numberFormat(const QString &textField)
{
    return textField == QLatin1String("sT") ? QStringLiteral("#0.00") : QStringLiteral("#0.0000");
}

// A totals row under the text columns of the interval rows: the caption across the columns before the first
// total, each total's value (of the column's text field) with a decimal comma.
void addTotals(Band &band, const std::vector<TableColumn> &cols, const QString &caption, double top, double height,
               const std::function<QVariant(const BandContext &, const TableColumn &)> &valueOf)
{
    // The band only grows, so a row added at a lower top extends it and one placed higher up does
    // not cut it.
    band.heightMm = std::max(band.heightMm, top + height);
    const TextStyle style = TextStyle().withBold().withFrame().withSize(8);
    double left = 0, captionWidth = 0;
    bool placed = false;
    for (const TableColumn &c : cols) {
        // Columns before the first total merely add to the caption's width. With unscaled date and
        // time columns of 22 mm each, the caption is 44 mm wide and the sVr total starts at 44. If
        // no column has a total, nothing is drawn at all.
        if (!c.total && !placed) {
            captionWidth += c.widthMm;
        } else {
            if (!placed)
                band.addText(QRectF(0, top, captionWidth, height), caption, style);
            placed = true;
            const QRectF rect(left, top, c.widthMm, height);
            // A column without a total that follows the first one still gets an empty framed cell,
            // so the row has no gap.
            if (!c.total)
                band.addText(rect, QString(), style);
            else
                band.addComputed(rect, [c, valueOf](const BandContext &ctx) {
                    // The column and valueOf are captured by value, since the column list is gone
                    // when the band is printed. A sum of 12.5 comes out as "12,5000" under sVr, an
                    // average of 12.5 as "12,50" under sT, and a null total as a dash.
                    return QVariant(FormatFloatOrNullComma(numberFormat(c.field), valueOf(ctx, c)));
                }, TextStyle(style).withAlignment(c.alignment));
        }
        left += c.widthMm;
    }
}

// Totals of a gas day from the rows' numbers; of the period from the summary variables.
QVariant groupTotal(const BandContext &ctx, const TableColumn &c) { return ctx.aggregate(*c.total, numericField(c.field)); }
QVariant periodTotal(const BandContext &ctx, const TableColumn &c)
{
    // Maps the text field of a column to the variable holding its ready-made total. A further
    // column given a total needs an entry here, otherwise the lookup asks for a variable with an
    // empty name.
    static const QHash<QString, QString> variables{{QStringLiteral("sVr"), QStringLiteral("Wsum")},
                                                   {QStringLiteral("sVs"), QStringLiteral("Nsum")},
                                                   {QStringLiteral("sP"), QStringLiteral("Pavg")},
                                                   {QStringLiteral("sT"), QStringLiteral("Tavg")}};
    return ctx.variable(variables.value(c.field));
}

std::vector<TableColumn> rowColumns(const LayoutDef &def, const QVariantMap &v)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centre = Qt::AlignCenter;
    const QString wUnit = v.value(QStringLiteral("WUnit")).toString();
    // The four tables listed here each add up to 190 mm, for example 26 + 4 × 30 + 2 × 22 for the
    // month counters. That is the most a portrait page is given, so widening any column turns the
    // report to landscape unless another is narrowed.
    switch (def.rows) {
    case Rows::MonCounters:
        return {column("MONDATE", QStringLiteral("Дата"), 26, "dd.mm.yyyy", centre),
                column("V", QStringLiteral("Vраб. общ., [%1]").arg(wUnit), 30),
                column("VA", QStringLiteral("Vраб. невоз., [%1]").arg(wUnit), 30),
                column("VST", QStringLiteral("Vст. общ., [%1]").arg(wUnit), 30),
                column("VSTU", QStringLiteral("Vст. невоз., [%1]").arg(wUnit), 30),
                column("P", QStringLiteral("P, [%1]").arg(v.value(QStringLiteral("PUnit")).toString()), 22),
                column("T", QStringLiteral("T, [%1]").arg(v.value(QStringLiteral("TUnit")).toString()), 22)};
    case Rows::Lis200Alarms:
        // In these column formats mm is the month and nn the minutes, unlike the Qt patterns used
        // in the data module.
        return {column("ODEVDATE", QStringLiteral("Время"), 36, "dd.mm.yyyy hh:nn:ss", centre),
                column("ODESCRIPTION", QStringLiteral("Событие"), 154, nullptr, left)};
    case Rows::Lis100Alarms:
        return {column("DEVDATE", QStringLiteral("Время"), 32, "dd.mm.yyyy hh:nn:ss", centre),
                column("V", QStringLiteral("V"), 20), column("N", QStringLiteral("N"), 20),
                column("P", QStringLiteral("P"), 16), column("T", QStringLiteral("T"), 16),
                column("ERRMSG", QStringLiteral("Сообщения об ошибках"), 86, nullptr, left)};
    case Rows::PressureFall:
        return {column("GasDate", QStringLiteral("Время"), 36, "dd.mm.yyyy hh:nn:ss", centre),
                column("sQr", QStringLiteral("Qраб."), 26), column("sQs", QStringLiteral("Qст."), 26),
                column("sP", QStringLiteral("P"), 26), column("sdP", QStringLiteral("dP [кПа]"), 50),
                column("sTokr", QStringLiteral("Tокр."), 26)};
    default:
        return intervalColumns(def, v);
    }
}

// Returns a reference into the data module, not a copy. The builder relies on this when it
// compares addresses to recognise the interval rows.
const common::ClientDataset &rowsOf(const LayoutDef &def, const TReportDataMod &data)
{
    switch (def.rows) {
    case Rows::MonCounters:
        return data.qMonRep;
    case Rows::Lis200Alarms:
        return data.qLIS200AlarmRep;
    case Rows::Lis100Alarms:
        return data.mtLis100ErrorRep;
    case Rows::PressureFall:
        return data.cdsPressFallRep;
    default:
        return data.cdsIntervalRep;
    }
}

void addTitle(Report &r, const LayoutDef &def, double width)
{
    Band &b = r.title;
    b.addVariable(QRectF(0, 0, width, 5), QStringLiteral("SupFirm"), kSmall);
    b.addText(QRectF(0, 6, width, 8), QString::fromUtf8(def.title),
              TextStyle().withSize(13).withBold().withAlignment(Qt::AlignCenter));
    b.addVariable(QRectF(0, 14, width, 6), QStringLiteral("ReportPeriod"), TextStyle().withAlignment(Qt::AlignCenter));
    // From here on top is the running position: each line is placed at it and then moves it down
    // by 5 mm, so a line can be inserted without renumbering those below.
    double top = 22;
    const auto line = [&](const QString &caption, const char *variable) {
        addLabelledVariable(b, top, caption, QString::fromLatin1(variable), 45, width);
        top += 5;
    };
    b.addVariable(QRectF(0, top, width, 5), QStringLiteral("GasObject"), TextStyle().withBold());
    top += 5;
    line(QStringLiteral("Потребитель:"), "Customer");
    line(QStringLiteral("Договор:"), "CustContract");
    line(QStringLiteral("Адрес:"), "DevAddress");
    line(QStringLiteral("Корректор:"), "Corrector_TypeNo");
    b.addVariable(QRectF(0, top, width, 5), QStringLiteral("FlowNum"), TextStyle().withBold());
    top += 5;
    b.addComputed(QRectF(0, top, width, 5), [](const BandContext &c) {
        QString text = QStringLiteral("Начало газовых суток: программное ") +
                       c.variable(QStringLiteral("DayBeginProg")).toString();
        // The device's own start of the gas day is optional; when the variable is null the
        // sentence ends after the program's time.
        const QVariant dev = c.variable(QStringLiteral("DayBeginDev"));
        if (!dev.isNull())
            text += QStringLiteral(", в приборе ") + dev.toString();
        return QVariant(text);
    }, kSmall);
    top += 5;
    // The firm, title and period take the first 22 mm and seven lines of 5 mm follow, which brings
    // top to 57 and the band to 58 mm.
    b.heightMm = top + 1;

    // The metering complex and the meter.
    Band complex;
    complex.heightMm = 10;
    // Both conditions must hold: the option to print this block, and a real device, since the
    // block describes a single complex and its meter.
    complex.printIf = [](const BandContext &c) {
        return flag(c, "PrintComplCountInfo") && flag(c, "NotVirtualDevice");
    };
    complex.addComputed(QRectF(0, 0, width, 5), [](const BandContext &c) {
        return QVariant(QStringLiteral("Комплекс: ") + c.variable(QStringLiteral("ComplexModel")).toString() +
                        QStringLiteral(" № ") + c.variable(QStringLiteral("ComplexNo")).toString() +
                        QStringLiteral(", МПИ ") + c.variable(QStringLiteral("ComplexMPI")).toString() +
                        QStringLiteral(", поверка ") + c.variable(QStringLiteral("ComplexVeriDate")).toString());
    }, kSmall);
    complex.addComputed(QRectF(0, 5, width, 5), [](const BandContext &c) {
        return QVariant(QStringLiteral("Счётчик: ") + c.variable(QStringLiteral("CounterModel")).toString() +
                        QStringLiteral(" № ") + c.variable(QStringLiteral("CounterNo")).toString() +
                        QStringLiteral(", МПИ ") + c.variable(QStringLiteral("CounterMPI")).toString() +
                        QStringLiteral(", поверка ") + c.variable(QStringLiteral("CounterVeriDate")).toString());
    }, kSmall);
    // The block hangs on a section of its own over a source without fields, used just for its
    // header. Because addTitle runs before the row section is added, it comes ahead of the table.
    // The condition is set on the section as well as on the band.
    auto &section = r.addSection(std::make_shared<TableSource>(QVector<FieldDef>{}));
    section.header = complex;
    section.printIf = complex.printIf;
}

}  // namespace

// Stands between the two anonymous namespaces so that it can be called from outside this file. The
// supplier takes the left half and the consumer the right. The band is raised to at least top + 16
// mm, which covers the signature lines ending at top + 15.
void AddReportSignatures(Band &b, double top, double width)
{
    const double half = width / 2;
    b.addText(QRectF(0, top, half, 5), QStringLiteral("Представитель поставщика:"), kSmall);
    b.addVariable(QRectF(0, top + 5, half, 5), QStringLiteral("SupPerson"), kSmall);
    b.addText(QRectF(0, top + 10, half, 5), QStringLiteral("__________________ (подпись)"), kSmall);
    b.addText(QRectF(half, top, half, 5), QStringLiteral("Представитель потребителя:"), kSmall);
    b.addComputed(QRectF(half, top + 5, half, 5), [](const BandContext &c) {
        QString text = c.variable(QStringLiteral("CustPerson")).toString();
        const QVariant duty = c.variable(QStringLiteral("CustDuty"));
        // A known duty goes in front of the person's name with a space between; a null or empty
        // one leaves the name alone, without a leading space.
        if (!duty.isNull() && !duty.toString().isEmpty())
            text = duty.toString() + u' ' + text;
        return QVariant(text);
    }, kSmall);
    b.addText(QRectF(half, top + 10, half, 5), QStringLiteral("__________________ (подпись)"), kSmall);
    b.heightMm = std::max(b.heightMm, top + 16);
}

namespace {

// A captioned table over a data set, printed when the variable holds (always without one).
void addListSection(Report &r, const common::ClientDataset &ds, const QString &caption, const char *condition,
                    const std::vector<TableColumn> &cols)
{
    // An empty data set drops the whole section with its caption, with or without a condition
    // variable, so no bare heading is printed.
    DataSection &s = r.addSection(std::make_shared<ClientDatasetSource>(ds));
    s.header.heightMm = 8;
    s.header.addText(QRectF(0, 2, tableWidth(cols), 6), caption, TextStyle().withBold());
    addTableColumns(s, cols, 8, 5);
    if (condition) {
        const QString var = QString::fromLatin1(condition);
        // The variable name is copied into the function as a QString, because the test runs after
        // this call has returned.
        s.printIf = [var](const BandContext &c) { return c.variable(var).toBool() && c.source()->rowCount() > 0; };
    } else {
        s.printIf = [](const BandContext &c) { return c.source()->rowCount() > 0; };
    }
}

}  // namespace

QStringList Lis200ReportLayoutNames()
{
    QStringList names;
    for (const LayoutDef &d : kLayouts)
        names << QString::fromLatin1(d.name);
    return names;
}

// Expects the bare layout name, such as "LIS200_Hourly", without folder or extension, and throws
// ReportEaselError for one not in the table. The steps depend on each other: the columns decide
// the orientation, that decides the width, and the width scales the columns before any band uses
// them.
Report BuildLis200ReportLayout(const QString &layoutName, const TReportDataMod &data, const QVariantMap &variables)
{
    const LayoutDef *def = nullptr;
    for (const LayoutDef &d : kLayouts)
        if (layoutName.compare(QString::fromLatin1(d.name), Qt::CaseInsensitive) == 0)
            def = &d;
    if (!def)
        throw ReportEaselError(QStringLiteral("Нет макета отчёта \"%1\"").arg(layoutName));

    Report r;
    r.name = QString::fromUtf8(def->title);
    r.variables = variables;
    // Header repetition and page numbers are on when their variables are missing. The column notes
    // further down have no such default and stay off.
    r.repeatHeader = variables.value(QStringLiteral("RepeatHeader"), true).toBool();
    r.printPageNumbers = variables.value(QStringLiteral("PrintPageNumbers"), true).toBool();
    std::vector<TableColumn> cols = rowColumns(*def, variables);
    // An interval table is 148 mm wide, and the two counter columns bring it to 204, which turns
    // the page. An hourly table with counters comes to 184 and stays upright.
    const bool wide = tableWidth(cols) > 190;
    if (wide)
        r.page.orientation = QPageLayout::Landscape;
    // Has to follow the choice of orientation, because it measures the page as it is then set. The
    // bands below share this width.
    const double width = r.page.pageSizeMm().width() - r.page.marginsMm.left() - r.page.marginsMm.right();
    // Columns narrower than the page are widened evenly; wider ones shrink to the page.
    const double factor = width / tableWidth(cols);
    // With 190 mm available, a 148 mm table gets a factor of about 1.28 and its 22 mm date column
    // grows to about 28 mm. The LIS-200 alarm table is the exception: it is shrunk when too wide
    // but not stretched.
    if (factor < 1 || def->rows != Rows::Lis200Alarms)
        for (TableColumn &c : cols)
            c.widthMm *= factor;

    addTitle(r, *def, width);
    r.pageHeader.heightMm = 6;
    r.pageHeader.addVariable(QRectF(0, 0, width / 2, 5), QStringLiteral("Corrector_TypeNo"), kSmall);
    r.pageHeader.addVariable(QRectF(width / 2, 0, width / 2, 5), QStringLiteral("ReportPeriod"),
                             TextStyle(kSmall).withAlignment(Qt::AlignRight | Qt::AlignVCenter));

    // The reference is used up to the end of the footer, and the other lists are added only after
    // that. Keep this order, so that nothing depends on whether adding a section moves the earlier
    // ones.
    DataSection &rows = r.addSection(std::make_shared<ClientDatasetSource>(rowsOf(*def, data)));
    addTableColumns(rows, cols, 10, 5);
    // Hourly rows are grouped by their GasDay field rather than by the calendar date, so hours
    // after midnight stay with the gas day they are stored under. Each group closes with totals
    // taken from its own rows.
    if (def->rows == Rows::Hourly) {
        Group day;
        day.field = QStringLiteral("GasDay");
        day.header.heightMm = 5;
        day.header.addComputed(QRectF(0, 0, width, 5), [](const BandContext &c) {
            return QVariant(QStringLiteral("Газовые сутки ") +
                            c.field(QStringLiteral("GasDay")).toDate().toString(QStringLiteral("dd.MM.yyyy")));
        }, TextStyle(kSmall).withBold());
        addTotals(day.footer, cols, QStringLiteral("Итого за сутки"), 0, 5, groupTotal);
        rows.groups.push_back(std::move(day));
    }
    // Picks out the layouts fed from cdsIntervalRep by comparing addresses. Only these have the
    // summary variables behind the period totals, and only they get the column notes.
    const bool intervalRows = rowsOf(*def, data).FieldIndex(QStringLiteral("Vr")) >= 0 &&
                              &rowsOf(*def, data) == &data.cdsIntervalRep;
    if (intervalRows)
        addTotals(rows.footer, cols, QStringLiteral("Итого за период"), 0, 5, periodTotal);
    // Tables without totals have no footer height yet, so it is raised to 5 mm. The next text thus
    // starts at 5 mm with or without a totals row, and the footer ends at 10 mm.
    rows.footer.heightMm = std::max(rows.footer.heightMm, 5.0);
    rows.footer.addComputed(QRectF(0, rows.footer.heightMm, width, 5), [](const BandContext &c) {
        // The cell is there for every report and stays empty when there are rows; its 5 mm are
        // kept either way.
        return QVariant(c.source()->rowCount() == 0 ? QStringLiteral("Нет данных за период") : QString());
    }, kSmall);
    // Must come after the text is placed, because its position was taken from the height before
    // this addition.
    rows.footer.heightMm += 5;

    // A null condition means the door events are listed whenever there are some, with no option to
    // switch them off.
    if (def->kprg)
        addListSection(r, data.qKPRGEventsRep, QStringLiteral("События двери шкафа"), nullptr,
                       {column("DEVDATE", QStringLiteral("Время"), 40, "dd.mm.yyyy hh:nn:ss", Qt::AlignCenter),
                        column("KPRGEventText", QStringLiteral("Событие"), width - 40, nullptr,
                               Qt::AlignLeft | Qt::AlignVCenter)});
    // These lists are built from the final page width and need no scaling: the three fixed columns
    // take 75 mm and the message gets the rest.
    addListSection(r, data.cdsAlarmTimersRep, QStringLiteral("Таймеры событий"), "PrintAlarmTimers",
                   {column("AlmCode", QStringLiteral("Код"), 25, nullptr, Qt::AlignCenter),
                    column("AlmMsg", QStringLiteral("Событие"), width - 75, nullptr, Qt::AlignLeft | Qt::AlignVCenter),
                    column("AlmHours", QStringLiteral("Время"), 25), column("AlmPercent", QStringLiteral("Доля"), 25)});
    // The fixed columns add up to 30 + 20 + 30 + 16 = 96 mm, the amount taken off the width for
    // the description. Changing one of them means changing that figure too.
    addListSection(r, data.cdsCorrectorParamsRep, QStringLiteral("Параметры корректора"), "PrintCorrectorParams",
                   {column("Section", QStringLiteral("Раздел"), 30, nullptr, Qt::AlignLeft | Qt::AlignVCenter),
                    column("ParamLabel", QStringLiteral("Метка"), 20, nullptr, Qt::AlignLeft | Qt::AlignVCenter),
                    column("ParamValue", QStringLiteral("Значение"), 30),
                    column("ParamUnit", QStringLiteral("Ед.изм."), 16, nullptr, Qt::AlignCenter),
                    column("ParamDescription", QStringLiteral("Описание"), width - 96, nullptr,
                           Qt::AlignLeft | Qt::AlignVCenter)});

    // Column notes, signatures.
    r.summary.heightMm = 0;
    if (intervalRows && variables.value(QStringLiteral("PrintColTitlesNotes")).toBool()) {
        r.summary.addText(QRectF(0, 2, width, 12),
                          QStringLiteral("Vраб. – объём газа при рабочих условиях; Vст. – объём газа, приведённый к "
                                         "стандартным условиям; P – давление; T – температура; затемнены значения, "
                                         "при которых прибор отмечал нештатные ситуации."),
                          TextStyle(kSmall).withWrap());
        // The notes run from 2 to 14 mm. The height is set by hand because the signatures are
        // placed by it.
        r.summary.heightMm = 14;
    }
    // Leaves 4 mm of space above the signatures. They start at 18 mm under the notes and at 4 mm
    // without them, so the summary ends up 34 or 20 mm high.
    AddReportSignatures(r.summary, r.summary.heightMm + 4, width);

    r.pageFooter.heightMm = 6;
    r.pageFooter.addComputed(QRectF(0, 1, width / 2, 5), variableText("QuorvelVersion", "КВОРВЕЛ "), kSmall);
    return r;
}

}  // namespace quorvel::analysis
