#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvel::common {

class FirebirdDatabase;

// The password-change window: old and new password.
class TChangeServerPasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit TChangeServerPasswordForm(FirebirdDatabase *db, QWidget *parent = nullptr);

    QLineEdit *leOldPassword = nullptr;
    QLineEdit *leNewPassword = nullptr;
    QPushButton *Button1 = nullptr;       // "OK"
    QPushButton *btnChangePSW = nullptr;  // "Отмена"
    FirebirdDatabase *_DB = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the password-change window modally over `parent` (may be null); on OK stores the new password with
// SetQuorvelServerPasswordToUserName (refusals shown in message boxes). Returns the new password when it was
// stored, else the empty text.
QString ChangeQuorvelServerPassword(FirebirdDatabase &db, QWidget *parent);

}  // namespace quorvel::common
