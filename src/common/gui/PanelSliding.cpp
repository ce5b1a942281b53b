/*
 * Slides a panel open or shut by changing its geometry a step at a time on a 10 ms timer.
 * startSlide takes the direction from FCollapseOrExpandPanel and places the panel,
 * PnlShowTimerTick passes each timeout to the tick routine of the running slide, and stopSlide
 * ends it and emits slideFinished. The slides measure against the saved open rectangle, so that
 * has to be set first. The derived panels add colours that follow the mouse, and a picture and a
 * label that react to clicks.
 */
#include "common/gui/PanelSliding.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace quorvel::common {

// The explicit setVisible(false) keeps the panel hidden when its parent is shown; the expand flag
// starts out true, so the first slide opens it.
TPanelSlidingVmd::TPanelSlidingVmd(QWidget *parent)
    : QFrame(parent), FtmrPanelShow(new QTimer(this))
{
    FtmrPanelShow->setInterval(10);
    connect(FtmrPanelShow, &QTimer::timeout, this, &TPanelSlidingVmd::PnlShowTimerTick);
    setAutoFillBackground(true);
    setVisible(false);
}

// With a step of 0 an opening panel would never reach its size, and the timer would tick on
// without end.
void TPanelSlidingVmd::SetAdvanceSpeed(int speed)
{
    FExtensionSpeed = speed == 0 ? 1 : speed;
}

void TPanelSlidingVmd::setCaption(const QString &caption)
{
    FCaption = caption;
    update();
}

// Call this while the panel is open: after a closing side slide the height or width is 0, and that
// would become the open size.
void TPanelSlidingVmd::SavePanelSizes()
{
    fin_PanelSlidingVmd_Height = height();
    fin_PanelSlidingVmd_Top = y() == 41 ? 27 : y();
    fin_PanelSlidingVmd_Left = x() == 2 ? 0 : x();
    fin_PanelSlidingVmd_Width = width() == 1027 ? 1024 : width();
}

void TPanelSlidingVmd::RestorePanelSizes()
{
    setGeometry(fin_PanelSlidingVmd_Left, fin_PanelSlidingVmd_Top, fin_PanelSlidingVmd_Width,
                fin_PanelSlidingVmd_Height);
}

bool TPanelSlidingVmd::SizeIsNotZero() const
{
    return fin_PanelSlidingVmd_Height != 0 || fin_PanelSlidingVmd_Top != 0;
}

void TPanelSlidingVmd::StyleGestureExpandOrCollapsePanel()
{
    switch (FStyleGesture) {
    case TStyleGesture::sgLeft: startSlide(Slide::Left); break;
    case TStyleGesture::sgUp: startSlide(Slide::Up); break;
    case TStyleGesture::sgDown: startSlide(Slide::Down); break;
    case TStyleGesture::sgUpRight: startSlide(Slide::UpRight); break;
    }
}

void TPanelSlidingVmd::ShowTimerTimerDownUp()
{
    startSlide(Slide::DownUp);
}

bool TPanelSlidingVmd::IsSliding() const
{
    return FtmrPanelShow->isActive();
}

int TPanelSlidingVmd::parentHeight() const
{
    return parentWidget() ? parentWidget()->height() : 0;
}

void TPanelSlidingVmd::startSlide(Slide slide)
{
    const bool opens = FCollapseOrExpandPanel;
    // A refused closing emits no slideFinished, so check IsSliding before waiting for that signal.
    if (!opens && FCollapseDisable)
        return;
    FSlide = slide;
    // The direction is fixed for the whole slide; changing FCollapseOrExpandPanel while the timer
    // runs does not turn it round.
    FSlideOpens = opens;
    const int H = fin_PanelSlidingVmd_Height;
    switch (slide) {
    case Slide::Down:
    case Slide::Left:
        if (opens) {
            RestorePanelSizes();
            if (slide == Slide::Down)
                resize(width(), 0);
            else
                resize(0, height());
            show();
        }
        break;
    case Slide::Up:
        if (opens) {
            RestorePanelSizes();
            // Starts with no height on the saved bottom edge: top 50 and height 100 give y 150,
            // and the ticks grow it upwards.
            setGeometry(x(), y() + H, width(), 0);
            show();
        }
        break;
    case Slide::UpRight:
        RestorePanelSizes();
        if (opens)
            setGeometry(x(), parentHeight(), 0, 0);
        else
            move(x(), fin_PanelSlidingVmd_Top);
        show();
        break;
    case Slide::DownUp:
        RestorePanelSizes();
        move(x(), opens ? parentHeight() : fin_PanelSlidingVmd_Top);
        show();
        break;
    case Slide::None: return;
    }
    FtmrPanelShow->start();
}

