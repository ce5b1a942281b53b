#pragma once

// "Настройки": default units, colours of the minimum and maximum marks, the default database, supplier
// fields, FTP folder and the configured database paths (read-only; "Изменить" starts Quorvel_PAR).

#include "analysis/AnalysisSettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace quorvel::platform {
class BusWindow;
}

namespace quorvel::analysis::gui {

inline constexpr int WM_UPDATEDBPATH = 1128;

class TSettingForm : public QDialog {
    Q_OBJECT
public:
    // `db`, `login` and `prompt` serve the supplier fields; the database may be closed.
    TSettingForm(common::FirebirdDatabase *db, const common::LoginState *login, common::DbConnectPrompt *prompt,
                 QWidget *parent = nullptr);

    void LoadIni();
    // Hides the page "Базы данных" (the reader's "Настройки пользователя").
    void HideDatabasePage();

    QTabWidget *SettPage;
    QWidget *DataSheet, *TabSheet1, *tsDatabase, *TabSheet3, *TabSheet4, *TabSheet5;
    QComboBox *cbPres, *cbTemp, *cbWCubes, *cbNCubes, *MaxColorBox, *MinColorBox;
    QCheckBox *cbServerDBAsDefault;
    QLineEdit *leServerString, *leLocalString, *leModbusString, *leMMSString, *leRiriziString;
    QLineEdit *leSupFirm, *leSupPerson, *leAccountDuty, *deFTPArcFolder;
    QPushButton *btnSet, *btnCancel, *btnChange;

    // Starts the connection settings program (default: Quorvel_PAR of the program folder, no arguments).
    std::function<void()> startConnectionSettings;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void SettPageChange();
    void btnSetClick();
    void btnChangeClick();
    TSettingValues values() const;

    common::FirebirdDatabase *m_db;
    const common::LoginState *m_login;
    common::DbConnectPrompt *m_prompt;
    platform::BusWindow *m_bus = nullptr;
};

}  // namespace quorvel::analysis::gui
