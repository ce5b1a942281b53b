#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>

#include "common/FirebirdBackup.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace quorvel::common {

// Where the dialog stands when it follows no lead window.
enum class ProgressPosition { Designed, ScreenCenter };

inline constexpr qint32 kNoLeadWindow = -1;

// The progress dialog of long operations, with its break button. It follows a lead window (a window on the
// message bus, by id): centred on it, re-placed every 2 s; when the lead window is gone it moves to the centre
// of the screen and stops following.
class TProgressForm : public QDialog
{
    Q_OBJECT
public:
    TProgressForm(qint32 leadWindow, ProgressPosition defaultPosition, QWidget *parent = nullptr);

    void Initialize(bool aForceShowForm, int aMax, int aStep, const QString &aCap, const QString &caption,
                    bool aShowBreakBtn, QWidget *aSplashForm);
    // Steps the bar; false once the user has broken off.
    bool AssertNotBrokenAndStepIt();
    void QuitIt();
    void AdjustPosition();

    bool BrokenByUser = false;
    qint32 leadWindow() const { return FLeadFormHandle; }
    bool followsLead() const;

    QLabel *LWait = nullptr;
    QLabel *TextLabel = nullptr;
    QWidget *BackPanel = nullptr;
    QWidget *BtnPanel = nullptr;
    QPushButton *BreakButton = nullptr;
    QProgressBar *ProgrBar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void breakOff();

    qint32 FLeadFormHandle = kNoLeadWindow;
    ProgressPosition FDefaultPosition = ProgressPosition::Designed;
    QTimer *tmrAdjustFormPosition = nullptr;
};

using ProgressFormVar = std::unique_ptr<TProgressForm>;

// Releases a dialog the variable still holds, creates a new one and initialises it.
void ProgressFormInitialize(ProgressFormVar &var, bool aForceShowForm, int aMax, int aStep, const QString &aCap,
                            const QString &caption, bool aShowBreakBtn = false, QWidget *aSplashForm = nullptr,
                            qint32 hLeadForm = kNoLeadWindow,
                            ProgressPosition defaultPosition = ProgressPosition::ScreenCenter);
// False without a dialog; otherwise steps it and returns false when the user has broken off.
bool ProgressFormStepIt(ProgressFormVar &var);
// Quits and releases the dialog, restores the cursor and empties the variable.
void ProgressFormQuit(ProgressFormVar &var);

// The dialog of a variable as the progress of library work: each advance by one is a step of the dialog.
class ProgressFormSink : public ProgressSink
{
public:
    explicit ProgressFormSink(ProgressFormVar &var) : m_var(var) {}
    int minimum() const override;
    int maximum() const override;
    int position() const override;
    void setPosition(int position) override;

private:
    ProgressFormVar &m_var;
};

}  // namespace quorvel::common
