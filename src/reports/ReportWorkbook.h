#pragma once

#include "reports/PreparedReport.h"

#include <QString>
#include <QVariant>

#include <vector>

class QIODevice;

namespace quorvel::reports {

// A report's cells as one worksheet: the text items of all pages top to bottom, one row per line of items,
// one column per distinct left edge. Page footers and headers repeated after page breaks are left out.
// Numbers stay numbers (with their display format); everything else is the printed text.
struct SheetCell
{
    int row = 0;
    int column = 0;
    QVariant value;            // a number, or the text
    QString numberFormat;      // for numbers
    bool bold = false;
};

struct Sheet
{
    QString name;
    std::vector<SheetCell> cells;           // ordered by row, then column
    std::vector<double> columnWidthsMm;
};

Sheet sheetFromReport(const PreparedReport &report);

// The sheet as an xlsx workbook file. False with the library's message in `error` on failure.
bool writeXlsx(const Sheet &sheet, const QString &path, QString *error = nullptr);

// The sheet as an XML spreadsheet (SpreadsheetML 2003), UTF-8.
bool writeSpreadsheetXml(const Sheet &sheet, QIODevice &device);

}  // namespace quorvel::reports
