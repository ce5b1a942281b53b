/*
 * Builds the controls that the family report panels share and hides from them which services the
 * program has lent. A derived panel reaches the host's callbacks through the protected accessors,
 * which give a fallback when a callback is unset. FillAnalysisReportHost supplies most of those
 * callbacks from the main window. A dialog takes its panel through hostPanel first and calls
 * finishShow afterwards, because finishShow works on the layout made there.
 */
#include "analysis/gui/FamilyReportPanel.h"

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Report.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/DatePicker.h"
#include "common/gui/PanelLook.h"
#include "reports/gui/GuiReportOutput.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDateTimeEdit>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

bool PlausibleReportDate(const QDateTime &d)
{
    // Both limits count as plausible, but the upper one is midnight at the start of its day:
    // 31.12.2100 00:00 passes and 31.12.2100 00:01 does not. A null date fails the isValid test.
    static const QDateTime lowest(QDate(1999, 12, 31), QTime(0, 0));
    static const QDateTime highest(QDate(2100, 12, 31), QTime(0, 0));
    return d.isValid() && d >= lowest && d <= highest;
}

TFamilyReportPanel::TFamilyReportPanel(const QString &name, const QString &setPeriodCaption, TFamilyReportHost host,
                                       QWidget *parent)
    : QFrame(parent), m_common(std::move(host))
{
    setObjectName(name);
    dtpReportStart = new common::TDatePicker(this);
    dtpReportStart->setObjectName(QStringLiteral("dtpReportStart"));
    dtpReportStop = new common::TDatePicker(this);
    dtpReportStop->setObjectName(QStringLiteral("dtpReportStop"));
    for (QDateTimeEdit *e : {dtpReportStart, dtpReportStop}) {
        e->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // The quotes keep "г." as literal text instead of format letters, so the picker reads like
        // "5 марта 2024 г.".
        e->setDisplayFormat(QStringLiteral("d MMMM yyyy 'г.'"));
        e->setCalendarPopup(true);
        e->setMinimumWidth(150);
    }
    btnRestoreMinMaxDates = new QToolButton(this);
    btnRestoreMinMaxDates->setObjectName(QStringLiteral("btnRestoreMinMaxDates"));
    btnRestoreMinMaxDates->setText(QStringLiteral("Возвратить пределы"));
    btnSetPeriod = new QPushButton(setPeriodCaption, this);
    btnSetPeriod->setObjectName(QStringLiteral("btnSetPeriod"));
    btn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    // Hidden by default; a host that wants the button must show it. Its click only emits
    // closeRequested, so the host decides what closing means.
    btn2->hide();

    pmPeriod = new QMenu(this);
    pmPeriod->setObjectName(QStringLiteral("pmPeriod"));
    // The position of a text is the number PeriodChosen receives, so the order here, the loop
    // bound and the derived panels' handling must change together.
    const char *const items[] = {"сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год"};
    for (int i = 0; i < 5; ++i)
        connect(pmPeriod->addAction(QString::fromUtf8(items[i])), &QAction::triggered, this, [this, i] { PeriodChosen(i); });
    pmPeriod->addSeparator();
    connect(btnSetPeriod, &QPushButton::clicked, this, [this] { pmPeriod->popup(QCursor::pos()); });
    connect(btn2, &QPushButton::clicked, this, &TFamilyReportPanel::closeRequested);
}

void TFamilyReportPanel::SetOnClick(QAbstractButton *button, QObject *context, const std::function<void()> &handler)
{
    // Removes every connection of the button's clicked signal, the constructor's included, so one
    // click runs one handler. The new connection ends when `context` is destroyed.
    disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    connect(button, &QAbstractButton::clicked, context, [handler] { handler(); });
}

common::TGasDevice *TFamilyReportPanel::selectedDevice() const
{
    // Null stands both for an unset callback and for no selection, so callers must test the
    // result.
    return m_common.selectedDevice ? m_common.selectedDevice() : nullptr;
}

QTime TFamilyReportPanel::gasDayStart() const { return m_common.gasDayStart ? m_common.gasDayStart() : QTime(0, 0); }

QDateTime TFamilyReportPanel::now() const { return m_common.now ? m_common.now() : QDateTime::currentDateTime(); }

