#pragma once
// The report preparation window: a sample, one of seven kinds, the month or the period, the options and
// "Подготовить".
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "common/ConnectParams.h"
#include "common/FirebirdDatabase.h"
#include "common/ProgramArguments.h"
#include "report-prep/RepPreparation.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QWidget;

namespace quorvel::common {
class DbConnectPrompt;
}

namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::report_prep::gui {

// A month of a year as "декабрь 2026": the month's own name (nominative, as after "за") and the year.
class TMonthPicker : public QWidget
{
public:
    explicit TMonthPicker(QWidget *parent = nullptr);
    QDate date() const;  // the first day of the month
    void setDate(const QDate &date);
    QComboBox *month;
    QSpinBox *year;
};

class TSampleEditorForm;

inline const QString kRepPreviewCaption = QStringLiteral("КВОРВЕЛ - подготовка отчётов - Предварительный просмотр");

class TMainForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Connects with the command line (arguments without the program name); false when it cannot go on.
    bool InitializeDesktopMode(const QStringList &arguments);

    void RefreshGroupList();
    void GroupCombo_Change();
    void rbEK_Month_Click();
    void cbByEveryNodeReportKindChange();
    void cbPrintCountersClick();
    void PeriodCommand(const QString &command);
    void btnPrepare_Click();
    void btnBreakClick();
    void btnEditSampleClick();
    void btnCreateSample_Click();

    // The chosen sample's file, empty without one.
    QString ChosenSampleFile() const;
    // Selects the sample of that file name (the first one when missing) and runs GroupCombo_Change.
    void SelectSample(const QString &fileName);
    TRepKind ActiveKind(bool *any = nullptr) const;
    common::FirebirdDatabase &database() { return m_db; }
    TSampleEditorForm *SampleEditor() const { return m_editor.get(); }
    const common::LoginState &login() const { return m_login; }

    // Where reports go; the preview window when unset.
    reports::ReportOutput *output = nullptr;
    // The period menu's today; the clock when unset.
    std::function<QDate()> today;
    // The folder ".\Reports\" lies in; the current folder when empty.
    QString currentFolder;
    std::function<QDateTime()> now;

    bool IsReportBrokenByUser = false;
    QString strGroupDescriptionEdit;

    QComboBox *GroupCombo = nullptr;
    QPushButton *btnEditSample = nullptr, *btnCreateSample = nullptr;
    QRadioButton *rbEK_Month = nullptr, *rbMonthDaily = nullptr, *rbContingency = nullptr, *rbEK_Register = nullptr,
                 *rbDisturbed = nullptr, *rbFullness = nullptr, *rbByEveryNode = nullptr;
    QRadioButton *rbCustomer = nullptr, *rbDeviceComplex = nullptr;
    QLabel *lblPeriod = nullptr;
    QWidget *pnlMonth = nullptr, *pnlPeriod = nullptr;
    TMonthPicker *dtpMonth = nullptr;
    QDateTimeEdit *dtpReportStart = nullptr, *dtpReportStop = nullptr;
    QPushButton *btnSetPeriod = nullptr;
    QMenu *pmPeriod = nullptr;
    QTimeEdit *dtpGasDayBegin = nullptr;
    QTabWidget *pcParamPages = nullptr;
    QWidget *tsCommon = nullptr, *tsMonth = nullptr, *tsDisturbed = nullptr, *tsFullness = nullptr, *tsEveryNode = nullptr;
    QCheckBox *cbPages = nullptr, *cbRepeatHead = nullptr, *cbGroupByNodes = nullptr, *cb_Print_Vst_Counter = nullptr;
    QComboBox *cbVolume = nullptr, *cbPrerssure = nullptr, *cbTemperature = nullptr;
    QCheckBox *cbDisplayOnlyObjectsWithDisturbedVs = nullptr, *cbDisplayOnlyObjectsWithDataHoles = nullptr,
              *cbFindHolesOnlyFromDataBeginning = nullptr;
    QComboBox *cmbLastRedoutMonthsFilter = nullptr, *cmbLastRedoutDateSorting = nullptr;
    QComboBox *cbRepOutput = nullptr, *cbByEveryNodeReportKind = nullptr;
    QCheckBox *cbDarkenAlarms = nullptr, *cbPrintComplCountHead = nullptr, *cbPrintAlarmTimers = nullptr,
              *cbPrintCorrectorParams = nullptr, *cbPrintColTitlesNotes = nullptr, *cbPrintCounters = nullptr;
    QRadioButton *rbCounterCommon = nullptr, *rbCounterUndisturbed = nullptr;
    QWidget *rgPrintCounters = nullptr;
    QPushButton *btnPrepare = nullptr, *btnBreak = nullptr, *CloseBtn = nullptr;
    QLabel *StatusText = nullptr;
    QProgressBar *StatusBar = nullptr;
    QLineEdit *edRepDir = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    RepRequest Request() const;
    void StartProgress(int total);
    void StopProgress();

    common::FirebirdDatabase m_db;
    common::LoginState m_login;
    std::unique_ptr<common::DbConnectPrompt> m_prompt;
    std::unique_ptr<TSampleEditorForm> m_editor;
    bool m_coloured = false;
};

// The folder of the samples (XML under the program folder, with a trailing slash) and their extension.
QString QuorvelXMLFolder();
QString GetSampleFileExt();

}  // namespace quorvel::report_prep::gui
