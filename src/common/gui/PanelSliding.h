#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

namespace quorvel::common {

// Direction of a sliding panel's animation.
enum class TStyleGesture { sgLeft, sgUp, sgDown, sgUpRight };

// A panel that slides open or shut, one step of ExtensionSpeed pixels every 10 ms. The open size and place
// are captured by SavePanelSizes and used by every slide.
class TPanelSlidingVmd : public QFrame
{
    Q_OBJECT
public:
    explicit TPanelSlidingVmd(QWidget *parent = nullptr);

    bool CollapseOrExpandPanel() const { return FCollapseOrExpandPanel; }
    void setCollapseOrExpandPanel(bool expand) { FCollapseOrExpandPanel = expand; }
    TStyleGesture StyleGesture() const { return FStyleGesture; }
    void setStyleGesture(TStyleGesture gesture) { FStyleGesture = gesture; }
    int ExtensionSpeed() const { return FExtensionSpeed; }
    // 0 is stored as 1.
    void SetAdvanceSpeed(int speed);
    // Blocks closing: a slide that would close the panel does not start.
    bool CollapseDisable() const { return FCollapseDisable; }
    void setCollapseDisable(bool disable) { FCollapseDisable = disable; }

    int PanelSlidingVmd_Height() const { return fin_PanelSlidingVmd_Height; }
    int PanelSlidingVmd_Top() const { return fin_PanelSlidingVmd_Top; }
    int PanelSlidingVmd_Left() const { return fin_PanelSlidingVmd_Left; }
    int PanelSlidingVmd_Width() const { return fin_PanelSlidingVmd_Width; }
    void setPanelSlidingVmd_Height(int v) { fin_PanelSlidingVmd_Height = v; }
    void setPanelSlidingVmd_Top(int v) { fin_PanelSlidingVmd_Top = v; }
    void setPanelSlidingVmd_Left(int v) { fin_PanelSlidingVmd_Left = v; }
    void setPanelSlidingVmd_Width(int v) { fin_PanelSlidingVmd_Width = v; }

    // The panel's caption, drawn at the top centre.
    QString Caption() const { return FCaption; }
    void setCaption(const QString &caption);

    // Stores the present size and place as the open one (a top of 41 as 27, a left of 2 as 0, a width of
    // 1027 as 1024).
    void SavePanelSizes();
    void RestorePanelSizes();
    bool SizeIsNotZero() const;
    // Starts the slide of the present StyleGesture.
    void StyleGestureExpandOrCollapsePanel();
    // The slide moving the whole panel up from the parent's bottom edge (or back down).
    void ShowTimerTimerDownUp();

    // One animation step; the timer calls it every 10 ms while a slide runs.
    void PnlShowTimerTick();
    bool IsSliding() const;
    QTimer *ShowTimer() const { return FtmrPanelShow; }

signals:
    void clicked();
    // A slide has finished.
    void slideFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    virtual void Click();

private:
    enum class Slide { None, Down, Left, Up, UpRight, DownUp };
    void startSlide(Slide slide);
    void stopSlide();
    void tickSide(bool height);
    void tickUp();
    void tickUpRight();
    void tickDownUp();
    int parentHeight() const;

    QTimer *FtmrPanelShow;
    Slide FSlide = Slide::None;
    bool FSlideOpens = true;
    bool FCollapseOrExpandPanel = true;
    bool FCollapseDisable = false;
    TStyleGesture FStyleGesture = TStyleGesture::sgDown;
    int fin_PanelSlidingVmd_Height = 0;
    int fin_PanelSlidingVmd_Top = 0;
    int fin_PanelSlidingVmd_Left = 0;
    int fin_PanelSlidingVmd_Width = 0;
    int FExtensionSpeed = 20;
    QString FCaption;
};

// Waits, the event loop running, until the panel's running slide has finished.
void WaitForSlideEnd(TPanelSlidingVmd *panel);

// A sliding panel whose colour follows the mouse: highlighted under it, another colour on click.
class TPanelSlidingVmdForMouse : public TPanelSlidingVmd
{
    Q_OBJECT
public:
    explicit TPanelSlidingVmdForMouse(QWidget *parent = nullptr);

    QColor FColorHighlightUnderMouse;
    QColor FColorSelectionClick;
    QColor FColorWithoutHighlight;
    bool FActiveUnderMouseColor = false;
    bool FColorChange = true;
    // A panel whose colour follows this one's when the mouse moves over this one.
    TPanelSlidingVmdForMouse *FPanelSlidingVmdForMouse = nullptr;

    QColor Color() const;
    void SetColor(const QColor &color);

protected:
    void Click() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

// A button-like sliding panel with a square picture on the left and a description label.
class TPanelSlidingVmdForMousePainted : public TPanelSlidingVmdForMouse
{
    Q_OBJECT
public:
    explicit TPanelSlidingVmdForMousePainted(QWidget *parent = nullptr);

    QLabel *ImgPanelSliding() const { return FImgPanelSliding; }
    QLabel *StcTextPanelSliding() const { return FStcTextPanelSliding; }
    QColor LastColor() const { return FLastColor; }

    // Clicks on the picture and on the label perform the panel's click; the picture's also keeps the colour.
    void ImgClick();
    void StcTextClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *FImgPanelSliding;
    QLabel *FStcTextPanelSliding;
    QColor FLastColor;
};

}  // namespace quorvel::common
