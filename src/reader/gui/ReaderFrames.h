// The frames hosted by the reader's main window, their creation and the tree panel of the window.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace quorvel::common::gui {
class GasTreeWidget;
}

namespace quorvel::reader {

struct ReaderState;

// The reader's panel colour, 0x00BBGGRR.
inline constexpr quint32 kReaderPanelColor = 7559487;  // 0x73593F
inline constexpr int kStandardFrameWidth = 1024;
inline constexpr int kStandardFrameHeight = 664;

// A frame of the reader: a named page of the standard size. A left or right press on its background
// reaches the window through `backgroundPressed`.
class TReaderFrame : public QFrame {
  Q_OBJECT
public:
  TReaderFrame(const QString &className, const QString &name, QWidget *owner);
  QString frameClassName() const { return m_className; }
  std::function<void(Qt::MouseButton)> backgroundPressed;

protected:
  void mousePressEvent(QMouseEvent *event) override;

private:
  QString m_className;
};

// The view of all archive kinds: a title button over the archive grid.
class TFrameViewAllTypesArchives : public TReaderFrame {
  Q_OBJECT
public:
  explicit TFrameViewAllTypesArchives(QWidget *owner);
  QPushButton *btn1;
  QTableWidget *sgViewAllTypesArchives;
};

void SetStandardFrameSize(QWidget *pFrame);

// Gives the widget the object name other parts find it by and returns it.
template <typename W>
W *Named(W *widget, const QString &name)
{
  widget->setObjectName(name);
  return widget;
}
// A push button with its caption, object name and place.
QPushButton *NamedButton(const QString &caption, const QString &name, QWidget *parent, const QRect &geometry);
// A caption label in bold, its font scaled by `scale`.
QLabel *BoldLabel(const QString &text, QWidget *parent, double scale = 1.0);

// The fourteen hosted frames, in creation order.
struct ReaderFrames {
  QPointer<TReaderFrame> FrameEditingConnectionOptions, frLis200Report, Lis200ViewDeviceDetails, frMMSReport,
      frModBusReport, FrameDevicesClusterOptionsMMS, EditingDevices, FrameEditingDevicesOptionsLis200,
      FrameEditingDevicesOptionsMMS, Lis200Readout, MMSReadout, ModbusReadout, FrameViewAllTypesArchives,
      FrameQuorvelADP;
  // The frames in creation order (null where not created).
  std::array<TReaderFrame *, 14> inOrder() const;
};

// One row of the creation table.
struct FrameCreationStep {
  const char *global;
  const char *className;
  int nameRow;     // row of the frame name table, -1 for none
  bool scaled;     // scaled by the screen scaling when created
};
const std::array<FrameCreationStep, 14> &FrameCreationTable();

struct FrameCreationHooks {
  // Runs before each creation (tests make a creation fail here).
  std::function<void(const QString &global)> beforeCreate;
  // Tells that a creation failed; by default a message centred on the window.
  std::function<void(const QString &text)> report;
  // Makes the frame of a global with its own class; null leaves the plain frame.
  std::function<TReaderFrame *(const QString &global, QWidget *owner)> make;
};

// Creates the frames not yet created with `owner` as owner and parent, hidden, coloured and flat, and stores
// the names of the frames with a name-table row. A failing creation stops the sequence and is reported.
void CreateFrames(ReaderFrames &frames, QWidget *owner, ReaderState &state, const FrameCreationHooks &hooks = {});
// The creator of one frame: creates it when its global is empty, then hides owner and frame and colours it.
TReaderFrame *CreateFrame(ReaderFrames &frames, int step, QWidget *owner, const FrameCreationHooks &hooks = {});

// The panel carrying the sites and devices tree: a header "Объекты" over the tree.
class TPanelWithTreeView : public QFrame {
  Q_OBJECT
public:
  explicit TPanelWithTreeView(QWidget *AOwner);
  common::gui::GasTreeWidget *tvUchet() const { return FtrvMainObject; }
  QFrame *pnlObjectHeader() const { return FpnlObjectHeader; }

private:
  QFrame *FpnlObjectHeader;
  common::gui::GasTreeWidget *FtrvMainObject;
};

}  // namespace quorvel::reader
