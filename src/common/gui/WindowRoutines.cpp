/*
 * Collects helpers for top-level windows: pausing redraw, finding a window by caption, fading a
 * window out on close, showing a timed hint and fitting a window to its screen. The fade and the
 * hint block their caller in a nested event loop that holds back user input but still delivers
 * timers and other events. Fitting before the first show cannot know the window manager's frame,
 * so a helper object watches the window for a while and repeats the fit when the frame changes.
 */
#include "common/gui/WindowRoutines.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include "common/gui/Cursor.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"

namespace quorvel::common {

namespace {

// A given window is returned as it is; otherwise the first QMainWindow in Qt's list of top-level
// widgets is taken, visible or not. Null means that there is none, which callers have to check.
QWidget *mainWindowOr(QWidget *window)
{
    if (window)
        return window;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

QWidget *localWindowWithCaption(const QString &caption)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == caption)
            return w;
    return nullptr;
}

// Waits without handling user input, so that the waiting window does not react meanwhile.
void waitIgnoringInput(int ms)
{
    QEventLoop loop;
    // A negative delay counts as 0, so the loop still ends on its first timer pass.
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void BeginScreenUpdate(QWidget *window)
{
    // This is a flag and not a counter: after two nested begins, the first EndScreenUpdate already
    // turns redrawing on again.
    if (QWidget *w = mainWindowOr(window))
        w->setUpdatesEnabled(false);
}

void EndScreenUpdate(QWidget *window, bool erase)
{
    QWidget *w = mainWindowOr(window);
    if (!w)
        return;
    w->setUpdatesEnabled(true);
    // repaint() paints before it returns, while update() only queues a paint event that Qt can
    // merge with others.
    if (erase)
        w->repaint();
    else
        w->update();
}

void BeginUpdateTree(QAbstractItemView *tree)
{
    if (!tree)
        return;
    // EndUpdateTree makes the same test, so the window has to be as visible at the end as it was
    // here for the calls to pair up.
    if (tree->window()->isVisible())
        BeginScreenUpdate(tree->window());
    SetWaitCursor();
}

void EndUpdateTree(QAbstractItemView *tree)
{
    if (!tree)
        return;
    if (tree->window()->isVisible())
        EndScreenUpdate(tree->window(), false);
    SetDefaultCursor();
}

bool WindowWithCaptionExists(const QString &caption)
{
    // Windows of this program are searched first; the bus is asked only when none matches.
    return localWindowWithCaption(caption) || platform::busWindowWithCaptionExists(caption);
}

void SetForegroundWindowByCaption(const QString &caption)
{
    if (QWidget *w = localWindowWithCaption(caption))
        BringWindowToFront(w);
    else
        platform::raiseBusWindowByCaption(caption);
}

void CloseFormAnimated(QWidget *form, int ms)
{
    if (!form)
        return;
    if (form->isVisible() && ms > 0) {
        QPropertyAnimation fade(form, "windowOpacity");
        fade.setDuration(ms);
        fade.setStartValue(form->windowOpacity());
        fade.setEndValue(0.0);
        QEventLoop loop;
        QObject::connect(&fade, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
        fade.start();
        // If the animation has already ended, its finished signal came before the loop ran, and
        // waiting for it now would never return.
        if (fade.state() == QAbstractAnimation::Running)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Hidden before the opacity is restored, or the faded window would flash up again. The
        // opacity goes back to 1.0 so that a form shown again later is not transparent.
        form->hide();
        form->setWindowOpacity(1.0);
    }
    // Closing a hidden widget still sends it a close event, so the form's own close handling runs
    // after a fade as well.
    form->close();
}

void ForceShowHint(const QString &text, QWidget *anchor, int xGap, int yGap, int delayMs)
{
    QLabel hint(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    if (QWidget *main = mainWindowOr(nullptr))
        hint.setFont(main->font());
    hint.setPalette(QToolTip::palette());
    hint.setAutoFillBackground(true);
    hint.setWordWrap(true);
    hint.setMargin(3);
    hint.setFrameShape(QFrame::Box);
    hint.setMaximumWidth(350);
    // Comes after font, margin, frame and maximum width, since all of them enter into the computed
    // size.
    hint.adjustSize();
    QPoint at(xGap, yGap);
    if (anchor)
        at += anchor->mapToGlobal(QPoint(0, 0));
    hint.move(at);
    hint.show();
    // Paints the hint at once instead of leaving it to a queued paint event.
    hint.repaint();
    waitIgnoringInput(delayMs);
}

void FitWindowToScreen(QWidget *window)
{
  QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect work = screen->availableGeometry();
  // The frame the window manager adds; none is known before the window is shown.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  // With a work area of 1920x1040 and a frame of 16x39, the room is 1904x1001. A minimum height of
  // 1100 would raise it to 1904x1100, so the minimum size wins over the screen.
  const QSize room = (work.size() - frame).expandedTo(window->minimumSize());
  window->resize(window->size().boundedTo(room));
  const QSize outer = window->size() + frame;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow; a window too large for the area then sits at its left or top edge. For example, in
  // a work area from 0 to 1040 high, an outer height of 939 limits top to 0..101, so a window at
  // 300 moves up to 101.
  const int left = std::clamp(window->frameGeometry().left(), work.left(), std::max(work.left(), work.right() + 1 - outer.width()));
  const int top = std::clamp(window->frameGeometry().top(), work.top(), std::max(work.top(), work.bottom() + 1 - outer.height()));
  window->move(left, top);
}

namespace {

// Fits its window again while the window manager frames it: each move or resize of the window after which the
// frame differs from the one last fitted to.
class FrameFitter : public QObject
{
public:
    // Counted from construction, not from the show; after this time the fitter deletes itself and
    // the window is no longer adjusted.
    static constexpr int kWatchMs = 10000;

    FrameFitter(QWidget *window, std::function<void()> fit) : QObject(window), m_window(window), m_fit(std::move(fit))
    {
        window->installEventFilter(this);
        QTimer::singleShot(kWatchMs, this, [this] { deleteLater(); });
        refit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The fit moves and resizes the window itself, and m_fitting keeps those events from
        // asking for another fit. The refit is queued so that the geometry does not change while
        // the current event is still being handled.
        if (watched == m_window && !m_fitting
            && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            && frame() != m_fitted)
            QTimer::singleShot(0, this, [this] { refit(); });
        return QObject::eventFilter(watched, event);
    }

private:
    QSize frame() const { return m_window->frameGeometry().size() - m_window->geometry().size(); }
    void refit()
    {
        // Several events can queue a refit for the same frame; the first does the work and the
        // rest return here. m_done lets the very first fit through whatever the frame is.
        if (frame() == m_fitted && m_done)
            return;
        m_fitting = true;
        // Recorded before the fit runs, so a frame that changes during the fit still counts as new
        // at the next event.
        m_fitted = frame();
        m_fit();
        m_fitting = false;
        m_done = true;
    }

    QWidget *m_window;
    std::function<void()> m_fit;
    QSize m_fitted;
    bool m_fitting = false;
    bool m_done = false;
};

}  // namespace

void FitWindowToScreenWithItsFrame(QWidget *window, std::function<void()> fit)
{
    if (!fit)
        fit = [window] { FitWindowToScreen(window); };
    // The window owns the fitter as its parent, so it needs no other owner if the window goes
    // before the watch time ends.
    new FrameFitter(window, std::move(fit));
}

}  // namespace quorvel::common
