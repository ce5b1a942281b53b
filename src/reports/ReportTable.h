#pragma once
// Tables of the reports laid out in code: columns side by side from the left margin, a framed header cell
// per column above the rows and a framed cell per column and row.
#include "reports/ReportLayout.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel::reports {

struct TableColumn
{
    QString field;           // the row's field; empty for a computed cell
    QString caption;         // header text
    double widthMm = 20;
    QString displayFormat;   // the field's own format when empty
    Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter;
    std::function<QVariant(const BandContext &)> value;     // computed cells
    std::function<bool(const BandContext &)> shadeIf;       // darkened on the rows where this holds
    std::optional<Aggregate> total;                          // printed in a totals row
};

// The table's width.
double tableWidth(const std::vector<TableColumn> &columns);

// The header cells (word-wrapped, bold, centred) into the section's column header and one cell per column
// into its data band. The text size applies to both.
void addTableColumns(DataSection &section, const std::vector<TableColumn> &columns, double headerHeightMm,
                     double rowHeightMm, double pointSize = 8);

// A row of totals under the columns into the band: the caption across the columns before the first total,
// the aggregate of each column that has one.
void addTableTotals(Band &band, const std::vector<TableColumn> &columns, const QString &caption, double top,
                    double heightMm, double pointSize = 8);

// "Caption value" lines: the caption at the left, the variable's value after it.
Element &addLabelledVariable(Band &band, double top, const QString &caption, const QString &variable,
                             double captionWidthMm, double widthMm, double heightMm = 5, double pointSize = 9);

}  // namespace quorvel::reports
