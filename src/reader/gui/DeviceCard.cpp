/*
 * Builds and runs the card of the current device: picture, last read-out time, read-out buttons,
 * range choice and log box. The constructor creates the widgets, then LayOut places them by pixel
 * arithmetic and runs again on a resize or when the range choice gets new items. Mouse presses
 * leave the card through the panelPressed callback, and a chosen range goes to the shared settings
 * or the option pickers. The same class switches the window's commands to suit the selected tree
 * node. Reader state, settings and the current-card pointer are shared through m_editing.
 */
#include "reader/gui/DeviceCard.h"

#include <QAction>
#include <QDynamicPropertyChangeEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <functional>

#include "comm/Settings.h"
#include "common/DateWindows.h"
#include "common/GasTree.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"
#include "reader/EditableObjects.h"
#include "reader/NewDeviceRules.h"
#include "reader/ReaderDatabases.h"
#include "reader/ReaderState.h"
#include "reader/gui/EditableObjectSteps.h"
#include "reader/gui/ReaderEditing.h"

namespace quorvel::reader {

using common::TValueListEditor;

namespace {

// There is no frame, so the filled background in the Window colour is what makes the line visible;
// LayOut gives it one pixel of width or height.
QFrame *separator(const QString &name, QWidget *parent)
{
  auto *f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::NoFrame);
  f->setAutoFillBackground(true);
  QPalette p = f->palette();
  p.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
  f->setPalette(p);
  return f;
}

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
  return Named(new QPushButton(text, parent), name);
}

QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
  return Named(BoldLabel(text, parent, 0.9), name);
}

}  // namespace

