/*
 * Builds and runs the sample editor window, where nodes are copied from a tree of the objects in
 * the database into a second tree that holds the sample. PrepareToShow fills the source tree and
 * loads the sample chosen in the main window; after that the arrow buttons, the area filter and
 * the file actions change the sample tree. ChangesNotSaved records whether there is something to
 * lose and drives the save question. StrFileNameEdit holds the file behind the sample and must be
 * set before the sample can be applied to the main window. The sample nodes share their data
 * objects with the source tree, which governs how the form is torn down.
 */
#include "report-prep/gui/SampleEditorForm.h"

#include "common/GasTreeFill.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/PanelLook.h"
#include "report-prep/SampleEditing.h"
#include "report-prep/SampleFiles.h"
#include "report-prep/gui/RepMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::report_prep::gui {

using common::TreeItem;

namespace {

constexpr quint32 kThemeColour = 7559487;

// Shows the wait cursor for the lifetime of a local variable, so an early return or an exception
// also restores it. Qt keeps override cursors on a stack, which makes nesting harmless as long as
// each push has its pop.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Only builds and wires the widgets; both trees stay empty until PrepareToShow. The database is
// kept by reference and the main form by pointer, so both must outlive this window. The main form
// is the Qt parent and also holds the editor in a unique_ptr: that member is destroyed before the
// parent deletes its remaining children, and a deleted child leaves its parent's list, so the
// editor is deleted once.
TSampleEditorForm::TSampleEditorForm(common::FirebirdDatabase &db, TMainForm *mainForm)
    : QDialog(mainForm), m_db(db), m_main(mainForm)
{
    setObjectName(QStringLiteral("TSampleEditorForm"));
    setWindowTitle(QStringLiteral("Создание\\Редактирование выборки"));
    auto *root = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Имя выборки:"), this));
    GroupCommentEdit = new QLineEdit(this);
    GroupCommentEdit->setMaxLength(22);
    top->addWidget(GroupCommentEdit, 1);
    btnOpenVib = new QPushButton(QStringLiteral("Открыть..."), this);
    btnOpenVib->setToolTip(QStringLiteral("Найти выборку для редактирования"));
    top->addWidget(btnOpenVib);
    chkAddDate = new QCheckBox(QStringLiteral("добавить дату к имени выборки при сохранении"), this);
    chkAddDate->setChecked(true);
    top->addWidget(chkAddDate);
    root->addLayout(top);

    auto *warning = new QLabel(QStringLiteral("Внимание! Выбрать возможно только приборы, поддерживающие протокол Lis200:"), this);
    warning->setObjectName(QStringLiteral("pnlWarning"));
    auto *warnRow = new QHBoxLayout;
    warnRow->addWidget(warning, 1);
    btnExcludedDevicesHelp = new QToolButton(this);
    btnExcludedDevicesHelp->setText(QStringLiteral("?"));
    // In this mode the arrow part opens the menu of excluded types, while the body of the button
    // still emits clicked and shows the explanation.
    btnExcludedDevicesHelp->setPopupMode(QToolButton::MenuButtonPopup);
    pmExcludeDevices = new QMenu(this);
    actExclusions = pmExcludeDevices->addAction(QStringLiteral("Исключения"));
    // Disabled because it serves as the menu's heading; RebuildExclusionMenu replaces its text. It
    // and the separator must stay the first two entries, as that method counts on their positions.
    actExclusions->setEnabled(false);
    pmExcludeDevices->addSeparator();
    btnExcludedDevicesHelp->setMenu(pmExcludeDevices);
    warnRow->addWidget(btnExcludedDevicesHelp);
    root->addLayout(warnRow);

    auto *trees = new QGridLayout;
    trees->addWidget(new QLabel(QStringLiteral("Доступные объекты:"), this), 0, 0);
    trees->addWidget(new QLabel(QStringLiteral("Выбранные объекты:"), this), 0, 2);
    tvSource = new common::gui::GasTreeWidget(this);
    tvTarget = new common::gui::GasTreeWidget(this);
    for (auto *tv : {tvSource, tvTarget}) {
        tv->setRootIsDecorated(true);
        tv->setMinimumSize(300, 380);
        tv->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    }
    trees->addWidget(tvSource, 1, 0);
    auto *arrows = new QVBoxLayout;
    btnRight = new QPushButton(QStringLiteral(">"), this);
    btnAllRight = new QPushButton(QStringLiteral(">>"), this);
    btnLeft = new QPushButton(QStringLiteral("<"), this);
    btnAllLeft = new QPushButton(QStringLiteral("<<"), this);
    arrows->addStretch();
    for (auto *b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        arrows->addWidget(b);
    arrows->addStretch();
    trees->addLayout(arrows, 1, 1);
    trees->addWidget(tvTarget, 1, 2);
    root->addLayout(trees, 1);

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Искать:"), this));
    SearchEdit = new QLineEdit(this);
    btnFind = new QPushButton(QStringLiteral("Найти"), this);
    btnFind->setEnabled(false);
    search->addWidget(SearchEdit, 1);
    search->addWidget(btnFind);
    root->addLayout(search);

    auto *filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Фильтр по номерам участков:"), this));
    FilterByAreaNumbersEdit = new QLineEdit(this);
    btnApplyFilter = new QPushButton(QStringLiteral("Применить фильтр"), this);
    btnApplyFilter->setEnabled(false);
    filter->addWidget(FilterByAreaNumbersEdit, 1);
    filter->addWidget(btnApplyFilter);
    root->addLayout(filter);
    HintLabel = new QLabel(QStringLiteral("Введите один или несколько номеров участков (редактируется в дереве \"Объекты\" "
                                          "\"Свойства->Комплекс\" поле \"Номер участка\"), через запятую. После нажатия "
                                          "[Применить фильтр] в правый список будут отобраны только узлы с указанными "
                                          "номерами участков. Внимание: фильтр игнорирует прежнее содержание выборки."),
                           this);
    HintLabel->setWordWrap(true);
    HintLabel->hide();
    root->addWidget(HintLabel);

    auto *bottom = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnNew = new QPushButton(QStringLiteral("Очистить"), this);
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bottom->addStretch();
    for (auto *b : {btnSave, btnNew, btnApply, btnClose})
        bottom->addWidget(b);
    root->addLayout(bottom);

    LoadAction = new QAction(QStringLiteral("Открыть..."), this);
    LoadAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    SaveAsAction = new QAction(QStringLiteral("Сохранить как..."), this);
    SaveAsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    NewAction = new QAction(QStringLiteral("Новая..."), this);
    NewAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    ApplyAction = new QAction(QStringLiteral("Применить"), this);
    ApplyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    // The actions sit in no menu, so they have to be added to the window itself for their
    // shortcuts to work.
    addActions({LoadAction, SaveAsAction, NewAction, ApplyAction});

    connect(LoadAction, &QAction::triggered, this, [this] { LoadActionExecute(); });
    connect(SaveAsAction, &QAction::triggered, this, [this] { SaveAsActionExecute(); });
    connect(NewAction, &QAction::triggered, this, [this] { NewActionExecute(); });
    connect(ApplyAction, &QAction::triggered, this, [this] { ApplyActionExecute(); });
    // These buttons trigger the actions rather than call the methods, so a click and the shortcut
    // take one path.
    connect(btnOpenVib, &QPushButton::clicked, LoadAction, &QAction::trigger);
    connect(btnSave, &QPushButton::clicked, SaveAsAction, &QAction::trigger);
    connect(btnApply, &QPushButton::clicked, ApplyAction, &QAction::trigger);
    // This button is not tied to NewAction: btnNewClick empties the form without the save question
    // that NewActionExecute asks.
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnRight, &QPushButton::clicked, this, [this] { btnRightClick(); });
    connect(btnAllRight, &QPushButton::clicked, this, [this] { btnAllRightClick(); });
    connect(btnLeft, &QPushButton::clicked, this, [this] { btnLeftClick(); });
    connect(btnAllLeft, &QPushButton::clicked, this, [this] { btnAllLeftClick(); });
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
    connect(btnApplyFilter, &QPushButton::clicked, this, [this] { btnApplyFilterClick(); });
    connect(btnExcludedDevicesHelp, &QToolButton::clicked, this, [this] { btnExcludedDevicesHelpClick(); });
    connect(tvSource, &QTreeWidget::itemSelectionChanged, this, [this] { tvSourceChange(); });
    connect(SearchEdit, &QLineEdit::textChanged, this, [this](const QString &t) {
        btnFind->setEnabled(!t.isEmpty());
        // Makes Enter press this button while its field is being edited; eventFilter takes the
        // default away once the field loses focus. The filter button below works the same way.
        btnFind->setDefault(true);
    });
    connect(FilterByAreaNumbersEdit, &QLineEdit::textChanged, this, [this](const QString &t) {
        btnApplyFilter->setEnabled(!t.isEmpty());
        btnApplyFilter->setDefault(true);
    });
    // textEdited fires only for the user's typing, not for setText, so showing the name of a
    // loaded sample does not mark it as changed. A typed name no longer belongs to the opened
    // file, hence the path is dropped and the sample must be saved before it can be applied.
    connect(GroupCommentEdit, &QLineEdit::textEdited, this, [this] {
        ChangesNotSaved = true;
        StrFileNameEdit.clear();
    });
    FilterByAreaNumbersEdit->installEventFilter(this);
    SearchEdit->installEventFilter(this);
    // Nothing is selected yet, so no selection signal has set the state of the copy button; this
    // call does.
    tvSourceChange();
    ChangesNotSaved = false;
}

// This body runs before the base class deletes the child widgets, so the sample tree can still be
// reached here.
TSampleEditorForm::~TSampleEditorForm()
{
    // The sample tree shares the source tree's objects: it must not release them.
    for (TreeItem *n : tvTarget->tree().allNodes())
        n->setData(nullptr);
}

// Shows the filter hint only while its field has the focus, and withdraws the default state of the
// two buttons when their fields lose it.
bool TSampleEditorForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FilterByAreaNumbersEdit && event->type() == QEvent::FocusIn)
        HintLabel->show();
    if (watched == FilterByAreaNumbersEdit && event->type() == QEvent::FocusOut) {
        HintLabel->hide();
        btnApplyFilter->setDefault(false);
    }
    if (watched == SearchEdit && event->type() == QEvent::FocusOut)
        btnFind->setDefault(false);
    // The event is passed on in every case, so the fields still do their own focus handling.
    return QDialog::eventFilter(watched, event);
}

