#pragma once

// The table of the consumption or a counter page as a file: semicolon-separated text in Windows-1251 with
// CR LF line ends, or an xlsx workbook whose value cells are texts.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::common {
class ClientDataset;
}

namespace quorvel::analysis {

struct TGridExport {
    QString Title, Consumer, Node;
    QStringList Labels;      // the visible columns
    QStringList Units;       // the workbook's row 5, by column
    QList<QStringList> Rows;  // display texts, the leading value first
};

// A cell as the export writes it: the grid's display text, numbers with the decimal comma whatever the
// program's locale (the separator Russian spreadsheet programs read beside ";").
QString GridExportCellText(const common::ClientDataset &ds, int row, int field);
// A file name for the export: the prefix and, when valid, the date as "yyyy-MM-dd" cut to `dateFormat`'s
// precision ("yyyy", "yyyy-MM", "yyyy-MM-dd", "yyyy-MM-dd_HH"); only letters, digits, "_" and "-".
QString GridExportFileName(const QString &prefix, const QDateTime &date, const QString &dateFormat);

// A field of a semicolon-separated line: quoted (quotes doubled) when it holds ";", a quote or a line break.
QString CsvField(const QString &text);
// The chosen name with the extension ".csv" (a missing or other extension replaced).
QString CsvFileName(const QString &chosen);
// Title, "Потребитель: " + consumer, node, labels and rows, each field followed by ";". Throws common::Error
// when the file cannot be written.
void SaveGridExportCsv(const TGridExport &table, const QString &fileName);
// Rows 1-3 title, consumer and node, row 4 the labels, row 5 the units, then the records. The workbook is
// written to a temporary file renamed over `fileName` (extension ".xlsx" added unless present) only when
// complete; a failure keeps the old file and raises common::Error. Returns the file written.
QString SaveGridExportWorkbook(const TGridExport &table, const QString &fileName);

}  // namespace quorvel::analysis
