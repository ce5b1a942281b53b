// Message boxes of the window programs are wide enough for the window manager's title bar to show their caption
// whole beside its icon and buttons, also a box of a short text with a long caption; a box of a long text keeps
// the width its text gives it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "common/gui/MessageDlgCenter.h"
#include "common/gui/RussianWindows.h"
#include "support/Screenshots.h"
#include "support/XWindows.h"

using namespace quorvel;

namespace {

struct Shown
{
    QString caption;
    int width = 0;
};

// Shows the box the way the programs do (`show`), notes its caption and width as shown, and answers it.
Shown widthOfBox(const std::function<void()> &show, const std::function<void(QMessageBox *)> &look = {})
{
    Shown shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (look)
            look(box);
        shown = {box->windowTitle(), box->width()};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(20);
    show();
    return shown;
}

const char *const kShot = "message-box-caption.png";

}  // namespace

TEST(MessageBoxWidth, EveryBoxIsWideEnoughForItsCaption)
{
    common::InstallRussianWindows(*qApp);
    const std::function<void()> boxes[] = {
        [] { common::MessageDlgCenter(QStringLiteral("Прибор сохранен!"), common::MsgDlgType::Information, QMessageBox::Ok); },
        [] { QMessageBox::warning(nullptr, QStringLiteral("Подключение к базе данных"), QStringLiteral("Нет")); },
        [] { common::MessageDlgCenter(QStringLiteral("OK"), common::MsgDlgType::Error, QMessageBox::Ok,
                                      QStringLiteral("Неудача при подключении к БД")); },
    };
    for (const auto &show : boxes) {
        const Shown shown = widthOfBox(show);
        SCOPED_TRACE(shown.caption.toStdString());
        ASSERT_FALSE(shown.caption.isEmpty());
        EXPECT_GE(shown.width, common::MessageBoxWidthForCaption(shown.caption));
    }
    // A long text is not made narrower or wider by it.
    const QString longText(300, u'ж');
    QMessageBox plain(QMessageBox::Information, QStringLiteral("Информация"), longText);
    plain.show();
    const int natural = plain.width();
    plain.hide();
    const Shown wide = widthOfBox(
        [&] { common::MessageDlgCenter(longText, common::MsgDlgType::Information, QMessageBox::Ok); });
    EXPECT_EQ(wide.width, natural);
}

// "Прибор сохранен!" under openbox, as a person sees its caption.
TEST(MessageBoxWidthUnderXvfb, CaptionShownWhole)
{
    testsupport::expectShotsUnderXvfb(QStringLiteral("MessageBoxWidth.DISABLED_CaptionAsSeen"), {QLatin1String(kShot)},
                                      QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

TEST(MessageBoxWidth, DISABLED_CaptionAsSeen)
{
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    common::InstallRussianWindows(*qApp);
    widthOfBox([] { common::MessageDlgCenter(QStringLiteral("Прибор сохранен!"), common::MsgDlgType::Information,
                                             QMessageBox::Ok); },
               [&](QMessageBox *box) {
                   QTest::qWait(800);
                   // The box with its frame, as the window manager drew it.
                   QRect frame = box->frameGeometry();
                   for (const testsupport::XWindow &w : testsupport::xTopLevelWindows())
                       if (w.viewable && w.shownTitle == box->windowTitle())
                           frame = w.frame;
                   const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                   EXPECT_TRUE(screen.copy(frame.adjusted(-20, -20, 20, 20)).save(dir + u'/' + QLatin1String(kShot)));
               });
}