// The timer and FSlide are cleared before the signal goes out, so a slot may start the next slide
// at once without it being stopped again here.
void TPanelSlidingVmd::stopSlide()
{
    FtmrPanelShow->stop();
    FSlide = Slide::None;
    emit slideFinished();
}

void TPanelSlidingVmd::PnlShowTimerTick()
{
    switch (FSlide) {
    case Slide::Down: tickSide(true); break;
    case Slide::Left: tickSide(false); break;
    case Slide::Up: tickUp(); break;
    case Slide::UpRight: tickUpRight(); break;
    case Slide::DownUp: tickDownUp(); break;
    case Slide::None: FtmrPanelShow->stop(); return;
    }
    update();
}

// The downward slide changes the height, the sideways slide the width, in steps of the speed.
void TPanelSlidingVmd::tickSide(bool height)
{
    const int S = FExtensionSpeed;
    const int open = height ? fin_PanelSlidingVmd_Height : fin_PanelSlidingVmd_Width;
    auto setSide = [&](int v) { height ? resize(width(), v) : resize(v, this->height()); };
    const int now = height ? this->height() : width();
    if (FSlideOpens) {
        const int v = now + S;
        setSide(v);
        // The last step may overshoot, so the exact size is set: height 100 at speed 30 runs 30,
        // 60, 90, 120 and ends at 100.
        if (v >= open) {
            setSide(open);
            FCollapseOrExpandPanel = false;
            stopSlide();
        }
    } else {
        const int v = now - S;
        setSide(std::max(v, 0));
        // A rest of 2 pixels or less counts as closed: height 42 at speed 20 goes to 22, then 2,
        // then 0 in the same tick. The panel is not hidden, only left without extent.
        if (v <= 2) {
            setSide(0);
            FCollapseOrExpandPanel = true;
            stopSlide();
        }
    }
}

// Top and height change by the same step in opposite senses, so the bottom edge holds its place
// while the panel grows or shrinks.
void TPanelSlidingVmd::tickUp()
{
    const int S = FExtensionSpeed, H = fin_PanelSlidingVmd_Height;
    if (FSlideOpens) {
        const int h = height() + S;
        setGeometry(x(), y() - S, width(), h);
        if (h >= H) {
            resize(width(), H);
            FCollapseOrExpandPanel = false;
            stopSlide();
        }
    } else {
        const int h = height() - S;
        setGeometry(x(), y() + S, width(), std::max(h, 0));
        if (h <= 2) {
            hide();
            FCollapseOrExpandPanel = true;
            stopSlide();
        }
    }
}

// Neither this slide nor tickDownUp changes FCollapseOrExpandPanel, so the caller sets the
// direction before starting one.
void TPanelSlidingVmd::tickUpRight()
{
    // With neither a height nor a top saved there is nowhere to slide to; slideFinished is still
    // emitted, so a waiting caller goes on.
    if (!SizeIsNotZero()) {
        stopSlide();
        return;
    }
    const int S = FExtensionSpeed, H = fin_PanelSlidingVmd_Height, T = fin_PanelSlidingVmd_Top,
              W = fin_PanelSlidingVmd_Width;
    int X = S, Y = S;
    // A zero side has no ratio: both steps stay at the speed.
    if (H > 0 && W > 0) {
        // The longer side takes the longer step. Width 300, height 200 and speed 20 give X 30 and
        // Y 20. For a tall panel the ratio is first rounded up to a whole number, so width 200 and
        // height 300 give X 20 and Y 40.
        if (H < W)
            X = static_cast<int>(std::ceil(double(W) / H * S));
        else
            Y = static_cast<int>(std::ceil(std::ceil(double(H) / W) * S));
    }
    if (FSlideOpens) {
        const int w = width() + X, top = y() - Y, h = height() + Y;
        setGeometry(x(), top, w, h);
        // Whichever of top, height and width arrives first ends the opening; resize then supplies
        // what the other side still lacks.
        if (!(top > T && h < H && w < W)) {
            resize(W, H);
            stopSlide();
        }
    } else {
        const int w = width() - X, top = y() + Y, h = height() - Y;
        setGeometry(x(), top, std::max(w, 0), std::max(h, 0));
        if (!(top < parentHeight() && h > 2 && w > 2)) {
            hide();
            stopSlide();
        }
    }
}

void TPanelSlidingVmd::tickDownUp()
{
    const int S = FExtensionSpeed, T = fin_PanelSlidingVmd_Top;
    if (FSlideOpens) {
        move(x(), std::max(y() - S, T));
        if (y() <= T) {
            resize(width(), fin_PanelSlidingVmd_Height);
            stopSlide();
        }
    } else {
        move(x(), y() + S);
        if (y() >= 680) {
            hide();
            stopSlide();
        }
    }
}

