/*
 * Turns a report description into pages of placed items with their values resolved. Layouter walks
 * the title, page header, sections and summary in order, moving the cursor m_y down the page:
 * place() measures a band, lets ensureSpace() break the page and has emitBand() copy the elements
 * to the last page. A break closes the page with its footer before the next page gets its repeated
 * headers. Measuring and placing both evaluate a band's callbacks, so these must give the same
 * answer for the same context.
 */
#include "reports/PreparedReport.h"

#include "reports/DisplayFormat.h"

#include <QFontMetricsF>
#include <QImage>

namespace quorvel::reports {

// Pictures and charts are left out. A page index out of range throws, as pages.at() checks it.
QStringList PreparedReport::pageTexts(int page) const
{
    QStringList texts;
    for (const PlacedItem &item : pages.at(page).items)
        if (item.kind == Element::Kind::Text)
            texts.append(item.text);
    return texts;
}

namespace {

// Text is measured at the resolution PDF pages are written with, where hinting changes widths least.
constexpr double kMeasureDpi = 600;
// About 0.0423 mm, so 50 mm is some 1181 dots.
constexpr double kMmPerDot = 25.4 / kMeasureDpi;

QString pageNumbersText(int page, int count)
{
    return QStringLiteral("Страница %1 из %2").arg(page).arg(count);
}

// Height in mm the text needs when wrapped into the width.
double wrappedHeightMm(const QString &text, const TextStyle &style, double widthMm)
{
    // One image serves all calls, since only its resolution matters: 600 / 0.0254 gives 23622 dots
    // per metre. Measuring fonts needs an existing QGuiApplication.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        image.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return image;
    }();
    const QFontMetricsF metrics(style.font(), &device);
    // Padding comes off both sides. The floor of one dot keeps a column narrower than its padding
    // from getting a negative width.
    const double width = std::max(1.0, (widthMm - 2 * kTextPaddingMm) / kMmPerDot);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e9), int(style.alignment) | Qt::TextWordWrap, text);
    return bounds.height() * kMmPerDot + kTextPaddingMm;
}

// Lays out one report and is used once, since run() moves the result out. The report is held by
// reference and must live until run() returns.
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
        // The body ends where the footer starts: on a 297 mm page with a 10 mm bottom margin and a
        // 6 mm footer, at 281 mm.
        m_footerTop = size.height() - report.page.marginsMm.bottom() - footerHeight();
        m_footerWidth = size.width() - report.page.marginsMm.left() - report.page.marginsMm.right();
        // Bands outside the sections read the first section's source. Without sections this stays
        // null and counts as zero rows.
        if (!report.sections.empty())
            m_mainSource = report.sections.front().source.get();
    }

    PreparedReport run()
    {
        startPage();
        place(m_report.title, BandKind::Title, reportContext());
        place(m_report.pageHeader, BandKind::PageHeader, reportContext());
        // Set again after the title and the page header, so that they do not count as body when a
        // break is considered.
        m_pageBodyTop = m_y;
        for (const DataSection &section : m_report.sections)
            runSection(section);
        place(m_report.summary, BandKind::Summary, reportContext());
        // Closes the last page; the earlier ones were closed by newPage().
        finishPage();

        // Second pass: the page count is known now.
        const int count = m_out.pageCount();
        for (int p = 0; p < count; ++p)
            for (PlacedItem &item : m_out.pages[p].items)
                if (item.pageNumbers) {
                    item.text = pageNumbersText(p + 1, count);
                    item.value = item.text;
                }
        // A member is not moved by a plain return, so without std::move the pages would be copied.
        return std::move(m_out);
    }

