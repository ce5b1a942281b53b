// Back and forward over the main panels the user opened, with what their frames showed.
#include "reader/gui/FormReadOut.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "common/GasTree.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/PanelSliding.h"
#include "platform/AppFolder.h"
#include "reader/ReaderState.h"

namespace quorvel::reader {

using common::TPanelSlidingVmdForMouse;

namespace {

// The stored properties of a control, by its class.
QJsonObject controlState(const QWidget *w)
{
  // The keys written here are the ones applyControlState reads, so the two functions must change
  // together. A widget of any other class stores only its enabled state.
  QJsonObject o;
  o[QStringLiteral("enabled")] = w->isEnabled();
  if (auto *e = qobject_cast<const QLineEdit *>(w)) {
    // A password stays out of the history files.
    if (e->echoMode() == QLineEdit::Normal)
      o[QStringLiteral("text")] = e->text();
  } else if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
    o[QStringLiteral("text")] = b->text();
    if (b->isCheckable())
      o[QStringLiteral("checked")] = b->isChecked();
  } else if (auto *c = qobject_cast<const QComboBox *>(w)) {
    o[QStringLiteral("currentIndex")] = c->currentIndex();
    o[QStringLiteral("currentText")] = c->currentText();
  } else if (auto *d = qobject_cast<const QDateTimeEdit *>(w)) {
    // The format has to match the one used for reading back, or the date will not parse.
    o[QStringLiteral("dateTime")] = d->dateTime().toString(Qt::ISODateWithMs);
  } else if (auto *sp = qobject_cast<const QSpinBox *>(w)) {
    o[QStringLiteral("value")] = sp->value();
  } else if (auto *l = qobject_cast<const QLabel *>(w)) {
    o[QStringLiteral("text")] = l->text();
  }
  return o;
}

void applyControlState(QWidget *w, const QJsonObject &o)
{
  if (o.contains(QStringLiteral("enabled")))
    w->setEnabled(o.value(QStringLiteral("enabled")).toBool());
  const QString text = o.value(QStringLiteral("text")).toString();
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    // A field with a hidden echo mode was stored without a text key; the test leaves its contents
    // alone instead of emptying them.
    if (o.contains(QStringLiteral("text")))
      e->setText(text);
  } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
    b->setText(text);
    if (o.contains(QStringLiteral("checked")))
      b->setChecked(o.value(QStringLiteral("checked")).toBool());
  } else if (auto *c = qobject_cast<QComboBox *>(w)) {
    // A missing index reads as -1. An index outside the present list falls back to the typed text
    // in an editable box, and leaves a fixed list as it is.
    const int i = o.value(QStringLiteral("currentIndex")).toInt(-1);
    if (i >= 0 && i < c->count())
      c->setCurrentIndex(i);
    else if (c->isEditable())
      c->setEditText(o.value(QStringLiteral("currentText")).toString());
  } else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) {
    d->setDateTime(QDateTime::fromString(o.value(QStringLiteral("dateTime")).toString(), Qt::ISODateWithMs));
  } else if (auto *sp = qobject_cast<QSpinBox *>(w)) {
    sp->setValue(o.value(QStringLiteral("value")).toInt());
  } else if (auto *l = qobject_cast<QLabel *>(w)) {
    l->setText(text);
  }
}

// The device number and type of a quick-read caption: the column "№ " + number and the column before it.
void splitCaption(const QString &caption, QString &number, QString &type)
{
  // Cleared first, so a caption without a "№" column returns both empty, and AfterLoadFrame then
  // rejects the empty number.
  number.clear();
  type.clear();
  const QStringList columns = caption.split(QStringLiteral("   "), Qt::SkipEmptyParts);
  for (int i = 0; i < columns.size(); ++i) {
    const QString c = columns[i].trimmed();
    if (c.startsWith(QStringLiteral("№"))) {
      // Takes the first word after the sign: "Name   EK290   № 1234 x" gives number "1234" and
      // type "EK290". If the sign is in the first column, the type is empty.
      number = c.mid(1).trimmed().section(QLatin1Char(' '), 0, 0);
      type = i > 0 ? columns[i - 1].trimmed() : QString();
      return;
    }
  }
}

}  // namespace

