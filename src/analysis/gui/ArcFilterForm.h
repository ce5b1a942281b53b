#pragma once

// "Фильтр архивов": the dialog in which the user ticks device events in the catalogue; confirming it narrows
// the interval, event and daily archives of the LIS-200 frame to the rows of those events.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel::analysis::gui {

class TFrmLis200;

class TArcFilterForm : public QDialog {
    Q_OBJECT
public:
    explicit TArcFilterForm(TFrmLis200 *frame);

    QTabWidget *PageControl1;
    QWidget *TabSheet1, *tsAllEvents;
    QLabel *Label1, *Label2, *pnlState;
    QTreeWidget *tvEventFilter, *tvAllEvents;
    QCheckBox *cbShowOnlyOccuredEvents, *cbActivateFilter;
    QPlainTextEdit *EventCodesMemo;
    QPushButton *btnOK, *btnCancel;
    // The ticked event codes.
    QStringList CodeList;
    // The last OK changed a table (and the dialog faded out).
    bool LastApplyChanged = false;

    // The codes of the ticked events; OK and the frame's filter items follow them.
    void TranslateTreeChecksToCodeList();
    void btnOKClick();
    void btnCancelClick();
    void cbActivateFilterClick() { TranslateTreeChecksToCodeList(); }
    // Rebuilds the working tree from the catalogue with the codes ticked; with "only occurred events" ticked
    // and a device selected, only the events found in the period stay.
    void cbShowOnlyOccuredEventsClick();
    // Applies the conditions to the three archives; true when one of them changed.
    bool ApplyArchiveEventFilter(bool active);
    // Unticks every event of the working tree.
    void UncheckAll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillCatalogue();
    void KeepOnlyOccurredEvents();
    TFrmLis200 *m_frame;
};

}  // namespace quorvel::analysis::gui
