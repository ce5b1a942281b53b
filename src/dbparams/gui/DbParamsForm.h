// The window of the database connection settings program and its connection string help.
#pragma once

#include <QDialog>
#include <QWidget>

#include "dbparams/DbParams.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::common {
class TPageControl;
}

namespace quorvel::dbparams::gui {

// The help on the connection string.
class TDBInfoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDBInfoForm(QWidget *parent = nullptr);
    QLabel *lblInfo = nullptr;
};

// One group of connection keys: the database, the login and the password, and its "Тест" button.
struct ConnectionGroup
{
    QGroupBox *box = nullptr;
    QLineEdit *database = nullptr;
    QLineEdit *login = nullptr;
    QLineEdit *password = nullptr;
    QPushButton *test = nullptr;
};

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    // The window became active: the first time the file field gets the program folder's Quorvel.ini.
    void FormActivate();
    void LoadCustomDBConnectionDataFromINI();
    // Saves into the file last loaded; false when nothing was written.
    bool SaveCustomDBConnectionDataToINI();
    void TestDBLink(const ConnectionGroup &group);
    void btn1Click();
    void btn2Click();

    const QString &quorvelIni() const { return QuorvelIni; }

    common::TPageControl *PageControl = nullptr;
    QLineEdit *fneQuorvelIni = nullptr;
    QPushButton *btnChooseIni = nullptr;
    ConnectionGroup Local, Server, ModBus, Mms, Ririzi;
    QPushButton *btn1 = nullptr;  // "Справка"
    QPushButton *btn2 = nullptr;  // "Применить"
    TDBInfoForm *DBInfoForm = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    ConnectionGroup makeGroup(const QString &title, const QString &name);
    common::DBConnectParams edited() const;

    QString QuorvelIni;
    DbConnectionSettings m_loaded;
    bool m_activated = false;
};

}  // namespace quorvel::dbparams::gui
