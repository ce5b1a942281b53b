// The status bar of the main window raised and lowered, and the device filter panel it carries in its two
// kinds: device filter of the quick-read list and the tree, and set filter of the parameter-set editor.

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>

#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"

#include "common/gui/WindowRoutines.h"
#include "reader/gui/QuickReadPanels.h"
#include "reader/gui/ScaleWideScreen.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

using analysis::TSetOfAll;
using analysis::TUseFilterInModule;
using common::TPanelSlidingVmd;
using common::TPanelSlidingVmdForMouse;

namespace {

// Raising adds 120 - 64 = 56 pixels, and setStatusBarHeight lets the window grow by the same
// amount.
constexpr int kBarLowered = 64;
constexpr int kBarRaised = 120;  // the open filter (top 20, height 96) fits whole
constexpr int kFilterTop = 20, kFilterHeight = 96;

// Double clicks on the status bar and the filter toggle the bar; moves over the filter renew its hint.
class StatusBarMouse : public QObject {
public:
  StatusBarMouse(TFormReadOut *form, QObject *parent) : QObject(parent), m_form(form) {}
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    // Consumed, because the filter panel is a child of the bar: passed on, the same double click
    // could reach the bar too and toggle it back.
    if (event->type() == QEvent::MouseButtonDblClick) {
      m_form->pnl16Click();
      return true;
    }
    if (event->type() == QEvent::MouseMove && watched == m_form->pnlntgrtdvcfltr1)
      m_form->pnlntgrtdvcfltr1MouseMove();
    return false;
  }

private:
  TFormReadOut *m_form;
};

// Colours the entry and its descendants at any depth, since the caption may be drawn by a child. A
// null entry is ignored, so callers can pass the result of panel() unchecked.
void setEntryColour(QWidget *entry, const QColor &colour)
{
  if (!entry)
    return;
  QList<QWidget *> widgets = entry->findChildren<QWidget *>();
  widgets << entry;
  for (QWidget *w : widgets) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
  }
}

}  // namespace

void TFormReadOut::setStatusBarHeight(int height)
{
  sbMain->setFixedHeight(height);
  // The window grows and shrinks with its status bar so that the client stays whole, as far as the screen
  // it is on allows.
  if (m_shown) {
    // The client keeps its present height and the bar's is added: a client of 600 gives a window
    // of 664 with the bar lowered and 720 with it raised. Before the first show the window size is
    // left alone.
    resize(width(), m_central->height() + height);
    common::FitWindowToScreen(this);
  }
}

void TFormReadOut::buildFilterPanel()
{
  pnlntgrtdvcfltr1 = new analysis::gui::TPanelIntegratedDeviceFilter(sbMain);
  pnlntgrtdvcfltr1->setObjectName(QStringLiteral("pnlntgrtdvcfltr1"));
  pnlntgrtdvcfltr1->setStyleGesture(common::TStyleGesture::sgUp);
  // Without tracking, Qt reports moves only while a button is held, and the hint would not be
  // renewed on hovering.
  pnlntgrtdvcfltr1->setMouseTracking(true);
  pnlntgrtdvcfltr1->LocationFilterInWindow(false, kFilterTop, 0);
  // The starting kind matters for pnl16Click, which reads it to choose the entry to mark green
  // when the bar is first raised.
  pnlntgrtdvcfltr1->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
  // One object watches both widgets and tells them apart by the watched pointer. The form is its
  // parent and deletes it.
  auto *mouse = new StatusBarMouse(this, this);
  sbMain->installEventFilter(mouse);
  pnlntgrtdvcfltr1->installEventFilter(mouse);
  // The panel answers the tree's device query only in the analysis mode, never in the reader's two modes:
  // handed to the fill it would leave the reader's tree without devices.
  treeFillHooks.prepare = [this] { ScaleObjectsCustomFilterRdt8(pnlntgrtdvcfltr1, 1); };
  connect(pnlntgrtdvcfltr1->VisibleApplyFilter(), &TPanelSlidingVmd::clicked, this,
          [this] { pnlntgrtdvcfltr1pnlApplyFilterClick(); });
  connect(pnlntgrtdvcfltr1->VisibleResetFilter(), &TPanelSlidingVmd::clicked, this,
          [this] { pnlntgrtdvcfltr1pnlResetFilterClick(); });

  auto *up = new TPanelSlidingVmd(m_central);
  up->setObjectName(QStringLiteral("pnl16"));
  up->setCaption(QStringLiteral("^"));
  up->resize(20, 14);
  up->hide();
  connect(up, &TPanelSlidingVmd::clicked, this, [this] { pnl16Click(); });
  pnl16 = up;

  if (auto *e = panel(QStringLiteral("pnlDeviceFilter")))
    connect(e, &TPanelSlidingVmd::clicked, this, [this] { pnlDeviceFilterClick(); });
  if (auto *e = panel(QStringLiteral("pnlFilterSets")))
    connect(e, &TPanelSlidingVmd::clicked, this, [this] { pnlFilterSetsClick(); });
  pnlntgrtdvcfltr1MouseMove();
}

