#pragma once

// The layout of the MMS and Modbus reports: the firm, the title and period, the customer, device, meter and day
// start lines, a table over the report rows with a totals row, and the signatures.

#include "common/ClientDataset.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTable.h"

#include <QStringList>
#include <QVariantMap>

namespace quorvel::analysis {

// A column of the table; a number format ("#0.0000") prints the value with the decimal comma.
reports::TableColumn ReportColumn(const char *field, const QString &caption, double width,
                                  const char *format = "#0.0000",
                                  Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
// The column with a total in the totals row.
reports::TableColumn SummedColumn(reports::TableColumn c);

// The report over the rows (referenced: they must outlive the report). The totals row takes, in column order,
// the variables of `sumVariables` for the summed columns, then the sums of the rows.
reports::Report ArchiveReportLayout(const QString &name, const QString &title, const common::ClientDataset &rows,
                                    std::vector<reports::TableColumn> cols, const QStringList &sumVariables,
                                    const QVariantMap &variables);

}  // namespace quorvel::analysis