TFrameLis200ViewDeviceDetails::TFrameLis200ViewDeviceDetails(TReaderEditing &editing, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameLis200ViewDeviceDetails"), QStringLiteral("FrameLis200ViewDeviceDetails"),
                   owner),
      TEditorFrameCore(editing, TEditorFrame::DeviceCard)
{
  pnl1 = Named(new QFrame(this), QStringLiteral("pnl1"));
  pnl1->setAutoFillBackground(true);
  // The widgets below are children of pnl1, so it owns them and their coordinates in LayOut are
  // relative to it.
  QWidget *p = pnl1;
  img1 = Named(new QLabel(p), QStringLiteral("img1"));
  img1->setAlignment(Qt::AlignCenter);
  img1->setFrameShape(QFrame::StyledPanel);
  lblInfoConnect = Named(new QLabel(p), QStringLiteral("lblInfoConnect"));
  lbl1 = label(QStringLiteral("lbl1"), QStringLiteral("Последнее считывание"), p);
  lbl1->setAlignment(Qt::AlignCenter);
  QFont small = lbl1->font();
  small.setBold(false);
  lbl1->setFont(small);
  lbl2 = label(QStringLiteral("lbl2"), QStringLiteral("Быстрое считывание"), p);
  lbl3 = label(QStringLiteral("lbl3"), QStringLiteral("Расширенное считывание"), p);
  btnGasMeterUser = button(QStringLiteral("btnGasMeterUser"), QStringLiteral("Пользователь"), p);
  btnGasMeter = button(QStringLiteral("btnGasMeter"), QStringLiteral("Прибор"), p);
  btnGasMeterConnect = button(QStringLiteral("btnGasMeterConnect"), QStringLiteral("Соединение"), p);
  vledGasMeterUser = Named(new TValueListEditor(p), QStringLiteral("vledGasMeterUser"));
  vledGasMeter = Named(new TValueListEditor(p), QStringLiteral("vledGasMeter"));
  vledGasMeterConnect = Named(new TValueListEditor(p), QStringLiteral("vledGasMeterConnect"));
  // These stay hidden and get no place in LayOut. The lists CurrentList returns are those of the
  // pickers, not these three.
  for (QWidget *w : std::initializer_list<QWidget *>{btnGasMeterUser, btnGasMeter, btnGasMeterConnect,
                                                     vledGasMeterUser, vledGasMeter, vledGasMeterConnect})
    w->hide();
  pbInfoConnect1 = Named(new QProgressBar(p), QStringLiteral("pbInfoConnect1"));
  pbInfoConnect1->setTextVisible(false);
  btnFastReadout = button(QStringLiteral("btnFastReadout"), QStringLiteral("Запуск"), p);
  edt1 = Named(new QLineEdit(p), QStringLiteral("edt1"));
  edt1->hide();
  btnReadOut = button(QStringLiteral("btnReadOut"), QStringLiteral("Считывание"), p);
  btnReadOut->setToolTip(QStringLiteral("Подробное считывание \nс выбранного прибора"));
  btnViewResults = button(QStringLiteral("btnViewResults"), QStringLiteral("Анализ данных"), p);
  btnChangeDeviceOptions = button(QStringLiteral("btnChangeDeviceOptions"), QStringLiteral("Свойства"), p);
  btn6 = button(QStringLiteral("btn6"), QStringLiteral("Отчёт"), p);
  btnDeleteDevice = button(QStringLiteral("btnDeleteDevice"), QStringLiteral("Удалить прибор"), p);
  btnDeleteDevice->hide();
  cbb_Log = Named(new QComboBox(p), QStringLiteral("cbb_Log"));
  common::ShowItemsWholeInDropDown(cbb_Log);
  cbb1 = Named(new QComboBox(p), QStringLiteral("cbb1"));
  // cbb1Change compares these texts literally, so a caption changed here has to change there too.
  cbb1->addItems({QStringLiteral("Автоматически"), QStringLiteral("От последнего сеанса"),
                  QStringLiteral("От указанной даты"), QStringLiteral("Между указанными датами")});
  cbb1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  dtpLastReadout = Named(new QDateTimeEdit(p), QStringLiteral("dtpLastReadout"));
  dtpLastReadout->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  dtpLastReadout->setReadOnly(true);
  dtpLastReadout->setButtonSymbols(QAbstractSpinBox::NoButtons);
  pnlSeparator2 = separator(QStringLiteral("pnlSeparator2"), p);
  pnlSeparator4 = separator(QStringLiteral("pnlSeparator4"), p);
  pnl2 = separator(QStringLiteral("pnl2"), p);
  pnl3 = separator(QStringLiteral("pnl3"), p);
  pnl4 = separator(QStringLiteral("pnl4"), p);
  pnl5 = separator(QStringLiteral("pnl5"), p);
  pnlsldngvmdfrmspntdReadout = Named(new common::TPanelSlidingVmdForMousePainted(p),
                                     QStringLiteral("pnlsldngvmdfrmspntdReadout"));
  pnlsldngvmdfrmspntdReadout->StcTextPanelSliding()->setText(QStringLiteral("Быстрое считывание"));
  pnlsldngvmdfrmspntdReadout->setToolTip(QStringLiteral("Автоматическое добавление нового прибора"));
  pnlsldngvmdfrmspntdReadout->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{pnl1, img1, pbInfoConnect1, cbb1})
    w->installEventFilter(this);
  // activated fires on a user's choice only, so setting the index from code, as cbb1Change and
  // eventFilter do, does not run the handler again.
  connect(cbb1, &QComboBox::activated, this, [this] { cbb1Change(); });
  LayOut();
  m_editing.Lis200ViewDeviceDetails = this;  // the card created last is the current one
}

TFrameLis200ViewDeviceDetails::~TFrameLis200ViewDeviceDetails() = default;

