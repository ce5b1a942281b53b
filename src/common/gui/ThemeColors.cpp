/*
 * Recolours a widget tree by writing theme colours into the palettes of its controls.
 * ApplyThemeColors picks the theme from the ini settings or the caller's default, fetches its
 * colour table and starts applyTheme, which walks down the tree by way of recurse. Each child is
 * matched against a series of type tests that do not exclude one another, so their order decides
 * which colour stands. Table entries stay in TColor form until TColorToQColor turns them into a
 * QColor, looking up system colours in the application palette.
 */
#include "common/gui/ThemeColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/WidgetWalk.h"

namespace quorvel::common {

namespace {

// A top byte of FF marks the low bytes as a system colour index instead of a colour value.
constexpr quint32 kSystem = 0xFF000000u;
constexpr quint32 clMenuText = kSystem + 7;
constexpr quint32 clGradientActiveCaption = kSystem + 27;
constexpr quint32 clGradientInactiveCaption = kSystem + 28;
constexpr quint32 clGray = 0x00808080u;
constexpr quint32 clWhite = 0x00FFFFFFu;

// By their use in applyTheme: C[0] is the general background and C[1] its text, C[2] the
// splitters, C[5] headers and alternate rows, C[7] and C[8] the background and text of grids,
// C[11] the text of buttons. Both tables must keep this order.
constexpr TThemeColors kTheme1{{0x00800000u, clGradientActiveCaption, clGradientInactiveCaption,
                                clGradientInactiveCaption, 0, 0x00FD0000u, 0x00800000u, 0x00800000u,
                                clGradientInactiveCaption, 0x00800000u, clMenuText, 0x00800000u, 0x00FD0000u}};
constexpr TThemeColors kTheme2{{0x00471F0Au, 0x00FDE3E8u, 0x00FDE3E8u, clGradientActiveCaption, 0,
                                0x00934115u, 0x00FDE3E8u, 0x00471F0Au, 0x00FDE3E8u, 0x00471F0Au, 0x00FDE3E8u,
                                0x00FDE3E8u, 0x00471F0Au}};

int iniInteger(const QString &key, int defaultValue)
{
    bool ok = false;
    // A missing or non-numeric value gives the default; blanks around a number do no harm, so " 2
    // " reads as 2.
    const int v = ReadIni(QuorvelIniFile(), QStringLiteral("THEMES"), key).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

// The system colours of the platform palette by Windows system colour index.
QColor systemColour(quint32 index)
{
    // The palette is read at the time of the call, so a colour already applied does not follow a
    // later change of the application palette. Indexes without a case give the window colour.
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 4: case 15: return pal.color(QPalette::Button);              // menu, button face
    case 5: return pal.color(QPalette::Base);                         // window
    case 7: return pal.color(QPalette::WindowText);                   // menu text
    case 8: return pal.color(QPalette::Text);                         // window text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 16: return pal.color(QPalette::Mid);                         // button shadow
    case 18: return pal.color(QPalette::ButtonText);
    case 20: case 27: return pal.color(QPalette::Light);              // button highlight, active caption gradient
    case 21: return pal.color(QPalette::Shadow);
    case 22: case 28: return pal.color(QPalette::Midlight);           // 3-D light, inactive caption gradient
    case 23: return pal.color(QPalette::ToolTipBase);
    case 24: return pal.color(QPalette::ToolTipText);
    default: return pal.color(QPalette::Window);
    }
}

void setRoles(QWidget *w, std::initializer_list<QPalette::ColorRole> roles, const QColor &c)
{
    // Starting from the widget's present palette keeps the roles set by earlier calls, which lets
    // several calls add up. Without a colour group, setColor covers the active, inactive and
    // disabled states alike.
    QPalette pal = w->palette();
    for (QPalette::ColorRole r : roles)
        pal.setColor(r, c);
    w->setPalette(pal);
}

void colour(QWidget *w, quint32 c, bool parentColourOff = true)
{
    // A child widget normally lets its parent's background show through; filling makes its own
    // Window colour visible. Passing false changes only the palette and does not switch off
    // filling that is already on.
    if (parentColourOff)
        w->setAutoFillBackground(true);
    setRoles(w, {QPalette::Window}, TColorToQColor(c));
}

void fontColour(QWidget *w, quint32 c)
{
    setRoles(w, {QPalette::WindowText}, TColorToQColor(c));
}

// The text of item views and text edits, drawn on their own background.
void itemTextColour(QWidget *w, quint32 c)
{
    setRoles(w, {QPalette::Text}, TColorToQColor(c));
}

void buttonTextColour(QWidget *w, quint32 c)
{
    setRoles(w, {QPalette::ButtonText}, TColorToQColor(c));
}

// The application's field and text colours, in every state (disabled fields stay grey).
void fieldColours(QWidget *w)
{
    const QPalette app = QApplication::palette();
    QPalette pal = w->palette();
    // Goes group by group because the application's disabled colours may differ from the active
    // ones; a single setColor for all states would lose that difference.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : {QPalette::Base, QPalette::Text})
            pal.setColor(group, role, app.color(group, role));
    w->setPalette(pal);
}

// Fixes a control's present colours so that its parent's new colours do not reach it.
void keepColours(QWidget *w)
{
    QPalette pal = w->palette();
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = static_cast<QPalette::ColorRole>(r);
        // Writing a colour back unchanged still has an effect: it marks the role as set on this
        // widget, and marked roles are no longer inherited from the parent.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, role, pal.color(group, role));
    }
    w->setPalette(pal);
}

bool isPanel(QWidget *w)
{
    return IsPanelControl(w) || qobject_cast<QGroupBox *>(w);
}

bool isThemedCheckBox(QWidget *w)
{
    if (!qobject_cast<QCheckBox *>(w))
        return false;
    const QString name = w->objectName();
    // The match is case-sensitive and accepts the part anywhere in the object name, so renaming a
    // check box can move it in or out of the theme.
    for (const char *part : {"K2", "22", "FC", "QS", "Ririzi"})
        if (name.contains(QLatin1String(part)))
            return true;
    return false;
}

void applyTheme(QWidget *w, int theme, const TThemeColors &t);

void recurse(QWidget *child, int theme, const TThemeColors &t)
{
    // The caller has already coloured the child itself; a control without children ends the
    // descent here.
    if (!ChildControls(child).isEmpty())
        applyTheme(child, theme, t);
}

// Text on the theme's background: C11, or C1 where C11 is the background itself (theme 1), so that the
// text stays readable.
quint32 textOnBackground(const TThemeColors &t)
{
    // In theme 1 both C[11] and C[0] are 0x00800000, so the text becomes C[1]; in theme 2 they
    // differ and C[11] is used.
    return t.C[11] == t.C[0] ? t.C[1] : t.C[11];
}

void mouseColours(TPanelSlidingVmdForMouse *p, const TThemeColors &t)
{
    // The click and resting colours both equal the background, so grey is the only one that stands
    // out.
    p->FColorSelectionClick = TColorToQColor(t.C[0]);
    p->FColorWithoutHighlight = TColorToQColor(t.C[0]);
    p->FColorHighlightUnderMouse = TColorToQColor(clGray);
}

// Colours the children of w, and w itself only when it is a window. A panel passed in directly
// therefore keeps its own palette while its contents change.
void applyTheme(QWidget *w, int theme, const TThemeColors &t)
{
    const auto &C = t.C;
    const QList<QWidget *> children = ChildControls(w);
    // Check boxes the theme leaves alone keep the colours they have now, before their parent's change.
    for (QWidget *child : children)
        if (qobject_cast<QCheckBox *>(child) && !isThemedCheckBox(child))
            keepColours(child);
    if (w->isWindow()) {
        colour(w, C[0]);
        fontColour(w, C[1]);
    }
    auto *tabs = qobject_cast<QTabWidget *>(w);
    for (QWidget *child : children) {
        if (isPanel(child) || qobject_cast<QTreeView *>(child)) {
            colour(child, C[0]);
            setRoles(child, {QPalette::Base}, TColorToQColor(C[0]));
            fontColour(child, C[1]);
            if (qobject_cast<QTreeView *>(child))
                itemTextColour(child, C[1]);
            recurse(child, theme, t);
        }
        // A QTableWidget is also a QTableView, so it passes through here first and again through
        // the list test below, which replaces the background, alternation and text. The header
        // text colour set here remains.
        if (auto *grid = qobject_cast<QTableView *>(child)) {
            grid->setAutoFillBackground(true);
            grid->setAlternatingRowColors(true);
            // In theme 2 rows alternate between C[7], rgb(10, 31, 71), and C[5], rgb(21, 65, 147),
            // under C[8] text of rgb(232, 227, 253).
            setRoles(grid, {QPalette::Window, QPalette::Base}, TColorToQColor(C[7]));
            setRoles(grid, {QPalette::AlternateBase}, TColorToQColor(C[5]));
            fontColour(grid, C[8]);
            itemTextColour(grid, C[8]);
            grid->setFrameShadow(QFrame::Plain);
            for (QHeaderView *h : {grid->horizontalHeader(), grid->verticalHeader()}) {
                setRoles(h, {QPalette::Window, QPalette::Button, QPalette::Base}, TColorToQColor(C[5]));
                buttonTextColour(h, C[8]);
            }
            // Has to follow the loop, which would otherwise put C[5] back on the vertical header.
            setRoles(grid->verticalHeader(), {QPalette::Button}, TColorToQColor(clWhite));
            recurse(child, theme, t);
        }
        if (auto *pageControl = qobject_cast<QTabWidget *>(child)) {
            colour(child, C[0], false);
            setRoles(pageControl->tabBar(), {QPalette::Button}, TColorToQColor(C[0]));
            fontColour(child, C[1]);
            recurse(child, theme, t);
        }
        // Here w itself is the tab widget, so any child is treated as a sheet, whatever its type.
        if (tabs) {  // a tab sheet
            fontColour(child, C[1]);
            recurse(child, theme, t);
        }
        // Must stay below the grid test, since its single background C[0] and switched-off
        // alternation have to win over the striped look.
        if (auto *list = qobject_cast<QTableWidget *>(child)) {
            colour(list, C[0]);
            setRoles(list, {QPalette::Base, QPalette::AlternateBase}, TColorToQColor(C[0]));
            list->setAlternatingRowColors(false);
            for (QHeaderView *h : {list->horizontalHeader(), list->verticalHeader()})
                setRoles(h, {QPalette::Window, QPalette::Button, QPalette::Base}, TColorToQColor(C[5]));
            fontColour(list, C[1]);
            itemTextColour(list, C[1]);
            recurse(child, theme, t);
        }
        if (qobject_cast<QSplitter *>(child))
            colour(child, C[2]);
        if (qobject_cast<QPushButton *>(child)) {
            // Only the text is set, with C[11] directly: the button's face is not given the theme
            // background, so the substitute from textOnBackground is not needed.
            buttonTextColour(child, C[11]);
            recurse(child, theme, t);
        }
        if (qobject_cast<QToolButton *>(child))
            buttonTextColour(child, C[11]);
        if (qobject_cast<QToolBar *>(child) || qobject_cast<QMenuBar *>(child)) {
            colour(child, C[0]);
            fontColour(child, textOnBackground(t));
            recurse(child, theme, t);
        }
        // The painted panel is also a TPanelSlidingVmdForMouse, as the mouseColours call shows, so
        // it enters the next test too and receives the same colours again. Only its text control
        // needs the extra handling here.
        if (auto *p = qobject_cast<TPanelSlidingVmdForMousePainted *>(child)) {
            colour(p, C[0]);
            fontColour(p, textOnBackground(t));
            colour(p->StcTextPanelSliding(), C[0], false);
            fontColour(p->StcTextPanelSliding(), textOnBackground(t));
            mouseColours(p, t);
            recurse(child, theme, t);
        }
        if (auto *p = qobject_cast<TPanelSlidingVmdForMouse *>(child)) {
            colour(p, C[0]);
            fontColour(p, textOnBackground(t));
            mouseColours(p, t);
            recurse(child, theme, t);
        }
        if (isThemedCheckBox(child)) {
            colour(child, C[0]);
            fontColour(child, textOnBackground(t));
            recurse(child, theme, t);
        }
        // Edit fields keep the field and text colours of the application: a panel's background colour would
        // otherwise reach them and leave dark text on it.
        if (qobject_cast<QLineEdit *>(child) || qobject_cast<QComboBox *>(child) ||
            qobject_cast<QAbstractSpinBox *>(child))
            fieldColours(child);
        if (qobject_cast<QLabel *>(child) || qobject_cast<QTextEdit *>(child)) {
            // Base is set along with Window because a text edit draws its field with Base, while a
            // label uses Window when it fills its background at all.
            colour(child, C[0], false);
            setRoles(child, {QPalette::Base}, TColorToQColor(C[0]));
            fontColour(child, textOnBackground(t));
            itemTextColour(child, textOnBackground(t));
        }
    }
}

}  // namespace

