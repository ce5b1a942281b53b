#pragma once

#include <QWidget>

#include "common/gui/ProgressForm.h"
#include "dbupgrade/UpgradeProgram.h"
#include "common/gui/PlainTextLogView.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quorvel::dbupgrade {

using common::PlainTextLogView;

inline const QString kUdbCaption = QStringLiteral("КВОРВЕЛ - Обновление версии БД Firebird");
inline const QString kUdbClassName = QStringLiteral("TQuorvelDBUMainForm");

// The window of the database upgrade program.
class TQuorvelDBUMainForm : public QWidget, public UpgradeUi
{
public:
    explicit TQuorvelDBUMainForm(const UdbArguments &arguments, QWidget *parent = nullptr);
    ~TQuorvelDBUMainForm() override;

    // The automatic modes: the run of the arguments; returns the process exit code (0 only when the database
    // ends at the current version). Errors go to the process log and the standard error output.
    int runAutomatic();

    // The upgrade button.
    void btnPuskClick();
    // What each activation does in interactive mode.
    void onActivate();
    // The lead window of the progress dialog.
    qint32 leadWindow() const;

    QLabel *Label7 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *DBQuorvel_FilenameEdit = nullptr;
    QToolButton *btnBrowse = nullptr;
    QCheckBox *cbForce = nullptr;
    QPushButton *btnPusk = nullptr;
    QPlainTextEdit *mmProcessLog = nullptr;
    QAction *actShowDeveloperGUI = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;
    QString RecentUpdatedDBfilename;

    // UpgradeUi
    void progressOpen(const QString &caption, int maximum) override;
    common::ProgressSink *progress() override { return &m_progressSink; }
    void progressStep() override;
    void progressToEnd() override;
    void progressClose() override;
    void processEvents() override;
    bool stopRequested() override;
    void message(common::MsgDlgType type, const QString &text) override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_themed = false;
    void browse();
    void onEditChanged(const QString &text);
    void compareVersions();
    void logError(const QString &text);

    // The process log; in the automatic modes its lines also go to the standard output.
    class ProcessLog : public LogView
    {
    public:
        common::PlainTextLogView view{nullptr};
        bool echo = false;
        qsizetype length() const override { return view.length(); }
        void removeLeading(qsizetype count) override { view.removeLeading(count); }
        void appendLine(const QString &line) override;
        void scrollToEnd() override { view.scrollToEnd(); }
    };

    UdbArguments m_arguments;
    ProcessLog m_log;
    common::ProgressFormVar m_progress;
    common::ProgressFormSink m_progressSink{m_progress};
};

}  // namespace quorvel::dbupgrade
