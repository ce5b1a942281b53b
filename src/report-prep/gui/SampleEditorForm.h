#pragma once
// The sample editor: all customers and devices on the left, the sample on the right, its name, the area
// filter, and the sample file's save, load and apply.
#include <QDateTime>
#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>

#include "common/FirebirdDatabase.h"

class QAction;
class QLabel;
class QLineEdit;
class QCheckBox;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorvel::common::gui {
class GasTreeWidget;
}

namespace quorvel::report_prep::gui {

class TMainForm;

class TSampleEditorForm : public QDialog
{
    Q_OBJECT
public:
    TSampleEditorForm(common::FirebirdDatabase &db, TMainForm *mainForm);
    ~TSampleEditorForm() override;

    // Fills the source tree once, then starts a new sample or loads the main window's chosen one.
    bool PrepareToShow();

    void btnRightClick();
    void btnAllRightClick();
    void btnLeftClick();
    void btnAllLeftClick();
    void btnFindClick();
    void btnApplyFilterClick();
    // False when the command ends silently (a refusal or No to overwriting).
    bool SaveAsActionExecute();
    // False when Cancel was answered.
    bool AskAndSaveActionExecute();
    void LoadActionExecute();
    void NewActionExecute();
    void btnNewClick();
    void ApplyActionExecute();
    void btnExcludedDevicesHelpClick();

    bool ChangesNotSaved = false;
    QString StrFileNameEdit;
    // The moment a save with the date option names the file by; the clock when unset.
    std::function<QDateTime()> now;
    // Chooses the sample to open; the open dialog when unset.
    std::function<QString(const QString &folder)> chooseFile;

    QLineEdit *GroupCommentEdit = nullptr;
    QCheckBox *chkAddDate = nullptr;
    common::gui::GasTreeWidget *tvSource = nullptr;
    common::gui::GasTreeWidget *tvTarget = nullptr;
    QPushButton *btnRight = nullptr, *btnAllRight = nullptr, *btnLeft = nullptr, *btnAllLeft = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QPushButton *btnFind = nullptr;
    QLineEdit *FilterByAreaNumbersEdit = nullptr;
    QPushButton *btnApplyFilter = nullptr;
    QLabel *HintLabel = nullptr;
    QPushButton *btnSave = nullptr, *btnNew = nullptr, *btnClose = nullptr, *btnApply = nullptr, *btnOpenVib = nullptr;
    QToolButton *btnExcludedDevicesHelp = nullptr;
    QMenu *pmExcludeDevices = nullptr;
    QAction *actExclusions = nullptr;
    QAction *LoadAction = nullptr, *SaveAsAction = nullptr, *NewAction = nullptr, *ApplyAction = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tvSourceChange();
    void RebuildExclusionMenu();
    void ClearSample();
    int box(int icon, const QString &caption, const QString &text, int buttons);

    common::FirebirdDatabase &m_db;
    TMainForm *m_main;
};

}  // namespace quorvel::report_prep::gui
