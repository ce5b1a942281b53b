/*
 * Rebuilds a spreadsheet grid from painted pages and writes it as xlsx or SpreadsheetML.
 * sheetFromReport derives columns from the distinct left edges of the text items and rows from
 * their top edges, producing cells ordered by row and then column. Both writers take that Sheet;
 * the XML writer depends on the order, because it opens and closes row elements as the row number
 * changes. Numbers stay numbers with a display format, so they can still be calculated with, while
 * other values become the printed text.
 */
#include "reports/ReportWorkbook.h"

#include "reports/DisplayFormat.h"

#include <QHash>
#include <QIODevice>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <set>

namespace quorvel::reports {

namespace {

// Positions are compared in tenths of a millimetre.
long long tenths(double mm)
{
    // Rounding lets edges that differ by floating-point noise share a row or column: 30.0 and
    // 30.04 both give 300.
    return llround(mm * 10);
}

// Keeps what belongs in one continuous sheet. Repeated items, page footers and page numbers make
// sense only on paper, and empty cells would add columns without content. Every pass in
// sheetFromReport must use this same test, or an item could have no column.
bool inSheet(const PlacedItem &item)
{
    return item.kind == Element::Kind::Text && !item.repeated && item.band != BandKind::PageFooter
           && !item.pageNumbers && !item.text.isEmpty();
}

QString sheetName(const QString &name)
{
    QString s = name.isEmpty() ? QStringLiteral("Отчёт") : name;
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar &c : s)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    // Excel refuses these characters in a sheet name and allows at most 31 characters. "A/B:1"
    // becomes "A_B_1".
    return s.left(31);
}

// Excel reads "#0.0000" as the same picture; a grouping comma stays a grouping comma.
QString excelNumberFormat(const QString &displayFormat)
{
    return displayFormat.isEmpty() ? QStringLiteral("General") : displayFormat;
}

}  // namespace

Sheet sheetFromReport(const PreparedReport &report)
{
    Sheet sheet;
    sheet.name = sheetName(report.name);
    // Collected over all pages before any cell is placed, so a column keeps its index throughout
    // the sheet. The set sorts the edges and drops duplicates.
    std::set<long long> lefts;
    for (const PreparedPage &page : report.pages)
        for (const PlacedItem &item : page.items)
            if (inSheet(item))
                lefts.insert(tenths(item.rectMm.left()));
    const std::vector<long long> columns(lefts.begin(), lefts.end());
    std::map<long long, double> rightEdge;
    for (const PreparedPage &page : report.pages)
        for (const PlacedItem &item : page.items)
            if (inSheet(item)) {
                double &r = rightEdge[tenths(item.rectMm.left())];
                r = std::max(r, item.rectMm.right());
            }
    // A column reaches to the next left edge, whatever the width of its own items; the last one
    // reaches to its widest item's right edge. Edges at 10, 30 and 32 with a last right edge of 60
    // give 20, 5 and 28, the 2 mm gap being raised to the minimum of 5.
    for (size_t c = 0; c < columns.size(); ++c) {
        const double left = columns[c] / 10.0;
        const double next = c + 1 < columns.size() ? columns[c + 1] / 10.0 : rightEdge[columns[c]];
        sheet.columnWidthsMm.push_back(std::max(5.0, next - left));
    }

    // Runs on across pages, so each page continues below the previous one.
    int row = -1;
    for (const PreparedPage &page : report.pages) {
        std::vector<const PlacedItem *> items;
        for (const PlacedItem &item : page.items)
            if (inSheet(item))
                items.push_back(&item);
        // Reading order: by line, then left to right. Tops are compared rounded, since otherwise a
        // tiny height difference would tear a line apart and break the row detection below.
        std::stable_sort(items.begin(), items.end(), [](const PlacedItem *a, const PlacedItem *b) {
            const long long ta = tenths(a->rectMm.top()), tb = tenths(b->rectMm.top());
            return ta != tb ? ta < tb : a->rectMm.left() < b->rectMm.left();
        });
        // Reset for each page, so an item at the same height as the last one on the page before
        // still starts a new row.
        long long lineTop = -1;
        int lastColumn = -1;
        for (const PlacedItem *item : items) {
            const long long top = tenths(item->rectMm.top());
            // The edge is always found, because the columns came from the same items with the same
            // rounding.
            const int column = int(std::lower_bound(columns.begin(), columns.end(), tenths(item->rectMm.left()))
                                   - columns.begin());
            // A new row starts at a new height, and also when the column does not advance; two
            // items at the same spot would otherwise land in one cell. Columns 0, 2, 2 on one line
            // give 0 and 2 in one row and the second 2 in the next.
            if (top != lineTop || column <= lastColumn) {
                ++row;
                lineTop = top;
            }
            lastColumn = column;
            SheetCell cell;
            cell.row = row;
            cell.column = column;
            cell.bold = item->style.bold;
            // The raw number is stored, not its rounded printed form; the format restores the
            // look.
            if (isNumber(item->value)) {
                cell.value = item->value.toDouble();
                cell.numberFormat = item->displayFormat;
            } else {
                cell.value = item->text;
            }
            sheet.cells.push_back(cell);
        }
    }
    return sheet;
}