// Shows a modal message and returns the pressed standard button as an int. The message texts mark
// line breaks with \r, which is turned into \n here. Afterwards the editor is activated again, so
// that it and not another window comes to the front.
int TSampleEditorForm::box(int icon, const QString &caption, const QString &text, int buttons)
{
    QMessageBox b(QMessageBox::Icon(icon), caption, QString(text).replace(u'\r', u'\n'),
                  QMessageBox::StandardButtons(buttons), this);
    const int answer = b.exec();
    activateWindow();
    return answer;
}

void TSampleEditorForm::ClearSample()
{
    tvTarget->tree().clear();
}

// Returns true when the editor is ready to be shown: either emptied, when the main window has no
// sample chosen, or with that sample loaded. A failed load and any std::exception, for example
// from the database, both come back as false.
bool TSampleEditorForm::PrepareToShow()
{
    WaitCursor wait;
    try {
        // The source tree is read from the database only while it is empty, so later openings
        // reuse it. It must be filled before the sample is loaded, because loading takes the
        // source tree as its input.
        if (!tvSource->tree().getFirstNode())
            common::FillGasTreeFromDB(m_db, tvSource->tree(), common::TNodeDeviceType::ndtAll);
        RebuildExclusionMenu();
        const QString chosen = m_main->ChosenSampleFile();
        if (chosen.isEmpty()) {
            NewActionExecute();
            return true;
        }
        StrFileNameEdit = chosen;
        SampleLoadHooks hooks;
        hooks.inform = [this](const QString &c, const QString &t) { box(QMessageBox::Information, c, t, QMessageBox::Ok); };
        hooks.loaded = [this] { m_main->IsReportBrokenByUser = false; };
        if (LoadSampleFile(chosen, tvSource->tree(), tvTarget->tree(), hooks)) {
            ChangesNotSaved = false;
            tvSource->tree().setTag(-1);
            return true;
        }
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

void TSampleEditorForm::RebuildExclusionMenu()
{
    // Entries 0 and 1 are the heading and the separator, so removal starts at 2: with three types
    // listed there are five actions, and 2, 3 and 4 go. The loop walks a copy of the list, so
    // removing actions does not shift the indexes.
    const auto actions = pmExcludeDevices->actions();
    for (int i = 2; i < actions.size(); ++i)
        pmExcludeDevices->removeAction(actions[i]);
    const QStringList types = ExcludedDeviceTypes(tvSource->tree());
    for (const QString &t : types)
        pmExcludeDevices->addAction(t);
    actExclusions->setText(ExcludedTypesCaption(types));
}

// The copy button follows the selection: MayEnterSample decides, and it is also asked when nothing
// is selected.
void TSampleEditorForm::tvSourceChange()
{
    btnRight->setEnabled(MayEnterSample(tvSource->tree().selected()));
}

// Copies the selected node, together with its path, into the sample, then sorts and prunes the
// sample and selects the copied node there.
void TSampleEditorForm::btnRightClick()
{
    const TreeItem *node = tvSource->tree().selected();
    if (!node)
        return;
    WaitCursor wait;
    auto &target = tvTarget->tree();
    target.BeginUpdateTree();
    TreeItem *copy = CopyNodeWithPath(node, target);
    target.alphaSort(true);
    copy->collapse(true);
    // Text and level are taken before pruning, because pruning may rework the tree and the pointer
    // to the copy is not used after it. The node is then looked up again by these two values, and
    // the first match wins; if pruning removed it, the selection is left alone.
    const QString text = copy->text();
    const int level = copy->level();
    ChangesNotSaved = true;
    PruneSampleTree(target);
    target.EndUpdateTree();
    for (TreeItem *n : target.allNodes())
        if (n->text() == text && n->level() == level) {
            target.setSelected(n);
            break;
        }
}

// Replaces the sample with the whole source tree. The old content is cleared first, so pressing
// the button twice does not double the nodes; everything is copied and PruneSampleTree then cuts
// the result down.
void TSampleEditorForm::btnAllRightClick()
{
    WaitCursor wait;
    auto &target = tvTarget->tree();
    target.BeginUpdateTree();
    ClearSample();
    for (int i = 0; i < tvSource->tree().topCount(); ++i)
        common::CopySubtree(tvSource->tree().topNode(i), &target, nullptr);
    for (int i = 0; i < target.topCount(); ++i)
        target.topNode(i)->collapse(true);
    if (target.getFirstNode())
        target.setTopItem(target.getFirstNode());
    ChangesNotSaved = true;
    PruneSampleTree(target);
    target.EndUpdateTree();
    target.setSelected(nullptr);
}

void TSampleEditorForm::btnLeftClick()
{
    TreeItem *node = tvTarget->tree().selected();
    if (!node)
        return;
    // The node must not be used after this call. The returned node becomes the new selection, so
    // repeated presses can go on removing.
    TreeItem *next = RemoveSampleNode(tvTarget->tree(), node);
    tvTarget->tree().setSelected(next);
    ChangesNotSaved = true;
}

// Empties only the tree: the name and the file path stay, and the sample counts as changed, unlike
// after btnNewClick.
void TSampleEditorForm::btnAllLeftClick()
{
    ClearSample();
    ChangesNotSaved = true;
}

// Searches on from the node after the selected one, so repeated presses step through the matches.
// When nothing is found there, or nothing follows the selection, the search starts again from the
// top: with matches at nodes 3 and 8 and node 8 selected, the next press goes to 3. Without a
// match the selection stays.
void TSampleEditorForm::btnFindClick()
{
    const QString text = SearchEdit->text();
    auto &tree = tvSource->tree();
    const TreeItem *selected = tree.selected();
    TreeItem *found = selected && selected->getNext() ? common::FindNextNodeContainingText(tree, text, selected->getNext())
                                                      : nullptr;
    if (!found)
        found = common::FindNextNodeContainingText(tree, text);
    if (found)
        tree.setSelected(found);
}

void TSampleEditorForm::btnApplyFilterClick()
{
    const QString text = FilterByAreaNumbersEdit->text().trimmed();
    // Writing the trimmed text back also updates the button through textChanged: a field of spaces
    // alone becomes empty, the button is disabled and the method ends below.
    FilterByAreaNumbersEdit->setText(text);
    if (text.isEmpty())
        return;
    const QString message = ApplyAreaFilter(m_db, text, tvSource->tree(), tvTarget->tree());
    // An empty message means success. The failure text is itself not empty, so it has to be tested
    // before the general case to be shown as a warning. After either message the changed flag is
    // left as it was.
    if (message == kAreaFilterFailedText) {
        box(QMessageBox::Warning, QString(), message, QMessageBox::Ok);
        return;
    }
    if (!message.isEmpty()) {
        box(QMessageBox::Information, QString(), message, QMessageBox::Ok);
        return;
    }
    ChangesNotSaved = true;
}

// Returns true only when the sample was written. A refusal by SampleSaveRefusal, or any answer but
// Yes to the overwrite question, returns false with the flag and the path untouched, and
// AskAndSaveActionExecute passes that on to its callers.
bool TSampleEditorForm::SaveAsActionExecute()
{
    const QString name = GroupCommentEdit->text();
    if (const auto refusal = SampleSaveRefusal(tvTarget->tree(), name)) {
        box(QMessageBox::Warning, refusal->caption, refusal->text, QMessageBox::Ok);
        return false;
    }
    // The file name depends on the date checkbox and the time, so the existence check must use
    // this computed path and not the typed name. The clock is used only when no now function is
    // set.
    const QString file = SampleFileNameFor(QuorvelXMLFolder(), name, chkAddDate->isChecked(),
                                           now ? now() : QDateTime::currentDateTime());
    if (QFileInfo::exists(file) &&
        box(QMessageBox::Question, QStringLiteral("Переписать выборку"),
            QStringLiteral("Выборка с таким именем уже создана - переписать?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    QDir().mkpath(QuorvelXMLFolder());
    const auto all = tvTarget->tree().allNodes();
    SaveSampleFile(file, QList<const TreeItem *>(all.begin(), all.end()), name);
    ChangesNotSaved = false;
    box(QMessageBox::NoIcon, QString(), QStringLiteral("Выборка создана"), QMessageBox::Ok);
    // The saved sample stays shown as if opened: "Применить" applies it, and the main window lists it now.
    StrFileNameEdit = file;
    ChangesNotSaved = false;
    m_main->RefreshGroupList();
    return true;
}

// Returns true when the caller may go on and drop the current sample: nothing was changed, the
// changes were given up with No, or they were saved. Cancel returns false, and so does Yes when
// the save itself is refused.
bool TSampleEditorForm::AskAndSaveActionExecute()
{
    if (!ChangesNotSaved)
        return true;
    const int answer = box(QMessageBox::Question, QStringLiteral("Редактирование выборки"),
                           QStringLiteral("Сохранить изменения?"),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No) {
        ChangesNotSaved = false;
        return true;
    }
    return SaveAsActionExecute();
}

void TSampleEditorForm::LoadActionExecute()
{
    if (!AskAndSaveActionExecute())
        return;
    const QString folder = QuorvelXMLFolder();
    // When chooseFile is set, it supplies the path in place of the dialog. An empty path means
    // that nothing was chosen, and the current sample stays.
    const QString file = chooseFile ? chooseFile(folder)
                                    : QFileDialog::getOpenFileName(this, QString(), folder,
                                                                   QStringLiteral("Выборки узлов учёта с эл.корректорами (*.xek)"));
    if (file.isEmpty())
        return;
    if (LoadSampleFile(file, tvSource->tree(), tvTarget->tree())) {
        // Only the last extension is cut off, so "a.b.xek" gives the name "a.b". The file name is
        // shown here.
        GroupCommentEdit->setText(QFileInfo(file).completeBaseName());
        StrFileNameEdit = file;
        ChangesNotSaved = false;
    } else {
        box(QMessageBox::Warning, QString(),
            QStringLiteral("Не удалось открыть выборку или операция прервана пользователем!\rПопробуйте проверить "
                           "свойства выборки и заново сохранить ее."),
            QMessageBox::Ok);
    }
}

void TSampleEditorForm::NewActionExecute()
{
    AskAndSaveActionExecute();
    GroupCommentEdit->clear();
    StrFileNameEdit.clear();
    ClearSample();
    ChangesNotSaved = false;
}

// Discards the sample at once, including unsaved changes, and puts the cursor in the name field
// for the next one.
void TSampleEditorForm::btnNewClick()
{
    GroupCommentEdit->clear();
    StrFileNameEdit.clear();
    ClearSample();
    ChangesNotSaved = false;
    GroupCommentEdit->setFocus();
    activateWindow();
}

// Hands the main window a file, not the tree, so a sample without a path is refused: one never
// saved, cleared, or with its name retyped since. The window is only hidden, which keeps the
// filled source tree for the next opening.
void TSampleEditorForm::ApplyActionExecute()
{
    if (StrFileNameEdit.isEmpty()) {
        box(QMessageBox::Warning, QString(), QStringLiteral("Допускается применить только сохраненную выборку!"),
            QMessageBox::Ok);
        return;
    }
    m_main->SelectSample(StrFileNameEdit);
    hide();
}

void TSampleEditorForm::btnExcludedDevicesHelpClick()
{
    box(QMessageBox::Information, QString(),
        QStringLiteral("Для приборов, не поддерживающих протокол Lis200,\rиспользуйте функцию \"Отчёт по прибору\"."),
        QMessageBox::Ok);
}

void TSampleEditorForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each show event clears the flag, so filling the sample before the window appears does not
    // lead to a save question on closing.
    ChangesNotSaved = false;
    common::SetColorTPanel(this, kThemeColour);
    common::DeleteQuorvelRBevelEdges(this);
}

// The close button ends up here too, through QDialog::close. Ignoring the event keeps the window
// open when the question is cancelled or the save does not go through.
void TSampleEditorForm::closeEvent(QCloseEvent *event)
{
    if (!AskAndSaveActionExecute()) {
        event->ignore();
        return;
    }
    event->accept();
    hide();
}

}  // namespace quorvel::report_prep::gui
