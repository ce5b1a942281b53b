#pragma once

#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"

#include <QString>

namespace quorvel::reports {

// Where a builder sends a finished report. Builders never open a window: the GUI implementation shows the
// preview window and the print dialog, the headless one writes files and prints without asking.
class ReportOutput
{
public:
    virtual ~ReportOutput() = default;
    // Shows the pages; returns when the preview is closed.
    virtual void preview(const PreparedReport &report) = 0;
    // Prints the pages; false when nothing was printed (cancelled, no printer).
    virtual bool print(const PreparedReport &report) = 0;
    // Writes the report to a file, replacing an existing one without asking. Throws ReportFileError.
    virtual void saveToFile(const PreparedReport &report, ReportFileFormat format, const QString &path)
    {
        saveReport(report, format, path);
    }
};

// For programs without windows and for tests: a preview becomes a PDF named after the report in the
// preview folder (nothing when no folder is set); printing goes to the default printer, or to the PDF file
// given, without a dialog.
class HeadlessReportOutput : public ReportOutput
{
public:
    explicit HeadlessReportOutput(QString previewFolder = {}, QString printFile = {});
    void preview(const PreparedReport &report) override;
    bool print(const PreparedReport &report) override;

    // The file the last preview wrote.
    QString lastPreviewFile() const { return m_lastPreview; }

private:
    QString m_previewFolder;
    QString m_printFile;
    QString m_lastPreview;
};

}  // namespace quorvel::reports