QString TFormReadOut::historyFile(int slot)
{
  // There is one file per slot, such as my_panel3.txt, so reusing a slot overwrites its earlier
  // step. The folder must already end in a separator.
  return platform::appFolder() + QStringLiteral("my_panel") + QString::number(slot) + QStringLiteral(".txt");
}

void TFormReadOut::WriteFrameInIniFile(QWidget *RootObject, const QString &FileName)
{
  if (!RootObject)
    return;
  QJsonObject controls;
  // The search goes through all levels below the frame. Controls are keyed by object name alone,
  // so names have to be unique within a frame; with duplicates the last one found wins.
  for (QWidget *w : RootObject->findChildren<QWidget *>())
    if (!w->objectName().isEmpty())
      controls[w->objectName()] = controlState(w);
  QJsonObject kept;
  // The dot keeps a frame from picking up values of another frame whose name merely begins the
  // same way. The prefix is cut off for the file and put back by ReadFrameInIniFile.
  const QString prefix = RootObject->objectName() + u'.';
  for (auto it = m_keptValues.cbegin(); it != m_keptValues.cend(); ++it)
    if (it.key().startsWith(prefix))
      kept[it.key().mid(prefix.size())] = QJsonValue::fromVariant(it.value());
  // The frame's row of the name table lists its direct children in their order.
  for (auto &row : st.sNameComponentOfFrame) {
    if (row[0] != RootObject->objectName())
      continue;
    // Column 0 holds the frame's own name, so the children start at 1; those beyond
    // kFrameNameColumns are left out.
    int column = 1;
    for (QObject *child : RootObject->children())
      if (auto *w = qobject_cast<QWidget *>(child); w && column < kFrameNameColumns)
        row[size_t(column++)] = w->objectName();
    break;
  }
  QFile f(FileName);
  // When the file can't be opened the step is silently not saved, though the name table above is
  // already updated.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  f.write(QJsonDocument(QJsonObject{{QStringLiteral("controls"), controls}, {QStringLiteral("kept"), kept}}).toJson());
}

void TFormReadOut::ReadFrameInIniFile(QWidget *RootObject, const QString &FileName)
{
  QFile f(FileName);
  if (!RootObject || !f.open(QIODevice::ReadOnly))
    return;
  // An empty or unreadable document gives an empty object, so nothing below is applied and the
  // frame stays as it is.
  const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object();
  const QJsonObject controls = state.value(QStringLiteral("controls")).toObject();
  for (auto it = controls.begin(); it != controls.end(); ++it)
    if (QWidget *w = RootObject->findChild<QWidget *>(it.key()))
      applyControlState(w, it.value().toObject());
  // Kept values are applied after the controls, so they win where both set the same property.
  const QJsonObject kept = state.value(QStringLiteral("kept")).toObject();
  const QString prefix = RootObject->objectName() + u'.';
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    // Splits at the first dot: "chkUseLocalBD.checked" gives the control "chkUseLocalBD" and the
    // property "checked".
    const QString control = it.key().section(u'.', 0, 0), property = it.key().section(u'.', 1);
    // A value whose control does not exist goes back into m_keptValues; for an existing control
    // only the three listed properties are set.
    if (!RootObject->findChild<QWidget *>(control))
      m_keptValues.insert(prefix + it.key(), it.value().toVariant());
    else if (property == QLatin1String("enabled") || property == QLatin1String("text") ||
             property == QLatin1String("checked"))
      RootObject->findChild<QWidget *>(control)->setProperty(property.toLatin1().constData(), it.value().toVariant());
  }
}