void TFormReadOut::slideFilter(bool open)
{
  TPanelSlidingVmdForMouse *f = pnlntgrtdvcfltr1;
  // A slide still running would work against the geometry set below, so it is waited for before
  // the state changes.
  waitForSlide(f);
  m_filterShown = open;
  if (open) {
    // Fitting the columns can change the width, which the next line reads.
    pnlntgrtdvcfltr1->FitColumnsToCaptions();
    f->setGeometry(0, kFilterTop, f->width(), kFilterHeight);
    // The information lines of the bar stay right of a filter widened for its captions.
    for (QLabel *line : {lblInfo, lblInfo1, lblInfo2}) {
      // right() is the last pixel inside the line, hence the + 1 in the width. With the filter
      // ending at 399, a line from 300 to 799 moves to 408 and gets 799 + 1 - 408 = 392 pixels.
      // Its right edge stays, and a line already further right keeps its place.
      const int right = line->geometry().right();
      const int left = std::max(line->x(), f->geometry().right() + 9);
      line->setGeometry(left, line->y(), right + 1 - left, line->height());
    }
    f->SavePanelSizes();
    f->setCollapseOrExpandPanel(true);  // marked closed: the slide opens it
  } else {
    // Marked open, so that the gesture call shared by both branches closes it.
    f->setCollapseOrExpandPanel(false);
  }
  f->StyleGestureExpandOrCollapsePanel();
  pnlntgrtdvcfltr1MouseMove();
}

// Two false arguments give both entries the normal text colour, taken from the form's palette at
// each call.
void TFormReadOut::markFilterEntries(bool deviceGreen, bool setsGreen)
{
  const QColor text = palette().color(QPalette::WindowText);
  setEntryColour(panel(QStringLiteral("pnlDeviceFilter")), deviceGreen ? QColor(Qt::darkGreen) : text);
  setEntryColour(panel(QStringLiteral("pnlFilterSets")), setsGreen ? QColor(Qt::darkGreen) : text);
}

