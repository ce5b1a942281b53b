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

// The message boxes shown (their titles) and how long after its show the first one was hidden.
class BoxLife : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            titles << box->windowTitle();
            shown.start();
        } else if (box && event->type() == QEvent::Hide && hiddenAfterMs < 0 && shown.isValid()) {
            hiddenAfterMs = shown.elapsed();
        }
        return false;
    }
    QStringList titles;
    QElapsedTimer shown;
    qint64 hiddenAfterMs = -1;
};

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

// The box is followed through its own show and hide events, so a busy machine only makes it stay longer.
TEST_F(TimedBox, NoAnswerGivesMinusOneAfterTheTimeOut)
{
    for (int seconds : {0, 1}) {
        BoxLife life;
        qApp->installEventFilter(&life);
        EXPECT_EQ(TimedMessageBox("Текст", "Заголовок", QMessageBox::Critical, seconds), -1) << seconds;
        qApp->removeEventFilter(&life);
        EXPECT_EQ(life.titles, QStringList{"Заголовок"}) << seconds;
        ASSERT_TRUE(life.hiddenAfterMs >= 0) << seconds;
        EXPECT_GE(life.hiddenAfterMs, seconds * 1000 - 50) << seconds;
        EXPECT_TRUE(owner.isEnabled()) << seconds;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << seconds;
    }
}

}  // namespace