// Maps a panel name to the frame whose state is saved, or null when the panel has none, as with
// the readout and quick-read panels. For a node report the answer depends on st.ProtocolDev at the
// time of the call, so the same panel can lead to different frames.
QWidget *TFormReadOut::historyFrame(const QString &panelName) const
{
  if (panelName.contains(QLatin1String("NodeReport"))) {
    if (st.ProtocolDev.contains(QLatin1String("Lis200")))
      return frames.frLis200Report;
    if (st.ProtocolDev.contains(QLatin1String("MMS")))
      return frames.frMMSReport;
    if (st.ProtocolDev.contains(QLatin1String("Modbus")))
      return frames.frModBusReport;
    return nullptr;
  }
  if (panelName.contains(QLatin1String("Options")))
    return frames.FrameEditingDevicesOptionsLis200;
  if (panelName.contains(QLatin1String("NewNabor")))
    return frames.FrameDevicesClusterOptionsMMS;
  if (panelName.contains(QLatin1String("DataBase")))
    return frames.FrameQuorvelADP;
  return nullptr;
}

void TFormReadOut::RecordPanelStep(TPanelSlidingVmdForMouse *panel, bool wasClosed)
{
  // Only a panel that was closed before counts as a new step.
  if (!panel || !wasClosed)
    return;
  // The slots form a ring: after the last one, recording starts again at 0 and replaces the oldest
  // entries.
  if (jumpbackNumber > kHistorySlots - 1)
    jumpbackNumber = 0;
  // The slot must be filled before the call, because FuncBack saves the panel it finds in the slot
  // and uses its argument only as a null check.
  JumpBack[size_t(jumpbackNumber)] = panel;
  FuncBack(panel, jumpbackNumber, 0);
}

// Saves the state of the panel in slot LocaljumpbackNumber + ChangejumpbackNumber to that slot's
// file. The counter is a reference and normally ends one past the saved step. An offset of -1 lets
// img5Click save the step just shown, after FuncForward has already moved the counter on.
void TFormReadOut::FuncBack(TPanelSlidingVmdForMouse *panel, int &LocaljumpbackNumber, int ChangejumpbackNumber)
{
  if (panel) {
    if (LocaljumpbackNumber > kHistorySlots - 1)
      LocaljumpbackNumber = 0;
    const int slot = LocaljumpbackNumber + ChangejumpbackNumber;
    TPanelSlidingVmdForMouse *stepPanel = slot >= 0 && slot < kHistorySlots ? JumpBack[size_t(slot)].data() : nullptr;
    if (stepPanel) {
      const QString name = stepPanel->objectName();
      const QString file = historyFile(slot);
      if (name.contains(QLatin1String("Readout"))) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
          const QString number = QString::number(st.NumberDevice);
          // Written as raw UTF-16, two bytes for each digit: "1234" takes 8 bytes.
          f.write(reinterpret_cast<const char *>(number.utf16()), number.size() * 2);
        }
      } else if (QWidget *frame = historyFrame(name)) {
        WriteFrameInIniFile(frame, file);
      } else {
        // Opening with truncation empties the file, so the slot does not keep the state of an
        // earlier panel.
        QFile f(file);
        (void)f.open(QIODevice::WriteOnly | QIODevice::Truncate);
      }
    }
  }
  // Only a newly recorded step advances the counter here; during back and forward the click
  // handlers and FuncForward move it themselves.
  if (!bReversButton && !bForwardButton)
    ++LocaljumpbackNumber;
}