// Later positions use geometry set earlier, so the order of the calls matters. With the picture
// 145 wide at x 16, sep is 161 + 10 = 171, and the long lines, the progress bar and the last
// button all end at x 985. A narrower card cuts them off at the edge of pnl1 instead of moving
// them.
void TFrameLis200ViewDeviceDetails::LayOut()
{
  // The card fills the room its panel gives it (the standard frame when it has none yet).
  const int cardWidth = width() > 0 ? std::min(width(), kStandardFrameWidth) : kStandardFrameWidth;
  pnl1->setGeometry(0, 0, cardWidth, std::max(height(), 230));
  img1->setGeometry(16, 11, 145, 120);
  const int sep = img1->geometry().right() + 1 + 10;
  // The date and its caption under the picture keep their whole text: they may take the margin left of the
  // picture and up to the separator, and a text still wider gets a smaller font.
  const int column = sep - 6 - 4;
  // Shrinks the font step by step and measures again after each step, since needed() reads the
  // widget's current font. A QFont reports -1 for the size unit it does not use, so only one half
  // of the size test can hold. Shrinking ends once the size is down to 6 points or 8 pixels; the
  // width is then capped. The result lies between the picture's 145 and the column's 161.
  const auto fit = [this, column](QWidget *w, const std::function<int()> &needed) {
    QFont f = w->font();
    while (needed() > column && (f.pointSizeF() > 6 || f.pixelSize() > 8)) {
      if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() - 0.5);
      else
        f.setPixelSize(f.pixelSize() - 1);
      w->setFont(f);
    }
    return std::min(column, std::max(img1->width(), needed()));
  };
  const int dateWidth = fit(dtpLastReadout, [this] { return dtpLastReadout->sizeHint().width(); });
  const int labelWidth = fit(lbl1, [this] { return lbl1->fontMetrics().horizontalAdvance(lbl1->text()) + 4; });
  const int centre = img1->x() + img1->width() / 2;
  const auto under = [&](QWidget *w, int top, int wide, int high) {
    w->setGeometry(std::max(4, centre - wide / 2), top, wide, high);
  };
  under(dtpLastReadout, img1->geometry().bottom() + 1 + 6, dateWidth, 27);
  under(lbl1, dtpLastReadout->geometry().bottom() + 1 + 6, labelWidth, std::max(16, lbl1->fontMetrics().height()));
  // Spans picture, date and caption: 120 + 27 + 16 + 12 = 175 for a caption 16 high, the 12 being
  // two gaps of 6. It then ends level with the caption at y 186.
  pnlSeparator4->setGeometry(sep, img1->y(), 1, img1->height() + dtpLastReadout->height() + lbl1->height() + 12);
  // A caption keeps its whole text: a wider one pushes the start of its line to the right.
  const auto fitted = [](QLabel *label, int width) {
    return std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 4);
  };
  const auto line = [](QFrame *f, int left, int top, int right) { f->setGeometry(left, top, right - left, 1); };
  lbl2->setGeometry(sep + 7, 13, fitted(lbl2, 144), 18);
  // The right end is counted from the plain width 144, not the real one: 171 + 144 + 21 + 649 =
  // 985. A caption 160 wide moves the left end from 336 to 352 and only shortens the line.
  line(pnlSeparator2, sep + lbl2->width() + 21, 22, sep + 144 + 21 + 649);
  // The range choice shows its longest item whole.
  cbb1->setGeometry(sep + 7, 50, std::max(216, cbb1->sizeHint().width()), 26);
  btnFastReadout->setGeometry(sep + cbb1->width() + 49, 38, 162, 52);
  // The progress bar ends where it would beside the choice's own width.
  pbInfoConnect1->setGeometry(sep + cbb1->width() + btnFastReadout->width() + 91, 57, 345 - (cbb1->width() - 216), 14);
  lbl3->setGeometry(sep + 7, 96, fitted(lbl3, 177), 18);
  line(pnl2, sep + lbl3->width() + 21, 105, sep + 177 + 21 + 616);
  // The four buttons, 162 wide, start at 178, 393, 608 and 823, with one-pixel lines midway at
  // 366, 581 and 796. The terms 1, 2 and 3 in the sums are the widths of the lines already passed.
  const int w = btnFastReadout->width(), h = btnFastReadout->height();
  btnReadOut->setGeometry(sep + 7, 123, w, h);
  pnl3->setGeometry(sep + w + 33, 123, 1, h);
  btnViewResults->setGeometry(sep + w + 1 + 59, 123, w, h);
  pnl4->setGeometry(sep + 2 * w + 1 + 85, 123, 1, h);
  btn6->setGeometry(sep + 2 * w + 2 + 111, 123, w, h);
  pnl5->setGeometry(sep + 3 * w + 2 + 137, 123, 1, h);
  btnChangeDeviceOptions->setGeometry(sep + 3 * w + 3 + 163, 123, w, h);
  cbb_Log->setGeometry(0, 206, std::min(cardWidth, m_editing.st.nQS < 9 ? 1024 : 1002),
                       std::max(21, cbb_Log->sizeHint().height()));
}

