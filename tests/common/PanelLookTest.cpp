/*
 * Builds trees of widgets without showing them, runs the flat-look, panel-colour and text-colour
 * functions on the top widget, and reads the result back from the widgets' properties and
 * palettes. The ordinary and the read-out variants treat the same tree differently, so each gets a
 * fresh one. Object names matter as much as nesting, since value lists, grids and splitter panels
 * are treated by name. Several tests run a function twice, because a second pass over a finished
 * window must leave it as it was.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "common/gui/PanelLook.h"
#include "common/gui/PanelSliding.h"

namespace quorvel::testing {

// A composite control of the suite, as the windows' frames are.
class LookFrame : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
};

}  // namespace quorvel::testing

using namespace quorvel::common;
using quorvel::testing::LookFrame;

namespace {

// Reads the effective palette, so a match does not tell whether the colour was set on the widget
// itself or came from its parent.
QColor windowOf(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

// window > panel > frame > page control > page > tree, value list, grid, a pnlSplitter panel and a sliding panel.
struct Window {
    // Must stay the first member: initialisers run in declaration order and the widgets below take
    // their parents from the members above. The parent chain also frees them; the page joins it
    // through addTab.
    QWidget window;
    QFrame *panel = new QFrame(&window);
    LookFrame *frame = new LookFrame(panel);
    QTabWidget *tabs = new QTabWidget(frame);
    QWidget *page = new QWidget;
    QTreeWidget *tree = new QTreeWidget(page);
    QTableWidget *info = new QTableWidget(2, 2, page);
    QTableWidget *grid = new QTableWidget(2, 2, page);
    QFrame *splitterPanel = new QFrame(page);
    TPanelSlidingVmdForMouse *sliding = new TPanelSlidingVmdForMouse(page);
    Window()
    {
        // A plain QFrame starts without a frame, so it needs one here for its removal to show.
        panel->setFrameShape(QFrame::Box);
        tabs->addTab(page, QStringLiteral("Страница"));
        info->setObjectName(QStringLiteral("vleDevInfoMore"));
        grid->setObjectName(QStringLiteral("gridData"));
        splitterPanel->setObjectName(QStringLiteral("pnlSplitterLeft"));
        sliding->setFrameShape(QFrame::Panel);
    }
    // Joins eight properties into one string, so that equal strings before and after a second run
    // mean none of them moved. Anything not listed, such as the grid's selection behaviour, is not
    // compared.
    QString state() const
    {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
            .arg(panel->frameShape())
            .arg(tree->frameShape())
            .arg(tabs->documentMode())
            .arg(int(info->editTriggers()))
            .arg(grid->alternatingRowColors())
            .arg(windowOf(page).name(), windowOf(splitterPanel).name(), sliding->FColorHighlightUnderMouse.name());
    }
};

}  // namespace

TEST(PanelLook, FlatLookReachesNestedControlsAndIsStable)
{
    Window w;
    DeleteQuorvelRBevelEdges(&w.window);
    EXPECT_EQ(w.panel->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(w.tree->frameShape(), QFrame::NoFrame);  // inside a page of a page control of a frame of a panel
    EXPECT_TRUE(w.tabs->documentMode());
    EXPECT_EQ(w.info->editTriggers(), QAbstractItemView::NoEditTriggers);  // name contains an information list
    EXPECT_TRUE(w.grid->alternatingRowColors());
    EXPECT_EQ(w.grid->selectionBehavior(), QAbstractItemView::SelectRows);
    const QString once = w.state();
    DeleteQuorvelRBevelEdges(&w.window);
    EXPECT_EQ(w.state(), once);

    Window r;
    DeleteQuorvelRBevelEdgesReadout(&r.window);
    EXPECT_EQ(r.tree->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(r.grid->alternatingRowColors());  // read-out grids only lose their border
    EXPECT_EQ(r.grid->frameShape(), QFrame::NoFrame);

    // There is nothing to compare here: the calls pass by returning from a null window.
    DeleteQuorvelRBevelEdges(nullptr);
    SetColorTPanel(nullptr, 0);
}

TEST(PanelLook, ValueListEditorsByName)
{
    // `readout` picks the function to run; `editable` and `rows` are what it should leave: edit
    // triggers still on, and selection by whole rows.
    struct Case { const char *name; bool readout; bool editable; bool rows; };
    const Case cases[] = {
        {"vleDevInfoExtra", false, false, false},  // containment
        {"vleCustInfo", false, false, false},
        {"vleOptions", false, true, false},
        {"vledGasMeter", true, false, false},       // equality
        {"vledGasMeterUser", true, false, false},
        {"vledGasMeterNew", true, true, false},
        {"vleParameterSet", true, true, true},
        {"vleVirtArcList", true, false, false},
        {"vleListPrm", true, false, false},
    };
    // In the read-out variant part of a name is not enough: vledGasMeterNew begins with
    // vledGasMeter, which is locked, and yet stays editable.
    for (const Case &c : cases) {
        QWidget window;
        auto *vle = new QTableWidget(1, 2, &window);
        vle->setObjectName(QString::fromLatin1(c.name));
        c.readout ? DeleteQuorvelRBevelEdgesReadout(&window) : DeleteQuorvelRBevelEdges(&window);
        EXPECT_EQ(vle->editTriggers() != QAbstractItemView::NoEditTriggers, c.editable) << c.name;
        EXPECT_EQ(vle->selectionBehavior() == QAbstractItemView::SelectRows, c.rows) << c.name;
        EXPECT_EQ(vle->frameShape(), QFrame::NoFrame) << c.name;
    }
}

TEST(PanelLook, PanelColours)
{
    const QColor blue(0x3F, 0x59, 0x73);  // 0x73593F
    Window w;
    // The number holds blue, green, red from the high byte down: 0x0073593F has blue 0x73, green
    // 0x59 and red 0x3F, which is QColor(0x3F, 0x59, 0x73).
    SetColorTPanel(&w.window, 0x0073593F);
    EXPECT_EQ(windowOf(w.panel), blue);
    EXPECT_EQ(windowOf(w.frame), blue);
    EXPECT_EQ(windowOf(w.page), blue);
    // Item views paint their background with Base, not Window, so the tree is checked by that
    // role.
    EXPECT_EQ(w.tree->palette().color(QPalette::Base), blue);
    EXPECT_EQ(windowOf(w.splitterPanel), blue);
    EXPECT_EQ(w.frame->findChild<QTabWidget *>()->documentMode(), true);  // frames also get the flat look

    Window r;
    SetColorTPanelReadout(&r.window, 0x0073593F);
    EXPECT_EQ(windowOf(r.page), blue);
    EXPECT_EQ(windowOf(r.splitterPanel), QColor(Qt::white));
    EXPECT_EQ(windowOf(r.sliding), blue);
    EXPECT_EQ(r.sliding->FColorSelectionClick, blue);
    EXPECT_EQ(r.sliding->FColorWithoutHighlight, blue);
    // The hover colour is a darker panel colour: 0x3F to 0x35 and 0x59 to 0x4F are 10 less, 0x73
    // to 0x68 is 11 less.
    EXPECT_EQ(r.sliding->FColorHighlightUnderMouse, QColor(0x35, 0x4F, 0x68));
    EXPECT_EQ(r.sliding->frameShape(), QFrame::NoFrame);
    const QString once = r.state();
    // The state string includes the hover colour, so darkening it once more on the second run
    // would show.
    SetColorTPanelReadout(&r.window, 0x0073593F);
    EXPECT_EQ(r.state(), once);
}

// Texts on a coloured panel read: black ones on the dark panel turn white (a group box's title, the labels
// and boxes in it as well), those on a white panel stay black, and a colour given on purpose stays.
TEST(PanelLook, TextOnColouredPanelsReads)
{
    Window w;
    auto *box = new QGroupBox(QStringLiteral("Период"), w.page);
    auto *inBox = new QLabel(QStringLiteral("с"), box);
    auto *check = new QCheckBox(QStringLiteral("удалить"), w.page);
    auto *radio = new QRadioButton(QStringLiteral("сутки"), w.page);
    auto *onWhite = new QLabel(QStringLiteral("Объекты"), w.splitterPanel);
    auto *red = new QLabel(QStringLiteral("Ошибка"), w.page);
    QPalette redText = red->palette();
    redText.setColor(QPalette::WindowText, Qt::red);
    red->setPalette(redText);
    SetColorTPanelReadout(&w.window, 0x0073593F);
    // Has to follow the colouring, as the text is judged against the background its panel has by
    // then.
    KeepTextReadable(&w.window);

    const auto text = [](const QWidget *x, QPalette::ColorGroup group = QPalette::Active) {
        return x->palette().color(group, QPalette::WindowText);
    };
    for (const QWidget *x : std::initializer_list<const QWidget *>{box, inBox, check, radio}) {
        EXPECT_EQ(text(x), QColor(Qt::white)) << x->metaObject()->className();
        EXPECT_EQ(text(x, QPalette::Inactive), QColor(Qt::white));
        EXPECT_GE(ContrastRatio(text(x), windowOf(w.page)), 4.5);
        // Disabled text stays apart from enabled text and from the panel.
        EXPECT_NE(text(x, QPalette::Disabled), QColor(Qt::white));
        EXPECT_NE(text(x, QPalette::Disabled), windowOf(w.page));
    }
    // In the read-out variant the splitter panel is white, so its label needs no change although
    // the page around it is dark.
    EXPECT_EQ(text(onWhite), QColor(Qt::black));
    // Red was set explicitly and is not the default black, so it stays even on the dark page.
    EXPECT_EQ(text(red), QColor(Qt::red));
    // A second run changes nothing.
    KeepTextReadable(&w.window);
    EXPECT_EQ(text(box), QColor(Qt::white));
    EXPECT_EQ(text(onWhite), QColor(Qt::black));
}

#include "PanelLookTest.moc"
