/*
 * Restyles widgets that already exist: flat frames, grid behaviour, background colours and legible
 * text. flatLook and colourWalk go down the tree through ChildControls, and the first type test
 * that fits decides what happens to a child and whether the walk goes on inside it. Variant
 * selects between two sets of rules, and some choices hang on object names, so renaming a widget
 * can change its look. The contrast functions at the end serve both the grid rows and
 * KeepTextReadable.
 */
#include "common/gui/PanelLook.h"

#include <cmath>

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include "common/gui/PanelSliding.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WidgetWalk.h"

namespace quorvel::common {

namespace {

// The bytes stand as 0x00BBGGRR, so this is red 53, green 79, blue 104, a dark blue.
constexpr quint32 kHighlight = 0x00684F35u;
constexpr quint32 kWhite = 0x00FFFFFFu;

enum class Variant { General, Readout };

bool isValueListEditor(QWidget *w)
{
    // Only table views qualify, either by class name or by an object name that starts with "vle";
    // other tables get flatGrid.
    return qobject_cast<QTableView *>(w)
           && (QByteArray(w->metaObject()->className()).contains("ValueListEditor") || w->objectName().startsWith(QLatin1String("vle")));
}

void noFrame(QWidget *w)
{
    if (auto *f = qobject_cast<QFrame *>(w))
        f->setFrameShape(QFrame::NoFrame);
}

void fill(QWidget *w, quint32 color, std::initializer_list<QPalette::ColorRole> roles = {QPalette::Window})
{
    // A child widget does not paint its palette's background by itself, so without this the colour
    // would not show.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    for (QPalette::ColorRole r : roles)
        pal.setColor(r, TColorToQColor(color));
    w->setPalette(pal);
}

// The values are given by position in valueListOptions, so the order of the fields matters. The
// default is a read-only grid with single-cell selection.
struct GridOptions {
    bool editing = false, alwaysShowEditor = false, rowSelect = false, rangeSelect = false;
};

void applyGridOptions(QTableView *grid, const GridOptions &o)
{
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (o.editing)
        triggers = QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                   | QAbstractItemView::AnyKeyPressed;
    // Opens the editor as soon as a cell becomes current; without `editing` the flag has no
    // effect.
    if (o.editing && o.alwaysShowEditor)
        triggers |= QAbstractItemView::CurrentChanged;
    grid->setEditTriggers(triggers);
    grid->setSelectionBehavior(o.rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    grid->setSelectionMode(o.rangeSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setFrameShape(QFrame::NoFrame);
}

GridOptions valueListOptions(const QString &name, Variant v)
{
    const GridOptions editable{true, true, false, false};
    if (v == Variant::General) {
        // The names are matched as parts, so a longer object name containing one of them is
        // read-only too.
        for (const char *info : {"vleCounterInfo", "vleComplexInfo", "vleDevInfo", "vleCustInfo", "vleModBusEKParams"})
            if (name.contains(QLatin1String(info)))
                return {};
        return editable;
    }
    // The first match wins: a name with both "Parameter" and "ListPrm" stays editable, with
    // selection of several whole rows. The two gas meter names below must match exactly.
    if (name.contains(QLatin1String("Parameter")))
        return {true, false, true, true};
    if (name.contains(QLatin1String("VirtArc")) || name.contains(QLatin1String("ListPrm")))
        return {};
    if (name == QLatin1String("vledGasMeterUser") || name == QLatin1String("vledGasMeter"))
        return {};
    return editable;
}

double luminance(const QColor &c)
{
    // Undoes the sRGB curve before weighting, as the WCAG definition of relative luminance does;
    // black gives 0 and white 1.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

void flatGrid(QTableView *grid, Variant v)
{
    grid->setFrameShape(QFrame::NoFrame);
    // Readout grids lose their frame and keep their own headers, selection and colours.
    if (v == Variant::Readout)
        return;
    grid->horizontalHeader()->setVisible(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setAlternatingRowColors(true);
    QPalette pal = grid->palette();
    // The dark blue is only a starting point: it is lightened or darkened until the grid's text
    // can be read on the striped rows.
    pal.setColor(QPalette::AlternateBase, ReadableRowColour(TColorToQColor(kHighlight), pal.color(QPalette::Text)));
    // The selected row reads as well as the others.
    pal.setColor(QPalette::Highlight,
                 ReadableRowColour(pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText)));
    grid->setPalette(pal);
    QPalette head = grid->horizontalHeader()->palette();
    head.setColor(QPalette::Button, TColorToQColor(kHighlight));
    head.setColor(QPalette::Window, TColorToQColor(kHighlight));
    grid->horizontalHeader()->setPalette(head);
}

// Styles what lies below `control`, not `control` itself. The specific types are tested before the
// panel and frame helpers; trees, tables, text edits and splitters are all QFrames in Qt, so their
// order before those tests should be kept.
void flatLook(QWidget *control, Variant v)
{
    const auto descend = [v](QWidget *w) { flatLook(w, v); };
    for (QWidget *child : ChildControls(control)) {
        if (auto *tabs = qobject_cast<QTabWidget *>(child)) {
            tabs->setDocumentMode(true);
            descend(tabs);
            continue;
        }
        if (auto *tree = qobject_cast<QTreeView *>(child)) {
            tree->setAutoFillBackground(true);
            tree->setFrameShape(QFrame::NoFrame);
            continue;
        }
        if (auto *grid = qobject_cast<QTableView *>(child)) {
            if (isValueListEditor(grid))
                applyGridOptions(grid, valueListOptions(grid->objectName(), v));
            else
                flatGrid(grid, v);
            continue;
        }
        if (auto *splitter = qobject_cast<QSplitter *>(child)) {
            QPalette pal = splitter->palette();
            pal.setColor(QPalette::Window, Qt::white);
            splitter->setPalette(pal);
            // In the readout variant the panes are resized only when the handle is released, not
            // while it is dragged.
            splitter->setOpaqueResize(v == Variant::General);
            splitter->setHandleWidth(3);
            descend(splitter);
            continue;
        }
        if (qobject_cast<QTextEdit *>(child)) {
            noFrame(child);
            continue;
        }
        if (qobject_cast<QGroupBox *>(child)) {
            // In the readout variant the walk stops at a group box, so its contents keep their
            // look.
            if (v == Variant::General)
                descend(child);
            continue;
        }
        if (IsPanelControl(child)) {
            child->setAutoFillBackground(true);
            noFrame(child);
            descend(child);
            continue;
        }
        // Unlike a panel, such a control keeps its frame shape.
        if (IsFrameControl(child)) {
            child->setAutoFillBackground(true);
            descend(child);
        }
    }
}

void colourWalk(QWidget *control, quint32 color, Variant v)
{
    for (QWidget *child : ChildControls(control)) {
        if (auto *tabs = qobject_cast<QTabWidget *>(child)) {
            fill(tabs, color);
            colourWalk(tabs, color, v);
            continue;
        }
        if (qobject_cast<QTreeView *>(child)) {
            // Base is the colour behind a tree's rows; Window alone would leave them as they were.
            fill(child, color, {QPalette::Window, QPalette::Base});
            continue;
        }
        if (v == Variant::Readout) {
            // Tested before the general panel case, since the panel holds colours of its own. At
            // rest and when clicked it matches the background, so only the mouse over it makes it
            // stand out.
            if (auto *sliding = qobject_cast<TPanelSlidingVmdForMouse *>(child)) {
                fill(sliding, color);
                sliding->FColorSelectionClick = TColorToQColor(color);
                sliding->FColorWithoutHighlight = TColorToQColor(color);
                sliding->FColorHighlightUnderMouse = TColorToQColor(kHighlight);
                sliding->setFrameShape(QFrame::NoFrame);
                colourWalk(sliding, color, v);
                continue;
            }
        }
        if (IsPanelControl(child)) {
            // Only the splitter panel itself turns white; the walk below still passes on `color`.
            const bool splitterPanel = v == Variant::Readout && child->objectName().contains(QLatin1String("pnlSplitter"));
            fill(child, splitterPanel ? kWhite : color);
            colourWalk(child, color, v);
            continue;
        }
        if (IsFrameControl(child)) {
            fill(child, color);
            // Nested frames are flattened more than once this way. That does no harm to grid
            // colours, as ReadableRowColour returns an already readable colour unchanged.
            flatLook(child, v);
            colourWalk(child, color, v);
        }
    }
}

}  // namespace

void DeleteQuorvelRBevelEdges(QWidget *aControl)
{
    flatLook(aControl, Variant::General);
}

void DeleteQuorvelRBevelEdgesReadout(QWidget *aControl)
{
    flatLook(aControl, Variant::Readout);
}

void SetColorTPanel(QWidget *aControl, quint32 aColor)
{
    colourWalk(aControl, aColor, Variant::General);
}

void SetColorTPanelReadout(QWidget *aControl, quint32 aColor)
{
    colourWalk(aControl, aColor, Variant::Readout);
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The order of the arguments does not matter. Equal colours give 1, black and white 1.05 /
    // 0.05 = 21; the added 0.05 also keeps the divisor above zero.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor ReadableRowColour(const QColor &row, const QColor &text)
{
    const bool darkText = luminance(text) < 0.5;
    QColor c = row;
    // Each step covers 15% of the way to white, or darkens for light text. For black text, (53,
    // 79, 104) goes from a contrast of 2.5 through 3.7 to 5.1 and stops at about (109, 128, 146).
    // Against a middling text colour 4.5 may be out of reach, so the count ends the loop; by then
    // about 4% of the distance to white is left.
    for (int step = 0; step < 20 && ContrastRatio(c, text) < 4.5; ++step)
        c = darkText ? QColor::fromRgbF(c.redF() + (1 - c.redF()) * 0.15, c.greenF() + (1 - c.greenF()) * 0.15,
                                        c.blueF() + (1 - c.blueF()) * 0.15)
                     : c.darker(115);
    return c;
}

namespace {

// The colour a widget is drawn on: its own where it fills its background, else the nearest ancestor's.
QColor colourBehind(const QWidget *w)
{
    const QWidget *p = w;
    // A window ends the search even when it does not fill its background, since nothing of its
    // parent shows through it.
    while (p && !p->autoFillBackground() && !p->isWindow())
        p = p->parentWidget();
    return (p ? p : w)->palette().color(QPalette::Window);
}

}  // namespace

// Measures the backgrounds as they are now, so it belongs after the calls that colour the panels.
void KeepTextReadable(QWidget *aControl)
{
    if (!aControl)
        return;
    QList<QWidget *> widgets = aControl->findChildren<QWidget *>();  // parents before their children
    // The control itself is checked as well, before its descendants: a palette set on a group box
    // passes down to the labels in it, which are then measured with the inherited colour.
    widgets.prepend(aControl);
    for (QWidget *w : widgets) {
        const bool groupBox = qobject_cast<QGroupBox *>(w);
        // Only widgets that draw their text straight on the background behind them are considered;
        // edits, lists and buttons are passed over.
        if (!groupBox && !qobject_cast<QLabel *>(w) && !qobject_cast<QCheckBox *>(w) && !qobject_cast<QRadioButton *>(w))
            continue;
        // Colours a control was given on purpose (a state shown in colour) stay.
        if (w->testAttribute(Qt::WA_SetPalette))
            continue;
        // A group box's title stands on the colour behind the box.
        const QColor back = colourBehind(groupBox && w->parentWidget() ? w->parentWidget() : w);
        QPalette pal = w->palette();
        // Only the active colour is measured; when it fails, all three groups are replaced
        // together.
        if (ContrastRatio(pal.color(QPalette::Active, QPalette::WindowText), back) >= 4.5)
            continue;
        const QColor text = ReadableTextOn(back);
        pal.setColor(QPalette::Active, QPalette::WindowText, text);
        pal.setColor(QPalette::Inactive, QPalette::WindowText, text);
        // Disabled text half way between the readable colour and the background.
        pal.setColor(QPalette::Disabled, QPalette::WindowText,
                     QColor::fromRgbF((text.redF() + back.redF()) / 2, (text.greenF() + back.greenF()) / 2,
                                      (text.blueF() + back.blueF()) / 2));
        // This also sets WA_SetPalette, so a widget adjusted once is skipped by later calls. White
        // text on (53, 79, 104) leaves it with disabled text of about (154, 167, 180).
        w->setPalette(pal);
    }
}

QColor ReadableTextOn(const QColor &background)
{
    // On (53, 79, 104) black reaches 2.5 and white 8.5, so white is taken; a tie goes to black.
    // The better of the two never falls below the square root of 21, about 4.58, so the result
    // always meets the 4.5 asked for above.
    return ContrastRatio(background, Qt::black) >= ContrastRatio(background, Qt::white) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
}

}  // namespace quorvel::common
