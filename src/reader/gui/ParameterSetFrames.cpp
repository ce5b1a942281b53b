/*
 * Builds two linked Qt frames for choosing device parameters: a page that lists stored sets and
 * virtual archives, and an editor that assembles a set from a catalogue and saves it. Sets shown
 * on the page come from sections of an INI file, archives from the database through
 * ParameterSetStore. A click on a list stores the name in the shared host state's NameNabor, and
 * the edit handlers read it from there, so a click has to come first. After a save or on closing,
 * the editor calls the page, which refills the registered SetListPage objects. The helpers at the
 * top fill, measure and size the name lists.
 */
#include "reader/gui/ParameterSetFrames.h"

#include "comm/Clock.h"
#include "common/Error.h"
#include "common/FirebirdDatabase.h"
#include "common/IniFile.h"
#include "common/Win1251.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ConnectOptions.h"
#include "reader/ReaderState.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace quorvel::reader {

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");
// The narrowest a name list of the editor becomes.
constexpr int kNarrowestList = 160;

void warn(const QString &text)
{
  common::MessageDlgCenter(text, common::MsgDlgType::Warning, QMessageBox::Ok);
}

void showError(const std::exception &e)
{
  // The message is decoded as UTF-8, so an exception shown here has to carry UTF-8 text for
  // Cyrillic to stay readable.
  common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
}

// The room a cell takes beside its text, as the style draws it.
int cellPadding(const QWidget *list)
{
  // The style leaves the focus margin plus one pixel on each side of the text; with a margin of 2
  // that is 2 * (2 + 1) = 6 pixels.
  return 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
}

// A name as a cell `room` pixels wide shows it: whole on one line when it fits, else broken after the last word
// that fits onto a second line, which is elided in the middle when it is too long itself (its number at the end
// stays).
QString twoLineName(const QString &name, const QFontMetrics &fm, int room)
{
  if (fm.horizontalAdvance(name) <= room)
    return name;
  // The number of characters kept on the first line; 0 means that no break at a blank has been
  // found yet.
  qsizetype cut = 0;
  // Each blank is a possible break, and the last one whose left part still fits wins. For "Gas
  // volume total 12", if "Gas volume" fits and "Gas volume total" does not, cut ends at 10. A
  // blank at position 0 ends the search, as it would leave the first line empty.
  for (qsizetype blank = name.indexOf(u' '); blank > 0; blank = name.indexOf(u' ', blank + 1)) {
    if (fm.horizontalAdvance(name.left(blank)) > room)
      break;
    cut = blank;
  }
  if (cut == 0)  // no word fits: as many characters as fit
    while (cut < name.size() && fm.horizontalAdvance(name.left(cut + 1)) <= room)
      ++cut;
  // Trimming drops the blank at which the name was broken, so the second line does not start
  // indented.
  const QString rest = name.mid(cut).trimmed();
  return name.left(cut) + QChar::LineSeparator + fm.elidedText(rest, Qt::ElideMiddle, room);
}

// Draws the names of a list on one line or two (twoLineName).
class TwoLineNames : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // The base call comes first because it fills in the text and the font metrics that are used
  // below. The option must also name its widget, since cellPadding takes the style from it.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
  {
    QStyledItemDelegate::initStyleOption(option, index);
    const int room = option->rect.width() - cellPadding(option->widget);
    option->text = twoLineName(option->text, option->fontMetrics, room);
    // The break is already in the text, so wrapping and eliding by the style are turned off;
    // otherwise it could cut the two lines a second time.
    option->features &= ~QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideNone;
  }
};

// The empty second column of a name list: as wide as its heading.
int secondColumnWidth(const common::TValueListEditor *list)
{
  const QTableWidgetItem *heading = list->horizontalHeaderItem(1);
  const int text = heading ? list->horizontalHeader()->fontMetrics().horizontalAdvance(heading->text()) : 0;
  // With a header margin of 4, a heading 60 pixels wide gives 60 + 8 + 8 = 76, while an empty
  // heading gives 16 and is raised to 24.
  return std::max(24, text + 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list) + 8);
}

// Keeps a two-column name list fitted to its width: the names take all but the second column, and the row of a
// name wider than its column has two lines for it (TwoLineNames). The columns are set here, whatever resize mode
// the window's look gives the header.
class NameColumnsFit : public QObject {
public:
  // The list is the parent of this object and of the delegate, so both go when it goes;
  // setItemDelegateForColumn itself takes no ownership. Nothing is fitted here: the first fit
  // comes with a resize of the viewport or a change of rows.
  explicit NameColumnsFit(common::TValueListEditor *list) : QObject(list), m_list(list)
  {
    list->setItemDelegateForColumn(0, new TwoLineNames(list));
    list->viewport()->installEventFilter(this);
    // A single-shot timer of 0 ms gathers a burst of model changes into one fit once control is
    // back in the event loop. Filling 50 rows sends many signals, and fitting on each would
    // measure every row each time.
    m_later.setSingleShot(true);
    m_later.setInterval(0);
    connect(&m_later, &QTimer::timeout, this, [this] { fit(); });
    QAbstractItemModel *model = list->model();
    // These two signals share one signature, so they can stand in one initializer list;
    // dataChanged has another and is connected on its own. qOverload<> picks the start() without
    // arguments, which uses the interval set above.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, &m_later, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::dataChanged, &m_later, qOverload<>(&QTimer::start));
  }
  // A resize is fitted at once, not through the timer, so the columns follow the width without a
  // delay. Returning false lets the viewport handle the event as well.
  bool eventFilter(QObject *, QEvent *event) override
  {
    if (event->type() == QEvent::Resize)
      fit();
    return false;
  }
  // Changes sizes only and leaves the model's data alone, so it does not start m_later again.
  void fit()
  {
    const int second = secondColumnWidth(m_list);
    m_list->setColumnWidth(1, second);
    // The names get what the second column leaves: a viewport of 300 with a second column of 76
    // gives 224. The floor of 24 keeps the width positive in a very narrow list.
    const int names = std::max(24, m_list->viewport()->width() - second);
    m_list->setColumnWidth(0, names);
    const QFontMetrics fm(m_list->font());
    const int room = names - cellPadding(m_list);
    // Rows are measured from the header's default height, not from their present one, so repeated
    // fits do not let a wrapped row grow further, and a row that fits again shrinks back.
    const int oneLine = m_list->verticalHeader()->defaultSectionSize();
    for (int r = 0; r < m_list->rowCount(); ++r) {
      const QTableWidgetItem *item = m_list->item(r, 0);
      const bool wraps = item && fm.horizontalAdvance(item->text()) > room;
      m_list->setRowHeight(r, wraps ? oneLine + fm.lineSpacing() : oneLine);
    }
  }

private:
  common::TValueListEditor *m_list;
  QTimer m_later;
};