// The sheet is gathered by the library and the file is completed in workbook_close, so a bad path
// or full disk may show up only there. error may be null.
bool writeXlsx(const Sheet &sheet, const QString &path, QString *error)
{
    const QByteArray file = path.toUtf8();
    lxw_workbook *workbook = workbook_new(file.constData());
    if (!workbook) {
        if (error)
            *error = QStringLiteral("Не удалось создать файл %1").arg(path);
        return false;
    }
    const QByteArray name = sheet.name.toUtf8();
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook, name.constData());
    for (size_t c = 0; c < sheet.columnWidthsMm.size(); ++c)
        // Column widths are in characters of the default font, about 2 mm each.
        worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), sheet.columnWidthsMm[c] / 2.0, nullptr);
    QHash<QString, lxw_format *> formats;
    // Shares one format object among cells with equal number format and weight, instead of adding
    // one per cell. The key joins both: "0.00" and "0.00|b" are separate formats. The workbook
    // owns the objects.
    auto formatFor = [&](const SheetCell &cell) -> lxw_format * {
        const QString key = cell.numberFormat + (cell.bold ? QStringLiteral("|b") : QString());
        auto it = formats.find(key);
        if (it != formats.end())
            return *it;
        lxw_format *f = workbook_add_format(workbook);
        if (!cell.numberFormat.isEmpty())
            format_set_num_format(f, excelNumberFormat(cell.numberFormat).toUtf8().constData());
        if (cell.bold)
            format_set_bold(f);
        formats.insert(key, f);
        return f;
    };
    for (const SheetCell &cell : sheet.cells) {
        if (isNumber(cell.value)) {
            worksheet_write_number(worksheet, lxw_row_t(cell.row), lxw_col_t(cell.column), cell.value.toDouble(),
                                   formatFor(cell));
        } else {
            const QByteArray text = cell.value.toString().toUtf8();
            worksheet_write_string(worksheet, lxw_row_t(cell.row), lxw_col_t(cell.column), text.constData(),
                                   cell.bold ? formatFor(cell) : nullptr);
        }
    }
    // Also frees the workbook with its worksheets and formats, so none of those pointers may be
    // used afterwards, even on failure.
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

