// The window of the automatic processing program: the journal, the processing protocol and the settings
// pages, the tray icon with its balloon, and the question before closing.
#pragma once

#include "common/gui/PlainTextLogView.h"
#include "processing-programs/AutoProcessor.h"
#include "processing-programs/gui/RichEditProcessingViews.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSystemTrayIcon;
class QTextEdit;

namespace quorvel::common {
class TPageControl;
}

namespace quorvel::processing_programs::gui {

inline const QString kAutoProcessorCaption = QStringLiteral("КВОРВЕЛ - Обработка данных автоматическая");
inline const QString kAutoProcessorTitle = QStringLiteral("КВОРВЕЛ - Автообработчик");
inline const QString kAutoProcessorClassName = QStringLiteral("TMainForm");
// Exit code of a fatal stop.
inline constexpr int kFatalStopExitCode = 1;

class TMainForm : public QWidget, public AutoProcessorHost
{
    Q_OBJECT
public:
    TMainForm(const processing::ReaderRegistry &readers, AutoProcessor::Options options, QWidget *parent = nullptr);
    ~TMainForm() override;

    AutoProcessor &processor() { return *m_processor; }

    // Seconds the fatal stop's box stays, and how the process then ends (KillTheProcess by default).
    int fatalBoxSeconds = 10;
    std::function<void(int exitCode)> exitProcess;

    // AutoProcessorHost
    common::LogView *journalView() override { return m_journalView.get(); }
    int journalLineCount() const override;
    void clearJournal() override;
    processing::ProcessingViews *processingViews() override { return m_views.get(); }
    void statusLine(const QString &text) override;
    void showJournalPage() override;
    void fillSettings(bool minimizeToTray, bool autorun) override;
    void fatalStop(const QString &text) override;
    void processEvents() override;

    void HideToTray();
    void actRestoreWindow();
    // A stop request of the system (SIGTERM, SIGINT, SIGHUP): the closing without the question; a running pass
    // ends after its current file.
    void stopOnSignal(const QString &signalName);
    bool trayShown() const;

    common::TPageControl *PageControl1 = nullptr;
    QWidget *tsJournal = nullptr, *tsLog = nullptr, *tsSettings = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTextEdit *LogRichEdit = nullptr;
    QCheckBox *cbMinimizeToTray = nullptr, *chkFullRemoveDir = nullptr, *cbAutorun = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *actExit = nullptr;

signals:
    // The operator confirmed the closing and the window closed (also from the tray while hidden).
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void restoreToPage(QWidget *page);

    std::unique_ptr<common::PlainTextLogView> m_journalView;
    std::unique_ptr<RichEditProcessingViews> m_views;
    std::unique_ptr<AutoProcessor> m_processor;
    bool m_closing = false;
};

}  // namespace quorvel::processing_programs::gui