private:
    static int rowsOf(const DataSource *source) { return source ? source->rowCount() : 0; }

    // Row -1 marks a band that belongs to no single row; the range from 0 to the row count spans
    // the whole source.
    BandContext reportContext() const { return BandContext(m_report, m_mainSource, -1, 0, rowsOf(m_mainSource)); }

    void runSection(const DataSection &section)
    {
        const DataSource *source = section.source.get();
        const int rows = rowsOf(source);
        const BandContext whole(m_report, source, -1, 0, rows);
        // Tested before the page break, so a skipped section leaves no empty page behind.
        if (section.printIf && !section.printIf(whole))
            return;
        // A page that holds nothing but headers is used as it is. The small tolerance absorbs
        // rounding in the summed heights.
        if (section.startOnNewPage && m_y > m_pageBodyTop + 1e-6)
            newPage();
        // The caption and the column header stay with the first row and its group headers.
        ensureSpace(bandHeight(section.header, whole) + bandHeight(section.columnHeader, whole)
                    + (rows > 0 ? rowWithHeadersHeight(section, 0, 0) : 0));
        place(section.header, BandKind::SectionHeader, whole);
        // Set only after the caption: if placing the caption broke the page, startPage() would
        // otherwise print this section's column header above it.
        m_section = &section;
        place(section.columnHeader, BandKind::ColumnHeader, whole);
        // What did not fit with the caption and the column header is taller than a page: it stays here.
        m_pageBodyTop = std::max(m_pageBodyTop, m_y);

        const int levels = int(section.groups.size());
        std::vector<QVariant> keys(levels);
        std::vector<int> starts(levels, 0);
        for (int row = 0; row < rows; ++row) {
            // Finds the outermost level whose key differs from the row before; the levels inside
            // it restart as well. For the keys (A,1), (A,2), (B,2) the second row gives 1 and the
            // third gives 0, although its inner key is unchanged. The value `levels` means that no
            // group starts here.
            int changed = levels;
            for (int level = 0; level < levels; ++level) {
                if (row == 0 || groupKey(section, level, row) != keys[level]) {
                    changed = level;
                    break;
                }
            }
            // Ended groups close from the inside out. Their context is the last row they held and
            // a range with an exclusive end: a group from row 3 that ends before row 7 gets row 6
            // and the range 3 to 7.
            if (row > 0)
                for (int level = levels - 1; level >= changed; --level)
                    place(section.groups[level].footer, BandKind::GroupFooter,
                          BandContext(m_report, source, row - 1, starts[level], row));
            // Must follow the footers, which still need the old start rows.
            for (int level = changed; level < levels; ++level) {
                keys[level] = groupKey(section, level, row);
                starts[level] = row;
            }
            if (changed < levels) {
                // The headers of the groups that start here stay with their first row.
                ensureSpace(rowWithHeadersHeight(section, row, changed));
                // Outer headers come first. The group's end is looked up ahead, so a header knows
                // its range before the rows are placed.
                for (int level = changed; level < levels; ++level)
                    place(section.groups[level].header, BandKind::GroupHeader,
                          BandContext(m_report, source, row, row, groupEnd(section, level, row, rows)));
            }
            // A data row gets the range of the whole source, not that of its group.
            place(section.masterData, BandKind::MasterData, BandContext(m_report, source, row, 0, rows));
        }
        // No further row follows to close the last groups, so their footers are placed here. An
        // empty source opened no groups.
        if (rows > 0)
            for (int level = levels - 1; level >= 0; --level)
                place(section.groups[level].footer, BandKind::GroupFooter,
                      BandContext(m_report, source, rows - 1, starts[level], rows));
        // Cleared before the section footer, so that a page break from here on does not repeat the
        // column header above the footer or the summary.
        m_section = nullptr;
        place(section.footer, BandKind::SectionFooter, whole);
    }

    // The height of a row with the headers of the groups from that level on.
    double rowWithHeadersHeight(const DataSection &section, int row, int fromLevel) const
    {
        const DataSource *source = section.source.get();
        const int rows = rowsOf(source);
        // Group footers are not counted, so they may move to the next page without the row.
        double h = bandHeight(section.masterData, BandContext(m_report, source, row, 0, rows));
        for (int level = fromLevel; level < int(section.groups.size()); ++level)
            h += bandHeight(section.groups[level].header,
                            BandContext(m_report, source, row, row, groupEnd(section, level, row, rows)));
        return h;
    }

    double footerHeight() const
    {
        double h = m_report.pageFooter.heightMm;
        // The built-in number line needs 6 mm, the 1 mm gap and 5 mm of text that finishPage()
        // uses. A 4 mm footer is raised to 6, a 10 mm one stays.
        if (m_report.printPageNumbers)
            h = std::max(h, 6.0);
        return h;
    }

    QVariant groupKey(const DataSection &section, int level, int row) const
    {
        const Group &g = section.groups[level];
        // The range is just this row, because the group's real range is itself worked out from the
        // keys. A key callback takes precedence over the field name.
        const BandContext context(m_report, section.source.get(), row, row, row + 1);
        return g.key ? g.key(context) : context.field(g.field);
    }

    // The end of the run of rows from `row` on with the same keys at this level and the levels above.
    int groupEnd(const DataSection &section, int level, int row, int rows) const
    {
        // Compares the outer keys too, so an equal inner key under a new outer key ends the run:
        // for (A,1), (A,1), (B,1) the inner group of row 0 ends at 2.
        int end = row + 1;
        for (; end < rows; ++end) {
            bool same = true;
            for (int l = 0; l <= level && same; ++l)
                same = groupKey(section, l, end) == groupKey(section, l, row);
            if (!same)
                break;
        }
        return end;
    }

    bool prints(const Band &band, const BandContext &context) const
    {
        // Measuring and placing both ask here, so a suppressed band takes no height and leaves no
        // gap.
        return !band.isEmpty() && (!band.printIf || band.printIf(context));
    }

    static QVariant elementValue(const Element &e, const BandContext &context)
    {
        return e.value ? e.value(context) : QVariant();
    }

    static QString elementFormat(const Element &e, const BandContext &context)
    {
        // The element's own format wins over the field's. A field name the source does not know
        // gives an empty format.
        if (!e.displayFormat.isEmpty() || e.fieldName.isEmpty() || !context.source())
            return e.displayFormat;
        const int index = context.source()->fieldIndex(e.fieldName);
        return index < 0 ? QString() : context.source()->displayFormat(index);
    }

    double bandHeight(const Band &band, const BandContext &context) const
    {
        if (!prints(band, context))
            return 0;
        double h = band.heightMm;
        if (!band.canGrow)
            return h;
        // The declared height is the minimum. A wrapped text that starts at 2 mm and needs 9 mm
        // makes a 6 mm band 11 mm high. Page numbers are passed over, as their text is not known
        // yet.
        for (const Element &e : band.elements) {
            if (e.kind != Element::Kind::Text || !e.style.wordWrap || e.pageNumbers)
                continue;
            const QString text = formatValue(elementValue(e, context), elementFormat(e, context));
            h = std::max(h, e.rectMm.top() + wrappedHeightMm(text, e.style, e.rectMm.width()));
        }
        return h;
    }

    void startPage()
    {
        m_out.pages.emplace_back();
        m_y = m_top;
        // On the first page run() places the page header itself, below the title.
        if (m_out.pages.size() > 1) {
            if (m_report.repeatHeader)
                place(m_report.pageHeader, BandKind::PageHeader, reportContext(), true);
            if (m_section) {
                const DataSource *source = m_section->source.get();
                place(m_section->columnHeader, BandKind::ColumnHeader,
                      BandContext(m_report, source, -1, 0, rowsOf(source)), true);
            }
        }
        m_pageBodyTop = m_y;
    }

    void finishPage()
    {
        const BandContext context = reportContext();
        // Drawn at the fixed footer position with its declared height, without growing, because
        // the constructor reserved just that space.
        if (prints(m_report.pageFooter, context))
            emitBand(m_report.pageFooter, BandKind::PageFooter, context, m_footerTop, m_report.pageFooter.heightMm,
                     false);
        if (!m_report.printPageNumbers)
            return;
        // A footer that has its own page number element replaces the built-in line.
        for (const Element &e : m_report.pageFooter.elements)
            if (e.pageNumbers)
                return;
        PlacedItem item;
        item.band = BandKind::PageFooter;
        item.rectMm = QRectF(m_left, m_footerTop + 1, m_footerWidth, 5);
        item.style.alignment = Qt::AlignRight | Qt::AlignVCenter;
        item.style.pointSize = 8;
        // The text stays empty until the second pass in run() finds this flag.
        item.pageNumbers = true;
        m_out.pages.back().items.push_back(item);
    }

    void newPage()
    {
        // The order matters: finishPage() writes to the last page, and startPage() appends a new
        // one.
        finishPage();
        startPage();
    }

    // A new page when the height no longer fits above the footer, unless the page holds nothing but its
    // headers yet (a band taller than a page is placed anyway).
    void ensureSpace(double height)
    {
        // With the footer at 281 mm and the cursor at 270, a band of 11 mm still fits and one of
        // 15 mm starts a new page.
        if (m_y + height > m_footerTop + 1e-6 && m_y > m_pageBodyTop + 1e-6)
            newPage();
    }

    void place(const Band &band, BandKind kind, const BandContext &context, bool repeated = false)
    {
        if (!prints(band, context))
            return;
        const double h = bandHeight(band, context);
        // Repeated headers are placed from within startPage(), where this check could start yet
        // another page. The title and the first page header have no body above them to break
        // after.
        if (!repeated && kind != BandKind::Title && kind != BandKind::PageHeader)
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
            // In a grown band, elements that reached the declared bottom are stretched to the new
            // one, so that neighbours end at the same edge. When 6 mm grows to 11, an element from
            // 0 to 6 ends at 11 and one from 0 to 3 keeps its size.
            if (band.canGrow && height > band.heightMm && qAbs(e.rectMm.bottom() - band.heightMm) < 0.01)
                r.setBottom(y + height);
            item.rectMm = r;
            if (e.kind == Element::Kind::Text) {
                if (e.pageNumbers) {
                    item.pageNumbers = true;
                } else {
                    item.value = elementValue(e, context);
                    item.displayFormat = elementFormat(e, context);
                    item.text = formatValue(item.value, item.displayFormat);
                }
                // Clears the shading of the placed copy; the report's own element keeps it for
                // other rows.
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
    const DataSource *m_mainSource = nullptr;
    const DataSection *m_section = nullptr;  // the section whose rows are being placed
    PreparedReport m_out;
    double m_left = 0;
    double m_top = 0;
    double m_footerTop = 0;
    double m_footerWidth = 0;
    // Where the next band starts, in mm from the top of the page.
    double m_y = 0;
    // The cursor position just below the page's headers; while m_y is still here, the page has no
    // body and is not broken.
    double m_pageBodyTop = 0;
};

}  // namespace

PreparedReport prepareReport(const Report &report)
{
    return Layouter(report).run();
}

}  // namespace quorvel::reports
