// The window of the manual processing program: the read-out files by folder and device, filters, imports,
// the processing run over the ticked files and the processing protocol.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

#include "common/ConnectParams.h"
#include "common/FirebirdDatabase.h"
#include "common/gui/ServerLoginForm.h"
#include "processing-programs/ManualProcessing.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel::processing_programs::gui {

class WidgetProcessingViews;

inline const QString kAnalysisWindowClass = QStringLiteral("TQuorvel_DataAnForm");
inline constexpr int kDataChangedMessage = 1125;

// The progress dialog of the list loads: the current step and "Отмена".
class TPrcProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit TPrcProgressForm(QWidget *parent = nullptr);
    void setStep(const QString &text, bool cancelEnabled);

    QPlainTextEdit *PrgrsMemo = nullptr;
    QPushButton *btnCancel = nullptr;
    bool UserBreak = false;

protected:
    void showEvent(QShowEvent *event) override;
};

// The temp-file viewer.
class TViewTmpForm : public QDialog
{
    Q_OBJECT
public:
    explicit TViewTmpForm(QWidget *parent = nullptr);
    // Loads the file of the folder and name (ResolveViewedFile); throws common::Error when it is missing.
    void loadFile(const QString &folder, const QString &name);

    QPlainTextEdit *Memo = nullptr;
};

class TQuorvelPrcMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // `arguments`: the program's arguments without the program name.
    explicit TQuorvelPrcMainForm(const QStringList &arguments, QWidget *parent = nullptr);
    ~TQuorvelPrcMainForm() override;

    // Connects to the database of the command line; false (after a box saying why) when the command line
    // cannot be used.
    bool InitializeDesktopMode();
    void FillFileListFromDefaultDirectories();
    void BuildAndFilterFileTree_Swiftly(TProcessedFileFilter filter);
    bool _Import_Temp_Files(const QString &mask);
    void ImportFolder();
    // The drop of files and folders (full names), as from the file manager.
    void DropFiles(const QStringList &paths);
    void ViewSelectedFile();
    static int IndexOfName(QTreeWidget *tree, const QString &name);

    // File and folder choice; tests replace them. Empty: cancelled.
    std::function<QStringList(const QString &title, const QString &filter, const QString &folder)> chooseFiles;
    std::function<QString(const QString &title)> chooseFolder;

    QStringList TmpFileList;
    QStringList TmpFileList2;
    bool Processing = false;
    QString InputFullFileName, OutputFullFileName;
    QDateTime ProcessingStart, ProcessingStop;
    QDateTime _FilesDrugNDrop_Start, _FilesDrugNDrop_Stop;
    qint64 _FilesDrugNDrop_Duration = 0;

    common::FirebirdDatabase &database() { return m_db; }
    common::LoginState &login() { return m_login; }
    processing::ReaderRegistry &readers() { return m_readers; }
    const TmpFileTree &fileTree() const { return m_tree; }

    QTreeWidget *tvFileTree = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsProtocol = nullptr, *tsInterval = nullptr, *tsMonth = nullptr, *tsGeneral = nullptr,
            *tsActual = nullptr, *tsDeveloper = nullptr;
    QTextEdit *LogRichEdit = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTableWidget *IntervalGrid = nullptr, *MonthGrid = nullptr, *ActualGrid = nullptr, *GeneralVLE = nullptr;
    QLineEdit *edDecodeFrom = nullptr, *edDecodeTo = nullptr;
    QPushButton *btnNodeUncheckAll = nullptr;

    QAction *actDbLocal = nullptr, *actDbServer = nullptr, *actImportFiles = nullptr, *actImportFolder = nullptr,
            *actExit = nullptr, *actFilterAll = nullptr, *actFilterNonProcessed = nullptr,
            *actFilterProcessedWithErrors = nullptr, *actFilterProcessed = nullptr, *actNodeCheckAll = nullptr,
            *actNodeUncheckAll = nullptr, *actClearList = nullptr, *actViewFile = nullptr, *actManualPdf = nullptr,
            *actAbout = nullptr, *actProcess = nullptr, *actShowHideDeveloperGUI = nullptr;

    TViewTmpForm *ViewTmpForm = nullptr;
    TPrcProgressForm *ProgressForm = nullptr;

    // Processes the ticked files (the action "Обработать").
    void actProcessExecute();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWidgets();
    void createActions();
    // False when the service folders stayed held by another connection past the lock time-out (told).
    bool ShowDatabaseState();
    void applyFilter(QAction *action);
    void chooseDatabase(QAction *action);
    void showTree();
    void syncItem(QTreeWidgetItem *item);
    void onItemChanged(QTreeWidgetItem *item);
    void outlog(const QString &text, quint32 colour);
    void setDeveloperMode(bool on);
    void layoutGrids();
    void setRunCommandsEnabled(bool enabled);
    void selectAfterDrop(const QString &lastItem, bool folder);
    void showHintRefused(const QString &text, int ms);
    void progressStart(const QString &text);

    common::FirebirdDatabase m_db;
    common::LoginState m_login;
    common::GuiDbConnectPrompt m_prompt;
    processing::ProcessingDatabase m_prcDb;
    processing::ReaderRegistry m_readers;
    std::unique_ptr<processing::ProcessingEntry> m_entry;
    std::unique_ptr<WidgetProcessingViews> m_views;
    ProgramArguments m_arguments;
    TmpFileTree m_tree;
    TProcessedFileFilter m_filter = TProcessedFileFilter::ftfNonProcessed;
    bool m_syncing = false;
    bool m_developer = false;
    QMenu *m_nodeMenu = nullptr;
};

}  // namespace quorvel::processing_programs::gui
