// The classic reader's main window: one LIS-200 device read at a time, interactively or from the
// parameter files named on the command line.
#pragma once

#include "classic-reader/ClassicJob.h"
#include "common/Conversions.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutViews.h"

#include <QMainWindow>
#include <QMap>
#include <QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTabWidget;

namespace quorvel::readout {
class TfrmDevAddres;
class TfrmEditList;
class TfrmModeSel;
}  // namespace quorvel::readout

namespace quorvel::classic_reader {

class TfrmMain : public QMainWindow, private TClassicHost, private readout::ReaderActions
{
    Q_OBJECT
public:
    // `programFolder` holds QuorvelRDS.ini, Quorvel.ini and ARCHIV.DEF (empty: the executable's folder);
    // `arguments` are the parameter files of the automatic mode.
    explicit TfrmMain(const QString &programFolder = {}, const QStringList &arguments = {},
                      QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The run's exit code: 0, or 1 after an automatic run with a missing file or a failed job.
    int exitCode() const { return m_exitCode; }
    // A stop request of the system (SIGTERM, SIGINT, SIGHUP): the running read-out stops, no further parameter
    // file is read and the window closes.
    void stopOnSignal();

    void CreateComSettings();
    void acConnectExecute();
    void acDisconnectExecute();
    void acUsrSettingsExecute();
    void acIntSettingsExecute();
    void acRestoreSettings(const QString &fileName);
    void acSaveSettings(const QString &fileName);
    // Runs once the message loop is up: the automatic mode when arguments were given.
    void acAutoLaunchExecute();

    readout::ReadoutContext ctx;
    TClassicJob job;
    common::TStrList msl_ComData;
    bool bUseICPIP = false;

    QTabWidget *pcDevices;
    QProgressBar *pbComData2;
    QProgressBar *pbArchive2;
    QGroupBox *flow1;
    QGroupBox *flow2;
    QMap<QString, QCheckBox *> archiveBoxes;  // cbArc1..cbArc6, cbParam25, cbArc21..cbArc27, cbParam36
    QComboBox *cb_Log;
    QLabel *statusPanel0;
    QLabel *statusPanel1;
    QAction *acConnect, *acDisconnect, *acExit, *acAbout, *acUsrSettings, *acIntSettings, *acRestore, *acSave,
        *HelpContents1;
    readout::TfrmModeSel *frmModeSel;
    readout::TfrmDevAddres *frmDevAddres;
    readout::TfrmEditList *frmEditList;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // TClassicHost
    bool ConfirmPartialSelection() override;
    void NothingToRead() override;
    bool AskTelephone() override;
    void JobRunning(bool running) override;
    void PagesEnabled(bool enabled) override;
    void ShowWorkingPage() override;
    void ResetArchiveBoxes() override;
    void ClearLog() override;
    void SetStatus(const QString &text) override;
    void DebugMessage(const QString &text) override;
    // ReaderActions
    int SelectReadMode() override;
    void ShowSingleValues(comm::TCommClass &link) override;
    void setStatusText(const QString &text) override { SetStatus(text); }

    void renameArchiveFiles();
    void reloadSettings();
    // Shows a settings dialog below the menu; OK writes the settings file.
    void runSettingsDialog(QDialog *dialog);
    void enableArchiveBoxes();
    QCheckBox *boxOfArchive(int archive) const;
    // The boxes show the archives chosen to be read (between jobs); a click chooses or drops one.
    void showSelection();
    void archiveBoxClicked(int archive, bool checked);

    QStringList m_arguments;
    int m_exitCode = 0;
    std::unique_ptr<readout::LogList> m_logView;
    std::unique_ptr<readout::ProgressView> m_comDataView, m_archiveView;
    std::unique_ptr<readout::FrameControls> m_controls;
};

}  // namespace quorvel::classic_reader