// Brings back the state behind one step without showing the panel; the callers do that afterwards.
// The slot must lie within 0 to kHistorySlots - 1, as it is not checked here. An empty slot
// changes nothing.
void TFormReadOut::restoreHistoryStep(int slot)
{
  TPanelSlidingVmdForMouse *p = JumpBack[size_t(slot)];
  if (!p)
    return;
  const QString name = p->objectName();
  const QString file = historyFile(slot);
  if (name.contains(QLatin1String("Readout"))) {
    AfterLoadFrame(p);
  } else if (name.contains(QLatin1String("NodeReport")) || name.contains(QLatin1String("Options")) ||
             name.contains(QLatin1String("NewNabor"))) {
    // The frame has to be filled first, because AfterLoadFrame reads the device from the captions
    // just restored.
    ReadFrameInIniFile(historyFrame(name), file);
    AfterLoadFrame(p);
  } else if (name.contains(QLatin1String("QuickRead"))) {
    // The protocol is taken from the current caption in st.nameQS; if none of the names occurs in
    // it, the old one stays.
    for (const char *protocol : {"MMS", "Modbus", "Lis200"})
      if (st.nameQS.contains(QLatin1String(protocol)))
        st.ProtocolDev = QLatin1String(protocol);
  } else if (name.contains(QLatin1String("DataBase"))) {
    ReadFrameInIniFile(frames.FrameQuorvelADP, file);
    // The INI setting overrides the choice saved with the step, and the two boxes are always set
    // to opposite states.
    const bool server =
        common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QStringLiteral("OFF")) ==
        QLatin1String("ON");
    setValue(QStringLiteral("FrameQuorvelADP"), QStringLiteral("chkUseServerBD"), QStringLiteral("checked"), server);
    setValue(QStringLiteral("FrameQuorvelADP"), QStringLiteral("chkUseLocalBD"), QStringLiteral("checked"), !server);
  }
}

// Works out the current device from the text shown in the panel's frame, stores it in the reader
// state and selects it in the tree. A number that does not parse throws GasTreeError, by which
// time the caption and type may already be changed. A device no longer in the tree is reported
// through bDeviceWasDelete, which the callers test and reset.
void TFormReadOut::AfterLoadFrame(TPanelSlidingVmdForMouse *panel)
{
  if (!panel)
    return;
  const QString name = panel->objectName();
  QString number, type;
  if (name.contains(QLatin1String("Readout"))) {
    const std::pair<const char *, const char *> readouts[] = {
        {"Lis200", "Lis200Readout"}, {"MMS", "MMSReadout"}, {"Modbus", "ModbusReadout"}};
    for (const auto &[protocol, frame] : readouts)
      if (st.ProtocolDev.contains(QLatin1String(protocol)))
        st.nameQS = value(QLatin1String(frame), QStringLiteral("pnlInfo"), QStringLiteral("text")).toString();
    splitCaption(st.nameQS, number, type);
    st.TypeDevice = type;
  } else if (name.contains(QLatin1String("Options"))) {
    st.nameQS = value(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("btn1"), QStringLiteral("text"))
                    .toString();
    splitCaption(st.nameQS, number, type);
    st.TypeDevice = type;
  } else if (name.contains(QLatin1String("NodeReport"))) {
    QString title;
    if (QWidget *frame = historyFrame(name)) {
      const QString label = frame == frames.frMMSReport      ? QStringLiteral("lbl1")
                            : frame == frames.frModBusReport ? QStringLiteral("lblModbusReportType")
                                                             : QStringLiteral("lbl3");
      title = value(frame->objectName(), label, QStringLiteral("text")).toString();
    }
    const qsizetype after = title.indexOf(QStringLiteral("прибору "));
    const qsizetype mark = title.indexOf(QStringLiteral(" №"));
    // The 8 is the length of "прибору " with its space. In "Отчет по прибору EK290 №1234.5" the
    // word starts at 9 and the mark at 22, so the type is the 5 characters from 17, "EK290".
    if (after >= 0 && mark > after)
      st.TypeDevice = title.mid(after + 8, mark - after - 8).trimmed();
    if (mark >= 0)  // an EK290's title ends in "." and the flow
      number = title.mid(mark + 2).trimmed().section(u'.', 0, 0);
  }
  // This panel describes a new set rather than one device, so it returns before the number is
  // parsed.
  if (name.contains(QLatin1String("NewNabor"))) {
    const QString c =
        value(QStringLiteral("FrameDevicesClusterOptionsMMS"), QStringLiteral("lbl3"), QStringLiteral("text")).toString();
    for (const char *protocol : {"MMS", "Modbus", "Lis200"}) {
      const qsizetype at = c.indexOf(QLatin1String(protocol));
      if (at < 0)
        continue;
      // Skips the protocol name and one separator: "Lis200 EK280" gives "EK280". For Lis200 an EK
      // type already in st.TypeDevice is kept when the caption names an EK as well, so "EK290"
      // would stay.
      const QString t = c.mid(at + qsizetype(qstrlen(protocol)) + 1);
      if (QLatin1String(protocol) != QLatin1String("Lis200") || !(t.contains(QLatin1String("EK")) &&
                                                                   st.TypeDevice.contains(QLatin1String("EK"))))
        st.TypeDevice = t;
      st.ProtocolDev = st.TypeDeviceNabor = st.TypeProtocol = QLatin1String(protocol);
      break;
    }
    return;
  }
  bool ok = false;
  const qint64 n = number.toLongLong(&ok);
  // An empty number ends up here too, before st.NumberDevice is touched.
  if (!ok)
    throw common::GasTreeError(QStringLiteral("'%1' is not a valid integer value").arg(number));
  st.NumberDevice = n;
  common::TreeItem *node = common::FindNodeByCondition(uchetTree(), [n](const common::TreeItem *t) {
    // The node kind is tested first, since GasDevice applies only to device nodes.
    return common::IsDeviceNode(t) && common::GasDevice(t)->DevNum == n;
  });
  bDeviceWasDelete = node == nullptr;
  if (!node)
    return;
  uchetTree().setSelected(node);
  // Expands the first quick-read panel that shows this device. The callbacks are optional and are
  // tested before each use.
  for (int k = 1; k < st.kQS; ++k) {
    if (quickRead.panelExists && quickRead.panelExists(k) && quickRead.panelDeviceNumber &&
        quickRead.panelDeviceNumber(k).contains(number)) {
      if (quickRead.expandPanel)
        quickRead.expandPanel(k);
      break;
    }
  }
}

