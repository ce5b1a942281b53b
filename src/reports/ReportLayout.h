#pragma once

#include "reports/DataSource.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace quorvel::reports {

// Paper, orientation and margins in millimetres.
struct PageSetup
{
    QPageSize::PageSizeId size = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm{10, 10, 10, 10};

    QSizeF pageSizeMm() const;
    QPageLayout pageLayout() const;
};

inline const QString kReportFontFamily = QStringLiteral("DejaVu Sans");

struct TextStyle
{
    QString fontFamily = kReportFontFamily;
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    Qt::Edges frame;              // the sides that get a frame line
    double frameWidthMm = 0.2;
    QColor frameColor = Qt::black;
    QColor shading;               // background; invalid for none
    QColor color = Qt::black;

    QFont font() const;
    TextStyle &withFrame(Qt::Edges edges = Qt::Edges(Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge));
    TextStyle &withAlignment(Qt::Alignment a);
    TextStyle &withBold(bool on = true);
    TextStyle &withSize(double pt);
    TextStyle &withWrap(bool on = true);
};

// Space between a text cell's edges and its text: this on the left and right, half of it above and below.
inline constexpr double kTextPaddingMm = 0.6;

// The colour of darkened cells.
inline const QColor kShadingColor = QColor(0xD8, 0xD8, 0xD8);

enum class Aggregate { Sum, Avg, Min, Max, Count };

class BandContext;

// Draws a chart or other vector picture into a rectangle (device coordinates of the painter).
class ChartPainter
{
public:
    virtual ~ChartPainter() = default;
    virtual void paint(QPainter &painter, const QRectF &target) const = 0;
};

struct Element
{
    enum class Kind { Text, Picture, Chart };

    Kind kind = Kind::Text;
    QRectF rectMm;            // relative to the band's top-left corner at the left margin
    TextStyle style;
    // Text: the value printed, formatted with displayFormat (a field's own format when empty).
    std::function<QVariant(const BandContext &)> value;
    QString fieldName;        // set for a field cell: the format falls back to the field's display format
    QString displayFormat;
    bool pageNumbers = false; // "Страница N из M", filled once the page count is known
    std::function<bool(const BandContext &)> shadeIf;  // shading only on the rows where this holds
    QImage picture;           // Picture: drawn scaled into the rectangle, aspect kept
    std::shared_ptr<const ChartPainter> chart;  // Chart
};

struct Band
{
    double heightMm = 0;
    bool canGrow = false;     // grows to fit word-wrapped text; elements reaching the bottom grow with it
    std::vector<Element> elements;
    std::function<bool(const BandContext &)> printIf;

    bool isEmpty() const { return elements.empty() && heightMm <= 0; }

    Element &addText(const QRectF &rectMm, const QString &text, const TextStyle &style = {});
    Element &addField(const QRectF &rectMm, const QString &field, const TextStyle &style = {},
                      const QString &displayFormat = {});
    Element &addVariable(const QRectF &rectMm, const QString &name, const TextStyle &style = {},
                         const QString &displayFormat = {});
    // An aggregate of a field over the rows of the band's scope: a group's rows in its header and footer, the
    // section's rows in the section's bands, the first section's rows in the title and summary.
    Element &addAggregate(const QRectF &rectMm, Aggregate aggregate, const QString &field,
                          const TextStyle &style = {}, const QString &displayFormat = {});
    Element &addComputed(const QRectF &rectMm, std::function<QVariant(const BandContext &)> value,
                         const TextStyle &style = {}, const QString &displayFormat = {});
    Element &addPicture(const QRectF &rectMm, const QImage &picture);
    Element &addChart(const QRectF &rectMm, std::shared_ptr<const ChartPainter> chart);
    Element &addPageNumbers(const QRectF &rectMm, const TextStyle &style = {});
};

// A group: a header before and a footer after each run of rows with the same key (by default the value of
// `field`; `key` replaces it, e.g. the gas day of a moment).
struct Group
{
    QString field;
    std::function<QVariant(const BandContext &)> key;
    Band header;
    Band footer;
};

// Rows of one data source: a caption, the column header, groups and one data band per row, a footer.
struct DataSection
{
    std::shared_ptr<const DataSource> source;
    Band header;                     // once, before the first row (a caption)
    Band columnHeader;               // above the rows on every page the section runs over
    std::vector<Group> groups;       // outermost first
    Band masterData;                 // one per row
    Band footer;                     // once, after the last row; aggregates cover all the section's rows
    bool startOnNewPage = false;
    std::function<bool(const BandContext &)> printIf;  // the whole section is left out when this fails
};

// A report laid out in code: the title, then the data sections in order, then the summary.
struct Report
{
    QString name;                    // document title; the workbook's sheet name
    PageSetup page;
    QVariantMap variables;           // typed values; a missing or Null variable prints empty

    Band title;                      // once, at the top of the first page
    Band pageHeader;                 // every page, or the first only when repeatHeader is off
    std::deque<DataSection> sections;
    Band summary;                    // once, after the last section; aggregates cover the first section
    Band pageFooter;                 // at the bottom of every page
    bool repeatHeader = true;
    bool printPageNumbers = true;    // "Страница N из M" at the right of the page footer

    // A new section at the end; the reference stays valid while sections are added.
    DataSection &addSection(std::shared_ptr<const DataSource> source);
};

// What an element's value reads while a band prints.
class BandContext
{
public:
    BandContext(const Report &report, const DataSource *source, int row, int scopeBegin, int scopeEnd);

    const Report &report() const { return m_report; }
    const DataSource *source() const { return m_source; }
    // The current row (-1 outside the data bands) and the rows an aggregate covers [begin, end).
    int row() const { return m_row; }
    int scopeBegin() const { return m_scopeBegin; }
    int scopeEnd() const { return m_scopeEnd; }

    QVariant field(const QString &name) const;     // of the current row; Null without one
    QVariant variable(const QString &name) const;
    QVariant aggregate(Aggregate aggregate, const QString &field) const;

private:
    const Report &m_report;
    const DataSource *m_source;
    int m_row;
    int m_scopeBegin;
    int m_scopeEnd;
};

}  // namespace quorvel::reports
