/*
 * Draws and folds the device panels of a scrolling column. The group holds the header font and
 * height, and the panels ask it for them. A left click on a header goes through setCollapsed,
 * which resizes the panel and then emits a signal if the state flipped. Panels do not fold one
 * another: whoever listens to expanded has to do that.
 */
#include "reader/gui/QuickReadPanels.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel::reader {

namespace {

constexpr int kPanelWidth = 1024;
constexpr int kHeaderTextLeft = 24;

}  // namespace

QFont QuickReadFont()
{
  QFont font(QFontDatabase::families().contains(QStringLiteral("Tahoma")) ? QStringLiteral("Tahoma")
                                                                           : QStringLiteral("DejaVu Sans"));
  // The size is set in pixels, so it does not follow the screen's DPI; at 96 DPI it equals 17 * 72
  // / 96 = 12.75 points.
  font.setPixelSize(17);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QPixmap DeviceTypePicture(int index)
{
  // One index reads both tables, so they must keep 16 entries each in the same order. An index
  // outside 0..15 takes entry 0, the grey picture with the question mark.
  static const char *labels[] = {"?",     "EK270", "EK280", "EK290",  "QSonic", "FC1",   "EK260", "TC210",
                                 "TC215", "BK-G4", "TC220", "TK220",  "?",      "ЭK270", "TK12",  "ЭK22"};
  static const QColor colours[] = {Qt::gray,          QColor(0x2E7D32), QColor(0x1565C0), QColor(0x6A1B9A),
                                   QColor(0xEF6C00),  QColor(0xAD1457), QColor(0x00838F), QColor(0x4E342E),
                                   QColor(0x5D4037),  QColor(0x37474F), QColor(0x283593), QColor(0x558B2F),
                                   Qt::gray,          QColor(0x2E7D32), QColor(0x455A64), QColor(0x00695C)};
  const int i = (index >= 0 && index < 16) ? index : 0;
  QPixmap pix(96, 96);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colours[i]);
  p.setPen(QPen(Qt::white, 2));
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 12, 12);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(18, 16, 60, 26));
  QFont f = QuickReadFont();
  f.setPixelSize(16);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(4, 50, 88, 36), Qt::AlignCenter, QString::fromUtf8(labels[i]));
  return pix;
}

// --- panel -------------------------------------------------------------------------------------------------

TCategoryPanel::TCategoryPanel(const QString &name, const QString &caption, TCategoryPanelGroup *group)
    : QFrame(nullptr), m_group(group), m_caption(caption)
{
  setObjectName(name);
  setFont(group->headerFont());
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  m_body = new QWidget(this);
  m_body->setObjectName(name + QStringLiteral("Body"));
  m_body->hide();
  setFixedWidth(kPanelWidth);
  // m_collapsed already starts as true, so this call only applies the folded geometry and emits
  // nothing. It has to come after m_body is created, because setCollapsed places the body.
  setCollapsed(true);
}

int TCategoryPanel::headerHeight() const
{
  return m_group->headerHeight();
}

void TCategoryPanel::setCaption(const QString &caption)
{
  m_caption = caption;
  update();
}

void TCategoryPanel::setPanelHeight(int height)
{
  m_panelHeight = height;
  // Passing the current state back applies the new height without a signal.
  setCollapsed(m_collapsed);
}

void TCategoryPanel::setCollapsed(bool collapsed)
{
  // The geometry is set even when the state stays the same, since setPanelHeight and
  // setHeaderHeight rely on that. With a panel height of 270 and a header of 42 the body gets 228
  // pixels, and the panel is 270 high when open and 42 when folded.
  const bool changed = m_collapsed != collapsed;
  m_collapsed = collapsed;
  const int header = headerHeight();
  m_body->setGeometry(0, header, kPanelWidth, std::max(0, m_panelHeight - header));
  m_body->setVisible(!collapsed);
  setFixedHeight(collapsed ? header : m_panelHeight);
  // Signals go out last and only on a real change, so a listener finds the panel at its final
  // size.
  if (!changed)
    return;
  if (collapsed)
    emit collapsedChanged(this);
  else
    emit expanded(this);
}

