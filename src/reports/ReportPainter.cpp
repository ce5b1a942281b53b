/*
 * Draws prepared pages through one routine, paintPage, whatever the target: an image, a PDF or a
 * printer. Item positions are in millimetres from the paper's corner and are scaled by the
 * device's resolution, so each caller must set resolution and page layout before painting starts.
 * The PDF and print functions add the page breaks around it.
 */
#include "reports/ReportPainter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace quorvel::reports {

namespace {

QRectF toDevice(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.left() * dotsPerMm, mm.top() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

void paintFrame(QPainter &painter, const QRectF &r, const TextStyle &style, double dotsPerMm)
{
    if (!style.frame)
        return;
    // The line is at least one dot wide, so thin frames survive low resolutions: 0.2 mm is about
    // 4.7 dots at 600 dpi but only 0.76 at 96. Square caps fill the corners where two sides meet.
    painter.setPen(QPen(style.frameColor, std::max(1.0, style.frameWidthMm * dotsPerMm), Qt::SolidLine, Qt::SquareCap));
    if (style.frame & Qt::LeftEdge)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (style.frame & Qt::TopEdge)
        painter.drawLine(r.topLeft(), r.topRight());
    if (style.frame & Qt::RightEdge)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (style.frame & Qt::BottomEdge)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

void paintItem(QPainter &painter, const PlacedItem &item, double dotsPerMm)
{
    const QRectF r = toDevice(item.rectMm, dotsPerMm);
    switch (item.kind) {
    case Element::Kind::Text: {
        // Shading goes first and the frame last, so the background covers neither the text nor the
        // lines. Empty text still gets both, which keeps blank table cells visible.
        if (item.style.shading.isValid())
            painter.fillRect(r, item.style.shading);
        if (!item.text.isEmpty()) {
            painter.setFont(item.style.font());
            painter.setPen(item.style.color);
            const double pad = kTextPaddingMm * dotsPerMm;
            const QRectF inner = r.adjusted(pad, pad / 2, -pad, -pad / 2);
            const int flags = int(item.style.alignment) | (item.style.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
            painter.drawText(inner, flags, item.text);
        }
        paintFrame(painter, r, item.style, dotsPerMm);
        break;
    }
    case Element::Kind::Picture: {
        if (item.picture.isNull())
            break;
        // Scaled to the largest size that fits, then centred: a 200 x 100 picture in a 50 x 50
        // cell becomes 50 x 25 with 12.5 free above and below.
        QSizeF size = item.picture.size();
        size.scale(r.size(), Qt::KeepAspectRatio);
        const QRectF target(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.drawImage(target, item.picture);
        break;
    }
    case Element::Kind::Chart:
        if (item.chart) {
            // A chart may change pen, font or transform; saving the state keeps that from reaching
            // the items after it.
            painter.save();
            item.chart->paint(painter, r);
            painter.restore();
        }
        break;
    }
}

}  // namespace

void paintPage(QPainter &painter, const PreparedReport &report, int page)
{
    const double dotsPerMm = painter.device()->logicalDpiX() / 25.4;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const PlacedItem &item : report.pages.at(page).items)
        paintItem(painter, item, dotsPerMm);
    painter.restore();
}

QImage renderPage(const PreparedReport &report, int page, double dpi)
{
    const QSizeF mm = report.page.pageSizeMm();
    const double dotsPerMm = dpi / 25.4;
    QImage image(QSize(qRound(mm.width() * dotsPerMm), qRound(mm.height() * dotsPerMm)), QImage::Format_RGB32);
    // Must be set before the painter is used, because paintPage takes its scale from the image's
    // resolution. At 96 dpi an A4 page is 794 x 1123 pixels.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, report, page);
    return image;
}

bool writePdf(const PreparedReport &report, QIODevice &device)
{
    QPdfWriter writer(&device);
    writer.setPageLayout(report.page.pageLayout());
    writer.setTitle(report.name);
    writer.setCreator(QStringLiteral("Quorvel"));
    writer.setResolution(600);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int p = 0; p < report.pageCount(); ++p) {
        // begin() already opens the first page, so a break is needed only between pages.
        if (p > 0)
            writer.newPage();
        paintPage(painter, report, p);
    }
    return painter.end();
}

bool printReport(const PreparedReport &report, QPrinter &printer)
{
    // Puts the origin at the paper's corner instead of the printable area's, where the item
    // positions expect it.
    printer.setFullPage(true);
    printer.setPageLayout(report.page.pageLayout());
    printer.setDocName(report.name);
    int from = 1;
    int to = report.pageCount();
    // The range counts from 1 and is cut to the report: pages 3 to 20 of a 10-page report print 3
    // to 10. An unset last page means up to the end.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int p = from; p <= to; ++p) {
        if (p > from)
            printer.newPage();
        paintPage(painter, report, p - 1);
    }
    return painter.end();
}

}  // namespace quorvel::reports
