#pragma once

#include "reports/ReportLayout.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel::reports {

enum class BandKind {
    Title,
    PageHeader,
    SectionHeader,
    ColumnHeader,
    GroupHeader,
    MasterData,
    GroupFooter,
    SectionFooter,
    Summary,
    PageFooter
};

// One element placed on a page, its value resolved.
struct PlacedItem
{
    Element::Kind kind = Element::Kind::Text;
    QRectF rectMm;            // page coordinates
    BandKind band = BandKind::MasterData;
    bool repeated = false;    // a page or column header printed again after a page break
    bool pageNumbers = false; // "Страница N из M"
    TextStyle style;
    QString text;
    QVariant value;
    QString displayFormat;
    QImage picture;
    std::shared_ptr<const ChartPainter> chart;
};

struct PreparedPage
{
    std::vector<PlacedItem> items;
};

// The pages of a report, ready for any output.
struct PreparedReport
{
    QString name;
    PageSetup page;
    std::vector<PreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    // The texts of a page in placing order (for logs and checks).
    QStringList pageTexts(int page) const;
};

// Lays the report out on pages: bands in order, page breaks where a band no longer fits above the page
// footer, headers repeated, then "Страница N из M" filled in once the page count is known.
PreparedReport prepareReport(const Report &report);

}  // namespace quorvel::reports
