/*
 * Shows a modal dialog in which objects move between a tree of available ones and a tree of chosen
 * ones, and hands the choice back as number lists. TDoubleQuorvelTree owns the dialog and gives it
 * a pointer back to itself. Edit runs the dialog; its show event queues InitializeTreesSwiftly,
 * which fills the trees from the database and the input list, and after the dialog closes the
 * chosen tree is turned into the output lists. The chosen nodes share the source tree's objects,
 * so the chosen tree has to be emptied while the source tree still exists.
 */
#include "transfer/gui/DoubleTreeForm.h"

#include "common/FirebirdDatabase.h"
#include "common/GasTreeFill.h"
#include "common/gui/GasTreeWidget.h"
#include "transfer/TransferProgram.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel::transfer {

namespace {

// The button is made without a parent; the layout it is added to hands it to the dialog, which
// then deletes it.
QPushButton *button(const QString &caption, const char *name)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    return b;
}

common::gui::GasTreeWidget *tree(const char *name)
{
    auto *t = new common::gui::GasTreeWidget;
    t->setObjectName(QLatin1String(name));
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    return t;
}

}  // namespace

TDoubleTreeGUIForm::TDoubleTreeGUIForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DoubleTreeGUIForm"));
    setWindowTitle(QStringLiteral("Выбрать объекты учёта"));
    tvSource = tree("tvSource");
    tvTarget = tree("tvTarget");
    btnRight = button(QStringLiteral(">"), "btnRight");
    btnAllRight = button(QStringLiteral(">>"), "btnAllRight");
    btnLeft = button(QStringLiteral("<"), "btnLeft");
    btnAllLeft = button(QStringLiteral("<<"), "btnAllLeft");
    SearchEdit = new QLineEdit;
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    FindBtn = button(QStringLiteral("Найти"), "FindBtn");
    btnOK = button(QStringLiteral("Применить"), "btnOK");
    btnOK->setDefault(true);
    btnCancel = button(QStringLiteral("Отмена"), "btnCancel");

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral(" Доступные объекты:")));
    left->addWidget(tvSource, 1);
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Искать:")));
    search->addWidget(SearchEdit, 1);
    search->addWidget(FindBtn);
    left->addLayout(search);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton *b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        moves->addWidget(b);
    moves->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Выбранные объекты:")));
    right->addWidget(tvTarget, 1);
    auto *trees = new QHBoxLayout;
    trees->addLayout(left, 1);
    trees->addLayout(moves);
    trees->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(trees, 1);
    layout->addLayout(buttons);
    resize(760, 520);
    // Freezes the dialog at the 760 by 520 just set by resize, so the two calls must stay in this
    // order.
    setFixedSize(size());

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRight, &QPushButton::clicked, this, [this] {
        if (const common::TreeItem *node = tvSource->tree().selected()) {
            CopyToChosenTree(node, tvTarget->tree());
            tvTarget->horizontalScrollBar()->setValue(0);
        }
    });
    connect(btnAllRight, &QPushButton::clicked, this, [this] {
        // The whole dialog is off during the copy, so no further move can be clicked until both
        // trees are settled again.
        setEnabled(false);
        common::CopyTree(tvSource->tree(), tvTarget->tree());
        setEnabled(true);
    });
    connect(btnLeft, &QPushButton::clicked, this, [this] {
        if (common::TreeItem *node = tvTarget->tree().selected())
            RemoveFromChosenTree(tvTarget->tree(), node);
    });
    connect(btnAllLeft, &QPushButton::clicked, this, [this] { tvTarget->tree().clear(); });
}

TDoubleTreeGUIForm::~TDoubleTreeGUIForm()
{
    // The chosen nodes share the objects that the source tree releases.
    tvTarget->tree().clear();
}

void TDoubleTreeGUIForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Message 1205 to itself: the trees are filled once the dialog is up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The pointer is null when the form is created without a TDoubleQuorvelTree; such a
            // form opens with empty trees.
            if (FParentObject)
                FParentObject->InitializeTreesSwiftly();
        },
        Qt::QueuedConnection);
}

TDoubleQuorvelTree::TDoubleQuorvelTree(common::FirebirdDatabase &database, QWidget *parent)
    : FDatabase(database), FDoubleTreeForm(std::make_unique<TDoubleTreeGUIForm>(parent))
{
    FDoubleTreeForm->FParentObject = this;
}

TDoubleQuorvelTree::~TDoubleQuorvelTree() = default;

bool TDoubleQuorvelTree::Edit()
{
    // exec runs its own event loop, and the fill queued by showEvent is carried out inside it, so
    // the input list must be set before this call.
    const bool ok = FDoubleTreeForm->exec() == QDialog::Accepted;
    // The lists are rebuilt after a cancel too, so a caller has to look at the result before using
    // them.
    ChosenNumbers(FDoubleTreeForm->tvTarget->tree(), FOutputDeviceNumberList, FOutputCustomerNumberList);
    return ok;
}

void TDoubleQuorvelTree::InitializeTreesSwiftly()
{
    common::GasTreeView &source = FDoubleTreeForm->tvSource->tree();
    common::GasTreeView &chosen = FDoubleTreeForm->tvTarget->tree();
    try {
        // A source tree that already has nodes is kept, so a second Edit on the same object does
        // not read the database again.
        if (source.count() == 0) {
            source.BeginUpdateTree();
            common::FillGasTreeFromDB(FDatabase, source, common::TNodeDeviceType::ndtAllExceptUnsorted);
            source.EndUpdateTree();
        }
        // Runs at each showing, after the source is filled, because the chosen nodes are taken
        // from the source tree.
        InitializeChosenTree(source, chosen, FInputDeviceNumberList);
    } catch (...) {
        // A failed fill still gets the repaint that a good one gets, and the exception then goes
        // on to the caller.
        QCoreApplication::processEvents();
        FDoubleTreeForm->tvTarget->update();
        throw;
    }
    QCoreApplication::processEvents();
    FDoubleTreeForm->tvTarget->update();
}

}  // namespace quorvel::transfer