// Lists with more than two headers get fixed starting widths and keep their scroll bar; shorter
// ones are handed to NameColumnsFit.
common::TValueListEditor *makeList(QWidget *parent, const QString &name, const QStringList &headers)
{
  auto *l = Named(new common::TValueListEditor(parent), name);
  l->setColumnCount(int(headers.size()));
  l->setHorizontalHeaderLabels(headers);
  l->setEditTriggers(QAbstractItemView::NoEditTriggers);
  l->setSelectionBehavior(QAbstractItemView::SelectRows);
  l->setTextElideMode(Qt::ElideNone);
  l->setWordWrap(false);
  if (headers.size() > 2) {
    l->setColumnWidth(0, 360);
    l->setColumnWidth(1, 150);
  } else {
    // The names take the room; the second column, which holds nothing here, stays as narrow as its heading. A
    // name wider than the list keeps its beginning and its number, the whole name being its hint.
    QHeaderView *header = l->horizontalHeader();
    header->setStretchLastSection(false);
    // The header's own minimum has to come down to 24, or it could refuse the narrow widths that
    // NameColumnsFit sets.
    header->setMinimumSectionSize(24);
    l->setTextElideMode(Qt::ElideMiddle);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not kept in a variable because the list owns it as its child.
    new NameColumnsFit(l);
  }
  return l;
}

// The width a name list needs to show every name it holds whole.
int wantedListWidth(const common::TValueListEditor *list)
{
  const QFontMetrics fm(list->font());
  const QTableWidgetItem *heading = list->horizontalHeaderItem(0);
  int widest = heading ? list->horizontalHeader()->fontMetrics().horizontalAdvance(heading->text()) : 0;
  // Keys counts rows from 1 while Qt's row numbers start at 0, which is why other places here read
  // Keys(row + 1).
  for (int r = 1; r <= list->RowCount(); ++r)
    widest = std::max(widest, fm.horizontalAdvance(list->Keys(r)));
  return widest + cellPadding(list) + secondColumnWidth(list) + list->verticalScrollBar()->sizeHint().width() +
         2 * list->frameWidth();
}

// Shares `total` among columns that want `wants` (each at least its `floors` entry): all get what they want
// when that fits, the rest in proportion; else those that want less than an equal share get it and the others
// share what is left equally.
std::vector<int> shareWidth(std::vector<int> wants, const std::vector<int> &floors, int total)
{
  // Raising the wants to their floors first means that the early return below also respects the
  // floors. Both vectors must have the same length.
  for (size_t i = 0; i < wants.size(); ++i)
    wants[i] = std::max(wants[i], floors[i]);
  if (std::accumulate(wants.begin(), wants.end(), 0) <= total)
    return wants;
  std::vector<size_t> order(wants.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Going from the smallest want up lets each modest column leave its unused part to the larger
  // ones that follow.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wants[a] < wants[b]; });
  std::vector<int> shares(wants.size());
  int left = total;
  for (size_t k = 0; k < order.size(); ++k) {
    // With wants 500, 200, 300, low floors and a total of 900: the 200 is below 900 / 3 and is
    // granted, leaving 700; the 300 is below 700 / 2 and is granted, leaving 400; the last column
    // gets 400 instead of 500.
    const int equal = left / int(order.size() - k);
    const int share = std::min(wants[order[k]], equal);
    // A floor wins over the equal part, so in a narrow window the shares can add up to more than
    // the total. The caller uses them as stretch factors, where their proportion is what counts.
    shares[order[k]] = std::max(share, floors[order[k]]);
    left -= shares[order[k]];
  }
  return shares;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
  return Named(new QPushButton(caption, parent), name);
}

// Names of the list in row order (blank ones included), the row count kept.
void setNames(common::TValueListEditor *list, const QStringList &names, bool keepRowCount = false)
{
  // For a list of 5 rows and 2 names, keepRowCount leaves 5 rows with the last 3 blank; without it
  // the list shrinks to 2.
  const int rows = keepRowCount ? std::max(list->RowCount(), int(names.size())) : int(names.size());
  list->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < list->columnCount(); ++c) {
      // QStringList::value gives an empty string past the end, which blanks the surplus rows. The
      // table owns each new item and deletes the one it replaces, so callers must not hold on to
      // item pointers across a refill.
      auto *item = new QTableWidgetItem(c == 0 ? names.value(r) : QString());
      if (c == 0)
        item->setToolTip(names.value(r));
      list->setItem(r, c, item);
    }
  }
}

void clearTexts(common::TValueListEditor *list)
{
  setNames(list, {}, true);
}

// The current row's name; empty without one.
QString currentName(const common::TValueListEditor *list)
{
  const int row = list->currentRow();
  return row < 0 ? QString() : list->Keys(row + 1).trimmed();
}

QStringList namesOf(const common::TValueListEditor *list)
{
  QStringList out;
  for (int r = 1; r <= list->RowCount(); ++r)
    out << list->Keys(r);
  return out;
}

QStringList linesOfSetFile(const QString &fileName)
{
  QFile f(fileName);
  // A file that cannot be opened gives the same empty result as an empty file, and no message is
  // shown.
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = f.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The target must be a QString, not auto: decode returns a proxy that decodes on conversion, and
  // hasError below is meaningful only after that.
  QString text = utf8.decode(bytes);
  // One invalid UTF-8 sequence sends the whole file through Windows-1251, so the two encodings are
  // never mixed in one result.
  if (utf8.hasError())
    text = common::fromWin1251(bytes);
  QStringList lines;
  for (const QString &line : text.split(u'\n')) {
    QString l = line;
    if (l.endsWith(u'\r'))
      l.chop(1);
    // The first empty line ends the set: "A", "B", "", "C" gives A and B. A line of blanks is not
    // empty and is kept. The empty piece after a final line break ends the loop in the same way.
    if (l.isEmpty())
      break;
    lines << l;
  }
  return lines;
}

}  // namespace

