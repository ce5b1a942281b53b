// The message box that goes away by itself, on the offscreen platform.

#include "common/gui/TimedMessageBox.h"
#include "support/ModalDriver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

using quorvel::common::TimedMessageBox;
using quorvel::testsupport::ModalDriver;

namespace {

class TimedBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.resize(200, 100);
        owner.show();
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    }
    QWidget owner;
};

TEST_F(TimedBox, AButtonPressedInTimeIsReturnedAndTheOwnerIsUsableAgain)
{
    bool ownerDisabled = false;
    ModalDriver driver;
    driver.then([&](QWidget *modal) {
        ownerDisabled = !owner.isEnabled();
        driver.message(QMessageBox::No)(modal);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(TimedMessageBox("Текст", "Заголовок", QMessageBox::Question, 30, QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(driver.boxes, QStringList{"Заголовок|Текст"});
}

TEST_F(TimedBox, NoAnswerGivesMinusOneAfterTheTimeOut)
{
    for (int seconds : {0, 1}) {
        QStringList seen;
        ModalDriver driver;
        driver.setFallback([&](QWidget *modal) {
            if (seen.isEmpty())
                seen << modal->windowTitle();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(TimedMessageBox("Текст", "Заголовок", QMessageBox::Critical, seconds), -1) << seconds;
        EXPECT_GE(elapsed.elapsed(), seconds * 1000 - 50) << seconds;
        EXPECT_TRUE(owner.isEnabled()) << seconds;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << seconds;
        if (seconds > 0) {
            EXPECT_EQ(seen, QStringList{"Заголовок"});
        }
    }
}

}  // namespace