void TFormReadOut::closeSettingsMenuIfShown()
{
  // The null test also covers a missing menu panel, where two null pointers would compare equal.
  if (openPanel && openPanel == panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm")))
    pnlMainMenuParametersClick();
}

QList<QWidget *> TFormReadOut::quickReadPanelWidgets() const
{
  QList<QWidget *> out;
  if (Qsonic)
    for (TCategoryPanel *p : Qsonic->panels()) {
      // The list hands the panels out as plain QWidget, so the caption travels along as a dynamic
      // property, renewed at each call.
      p->setProperty("caption", p->caption());
      out << p;
    }
  return out;
}

// Toggles the bar and takes the filter along. The filter's state is kept apart in m_filterShown
// because the two filter entries can slide it without moving the bar, and testing it here avoids
// sliding the filter to where it already is.
void TFormReadOut::pnl16Click()
{
  const bool sets = pnlntgrtdvcfltr1->UseFilterInModule() == TUseFilterInModule::ufDataSetsReadout;
  if (st.bStatusBarUP) {
    setStatusBarHeight(kBarLowered);
    img1->hide();
    st.bStatusBarUP = false;
    if (m_filterShown) {
      markFilterEntries(false, false);
      slideFilter(false);
    }
  } else {
    setStatusBarHeight(kBarRaised);
    st.bStatusBarUP = true;
    img1->show();
    if (!m_filterShown) {
      markFilterEntries(!sets, sets);
      slideFilter(true);
    }
  }
}

void TFormReadOut::pnlDeviceFilterClick()
{
  QWidget *entry = panel(QStringLiteral("pnlDeviceFilter"));
  entry->setEnabled(false);
  auto *f = pnlntgrtdvcfltr1;
  // Three cases: a filter open as set filter changes its kind in place, one open as device filter
  // is closed, and a closed one is opened as device filter. The entry stays disabled meanwhile, so
  // a second click cannot start the handler again.
  if (m_filterShown && f->UseFilterInModule() == TUseFilterInModule::ufDataSetsReadout) {
    f->setUseFilterInModule(TUseFilterInModule::ufDataReadout);
    f->VisibleApplyFilter()->show();
    f->VisibleResetFilter()->show();
    pnlntgrtdvcfltr1pnlResetFilterClick();
    // The device kind has its protocols ticked and locked. This follows the reset, so the reset
    // cannot undo it.
    f->SetCheckedProtocols(true);
    f->SetEnableProtocols(false);
    closeSettingsMenuIfShown();
    markFilterEntries(true, false);
    if (!st.bStatusBarUP) {
      setStatusBarHeight(kBarRaised);
      st.bStatusBarUP = true;
      img1->show();
    }
  } else {
    f->setVisibleDevAndProt(TSetOfAll());
    // Set before pnl16Click is called, which marks the entries by the kind it finds.
    f->setUseFilterInModule(TUseFilterInModule::ufDataReadout);
    f->VisibleApplyFilter()->show();
    f->VisibleResetFilter()->show();
    if (m_filterShown) {
      markFilterEntries(false, false);
      if (st.bStatusBarUP)
        pnl16Click();  // lowers the bar and slides the filter closed
      else
        slideFilter(false);
    } else {
      if (!st.bStatusBarUP)
        pnl16Click();  // raises the bar and slides the filter open
      else
        slideFilter(true);
      markFilterEntries(true, false);
      // The panel list is refreshed on opening; the closing branch leaves this out.
      pnlntgrtdvcfltr1pnlResetFilterClick();
    }
    closeSettingsMenuIfShown();
    f->SetCheckedProtocols(true);
    f->SetEnableProtocols(false);
  }
  pnlntgrtdvcfltr1MouseMove();
  entry->setEnabled(true);
}

void TFormReadOut::pnlFilterSetsClick()
{
  QWidget *entry = panel(QStringLiteral("pnlFilterSets"));
  entry->setEnabled(false);
  auto *f = pnlntgrtdvcfltr1;
  // Mirror of pnlDeviceFilterClick with the cases swapped: the first branch closes an open set
  // filter or opens a closed filter as one, the second turns an open device filter into a set
  // filter. This kind has no reset button.
  if (!m_filterShown || f->UseFilterInModule() == TUseFilterInModule::ufDataSetsReadout) {
    f->setVisibleDevAndProt(TSetOfAll());
    f->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
    f->VisibleResetFilter()->hide();
    if (m_filterShown) {
      markFilterEntries(false, false);
      if (st.bStatusBarUP)
        pnl16Click();
      else
        slideFilter(false);
    } else {
      if (!st.bStatusBarUP)
        pnl16Click();
      else
        slideFilter(true);
      markFilterEntries(false, true);
      f->DefaultCustomVisibleComponents();
    }
    closeSettingsMenuIfShown();
  } else {
    f->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
    f->VisibleResetFilter()->hide();
    f->DefaultCustomVisibleComponents();
    f->setVisibleDevAndProt(TSetOfAll());
    markFilterEntries(false, true);
    if (!st.bStatusBarUP) {
      setStatusBarHeight(kBarRaised);
      st.bStatusBarUP = true;
      img1->show();
    }
    closeSettingsMenuIfShown();
  }
  pnlntgrtdvcfltr1MouseMove();
  entry->setEnabled(true);
}

void TFormReadOut::pnlntgrtdvcfltr1pnlApplyFilterClick()
{
  // Without this the call of pnlsldngvmd17Click below would find flag 4 set for an open editor and
  // return before loading the new choice.
  st.clearOpenFrameFlags();
  // Updates stay off while panels collapse and vanish. Each way out of this method has to turn
  // them on again, before the message box and before the editor opens as well.
  if (Qsonic)
    Qsonic->setUpdatesEnabled(false);
  auto *f = pnlntgrtdvcfltr1;
  if (f->UseFilterInModule() == TUseFilterInModule::ufDataSetsReadout) {
    // With the panels collapsed, openSetEditor finds none expanded and takes the meter choice for
    // Modbus from the filter.
    if (st.bStatusBarUP && Qsonic)
      for (TCategoryPanel *p : Qsonic->panels())
        p->collapse();
    f->GetSetVisibleComponents();
    f->GetTypeDeviceNabor(st.TypeDeviceNabor, st.TypeProtocol);
    // A set is made for a protocol and a device kind: the kind is empty also when no protocol is ticked.
    if (st.TypeProtocol.isEmpty()) {
      if (Qsonic)
        Qsonic->setUpdatesEnabled(true);
      common::MessageDlgCenter(QStringLiteral("Нужно выбрать протокол и прибор в фильтре!"),
                               common::MsgDlgType::Warning, QMessageBox::Ok);
      return;
    }
    bool qs = false;
    f->GetBoolQs(qs);
    // openSetEditor works on this same flag through its reference qs.
    if (m_services.ctx)
      m_services.ctx->boolQS = qs;
    if (Qsonic)
      Qsonic->setUpdatesEnabled(true);
    pnlsldngvmd17Click();
    return;
  }
  if (f->UseFilterInModule() == TUseFilterInModule::ufDataReadout) {
    f->GetSetVisibleComponents();
    f->ShowPanelsSelectedInFilter(quickReadPanelWidgets());
    // The first expanded panel is closed and opened again so that its expansion runs with the new
    // filter. The loop stops there.
    if (Qsonic)
      for (TCategoryPanel *p : Qsonic->panels())
        if (!p->collapsed()) {
          p->collapse();
          p->expand();
          break;
        }
    QS_Analiz_FillQuorvelTree();
  }
  if (Qsonic) {
    Qsonic->setUpdatesEnabled(true);
    Qsonic->relayout();
  }
}

// Clears the filter and shows the panels by its cleared state. Unlike applying, it does not refill
// the tree itself.
void TFormReadOut::pnlntgrtdvcfltr1pnlResetFilterClick()
{
  if (Qsonic)
    Qsonic->setUpdatesEnabled(false);
  pnlntgrtdvcfltr1->ResetFilter();
  pnlntgrtdvcfltr1->ShowPanelsSelectedInFilter(quickReadPanelWidgets());
  if (Qsonic) {
    Qsonic->setUpdatesEnabled(true);
    Qsonic->relayout();
  }
}

// Changes the kind, the selection and the hint, but neither slides the filter nor recolours the
// entries.
void TFormReadOut::filterForExpandedPanel()
{
  pnlntgrtdvcfltr1->setVisibleDevAndProt(TSetOfAll());
  pnlntgrtdvcfltr1->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
  pnlntgrtdvcfltr1MouseMove();
}

void TFormReadOut::pnlntgrtdvcfltr1MouseMove()
{
  // The text depends on the kind alone, so the methods that change the kind call this directly
  // too, without waiting for a mouse move.
  pnlntgrtdvcfltr1->setToolTip(
      pnlntgrtdvcfltr1->UseFilterInModule() == TUseFilterInModule::ufDataSetsReadout
          ? QStringLiteral("Фильтр наборов. Выбранные в фильтре настройки будут загружать нужные параметры при "
                           "создании наборов.")
          : QStringLiteral("Фильтр приборов. Выбранные в фильтре настройки будут отображать приборы в списке."));
}

}  // namespace quorvel::reader