CatalogueSelection ParameterSetHost::selection() const
{
  CatalogueSelection s;
  // Both the pointer and the value it points to matter; without a pointer the flag counts as
  // false.
  s.boolQS = boolQS && *boolQS;
  if (state) {
    s.ProtocolDev = state->ProtocolDev;
    s.TypeDeviceNabor = state->TypeDeviceNabor;
    // A device type given on the host takes precedence over the one in the reader state, which
    // serves when the host's is empty.
    s.TypeDevice = deviceType.isEmpty() ? state->TypeDevice : deviceType;
    s.TypeProtocol = state->TypeProtocol;
  }
  return s;
}

bool ParameterSetHost::dbReady() const
{
  return db && db->connected();
}

QString ParameterSetHost::naborParam() const
{
  return NaborParamPath(programFolder);
}

// --- the set editor -------------------------------------------------------------------------------------------

TFrameDevicesClusterOptionsMMS::TFrameDevicesClusterOptionsMMS(ParameterSetHost &host, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameDevicesClusterOptionsMMS"), QStringLiteral("FrameDevicesClusterOptionsMMS"),
                   owner),
      m_host(host)
{
  lbl3 = Named(BoldLabel(QStringLiteral("Доступные параметры"), this, 1.2), QStringLiteral("lbl3"));
  vledMMSReadyToOrderParameterList =
      makeList(this, QStringLiteral("vledMMSReadyToOrderParameterList"), {QStringLiteral("Параметр"), QString()});
  vledMMSUserParametersList =
      makeList(this, QStringLiteral("vledMMSUserParametersList"), {QStringLiteral("Параметр"), QString()});
  vledMMSSetOfParameters = makeList(this, QStringLiteral("vledMMSSetOfParameters"),
                                    {QStringLiteral("Наименование"), QStringLiteral("Свойства")});
  vledMMSSetOfParameters->setToolTip(QStringLiteral("Все сохраненные наборы для  данного протокола"));
  edtNameNabor = Named(new QLineEdit(this), QStringLiteral("edtNameNabor"));
  lblTimeReadout = Named(new QLabel(QStringLiteral("Время считывания"), this), QStringLiteral("lblTimeReadout"));
  // The starting time is set before timeChanged is connected further down, so it does not count as
  // an edit.
  edtTimeReadout = Named(new QTimeEdit(QTime(10, 0), this), QStringLiteral("edtTimeReadout"));
  edtTimeReadout->setDisplayFormat(kTimeFormat);
  edtTimeReadout->setToolTip(QStringLiteral("Для однократного считывания набора в указанное время дня"));
  btnAddParameter = makeButton(this, QStringLiteral("btnAddParameter"), QStringLiteral("Добавить"));
  btnAddAllParameters = makeButton(this, QStringLiteral("btnAddAllParameters"), QStringLiteral("Добавить всё"));
  btnUp = makeButton(this, QStringLiteral("btnUp"), QStringLiteral("Вверх"));
  btnDown = makeButton(this, QStringLiteral("btnDown"), QStringLiteral("Вниз"));
  btnDeleteParameter = makeButton(this, QStringLiteral("btnDeleteParameter"), QStringLiteral("Удалить"));
  btnDeleteAllParameters = makeButton(this, QStringLiteral("btnDeleteAllParameters"), QStringLiteral("Удалить всё"));
  btnSaveMMSUserPrmListTo =
      makeButton(this, QStringLiteral("btnSaveMMSUserPrmListTo"), QStringLiteral("Сохранить набор"));
  btnLoadSetFromFile = makeButton(this, QStringLiteral("btnLoadSetFromFile"), QStringLiteral("Набор из файла"));
  btnHideMMSUserPrmListToFile =
      makeButton(this, QStringLiteral("btnHideMMSUserPrmListToFile"), QStringLiteral("Закрыть"));
  btnEditSetOfParameters = makeButton(this, QStringLiteral("btnEditSetOfParameters"), QStringLiteral("Изменить набор"));
  btnDeleteSetOfParameters =
      makeButton(this, QStringLiteral("btnDeleteSetOfParameters"), QStringLiteral("Удалить набор"));
  // Saving stays off until the set has been changed or loaded; the handlers that do so turn it on
  // again.
  btnSaveMMSUserPrmListTo->setEnabled(false);

  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 10);
  // The title of the catalogue, however long its model list, stands over the list and the buttons beside it
  // and wraps rather than widen the list's column.
  lbl3->setWordWrap(true);
  grid->addWidget(lbl3, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Набор параметров"), this), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Список наборов"), this), 0, 3);
  grid->addWidget(vledMMSReadyToOrderParameterList, 1, 0, 3, 1);
  auto *moves = new QVBoxLayout;
  for (QPushButton *b : {btnAddParameter, btnAddAllParameters, btnUp, btnDown, btnDeleteParameter,
                         btnDeleteAllParameters})
    moves->addWidget(b);
  moves->addStretch();
  grid->addLayout(moves, 1, 1);
  grid->addWidget(vledMMSUserParametersList, 1, 2, 3, 1);
  grid->addWidget(vledMMSSetOfParameters, 1, 3);
  auto *setButtons = new QHBoxLayout;
  setButtons->addWidget(btnEditSetOfParameters);
  setButtons->addWidget(btnDeleteSetOfParameters);
  grid->addLayout(setButtons, 2, 3);
  auto *fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Наименование набора"), this), 0, 0);
  fields->addWidget(edtNameNabor, 1, 0, 1, 2);
  fields->addWidget(lblTimeReadout, 2, 0);
  fields->addWidget(edtTimeReadout, 2, 1);
  fields->addWidget(btnSaveMMSUserPrmListTo, 3, 0, 1, 2);
  fields->addWidget(btnLoadSetFromFile, 4, 0, 1, 2);
  fields->addWidget(btnHideMMSUserPrmListToFile, 5, 0, 1, 2);
  grid->addLayout(fields, 3, 3);
  grid->setRowStretch(1, 1);
  // These three pointers have to be set before balanceLists first runs at the end of this block,
  // since it reads all of them.
  m_grid = grid;
  m_moves = moves;
  m_fields = fields;
  // The lists share the width by what they hold, again whenever what they hold changes.
  m_balance.setSingleShot(true);
  // As in NameColumnsFit, a delay of 0 ms merges the signals of one refill into a single
  // balancing.
  m_balance.setInterval(0);
  connect(&m_balance, &QTimer::timeout, this, [this] { balanceLists(); });
  for (common::TValueListEditor *l : {vledMMSReadyToOrderParameterList, vledMMSUserParametersList, vledMMSSetOfParameters}) {
    // Their widths follow the shares alone, not what their columns measure.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    l->setMinimumWidth(kNarrowestList);
    QAbstractItemModel *model = l->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, &m_balance, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::dataChanged, &m_balance, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::modelReset, &m_balance, qOverload<>(&QTimer::start));
  }
  balanceLists();

  connect(btnAddParameter, &QPushButton::clicked, this, [this] { btnAddParameterClick(); });
  connect(btnAddAllParameters, &QPushButton::clicked, this, [this] { btnAddAllParametersClick(); });
  connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
  connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
  connect(btnDeleteParameter, &QPushButton::clicked, this, [this] { btnDeleteParameterClick(); });
  connect(btnDeleteAllParameters, &QPushButton::clicked, this, [this] { btnDeleteAllParametersClick(); });
  connect(btnSaveMMSUserPrmListTo, &QPushButton::clicked, this, [this] { btnSaveMMSUserPrmListToClick(); });
  connect(btnLoadSetFromFile, &QPushButton::clicked, this, [this] { btnLoadSetFromFileClick(); });
  connect(btnHideMMSUserPrmListToFile, &QPushButton::clicked, this, [this] { btnHideMMSUserPrmListToFileClick(); });
  connect(btnEditSetOfParameters, &QPushButton::clicked, this, [this] { btnEditSetOfParametersClick(); });
  connect(btnDeleteSetOfParameters, &QPushButton::clicked, this, [this] { btnDeleteSetOfParametersClick(); });
  connect(vledMMSReadyToOrderParameterList, &QTableWidget::cellDoubleClicked, this,
          [this] { btnAddParameterClick(); });
  // Focus moves to the matching button, so that after a click in the list the space bar adds the
  // entry; the set list does the same with its delete button.
  connect(vledMMSReadyToOrderParameterList, &QTableWidget::cellClicked, this, [this] { btnAddParameter->setFocus(); });
  connect(vledMMSUserParametersList, &QTableWidget::cellDoubleClicked, this, [this] { btnDeleteParameterClick(); });
  connect(vledMMSUserParametersList, &QTableWidget::cellClicked, this, [this] { btnDeleteParameter->setFocus(); });
  connect(vledMMSSetOfParameters, &QTableWidget::cellClicked, this, [this] { vledMMSSetOfParametersClick(); });
  // loadTime blocks this signal, so a time loaded by the program leaves both marks cleared.
  // ChangeTimeSave later decides whether saving an existing set passes a time along.
  connect(edtTimeReadout, &QTimeEdit::timeChanged, this, [this] {
    ++ChangeTime;
    ChangeTimeSave = true;
  });
}

