/*
 * Lets the user tick events in a tree and turns the ticks into row conditions for three archives.
 * A tree on a hidden page holds the whole catalogue and is filled by the constructor; the visible
 * tree is thrown away and rebuilt from it when the dialog is shown or the occurred-only box is
 * clicked. CodeList links the steps: TranslateTreeChecksToCodeList writes it from the ticks, a
 * rebuild reads it to restore them, and OK passes it on to the conditions. The visible tree is
 * changed in bulk only with its signals blocked, so the list has to be recomputed by an explicit
 * call afterwards.
 */
#include "analysis/gui/ArcFilterForm.h"

#include "analysis/ArcFilter.h"
#include "analysis/Lis200DataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "comm/Clock.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/WindowRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

// Stored under Qt::UserRole of an event node. A node without the mark gives 0 in toInt(), which is
// how the pruning tells the two apart.
constexpr int kOccurredMark = 12345;

// Copies texts and flags level by level but not the ticks: each copy starts unticked, and the
// ticks are restored from CodeList afterwards. The explicit check state is also what makes Qt draw
// a check box.
void copyTree(const QTreeWidgetItem *from, QTreeWidgetItem *to)
{
    for (int i = 0; i < from->childCount(); ++i) {
        auto *c = new QTreeWidgetItem(to, QStringList{from->child(i)->text(0)});
        c->setFlags(from->child(i)->flags());
        c->setCheckState(0, Qt::Unchecked);
        copyTree(from->child(i), c);
    }
}

}  // namespace