// Reads the geometry LayOut last gave the log box, the lowest widget, so LayOut has to run first;
// the constructor sees to that. A box 21 high at y 206 gives 206 + 21 + 2 = 229.
int TFrameLis200ViewDeviceDetails::HeightNeeded() const
{
  return cbb_Log->geometry().bottom() + 1 + 2;
}

void TFrameLis200ViewDeviceDetails::resizeEvent(QResizeEvent *event)
{
  TReaderFrame::resizeEvent(event);
  LayOut();
}

bool TFrameLis200ViewDeviceDetails::eventFilter(QObject *watched, QEvent *event)
{
  // The window gives the range choice its items by name ("items"): three for an MMS device, four else.
  if (watched == cbb1 && event->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "items") {
    // The card keeps its own choice while the new items hold it.
    const QSignalBlocker quiet(cbb1);
    const QString chosen = cbb1->currentText();
    cbb1->clear();
    cbb1->addItems(cbb1->property("items").toStringList());
    // findText gives -1 when the new list lacks the old choice, and max turns that into the first
    // item.
    cbb1->setCurrentIndex(std::max(0, cbb1->findText(chosen)));
    // New items can change the size hint of the box, on which its width and the places of the
    // start button and progress bar depend.
    LayOut();
    return false;
  }
  // cbb1 is watched for its property alone; a press on it opens its list and is not passed on as a
  // press on the panel.
  if (event->type() == QEvent::MouseButtonPress && watched != cbb1)
    pnl1MouseDown(static_cast<QMouseEvent *>(event)->button());
  return TReaderFrame::eventFilter(watched, event);
}

void TFrameLis200ViewDeviceDetails::pnl1MouseDown(Qt::MouseButton button)
{
  if (panelPressed)
    panelPressed(button);
}

void TFrameLis200ViewDeviceDetails::GetObjectTypeTable(QString &kind)
{
  DeviceCardObjectTypeTable(m_editing.st, kind);
}

// The card's own pickers go before the shared ones. Both may be missing, so callers have to test
// for null.
TDeviceOptionsPickers *TFrameLis200ViewDeviceDetails::pickers() const
{
  return options ? options : m_editing.OptionsPickers;
}

TValueListEditor *TFrameLis200ViewDeviceDetails::CurrentList() const
{
  TDeviceOptionsPickers *o = pickers();
  if (!o)
    return nullptr;
  if (tipTable() == TOT_CONNECT_VIEW)
    return o->vledGasMeterConnect();
  if (tipTable() == TOT_USER)
    return o->vledGasMeterUser();
  return nullptr;
}

// Guards updateNodeCommands, which dereferences the tree without a test. The card's own command
// set goes before the shared one, and a missing treeShown callback counts as shown. A standard
// exception ends here as a message, so a failure can leave the commands partly updated but does
// not reach the caller.
void TFrameLis200ViewDeviceDetails::Lis200_UpdateSelectedNodeCommands()
{
  TDeviceCardCommands *commands = this->commands ? this->commands : &m_editing.CardCommands;
  if (commands->logMemo)
    commands->logMemo(QStringLiteral("UpdateSelectedNodeCommands()"));
  if (!commands->tree || (commands->treeShown && !commands->treeShown()))
    return;
  try {
    updateNodeCommands();
  } catch (const std::exception &e) {
    const QString text = QStringLiteral("  TVUchetChange error: ") + QString::fromUtf8(e.what());
    if (commands->showError)
      commands->showError(text);
    else
      common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
  }
}

