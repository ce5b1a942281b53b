/*
 * Drives the real main window in the fixture's program folder and checks what a user's actions
 * leave in the ini file, the autostart entry and the journal. Each test creates the window with
 * form(), shows it and then calls StartWork on the window's own processor. Message boxes block the
 * call that opens them, so their handling is set up in a ModalDriver beforehand. Process exit is
 * replaced by a hook that notes the code, which lets the test outlive a fatal stop.
 */
#include "AutoProcessorSupport.h"

#include "platform/Autorun.h"
#include "processing-programs/gui/AutoProcessorMainForm.h"
#include "support/ModalDriver.h"
#include "common/gui/ColorTabPageControl.h"

#include <QCheckBox>
#include <QPlainTextEdit>

using namespace quorvel;
using processing_programs::gui::TMainForm;

namespace {

class AutoProcessorWindowTest : public quorvel::testing::AutoProcessorFixture
{
protected:
    // The window owns its processor, so the fixture's host and processor stay unused and the
    // checks read the window or the journal files. The exit hook captures the fixture, so the form
    // must not outlive it.
    std::unique_ptr<TMainForm> form()
    {
        processing_programs::AutoProcessor::Options o;
        o.dbType = u"LocalFB"_s;
        clock = std::make_unique<comm::ScaledClock>(clockFactor);
        o.clock = clock.get();
        o.programPath = exe;
        auto f = std::make_unique<TMainForm>(readers, o);
        f->exitProcess = [this](int code) { exitCodes << code; };
        f->fatalBoxSeconds = 1;
        return f;
    }
    QString exe = app.dir.filePath(u"Quorvel_DTA"_s);
    QList<int> exitCodes;
};

}  // namespace

// The settings page: the tray option is written at once; the autorun state is journalled at start (a value
// naming the program in other letter case counts as set); the sub-folder option only sets the clean-up.
TEST_F(AutoProcessorWindowTest, SettingsPageWritesTheTrayOptionAndLeavesAutorunAlone)
{
    writeBytes(exe, "");
    ASSERT_TRUE(platform::writeRunValue(platform::RunKey::LocalMachine, u"QuorvelAutoProcessor"_s, exe.toUpper()));
    const QString entry = platform::autostartFolder(platform::RunKey::LocalMachine) + u"/QuorvelAutoProcessor.desktop"_s;
    // Kept to show at the end that changing the autorun box has not altered a byte of the entry.
    const QByteArray entryBefore = quorvel::testsupport::readBytes(entry);
    auto f = form();
    f->show();
    ASSERT_TRUE(f->processor().StartWork());
    EXPECT_TRUE(f->Memo1->toPlainText().contains(u"Автозапуск при старте системы: ВКЛЮЧЁН"_s));
    EXPECT_TRUE(f->cbAutorun->isChecked());
    EXPECT_FALSE(f->cbAutorun->isVisible());
    EXPECT_EQ(f->PageControl1->currentWidget(), f->tsJournal);
    EXPECT_FALSE(f->cbMinimizeToTray->isChecked());
    EXPECT_EQ(f->cbMinimizeToTray->text(), u"Минимизировать в трей"_s);

    f->cbMinimizeToTray->click();
    EXPECT_EQ(Quorvel_INIRead(u"Interface"_s, u"AUP_MinimizeToTray"_s), u"ON"_s);
    f->cbMinimizeToTray->click();
    EXPECT_EQ(Quorvel_INIRead(u"Interface"_s, u"AUP_MinimizeToTray"_s), u"OFF"_s);

    // setChecked changes the state without emitting clicked, whereas click() on the next box acts
    // as a user would.
    f->cbAutorun->setChecked(false);
    f->chkFullRemoveDir->click();
    EXPECT_TRUE(f->processor().bFullRemoveSubDir);
    EXPECT_EQ(quorvel::testsupport::readBytes(entry), entryBefore);

    // Minimising without the tray option leaves the window on the task bar.
    f->showMinimized();
    // Lets the event loop handle the change of window state first. A minimised window still counts
    // as visible; a hidden one would not.
    QTest::qWait(50);
    EXPECT_TRUE(f->isVisible());
}

TEST_F(AutoProcessorWindowTest, ClosingAsksFirst)
{
    auto f = form();
    f->show();
    ASSERT_TRUE(f->processor().StartWork());
    quorvel::testsupport::ModalDriver driver;
    // Queued before close(), which does not return until the box is answered.
    driver.then(driver.message(QMessageBox::No));
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->processor().timerActive());
    EXPECT_EQ(driver.boxes, QStringList{u"Закрыть приложение?|Закрыть Автообработчик?"_s});
    EXPECT_FALSE(journal().contains(u"Администратор"_s));

    driver.then(driver.message(QMessageBox::Yes));
    EXPECT_TRUE(f->close());
    // Destroys the window before the journal is read, so that the text includes what is written up
    // to that point.
    f.reset();
    const QString text = journal();
    const qsizetype admin = text.indexOf(u"Администратор завершил Автообработчик."_s);
    // indexOf gives -1 for a missing text. Once this position is known to be 0 or more, the next
    // check proves both that the closing line exists and that it comes later.
    EXPECT_GE(admin, 0);
    EXPECT_GT(text.indexOf(u"Автообработчик закрыт."_s), admin);
}

// A fatal stop shows its box for a limited time and ends the process with a non-zero code.
TEST_F(AutoProcessorWindowTest, FatalStopClosesItsBoxAndEndsTheProcess)
{
    QFile::remove(app.ini());
    auto f = form();
    f->show();
    quorvel::testsupport::ModalDriver driver;
    // The handler records the box and presses no button itself; the one-second limit set in form()
    // is there to end it.
    driver.setFallback([&](QWidget *w) { driver.recordBox(qobject_cast<QMessageBox *>(w)); });
    EXPECT_FALSE(f->processor().StartWork());
    EXPECT_EQ(exitCodes, QList<int>{processing_programs::gui::kFatalStopExitCode});
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_TRUE(driver.boxes[0].startsWith(u"Автообработчик: некорректные параметры|Файл не найден: "_s));
}