reports::ReportOutput *TFamilyReportPanel::output() const { return m_common.output ? m_common.output() : nullptr; }

TReportProgress *TFamilyReportPanel::progress() const { return m_common.progress ? m_common.progress() : nullptr; }

void TFamilyReportPanel::showError(const QString &caption, const QString &text) const
{
    if (m_common.showError)
        m_common.showError(caption, text);
}

bool TFamilyReportPanel::archiveDates(QDateTime &first, QDateTime &last) const
{
    // False when the callback is unset or declines; with it unset, both dates keep the caller's
    // values.
    return m_common.archiveDates && m_common.archiveDates(first, last);
}

// A failed refresh is dropped on purpose of the empty catch: the panel goes on with the member
// list the device has, and the cursor is still restored.
void TFamilyReportPanel::refreshSelectedDevice()
{
    common::SetWaitCursor();
    if (common::TGasDevice *device = selectedDevice(); device && m_common.refreshDevice)
        try {
            m_common.refreshDevice(*device);
        } catch (const std::exception &) {
        }
    common::SetDefaultCursor();
}

void TFamilyReportPanel::ShowReportRange()
{
    // Only the start picker is silenced, so its listeners do not react while the stop picker still
    // holds the old period.
    const QSignalBlocker block(dtpReportStart);
    // With DayBound 10:00, a first record at 02.03.2024 10:00 becomes 02.03 00:00 and then 01.03
    // 23:59:59. A last record at 05.03.2024 10:00 gives 05.03 09:59:59.
    dtpReportStart->setDateTime(MinReportDate.addMSecs(-qint64(DayBound.msecsSinceStartOfDay())).addSecs(-1));
    dtpReportStop->setDateTime(MaxReportDate.addSecs(-1));
}

TFamilyReportDialog::TFamilyReportDialog(const QString &name, const QString &caption, QWidget *parent) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setWindowFlag(Qt::Tool);
}

// Call it once per dialog, since a widget takes one layout. The fixed size constraint makes the
// dialog follow the panel's size hint and stops the user from resizing it.
void TFamilyReportDialog::hostPanel(TFamilyReportPanel *panel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(panel, &TFamilyReportPanel::closeRequested, this, &QDialog::close);
}

void TFamilyReportDialog::finishShow()
{
    common::SetColorTPanel(this, 7559487);
    common::DeleteQuorvelRBevelEdges(this);
    // The layout is recomputed after the look has changed, so adjustSize uses the new hints.
    // Without hostPanel before it, layout() would be null here.
    layout()->activate();
    adjustSize();
}

// The callbacks keep a plain pointer to the form, so the form must outlive the host and its
// copies. `showError` and `now` are left as the caller set them.
void FillAnalysisReportHost(TFamilyReportHost &host, TQuorvel_DataAnForm &form,
                            std::function<common::TGasDevice *()> selectedDevice, TArchivePickers pickers)
{
    TQuorvel_DataAnForm *f = &form;
    // Shared pointers, because the callbacks own these objects and std::function must be copyable:
    // copies of the host use the same output and progress.
    auto output = std::make_shared<reports::GuiReportOutput>(f);
    auto progress = std::make_shared<TProgressFormReportProgress>(f);
    host.selectedDevice = std::move(selectedDevice);
    host.gasDayStart = [f] {
        try {
            return f->GasDayStart();
        } catch (const std::exception &) {
            // If the gas-day start cannot be read, the panel works with days that begin at
            // midnight.
            return QTime(0, 0);
        }
    };
    host.archiveDates = [pickers = std::move(pickers)](QDateTime &first, QDateTime &last) {
        // The pickers are asked for at each call, so a frame created after the host was filled is
        // still found. If one is missing, the dates stay untouched.
        const auto [start, end] = pickers();
        if (!start || !end)
            return false;
        first = start->dateTime();
        last = end->dateTime();
        return true;
    };
    host.refreshDevice = [f](common::TGasDevice &device) {
        FillDevList(f->session().IBDatabase1, device, true, StoredUnits());
    };
    host.output = [output] { return output.get(); };
    host.progress = [progress] { return progress.get(); };
}

}  // namespace quorvel::analysis::gui
