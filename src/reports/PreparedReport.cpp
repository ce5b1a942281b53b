#include "reports/PreparedReport.h"

#include "reports/DisplayFormat.h"

#include <QFontMetricsF>
#include <QImage>

namespace quorvel::reports {

QStringList PreparedReport::pageTexts(int page) const
{
    QStringList texts;
    for (const PlacedItem &item : pages.at(page).items)
        if (item.kind == Element::Kind::Text)
            texts.append(item.text);
    return texts;
}

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;
constexpr double kTextPaddingMm = 0.6;

QString pageNumbersText(int page, int count)
{
    return QStringLiteral("Страница %1 из %2").arg(page).arg(count);
}

// Height in mm the text needs when wrapped into the width.
double wrappedHeightMm(const QString &text, const TextStyle &style, double widthMm)
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(72 / 0.0254));
        image.setDotsPerMeterY(qRound(72 / 0.0254));
        return image;
    }();
    const QFontMetricsF metrics(style.font(), &device);
    const double widthPt = std::max(1.0, (widthMm - 2 * kTextPaddingMm) / kMmPerPoint);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, widthPt, 1e6), int(style.alignment) | Qt::TextWordWrap, text);
    return bounds.height() * kMmPerPoint + 2 * kTextPaddingMm;
}

class Layouter
{
public:
    explicit Layouter(const Report &report) : m_report(report)
    {
        m_out.name = report.name;
        m_out.page = report.page;
        const QSizeF size = report.page.pageSizeMm();
        m_left = report.page.marginsMm.left();
        m_top = report.page.marginsMm.top();
        m_footerTop = size.height() - report.page.marginsMm.bottom() - footerHeight();
        m_footerWidth = size.width() - report.page.marginsMm.left() - report.page.marginsMm.right();
    }

    PreparedReport run()
    {
        const DataSource *source = m_report.source.get();
        const int rows = source ? source->rowCount() : 0;
        startPage();
        place(m_report.title, BandKind::Title, BandContext(m_report, -1, 0, rows));

        m_inData = true;
        place(m_report.columnHeader, BandKind::ColumnHeader, BandContext(m_report, -1, 0, rows));
        const int levels = int(m_report.groups.size());
        std::vector<QVariant> keys(levels);
        std::vector<int> starts(levels, 0);
        for (int row = 0; row < rows; ++row) {
            int changed = levels;
            for (int level = 0; level < levels; ++level) {
                const QVariant key = groupKey(level, row);
                if (row == 0 || key != keys[level]) {
                    changed = level;
                    break;
                }
            }
            if (row > 0)
                for (int level = levels - 1; level >= changed; --level)
                    place(m_report.groups[level].footer, BandKind::GroupFooter,
                          BandContext(m_report, row - 1, starts[level], row));
            for (int level = changed; level < levels; ++level) {
                keys[level] = groupKey(level, row);
                starts[level] = row;
                const int end = groupEnd(level, row, rows);
                // A group header stays with the group's first row.
                const double keep = headersHeight(level, row, end) + bandHeight(m_report.masterData,
                                                                                   BandContext(m_report, row, 0, rows));
                ensureSpace(keep);
                place(m_report.groups[level].header, BandKind::GroupHeader, BandContext(m_report, row, row, end));
            }
            place(m_report.masterData, BandKind::MasterData, BandContext(m_report, row, 0, rows));
        }
        if (rows > 0)
            for (int level = levels - 1; level >= 0; --level)
                place(m_report.groups[level].footer, BandKind::GroupFooter,
                      BandContext(m_report, rows - 1, starts[level], rows));
        m_inData = false;
        place(m_report.summary, BandKind::Summary, BandContext(m_report, -1, 0, rows));
        finishPage();

        // Second pass: the page count is known now.
        const int count = m_out.pageCount();
        for (int p = 0; p < count; ++p)
            for (PlacedItem &item : m_out.pages[p].items)
                if (item.pageNumbers) {
                    item.text = pageNumbersText(p + 1, count);
                    item.value = item.text;
                }
        return std::move(m_out);
    }

private:
    double footerHeight() const
    {
        double h = m_report.pageFooter.heightMm;
        if (m_report.printPageNumbers)
            h = std::max(h, 6.0);
        return h;
    }

    QVariant groupKey(int level, int row) const
    {
        const Group &g = m_report.groups[level];
        const BandContext context(m_report, row, row, row + 1);
        return g.key ? g.key(context) : context.field(g.field);
    }

    int groupEnd(int level, int row, int rows) const
    {
        int end = row + 1;
        while (end < rows) {
            bool same = true;
            for (int l = 0; l <= level && same; ++l)
                same = groupKey(l, end) == groupKey(l, row);
            if (!same)
                break;
            ++end;
        }
        return end;
    }

    double headersHeight(int from, int row, int end) const
    {
        double h = 0;
        for (int level = from; level < int(m_report.groups.size()); ++level)
            h += bandHeight(m_report.groups[level].header, BandContext(m_report, row, row, end));
        return h;
    }

    bool prints(const Band &band, const BandContext &context) const
    {
        return !band.isEmpty() && (!band.printIf || band.printIf(context));
    }

