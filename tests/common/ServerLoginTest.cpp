/*
 * Checks login, password change and access rights on a real database, with the windows really
 * opened. The calls under test block in modal windows, so a test first queues its steps in the
 * ModalDriver; each step then acts on one window, and the driver gathers the texts of message
 * boxes. A user is found by password alone, which is why passwords must differ between users. The
 * last tests cover the centring of message boxes and the wait cursor.
 */
#include "DbConnectTestSupport.h"

#include <QMainWindow>

#include "common/ServerLogin.h"
#include "common/gui/ChangeServerPasswordForm.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"

using namespace quorvel::common;
using namespace quorvel::testing;

namespace {

// The login routines on a database of the current schema with two users.
class ServerLoginTest : public ::testing::Test
{
protected:
    // Opens the database anew and sets the same two users for each test, so a password changed in
    // one test does not matter to the next.
    void SetUp() override
    {
        OpenInterbaseDatabase(db, folder.localDb, "SYSDBA", "masterkey");
        setUsers(db, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    }

    // Reads the stored word straight from the table, past the login routines, so a refused change
    // can be shown to have written nothing.
    QString encwordOf(const QString &user)
    {
        return GetQueryAloneFieldValue(db, "select ENCWORD from USERS where USERNAME = :p1", user, QString())
            .toString();
    }

    ProgramFolder folder;
    ModalDriver driver;
    GuiDbConnectPrompt prompt;
    FirebirdDatabase db;
    LoginState login;
};

}  // namespace

TEST_F(ServerLoginTest, LookupByPassword)
{
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "operpw1"), "operator");
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "adminpw1"), "QuorvelADMIN");
    // Passwords are case-sensitive, and one that fits nobody gives an empty name rather than an
    // error.
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "OPERPW1"), "");
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "пароль\u263A"), "");  // cannot be enciphered: nobody
}

TEST_F(ServerLoginTest, PasswordChangeRefusals)
{
    struct Case
    {
        QString oldPassword;
        QString newPassword;
        QString message;
    };
    // The lengths 5 and 21 lie just outside the accepted range; the next test passes with 6 and 20
    // characters.
    const Case cases[] = {
        {"operpw1", "12345", passwordLengthText()},
        {"operpw1", QString(21, 'x'), passwordLengthText()},
        {"nosuchpw", "newpass1", oldPasswordNotFoundText()},
        {"operpw1", "adminpw1", passwordTakenText()},  // identification is by password alone
        {"operpw1", "пароль\u263A", passwordCharactersText()},
    };
    const QString before = encwordOf("operator");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.newPassword.toStdString());
        // The driver collects boxes across the whole loop, so the list is emptied to compare just
        // the one box of this case.
        driver.boxes.clear();
        driver.then(driver.message());
        EXPECT_FALSE(SetQuorvelServerPasswordToUserName(db, c.oldPassword, c.newPassword, prompt));
        EXPECT_EQ(driver.boxes, QStringList{"Ошибка|" + c.message});
        EXPECT_EQ(encwordOf("operator"), before);
    }
}

TEST_F(ServerLoginTest, PasswordChangeStoresTheNewPassword)
{
    for (const QString &newPassword : {QString("sechs6"), QString(20, 'z'), QString("Пароль1")}) {
        SCOPED_TRACE(newPassword.toStdString());
        ASSERT_TRUE(SetQuorvelServerPasswordToUserName(db, "operpw1", newPassword, prompt));
        EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, newPassword), "operator");
        EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "operpw1"), "");
        // Puts the old password back, since the next round starts from it again.
        ASSERT_TRUE(SetQuorvelServerPasswordToUserName(db, newPassword, "operpw1", prompt));
    }
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "adminpw1"), "QuorvelADMIN");
    // A successful change opens no window, not even a confirmation.
    EXPECT_TRUE(driver.windows.isEmpty());
}

// "Сменить пароль" in the login window: the change window stores the new password, which then logs in.
TEST_F(ServerLoginTest, LoginWindowChangesThePasswordAndLogsIn)
{
    driver.then([](QWidget *w) {
              auto *form = qobject_cast<TServerLoginForm *>(w);
              ASSERT_NE(form, nullptr);
              EXPECT_EQ(form->windowTitle(), "КВОРВЕЛ - Запрос пароля");
              EXPECT_EQ(form->lePassword->maxLength(), 20);
              EXPECT_EQ(form->lePassword->echoMode(), QLineEdit::Password);
              EXPECT_TRUE(form->lePassword->text().isEmpty());
              EXPECT_TRUE(form->btnOK->isDefault());
              EXPECT_EQ(form->btnChangePSW->text(), "Сменить пароль");
              // The click is queued so that this step returns before the change window opens; a
              // direct click would run that window from inside the step.
              QMetaObject::invokeMethod(form->btnChangePSW, &QAbstractButton::click, Qt::QueuedConnection);
          })
        .then([](QWidget *w) {
            auto *form = qobject_cast<TChangeServerPasswordForm *>(w);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), "Сменить пароль");
            EXPECT_EQ(form->leNewPassword->maxLength(), 20);
            EXPECT_EQ(form->leNewPassword->echoMode(), QLineEdit::Password);
            // Take care with the names: in this window btnChangePSW is the cancel button, and
            // Button1 confirms.
            EXPECT_EQ(form->btnChangePSW->text(), "Отмена");
            // fill returns a step, which is called here at once on the window just checked.
            ModalDriver::fill({{"leOldPassword", "operpw1"}, {"leNewPassword", "brandnew1"}}, "Button1")(w);
        });
    // Two steps are enough: after the change the user is logged in without typing the new password
    // in the login window.
    EXPECT_EQ(IdentifyQuorvelServerUser(db, true, {}, login, prompt), "operator");
    EXPECT_EQ(driver.pending(), 0);
    // The login state must hold the encrypted form of the new password, not of the one used to
    // change it.
    EXPECT_EQ(login.CurrentEncryptedPassword, EncryptQuorvelServerPassword("brandnew1"));
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "brandnew1"), "operator");
}

