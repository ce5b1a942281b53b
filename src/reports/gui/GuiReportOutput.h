#pragma once

#include "reports/ReportOutput.h"

class QWidget;

namespace quorvel::reports {

// The interactive output: the preview window (modal, returns when closed) and the print dialog.
class GuiReportOutput : public ReportOutput
{
public:
    explicit GuiReportOutput(QWidget *parent = nullptr) : m_parent(parent) {}
    void preview(const PreparedReport &report) override;
    bool print(const PreparedReport &report) override;

private:
    QWidget *m_parent;
};

}  // namespace quorvel::reports
