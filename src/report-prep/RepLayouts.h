#pragma once
// The layouts of the group reports ("S_Monthly", "S_MonthDaily", "S_MonthDaily4Exp", "S_Contingency",
// "S_DeviceRegister", "S_Disturbed", "S_DataFullness") over the data sets of their builders.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "common/ClientDataset.h"
#include "reports/ReportLayout.h"

namespace quorvel::report_prep {

QStringList GroupReportLayoutNames();

// The report of the layout over the rows (referenced: they must outlive the report) with the variables;
// RepeatHeader and PrintPageNumbers are read from them. Throws ReportError for an unknown name.
reports::Report BuildGroupReportLayout(const QString &layoutName, const common::ClientDataset &rows,
                                       const QVariantMap &variables);

}  // namespace quorvel::report_prep