// Writes the document in one forward pass: styles first, then column widths, then the cells that
// refer to those styles by ID. Every writeStartElement needs its writeEndElement, while
// writeEmptyElement needs none and takes the attributes written right after it.
bool writeSpreadsheetXml(const Sheet &sheet, QIODevice &device)
{
    // Elements in the default namespace, attributes with the "ss" prefix, as spreadsheet programs expect.
    const QString ns = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    xml.writeStartElement(QStringLiteral("Workbook"));
    xml.writeAttribute(QStringLiteral("xmlns"), ns);
    xml.writeAttribute(QStringLiteral("xmlns:o"), QStringLiteral("urn:schemas-microsoft-com:office:office"));
    xml.writeAttribute(QStringLiteral("xmlns:x"), QStringLiteral("urn:schemas-microsoft-com:office:excel"));
    xml.writeAttribute(QStringLiteral("xmlns:ss"), ns);

    // One style per number format and weight.
    QHash<QString, QString> styles;
    xml.writeStartElement(QStringLiteral("Styles"));
    xml.writeStartElement(QStringLiteral("Style"));
    xml.writeAttribute(QStringLiteral("ss:ID"), QStringLiteral("Default"));
    xml.writeAttribute(QStringLiteral("ss:Name"), QStringLiteral("Normal"));
    xml.writeEmptyElement(QStringLiteral("Font"));
    xml.writeAttribute(QStringLiteral("ss:FontName"), kReportFontFamily);
    xml.writeEndElement();
    // A first pass over the cells, since the styles must be complete before the worksheet begins.
    // Each new key gets the next ID, s1, s2 and so on; plain cells have an empty key and stay with
    // the default style.
    for (const SheetCell &cell : sheet.cells) {
        const QString key = cell.numberFormat + (cell.bold ? QStringLiteral("|b") : QString());
        if (key.isEmpty() || styles.contains(key))
            continue;
        const QString id = QStringLiteral("s%1").arg(styles.size() + 1);
        styles.insert(key, id);
        xml.writeStartElement(QStringLiteral("Style"));
        xml.writeAttribute(QStringLiteral("ss:ID"), id);
        if (cell.bold) {
            xml.writeEmptyElement(QStringLiteral("Font"));
            xml.writeAttribute(QStringLiteral("ss:Bold"), QStringLiteral("1"));
        }
        if (!cell.numberFormat.isEmpty()) {
            xml.writeEmptyElement(QStringLiteral("NumberFormat"));
            xml.writeAttribute(QStringLiteral("ss:Format"), excelNumberFormat(cell.numberFormat));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Worksheet"));
    xml.writeAttribute(QStringLiteral("ss:Name"), sheet.name);
    xml.writeStartElement(QStringLiteral("Table"));
    for (double widthMm : sheet.columnWidthsMm) {
        xml.writeEmptyElement(QStringLiteral("Column"));
        // Millimetres to points: 20 mm becomes 56.7.
        xml.writeAttribute(QStringLiteral("ss:Width"), QString::number(widthMm * 72.0 / 25.4, 'f', 1));
    }
    int openRow = -1;
    for (const SheetCell &cell : sheet.cells) {
        // Relies on the cells of a row being adjacent; a row number that came back later would
        // open a second element for the same row.
        if (cell.row != openRow) {
            if (openRow >= 0)
                xml.writeEndElement();
            xml.writeStartElement(QStringLiteral("Row"));
            xml.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.row + 1));
            openRow = cell.row;
        }
        xml.writeStartElement(QStringLiteral("Cell"));
        // Indexes count from 1 and are written explicitly, so skipped columns need no empty cells.
        xml.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.column + 1));
        // Must be built exactly as in the styles pass, or the lookup yields an empty ID.
        const QString key = cell.numberFormat + (cell.bold ? QStringLiteral("|b") : QString());
        if (!key.isEmpty())
            xml.writeAttribute(QStringLiteral("ss:StyleID"), styles.value(key));
        xml.writeStartElement(QStringLiteral("Data"));
        if (isNumber(cell.value)) {
            xml.writeAttribute(QStringLiteral("ss:Type"), QStringLiteral("Number"));
            // 17 significant digits bring back the same double when read, and QString::number
            // writes a decimal point in any locale.
            xml.writeCharacters(QString::number(cell.value.toDouble(), 'g', 17));
        } else {
            xml.writeAttribute(QStringLiteral("ss:Type"), QStringLiteral("String"));
            xml.writeCharacters(cell.value.toString());
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    // The loop closes a row only when the next begins, so the last is still open here, unless
    // there were no cells. The table, worksheet and workbook are closed after it.
    if (openRow >= 0)
        xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // Failed writes to the device are remembered by the stream writer, so one check at the end
    // covers the whole document.
    return !xml.hasError();
}

}  // namespace quorvel::reports
