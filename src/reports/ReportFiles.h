#pragma once

#include "common/Error.h"
#include "reports/PreparedReport.h"

#include <QString>

namespace quorvel::reports {

enum class ReportFileFormat { Pdf, Xlsx, SpreadsheetXml };

class ReportFileError : public common::Error
{
public:
    using Error::Error;
};

// ".pdf", ".xlsx", ".xml".
QString fileSuffix(ReportFileFormat format);

// A file name made from any text: characters a file name cannot hold (slashes, control characters, and
// those other systems refuse: \ : * ? " < > |) become "_".
QString safeFileName(const QString &text);

// Writes the report in that format. The file is written under a temporary name in the target folder and
// renamed over an existing file only once complete, so a failed write leaves the old file as it was.
// Throws ReportFileError.
void saveReport(const PreparedReport &report, ReportFileFormat format, const QString &path);

}  // namespace quorvel::reports
