/*
 * Builds the printed archive report from a list of columns, a dataset and named variables. Callers
 * describe the columns with ReportColumn, mark those to be totalled with SummedColumn and hand
 * them to ArchiveReportLayout, which stacks the title band, the table section with its totals
 * footer and the signatures. The table width is computed first and sets the width of the title and
 * signatures. Computed texts are functions that read their values from the band context, not at
 * the time the layout is built.
 */
#include "analysis/ArchiveReportLayout.h"

#include "analysis/ReportEasel.h"
#include "analysis/ReportEaselLayouts.h"
#include "reports/DatasetSource.h"
#include "reports/ReportTable.h"

namespace quorvel::analysis {

using namespace reports;
using common::ClientDataset;

TableColumn ReportColumn(const char *field, const QString &caption, double width, const char *format,
                         Qt::Alignment alignment)
{
    TableColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.widthMm = width;
    c.displayFormat = QString::fromLatin1(format);
    c.alignment = alignment;
    // Numbers print with the decimal comma.
    if (c.displayFormat.startsWith(u'#')) {
        // The function is kept inside the column and runs after this call has returned, so it
        // captures copies of the name and the picture, not references to the local column.
        const QString name = c.field, picture = c.displayFormat;
        c.value = [name, picture](const BandContext &ctx) {
            return QVariant(FormatFloatOrNullComma(picture, ctx.field(name)));
        };
    }
    return c;
}

namespace {

const TextStyle kSmall = TextStyle().withSize(8);

void addTitle(Report &r, const QString &title, double width)
{
    Band &b = r.title;
    b.addVariable(QRectF(0, 0, width, 5), QStringLiteral("SupFirm"), kSmall);
    b.addText(QRectF(0, 6, width, 8), title, TextStyle().withSize(13).withBold().withAlignment(Qt::AlignCenter));
    b.addVariable(QRectF(0, 14, width, 6), QStringLiteral("ReportPeriod"), TextStyle().withAlignment(Qt::AlignCenter));
    // From here `top` is the running offset of the next line. Six lines of 5 mm and a last step of
    // 6 bring it from 22 to 58, which becomes the band height; a line added without advancing
    // `top` would overprint its neighbour.
    double top = 22;
    b.addVariable(QRectF(0, top, width, 5), QStringLiteral("GasObject"), TextStyle().withBold());
    top += 5;
    const auto line = [&](const QString &caption, const char *variable) {
        addLabelledVariable(b, top, caption, QString::fromLatin1(variable), 45, width);
        top += 5;
    };
    line(QStringLiteral("Потребитель:"), "Customer");
    line(QStringLiteral("Договор:"), "CustContract");
    line(QStringLiteral("Адрес:"), "DevAddress");
    b.addComputed(QRectF(0, top, width, 5), [](const BandContext &c) {
        return QVariant(QStringLiteral("Прибор: ") + c.variable(QStringLiteral("Corrector_TypeNo")).toString() +
                        QStringLiteral(" № ") + c.variable(QStringLiteral("FlowNum")).toString());
    }, TextStyle().withBold());
    top += 5;
    b.addComputed(QRectF(0, top, width, 5), [](const BandContext &c) {
        QString text = QStringLiteral("Счётчик: ") + c.variable(QStringLiteral("CounterModel")).toString() +
                       QStringLiteral(" № ") + c.variable(QStringLiteral("CounterNo")).toString();
        const QVariant veri = c.variable(QStringLiteral("CounterVeriDate"));
        // The verification date is optional: a Null variable drops the whole phrase, not just the
        // date.
        if (!veri.isNull())
            text += QStringLiteral(", поверка ") + veri.toString();
        return QVariant(text);
    }, kSmall);
    top += 5;
    b.addComputed(QRectF(0, top, width, 5), [](const BandContext &c) {
        QString text = QStringLiteral("Начало газовых суток: программное ") +
                       c.variable(QStringLiteral("DayBeginProg")).toString();
        // The start set in the device is printed only when known; the programmed one is printed in
        // any case.
        const QVariant dev = c.variable(QStringLiteral("DayBeginDev"));
        if (!dev.isNull())
            text += QStringLiteral(", в приборе ") + dev.toString();
        return QVariant(text);
    }, kSmall);
    top += 6;
    b.heightMm = top;
}

}  // namespace

Report ArchiveReportLayout(const QString &name, const QString &title, const ClientDataset &rows, std::vector<TableColumn> cols,
              const QStringList &sumVariables, const QVariantMap &variables)
{
    Report r;
    r.name = name;
    r.variables = variables;
    const double width = tableWidth(cols);
    addTitle(r, title, width);
    DataSection &s = r.addSection(std::make_shared<ClientDatasetSource>(rows));
    addTableColumns(s, cols, 12, 5);
    // The totals: the sums of the variables where given, else the column aggregates.
    Band &t = s.footer;
    t.heightMm = 5;
    double x = 0;
    // Index of the next name in `sumVariables`. It advances on totalled columns only, so the names
    // must follow the order of those columns, not of all columns.
    int next = 0;
    for (const TableColumn &c : cols) {
        if (c.total) {
            const QRectF cell(x, 0, c.widthMm, 5);
            const TextStyle style = TextStyle().withSize(8).withBold().withFrame().withAlignment(c.alignment);
            const QString picture = c.displayFormat, field = c.field;
            // With widths 30, 20 and 20, the last two totalled and one name given, the cell at 30
            // prints that variable and the cell at 50 sums its field. An empty name also selects
            // the sum but still uses up its place in the list.
            const QString variable = next < sumVariables.size() ? sumVariables.at(next++) : QString();
            t.addComputed(cell, [picture, field, variable](const BandContext &ctx) {
                const QVariant v = variable.isEmpty() ? ctx.aggregate(Aggregate::Sum, field) : ctx.variable(variable);
                return QVariant(FormatFloatOrNullComma(picture, v));
            }, style);
        } else if (x == 0) {
            t.addText(QRectF(0, 0, c.widthMm, 5), QStringLiteral("Итого:"), TextStyle().withSize(8).withBold().withFrame());
        }
        // Advanced for columns without a total too, which keeps each total under its column.
        x += c.widthMm;
    }
    AddReportSignatures(r.summary, 4, width);
    return r;
}

TableColumn SummedColumn(TableColumn c)
{
    // The totals row tests whether this is set and then prints a sum, in the column's own format
    // and alignment.
    c.total = Aggregate::Sum;
    return c;
}

}  // namespace quorvel::analysis
