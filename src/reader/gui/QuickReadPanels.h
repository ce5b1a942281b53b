// The quick-read list of the reader's main window: a column of collapsible device panels with gradient
// headers, one expanded at a time, each holding the device card frame of its device.
#pragma once

#include <QFont>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QScrollArea>

#include <functional>

#include "reader/QuickReadList.h"

class QLabel;
class QVBoxLayout;

namespace quorvel::reader {

class TCategoryPanelGroup;

// One device panel: a header showing the caption over a body holding the device card.
class TCategoryPanel : public QFrame {
  Q_OBJECT
public:
  TCategoryPanel(const QString &name, const QString &caption, TCategoryPanelGroup *group);

  QString caption() const { return m_caption; }
  void setCaption(const QString &caption);
  bool collapsed() const { return m_collapsed; }
  void setCollapsed(bool collapsed);
  void expand() { setCollapsed(false); }
  void collapse() { setCollapsed(true); }
  QWidget *body() const { return m_body; }
  // Height of the open panel (header and body).
  void setPanelHeight(int height);
  int panelHeight() const { return m_panelHeight; }
  int headerHeight() const;
  QString captionText() const { return m_caption; }

signals:
  void expanded(TCategoryPanel *panel);
  void collapsedChanged(TCategoryPanel *panel);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  TCategoryPanelGroup *m_group;
  QString m_caption;
  QWidget *m_body;
  bool m_collapsed = true;
  int m_panelHeight = 270;
};

// The group of panels ("Qsonic"): scrolls with the wheel; its header height is the same for every panel.
class TCategoryPanelGroup : public QScrollArea {
  Q_OBJECT
public:
  explicit TCategoryPanelGroup(QWidget *parent);

  int headerHeight() const { return m_headerHeight; }
  void setHeaderHeight(int height);
  QFont headerFont() const { return m_headerFont; }
  // The panels in creation order.
  QList<TCategoryPanel *> panels() const { return m_panels; }
  int panelCount() const { return int(m_panels.size()); }
  // The panel named "QSonic" + n, compared without regard to case; null when absent.
  TCategoryPanel *panelNamed(const QString &name) const;
  TCategoryPanel *addPanel(const QString &name, const QString &caption);
  // Frees every panel and its card.
  void clearPanels();
  // The width of a text in the header font (the caption columns are fitted with it).
  int textWidth(const QString &text) const;
  void relayout();

private:
  QWidget *m_content;
  QVBoxLayout *m_layout;
  QList<TCategoryPanel *> m_panels;
  QFont m_headerFont;
  int m_headerHeight = 42;
};

// The font of the panels: Tahoma when installed, else the application's sans-serif, 13 points.
QFont QuickReadFont();

// The device pictures of ImageListDevType (index 0..15).
QPixmap DeviceTypePicture(int index);

}  // namespace quorvel::reader