QColor TColorToQColor(quint32 color)
{
    // Other values hold red in the lowest byte, then green, then blue: 0x00471F0A gives rgb(10,
    // 31, 71). A system value such as 0xFF000007 goes to systemColour as index 7, the menu text.
    if ((color & 0xFF000000u) == kSystem)
        return systemColour(color & 0x00FFFFFFu);
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void ReadThemeSettings(int &iniGet, int &themeNumber)
{
    // Without these entries the results are 0 and 1, which makes ApplyThemeColors use its caller's
    // default theme.
    iniGet = iniInteger(QStringLiteral("iniGet"), 0);
    themeNumber = iniInteger(QStringLiteral("iniQuorvelRThemesNum"), 1);
}

void GetThemeColors(int theme, TThemeColors &colours)
{
    // For any other number the caller's colours stay as they were, so the caller has to check the
    // range first, as ApplyThemeColors does.
    if (theme == 1)
        colours = kTheme1;
    else if (theme == 2)
        colours = kTheme2;
}

void ApplyThemeColors(QWidget *control, int defaultTheme)
{
    if (!control)
        return;
    int iniGet = 0, number = 1;
    ReadThemeSettings(iniGet, number);
    // The number from the ini file counts only when iniGet is not 0. With iniGet 1, number 2 and a
    // default of 1 the result is theme 2; with iniGet 0 it is theme 1. A result other than 1 or 2
    // leaves the control untouched.
    const int theme = iniGet != 0 ? number : defaultTheme;
    if (theme != 1 && theme != 2)
        return;
    TThemeColors colours;
    GetThemeColors(theme, colours);
    applyTheme(control, theme, colours);
}

}  // namespace quorvel::common