    QVariant elementValue(const Element &e, const BandContext &context) const { return e.value ? e.value(context) : QVariant(); }

    QString elementFormat(const Element &e) const
    {
        if (!e.displayFormat.isEmpty() || e.fieldName.isEmpty() || !m_report.source)
            return e.displayFormat;
        const int index = m_report.source->fieldIndex(e.fieldName);
        return index < 0 ? QString() : m_report.source->displayFormat(index);
    }

    double bandHeight(const Band &band, const BandContext &context) const
    {
        if (!prints(band, context))
            return 0;
        double h = band.heightMm;
        if (!band.canGrow)
            return h;
        for (const Element &e : band.elements) {
            if (e.kind != Element::Kind::Text || !e.style.wordWrap || e.pageNumbers)
                continue;
            const QString text = formatValue(elementValue(e, context), elementFormat(e));
            h = std::max(h, e.rectMm.top() + wrappedHeightMm(text, e.style, e.rectMm.width()));
        }
        return h;
    }

    void startPage()
    {
        m_out.pages.emplace_back();
        m_y = m_top;
        const bool first = m_out.pages.size() == 1;
        const int rows = m_report.source ? m_report.source->rowCount() : 0;
        if (first || m_report.repeatHeader) {
            // On the first page the title comes first; the page header follows it.
            if (!first)
                place(m_report.pageHeader, BandKind::PageHeader, BandContext(m_report, -1, 0, rows), true);
        }
        if (!first && m_inData)
            place(m_report.columnHeader, BandKind::ColumnHeader, BandContext(m_report, -1, 0, rows), true);
        m_pageBodyTop = m_y;
    }

    void finishPage()
    {
        const int rows = m_report.source ? m_report.source->rowCount() : 0;
        const BandContext context(m_report, -1, 0, rows);
        const double y = m_footerTop;
        if (prints(m_report.pageFooter, context))
            emitBand(m_report.pageFooter, BandKind::PageFooter, context, y, m_report.pageFooter.heightMm, false);
        if (m_report.printPageNumbers) {
            bool has = false;
            for (const Element &e : m_report.pageFooter.elements)
                has = has || e.pageNumbers;
            if (!has) {
                PlacedItem item;
                item.band = BandKind::PageFooter;
                item.rectMm = QRectF(m_left, y + 1, m_footerWidth, 5);
                item.style.alignment = Qt::AlignRight | Qt::AlignVCenter;
                item.style.pointSize = 8;
                item.pageNumbers = true;
                m_out.pages.back().items.push_back(item);
            }
        }
    }

    void ensureSpace(double height)
    {
        if (m_y + height > m_footerTop + 1e-6 && m_y > m_pageBodyTop + 1e-6) {
            finishPage();
            startPage();
        }
    }

    void place(const Band &band, BandKind kind, const BandContext &context, bool repeated = false)
    {
        if (kind == BandKind::Title) {
            // The first page's page header is placed right after the title.
            placeOne(band, kind, context, repeated);
            const int rows = m_report.source ? m_report.source->rowCount() : 0;
            placeOne(m_report.pageHeader, BandKind::PageHeader, BandContext(m_report, -1, 0, rows), false);
            m_pageBodyTop = m_y;
            return;
        }
        placeOne(band, kind, context, repeated);
    }

    void placeOne(const Band &band, BandKind kind, const BandContext &context, bool repeated)
    {
        if (!prints(band, context))
            return;
        const double h = bandHeight(band, context);
        if (kind != BandKind::PageHeader && kind != BandKind::ColumnHeader && kind != BandKind::Title)
            ensureSpace(h);
        emitBand(band, kind, context, m_y, h, repeated);
        m_y += h;
    }

    void emitBand(const Band &band, BandKind kind, const BandContext &context, double y, double height, bool repeated)
    {
        PreparedPage &page = m_out.pages.back();
        for (const Element &e : band.elements) {
            PlacedItem item;
            item.kind = e.kind;
            item.band = kind;
            item.repeated = repeated;
            item.style = e.style;
            QRectF r = e.rectMm.translated(m_left, y);
            if (band.canGrow && height > band.heightMm && qAbs(e.rectMm.bottom() - band.heightMm) < 0.01)
                r.setBottom(y + height);
            item.rectMm = r;
            if (e.kind == Element::Kind::Text) {
                if (e.pageNumbers) {
                    item.pageNumbers = true;
                } else {
                    item.value = elementValue(e, context);
                    item.displayFormat = elementFormat(e);
                    item.text = formatValue(item.value, item.displayFormat);
                }
                if (e.shadeIf && !e.shadeIf(context))
                    item.style.shading = QColor();
            } else {
                item.picture = e.picture;
                item.chart = e.chart;
            }
            page.items.push_back(std::move(item));
        }
    }

    const Report &m_report;
    PreparedReport m_out;
    double m_left = 0;
    double m_top = 0;
    double m_footerTop = 0;
    double m_footerWidth = 0;
    double m_y = 0;
    double m_pageBodyTop = 0;
    bool m_inData = false;
};

}  // namespace

PreparedReport prepareReport(const Report &report)
{
    return Layouter(report).run();
}

}  // namespace quorvel::reports
