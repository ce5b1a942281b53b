/*
 * Turns a list of column descriptions into band elements laid side by side. Both table functions
 * walk the columns in order and add up widths to find each left edge, so passing the same list to
 * addTableColumns and addTableTotals is what lines the totals up with the rows above. All
 * positions start at the left margin.
 */
#include "reports/ReportTable.h"

namespace quorvel::reports {

double tableWidth(const std::vector<TableColumn> &columns)
{
    double width = 0;
    for (const TableColumn &c : columns)
        width += c.widthMm;
    return width;
}

void addTableColumns(DataSection &section, const std::vector<TableColumn> &columns, double headerHeightMm,
                     double rowHeightMm, double pointSize)
{
    const TextStyle head =
        TextStyle().withBold().withFrame().withWrap().withAlignment(Qt::AlignCenter).withSize(pointSize);
    section.columnHeader.heightMm = headerHeightMm;
    section.masterData.heightMm = rowHeightMm;
    double left = 0;
    for (const TableColumn &c : columns) {
        section.columnHeader.addText(QRectF(left, 0, c.widthMm, headerHeightMm), c.caption, head);
        const TextStyle cell = TextStyle().withFrame().withAlignment(c.alignment).withSize(pointSize);
        const QRectF rect(left, 0, c.widthMm, rowHeightMm);
        // A value function takes precedence over the field name.
        Element &e = c.value ? section.masterData.addComputed(rect, c.value, cell, c.displayFormat)
                             : section.masterData.addField(rect, c.field, cell, c.displayFormat);
        // The colour is set together with its condition; with the colour alone the cells would be
        // darkened on every row.
        if (c.shadeIf) {
            e.style.shading = kShadingColor;
            e.shadeIf = c.shadeIf;
        }
        left += c.widthMm;
    }
}

void addTableTotals(Band &band, const std::vector<TableColumn> &columns, const QString &caption, double top,
                    double heightMm, double pointSize)
{
    // The band only ever grows, so several rows can be stacked in it by calling again with a
    // larger top.
    band.heightMm = std::max(band.heightMm, top + heightMm);
    const TextStyle style = TextStyle().withBold().withFrame().withSize(pointSize);
    double left = 0;
    double captionWidth = 0;
    bool captionPlaced = false;
    for (const TableColumn &c : columns) {
        // Columns before the first total merge into one caption cell. With widths 20, 30, 25, 15
        // and a total on the third, the caption is 50 wide, the total starts at 50 and the last
        // column gets an empty framed cell at 75. If the first column has a total, there is no
        // room and the caption is not printed.
        if (!c.total && !captionPlaced) {
            captionWidth += c.widthMm;
        } else {
            if (!captionPlaced && captionWidth > 0)
                band.addText(QRectF(0, top, captionWidth, heightMm), caption, style);
            captionPlaced = true;
            const QRectF rect(left, top, c.widthMm, heightMm);
            if (c.total)
                band.addAggregate(rect, *c.total, c.field, TextStyle(style).withAlignment(c.alignment), c.displayFormat);
            else
                band.addText(rect, QString(), style);
        }
        left += c.widthMm;
    }
    // No column had a total, so the caption spans the whole table.
    if (!captionPlaced && captionWidth > 0)
        band.addText(QRectF(0, top, captionWidth, heightMm), caption, style);
}

Element &addLabelledVariable(Band &band, double top, const QString &caption, const QString &variable,
                             double captionWidthMm, double widthMm, double heightMm, double pointSize)
{
    band.heightMm = std::max(band.heightMm, top + heightMm);
    band.addText(QRectF(0, top, captionWidthMm, heightMm), caption, TextStyle().withSize(pointSize));
    // widthMm covers the caption too: with 40 of 100 for the caption, the value gets 60.
    return band.addVariable(QRectF(captionWidthMm, top, widthMm - captionWidthMm, heightMm), variable,
                            TextStyle().withSize(pointSize).withBold());
}

}  // namespace quorvel::reports
