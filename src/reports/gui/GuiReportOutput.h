#pragma once

#include "reports/ReportOutput.h"

class QPrinter;
class QWidget;

namespace quorvel::reports {

// Prints the pages on the printer; a failure is shown in a message box and gives false.
bool printShowingErrors(const PreparedReport &report, QPrinter &printer);

// The print dialog for the report's pages, then printing; false when cancelled or printing failed.
bool printWithDialog(const PreparedReport &report, QWidget *parent);

// The interactive output: the preview window (modal, returns when closed) and the print dialog.
class GuiReportOutput : public ReportOutput
{
public:
    explicit GuiReportOutput(QWidget *parent = nullptr) : m_parent(parent) {}
    void preview(const PreparedReport &report) override;
    bool print(const PreparedReport &report) override;
    // The preview window's caption in place of the one made from the report's name.
    void setPreviewCaption(const QString &caption) { m_caption = caption; }

private:
    QWidget *m_parent;
    QString m_caption;
};

}  // namespace quorvel::reports
