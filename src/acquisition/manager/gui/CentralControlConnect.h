// The communication manager's main window: the channel list page, the list of the router's peers, the
// service page with the router's and the client's buttons and the log; it owns the router, the client link,
// the verification thread, the reader watchdog and the timers that drive the program.
#pragma once

#include "acquisition/manager/CentralClient.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/manager/PrlSingletonRun.h"
#include "acquisition/manager/ReaderWatchdog.h"
#include "acquisition/manager/VerifyConnect.h"
#include "acquisition/protocol/StructuredLog.h"
#include "comm/Clock.h"
#include "common/gui/PlainTextLogView.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QListView;
class QPlainTextEdit;
class QPushButton;

namespace quorvel::common {
class TPageControl;
}

namespace quorvel::acquisition {

class TfusConnectWinList;

class TfrmCentralControlConnect : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("КВОРВЕЛ - Менеджер связи");
    static constexpr quint32 kPanelColor = 0x73593F;  // red 63, green 89, blue 115
    static constexpr int kDesignWidth = 1016;
    static constexpr int kDesignHeight = 700;
    // Exit code when the server database cannot be opened at start.
    static constexpr int kDatabaseExitCode = 2;

    // What the window shows and asks; replaced by tests.
    struct Dialogs
    {
        std::function<void(const QString &caption, const QString &text, QMessageBox::Icon icon)> Message;
        std::function<bool(const QString &caption, const QString &text)> AskYesNo;
        // The operator logs in to the server database; true only for the administrator.
        std::function<bool()> IsAdministrator;
        // Ends the process with the exit code.
        std::function<void(int code)> EndProgram;
    };

    explicit TfrmCentralControlConnect(comm::Clock &clock = comm::Clock::system(), Dialogs dialogs = {},
                                       QWidget *parent = nullptr);
    ~TfrmCentralControlConnect() override;

    // False when the server database could not be opened (the program then ends with kDatabaseExitCode).
    bool Started() const { return m_started; }

    // Service page handlers.
    void btnActivateServerClick();
    void btnDeactivateServerClick();
    void btVerifyNetClick();
    void Button3Click();
    void btVerifyAllConnect_2Click();
    void btVerifyConnect_2Click();
    void btnCl_RefreshConnectionsClick();
    void chkAllowMobileOperatorClick();
    // Timer handlers.
    void TimerACTTimerNet();
    void TimerParamCycleFinishBoolTimer();
    void TimerLogDelTimer();
    void TimerProcessTimer();
    void TimerCheckProcessTimer();
    void TimerReconnectTimer();

    // The single-instance guard; the window records itself in it when first shown.
    TPrlSingletonRun *SingletonGuard = nullptr;

    TStructuredLog StructuredLog;
    TfusConnectWinList *fusConnectWinList = nullptr;
    std::unique_ptr<TCentralRouter> Router;
    std::unique_ptr<TCentralClient> Client;
    std::unique_ptr<T_VerifyConnect_Thread_Class> F_VerifyConnect_Thread;
    std::unique_ptr<TReaderWatchdog> Watchdog;

    common::TPageControl *pgc1 = nullptr;
    QWidget *tsConfiguration = nullptr;
    QWidget *tsCommunicationManager = nullptr;
    QWidget *tsService = nullptr;
    QWidget *pnlConnectWindow = nullptr;
    QGroupBox *pnCCCSRV = nullptr;
    QListView *ListBox1 = nullptr;
    QGroupBox *pnlServer = nullptr;
    QGroupBox *pnlClient = nullptr;
    QPushButton *btVerifyNet = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *btVerifyAllConnect_2 = nullptr;
    QPushButton *btnActivateServer = nullptr;
    QPushButton *btnDeactivateServer = nullptr;
    QCheckBox *chkAllowMobileOperator = nullptr;
    QPushButton *btnCl_RefreshConnections = nullptr;
    QPushButton *btVerifyConnect_2 = nullptr;
    QPushButton *btConnect = nullptr;
    QPushButton *btDisConnect = nullptr;
    QPlainTextEdit *mmoStructuredLogMemo = nullptr;

    QTimer TimerACT;
    QTimer TimerParamCycleFinishBool;
    QTimer TimerLogDel;
    QTimer TimerProcess;
    QTimer TimerCheckProcess;
    QTimer TimerReconnect;

    bool MayClose() const { return m_mayClose; }
    // A stop request of the system (SIGTERM, SIGINT, SIGHUP): the administrator's closing without the questions,
    // ending through the event loop so that the database is detached.
    void stopOnSignal(const QString &signalName);
    bool DebugLog() const { return m_log.DebugLog(); }
    QString ArchiveFolder() const { return m_arcDir; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildWidgets();
    void FormCreate();
    bool checkServerDatabase();
    void FormShow();
    void setRouterButtons(bool active);
    void setRoleCaption();
    void selectOwnServerRow();
    bool launchReader(const QString &program, const QStringList &arguments, QString *error);
    // The files a reader ended by force left unfinished are finished once its process has let them go.
    void finishFilesOfEndedReader(const QString &readerName, const QString &device, int attempt = 0);
    void startTimer(QTimer &timer, qint64 intervalMs, bool on);
    void setDebugLog(bool on);

    comm::Clock &m_clock;
    Dialogs m_dialogs;
    TManagerLog m_log;
    common::PlainTextLogView m_memo{nullptr};
    QString m_arcDir;
    bool m_started = true;
    bool m_mayClose = false;
    bool m_shown = false;
};

}  // namespace quorvel::acquisition