TArcFilterForm::TArcFilterForm(TFrmLis200 *frame) : QDialog(frame), m_frame(frame)
{
    setObjectName(QStringLiteral("ArcFilterForm"));
    setWindowTitle(QStringLiteral("Фильтр архивов"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(903, 665);
    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    TabSheet1 = new QWidget(PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("События"));
    auto *events = new QVBoxLayout(TabSheet1);
    Label2 = new QLabel(QStringLiteral("Выбранные события:"), TabSheet1);
    tvEventFilter = new QTreeWidget(TabSheet1);
    tvEventFilter->setObjectName(QStringLiteral("tvEventFilter"));
    tvEventFilter->setHeaderHidden(true);
    cbShowOnlyOccuredEvents = new QCheckBox(
        QStringLiteral("отображать в дереве только события, происходившие в указанном промежутке дат"), TabSheet1);
    cbActivateFilter = new QCheckBox(QStringLiteral("фильтровать «Интервальный архив», «Архив событий» и «Суточный "
                                                    "архив» по выбранным событиям"),
                                     TabSheet1);
    // Hidden but still read: while this box is ticked, OK is enabled only when at least one event
    // is chosen.
    cbActivateFilter->setChecked(true);
    cbActivateFilter->hide();
    Label1 = new QLabel(QStringLiteral("Коды выбранных событий:"), TabSheet1);
    EventCodesMemo = new QPlainTextEdit(TabSheet1);
    EventCodesMemo->setReadOnly(true);
    EventCodesMemo->setMaximumHeight(80);
    for (QWidget *w : std::initializer_list<QWidget *>{Label2, tvEventFilter, cbShowOnlyOccuredEvents, cbActivateFilter,
                                                       Label1, EventCodesMemo})
        events->addWidget(w, w == tvEventFilter ? 1 : 0);

    tsAllEvents = new QWidget(PageControl1);
    PageControl1->addTab(tsAllEvents, QStringLiteral("Все события"));
    tvAllEvents = new QTreeWidget(tsAllEvents);
    tvAllEvents->setHeaderHidden(true);
    (new QVBoxLayout(tsAllEvents))->addWidget(tvAllEvents);
    // The page is never offered to the user; its tree serves as the source that each rebuild
    // copies.
    PageControl1->setTabVisible(1, false);

    auto *buttons = new QHBoxLayout;
    pnlState = new QLabel(this);
    pnlState->setObjectName(QStringLiteral("pnlState"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(pnlState, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Has to follow the creation of both trees, the check boxes and pnlState, because filling the
    // catalogue ends with a first build of the visible tree, which uses all of them.
    fillCatalogue();
    connect(btnOK, &QPushButton::clicked, this, &TArcFilterForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TArcFilterForm::btnCancelClick);
    // The clicked signal comes from the user's clicks and not from setChecked(), so btnCancelClick
    // can reset a box without starting a rebuild.
    connect(cbActivateFilter, &QCheckBox::clicked, this, &TArcFilterForm::cbActivateFilterClick);
    connect(cbShowOnlyOccuredEvents, &QCheckBox::clicked, this, &TArcFilterForm::cbShowOnlyOccuredEventsClick);
    // Ticking a category changes its events too, so one click can arrive here several times. Each
    // call recomputes the whole list, and the last one leaves it complete.
    connect(tvEventFilter, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int) {
        if (!tvEventFilter->signalsBlocked())
            TranslateTreeChecksToCodeList();
    });
}

void TArcFilterForm::fillCatalogue()
{
    // Descriptions: the catalogue's own, else the error table's text of the code, else the category.
    QHash<QString, QString> tableError;
    // The error table only improves the texts. If reading it fails, the rows read so far are kept
    // and the remaining events fall back to their category's name.
    try {
        for (auto q = common::OpenIBQuery(&m_frame->Session.IBDatabase1,
                                          QStringLiteral("SELECT SOB, DESCRIPTION FROM TABLEERROR"));
             q && !q->eof(); q->next())
            tableError.insert(q->value(0).toString().trimmed(), q->value(1).toString().trimmed());
    } catch (const std::exception &) {
    }
    // Auto-tristate derives the state of the root and the categories from the nodes below and
    // passes a tick down to them. Events are leaves, so they drop the flag.
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
    auto *root = new QTreeWidgetItem(tvAllEvents, QStringList{QStringLiteral("Все категории")});
    root->setFlags(flags);
    for (const TEventCategory &c : ArchiveEventCatalogue()) {
        auto *category = new QTreeWidgetItem(root, QStringList{c.Name});
        category->setFlags(flags);
        for (const QString &code : c.Codes) {
            QString text = CatalogueEventDescription(code);
            if (text.isEmpty())
                text = tableError.value(code);
            if (text.isEmpty())
                text = c.Name;
            // The code must stay at the front of the text: it is cut back out of the first six
            // characters when the ticks are read, and rebuilds look codes up in this text.
            auto *event = new QTreeWidgetItem(category, QStringList{code + QLatin1Char(' ') + text});
            event->setFlags(flags & ~Qt::ItemIsAutoTristate);
        }
    }
    cbShowOnlyOccuredEventsClick();
}

// Rebuilds the list from the third level only, in tree order; the root and the categories count
// through their events. A code whose node is no longer in the visible tree drops out of the list
// here.
void TArcFilterForm::TranslateTreeChecksToCodeList()
{
    CodeList.clear();
    if (QTreeWidgetItem *root = tvEventFilter->topLevelItem(0))
        for (int c = 0; c < root->childCount(); ++c)
            for (int e = 0; e < root->child(c)->childCount(); ++e) {
                QTreeWidgetItem *event = root->child(c)->child(e);
                // A node reading "ABCDEF some text", for instance, gives "ABCDEF".
                if (event->checkState(0) == Qt::Checked)
                    CodeList << event->text(0).left(6);
            }
    EventCodesMemo->setPlainText(CodeList.join(QLatin1Char(',')));
    // With the filter box off, OK needs no codes; with it on, an empty list disables OK.
    btnOK->setEnabled(!cbActivateFilter->isChecked() || !CodeList.isEmpty());
    m_frame->pmArcFilterOn->setEnabled(!CodeList.isEmpty());
    m_frame->pmArcFilterOff->setEnabled(!CodeList.isEmpty());
}

// Signals are blocked so that the list is not recomputed for each node. CodeList therefore still
// holds the old codes on return, and the caller has to run TranslateTreeChecksToCodeList.
void TArcFilterForm::UncheckAll()
{
    tvEventFilter->blockSignals(true);
    if (QTreeWidgetItem *root = tvEventFilter->topLevelItem(0)) {
        root->setCheckState(0, Qt::Unchecked);
        for (int c = 0; c < root->childCount(); ++c)
            for (int e = 0; e < root->child(c)->childCount(); ++e)
                root->child(c)->child(e)->setCheckState(0, Qt::Unchecked);
    }
    tvEventFilter->blockSignals(false);
}

void TArcFilterForm::btnOKClick()
{
    common::SetWaitCursor();
    // Lets pending events through, so the window can repaint before the archives are reopened on
    // this same thread.
    QCoreApplication::processEvents();
    const bool on = cbActivateFilter->isChecked() && !CodeList.isEmpty();
    m_frame->btnArcFilter->setText(on ? QStringLiteral("Фильтр включен") : QStringLiteral("Фильтр выключен"));
    QFont f = m_frame->btnArcFilter->font();
    f.setBold(on);
    m_frame->btnArcFilter->setFont(f);
    QCoreApplication::processEvents();
    // Its destructor closes the dialog and restores the cursor on both ways out, including when
    // reopening an archive throws.
    struct Finally {
        TArcFilterForm *form;
        ~Finally()
        {
            form->setResult(QDialog::Accepted);
            // Only a real change gets the animated close, with 2500 converted by the frame's clock
            // if there is one; otherwise the dialog closes at once.
            if (form->LastApplyChanged)
                common::CloseFormAnimated(form, int(form->m_frame->clock ? form->m_frame->clock->realMs(2500) : 2500));
            else
                form->close();
            if (form->isVisible())
                form->done(QDialog::Accepted);
            common::SetDefaultCursor();
        }
    } finally{this};
    // Reset before the call: if it throws, the assignment below never happens and the closing code
    // must not see the result of an earlier OK.
    LastApplyChanged = false;
    LastApplyChanged = ApplyArchiveEventFilter(cbActivateFilter->isChecked());
}

// Builds one condition per archive and reopens only the archives whose condition differs from the
// stored one, using the period from the frame's pickers. With no device selected the new
// conditions are stored, but nothing is opened.
bool TArcFilterForm::ApplyArchiveEventFilter(bool active)
{
    TDM &dm = *m_frame->DM;
    TQuorvel_DataAnForm *form = m_frame->MainForm();
    common::TGasDevice *device = form ? SelectedDevice(form->tree()) : nullptr;
    const QDateTime d1 = m_frame->dtpArcDate1->dateTime(), d2 = m_frame->dtpArcDate2->dateTime();
    bool changed = false;
    // Text, active flag and codes are stored before reopen runs, so the data module already holds
    // the new filter while it opens the archive.
    auto apply = [&](QString &text, const QString &k, const std::function<void(qint64, qint16)> &reopen) {
        if (k == text)
            return;
        text = k;
        dm.EventFilterActive = active;
        dm.EventFilterCodes = CodeList;
        if (device)
            reopen(SelectedDeviceNum(form->tree()), SelectedFlowNum(form->tree()));
        changed = true;
    };
    apply(dm.IntervalFilterText, BuildEventFilterExpression(QStringLiteral("ISTAE"), true, active, CodeList),
          [&](qint64 dev, qint16 flow) { dm.OpenIntervalArc(dev, flow, d1, d2); });
    // Unlike the interval and daily archives, the event archive is opened by device alone, so the
    // flow number is ignored.
    apply(dm.EventFilterText, BuildEventFilterExpression(QStringLiteral("SysEvent"), false, active, CodeList),
          [&](qint64 dev, qint16) { dm.OpenEventArc(dev, d1, d2); });
    apply(dm.DailyFilterText, BuildEventFilterExpression(QStringLiteral("i.StAe"), true, active, CodeList),
          [&](qint64 dev, qint16 flow) { dm.OpenDailyArc(dev, flow, d1, d2); });
    return changed;
}

// Clears the choice but neither closes the dialog nor touches the archives.
void TArcFilterForm::btnCancelClick()
{
    UncheckAll();
    btnOK->setEnabled(false);
    QFont f = font();
    f.setBold(false);
    setFont(f);
    setWindowTitle(QStringLiteral("Фильтр выключен"));
    cbShowOnlyOccuredEvents->setChecked(false);
    TranslateTreeChecksToCodeList();
    // Repeated because the call above sets the button itself and would enable it if the filter box
    // were off.
    btnOK->setEnabled(false);
}

// Order matters: copy the catalogue, restore the ticks from CodeList, then prune, all before
// signals are unblocked. CodeList itself is not rewritten here.
void TArcFilterForm::cbShowOnlyOccuredEventsClick()
{
    common::SetWaitCursor();
    QCoreApplication::processEvents();
    tvEventFilter->blockSignals(true);
    tvEventFilter->clear();
    if (QTreeWidgetItem *catalogue = tvAllEvents->topLevelItem(0)) {
        auto *root = new QTreeWidgetItem(tvEventFilter, QStringList{catalogue->text(0)});
        root->setFlags(catalogue->flags());
        root->setCheckState(0, Qt::Unchecked);
        copyTree(catalogue, root);
        // The first node of each chosen code is ticked again.
        const QList<QTreeWidgetItem *> all = tvEventFilter->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
        for (const QString &code : CodeList)
            for (QTreeWidgetItem *item : all)
                if (item->text(0).contains(code, Qt::CaseInsensitive)) {
                    // Only a node with a grandparent is an event and gets the tick; its category
                    // and the root follow through auto-tristate.
                    if (item->parent() && item->parent()->parent())
                        item->setCheckState(0, Qt::Checked);
                    break;
                }
    }
    KeepOnlyOccurredEvents();
    tvEventFilter->blockSignals(false);
    tvEventFilter->collapseAll();
    if (QTreeWidgetItem *root = tvEventFilter->topLevelItem(0))
        root->setExpanded(true);
    common::SetDefaultCursor();
}

// Works in two passes: mark the events found in the database, then delete the unmarked ones. With
// the box off or no device selected the tree stays whole and the status line reports 0 records.
void TArcFilterForm::KeepOnlyOccurredEvents()
{
    TQuorvel_DataAnForm *form = m_frame->MainForm();
    common::TGasDevice *device = form ? SelectedDevice(form->tree()) : nullptr;
    int rows = 0;
    QElapsedTimer t;
    t.start();
    if (device && cbShowOnlyOccuredEvents->isChecked()) {
        const qint64 dev = device->DevNum;
        const QDateTime d1 = m_frame->dtpArcDate1->dateTime(), d2 = m_frame->dtpArcDate2->dateTime();
        QStringList texts;
        // UNION also removes codes that occur in more than one archive. SysStat stores its events
        // by another key, so they are translated to Sob through TableError. Device, start and end
        // are repeated once for each of the three SELECTs.
        auto q = common::OpenIBQuery(
            &m_frame->Session.IBDatabase1,
            QStringLiteral("SELECT DISTINCT StAE FROM Int260 WHERE DevNum = :pDevNum1 AND DevDate BETWEEN :pStart1 AND "
                           ":pStop1 UNION SELECT DISTINCT te.Sob FROM SysStat ss JOIN TableError te ON ss.SysEvent = "
                           "te.ErrCode WHERE ss.DevNum = :pDevNum2 AND ss.DevDate BETWEEN :pStart2 AND :pStop2 UNION "
                           "SELECT DISTINCT StAE FROM DailyValues WHERE DevNum = :pDevNum3 AND DevDate BETWEEN :pStart3 "
                           "AND :pStop3"),
            QVariantList{dev, d1, d2, dev, d1, d2, dev, d1, d2});
        for (; !q->eof(); q->next())
            if (!q->value(0).isNull())
                texts << q->value(0).toString().trimmed();
        rows = int(texts.size());
        const QList<QTreeWidgetItem *> all =
            tvEventFilter->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
        // Each code marks the first node whose text contains it. An empty code is skipped because
        // contains() is true for an empty string, so it would mark the first node of the list.
        for (const QString &text : texts)
            for (QTreeWidgetItem *item : all)
                if (!text.isEmpty() && item->text(0).contains(text, Qt::CaseInsensitive)) {
                    item->setData(0, Qt::UserRole, kOccurredMark);
                    break;
                }
        // Both loops run backwards so that a removal does not shift the indexes still to be
        // visited. A category left without events goes too.
        if (QTreeWidgetItem *root = tvEventFilter->topLevelItem(0))
            for (int c = root->childCount() - 1; c >= 0; --c) {
                QTreeWidgetItem *category = root->child(c);
                for (int e = category->childCount() - 1; e >= 0; --e)
                    if (category->child(e)->data(0, Qt::UserRole).toInt() != kOccurredMark)
                        delete category->takeChild(e);
                if (category->childCount() == 0)
                    delete root->takeChild(c);
            }
    }
    // Whole seconds by integer division: 2700 ms is shown as 2, 900 ms as 0.
    pnlState->setText(QStringLiteral("Рассчитано за ") + QString::number(t.elapsed() / 1000) +
                      QStringLiteral(" с. Записей: ") + QString::number(rows));
}

// Device and period may have changed since the last showing, so the tree is rebuilt first. The
// list is then recomputed from it, and expandAll comes last because the rebuild collapses the
// categories.
void TArcFilterForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    cbShowOnlyOccuredEventsClick();
    cbActivateFilterClick();
    tvEventFilter->expandAll();
}

}  // namespace quorvel::analysis::gui
