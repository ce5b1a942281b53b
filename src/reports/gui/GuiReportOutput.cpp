#include "reports/gui/GuiReportOutput.h"

#include "reports/ReportPainter.h"
#include "reports/gui/ReportPreviewWindow.h"

#include <QPrintDialog>
#include <QPrinter>

namespace quorvel::reports {

void GuiReportOutput::preview(const PreparedReport &report)
{
    ReportPreviewWindow window(report, m_parent);
    window.exec();
}

bool GuiReportOutput::print(const PreparedReport &report)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report.page.pageLayout());
    printer.setDocName(report.name);
    QPrintDialog dialog(&printer, m_parent);
    dialog.setMinMax(1, std::max(1, report.pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return printReport(report, printer);
}

}  // namespace quorvel::reports