void TPanelSlidingVmd::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (FCaption.isEmpty())
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignTop | Qt::AlignHCenter, FCaption);
}

void TPanelSlidingVmd::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TPanelSlidingVmd::Click()
{
    emit clicked();
}

// Unlike the base panel this one starts out open, so its first slide closes it. Mouse tracking
// lets mouseMoveEvent run with no button held down.
TPanelSlidingVmdForMouse::TPanelSlidingVmdForMouse(QWidget *parent)
    : TPanelSlidingVmd(parent),
      FColorHighlightUnderMouse(palette().color(QPalette::Midlight)),
      FColorSelectionClick(palette().color(QPalette::Light)),
      FColorWithoutHighlight(palette().color(QPalette::Button))
{
    setCollapseOrExpandPanel(false);
    setMouseTracking(true);
    setVisible(true);
}

QColor TPanelSlidingVmdForMouse::Color() const
{
    return palette().color(QPalette::Window);
}

void TPanelSlidingVmdForMouse::SetColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TPanelSlidingVmdForMouse::Click()
{
    TPanelSlidingVmd::Click();
    if (FColorChange)
        SetColor(FColorSelectionClick);
}

void TPanelSlidingVmdForMouse::enterEvent(QEnterEvent *event)
{
    TPanelSlidingVmd::enterEvent(event);
    if (FColorChange)
        SetColor(FColorHighlightUnderMouse);
}

void TPanelSlidingVmdForMouse::leaveEvent(QEvent *event)
{
    TPanelSlidingVmd::leaveEvent(event);
    if (FColorChange)
        SetColor(FColorWithoutHighlight);
}

// The linked panel is not owned here, so the pointer must be cleared before that panel is
// destroyed.
void TPanelSlidingVmdForMouse::mouseMoveEvent(QMouseEvent *event)
{
    TPanelSlidingVmd::mouseMoveEvent(event);
    if (FPanelSlidingVmdForMouse)
        FPanelSlidingVmdForMouse->SetColor(Color());
}

TPanelSlidingVmdForMousePainted::TPanelSlidingVmdForMousePainted(QWidget *parent)
    : TPanelSlidingVmdForMouse(parent),
      FImgPanelSliding(new QLabel(this)),
      FStcTextPanelSliding(new QLabel(this))
{
    QFont f = font();
    f.setPointSize(12);
    setFont(f);
    resize(width(), 78);

    FImgPanelSliding->setObjectName(QStringLiteral("ImgPanel"));
    FImgPanelSliding->setScaledContents(true);
    FImgPanelSliding->installEventFilter(this);

    FStcTextPanelSliding->setObjectName(QStringLiteral("lblDescription"));
    QFont lf = FStcTextPanelSliding->font();
    lf.setPointSize(8);
    FStcTextPanelSliding->setFont(lf);
    FStcTextPanelSliding->setWordWrap(true);
    FStcTextPanelSliding->installEventFilter(this);
    resizeEvent(nullptr);
}

void TPanelSlidingVmdForMousePainted::resizeEvent(QResizeEvent *event)
{
    if (event)
        TPanelSlidingVmdForMouse::resizeEvent(event);
    // At height 78 the picture is 76 by 76 at (1, 1) and the label starts at x 116.
    const int side = std::max(height() - 2, 0);
    FImgPanelSliding->setGeometry(1, 1, side, side);
    const int left = side + 40;
    FStcTextPanelSliding->setGeometry(left, 30, std::max(width() - side, 0), FStcTextPanelSliding->height());
}

bool TPanelSlidingVmdForMousePainted::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == FImgPanelSliding)
            ImgClick();
        else if (watched == FStcTextPanelSliding)
            StcTextClick();
    }
    return TPanelSlidingVmdForMouse::eventFilter(watched, event);
}

// The colour is read after Click, so with FColorChange set it is the selection colour.
void TPanelSlidingVmdForMousePainted::ImgClick()
{
    Click();
    FLastColor = Color();
}

void TPanelSlidingVmdForMousePainted::StcTextClick()
{
    Click();
}

// Without the early return the loop would wait for a signal that no slide is going to send. Other
// events are handled meanwhile, so slots and timers may run before this returns.
void WaitForSlideEnd(TPanelSlidingVmd *panel)
{
    if (!panel->IsSliding())
        return;
    QEventLoop loop;
    QObject::connect(panel, &TPanelSlidingVmd::slideFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quorvel::common