// Steps back by one. The counter stands one past the step on show, so it goes down twice: from 3,
// with slot 2 on show, it reaches 1 and slot 1 is restored. img4Click then adds one, which makes
// it 2, again one past the shown step.
void TFormReadOut::FuncReturn(TPanelSlidingVmdForMouse *, int &LocaljumpbackNumber, int ChangejumpbackNumber)
{
  // The counter was 1, so slot 0 is on show and there is nothing earlier; img4Click brings it back
  // to 1.
  if (--LocaljumpbackNumber == 0)
    return;
  if (--LocaljumpbackNumber < 0) {
    LocaljumpbackNumber = 0;
    st.FlagReversForwardButton = true;
    return;
  }
  // An exception, such as an unreadable device number from AfterLoadFrame, ends the step here, so
  // img4Click still runs its closing lines.
  try {
    st.FlagReversForwardButton = false;
    const int slot = LocaljumpbackNumber + ChangejumpbackNumber;
    restoreHistoryStep(slot);
    if (bDeviceWasDelete) {
      // The device is gone, so this step and all later ones are dropped. With slot 1 the counter
      // falls to 0 and img4Click raises it to 1, one past the last step left.
      for (int i = slot; i < kHistorySlots; ++i)
        JumpBack[size_t(i)] = nullptr;
      --LocaljumpbackNumber;
      bDeviceWasDelete = false;
      st.FlagReversForwardButton = true;
    } else {
      HideOrShowMainPanelVmdForMouse(JumpBack[size_t(slot)]);
    }
    focusNextChild();
    focusNextChild();
  } catch (const std::exception &) {
  }
}

