// The data transfer program's window: the pages the action selects (export, file and folder import, migration
// of older databases, the hidden developer and parameter pages), the log list, the start button and the
// progress bar; the start button runs the export, the import or the migration of the transfer library.
#pragma once

#include "common/ConnectParams.h"
#include "common/DbConnectPrompt.h"
#include "transfer/TransferProgram.h"
#include "transfer/TransferSession.h"
#include "transfer/TransportFileSelection.h"

#include <QMessageBox>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace quorvel::common {
class DbConnectPrompt;
class TPageControl;
namespace gui {
class GasTreeWidget;
}
}  // namespace quorvel::common

namespace quorvel::transfer {

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr quint32 kContentColor = 7559487;

    // What the window asks, shows and starts; replaced by tests.
    struct Dialogs
    {
        std::function<void(const QString &caption, const QString &text, common::MsgDlgType type)> Message;
        std::function<bool(const QString &caption, const QString &text)> AskYesNo;
        std::function<QString(const QString &title, const QString &filter, const QString &folder)> ChooseFile;
        std::function<QString(const QString &folder)> ChooseFolder;
        // Opens the folder in the desktop's file manager.
        std::function<void(const QString &folder)> OpenFolder;
        // Starts the database upgrade program and waits for it.
        UpgradeProgramRunner RunUpgrade;
        // Tells the analysis program that data changed.
        std::function<void()> NotifyDataChanged;
        std::function<void(int code)> EndProgram;
        // Login prompts of the connection; the window's own by default.
        common::DbConnectPrompt *Prompt = nullptr;
    };

    TMainForm(TExpDataModule &dm, QStringList arguments, Dialogs dialogs, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Message 1125 of the start: pages of the action, the connection, the source tree, the caption.
    void StartFromCommandLine();
    void UpdateCaption();
    void UpdateContentsAction();
    void PuskActionExecute();
    void MainPageControlChange();
    void btnRightClick();
    void btnAllRightClick();
    void btnLeftClick();
    void btnAllLeftClick();
    void FindBtnClick();
    void ApplyDatesMenu(TDatesMenuItem item);
    // Sets the chosen transport file (the file box) and reads it.
    void ImportFilenameEditChange(const QString &file);
    void deTransportFolderChange(const QString &folder);
    void LoggingCheckBoxClick();
    // The object list editor on the developer page: LeftMemo's device numbers in, the chosen ones to RightMemo.
    void btnEditObjectListClick();
    void SecretActionExecute();
    void ParamPageShowActionExecute();

    const common::LoginState &Login() const { return m_login; }
    TTransferArguments Arguments() const { return m_arguments; }

    common::TPageControl *MainPageControl = nullptr;
    QWidget *tsExport = nullptr, *tsImportAFile = nullptr, *tsImportAFolder = nullptr, *tsImportADB = nullptr,
            *tsDeveloper = nullptr, *tsParams = nullptr;
    common::gui::GasTreeWidget *_tvSource = nullptr, *tvTarget = nullptr, *ContentsTree = nullptr;
    QPushButton *btnRight = nullptr, *btnAllRight = nullptr, *btnLeft = nullptr, *btnAllLeft = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QPushButton *FindBtn = nullptr;
    QDateEdit *FromDateTimePicker = nullptr, *ToDateTimePicker = nullptr;
    QMenu *DatesPopup = nullptr;
    QLineEdit *ImportFilenameEdit = nullptr, *ContentsPeriodEdit = nullptr, *deTransportFolder = nullptr;
    QCheckBox *cbDeleteTFAfterImport = nullptr;
    QPlainTextEdit *mFileList = nullptr;
    QRadioButton *rbImportDBMSAccess = nullptr, *rbImportDBMSSQL = nullptr;
    QLineEdit *edMDBfile = nullptr, *edMSSQLsource = nullptr;
    QGroupBox *gbMigrationInterval = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    QLabel *lbLastMigrDate = nullptr, *lbMigrPrg = nullptr;
    QLabel *lblServiceFolders = nullptr;  // why devices of the service folders are not listed
    QProgressBar *ProgressBar1 = nullptr;
    QPlainTextEdit *LeftMemo = nullptr, *RightMemo = nullptr;
    QPushButton *btnEditObjectList = nullptr, *btnInputFromOutput = nullptr;
    QCheckBox *LoggingCheckBox = nullptr, *cbVerboseLogging = nullptr;
    QPlainTextEdit *LogMemo = nullptr;
    QPushButton *PuskButton = nullptr;
    QProgressBar *ProgrsBar = nullptr;
    QAction *PuskAction = nullptr, *SecretAction = nullptr, *ParamPageShowAction = nullptr;

    int FoundPos = -1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    QWidget *buildExportPage();
    QWidget *buildImportFilePage();
    QWidget *buildImportFolderPage();
    QWidget *buildMigrationPage();
    QWidget *buildDeveloperPage();
    QWidget *buildParamsPage();
    void FormCreate();
    void bindDataModule();
    void showPage(QWidget *page, bool visible);
    bool pageShown(QWidget *page) const;
    // The service folders of the tree, waiting on another connection that holds them within the lock time-out;
    // false when the program ends because they stayed held.
    bool prepareServiceFolders();
    void reportImportUnlessStopped(bool ok);
    void runExport();
    void runMigration();
    TTransportFileCheck transportCheck();

    TExpDataModule &m_dm;
    TTransferArguments m_arguments;
    Dialogs m_dialogs;
    std::unique_ptr<common::DbConnectPrompt> m_ownPrompt;
    common::LoginState m_login;
    bool m_shown = false;
};

}  // namespace quorvel::transfer
