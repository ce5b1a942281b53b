/*
 * Checks how theme colours are read from the ini file, turned into Qt colours and painted onto a
 * form. Each run follows the same path: the THEMES keys and a default number decide the theme,
 * GetThemeColors fills a record of BGR values, and ApplyThemeColors walks the form and sets
 * palettes from it. The tests fetch the same record themselves and compare the widgets' palettes
 * with it, so colour values are spelled out only in the first test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include "IniTestSupport.h"
#include "common/IniFile.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ThemeColors.h"

using namespace quorvel::common;
using quorvel::testing::TempAppFolder;

namespace {

QColor windowOf(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}
QColor textOf(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// A null string leaves its key out of the ini file, so a case can test the value used for an
// absent key.
void writeThemes(const TempAppFolder &app, const QString &iniGet, const QString &number)
{
    if (!iniGet.isNull())
        WriteIni(app.ini(), "THEMES", "iniGet", iniGet);
    if (!number.isNull())
        WriteIni(app.ini(), "THEMES", "iniQuorvelRThemesNum", number);
}

}  // namespace

TEST(ThemeColors, ColourValuesAndRows)
{
    // The lowest byte is red and the third is blue, the reverse of the #RRGGBB text: 0x00471F0A
    // has red 0A, green 1F and blue 47, giving #0A1F47.
    EXPECT_EQ(TColorToQColor(0x00800000), QColor("#000080"));  // navy
    EXPECT_EQ(TColorToQColor(0x00471F0A), QColor("#0A1F47"));
    TThemeColors c;
    GetThemeColors(2, c);
    EXPECT_EQ(c.C[0], 0x00471F0Au);
    EXPECT_EQ(c.C[5], 0x00934115u);
    GetThemeColors(1, c);
    EXPECT_EQ(c.C[0], 0x00800000u);
    EXPECT_EQ(c.C[1], 0xFF00001Bu);
    EXPECT_EQ(c.C[11], 0x00800000u);
    GetThemeColors(3, c);  // any other number leaves the record
    EXPECT_EQ(c.C[0], 0x00800000u);
}

TEST(ThemeColors, ChosenTheme)
{
    // An expected value of 0 means the form must keep its colours. In {"1", "3", 1, 0} the ini
    // number 3 is taken instead of the default 1, and since there is no theme 3 nothing is
    // painted; the default does not step in.
    struct Case { QString iniGet, number; int defaultTheme; int expected; };
    const QList<Case> cases = {
        {"0", "1", 0, 0},         // nothing changes
        {"0", "1", 2, 2},         // the default wins while iniGet is 0
        {"1", QString(), 0, 1},   // iniQuorvelRThemesNum defaults to 1
        {"1", "2", 1, 2},
        {QString(), QString(), 1, 1},
        {"1", "3", 1, 0},         // no such theme: nothing changes
        {"0", "2", 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iniGet.toStdString() + "/" + c.number.toStdString() + "/" + std::to_string(c.defaultTheme));
        // A new folder for each case keeps the keys of one case from reaching the next, which
        // matters where a key is meant to be absent.
        TempAppFolder app;
        writeThemes(app, c.iniGet, c.number);
        // Starting from -1, which no case expects, shows that both values are written even when
        // their keys are absent.
        int iniGet = -1, number = -1;
        ReadThemeSettings(iniGet, number);
        EXPECT_EQ(iniGet, c.iniGet.isNull() ? 0 : c.iniGet.toInt());
        EXPECT_EQ(number, c.number.isNull() ? 1 : c.number.toInt());

        QWidget form;
        auto *label = new QLabel("Текст", &form);
        // Taken before the theme is applied, because the cases that expect 0 compare against these
        // colours.
        const QColor formBefore = windowOf(&form), labelBefore = textOf(label);
        ApplyThemeColors(&form, c.defaultTheme);
        if (c.expected == 0) {
            EXPECT_EQ(windowOf(&form), formBefore);
            EXPECT_EQ(textOf(label), labelBefore);
        } else {
            TThemeColors t;
            GetThemeColors(c.expected, t);
            EXPECT_EQ(windowOf(&form), TColorToQColor(t.C[0]));
            EXPECT_EQ(textOf(&form), TColorToQColor(t.C[1]));
            // Theme 1's C11 is its background: its labels take C1 to stay readable.
            EXPECT_EQ(textOf(label), TColorToQColor(t.C[c.expected == 1 ? 1 : 11]));
        }
    }
}

TEST(ThemeColors, ControlsOfAForm)
{
    TempAppFolder app;
    TThemeColors t;
    GetThemeColors(2, t);
    auto col = [&](int i) { return TColorToQColor(t.C[i]); };

    QWidget form;
    auto *panel = new QFrame(&form);
    auto *inner = new QLabel("внутри", panel);
    auto *sliding = new TPanelSlidingVmdForMousePainted(&form);
    auto *tree = new QTreeWidget(&form);
    auto *grid = new QTableView(&form);
    auto *tabs = new QTabWidget(&form);
    // Created without a parent; addTab gives it to the tab widget, so the walk from the form
    // reaches it and its button.
    auto *page = new QWidget;
    tabs->addTab(page, "Страница");
    auto *pageButton = new QPushButton("Кнопка", page);
    auto *themed = new QCheckBox("QSonic", &form);
    // The object name decides here: this check box is themed, while the one named chkOther must
    // keep its palette.
    themed->setObjectName("chkQSonic");
    auto *plain = new QCheckBox("Прочее", &form);
    plain->setObjectName("chkOther");
    const QPalette plainBefore = plain->palette();

    // No THEMES keys were written, so iniGet reads as 0 and the default passed here, theme 2, is
    // the one applied.
    ApplyThemeColors(&form, 2);

    EXPECT_EQ(windowOf(panel), col(0));
    EXPECT_TRUE(panel->autoFillBackground());
    EXPECT_EQ(textOf(panel), col(1));
    EXPECT_EQ(textOf(inner), col(11));  // reached through the panel
    // A sliding panel is a panel first, then gets its own text colour.
    EXPECT_EQ(windowOf(sliding), col(0));
    EXPECT_EQ(textOf(sliding), col(11));
    EXPECT_EQ(textOf(sliding->StcTextPanelSliding()), col(11));
    EXPECT_EQ(sliding->FColorHighlightUnderMouse, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(sliding->FColorWithoutHighlight, col(0));
    EXPECT_EQ(tree->palette().color(QPalette::Base), col(0));
    EXPECT_EQ(tree->palette().color(QPalette::Text), col(1));
    EXPECT_EQ(grid->palette().color(QPalette::Base), col(7));
    EXPECT_EQ(grid->palette().color(QPalette::AlternateBase), col(5));
    EXPECT_EQ(grid->palette().color(QPalette::Text), col(8));
    EXPECT_EQ(textOf(tabs), col(1));
    EXPECT_EQ(textOf(page), col(1));
    EXPECT_EQ(pageButton->palette().color(QPalette::ButtonText), col(11));
    EXPECT_EQ(windowOf(themed), col(0));
    EXPECT_EQ(textOf(themed), col(11));
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), plainBefore.color(QPalette::WindowText));
    EXPECT_EQ(plain->palette().color(QPalette::Window), plainBefore.color(QPalette::Window));
}