void TFrameDevicesClusterOptionsMMS::resizeEvent(QResizeEvent *event)
{
  TReaderFrame::resizeEvent(event);
  balanceLists();
}

void TFrameDevicesClusterOptionsMMS::balanceLists()
{
  // Each list is paired with its grid column. Column 1 holds the move buttons and takes no part in
  // the sharing.
  const std::pair<int, common::TValueListEditor *> columns[] = {
      {0, vledMMSReadyToOrderParameterList}, {2, vledMMSUserParametersList}, {3, vledMMSSetOfParameters}};
  const QMargins margins = m_grid->contentsMargins();
  // The layout can report a negative spacing when it has no single value, which would wrongly
  // widen the total.
  const int spacing = std::max(0, m_grid->horizontalSpacing());
  // Four columns have three gaps between them, and the button column takes its own hint. A frame
  // 1000 wide with margins of 12, buttons of 100 and a spacing of 6 leaves 1000 - 24 - 100 - 18 =
  // 858.
  const int total = width() - margins.left() - margins.right() - m_moves->sizeHint().width() - 3 * spacing;
  std::vector<int> wants, floors;
  for (const auto &[column, list] : columns) {
    wants.push_back(wantedListWidth(list));
    // Column 3 also holds the name, time and save controls below its list, so it must not be
    // narrower than they need.
    floors.push_back(column == 3 ? m_fields->minimumSize().width() : kNarrowestList);
  }
  // Before the first layout the total can be zero or negative, so at least 1 is passed on.
  const std::vector<int> shares = shareWidth(wants, floors, std::max(total, 1));
  for (size_t i = 0; i < shares.size(); ++i)
    m_grid->setColumnStretch(columns[i].first, std::max(1, shares[i]));
}

// Strips blank rows at the end but keeps those in the middle: "A", "", "B", "", "" becomes "A",
// "", "B". The list often carries blank rows after a save or after all parameters are deleted, and
// they must not be stored.
QStringList TFrameDevicesClusterOptionsMMS::userParameters() const
{
  QStringList out = namesOf(vledMMSUserParametersList);
  while (!out.isEmpty() && out.last().trimmed().isEmpty())
    out.removeLast();
  return out;
}

// The row count becomes exactly the number of names, so any blank rows kept from earlier
// disappear.
void TFrameDevicesClusterOptionsMMS::setUserParameters(const QStringList &parameters)
{
  setNames(vledMMSUserParametersList, parameters);
}

// The first entry is made current, so the add button has something to take without a click in the
// list.
void TFrameDevicesClusterOptionsMMS::setAvailable(const QStringList &catalogue)
{
  setNames(vledMMSReadyToOrderParameterList, catalogue);
  if (!catalogue.isEmpty())
    vledMMSReadyToOrderParameterList->setCurrentCell(0, 0);
}

// Signals are blocked while the time is set, because the timeChanged handler would otherwise mark
// it as edited. The marks are also cleared, so edits are counted from this value on.
void TFrameDevicesClusterOptionsMMS::loadTime(const QTime &time)
{
  const QSignalBlocker block(edtTimeReadout);
  edtTimeReadout->setTime(time);
  ChangeTime = 0;
  ChangeTimeSave = false;
}

