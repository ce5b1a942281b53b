// Adapting frames and their controls, laid out for a 1920 x 1080 screen at 96 pixels per inch, to the
// actual screen once when they are created.
#pragma once

#include <functional>

class QAbstractButton;
class QObject;
class QWidget;

namespace quorvel::reader {

struct ScreenMetrics {
  int width = 1920;
  int height = 1080;
  int border = 4;  // height of a sizing border
  double pixelsPerInch = 96;
};

// The metrics of the primary screen, or of the provider set (tests); an empty provider restores the screen.
ScreenMetrics CurrentScreenMetrics();
void SetScreenMetricsProvider(std::function<ScreenMetrics()> provider);

// The metrics read by the last ScaleFrameM or ScaleObjectFilterRdt8.
extern int SystemScrY, SystemScrX, SystemBorder;
extern double SystemPixelsPerInch;

// 1 at 96 pixels per inch, else pixels per inch / 96.
double Get_k_PixelsPerInch();

// A command-link button becomes a push button with the replacement look, away from 96 pixels per inch.
// The push button takes the name, text, place and state; a click on it clicks the hidden original.
void ScaleTButtonBsCommandLink16084(QAbstractButton *pcl_Button);
void ScaleObjectTButtonBsCommandLink(QObject *Sender);
void MultiScaleObjectTButtonBsCommandLink(QObject *Sender);

void ScaleObject(QObject *Sender, double pk_OtherPixelsPerInch);
void ScaleObjectsCustom(QObject *Sender, double pk_OtherPixelsPerInch);
void ScaleObjectFilterRdt8(QObject *Sender, double pk_OtherPixelsPerInch);
void ScaleObjectsCustomFilterRdt8(QObject *Sender, double pk_OtherPixelsPerInch);
void ScaleFrameM(QWidget *pcl_Frame, double pk_OtherPixelsPerInch);

// Font height of a widget as a negative pixel height (0 when it has none), and its setter.
int FontHeight(const QWidget *w);
void SetFontHeight(QWidget *w, int height);

}  // namespace quorvel::reader
