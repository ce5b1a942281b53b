/*
 * Supplies the windows of a database connect, among them a modal password dialog.
 * askServerPassword runs that dialog on the stack and reads its field after exec returns, while
 * the dialog still exists. A typed password and a changed one are both accepted through the OK
 * button. The free AbortIfServerAccessDenied passes this set of windows to the overload that takes
 * a prompt.
 */
#include "common/gui/ServerLoginForm.h"
#include "common/gui/WindowBus.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/ServerLogin.h"
#include "common/gui/ChangeServerPasswordForm.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WidgetUtils.h"

namespace quorvel::common {

TServerLoginForm::TServerLoginForm(FirebirdDatabase *db, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint), TheDB(db)
{
    setObjectName(QStringLiteral("ServerLoginForm"));
    setWindowTitle(QStringLiteral("КВОРВЕЛ - Запрос пароля"));
    auto *label = new QLabel(QStringLiteral("Введите пароль"), this);
    lePassword = new QLineEdit(this);
    lePassword->setObjectName(QStringLiteral("lePassword"));
    lePassword->setMaxLength(20);
    lePassword->setEchoMode(QLineEdit::Password);
    label->setBuddy(lePassword);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnChangePSW = new QPushButton(QStringLiteral("Сменить пароль"), this);
    btnChangePSW->setObjectName(QStringLiteral("btnChangePSW"));
    // Push buttons in a dialog are auto-default; left so, this one would take Enter from OK while
    // it had the focus.
    btnChangePSW->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnChangePSW);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lePassword);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnChangePSW, &QPushButton::clicked, this, &TServerLoginForm::changePassword);
}

void TServerLoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Subtracting half the dialog's size centres it: in an available area of 1920 x 1040 at the
    // origin, a 300 x 100 dialog goes to (959 - 149, 519 - 49) = (810, 470).
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    lePassword->setFocus();
}

void TServerLoginForm::changePassword()
{
    // An empty result means no change, and a missing database gives the same: the dialog beeps and
    // stays open for another try.
    const QString changed = TheDB ? ChangeQuorvelServerPassword(*TheDB, nullptr) : QString();
    if (changed.isEmpty()) {
        QApplication::beep();
        return;
    }
    lePassword->setText(changed);
    btnOK->click();
}

GuiDbConnectPrompt::GuiDbConnectPrompt(QWidget *mainWindow) : m_mainWindow(mainWindow) {}

void GuiDbConnectPrompt::message(MsgDlgType type, const QString &text, const QString &caption)
{
    MessageDlgCenter(text, type, QMessageBox::Ok, caption, QMessageBox::Ok, true);
}

bool GuiDbConnectPrompt::confirm(const QString &caption, const QString &text)
{
    // Compares with No, so any other result counts as agreement.
    return MessageDlgCenter(text, MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No, caption,
                            QMessageBox::Yes)
           != QMessageBox::No;
}

std::optional<QString> GuiDbConnectPrompt::askServerPassword(FirebirdDatabase &db)
{
    TServerLoginForm form(&db);
    form.lePassword->clear();
    // Lays an arrow over a wait cursor that may be showing during the connect. Override cursors
    // stack, so the restore after exec must match this call.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = form.exec();
    QApplication::restoreOverrideCursor();
    // A cancelled dialog gives nullopt, which stays distinct from an accepted empty password,
    // returned as an empty string.
    if (result != QDialog::Accepted)
        return std::nullopt;
    return form.lePassword->text();
}

void GuiDbConnectPrompt::setBusy(bool busy)
{
    if (busy)
        SetWaitCursor();
    else
        SetDefaultCursor();
}

void GuiDbConnectPrompt::processEvents()
{
    QApplication::processEvents();
}

QString GuiDbConnectPrompt::mainWindowHandle() const
{
    // The QPointer becomes null when the window is destroyed, so a late call gives an empty string
    // too.
    if (!m_mainWindow)
        return {};
    // Other programs know the window by its id on the message bus.
    const qint32 busId = BusHandleOf(m_mainWindow);
    // A bus id of 0 counts as valid; only a negative one falls back to the native window id.
    return QString::number(busId >= 0 ? qint64(busId) : qint64(m_mainWindow->winId()));
}

LaunchHooks GuiDbConnectPrompt::launchHooks() const
{
    return guiLaunchHooks();
}

void AbortIfServerAccessDenied(const FirebirdDatabase &db, const LoginState &login)
{
    GuiDbConnectPrompt prompt;
    AbortIfServerAccessDenied(db, login, prompt);
}

}  // namespace quorvel::common