// Switches the next save to updating. The name remembered here is the one the set is stored under,
// so the name field may be changed freely and both names reach saveExisting.
void TFrameDevicesClusterOptionsMMS::editExisting(const QString &name)
{
  ForEdit = true;
  m_editedName = name.trimmed();
}

// Needs a reader state on the host. The text of the title label goes into the key as well, so
// rewording lbl3 may change the key under which new sets are saved.
QString TFrameDevicesClusterOptionsMMS::protocolKey() const
{
  const ReaderState &st = *m_host.state;
  return NewSetProtocolKey(st.TypeDeviceNabor, st.TypeDevice, m_host.boolQS && *m_host.boolQS, lbl3->text());
}

// Without a database, or after an error, the list is emptied instead of keeping entries that may
// no longer be right.
void TFrameDevicesClusterOptionsMMS::fillStoredSets(const QString &key)
{
  QStringList names;
  try {
    if (m_host.dbReady())
      names = ParameterSetStore(*m_host.db).namesOf(key);
  } catch (const std::exception &e) {
    showError(e);
  }
  setNames(vledMMSSetOfParameters, names);
}

void TFrameDevicesClusterOptionsMMS::btnAddParameterClick()
{
  auto *available = vledMMSReadyToOrderParameterList;
  const int row = available->currentRow();
  const QString entry = row < 0 ? QString() : available->Keys(row + 1);
  QStringList set = userParameters();
  // Rows as the list counts them, the title row included.
  const int rows = int(set.size()) + 1;
  // The count includes the title row: 98 parameters make 99 rows, so one more is still accepted.
  // The check runs before the look at the chosen entry, so a full set gives the warning even when
  // nothing is selected.
  if (rows >= 100 && rows != kMaxSetParameters) {
    warn(QStringLiteral("Максимальное количество параметров добавление больше не возможно!"));
    return;
  }
  if (entry.trimmed().isEmpty())
    return;
  set << entry;
  setUserParameters(set);
  // Moving on to the next entry lets repeated clicks add consecutive parameters. On the last row
  // the selection stays, and a further click adds the same entry again, as duplicates are not
  // filtered.
  if (row + 1 < available->rowCount())
    available->setCurrentCell(row + 1, 0);
  btnSaveMMSUserPrmListTo->setEnabled(true);
  available->setFocus();
}

// Replaces the set with the whole catalogue instead of appending to it. Blank rows of the
// catalogue are left out.
void TFrameDevicesClusterOptionsMMS::btnAddAllParametersClick()
{
  QStringList all;
  for (const QString &n : namesOf(vledMMSReadyToOrderParameterList))
    if (!n.trimmed().isEmpty())
      all << n;
  setUserParameters(all);
  btnSaveMMSUserPrmListTo->setEnabled(true);
}

// Moves the selection in the list of available parameters; the order of the chosen set is not
// touched.
void TFrameDevicesClusterOptionsMMS::btnUpClick()
{
  auto *l = vledMMSReadyToOrderParameterList;
  if (l->currentRow() > 0)
    l->setCurrentCell(l->currentRow() - 1, 0);
  l->setFocus();
}

void TFrameDevicesClusterOptionsMMS::btnDownClick()
{
  auto *l = vledMMSReadyToOrderParameterList;
  // Finds the last row with a name, so the selection cannot move into the blank rows at the end.
  // With nothing selected the current row is -1, and the first step lands on row 0.
  int lastFilled = -1;
  for (int r = 0; r < l->rowCount(); ++r)
    if (!l->Keys(r + 1).trimmed().isEmpty())
      lastFilled = r;
  if (l->currentRow() < lastFilled)
    l->setCurrentCell(l->currentRow() + 1, 0);
  l->setFocus();
}

void TFrameDevicesClusterOptionsMMS::btnDeleteParameterClick()
{
  auto *l = vledMMSUserParametersList;
  const int row = l->currentRow();
  if (row >= 0 && row < l->rowCount())
    l->removeRow(row);
  btnSaveMMSUserPrmListTo->setEnabled(true);
}

// Keeps the rows and blanks their texts. userParameters then yields an empty list, and a save in
// this state ends in the warning to enter at least one parameter.
void TFrameDevicesClusterOptionsMMS::btnDeleteAllParametersClick()
{
  clearTexts(vledMMSUserParametersList);
  btnSaveMMSUserPrmListTo->setEnabled(true);
}

// Editing reads the name from the shared state and not from the list, so this handler has to run
// whenever another set is chosen, as afterSave does by calling it directly.
void TFrameDevicesClusterOptionsMMS::vledMMSSetOfParametersClick()
{
  m_host.state->NameNabor = currentName(vledMMSSetOfParameters);
  btnEditSetOfParameters->setFocus();
}

void TFrameDevicesClusterOptionsMMS::btnEditSetOfParametersClick()
{
  if (!m_host.dbReady())
    return;
  const QString name = m_host.state->NameNabor.trimmed();
  editExisting(name);
  // Emptied before the database is read, so a failed load does not leave the parameters of another
  // set under this name.
  setUserParameters({});
  edtNameNabor->setText(name);
  try {
    ParameterSetStore store(*m_host.db);
    loadTime(store.periodOf(name));
    setUserParameters(store.parametersOf(name));
  } catch (const std::exception &e) {
    showError(e);
  }
  // The list and its buttons are locked so that no other set can be chosen or deleted during the
  // edit; afterSave unlocks them.
  vledMMSSetOfParameters->setEnabled(false);
  btnEditSetOfParameters->setEnabled(false);
  btnDeleteSetOfParameters->setEnabled(false);
  btnSaveMMSUserPrmListTo->setEnabled(true);
}

