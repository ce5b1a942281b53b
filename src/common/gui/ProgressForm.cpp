/*
 * Shows a small frameless progress window that a long-running job drives from its own loop and
 * that the user can break off. Initialize sets the range and shows the form, each step handles
 * pending events and reports a break, and QuitIt hides the form again. While visible it keeps
 * itself placed over a lead window, looked up by handle on the message bus every two seconds. The
 * free functions manage one form held in a variable, and the sink offers the same form as a plain
 * position.
 */
#include "common/gui/ProgressForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/FormUtils.h"
#include "common/gui/Cursor.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"

namespace quorvel::common {

namespace {

constexpr int kAdjustIntervalMs = 2000;

QRect screenArea()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TProgressForm::TProgressForm(qint32 leadWindow, ProgressPosition defaultPosition, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FLeadFormHandle(leadWindow),
      FDefaultPosition(defaultPosition)
{
    setWindowTitle(QStringLiteral("Сбор данных…"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    BackPanel = new QFrame(this);
    static_cast<QFrame *>(BackPanel)->setFrameShape(QFrame::Panel);
    static_cast<QFrame *>(BackPanel)->setLineWidth(2);
    auto *back = new QVBoxLayout(BackPanel);
    back->setContentsMargins(6, 4, 6, 4);
    back->setSpacing(2);
    LWait = new QLabel(QStringLiteral("Подождите, пожалуйста"), BackPanel);
    LWait->setAlignment(Qt::AlignCenter);
    TextLabel = new QLabel(QStringLiteral("Чтение интервального архива…"), BackPanel);
    TextLabel->setAlignment(Qt::AlignCenter);
    ProgrBar = new QProgressBar(BackPanel);
    ProgrBar->setFixedHeight(7);
    ProgrBar->setTextVisible(false);
    ProgrBar->setMinimum(1);
    BtnPanel = new QWidget(BackPanel);
    auto *buttons = new QHBoxLayout(BtnPanel);
    buttons->setContentsMargins(0, 2, 0, 0);
    BreakButton = new QPushButton(QStringLiteral("Отмена"), BtnPanel);
    BreakButton->setFlat(true);
    // In a dialog an auto-default button reacts to Enter, which would cancel the job by accident.
    BreakButton->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(BreakButton);
    buttons->addStretch();
    back->addWidget(LWait);
    back->addWidget(TextLabel);
    back->addWidget(ProgrBar);
    back->addWidget(BtnPanel);
    outer->addWidget(BackPanel);

    tmrAdjustFormPosition = new QTimer(this);
    tmrAdjustFormPosition->setInterval(kAdjustIntervalMs);
    connect(tmrAdjustFormPosition, &QTimer::timeout, this, &TProgressForm::AdjustPosition);
    connect(BreakButton, &QPushButton::clicked, this, &TProgressForm::breakOff);

    resize(250, 5);
    if (FLeadFormHandle == kNoLeadWindow && FDefaultPosition == ProgressPosition::ScreenCenter)
        move(screenArea().center() - QPoint(width() / 2, height() / 2));
}

void TProgressForm::Initialize(bool aForceShowForm, int aMax, int aStep, const QString &aCap, const QString &caption,
                               bool aShowBreakBtn, QWidget *aSplashForm)
{
    // A visible splash form takes the place of this one. On a new form the step property then
    // stays unset and reads as 0, so later steps leave the bar still.
    if (aSplashForm && aSplashForm->isVisible()) {
        hide();
        return;
    }
    SetWaitCursor();
    BtnPanel->setVisible(aShowBreakBtn);
    setFixedSize(QSize(257, aShowBreakBtn ? 90 : 45).expandedTo(BackPanel->sizeHint()));
    setWindowTitle(caption);
    TextLabel->setText(aCap);
    ProgrBar->setMinimum(1);
    ProgrBar->setMaximum(aMax < 2 ? 1 : aMax);
    ProgrBar->setValue(1);
    ProgrBar->setProperty("step", aStep);
    BrokenByUser = false;
    if (aForceShowForm) {
        if (FLeadFormHandle == kNoLeadWindow && FDefaultPosition == ProgressPosition::ScreenCenter)
            move(screenArea().center() - QPoint(width() / 2, height() / 2));
        show();
        RaiseWindow(this);
        activateWindow();
        // Paints at once, because the caller goes on working and may not return to the event loop
        // for some time.
        repaint();
        ProgrBar->repaint();
    }
}

bool TProgressForm::followsLead() const
{
    return FLeadFormHandle != kNoLeadWindow && tmrAdjustFormPosition->isActive();
}

void TProgressForm::AdjustPosition()
{
    if (FLeadFormHandle == kNoLeadWindow)
        return;
    const auto lead = platform::findBusWindow(FLeadFormHandle);
    if (!lead) {
        FLeadFormHandle = kNoLeadWindow;
        tmrAdjustFormPosition->stop();
        move(screenArea().center() - QPoint(width() / 2, height() / 2));
        return;
    }
    const QRect r = lead->geometry;
    if (r.isEmpty())
        return;
    // Each axis is judged by itself. A form 257 wide over a lead at left 100 and 800 wide goes to
    // 100 + 543 / 2 = 371. If the lead is only 200 wide, right() is 299 and the form starts beside
    // it at 300.
    const int left = width() < r.width() ? r.left() + (r.width() - width()) / 2 : r.right() + 1;
    const int top = height() < r.height() ? r.top() + (r.height() - height()) / 2 : r.bottom() + 1;
    if (isVisible())
        RaiseWindow(this);
    if (pos() != QPoint(left, top))
        move(left, top);
}

// Handling events here is what lets the button or Escape set BrokenByUser during the job; other
// slots may run too. After false the caller should end its work. With maximum 10 and step 4 the
// bar goes 1, 5, 9, 10.
bool TProgressForm::AssertNotBrokenAndStepIt()
{
    ProgrBar->repaint();
    QCoreApplication::processEvents();
    if (BrokenByUser) {
        QuitIt();
        return false;
    }
    const int step = ProgrBar->property("step").toInt();
    ProgrBar->setValue(qMin(ProgrBar->maximum(), ProgrBar->value() + step));
    return true;
}

void TProgressForm::QuitIt()
{
    ProgrBar->setValue(ProgrBar->maximum());
    ProgrBar->repaint();
    SetDefaultCursor();
    QCoreApplication::processEvents();
    ProcessMessagesFor(50);
    hide();
    TextLabel->clear();
    ProgrBar->reset();
}

void TProgressForm::breakOff()
{
    // Set before QuitIt, which handles events itself, so a step taken from there already sees the
    // break.
    BrokenByUser = true;
    QuitIt();
}

void TProgressForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This comes first because it drops the handle of a lead that no longer exists, and then the
    // timer is not started.
    AdjustPosition();
    if (FLeadFormHandle != kNoLeadWindow)
        tmrAdjustFormPosition->start();
}

void TProgressForm::hideEvent(QHideEvent *event)
{
    tmrAdjustFormPosition->stop();
    QDialog::hideEvent(event);
}

void TProgressForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        breakOff();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog also calls this when the window is closed, so closing counts as a break.
void TProgressForm::reject()
{
    breakOff();
}

void ProgressFormInitialize(ProgressFormVar &var, bool aForceShowForm, int aMax, int aStep, const QString &aCap,
                            const QString &caption, bool aShowBreakBtn, QWidget *aSplashForm, qint32 hLeadForm,
                            ProgressPosition defaultPosition)
{
    // Destroys an earlier form before the new one is built, so that two never exist side by side.
    var.reset();
    var = std::make_unique<TProgressForm>(hLeadForm, defaultPosition);
    var->Initialize(aForceShowForm, aMax, aStep, aCap, caption, aShowBreakBtn, aSplashForm);
}

bool ProgressFormStepIt(ProgressFormVar &var)
{
    return var && var->AssertNotBrokenAndStepIt();
}

void ProgressFormQuit(ProgressFormVar &var)
{
    // Without a form only the cursor is restored.
    if (var)
        var->QuitIt();
    SetDefaultCursor();
    var.reset();
}

int ProgressFormSink::minimum() const
{
    return m_var ? m_var->ProgrBar->minimum() : 0;
}

int ProgressFormSink::maximum() const
{
    return m_var ? m_var->ProgrBar->maximum() : 0;
}

int ProgressFormSink::position() const
{
    return m_var ? m_var->ProgrBar->value() : 0;
}

void ProgressFormSink::setPosition(int position)
{
    if (!m_var)
        return;
    // Moving on by one goes through the step routine, so events are handled and a break takes
    // effect; it advances by the stored step, which matches the position asked for when that is 1.
    // Other positions are set directly within the range: 15 with maximum 10 gives 10.
    if (position == m_var->ProgrBar->value() + 1)
        m_var->AssertNotBrokenAndStepIt();
    else
        m_var->ProgrBar->setValue(qBound(m_var->ProgrBar->minimum(), position, m_var->ProgrBar->maximum()));
}

}  // namespace quorvel::common