void TCategoryPanel::paintEvent(QPaintEvent *event)
{
  QFrame::paintEvent(event);
  QPainter p(this);
  const int header = headerHeight();
  const QRect top(0, 0, width(), header);
  QLinearGradient g(top.topLeft(), top.bottomLeft());
  const bool enabled = isEnabled();
  g.setColorAt(0, enabled ? QColor(0xE8F0FA) : QColor(0xEEEEEE));
  g.setColorAt(1, enabled ? QColor(0x9FB8D8) : QColor(0xC8C8C8));
  p.fillRect(top, g);
  p.setPen(QColor(0x7090B0));
  p.drawLine(top.bottomLeft(), top.bottomRight());
  // The expand mark: a chevron pointing down when collapsed, up when expanded.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x30507A), 2));
  const int cy = header / 2;
  if (m_collapsed)
    p.drawPolyline(QPolygon({QPoint(7, cy - 3), QPoint(12, cy + 2), QPoint(17, cy - 3)}));
  else
    p.drawPolyline(QPolygon({QPoint(7, cy + 3), QPoint(12, cy - 2), QPoint(17, cy + 3)}));
  p.setFont(font());
  p.setPen(enabled ? QColor(0x102030) : QColor(0x808080));
  p.drawText(QRect(kHeaderTextLeft, 0, width() - kHeaderTextLeft, header), Qt::AlignVCenter | Qt::AlignLeft,
             m_caption);
}

void TCategoryPanel::mousePressEvent(QMouseEvent *event)
{
  // Only the header strip toggles; a press on the body area or with another button takes the
  // default path.
  if (event->button() == Qt::LeftButton && event->position().y() < headerHeight()) {
    setCollapsed(!m_collapsed);
    return;
  }
  QFrame::mousePressEvent(event);
}

// --- group -------------------------------------------------------------------------------------------------

TCategoryPanelGroup::TCategoryPanelGroup(QWidget *parent) : QScrollArea(parent), m_headerFont(QuickReadFont())
{
  setObjectName(QStringLiteral("Qsonic"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_content = new QWidget;
  m_content->setObjectName(QStringLiteral("QsonicContent"));
  m_layout = new QVBoxLayout(m_content);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(1);
  // This stretch takes the spare height and keeps the panels at the top. It must stay the last
  // item, because addPanel counts on it.
  m_layout->addStretch(1);
  setWidget(m_content);
}

void TCategoryPanelGroup::setHeaderHeight(int height)
{
  m_headerHeight = height;
  // The panels do not store the header height, so each one is laid out again in its current state
  // to pick up the new value.
  for (TCategoryPanel *p : std::as_const(m_panels))
    p->setCollapsed(p->collapsed());
}

TCategoryPanel *TCategoryPanelGroup::panelNamed(const QString &name) const
{
  // The search runs in creation order, so of two panels with the same name the older one is
  // returned.
  for (TCategoryPanel *p : m_panels)
    if (p->objectName().compare(name, Qt::CaseInsensitive) == 0)
      return p;
  return nullptr;
}

TCategoryPanel *TCategoryPanelGroup::addPanel(const QString &name, const QString &caption)
{
  auto *panel = new TCategoryPanel(name, caption, this);
  // The index count() - 1 is that of the closing stretch: with two panels present count() is 3,
  // and the new panel goes in at 2.
  m_layout->insertWidget(m_layout->count() - 1, panel);
  m_panels << panel;
  return panel;
}

void TCategoryPanelGroup::clearPanels()
{
  // A panel may be clearing the list from its own expand event: it goes when that event is over.
  for (TCategoryPanel *p : std::as_const(m_panels)) {
    // Listeners get nothing more from a panel that is only waiting for its deletion.
    p->disconnect();
    p->hide();
    m_layout->removeWidget(p);
    // The name is given up at once, so a lookup by object name cannot find the dying panel in
    // place of a new one that takes the same name.
    p->setObjectName(QString());
    p->deleteLater();
  }
  m_panels.clear();
}

int TCategoryPanelGroup::textWidth(const QString &text) const
{
  return QFontMetrics(m_headerFont).horizontalAdvance(text);
}

void TCategoryPanelGroup::relayout()
{
  m_content->adjustSize();
  m_layout->activate();
}

}  // namespace quorvel::reader
