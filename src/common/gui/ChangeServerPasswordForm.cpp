/*
 * Collects an old and a new password in a small modal dialog and passes them on to be stored. The
 * form itself checks and saves nothing: it only closes with accept or reject.
 * ChangeQuorvelServerPassword owns the form, reads its edits after OK and reports the outcome
 * through its return value.
 */
#include "common/gui/ChangeServerPasswordForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/ServerLogin.h"
#include "common/gui/ServerLoginForm.h"

namespace quorvel::common {

namespace {
QLineEdit *passwordEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The edit cuts off typed or pasted text after 20 characters, so nothing longer leaves the
    // form.
    edit->setMaxLength(20);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}
}  // namespace

TChangeServerPasswordForm::TChangeServerPasswordForm(FirebirdDatabase *db, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), _DB(db)
{
    setObjectName(QStringLiteral("ChangeServerPasswordForm"));
    setWindowTitle(QStringLiteral("Сменить пароль"));
    leOldPassword = passwordEdit(QStringLiteral("leOldPassword"), this);
    leNewPassword = passwordEdit(QStringLiteral("leNewPassword"), this);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    btnChangePSW = new QPushButton(QStringLiteral("Отмена"), this);
    btnChangePSW->setObjectName(QStringLiteral("btnChangePSW"));
    // Without this the cancel button would take over Enter from OK whenever it has the focus.
    btnChangePSW->setAutoDefault(false);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Старый пароль"), leOldPassword);
    fields->addRow(QStringLiteral("Новый пароль"), leNewPassword);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(btnChangePSW);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnChangePSW, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangeServerPasswordForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done on showing, when the size is settled. A 300 x 120 form on a free area of 1920 x 1040 at
    // (0, 0) goes to (959 - 149, 519 - 59) = (810, 460).
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    leOldPassword->setFocus();
}

QString ChangeQuorvelServerPassword(FirebirdDatabase &db, QWidget *parent)
{
    TChangeServerPasswordForm form(&db, parent);
    // Cancelling and a refused change both give the empty text, so the caller cannot tell them
    // apart.
    if (form.exec() != QDialog::Accepted)
        return QString();
    // The edits are children of the form, which lives until this function returns, so they can
    // still be read after exec().
    const QString newPassword = form.leNewPassword->text();
    GuiDbConnectPrompt prompt;
    return SetQuorvelServerPasswordToUserName(db, form.leOldPassword->text(), newPassword, prompt) ? newPassword
                                                                                                 : QString();
}

}  // namespace quorvel::common