// Works from the general to the particular: the tree as a whole, the kind of node, the device
// type, and last the folders above. Later calls overwrite earlier ones for the same action, so
// their order is part of the rules. Only actions named on the path taken are set; the others keep
// their state from before.
void TFrameLis200ViewDeviceDetails::updateNodeCommands()
{
  TDeviceCardCommands &c = commands ? *commands : m_editing.CardCommands;
  // value() returns a default entry for a name that is not registered, so a misspelt name raises
  // no error here.
  const auto acts = [&c](std::initializer_list<const char *> names) {
    QList<QObject *> list;
    for (const char *n : names)
      list << c.actions.value(QLatin1String(n));
    return list;
  };
  const auto enable = [&](bool on, std::initializer_list<const char *> names) {
    common::SetCommandsEnabled(on, acts(names));
  };
  const auto showItems = [&c](bool show, bool showEnabled, bool deleteEnabled) {
    for (QAction *a : {c.ShowPanelDevice, c.DeletePanelDevice})
      if (a)
        a->setVisible(show);
    if (c.ShowPanelDevice)
      c.ShowPanelDevice->setEnabled(showEnabled);
    if (c.DeletePanelDevice)
      c.DeletePanelDevice->setEnabled(deleteEnabled);
  };
  const ReaderState &st = m_editing.st;
  common::TreeView &tree = *c.tree;
  const char *const fold[] = {"actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll",
                              "actTreeFoldNearestConsumer",   "actTreeFoldBranch",   "actTreeFoldAll"};
  QList<QObject *> folds;
  for (const char *n : fold)
    folds << c.actions.value(QLatin1String(n));
  if (tree.count() > 0) {
    enable(true, {"actReportForSample", "actNodeFind", "actNodeDeleteAll", "actTransportExport"});
    common::SetCommandsEnabled(true, folds);
  } else {
    enable(false, {"actReportForNode", "actReportForSample", "actReportGridExport", "actViewConsumption",
                   "actViewActualCounters", "actViewCustomer", "actViewDevice", "actViewMonthCounters",
                   "actViewArchives", "actViewJournal", "actToolbarsGraphic", "actToolbarsAlarms",
                   "actTransportExport", "actNodeProperties", "actNodeDelete", "actNodeDeleteAll",
                   "actNodeSubordinate", "actNodeClear", "actNodeCreateVirt"});
    common::SetCommandsEnabled(false, folds);
  }
  // Without a selected node, without data on it, or with a tree tag other than -1, only the
  // tree-wide step above takes effect.
  common::TreeItem *node = tree.selected();
  if (!node)
    return;
  if (!node->data())
    return;
  if (tree.tag() != -1)
    return;
  const bool device = common::IsDeviceNode(node);
  const bool folder = common::IsServiceFolder(node);
  enable(node->hasChildren(), {"actNodeClear"});
  enable(node->parent() && !folder && !device, {"actNodeSubordinateToTopLevel"});
  const common::TGasConsumer *nearest = device ? common::NearestConsumer(node) : nullptr;
  enable(device && nearest && nearest->Kind == QLatin1String("processed"), {"actNodeSubordinateToNew"});
  if (common::IsConsumerNode(node)) {
    showItems(st.kQS >= 21, false, false);
    enable(true, {"actViewCustomer", "actNodeDeleteAll"});
    enable(false, {"actViewConsumption", "actViewActualCounters", "actViewMonthCounters", "actViewDevice",
                   "actViewArchives", "actViewJournal", "actReportGridExport", "actReportForNode"});
    const common::TGasConsumer *customer = common::GasConsumer(node);
    if (folder) {
      enable(false, {"actNodeSubordinate", "actNodeDelete", "actNodeProperties"});
    } else if (customer && customer->Kind == QLatin1String("ek")) {
      enable(false, {"actToolbarsGraphic", "actToolbarsAlarms"});
      enable(true, {"actNodeSubordinate", "actNodeDelete", "actNodeProperties"});
    }
  } else if (device) {
    const QString number = DeviceIndexOfNodeText(node->text());
    showItems(false, false, false);
    // Looks for a panel that already shows this device. If nQS is 25 and QSonic3 holds the number,
    // panels 1 and 2 leave "show" enabled, then panel 3 enables "delete" instead and ends the
    // loop. With no match "show" stays enabled and "delete" disabled.
    if (st.nQS > 20) {
      showItems(true, false, false);
      for (int n = 1; n <= st.nQS; ++n) {
        const QString caption = c.panelCaption ? c.panelCaption(QStringLiteral("QSonic%1").arg(n)) : QString();
        // contains() is true for an empty text, so without the isEmpty test a node without a
        // number would match the first panel.
        if (!number.isEmpty() && caption.contains(number)) {
          showItems(true, false, true);
          break;
        }
        showItems(true, true, false);
      }
    }
    enable(false, {"actReportGridExport"});
    enable(true, {"actNodeDelete", "actNodeDeleteAll", "actNodeProperties"});
    const common::TGasDevice *dev = common::GasDevice(node);
    if (dev && dev->IsReal()) {
      enable(true, {"actViewConsumption", "actViewActualCounters", "actViewMonthCounters", "actViewArchives",
                    "actViewJournal", "actReportForNode", "actReportGridExport", "actViewDevice",
                    "actNodeSubordinate", "actNodeSubordinateToNew"});
      // Has to follow the general enabling, because it takes back two of those commands for these
      // types.
      if (dev->IsTC210orTC215orTC220())
        enable(false, {"actViewMonthCounters", "actViewActualCounters"});
    } else if (dev) {
      enable(true, {"actViewConsumption", "actViewDevice", "actReportForNode"});
      enable(false, {"actViewActualCounters", "actViewMonthCounters", "actViewArchives", "actViewJournal",
                     "actNodeSubordinate"});
      if (c.showVirtualDeviceProperties)
        c.showVirtualDeviceProperties(dev->DevNum);
    }
  }
  // The search starts at the parent, and one folder at any depth is enough. It runs last because
  // it takes back actReportForSample, enabled for the whole tree, and actReportGridExport, enabled
  // for a real device.
  for (const common::TreeItem *up = node->parent(); up; up = up->parent()) {
    if (common::IsServiceFolder(up)) {
      enable(false, {"actReportForSample", "actReportGridExport"});
      break;
    }
  }
}

