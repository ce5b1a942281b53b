/*
 * Sends finished reports to files or a printer without any dialog, turning a preview into a PDF
 * through saveReport and a print job into a printReport call.
 */
#include "reports/ReportOutput.h"

#include "reports/ReportPainter.h"

#include <QDir>
#include <QPrinter>

namespace quorvel::reports {

HeadlessReportOutput::HeadlessReportOutput(QString previewFolder, QString printFile)
    : m_previewFolder(std::move(previewFolder)), m_printFile(std::move(printFile))
{
}

void HeadlessReportOutput::preview(const PreparedReport &report)
{
    if (m_previewFolder.isEmpty())
        return;
    QDir().mkpath(m_previewFolder);
    const QString name = safeFileName(report.name.isEmpty() ? QStringLiteral("Отчёт") : report.name);
    m_lastPreview = QDir(m_previewFolder).filePath(name + fileSuffix(ReportFileFormat::Pdf));
    saveReport(report, ReportFileFormat::Pdf, m_lastPreview);
}

bool HeadlessReportOutput::print(const PreparedReport &report)
{
    QPrinter printer(QPrinter::HighResolution);
    // With an output file the printer only produces a PDF, so no installed printer is needed and
    // the validity check applies just to the other case.
    if (!m_printFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_printFile);
    } else if (!printer.isValid()) {
        return false;
    }
    return printReport(report, printer);
}

}  // namespace quorvel::reports
