#pragma once

#include <QTabBar>
#include <QTabWidget>

class QPainter;

namespace quorvel::common {

// Draws text at (x, y), the top-left of its cell, turned by angle degrees counter-clockwise.
void AngleTextOut2(QPainter &canvas, int angle, int x, int y, const QString &text);

// Tab bar that paints the tab shapes with the style and the captions itself, in ColorTextTab.
class TColorTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TColorTabBar(QWidget *parent = nullptr);

    // 0x00BBGGRR, or a system colour entry; 0 (black) until set.
    quint32 ColorTextTab() const { return FColorTextTab; }
    // Stores the colour only; the next paint uses it.
    void SetColorTextTab(quint32 color) { FColorTextTab = color; }

    // Paints every tab, the selected one last so that it lies over its neighbours.
    void DoDraw(QPainter &canvas, bool drawTabs);
    void DrawTab(QPainter &canvas, int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint32 FColorTextTab = 0;
};

// Page control whose tab captions appear in a chosen colour over the style.
class TPageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);

    quint32 ColorTextTab() const { return bar()->ColorTextTab(); }
    void SetColorTextTab(quint32 color) { bar()->SetColorTextTab(color); }
    TColorTabBar *bar() const { return static_cast<TColorTabBar *>(tabBar()); }
};

}  // namespace quorvel::common
