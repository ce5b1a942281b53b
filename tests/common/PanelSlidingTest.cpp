/*
 * Checks the sliding panels: their starting state, the geometry they store, and the animation that
 * opens and closes them. A slide test gives the panel its open geometry, calls SavePanelSizes,
 * picks a gesture, then calls StyleGestureExpandOrCollapsePanel, which opens or closes depending
 * on what CollapseOrExpandPanel reports. The panel then moves tick by tick, through direct calls
 * to PnlShowTimerTick or through its own timer under an event loop, and that flag flips once the
 * slide ends.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "common/gui/PanelSliding.h"

using namespace quorvel::common;

TEST(PanelSliding, NewPanelsAndSpeed)
{
    TPanelSlidingVmd panel;
    EXPECT_FALSE(panel.isVisibleTo(nullptr));
    EXPECT_EQ(panel.ExtensionSpeed(), 20);
    // True means the next toggle opens the panel, so a new plain panel counts as closed; the mouse
    // variant below starts open and answers false.
    EXPECT_TRUE(panel.CollapseOrExpandPanel());
    EXPECT_EQ(panel.ShowTimer()->interval(), 10);
    // A speed of 0 is raised to 1, since a step of 0 would never finish a slide.
    panel.SetAdvanceSpeed(0);
    EXPECT_EQ(panel.ExtensionSpeed(), 1);

    TPanelSlidingVmdForMouse mouse;
    EXPECT_FALSE(mouse.CollapseOrExpandPanel());
    EXPECT_TRUE(mouse.isVisibleTo(nullptr));

    QWidget parent;
    parent.resize(400, 300);
    auto *painted = new TPanelSlidingVmdForMousePainted(&parent);
    painted->resize(300, painted->height());
    EXPECT_EQ(painted->height(), 78);
    EXPECT_EQ(painted->ImgPanelSliding()->geometry(), QRect(1, 1, 76, 76));
    EXPECT_EQ(painted->ImgPanelSliding()->objectName(), "ImgPanel");
    EXPECT_EQ(painted->StcTextPanelSliding()->objectName(), "lblDescription");
    EXPECT_EQ(painted->StcTextPanelSliding()->x(), 76 + 40);
    EXPECT_EQ(painted->StcTextPanelSliding()->y(), 30);
    EXPECT_TRUE(painted->StcTextPanelSliding()->wordWrap());

    // A click on the picture is the panel's click and keeps the colour it leaves.
    QSignalSpy clicks(painted, &TPanelSlidingVmd::clicked);
    painted->ImgClick();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(painted->LastColor(), painted->FColorSelectionClick);
    EXPECT_EQ(painted->Color(), painted->FColorSelectionClick);
}

TEST(PanelSliding, SavedSizesSubstitutions)
{
    QWidget parent;
    parent.resize(1200, 800);
    TPanelSlidingVmd panel(&parent);
    // This geometry is stored altered: top 41 becomes 27, left 2 becomes 0 and width 1027 becomes
    // 1024, while height 90 is kept. The second one, with top 40, left 5 and width 300, is stored
    // as it is and replaces the first.
    panel.setGeometry(2, 41, 1027, 90);
    panel.SavePanelSizes();
    EXPECT_EQ(panel.PanelSlidingVmd_Top(), 27);
    EXPECT_EQ(panel.PanelSlidingVmd_Left(), 0);
    EXPECT_EQ(panel.PanelSlidingVmd_Width(), 1024);
    EXPECT_EQ(panel.PanelSlidingVmd_Height(), 90);
    panel.setGeometry(5, 40, 300, 50);
    panel.SavePanelSizes();
    EXPECT_EQ(panel.PanelSlidingVmd_Top(), 40);
    EXPECT_EQ(panel.PanelSlidingVmd_Left(), 5);
    EXPECT_EQ(panel.PanelSlidingVmd_Width(), 300);
    panel.setGeometry(0, 0, 10, 10);
    panel.RestorePanelSizes();
    EXPECT_EQ(panel.geometry(), QRect(5, 40, 300, 50));
}

TEST(PanelSliding, DownwardSlideStepByStep)
{
    // Declared before the panel so that it is destroyed after it: a parent widget deletes the
    // children it still has, and this child lives on the stack.
    QWidget parent;
    parent.resize(400, 300);
    TPanelSlidingVmd panel(&parent);
    panel.setGeometry(10, 20, 200, 90);
    panel.SavePanelSizes();
    panel.setStyleGesture(TStyleGesture::sgDown);

    panel.StyleGestureExpandOrCollapsePanel();
    EXPECT_TRUE(panel.isVisibleTo(&parent));
    EXPECT_EQ(panel.height(), 0);
    panel.ShowTimer()->stop();  // the test steps the animation itself
    QList<int> heights;
    for (int i = 0; i < 5; ++i) {
        panel.PnlShowTimerTick();
        heights << panel.height();
    }
    // At the default speed of 20 a panel 90 high takes four full steps, and the fifth is cut from
    // 100 to 90.
    EXPECT_EQ(heights, (QList<int>{20, 40, 60, 80, 90}));
    EXPECT_FALSE(panel.IsSliding());
    EXPECT_FALSE(panel.CollapseOrExpandPanel());

    // Closing is blocked while the flag is set.
    panel.setCollapseDisable(true);
    panel.StyleGestureExpandOrCollapsePanel();
    EXPECT_FALSE(panel.IsSliding());
    panel.setCollapseDisable(false);

    // Closing, driven by the panel's own timer.
    QSignalSpy done(&panel, &TPanelSlidingVmd::slideFinished);
    panel.StyleGestureExpandOrCollapsePanel();
    EXPECT_TRUE(panel.IsSliding());
    // Waiting runs the event loop, without which the panel's timer could not fire.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(panel.height(), 0);
    EXPECT_TRUE(panel.CollapseOrExpandPanel());
}

TEST(PanelSliding, OtherDirections)
{
    QWidget parent;
    parent.resize(400, 300);

    struct Case { TStyleGesture gesture; QRect open; };
    // Neither the width 95 nor the height 70 is a multiple of the speed 20, so the last opening
    // step has to stop at the open size.
    for (const Case &c : {Case{TStyleGesture::sgLeft, QRect(0, 10, 95, 50)},
                          Case{TStyleGesture::sgUp, QRect(0, 100, 120, 70)}}) {
        TPanelSlidingVmd panel(&parent);
        panel.setGeometry(c.open);
        panel.SavePanelSizes();
        panel.setStyleGesture(c.gesture);
        for (int round = 0; round < 2; ++round) {
            const bool opening = panel.CollapseOrExpandPanel();
            panel.StyleGestureExpandOrCollapsePanel();
            panel.ShowTimer()->stop();  // the test steps the animation itself
            int guard = 0;
            // The flag flips only when the slide is complete, which ends the loop; the guard stops
            // a slide that never completes, and the assertion after it reports that.
            while (panel.CollapseOrExpandPanel() == opening && guard++ < 100)
                panel.PnlShowTimerTick();
            ASSERT_NE(panel.CollapseOrExpandPanel(), opening);
            if (opening) {
                EXPECT_EQ(panel.size(), c.open.size());
            } else if (c.gesture == TStyleGesture::sgLeft) {
                EXPECT_EQ(panel.width(), 0);
            } else {
                EXPECT_FALSE(panel.isVisibleTo(&parent));
            }
        }
    }

    // A diagonal slide without a stored height and top stays where it is.
    TPanelSlidingVmd still(&parent);
    still.setGeometry(0, 0, 100, 0);
    still.SavePanelSizes();
    still.setStyleGesture(TStyleGesture::sgUpRight);
    still.StyleGestureExpandOrCollapsePanel();
    const QRect before = still.geometry();
    still.PnlShowTimerTick();
    still.PnlShowTimerTick();
    EXPECT_EQ(still.geometry(), before);

    // A diagonal slide grows from the parent's bottom-left corner to the open size.
    TPanelSlidingVmd diag(&parent);
    diag.setGeometry(0, 100, 200, 100);
    diag.SavePanelSizes();
    diag.setStyleGesture(TStyleGesture::sgUpRight);
    diag.StyleGestureExpandOrCollapsePanel();
    EXPECT_EQ(diag.y(), 300);
    int guard = 0;
    // No event loop runs here, so the panel's timer adds no ticks of its own and the slide
    // advances only through this loop.
    do
        diag.PnlShowTimerTick();
    while (diag.IsSliding() && guard++ < 100);
    EXPECT_EQ(diag.size(), QSize(200, 100));
}
