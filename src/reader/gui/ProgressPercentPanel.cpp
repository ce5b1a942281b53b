/*
 * Paints a progress bar's position as centred white text on a small widget that lets mouse events
 * through. The constructor ties the panel to the bar, so each value change schedules a repaint,
 * and the repaint asks text() for the string. The kind fixes the panel's place and object name and
 * decides whether the start offset is used.
 */
#include "reader/gui/ProgressPercentPanel.h"

#include "reader/ProgressPercent.h"

#include <QPainter>
#include <QProgressBar>

namespace quorvel::reader {

namespace {

QPoint panelPosition(TMyProgressBarPanel::Kind kind) {
  using K = TMyProgressBarPanel::Kind;
  switch (kind) {
  case K::Lis200Param: return {72, 50};
  case K::Lis200Arc: return {127, 50};
  case K::ModbusParam: return {133, 40};
  case K::ModbusArc: return {180, 40};
  case K::MMSParam: return {215, 40};
  case K::MMSArc: return {133, 40};
  }
  return {};
}

const char *panelName(TMyProgressBarPanel::Kind kind) {
  using K = TMyProgressBarPanel::Kind;
  switch (kind) {
  case K::Lis200Param: return "MyProgressBarLis200Param";
  case K::Lis200Arc: return "MyProgressBarLis200Arc";
  case K::ModbusParam: return "MyProgressBarModbusParam";
  case K::ModbusArc: return "MyProgressBarModbusArc";
  case K::MMSParam: return "MyProgressBarMMSParam";
  case K::MMSArc: return "MyProgressBarMMSArc";
  }
  return "";
}

}  // namespace

TMyProgressBarPanel::TMyProgressBarPanel(Kind kind, QProgressBar *bar, QWidget *page)
    : QWidget(page), m_kind(kind), m_bar(bar) {
  setObjectName(QString::fromLatin1(panelName(kind)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(QRect(panelPosition(kind), QSize(36, 20)));
  if (m_bar) {
    connect(m_bar, &QProgressBar::valueChanged, this, qOverload<>(&QWidget::update));
    // The bar may be destroyed before the panel; with the pointer cleared, text() falls back to
    // zero progress instead of reading a dead object.
    connect(m_bar, &QObject::destroyed, this, [this] { m_bar = nullptr; });
  }
  show();
  raise();
}

QString TMyProgressBarPanel::text() const {
  if (!m_bar)
    return ProgressPercentText(0, 0);
  // Both numbers are counted from the bar's minimum: a bar running from 10 to 60 that stands at 35
  // gives 25 of 50.
  const int position = m_bar->value() - m_bar->minimum();
  const int maximum = m_bar->maximum() - m_bar->minimum();
  const int offset = (m_kind == Kind::Lis200Arc && m_offset) ? m_offset() : 0;
  return ProgressPercentText(position, maximum, offset);
}

void TMyProgressBarPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace quorvel::reader