TEST_F(ServerLoginTest, ChangeWindowCancelAndRefusalGiveNothing)
{
    // Both fields are valid, so the empty result comes from the cancel button alone.
    driver.then(ModalDriver::fill({{"leOldPassword", "operpw1"}, {"leNewPassword", "brandnew1"}}, "btnChangePSW"));
    EXPECT_EQ(ChangeQuorvelServerPassword(db, nullptr), "");
    // Five characters are too few. The refusal shows its message and ends the change window, so no
    // further step is queued to close it.
    driver.then(ModalDriver::fill({{"leOldPassword", "operpw1"}, {"leNewPassword", "short"}}, "Button1"))
        .then(driver.message());
    EXPECT_EQ(ChangeQuorvelServerPassword(db, nullptr), "");
    EXPECT_EQ(driver.boxes, QStringList{"Ошибка|" + passwordLengthText()});
    EXPECT_EQ(GetQuorvelServerUserNameByPassword(db, "operpw1"), "operator");
}

TEST_F(ServerLoginTest, LoginWindowCancelGivesNull)
{
    // Unlike the change window, the login window stays after a wrong password, so a third step has
    // to cancel it.
    driver.then(ModalDriver::login("wrongpw")).then(driver.message()).then(ModalDriver::reject());
    EXPECT_EQ(IdentifyQuorvelServerUser(db, true, {}, login, prompt), kLoginCancelled);
    EXPECT_EQ(driver.boxes, QStringList{"Ошибка|" + passwordNotFoundText()});
}

TEST(ServerAccessGuard, AdministratorOnlyOnServerAndInTheConfigurator)
{
    struct Case
    {
        QString user;
        QString database;
        QString program;
        bool denied;
    };
    const QString local = "/data/Quorvel.fdb";
    const QString server = "dbhost/3050:/data/Quorvel.fdb";
    // On a database with a host only QuorvelADMIN passes, and an empty user is refused. On a local
    // one the others pass too, except in Quorvel_TPL, whose name is recognised in any case and
    // with .exe.
    const Case cases[] = {
        {"operator", server, "Quorvel", true},     {"QuorvelADMIN", server, "Quorvel", false},
        {"", server, "Quorvel", true},             {"operator", local, "Quorvel", false},
        {"LocalUser", local, "quorvel_tpl", true}, {"LocalUser", local, "Quorvel_TPL.exe", true},
        {"QuorvelADMIN", local, "Quorvel_TPL", false},
    };
    GuiDbConnectPrompt prompt;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.user + " " + c.database + " " + c.program).toStdString());
        FirebirdDatabase db;
        db.setDatabaseName(c.database);
        LoginState login;
        login.CurrentSequrityUser = c.user;
        ModalDriver driver;
        // Queued for the allowed cases too, where it stays unused; a box that appeared there would
        // be closed and then noticed in boxes.
        driver.then(driver.message());
        if (c.denied) {
            // SilentAbort only stops the action: the user has already been told the reason in the
            // message box.
            EXPECT_THROW(AbortIfServerAccessDenied(db, login, prompt, c.program), SilentAbort);
            EXPECT_EQ(driver.boxes, QStringList{"КВОРВЕЛ - Серверная БД|Для выполнения этой функции необходимы\n"
                                                "права доступа администратора серверной БД."});
        } else {
            EXPECT_NO_THROW(AbortIfServerAccessDenied(db, login, prompt, c.program));
            EXPECT_TRUE(driver.boxes.isEmpty());
        }
    }
}

TEST(MessageDlgCenter, CentredOnTheActiveWindowWithRussianButtons)
{
    QMainWindow window;
    window.setGeometry(100, 80, 900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    // The box is centred on the active window, and activation arrives later through the event
    // loop, so it has to be awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QRect boxRect;
    QStringList buttons;
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        // Geometry and button texts are taken while the box is open, as it is gone once
        // MessageDlgCenter returns.
        boxRect = box->frameGeometry();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        EXPECT_EQ(box->windowTitle(), "Подтверждение");
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QMetaObject::invokeMethod(box->button(QMessageBox::Yes), &QAbstractButton::click, Qt::QueuedConnection);
    });
    EXPECT_EQ(MessageDlgCenter("Текст", MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No, {},
                               QMessageBox::No),
              QMessageBox::Yes);
    // Sorted because the order of the buttons depends on the platform style.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Да", "Нет"}));
    const QRect w = window.frameGeometry();
    // The halves are rounded separately: for widths 900 and 301 the offset is 450 - 150 = 300,
    // whereas (900 - 301) / 2 would give 299.
    EXPECT_EQ(boxRect.left(), w.left() + w.width() / 2 - boxRect.width() / 2);
    EXPECT_EQ(boxRect.top(), w.top() + w.height() / 2 - boxRect.height() / 2);
}

TEST(MessageDlgCenter, WithoutActiveWindow)
{
    QApplication::setActiveWindow(nullptr);
    ModalDriver driver;
    driver.then(driver.message());
    EXPECT_EQ(MessageDlgCenter("Текст", MsgDlgType::Error, QMessageBox::Ok), QMessageBox::Ok);
    EXPECT_EQ(driver.boxes, QStringList{"Ошибка|Текст"});
}

TEST(WaitCursor, SetAndRestore)
{
    // Qt keeps override cursors on a stack, where two settings would need two restores. Here one
    // SetDefaultCursor clears them both, and a further call does no harm.
    SetWaitCursor();
    SetWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetDefaultCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    SetDefaultCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
