// Scaling of the manager's windows with injected screen values.

#include "acquisition/manager/ScaleWideScreen.h"
#include "acquisition/manager/gui/ChildForm.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace quorvel::acquisition;

namespace {

struct FormCase
{
    TScreenMetrics screen;
    int width, height;
    int expWidth, expHeight;
    bool controlsScaled;
};

TEST(ScaleWideScreen, FormSizes)
{
    const FormCase cases[] = {
        // Design screen: unchanged.
        {{1920, 1080, 96}, 1016, 738, 1016, 738, false},
        // Another size at 96: only set to scale with the density.
        {{1280, 1024, 96}, 1016, 738, 1016, 738, false},
        // 120 and a form that fits: scaled by 1.25.
        {{1920, 1080, 120}, 1016, 738, 1270, 922, false},
        // 120 and a form taller than the screen - 18.75: cut to 1080 - 19, width with the same ratio.
        {{1920, 1080, 120}, 1016, 1000, Nearest(1270 * (1061.0 / 1250)), 1061, true},
        // 192: f = 2, the width correction 0.84 applies after the cut.
        {{1920, 1080, 192}, 1016, 738, Nearest(2032 * (1050.0 / 1476) * 0.84), 1050, true},
    };
    for (const FormCase &c : cases) {
        const TFormScaleResult r = ScaleFormSize(c.screen, c.width, c.height, 1);
        EXPECT_EQ(r.width, c.expWidth) << c.screen.dpi << " " << c.height;
        EXPECT_EQ(r.height, c.expHeight) << c.screen.dpi << " " << c.height;
        EXPECT_EQ(r.controlFactor.has_value(), c.controlsScaled) << c.screen.dpi << " " << c.height;
    }
    // The design screen keeps the last factor.
    EXPECT_DOUBLE_EQ(ScaleFormSize({1920, 1080, 96}, 100, 100, 0.7).k, 0.7);
}

TEST(ScaleWideScreen, Controls)
{
    double child = 0;
    // At 192 the control factor is 0.8 whatever the form factor.
    const TControlGeometry g = ScaleControlGeometry({1920, 1080, 192}, {100, 50, 200, 20, 11}, 0.5, &child);
    EXPECT_DOUBLE_EQ(child, 0.8);
    EXPECT_EQ(g.left, 80);
    EXPECT_EQ(g.top, 40);
    EXPECT_EQ(g.width, 160);
    EXPECT_EQ(g.height, 16);
    // t = nearest(11 / 2) = 6 (half to even), 11 div 6 = 1: height 1 x 11 x 0.8.
    EXPECT_EQ(g.fontHeight, 9);
    // A font whose height over the density rounds to 0 is kept.
    EXPECT_EQ(ScaleControlGeometry({1920, 1080, 192}, {0, 0, 10, 10, 1}, 1).fontHeight, 1);
    EXPECT_EQ(Nearest(2.5), 2);
    EXPECT_EQ(Nearest(3.5), 4);
}

class Form : public TChildForm
{
public:
    using TChildForm::TChildForm;
    QMenuBar *GetFormMenu() override { return nullptr; }
};

TEST(ScaleWideScreen, TopLevelFormIsFrozenAndEmbeddedFormFillsItsPanel)
{
    ResetFormScaleFactor();
    Form top;
    top.resize(1016, 738);
    ScaleWindowToScreen(&top, {1920, 1080, 96});
    EXPECT_EQ(top.minimumSize(), QSize(1016, 738));
    EXPECT_EQ(top.maximumSize(), QSize(1016, 738));

    QWidget panel;
    Form *child = new Form(&top, &panel);
    EXPECT_TRUE(child->AsChild());
    EXPECT_EQ(child->parentWidget(), &panel);
    panel.resize(300, 200);
    panel.show();
    EXPECT_EQ(child->size(), QSize(300, 200));
}

}  // namespace
