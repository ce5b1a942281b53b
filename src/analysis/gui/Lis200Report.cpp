/*
 * Connects the LIS-200 report panel to the analysis window, with a dialog around it and a progress
 * form for the running report. InstallLis200ReportDialog puts a handler into the LIS-200 frame; it
 * resets the saved period, prepares the panel and runs the dialog modally, and the show event then
 * fills the list and the pickers. The panel reaches the main window through host functions that
 * hold a plain pointer to it, so the window must outlive the dialog.
 */
#include "analysis/gui/Lis200Report.h"

#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisTree.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/gui/PanelLook.h"
#include "reports/gui/GuiReportOutput.h"

#include <QDateTimeEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

void TProgressFormReportProgress::Start(int steps, const QString &text)
{
    common::ProgressFormInitialize(m_var, true, steps, 1, text, QString(), true);
    // A window's geometry is in screen coordinates, so the lead has to be a top-level window. A
    // lead centre of (599, 399) and a form of 300 x 100 give the position (450, 350).
    if (m_lead && m_var)
        m_var->move(m_lead->geometry().center() - m_var->rect().center());
}

bool TProgressFormReportProgress::Step() { return common::ProgressFormStepIt(m_var); }

void TProgressFormReportProgress::Finish()
{
    // The destructor comes here too, even when no form was ever opened.
    if (m_var)
        common::ProgressFormQuit(m_var);
}

TFormLis200Report::TFormLis200Report(TLis200ReportHost host, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLis200Report"));
    setWindowTitle(QStringLiteral("Отчёты Lis200"));
    setWindowFlag(Qt::Tool);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frameLis200Report = new TframeLis200Report(std::move(host), this);
    layout->addWidget(frameLis200Report);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(frameLis200Report, &TframeLis200Report::closeRequested, this, &QDialog::close);
}

void TFormLis200Report::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// The index is set by hand because lvReportTypeClick leaves it alone when no device is selected.
// FrameShow comes later, rebuilds the list and drops the selection, but ReportTypeIndex stays at
// kind 1, which is what the button then uses.
void TFormLis200Report::FormShow()
{
    TframeLis200Report *f = frameLis200Report;
    f->RestoreMinMaxDates();
    // The list of the device before the first showing too: kind 1 is made current with its description.
    f->RefreshListView();
    if (f->lvReportType->count() > 0) {
        f->lvReportType->setCurrentRow(0);
        f->ReportTypeIndex = rtInterval;
        f->lvReportTypeClick();
    }
    common::SetColorTPanel(this, 7559487);
    common::DeleteQuorvelRBevelEdges(this);
    f->FrameShow();
    // The theme's fonts and frames change the content's size.
    layout()->activate();
    adjustSize();
}

void TFormLis200Report::ShowForSelection()
{
    frameLis200Report->TempMinReportDate = TframeLis200Report::NoSavedPeriod();
    frameLis200Report->TempMaxReportDate = TframeLis200Report::NoSavedPeriod();
    if (PrepareToShow())
        exec();
}

TLis200ReportHost AnalysisLis200ReportHost(TQuorvel_DataAnForm &form)
{
    TQuorvel_DataAnForm *f = &form;
    // The lambdas share ownership of both objects, so the raw pointers they hand out stay valid as
    // long as a copy of the host exists.
    auto output = std::make_shared<reports::GuiReportOutput>(f);
    auto progress = std::make_shared<TProgressFormReportProgress>(f);
    TLis200ReportHost host;
    host.database = [f] { return &f->session().IBDatabase1; };
    host.selectedDevice = [f] { return SelectedDevice(f->tree()); };
    host.gasDayStart = [f] {
        try {
            return f->GasDayStart();
        } catch (const std::exception &) {
            return QTime(0, 0);
        }
    };
    host.units = [] { return StoredUnits(); };
    host.archiveDates = [f](QDateTime &first, QDateTime &last) {
        if (!f->FrameLis200)
            return false;
        first = f->FrameLis200->dtpArcDate1->dateTime();
        last = f->FrameLis200->dtpArcDate2->dateTime();
        return true;
    };
    host.output = [output] { return output.get(); };
    host.progress = [progress] { return progress.get(); };
    host.showError = [f](const QString &text) { f->ApplicationEvents1Exception(common::Error(text)); };
    return host;
}

TFormLis200Report *InstallLis200ReportDialog(TQuorvel_DataAnForm &form)
{
    auto *dialog = new TFormLis200Report(AnalysisLis200ReportHost(form), &form);
    // The handler can only be registered once the LIS-200 frame exists.
    if (form.FrameLis200)
        form.FrameLis200->handlers.insert(QStringLiteral("actReportForNode"), [dialog] { dialog->ShowForSelection(); });
    return dialog;
}

}  // namespace quorvel::analysis::gui