void TFrameDevicesClusterOptionsMMS::btnSaveMMSUserPrmListToClick()
{
  const QStringList parameters = userParameters();
  if (parameters.isEmpty() || parameters.first().trimmed().isEmpty()) {
    warn(QStringLiteral("Введите хотя бы один параметр набора!"));
    vledMMSReadyToOrderParameterList->setFocus();
    return;
  }
  const QString name = edtNameNabor->text().trimmed();
  if (name.isEmpty()) {
    warn(QStringLiteral("Введите название набора параметров!"));
    afterSave();
    return;
  }
  if (!m_host.dbReady())
    return;
  ParameterSetStore store(*m_host.db);
  // Taken once, so that a new set is stored under the same key that the lists are refreshed with
  // afterwards.
  const QString key = protocolKey();
  ParameterSetStore::SaveResult result;
  try {
    // For an existing set a time is passed only if it was edited since it was loaded; otherwise
    // nullopt goes to the store. A new set always gets the time shown.
    if (ForEdit) {
      const std::optional<QTime> period =
          ChangeTimeSave ? std::optional<QTime>(edtTimeReadout->time()) : std::nullopt;
      result = store.saveExisting(m_editedName, name, period, parameters);
    } else {
      result = store.saveNew(name, edtTimeReadout->time(), key, parameters);
    }
  } catch (const std::exception &e) {
    showError(e);
    return;
  }
  // Leaves before the editing marks are reset, so the user can type another name and save again in
  // the same mode. The error path above keeps them as well.
  if (result == ParameterSetStore::SaveResult::NameUsed) {
    warn(QStringLiteral("Название набора параметров уже используется! Переименуйте набор параметров!"));
    edtNameNabor->setFocus();
    return;
  }
  // From here on the save has succeeded. Clearing ForEdit makes the following save create a new
  // set instead of overwriting the one just written.
  ForEdit = false;
  ChangeTime = 0;
  ChangeTimeSave = false;
  fillStoredSets(key);
  edtNameNabor->clear();
  clearTexts(vledMMSUserParametersList);
  btnSaveMMSUserPrmListTo->setEnabled(false);
  if (page)
    page->RefreshVirtualArchivesOf(key);
  // A fresh set list of blank rows.
  vledMMSUserParametersList->setRowCount(vledMMSUserParametersList->rowCount() + 100);
  loadTime(QTime(10, 0));
  afterSave();
}

// Undoes the lock of btnEditSetOfParametersClick. It also runs when a save stops for want of a
// name, not just after a successful one.
void TFrameDevicesClusterOptionsMMS::afterSave()
{
  vledMMSUserParametersList->setFocus();
  vledMMSSetOfParameters->setEnabled(true);
  btnEditSetOfParameters->setEnabled(true);
  btnDeleteSetOfParameters->setEnabled(true);
  // Choosing the first set also writes its name to the shared state and moves the focus on to the
  // edit button, so the focus set above lasts only when there are no sets.
  if (vledMMSSetOfParameters->RowCount() > 0) {
    vledMMSSetOfParameters->setCurrentCell(0, 0);
    vledMMSSetOfParametersClick();
  }
}

void TFrameDevicesClusterOptionsMMS::btnDeleteSetOfParametersClick()
{
  const int row = vledMMSSetOfParameters->currentRow();
  if (row < 0 || !m_host.dbReady())
    return;
  const QString name = currentName(vledMMSSetOfParameters);
  m_host.state->NameNabor = name;
  try {
    // The database comes first: if the removal fails, the row stays and the list still matches
    // what is stored.
    ParameterSetStore(*m_host.db).remove(name);
  } catch (const std::exception &e) {
    showError(e);
    return;
  }
  vledMMSSetOfParameters->removeRow(row);
  setUserParameters({});
}

void TFrameDevicesClusterOptionsMMS::btnLoadSetFromFileClick()
{
  const QString file = m_host.chooseSetFile ? m_host.chooseSetFile() : QString();
  if (file.isEmpty())
    return;
  // The host may supply its own clock for the pauses; the system clock is the fallback.
  comm::Clock &clock = m_host.clock ? *m_host.clock : comm::Clock::system();
  btnLoadSetFromFile->setText(QStringLiteral("Идет загрузка"));
  // The lines of the file are appended to what the set already holds. This copy is taken before
  // the pauses and written back whole after each line, so the list grows step by step; a file of
  // 10 lines takes 11 waits of 300.
  QStringList set = userParameters();
  clock.wait(300);
  for (const QString &line : linesOfSetFile(file)) {
    set << line;
    setUserParameters(set);
    clock.wait(300);
  }
  btnLoadSetFromFile->setText(QStringLiteral("Набор из файла"));
  btnSaveMMSUserPrmListTo->setEnabled(true);
  vledMMSUserParametersList->setFocus();
}

// The registered list pages are refilled before the editor closes, so they are up to date when it
// is gone. The returned number carries no information and is ignored.
void TFrameDevicesClusterOptionsMMS::btnHideMMSUserPrmListToFileClick()
{
  if (page)
    page->GetNumberOfSections(m_host.naborParam());
  if (m_host.closeEditor)
    m_host.closeEditor();
}

// --- the parameter-set page --------------------------------------------------------------------------------------

