/*
 * Builds the reader window's frames from one ordered table. CreateFrames walks the steps; for
 * each, CreateFrame fills an empty slot through the hook or a built-in class, then hides and
 * colours the frame, and some frame names are written to the reader state. The table, slotOf and
 * inOrder list the same frames in the same order, so a change to one must be made in all three.
 * The helpers for buttons and labels and the object-tree panel stand apart from this path.
 */
#include "reader/gui/ReaderFrames.h"

#include <algorithm>

#include "reader/gui/FrameQuorvelADP.h"
#include "reader/gui/ScaleWideScreen.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ThemeColors.h"
#include "reader/ReaderState.h"

namespace quorvel::reader {

QPushButton *NamedButton(const QString &caption, const QString &name, QWidget *parent, const QRect &geometry)
{
  auto *b = Named(new QPushButton(caption, parent), name);
  b->setGeometry(geometry);
  return b;
}

TReaderFrame::TReaderFrame(const QString &className, const QString &name, QWidget *owner)
    : QFrame(owner), m_className(className)
{
  setObjectName(name);
  SetStandardFrameSize(this);
  setAutoFillBackground(true);
}

void TReaderFrame::mousePressEvent(QMouseEvent *event)
{
  // The callback only observes the press: the base class gets the event whether or not one is set.
  if (backgroundPressed)
    backgroundPressed(event->button());
  QFrame::mousePressEvent(event);
}

TFrameViewAllTypesArchives::TFrameViewAllTypesArchives(QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameViewAllTypesArchives"), QStringLiteral("FrameViewAllTypesArchives"), owner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  btn1 = new QPushButton(QStringLiteral("Просмотр архивов"), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  btn1->setFlat(true);
  btn1->setMinimumHeight(30);
  sgViewAllTypesArchives = new QTableWidget(this);
  sgViewAllTypesArchives->setObjectName(QStringLiteral("sgViewAllTypesArchives"));
  sgViewAllTypesArchives->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgViewAllTypesArchives->verticalHeader()->hide();
  layout->addWidget(btn1);
  layout->addWidget(sgViewAllTypesArchives, 1);
}

QLabel *BoldLabel(const QString &text, QWidget *parent, double scale)
{
  auto *label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  // A font given in pixels has no point size: it is scaled in pixels.
  if (scale != 1.0 && f.pointSizeF() > 0)
    f.setPointSizeF(f.pointSizeF() * scale);
  else if (scale != 1.0 && f.pixelSize() > 0)
    f.setPixelSize(std::max(1, qRound(f.pixelSize() * scale)));
  label->setFont(f);
  return label;
}

void SetStandardFrameSize(QWidget *pFrame)
{
  // resize() sets only a starting size, so scaling or a layout can still change it later.
  pFrame->resize(kStandardFrameWidth, kStandardFrameHeight);
}

std::array<TReaderFrame *, 14> ReaderFrames::inOrder() const
{
  return {FrameEditingConnectionOptions, frLis200Report, Lis200ViewDeviceDetails, frMMSReport, frModBusReport,
          FrameDevicesClusterOptionsMMS, EditingDevices, FrameEditingDevicesOptionsLis200,
          FrameEditingDevicesOptionsMMS, Lis200Readout, MMSReadout, ModbusReadout, FrameViewAllTypesArchives,
          FrameQuorvelADP};
}

const std::array<FrameCreationStep, 14> &FrameCreationTable()
{
  // A row holds the slot and object name, the class name handed to a plain TReaderFrame, the row
  // of sNameComponentOfFrame that receives the name (-1 for none) and the scaling flag. Name rows
  // 0 to 9 are each used once; a repeated number would overwrite another frame's name.
  static const std::array<FrameCreationStep, 14> table{{
      {"FrameEditingConnectionOptions", "TFrameEditingConnectionOptions", -1, false},
      {"frLis200Report", "TfrLis200Report", 0, false},
      {"Lis200ViewDeviceDetails", "TFrameLis200ViewDeviceDetails", -1, false},
      {"frMMSReport", "TfrMMSReport", 1, false},
      {"frModBusReport", "TfrModBusReport", 2, false},
      {"FrameDevicesClusterOptionsMMS", "TFrameDevicesClusterOptionsMMS", 3, false},
      {"EditingDevices", "TFramefrEditingDevices", 4, false},
      {"FrameEditingDevicesOptionsLis200", "TFrameEditingDevicesOptionsLis200", 5, false},
      {"FrameEditingDevicesOptionsMMS", "TFrameEditingDevicesOptionsMMS", -1, false},
      {"Lis200Readout", "TFrameLis200Readout", 6, true},
      {"MMSReadout", "TFrameMMSReadout", 7, true},
      {"ModbusReadout", "TFrameModbusReadout", 8, true},
      {"FrameViewAllTypesArchives", "TFrameViewAllTypesArchives", -1, false},
      {"FrameQuorvelADP", "TFrameQuorvelADP", 9, true},
  }};
  return table;
}

namespace {

QPointer<TReaderFrame> &slotOf(ReaderFrames &f, int step)
{
  // The array holds the addresses of the slots, so the returned reference lets the caller fill the
  // slot itself. The step is not checked here: CreateFrame looks up the table row first, and at()
  // throws for a step outside the table.
  QPointer<TReaderFrame> *all[] = {&f.FrameEditingConnectionOptions, &f.frLis200Report,
                                     &f.Lis200ViewDeviceDetails,       &f.frMMSReport,
                                     &f.frModBusReport,                &f.FrameDevicesClusterOptionsMMS,
                                     &f.EditingDevices,                &f.FrameEditingDevicesOptionsLis200,
                                     &f.FrameEditingDevicesOptionsMMS, &f.Lis200Readout,
                                     &f.MMSReadout,                    &f.ModbusReadout,
                                     &f.FrameViewAllTypesArchives,     &f.FrameQuorvelADP};
  return *all[step];
}

}  // namespace

TReaderFrame *CreateFrame(ReaderFrames &frames, int step, QWidget *owner, const FrameCreationHooks &hooks)
{
  const FrameCreationStep &row = FrameCreationTable().at(size_t(step));
  QPointer<TReaderFrame> &slot = slotOf(frames, step);
  const bool modbus = QLatin1String(row.global) == QLatin1String("ModbusReadout");
  // The slot is a QPointer, so a frame destroyed elsewhere reads as null and is made again.
  if (!slot) {
    // The hook has the first say; when it is unset or returns null, the built-in choices below
    // apply.
    if (TReaderFrame *made = hooks.make ? hooks.make(QLatin1String(row.global), owner) : nullptr) {
      slot = made;
      // Whatever name the hook's frame came with is replaced, because CreateFrames later copies
      // the object name into the state.
      slot->setObjectName(QLatin1String(row.global));
    } else if (QLatin1String(row.global) == QLatin1String("FrameViewAllTypesArchives"))
      slot = new TFrameViewAllTypesArchives(owner);
    else if (QLatin1String(row.global) == QLatin1String("FrameQuorvelADP"))
      slot = new TFrameQuorvelADP(owner);
    else
      slot = new TReaderFrame(QLatin1String(row.className), QLatin1String(row.global), owner);
    // A frame from the hook may arrive with another parent; from here on the owner holds it and
    // deletes it.
    slot->setParent(owner);
    if (row.scaled && !modbus)
      ScaleFrameM(slot, 1);
  }
  // The Modbus frame goes through scaling on every call, also when it already existed. The test in
  // the creation branch keeps a new one from being scaled twice.
  if (modbus)
    ScaleFrameM(slot, 1);
  // Both are hidden, and the frame's own hide() matters: showing the owner later does not bring
  // the frame up with it.
  owner->hide();
  slot->hide();
  common::SetColorTPanelReadout(slot, kReaderPanelColor);
  common::DeleteQuorvelRBevelEdgesReadout(slot);
  return slot;
}

void CreateFrames(ReaderFrames &frames, QWidget *owner, ReaderState &state, const FrameCreationHooks &hooks)
{
  const auto &table = FrameCreationTable();
  for (int step = 0; step < int(table.size()); ++step) {
    const QString global = QLatin1String(table[size_t(step)].global);
    // A standard exception is reported and ends the walk. If step 6 throws, the frames of steps 0
    // to 5 stay in place and steps 7 to 13 are not run.
    try {
      // Announced only for a frame about to be made; an existing one goes straight to CreateFrame,
      // which hides it and applies the look again.
      if (hooks.beforeCreate && !slotOf(frames, step))
        hooks.beforeCreate(global);
      TReaderFrame *frame = CreateFrame(frames, step, owner, hooks);
      // The check keeps -1 away from the size_t cast, which would turn it into a huge index.
      if (table[size_t(step)].nameRow >= 0)
        state.sNameComponentOfFrame[size_t(table[size_t(step)].nameRow)][0] = frame->objectName();
    } catch (const std::exception &e) {
      const QString text = QStringLiteral("Не удалось создать панель ") + global + QStringLiteral(": ") +
                           QString::fromUtf8(e.what());
      qWarning("%s", qPrintable(text));
      if (hooks.report)
        hooks.report(text);
      else
        common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
      return;
    }
  }
}

TPanelWithTreeView::TPanelWithTreeView(QWidget *AOwner) : QFrame(AOwner)
{
  setVisible(true);
  QFont f = font();
  f.setPointSize(8);
  setFont(f);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(0);

  FpnlObjectHeader = new QFrame(this);
  FpnlObjectHeader->setObjectName(QStringLiteral("pnlHeader"));
  // The layout takes over the placement once it is active; what lasts is the fixed height of 15
  // set next.
  FpnlObjectHeader->setGeometry(3, 3, 223, 15);
  FpnlObjectHeader->setFixedHeight(15);
  // Without this a child widget does not paint its own Window colour, and the white caption would
  // lose its dark background.
  FpnlObjectHeader->setAutoFillBackground(true);
  QPalette hp = FpnlObjectHeader->palette();
  // A TColor keeps red in the low byte, so 0x764E0A is red 10, green 78 and blue 118, a dark blue.
  hp.setColor(QPalette::Window, common::TColorToQColor(7753226));  // 0x764E0A
  hp.setColor(QPalette::WindowText, Qt::white);
  FpnlObjectHeader->setPalette(hp);
  auto *caption = new QLabel(QStringLiteral("Объекты"), FpnlObjectHeader);
  caption->setObjectName(QStringLiteral("lblHeaderCaption"));
  caption->setAlignment(Qt::AlignCenter);
  auto *hl = new QVBoxLayout(FpnlObjectHeader);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->addWidget(caption);

  FtrvMainObject = new common::gui::GasTreeWidget(this);
  FtrvMainObject->setObjectName(QStringLiteral("trvMain"));
  FtrvMainObject->setFrameShape(QFrame::NoFrame);
  // Stops editing of node texts by click or key; selecting and expanding nodes still work.
  FtrvMainObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FtrvMainObject->setMinimumHeight(100);
  layout->addWidget(FpnlObjectHeader);
  layout->addWidget(FtrvMainObject, 1);
}

}  // namespace quorvel::reader
