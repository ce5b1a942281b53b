/*
 * Builds the elements of report bands and evaluates what they print. The add methods for text
 * store a closure in the element instead of a value, and the closure runs later with a BandContext
 * that carries the report, the data source, the current row and the rows in scope. Fields,
 * variables and aggregates are therefore read while a band prints, so variables may be set after
 * the layout is built. A misspelt field name also surfaces only then, as a common::Error.
 */
#include "reports/ReportLayout.h"

#include "common/Error.h"


namespace quorvel::reports {

QSizeF PageSetup::pageSizeMm() const
{
    const QSizeF portrait = QPageSize::size(size, QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

QPageLayout PageSetup::pageLayout() const
{
    // The margins are zero because items are placed from the paper's corner; marginsMm has to be
    // applied when the bands are laid out, not by the paint device.
    return QPageLayout(QPageSize(size), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QFont TextStyle::font() const
{
    QFont f(fontFamily);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// The with... methods change this object and return it for chaining. To vary a shared style, copy
// it first, or its other users change too.
TextStyle &TextStyle::withFrame(Qt::Edges edges)
{
    frame = edges;
    return *this;
}

TextStyle &TextStyle::withAlignment(Qt::Alignment a)
{
    alignment = a;
    return *this;
}

TextStyle &TextStyle::withBold(bool on)
{
    bold = on;
    return *this;
}

TextStyle &TextStyle::withSize(double pt)
{
    pointSize = pt;
    return *this;
}

TextStyle &TextStyle::withWrap(bool on)
{
    wordWrap = on;
    return *this;
}

namespace {

// Returns a reference into band.elements, a vector, so it is good only until the next element is
// added to the same band. Finish adjusting one element before adding another.
Element &addTextElement(Band &band, const QRectF &rectMm, std::function<QVariant(const BandContext &)> value,
                        const TextStyle &style, const QString &displayFormat)
{
    Element e;
    e.kind = Element::Kind::Text;
    e.rectMm = rectMm;
    e.style = style;
    e.value = std::move(value);
    e.displayFormat = displayFormat;
    band.elements.push_back(std::move(e));
    return band.elements.back();
}

}  // namespace

Element &Band::addText(const QRectF &rectMm, const QString &text, const TextStyle &style)
{
    return addTextElement(*this, rectMm, [text](const BandContext &) { return QVariant(text); }, style, {});
}

Element &Band::addField(const QRectF &rectMm, const QString &field, const TextStyle &style,
                        const QString &displayFormat)
{
    Element &e = addTextElement(*this, rectMm, [field](const BandContext &c) { return c.field(field); }, style,
                                displayFormat);
    e.fieldName = field;
    return e;
}

Element &Band::addVariable(const QRectF &rectMm, const QString &name, const TextStyle &style,
                           const QString &displayFormat)
{
    return addTextElement(*this, rectMm, [name](const BandContext &c) { return c.variable(name); }, style,
                          displayFormat);
}

Element &Band::addAggregate(const QRectF &rectMm, Aggregate aggregate, const QString &field, const TextStyle &style,
                            const QString &displayFormat)
{
    Element &e = addTextElement(
        *this, rectMm, [aggregate, field](const BandContext &c) { return c.aggregate(aggregate, field); }, style,
        displayFormat);
    // A count is not a value of the field, so it must not inherit the field's display format:
    // counting a column shown as "0.000" should print 12, not 12.000.
    if (aggregate != Aggregate::Count)
        e.fieldName = field;
    return e;
}

Element &Band::addComputed(const QRectF &rectMm, std::function<QVariant(const BandContext &)> value,
                           const TextStyle &style, const QString &displayFormat)
{
    return addTextElement(*this, rectMm, std::move(value), style, displayFormat);
}

Element &Band::addPicture(const QRectF &rectMm, const QImage &picture)
{
    Element e;
    e.kind = Element::Kind::Picture;
    e.rectMm = rectMm;
    e.picture = picture;
    elements.push_back(std::move(e));
    return elements.back();
}

Element &Band::addChart(const QRectF &rectMm, std::shared_ptr<const ChartPainter> chart)
{
    Element e;
    e.kind = Element::Kind::Chart;
    e.rectMm = rectMm;
    e.chart = std::move(chart);
    elements.push_back(std::move(e));
    return elements.back();
}

Element &Band::addPageNumbers(const QRectF &rectMm, const TextStyle &style)
{
    // The value function stays empty, and calling an empty std::function throws, so code that
    // evaluates elements must test pageNumbers or the function itself first.
    Element &e = addTextElement(*this, rectMm, {}, style, {});
    e.pageNumbers = true;
    return e;
}

DataSection &Report::addSection(std::shared_ptr<const DataSource> source)
{
    sections.emplace_back();
    sections.back().source = std::move(source);
    return sections.back();
}

BandContext::BandContext(const Report &report, const DataSource *source, int row, int scopeBegin, int scopeEnd)
    : m_report(report), m_source(source), m_row(row), m_scopeBegin(scopeBegin), m_scopeEnd(scopeEnd)
{
}

namespace {

// A missing source is treated like an unknown name, so callers may use source() freely once this
// returns.
int requireField(const DataSource *source, const QString &name)
{
    const int index = source ? source->fieldIndex(name) : -1;
    if (index < 0)
        throw common::Error(QStringLiteral("Отчёт: нет поля \"%1\"").arg(name));
    return index;
}

}  // namespace

QVariant BandContext::field(const QString &name) const
{
    // The name is checked before the row, so an unknown field throws even in a band that has no
    // current row.
    const int index = requireField(source(), name);
    if (m_row < 0 || m_row >= source()->rowCount())
        return {};
    return source()->value(m_row, index);
}

QVariant BandContext::variable(const QString &name) const
{
    return m_report.variables.value(name);
}

// One pass over the scope, cut to the rows that exist. With a field, Null values are skipped;
// Count with an empty field name counts rows instead and needs no source. For the values 2, Null,
// 4, Count of the field is 2, Count without a field is 3, Sum is 6 and Avg is 3.
QVariant BandContext::aggregate(Aggregate aggregate, const QString &field) const
{
    const int index = aggregate == Aggregate::Count && field.isEmpty() ? -1 : requireField(source(), field);
    const int end = source() ? std::min(m_scopeEnd, source()->rowCount()) : 0;
    qlonglong count = 0;
    double sum = 0;
    QVariant best;
    for (int r = std::max(0, m_scopeBegin); r < end; ++r) {
        if (index < 0) {
            ++count;
            continue;
        }
        const QVariant v = source()->value(r, index);
        if (v.isNull() || !v.isValid())
            continue;
        ++count;
        if (aggregate == Aggregate::Sum || aggregate == Aggregate::Avg) {
            sum += v.toDouble();
        } else if (aggregate == Aggregate::Min || aggregate == Aggregate::Max) {
            // The first non-Null value seeds the result; later ones replace it only when strictly
            // smaller or larger, so values that cannot be compared leave it alone.
            if (!best.isValid()) {
                best = v;
                continue;
            }
            const auto order = QVariant::compare(v, best);
            if ((aggregate == Aggregate::Min && order == QPartialOrdering::Less)
                || (aggregate == Aggregate::Max && order == QPartialOrdering::Greater))
                best = v;
        }
    }
    switch (aggregate) {
    case Aggregate::Count:
        return count;
    case Aggregate::Sum:
        // Without a single non-Null value the sum is Null rather than 0, which keeps "no data"
        // apart from a real zero; Count does return 0.
        return count ? QVariant(sum) : QVariant();
    case Aggregate::Avg:
        return count ? QVariant(sum / double(count)) : QVariant();
    case Aggregate::Min:
    case Aggregate::Max:
        return best;
    }
    return {};
}

}  // namespace quorvel::reports
