#pragma once

#include "reports/DataSource.h"
#include "reports/ReportLayout.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace quorvel::reports::test {

// The bytes of a file, empty when it cannot be read.
QByteArray readFile(const QString &path);

// The text of each page of a PDF file, through pdftotext (layout kept).
QStringList pdfPages(const QString &path);

using Cells = QMap<QPair<int, int>, QVariant>;  // (row, column) -> number (double) or text
Cells readXlsxCells(const QString &path);
Cells readSpreadsheetXmlCells(const QString &path);

// Hourly rows over whole gas days: GasDay (date), Moment ("dd.mm.yyyy hh:nn:ss"), P ("#0.0000"),
// Vr ("#0.0000"), Note (Cyrillic text "Строка NNN").
std::shared_ptr<TableSource> hourlyRows(int rows);

// A report over hourly rows with the band heights the tests count with: title 20 mm, page header 10 mm,
// column header 8 mm, rows 5 mm, summary 10 mm, page numbers (footer 6 mm), A4 portrait, margins 10 mm.
Report hourlyReport(std::shared_ptr<const DataSource> rows);

}  // namespace quorvel::reports::test
