#pragma once
// The layouts of the LIS-200 reports, one per report template name ("LIS200_Hourly", "LIS100_Alarm" …).
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "analysis/ReportEaselData.h"
#include "reports/ReportLayout.h"

namespace quorvel::analysis {

// The names of the layouts.
QStringList Lis200ReportLayoutNames();

// The report of that layout over the data sets (referenced, not copied: they must outlive the report)
// with the variables. Throws ReportEaselError for an unknown name.
reports::Report BuildLis200ReportLayout(const QString &layoutName, const TReportDataMod &data,
                                        const QVariantMap &variables);

// The two signature blocks (supplier's and customer's representative, variables "SupPerson", "CustPerson",
// "CustDuty") side by side from `top`; the band grows to hold them.
void AddReportSignatures(reports::Band &b, double top, double width);

}  // namespace quorvel::analysis