// Returns the first device node, in the order of allNodes, whose text contains the search text. An
// empty text is refused because it would match each node.
common::TreeItem *TFrameLis200ViewDeviceDetails::TreeItemSearch(const common::TreeView *TV, const QString &SucheItem)
{
  if (!TV || SucheItem.isEmpty())
    return nullptr;
  for (common::TreeItem *node : TV->allNodes())
    if (node->text().contains(SucheItem) && common::IsDeviceNode(node))
      return node;
  return nullptr;
}

// The text decides, not the index, because the box holds different items for different devices.
// QSonic and FC names take the first path, which sets the pickers' archive choice and leaves the
// range settings alone. For the others the choice becomes a range text in the shared settings. A
// text the path does not know changes nothing.
void TFrameLis200ViewDeviceDetails::cbb1Change()
{
  const QString choice = cbb1->currentText();
  TDeviceOptionsPickers *options = pickers();
  const QString nameQS = m_editing.st.nameQS;
  if (NamesQSonic(nameQS) || nameQS.contains(QLatin1String("FC"))) {
    static const QStringList mms = {QStringLiteral("Автоматически"), QStringLiteral("Последние записи"),
                                    QStringLiteral("Записи между датами")};
    // The position in this fixed list counts, not that in the box: "Записи между датами" gives 2
    // for both the box and the pickers.
    const int index = int(mms.indexOf(choice));
    if (index < 0)
      return;
    cbb1->setCurrentIndex(index);
    if (options)
      options->setRgArchivaMMSIndex(index);
    return;
  }
  comm::TSettings &s = *m_editing.settings;
  const auto day = [](const QDateTime &d) { return common::DayNumberText(d); };
  if (choice == QStringLiteral("Автоматически")) {
    s.mst_RORange = QStringLiteral("RO:5");
  } else if (choice == QStringLiteral("От последнего сеанса")) {
    s.mst_RORange = QStringLiteral("MO:1");
  } else if (choice == QStringLiteral("От указанной даты")) {
    // Without pickers there is no date to read, so the earlier range stays in force.
    if (!options)
      return;
    // The range is the prefix followed by the day number text of the picked date.
    // mst_RORangeStatic keeps a copy that the other choices do not overwrite.
    s.mst_RORange = QStringLiteral("TO:") + day(options->dtpArcDate());
    s.mst_RORangeStatic = s.mst_RORange;
  } else if (choice == QStringLiteral("Между указанными датами")) {
    if (!options)
      return;
    // This choice also sets mst_fromRORange, mst_toRORange and min_CallReadFileTO, which the other
    // choices leave at their former values.
    s.mst_fromRORange = QStringLiteral("TA:") + day(options->dtpArcDate());
    s.mst_RORange = QStringLiteral("TA:") + day(options->dtpDateTimePickefromRORange());
    s.mst_toRORange = QStringLiteral("TA:") + day(options->dtpDateTimePickertoRORange());
    s.min_CallReadFileTO = options->rg1ItemIndex();
  }
}

}  // namespace quorvel::reader
