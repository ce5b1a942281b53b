#pragma once

#include <QDialog>
#include <QPointer>

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvel::common {

class FirebirdDatabase;

// The server login window: a password only; "Сменить пароль" changes the password first and logs in with
// the new one.
class TServerLoginForm : public QDialog
{
    Q_OBJECT

public:
    explicit TServerLoginForm(FirebirdDatabase *db, QWidget *parent = nullptr);

    QLineEdit *lePassword = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnChangePSW = nullptr;
    FirebirdDatabase *TheDB = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void changePassword();
};

// The windows of a GUI program for the database connect: MessageDlgCenter boxes, the upgrade question with
// "Да"/"Нет", TServerLoginForm, the wait cursor. `mainWindow` (may be null) is the program's main window
// whose handle is handed to the upgrade program.
class GuiDbConnectPrompt : public DbConnectPrompt
{
public:
    explicit GuiDbConnectPrompt(QWidget *mainWindow = nullptr);

    void message(MsgDlgType type, const QString &text, const QString &caption = {}) override;
    bool confirm(const QString &caption, const QString &text) override;
    std::optional<QString> askServerPassword(FirebirdDatabase &db) override;
    void setBusy(bool busy) override;
    void processEvents() override;
    QString mainWindowHandle() const override;
    LaunchHooks launchHooks() const override;

private:
    QPointer<QWidget> m_mainWindow;
};

// AbortIfServerAccessDenied with the message shown in a window.
void AbortIfServerAccessDenied(const FirebirdDatabase &db, const LoginState &login);

}  // namespace quorvel::common
