/*
 * Adapts frames designed for 1920 x 1080 at 96 pixels per inch to the screen in use. ScaleFrameM
 * reads the metrics into the System variables and decides between full scaling, replacing command
 * links only, and no change. Full scaling goes through walk, which chooses by control class what
 * to scale and where to descend, and applies either ScaleObject or ScaleObjectFilterRdt8.
 * ScaleObject does not read the metrics itself, so they have to be refreshed before it is used.
 */
#include "reader/gui/ScaleWideScreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>

#include <cmath>

namespace quorvel::reader {

int SystemScrY = 1080, SystemScrX = 1920, SystemBorder = 4;
double SystemPixelsPerInch = 96;

namespace {

constexpr int kDesignScrX = 1920, kDesignScrY = 1080;
constexpr double kDesignPpi = 96, kDensityLimit = 1.6, kReplacementFactor = 0.8;

std::function<ScreenMetrics()> &provider()
{
  // A function-local static is constructed on first use, so a provider can be set without
  // depending on the initialisation order of other globals.
  static std::function<ScreenMetrics()> p;
  return p;
}

// Nearest integer, halves to even.
int nearest(double v) { return int(std::nearbyint(v)); }

void refresh()
{
  const ScreenMetrics m = CurrentScreenMetrics();
  SystemScrY = m.height;
  SystemScrX = m.width;
  SystemBorder = m.border;
  SystemPixelsPerInch = m.pixelsPerInch;
}

bool designScreen()
{
  return SystemScrY == kDesignScrY && SystemScrX == kDesignScrX && SystemPixelsPerInch == kDesignPpi;
}

QList<QWidget *> childWidgets(QObject *o)
{
  return o->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

// A panel: a plain container whose children are walked (frames, plain widgets).
bool isPanel(QWidget *w)
{
  return qstrcmp(w->metaObject()->className(), "QFrame") == 0 ||
         qstrcmp(w->metaObject()->className(), "QWidget") == 0 || w->inherits("quorvel::common::TPanelSlidingVmd");
}

using Scaler = void (*)(QObject *, double);

// The class table of the custom walk, with the scaler of one control.
void walk(QObject *Sender, double k, Scaler scale)
{
  auto *w = qobject_cast<QWidget *>(Sender);
  if (!w)
    return;
  // These controls are scaled without a look at their children, so the contents of a group box
  // keep their size. QLabel has to be recognised here, ahead of the panel test.
  if (qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
      qobject_cast<QGroupBox *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QListWidget *>(w)) {
    scale(w, k);
  } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
    scale(w, k);
    for (int i = tabs->count() - 1; i >= 0; --i) {
      const QList<QWidget *> controls = childWidgets(tabs->widget(i));
      for (int j = int(controls.size()) - 1; j >= 0; --j)
        walk(controls[j], k, scale);
    }
  } else if (isPanel(w)) {
    scale(w, k);
    // The child list is a snapshot: a push button that replaces a command link during the loop
    // joins the same parent but is not visited.
    for (QWidget *c : childWidgets(w))
      walk(c, k, scale);
  } else {
    ScaleObjectTButtonBsCommandLink(w);
    scale(w, k);
  }
}

}  // namespace

ScreenMetrics CurrentScreenMetrics()
{
  if (provider())
    return provider()();
  ScreenMetrics m;
  if (QScreen *s = QGuiApplication::primaryScreen()) {
    m.width = s->geometry().width();
    m.height = s->geometry().height();
    m.pixelsPerInch = s->logicalDotsPerInch();
  }
  return m;
}

void SetScreenMetricsProvider(std::function<ScreenMetrics()> p) { provider() = std::move(p); }

double Get_k_PixelsPerInch()
{
  const double ppi = CurrentScreenMetrics().pixelsPerInch;
  return ppi == kDesignPpi ? 1.0 : ppi / kDesignPpi;
}

int FontHeight(const QWidget *w)
{
  const QFont f = w->font();
  if (f.pixelSize() > 0)
    return -f.pixelSize();
  // A font set in points has no pixel size and is converted with the metrics last read: 9 points
  // at 96 pixels per inch give 9 * 96 / 72 = 12, returned as -12.
  return -nearest(f.pointSizeF() * SystemPixelsPerInch / 72.0);
}

void SetFontHeight(QWidget *w, int height)
{
  QFont f = w->font();
  // Qt accepts only pixel sizes above zero, hence the lower bound of 1; the sign of the height is
  // dropped.
  f.setPixelSize(std::max(1, std::abs(height)));
  w->setFont(f);
}

void ScaleTButtonBsCommandLink16084(QAbstractButton *pcl_Button)
{
  auto *link = qobject_cast<QCommandLinkButton *>(pcl_Button);
  if (!link || Get_k_PixelsPerInch() == 1.0 || !link->parentWidget())
    return;
  auto *push = new QPushButton(link->text(), link->parentWidget());
  push->setObjectName(link->objectName());
  push->setGeometry(link->geometry());
  push->setEnabled(link->isEnabled());
  push->setToolTip(link->toolTip());
  // Visibility is asked relative to the parent, because isVisible would be false while the frame
  // itself is still hidden.
  push->setVisible(link->isVisibleTo(link->parentWidget()));
  push->stackUnder(link);
  SetFontHeight(push, -15);
  QPalette p = push->palette();
  p.setColor(QPalette::ButtonText, QColor(0x28, 0x51, 0x68));  // $685128
  push->setPalette(p);
  // The name is cleared so that a search by object name finds the replacement and not the hidden
  // original.
  link->setObjectName(QString());
  link->hide();
  QObject::connect(push, &QPushButton::clicked, link, &QAbstractButton::click);
}

void ScaleObjectTButtonBsCommandLink(QObject *Sender)
{
  if (auto *b = qobject_cast<QAbstractButton *>(Sender))
    ScaleTButtonBsCommandLink16084(b);
}

void MultiScaleObjectTButtonBsCommandLink(QObject *Sender)
{
  auto *w = qobject_cast<QWidget *>(Sender);
  if (!w)
    return;
  ScaleObjectTButtonBsCommandLink(w);
  if (isPanel(w))
    for (QWidget *c : childWidgets(w))
      MultiScaleObjectTButtonBsCommandLink(c);
}

void ScaleObject(QObject *Sender, double k)
{
  if (designScreen())
    return;
  auto *w = qobject_cast<QWidget *>(Sender);
  if (!w)
    return;
  const double x = SystemPixelsPerInch / kDesignPpi;
  if (x > kDensityLimit)
    k = kReplacementFactor;
  const QRect g = w->geometry();
  // The resolution ratio is taken in whole numbers before k is applied: a width of 200 on a screen
  // 1366 wide gives 200 * 1366 / 1920 = 142, and with k = 1.5 the result is 213.
  w->setGeometry(nearest((g.x() * SystemScrX / kDesignScrX) * k), nearest((g.y() * SystemScrY / kDesignScrY) * k),
                 nearest((g.width() * SystemScrX / kDesignScrX) * k),
                 nearest((g.height() * SystemScrY / kDesignScrY) * k));
  const int h = FontHeight(w);
  if (h != 0) {
    const int d = nearest(h / x);
    // A tiny font can round to d = 0, which would divide by zero. The quotient h / d is a whole
    // number: at 144 pixels per inch with k = 1.5, a height of -12 gives d = -8, quotient 1 and a
    // new height of -18.
    if (d != 0)
      SetFontHeight(w, nearest((h / d) * h * k));
  }
}

void ScaleObjectsCustom(QObject *Sender, double k) { walk(Sender, k, &ScaleObject); }

void ScaleObjectFilterRdt8(QObject *Sender, double)
{
  // Sets fixed font heights and leaves the geometry alone; the factor is unused, and controls
  // other than check boxes and labels pass unchanged.
  refresh();
  if (designScreen())
    return;
  if (auto *c = qobject_cast<QCheckBox *>(Sender))
    SetFontHeight(c, -9);
  else if (auto *l = qobject_cast<QLabel *>(Sender))
    SetFontHeight(l, -10);
}

void ScaleObjectsCustomFilterRdt8(QObject *Sender, double k) { walk(Sender, k, &ScaleObjectFilterRdt8); }

void ScaleFrameM(QWidget *pcl_Frame, double k)
{
  refresh();
  if (designScreen() || !pcl_Frame)
    return;
  const QList<QWidget *> controls = childWidgets(pcl_Frame);
  const auto linkFixOnly = [&] {
    for (int i = int(controls.size()) - 1; i >= 0; --i)
      MultiScaleObjectTButtonBsCommandLink(controls[i]);
  };
  // The 96 pixels per inch case has already returned, so here only the density differs from the
  // design.
  if (SystemScrX == kDesignScrX && SystemScrY == kDesignScrY) {
    const double x = SystemPixelsPerInch / kDesignPpi;
    if (x > kDensityLimit) {
      linkFixOnly();
      return;
    }
    // The frame grows by the density and then by k: a width of 1024 at 120 pixels per inch becomes
    // 1280, and with k = 0.8 it is 1024 again.
    int h = nearest((SystemScrY * pcl_Frame->height() / kDesignScrY) * x);
    int w = nearest((SystemScrX * pcl_Frame->width() / kDesignScrX) * x);
    pcl_Frame->resize(nearest(w * k), nearest(h * k));
    for (int i = int(controls.size()) - 1; i >= 0; --i)
      ScaleObjectsCustom(controls[i], k);
  } else if (SystemPixelsPerInch != kDesignPpi) {
    // On another resolution only the command links are replaced, and only away from 96 pixels per
    // inch; sizes stay as designed.
    linkFixOnly();
  }
}

}  // namespace quorvel::reader
