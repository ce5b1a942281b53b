/*
 * Drives the progress dialog and the window helpers with real widgets. ProgressFormInitialize
 * fills a ProgressFormVar, ProgressFormStepIt moves the bar and answers whether the work may go
 * on, and ProgressFormQuit empties the variable, so the three belong in that order. The window
 * tests look windows up by caption, both here and on the bus, and check that blocked updates, an
 * animated close and a timed hint leave nothing behind.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "common/gui/ProgressForm.h"
#include "common/gui/WindowBus.h"
#include "common/gui/WindowRoutines.h"
#include "platform/MessageBus.h"

using namespace quorvel::common;

TEST(ProgressForm, AnEmptyVariableStepsToFalseAndARangeBelowTwoIsOneToOne)
{
    ProgressFormVar none;
    EXPECT_FALSE(ProgressFormStepIt(none));
    ProgressFormQuit(none);

    struct Case
    {
        int aMax;
        int min;
        int max;
    };
    // An upper bound of 0 or 1 gives the range 1..1, while 64 is kept as 1..64.
    for (const Case c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{64, 1, 64}}) {
        ProgressFormVar var;
        ProgressFormInitialize(var, true, c.aMax, 1, "Обновление", "Обновление версии БД...", false);
        ASSERT_TRUE(var);
        EXPECT_EQ(var->ProgrBar->minimum(), c.min) << c.aMax;
        EXPECT_EQ(var->ProgrBar->maximum(), c.max) << c.aMax;
        EXPECT_EQ(var->windowTitle(), "Обновление версии БД...");
        EXPECT_EQ(var->TextLabel->text(), "Обновление");
        // isVisibleTo tells whether the panel would show together with the dialog, so the check
        // does not depend on the dialog being on the screen.
        EXPECT_FALSE(var->BtnPanel->isVisibleTo(var.get()));
        EXPECT_TRUE(ProgressFormStepIt(var));
        // With 64 the step leads to qMin(2, 64) = 2; with the range 1..1 the bar has to stay at 1.
        EXPECT_EQ(var->ProgrBar->value(), qMin(2, c.max));
        ProgressFormQuit(var);
        EXPECT_FALSE(var);
    }
}

TEST(ProgressForm, EscapeOrTheBreakButtonBreaksOff)
{
    for (const bool escape : {true, false}) {
        ProgressFormVar var;
        ProgressFormInitialize(var, true, 10, 1, "Чтение", "Сбор данных…", true);
        ASSERT_TRUE(var->isVisible());
        EXPECT_TRUE(var->BreakButton->isVisibleTo(var.get()));
        EXPECT_EQ(var->BreakButton->text(), "Отмена");
        EXPECT_TRUE(ProgressFormStepIt(var));
        if (escape)
            QTest::keyClick(var.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(var->BreakButton, Qt::LeftButton);
        // Breaking off hides the dialog but does not destroy it: the variable still holds it, so
        // the flag can be read afterwards.
        EXPECT_TRUE(var->BrokenByUser);
        EXPECT_FALSE(var->isVisible());
        EXPECT_FALSE(ProgressFormStepIt(var));
        // The refusal lasts, so a loop that misses the first false gets it again at its next step.
        EXPECT_FALSE(ProgressFormStepIt(var));
        // A new initialisation replaces the broken dialog.
        ProgressFormInitialize(var, true, 10, 1, "Чтение", "Сбор данных…", true);
        EXPECT_FALSE(var->BrokenByUser);
        EXPECT_TRUE(ProgressFormStepIt(var));
        ProgressFormQuit(var);
    }
}

TEST(ProgressForm, FollowsItsLeadWindowUntilItClosesThenStandsInTheScreenCentre)
{
    // Held by pointer so that the window can be destroyed while the dialog still keeps its id.
    auto lead = std::make_unique<QMainWindow>();
    lead->setWindowTitle("КВОРВЕЛ");
    lead->setGeometry(100, 100, 700, 500);
    lead->show();
    // The dialog gets its lead as a bus id, not as a pointer, and can therefore ask later whether
    // the window still exists.
    const qint32 id = RegisterWindowOnBus(lead.get(), "TQuorvelMainForm")->id();
    ASSERT_GE(id, 0);

    ProgressFormVar var;
    ProgressFormInitialize(var, true, 64, 1, {}, "Обновление версии БД...", false, nullptr, id);
    ASSERT_TRUE(var->followsLead());
    const QRect leadRect = lead->frameGeometry();
    EXPECT_EQ(var->pos(), QPoint(leadRect.left() + (leadRect.width() - var->width()) / 2,
                                 leadRect.top() + (leadRect.height() - var->height()) / 2));

    lead.reset();
    EXPECT_FALSE(quorvel::platform::busWindowExists(id));
    // The id names no window any more, so this call drops the lead and falls back to the screen
    // centre.
    var->AdjustPosition();
    EXPECT_FALSE(var->followsLead());
    EXPECT_EQ(var->leadWindow(), kNoLeadWindow);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_EQ(var->pos(), centre - QPoint(var->width() / 2, var->height() / 2));
    ProgressFormQuit(var);
}

TEST(WindowRoutines, CaptionsAreFoundHereAndOnTheBusAndScreenUpdatesPair)
{
    QMainWindow main;
    main.setWindowTitle("Окно КВОРВЕЛ");
    // Neither shown nor registered on the bus, the window does not count yet.
    EXPECT_FALSE(WindowWithCaptionExists("Окно КВОРВЕЛ"));
    main.show();
    EXPECT_TRUE(WindowWithCaptionExists("Окно КВОРВЕЛ"));
    main.showMinimized();
    SetForegroundWindowByCaption("Окно КВОРВЕЛ");
    EXPECT_FALSE(main.isMinimized());

    // A registered window that is not visible here is still found through the bus.
    QWidget hidden;
    hidden.setWindowTitle("Скрытое");
    RegisterWindowOnBus(&hidden, "THidden");
    EXPECT_TRUE(WindowWithCaptionExists("Скрытое"));
    EXPECT_FALSE(WindowWithCaptionExists("Нет такого"));

    QTreeWidget *tree = new QTreeWidget(&main);
    // The whole window around the tree stops painting, not just the tree, and stays so until the
    // matching EndUpdateTree.
    BeginUpdateTree(tree);
    EXPECT_FALSE(main.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EndUpdateTree(tree);
    EXPECT_TRUE(main.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    BeginScreenUpdate();
    EXPECT_FALSE(main.updatesEnabled());
    EndScreenUpdate(nullptr, true);
    EXPECT_TRUE(main.updatesEnabled());
}

TEST(WindowRoutines, CloseFormAnimatedClosesAndForceShowHintReturnsAfterItsDelay)
{
    QWidget form;
    form.show();
    // The call returns with the form already hidden; its opacity must be back at 1.0, or the form
    // would be transparent when shown again.
    CloseFormAnimated(&form, 100);
    EXPECT_FALSE(form.isVisible());
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);

    QWidget anchor;
    anchor.show();
    QElapsedTimer clock;
    clock.start();
    // The call blocks for the delay of 100 ms and takes the hint away before it returns, which the
    // loop below checks.
    ForceShowHint("Подсказка", &anchor, 5, 5, 100);
    EXPECT_GE(clock.elapsed(), 100);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowFlags().testFlag(Qt::ToolTip));
}