// Steps forward by one. The counter already names the next slot, so it is used as it is and raised
// only after the restore. Unlike FuncReturn, exceptions are let through to the caller.
void TFormReadOut::FuncForward(TPanelSlidingVmdForMouse *, int &LocaljumpbackNumber, int ChangejumpbackNumber)
{
  if (LocaljumpbackNumber > kHistorySlots - 1) {
    LocaljumpbackNumber = 0;
    st.FlagReversForwardButton = true;
    return;
  }
  const int slot = LocaljumpbackNumber + ChangejumpbackNumber;
  // An empty slot means there is no later step; the counter stays where it is.
  if (slot < 0 || slot >= kHistorySlots || !JumpBack[size_t(slot)])
    return;
  st.FlagReversForwardButton = false;
  restoreHistoryStep(slot);
  if (bDeviceWasDelete) {
    for (int i = slot; i < kHistorySlots; ++i)
      JumpBack[size_t(i)] = nullptr;
    st.FlagReversForwardButton = true;
    // The increment at the end cancels this decrement: for slot 3 the counter goes to 2 and back
    // to 3, the first slot now empty.
    LocaljumpbackNumber = slot - 1;
    bDeviceWasDelete = false;
  } else {
    HideOrShowMainPanelVmdForMouse(JumpBack[size_t(slot)]);
  }
  ++LocaljumpbackNumber;
  focusNextChild();
  focusNextChild();
}

namespace {

// Both history buttons are disabled while a step runs.
void setHistoryButtonsEnabled(QWidget *form, bool on)
{
  for (const char *name : {"img4", "img5"})
    if (QWidget *w = form->findChild<QWidget *>(QLatin1String(name)))
      w->setEnabled(on);
}

// EK290 and EK280 devices are read into RDT files only; then both history buttons come back.
void finishHistoryStep(TFormReadOut &form, const QString &nameQS)
{
  const bool rdtOnly = nameQS.contains(QLatin1String("EK290")) || nameQS.contains(QLatin1String("EK280"));
  const QString frame = QStringLiteral("FrameEditingDevicesOptionsLis200"), box = QStringLiteral("rgFileFormat");
  form.setValue(frame, box, QStringLiteral("enabled"), !rdtOnly);
  // The format choice is forced only for these devices; for others the box is enabled and the
  // present selection stays.
  if (rdtOnly)
    form.setValue(frame, box, QStringLiteral("itemIndex"), 0);
  // Pending events are handled while the buttons are still disabled, so clicks made during the
  // step do not start another one.
  QCoreApplication::processEvents();
  setHistoryButtonsEnabled(&form, true);
}

}  // namespace

void TFormReadOut::img4Click()
{
  // The step calls processEvents, which could otherwise deliver a second click in the middle of
  // it.
  setHistoryButtonsEnabled(this, false);
  // Set for the whole step, so that FuncBack saves without advancing the counter.
  bReversButton = true;
  if (st.FlagReversForwardButton) {
    QCoreApplication::processEvents();
    FuncReturn(nullptr, jumpbackNumber, 0);
    // FuncReturn can leave -1 here when the device of slot 0 was deleted; nothing is saved then,
    // and the increment below brings the counter to 0.
    if (jumpbackNumber >= 0 && jumpbackNumber < kHistorySlots)
      FuncBack(JumpBack[size_t(jumpbackNumber)], jumpbackNumber, 0);
    ++jumpbackNumber;
    QCoreApplication::processEvents();
    st.clearOpenFrameFlags();
  }
  bReversButton = false;
  finishHistoryStep(*this, st.nameQS);
}

void TFormReadOut::img5Click()
{
  setHistoryButtonsEnabled(this, false);
  bForwardButton = true;
  if (st.FlagReversForwardButton) {
    QCoreApplication::processEvents();
    try {
      FuncForward(nullptr, jumpbackNumber, 0);
    } catch (const std::exception &e) {
      // The flag and the buttons are put back before the error goes on; a flag left set would stop
      // FuncBack from counting newly opened panels.
      bForwardButton = false;
      setHistoryButtonsEnabled(this, true);
      throw;
    }
    if (jumpbackNumber >= 1 && jumpbackNumber <= kHistorySlots)
      FuncBack(JumpBack[size_t(jumpbackNumber - 1)], jumpbackNumber, -1);
    QCoreApplication::processEvents();
    st.clearOpenFrameFlags();
  }
  bForwardButton = false;
  finishHistoryStep(*this, st.nameQS);
}

}  // namespace quorvel::reader