TFrameEditingDevicesOptionsMMS::TFrameEditingDevicesOptionsMMS(ParameterSetHost &host,
                                                               TFrameDevicesClusterOptionsMMS &editor, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameEditingDevicesOptionsMMS"), QStringLiteral("FrameEditingDevicesOptionsMMS"),
                   owner),
      m_host(host), m_editor(editor)
{
  // Gives the editor its way back to this page; until it is set, the editor skips the refreshes
  // after saving and closing. The page keeps a reference to the editor, which therefore has to
  // outlive its use here.
  editor.page = this;
  btnMMSParametersOfGasMeter = makeButton(this, QStringLiteral("btnMMSParametersOfGasMeter"), QString());
  btnMMSParametersOfGasMeter->setFlat(true);
  const QStringList listHeaders{QStringLiteral("Наименование"), QStringLiteral("Свойства")};
  vledMMSSetOfParameters = makeList(this, QStringLiteral("vledMMSSetOfParameters"), listHeaders);
  vledMMSVirtualArchives = makeList(this, QStringLiteral("vledMMSVirtualArchives"), listHeaders);
  // Three headers make this a list with fixed starting widths. setNames writes parameters to the
  // first column and blanks the other two.
  vledMMSSetParameterList =
      makeList(this, QStringLiteral("vledMMSSetParameterList"),
               {QStringLiteral("Свойство"), QStringLiteral("Выбрать Параметр"), QStringLiteral("Адресс")});
  btnCreateMMSSetOfParameters = makeButton(this, QStringLiteral("btnCreateMMSSetOfParameters"), QStringLiteral("Создать"));
  btnMMSEditSetOfParameters = makeButton(this, QStringLiteral("btnMMSEditSetOfParameters"), QStringLiteral("Изменить"));
  btnMMSDeleteSetOfParameters = makeButton(this, QStringLiteral("btnMMSDeleteSetOfParameters"), QStringLiteral("Удалить"));
  btnCreateMMSVirtualArchives = makeButton(this, QStringLiteral("btnCreateMMSVirtualArchives"), QStringLiteral("Создать"));
  btnEditMMSVirtualArchives = makeButton(this, QStringLiteral("btnEditMMSVirtualArchives"), QStringLiteral("Изменить"));
  btnDeleteMMSVirtualArchives = makeButton(this, QStringLiteral("btnDeleteMMSVirtualArchives"), QStringLiteral("Удалить"));

  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->addWidget(btnMMSParametersOfGasMeter, 0, 0, 1, 2);
  grid->addWidget(BoldLabel(QStringLiteral("Наборы"), this), 1, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Параметры набора"), this), 1, 1);
  grid->addWidget(vledMMSSetOfParameters, 2, 0);
  auto *setButtons = new QHBoxLayout;
  for (QPushButton *b : {btnCreateMMSSetOfParameters, btnMMSEditSetOfParameters, btnMMSDeleteSetOfParameters})
    setButtons->addWidget(b);
  grid->addLayout(setButtons, 3, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Виртуальные архивы"), this), 4, 0);
  grid->addWidget(vledMMSVirtualArchives, 5, 0);
  auto *archiveButtons = new QHBoxLayout;
  for (QPushButton *b : {btnCreateMMSVirtualArchives, btnEditMMSVirtualArchives, btnDeleteMMSVirtualArchives})
    archiveButtons->addWidget(b);
  grid->addLayout(archiveButtons, 6, 0);
  grid->addWidget(vledMMSSetParameterList, 2, 1, 5, 1);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);

  connect(vledMMSSetOfParameters, &QTableWidget::cellClicked, this, [this] { vledMMSSetOfParametersClick(); });
  connect(vledMMSVirtualArchives, &QTableWidget::cellClicked, this, [this] { vledMMSVirtualArchivesClick(); });
  connect(btnCreateMMSSetOfParameters, &QPushButton::clicked, this, [this] { btnCreateMMSSetOfParametersClick(); });
  connect(btnMMSEditSetOfParameters, &QPushButton::clicked, this, [this] { btnMMSEditSetOfParametersClick(); });
  connect(btnMMSDeleteSetOfParameters, &QPushButton::clicked, this, [this] { btnMMSDeleteSetOfParametersClick(); });
  connect(btnCreateMMSVirtualArchives, &QPushButton::clicked, this, [this] { btnCreateMMSVirtualArchivesClick(); });
  connect(btnEditMMSVirtualArchives, &QPushButton::clicked, this, [this] { btnEditMMSVirtualArchivesClick(); });
  connect(btnDeleteMMSVirtualArchives, &QPushButton::clicked, this, [this] { btnDeleteMMSVirtualArchivesClick(); });
}

// Shows a set from its INI section. The name also goes into the editor's name field now, because
// the edit handler does not fill it in later.
void TFrameEditingDevicesOptionsMMS::vledMMSSetOfParametersClick()
{
  clearTexts(vledMMSSetParameterList);
  const QString name = currentName(vledMMSSetOfParameters);
  m_host.state->NameNabor = name;
  m_editor.edtNameNabor->setText(name);
  if (!name.isEmpty())
    setNames(vledMMSSetParameterList, NaborSectionParameters(m_host.naborParam(), name));
}

// The counterpart for virtual archives, with the parameters read from the database. The old
// parameters are blanked first, so an empty name or an unavailable database leaves a blank list.
void TFrameEditingDevicesOptionsMMS::vledMMSVirtualArchivesClick()
{
  clearTexts(vledMMSSetParameterList);
  const QString name = currentName(vledMMSVirtualArchives);
  m_host.state->NameNabor = name;
  m_editor.edtNameNabor->setText(name);
  if (name.isEmpty() || !m_host.dbReady())
    return;
  try {
    setNames(vledMMSSetParameterList, ParameterSetStore(*m_host.db).parametersOf(name));
  } catch (const std::exception &e) {
    showError(e);
  }
}

namespace {

// Drops the selected row's name; the others move up and the row count stays.
void dropSelectedName(common::TValueListEditor *list)
{
  // With rows A, B, C, blank and B selected, the result is A, C, blank, blank. Without a selection
  // the row is -1 and no name would be dropped; both callers return before that.
  const int row = list->currentRow();
  QStringList kept;
  for (int r = 0; r < list->rowCount() && kept.size() < kMaxSetParameters; ++r)
    if (r != row && !list->Keys(r + 1).trimmed().isEmpty())
      kept << list->Keys(r + 1);
  clearTexts(list);
  setNames(list, kept, true);
}

}  // namespace

// The name goes to the shared state even when no row is selected, in which case it is empty. The
// section is erased from the file before the list changes, so a failure leaves the row in place.
void TFrameEditingDevicesOptionsMMS::btnMMSDeleteSetOfParametersClick()
{
  const QString name = currentName(vledMMSSetOfParameters);
  m_host.state->NameNabor = name;
  if (vledMMSSetOfParameters->currentRow() < 0)
    return;
  try {
    EraseNaborSection(m_host.naborParam(), name);
  } catch (const std::exception &e) {
    showError(e);
    return;
  }
  dropSelectedName(vledMMSSetOfParameters);
}

// Works on the database where the handler for sets works on the INI file; deleting in one list
// leaves the other as it is.
void TFrameEditingDevicesOptionsMMS::btnDeleteMMSVirtualArchivesClick()
{
  const QString name = currentName(vledMMSVirtualArchives);
  m_host.state->NameNabor = name;
  if (vledMMSVirtualArchives->currentRow() < 0 || !m_host.dbReady())
    return;
  try {
    ParameterSetStore(*m_host.db).remove(name);
  } catch (const std::exception &e) {
    showError(e);
    return;
  }
  dropSelectedName(vledMMSVirtualArchives);
}

// Prepares the editor for a new set: with ForEdit off, the next save goes to saveNew. The
// catalogue is built from the host's present selection, so device and protocol have to be set
// before.
void TFrameEditingDevicesOptionsMMS::btnCreateMMSSetOfParametersClick()
{
  m_editor.edtNameNabor->clear();
  m_editor.ForEdit = false;
  m_editor.setUserParameters({});
  m_editor.setAvailable(BuildParameterCatalogue(m_host.selection()));
}

// An archive is prepared like a set and additionally needs a readout time, hence the two time
// controls are made visible.
void TFrameEditingDevicesOptionsMMS::btnCreateMMSVirtualArchivesClick()
{
  btnCreateMMSSetOfParametersClick();
  m_editor.lblTimeReadout->setVisible(true);
  m_editor.edtTimeReadout->setVisible(true);
}

// Takes the parameters from the list on this page and not from storage, so a set has to have been
// clicked first. ForEdit is left as it is; the archive handler below sets it through editExisting.
void TFrameEditingDevicesOptionsMMS::btnMMSEditSetOfParametersClick()
{
  m_editor.setUserParameters(namesOf(vledMMSSetParameterList));
  // Reads the set back without its trailing blanks and writes it again: 20 rows with 3 names at
  // the top shrink to 3 rows.
  m_editor.setUserParameters(m_editor.userParameters());
  m_editor.setAvailable(BuildEditCatalogue(m_host.selection()));
}

void TFrameEditingDevicesOptionsMMS::btnEditMMSVirtualArchivesClick()
{
  btnMMSEditSetOfParametersClick();
  m_editor.lblTimeReadout->setVisible(true);
  m_editor.edtTimeReadout->setVisible(true);
  const QString name = m_host.state->NameNabor.trimmed();
  if (m_host.dbReady()) {
    try {
      m_editor.loadTime(ParameterSetStore(*m_host.db).periodOf(name));
    } catch (const std::exception &e) {
      showError(e);
      // Leaving here skips editExisting, so the editor is not switched to updating an archive
      // whose time could not be read.
      return;
    }
  }
  if (!name.isEmpty())
    m_editor.editExisting(name);
}

// Returns -1 on every path; the work lies in refilling the registered pages with the file's
// sections and the stored archives. If the file does not exist, the pages keep what they show.
int TFrameEditingDevicesOptionsMMS::GetNumberOfSections(const QString &IniFileName)
{
  const common::IniFile ini(IniFileName);
  if (!ini.exists())
    return -1;
  const QStringList sections = ini.sectionNames();
  const QString protocol = m_host.state->ProtocolDev.trimmed();
  QStringList archives;
  if (m_host.dbReady())
    archives = ParameterSetStore(*m_host.db).namesOf(protocol);
  // The device's protocol need only contain the word, while a page must name exactly that word. A
  // protocol text containing "MMS" thus refills the pages that report "MMS" and leaves the
  // "Modbus" ones alone.
  for (const char *word : {"Lis200", "MMS", "Modbus"}) {
    if (!m_host.state->ProtocolDev.contains(QLatin1String(word)))
      continue;
    for (SetListPage *p : m_pages)
      if (p->setListProtocol() == QLatin1String(word)) {
        p->fillSetList(sections);
        p->fillVirtualArchiveList(archives);
      }
  }
  return -1;
}

void TFrameEditingDevicesOptionsMMS::FillSetsOfCurrentProtocol(const QString &iniFile)
{
  const ReaderState &st = *m_host.state;
  // The namespace is needed because the member function of the same name hides the free function,
  // which takes the protocol, the device type and the flag as well.
  setNames(vledMMSSetOfParameters, reader::GetNumberOfSections(iniFile, st.ProtocolDev, st.TypeDevice,
                                                               m_host.boolQS && *m_host.boolQS));
}

// Runs after the editor has saved a set, with the key from protocolKey, and refills the pages
// whose protocol word occurs in that key.
void TFrameEditingDevicesOptionsMMS::RefreshVirtualArchivesOf(const QString &protocolKey)
{
  if (!m_host.dbReady())
    return;
  ParameterSetStore store(*m_host.db);
  const bool qs = m_host.boolQS && *m_host.boolQS;
  for (SetListPage *p : m_pages) {
    const QString word = p->setListProtocol();
    if (!protocolKey.contains(word))
      continue;
    QString key = protocolKey;
    // Archives are looked up per page under a shorter key: an MMS page uses "MMS", a Modbus page
    // "ModbusQS" or "ModbusEK" depending on the flag, and other pages the key as it was given.
    if (word == QLatin1String("MMS"))
      key = word;
    else if (word == QLatin1String("Modbus"))
      key = word + (qs ? QStringLiteral("QS") : QStringLiteral("EK"));
    p->fillVirtualArchiveList(store.namesOf(key));
  }
}

// Both lists are filled before the page slides in, so it does not appear with old contents.
void TFrameEditingDevicesOptionsMMS::ShowParameterSetPage(const QString &virtualArchiveKey,
                                                          const std::optional<QString> &deviceCaption)
{
  FillSetsOfCurrentProtocol(m_host.naborParam());
  QStringList archives;
  if (m_host.dbReady())
    archives = ParameterSetStore(*m_host.db).namesOf(virtualArchiveKey);
  setNames(vledMMSVirtualArchives, archives);
  // No caption leaves the button's text as it was, whereas an empty string given as the caption
  // clears it.
  if (deviceCaption)
    btnMMSParametersOfGasMeter->setText(*deviceCaption);
  if (m_host.slidePageIn)
    m_host.slidePageIn();
}

void TFrameEditingDevicesOptionsMMS::ShowChosenSetParameters(const QStringList &parameters)
{
  // Every row is emptied, then the parameters fill the first column from the top.
  setNames(vledMMSSetParameterList, parameters, true);
}

// Registering a page twice has no further effect, so it is not filled twice. The pointers are not
// owned: a page must be unregistered before it is destroyed, or the next refill would call into a
// dead object.
void TFrameEditingDevicesOptionsMMS::RegisterSetListPage(SetListPage *page)
{
  if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end())
    m_pages.push_back(page);
}

// Removing a page that was never registered changes nothing.
void TFrameEditingDevicesOptionsMMS::UnregisterSetListPage(SetListPage *page)
{
  std::erase(m_pages, page);
}

}  // namespace quorvel::reader
