// The message box that goes away by itself, on the offscreen platform.

#include "common/gui/TimedMessageBox.h"
#include "support/ModalDriver.h"
#include "support/VisibilityLog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

using quorvel::common::TimedMessageBox;
using quorvel::testsupport::ModalDriver;
using quorvel::testsupport::VisibilityLog;

namespace {

// Shows and activates an owner window before each test, so that the box has a window to block and
// to give back afterwards.
class TimedBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.resize(200, 100);
        owner.show();
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 60000));
    }
    QWidget owner;
};

TEST_F(TimedBox, AButtonPressedInTimeIsReturnedAndTheOwnerIsUsableAgain)
{
    bool ownerDisabled = false;
    ModalDriver driver;
    driver.then([&](QWidget *modal) {
        // Read before the button is pressed, since the owner is disabled only while the modal box
        // is open.
        ownerDisabled = !owner.isEnabled();
        driver.message(QMessageBox::No)(modal);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(TimedMessageBox("Текст", "Заголовок", QMessageBox::Question, 30, QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    // The limit lies below the box's 30 second time-out, so passing it shows that the button ended
    // the wait.
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(driver.boxes, QStringList{"Заголовок|Текст"});
}

// The box is followed through its own show and hide events, so a busy machine only makes it stay longer.
TEST_F(TimedBox, NoAnswerGivesMinusOneAfterTheTimeOut)
{
    for (int seconds : {0, 1}) {
        VisibilityLog boxes([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            return box ? box->windowTitle() : QString();
        });
        EXPECT_EQ(TimedMessageBox("Текст", "Заголовок", QMessageBox::Critical, seconds), -1) << seconds;
        // Exactly one show and one hide are required; the fatal check also guards the index into
        // steps on the next line.
        ASSERT_EQ(boxes.lines(), (QStringList{"show Заголовок", "hide Заголовок"})) << seconds;
        // The 50 ms are tolerance for timers: one second must last at least 950 ms, while for zero
        // seconds the bound is -50 and does not restrict anything.
        EXPECT_GE(boxes.steps[1].atMs, seconds * 1000 - 50) << seconds;  // since the call
        EXPECT_TRUE(owner.isEnabled()) << seconds;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << seconds;
    }
}

}  // namespace
