#pragma once

// The dialog "Отчёты Lis200" of the analysis program: the LIS-200 report panel in a tool window, opened by
// the LIS-200 frame's "По прибору" for the device or virtual node selected in the object tree.

#include <QDialog>

#include <memory>

#include "analysis/ReportEasel.h"
#include "analysis/gui/Lis200ReportFrame.h"
#include "common/gui/ProgressForm.h"

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

// The progress window of a report's rows, centred on the lead window.
class TProgressFormReportProgress : public TReportProgress
{
public:
    explicit TProgressFormReportProgress(QWidget *lead = nullptr) : m_lead(lead) {}
    ~TProgressFormReportProgress() override { Finish(); }
    void Start(int steps, const QString &text) override;
    bool Step() override;
    void Finish() override;
    common::TProgressForm *form() const { return m_var.get(); }

private:
    QWidget *m_lead;
    common::ProgressFormVar m_var;
};

class TFormLis200Report : public QDialog {
    Q_OBJECT
public:
    explicit TFormLis200Report(TLis200ReportHost host, QWidget *parent = nullptr);

    bool PrepareToShow() { return frameLis200Report->PrepareToShow(); }
    // Sets the saved period to its mark, prepares the panel and shows the dialog modally.
    void ShowForSelection();

    TframeLis200Report *frameLis200Report;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

// The host of the analysis window: its connection, tree selection, gas-day start, units and the LIS-200
// frame's archive pickers; previews open in windows with the progress window over the main window.
TLis200ReportHost AnalysisLis200ReportHost(TQuorvel_DataAnForm &form);

// Creates the dialog (owned by the main window) and lets the LIS-200 frame's "По прибору" open it.
TFormLis200Report *InstallLis200ReportDialog(TQuorvel_DataAnForm &form);

}  // namespace quorvel::analysis::gui
