/*
 * Shows a report in the modal preview or sends it to a printer, with the dialog path and the
 * direct path sharing one routine that reports failures.
 */
#include "reports/gui/GuiReportOutput.h"

#include "common/gui/MessageDlgCenter.h"
#include "reports/ReportPainter.h"
#include "reports/gui/ReportPreviewWindow.h"

#include <QPrintDialog>
#include <QPrinter>

namespace quorvel::reports {

void GuiReportOutput::preview(const PreparedReport &report)
{
    ReportPreviewWindow window(report, m_parent);
    if (!m_caption.isEmpty())
        window.setWindowTitle(m_caption);
    window.exec();
}

bool printShowingErrors(const PreparedReport &report, QPrinter &printer)
{
    if (printReport(report, printer))
        return true;
    common::MessageDlgCenter(QStringLiteral("Не удалось напечатать отчёт на принтере \"%1\"").arg(printer.printerName()),
                             common::MsgDlgType::Error, QMessageBox::Ok);
    return false;
}

bool printWithDialog(const PreparedReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog is built on this printer, so it opens with the report's own paper and
    // margins.
    printer.setPageLayout(report.page.pageLayout());
    printer.setDocName(report.name);
    QPrintDialog dialog(&printer, parent);
    // A report without pages still gets the range 1 to 1.
    dialog.setMinMax(1, std::max(1, report.pageCount()));
    // Cancelling stops here, so no error box appears.
    return dialog.exec() == QDialog::Accepted && printShowingErrors(report, printer);
}

bool GuiReportOutput::print(const PreparedReport &report)
{
    return printWithDialog(report, m_parent);
}

}  // namespace quorvel::reports
