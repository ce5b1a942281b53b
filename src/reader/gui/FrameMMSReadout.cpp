/*
 * Runs the MMS read-out page: it opens a session to the device, reads parameter sets by period or
 * once a day, and has the journals read into grids. Connecting enables the set and archive buttons
 * and starts a keep-alive timer; the set timers pause it around each pass. Exchanges go through
 * the one session, and its outcomes (broken, cancelled, failed) all end in btnDisConnMMSClick,
 * which puts the buttons back. m_enableConnect tells whether the connect button connects or
 * disconnects, and m_errorConnect holds back the normal closing line. A set has to be chosen
 * before it can be started or activated.
 */
#include "reader/gui/FrameMMSReadout.h"

#include "comm/Clock.h"
#include "common/FirebirdUtils.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ProgressPercentPanel.h"
#include "reader/mms/JournalReader.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quorvel::reader {

namespace {

constexpr int kKeepAliveMs = 13000;
// Both set timers tick once a second and compare the time themselves, so this is the precision of
// a period and of a daily start, not the interval of the runs.
constexpr int kTickMs = 1000;
// The value of an online grid cell as the device gave it.
constexpr int kReadValueRole = Qt::UserRole + 1;
const QString kLogKind = QStringLiteral("M");
const QString kFailedText = QStringLiteral("Невозможно подключиться к прибору!");
const QString kFailedLogText = QStringLiteral("Невозможно подключиться к прибору! Проверьте настройки подключения!");
const QString kNoAnswerText = QStringLiteral("Прибор не отвечает!");
const QString kNoAnswerLogText = QStringLiteral("Прибор не отвечает! Проверьте настройки подключения!");
const QString kStoppedByOperator = QStringLiteral("Считывание остановлено оператором.");
const QString kYes = QStringLiteral("Да"), kNo = QStringLiteral("Нет");

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
  return Named(new QPushButton(caption, parent), QLatin1String(name));
}

common::TValueListEditor *setList(QWidget *parent, const char *name)
{
  auto *l = Named(new common::TValueListEditor(parent), QLatin1String(name));
  l->setHorizontalHeaderLabels({QStringLiteral("Набор"), QStringLiteral("Активен")});
  l->setEditTriggers(QAbstractItemView::NoEditTriggers);
  l->setSelectionBehavior(QAbstractItemView::SelectRows);
  return l;
}

void fillList(common::TValueListEditor *l, const QStringList &names)
{
  // Refilling also resets the activity column: each set starts as not active.
  l->ClearRows();
  for (const QString &n : names)
    l->InsertRow(n.trimmed(), kNo);
}

QString currentKey(const common::TValueListEditor *l)
{
  // The table counts rows from 0 and gives -1 when none is current; Keys counts from 1, so table
  // row 0 is Keys(1). No current row gives an empty name, which callers treat as no set.
  const int row = l->currentRow();
  return row < 0 ? QString() : l->Keys(row + 1).trimmed();
}

void setCurrentValue(common::TValueListEditor *l, const QString &value)
{
  // The same shift by one as in currentKey; without a current row there is nothing to mark and the
  // call does nothing.
  if (l->currentRow() >= 0)
    l->SetValueOfRow(l->currentRow() + 1, value);
}

}  // namespace

// Builds the page in a fixed order: the widgets, their layouts, then the timers, and the signals
// last, so that filling the boxes does not call handlers. The timers are created stopped;
// connecting and the set buttons start them.
TFrameMMSReadout::TFrameMMSReadout(MmsReadoutHost &host, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameMMSReadout"), QStringLiteral("MMSReadout"), owner), m_host(host),
      m_session(host.clock ? *host.clock : comm::Clock::system())
{
  // The list keeps this fixed length throughout, with empty strings after the last entry;
  // fillSetHeaders and the start checks rely on that.
  ListParamMMS = QStringList(kMaxSetParameters);
  pnlInfo = Named(BoldLabel(QString(), this, 1.2), QStringLiteral("pnlInfo"));
  btnConnectMMS = button(this, "btnConnectMMS", QStringLiteral("Подключить"));
  btnReadoutArcMMS = button(this, "btnReadoutArcMMS", QStringLiteral("Считать архивы"));
  btnReadoutArcMMS->setEnabled(false);
  btnMMSReadyPrm = button(this, "btnMMSReadyPrm", QStringLiteral("Наборы   >>"));
  btnMMSReadingArchive = button(this, "btnMMSReadingArchive", QStringLiteral("Архивы    >>"));
  btnMMSViewOnline = button(this, "btnMMSViewOnline", QStringLiteral("Просмотр онлайн   >>"));
  lbLog = Named(new QListWidget(this), QStringLiteral("lbLog"));

  // Set panel.
  pnlSets = Named(new QFrame(this), QStringLiteral("pnlSets"));
  vledMMSReadyToOrderListPrm = setList(pnlSets, "vledMMSReadyToOrderListPrm");
  vledMMSReadyToOrderVirtArc = setList(pnlSets, "vledMMSReadyToOrderVirtArc");
  btnMMSReadAlwaysListPrm = button(pnlSets, "btnMMSReadAlwaysListPrm", QStringLiteral("Старт"));
  btnMMSReadSingleListPrm = button(pnlSets, "btnMMSReadSingleListPrm", QStringLiteral("Стоп"));
  btnMMSActivateSelectedVirtArchive =
      button(pnlSets, "btnMMSActivateSelectedVirtArchive", QStringLiteral("Активировать"));
  btnMMSDeActivateSelectedVirtArchive =
      button(pnlSets, "btnMMSDeActivateSelectedVirtArchive", QStringLiteral("Деактивировать"));
  btnMMSEditListPrm = button(pnlSets, "btnMMSEditListPrm", QStringLiteral("Редактировать"));
  btnLis200EditListPrm = button(pnlSets, "btnLis200EditListPrm", QStringLiteral("Наборы"));
  btnMMSEditSelectedVirtArchive = button(pnlSets, "btnMMSEditSelectedVirtArchive", QStringLiteral("Редактировать"));
  btnMMSShowSelectedArchive = button(pnlSets, "btnMMSShowSelectedArchive", QStringLiteral("Показать"));
  btnSaveParamInFile = button(pnlSets, "btnSaveParamInFile", QStringLiteral("Сохранить в файл"));
  btnFastSaveOpt = button(this, "btnFastSaveOpt", QStringLiteral("Сохранить"));
  cbbPeriod = Named(new QComboBox(pnlSets), QStringLiteral("cbbPeriod"));
  cbbPeriod->setEditable(true);
  cbbPeriod->addItem(QStringLiteral("нет"));
  // Item 0 means no period and item i stands for 5 * i minutes, from 5 to 60. cbbPeriodChange
  // computes the delay from the index, so the step here and the factor there must be changed
  // together.
  for (int m = 5; m <= 60; m += 5)
    cbbPeriod->addItem(QString::number(m));
  chkAutoScroll = Named(new QCheckBox(QStringLiteral("Автопрокрутка"), pnlSets), QStringLiteral("chkAutoScroll"));
  DataTimeToReadMMS = Named(new QDateTimeEdit(pnlSets), QStringLiteral("DataTimeToReadMMS"));
  // Hidden on purpose of the daily run: the field is the store for the next due time, which
  // TimerForReadArcMMSTimer reads and moves on.
  DataTimeToReadMMS->hide();
  sgMMSViewOnline = Named(new QTableWidget(0, 1, pnlSets), QStringLiteral("sgMMSViewOnline"));
  pbMMSComData2 = Named(new QProgressBar(pnlSets), QStringLiteral("pbMMSComData2"));
  pbMMSComData2->setTextVisible(false);
  // These four need an open link, so they stay off until btnConnMMSClick has connected.
  for (QPushButton *b : {btnMMSReadAlwaysListPrm, btnMMSReadSingleListPrm, btnMMSActivateSelectedVirtArchive,
                         btnMMSDeActivateSelectedVirtArchive})
    b->setEnabled(false);
  auto *sets = new QGridLayout(pnlSets);
  sets->addWidget(new QLabel(QStringLiteral("Наборы"), pnlSets), 0, 0);
  sets->addWidget(new QLabel(QStringLiteral("Выбор набора для чтения"), pnlSets), 0, 1);
  sets->addWidget(vledMMSReadyToOrderListPrm, 1, 0);
  sets->addWidget(vledMMSReadyToOrderVirtArc, 1, 1);
  auto *setButtons = new QHBoxLayout;
  setButtons->addWidget(new QLabel(QStringLiteral("Период опроса, мин"), pnlSets));
  for (QWidget *w : std::initializer_list<QWidget *>{cbbPeriod, btnMMSReadAlwaysListPrm, btnMMSReadSingleListPrm,
                                                      btnLis200EditListPrm, btnMMSEditListPrm, chkAutoScroll})
    setButtons->addWidget(w);
  sets->addLayout(setButtons, 2, 0);
  auto *dailyButtons = new QHBoxLayout;
  for (QWidget *w : std::initializer_list<QWidget *>{btnMMSActivateSelectedVirtArchive,
                                                      btnMMSDeActivateSelectedVirtArchive,
                                                      btnMMSEditSelectedVirtArchive, btnMMSShowSelectedArchive,
                                                      btnSaveParamInFile})
    dailyButtons->addWidget(w);
  sets->addLayout(dailyButtons, 2, 1);
  sets->addWidget(sgMMSViewOnline, 3, 0, 1, 2);
  sets->addWidget(pbMMSComData2, 4, 0, 1, 2);
  sets->setRowStretch(3, 1);

  // Archive panel: the seven journal boxes.
  pnlArchives = Named(new QFrame(this), QStringLiteral("pnlArchives"));
  const char *boxNames[kArchiveBoxCount] = {"chkMMSArc1HourlyCounters", "chkMMSArc2DailyCounters", "chkMMSArc3Errors",
                                            "chkMMSArc4EventLog",       "chkArc5SysParam",         "chkArc6MetParam",
                                            "chkMMSArc7IntervalGQ"};
  const QStringList boxCaptions{QStringLiteral("Часовой архив"),         QStringLiteral("Суточный архив"),
                                QStringLiteral("Ошибки"),                QStringLiteral("Протокол событий"),
                                QStringLiteral("Системные параметры"),   QStringLiteral("Метрологические параметры"),
                                QStringLiteral("Интервальный архив качества газа")};
  auto *arcs = new QGridLayout(pnlArchives);
  // Two boxes to a row: index 3 goes to row 1, column 1, and index 6 alone to row 3, which leaves
  // row 4 for the button and its bar. The position in the array is the ArchiveBox value less one.
  for (int b = 0; b < kArchiveBoxCount; ++b) {
    boxes[size_t(b)] = Named(new QCheckBox(boxCaptions[b], pnlArchives), QLatin1String(boxNames[b]));
    arcs->addWidget(boxes[size_t(b)], b / 2, b % 2);
  }
  pbMMSArchive2 = Named(new QProgressBar(pnlArchives), QStringLiteral("pbMMSArchive2"));
  pbMMSArchive2->setTextVisible(false);
  arcs->addWidget(btnReadoutArcMMS, 4, 0);
  arcs->addWidget(pbMMSArchive2, 4, 1);

  // Online panel: the journal grids.
  pnlOnline = Named(new QFrame(this), QStringLiteral("pnlOnline"));
  cbbListOfNamesArchives = Named(new QComboBox(pnlOnline), QStringLiteral("cbbListOfNamesArchives"));
  cbbListOfNamesArchives->addItems(MmsArchiveReadout::archiveListItems());
  btn1 = button(pnlOnline, "btn1", QStringLiteral("Сохранить параметры в файл"));
  auto *stack = Named(new QStackedWidget(pnlOnline), QStringLiteral("stkJournalGrids"));
  const char *gridNames[kJournalGridCount] = {"sgMMSViewOnlineHours", "sgMMSViewOnlineDaily", "sgMMSViewOnlineError",
                                              "sgMMSViewOnlineEvent", "sgMMSViewOnlineSysP",  "sgMMSViewOnlineMP"};
  // The table, its page in the stack and its grid adapter share one index, the JournalGrid value;
  // journalGrid and cbbListOfNamesArchivesChange depend on that order.
  for (int g = 0; g < kJournalGridCount; ++g) {
    journalTables[size_t(g)] = Named(new QTableWidget(1, 2, stack), QLatin1String(gridNames[g]));
    stack->addWidget(journalTables[size_t(g)]);
    m_grids.push_back(std::make_unique<common::TableWidgetGrid>(journalTables[size_t(g)]));
  }
  auto *online = new QGridLayout(pnlOnline);
  online->addWidget(cbbListOfNamesArchives, 0, 0);
  online->addWidget(btn1, 0, 1);
  online->addWidget(stack, 1, 0, 1, 2);

  // The device's whole caption on a row of its own (it names the device after the customer and the address),
  // the buttons below it.
  pnlInfo->setWordWrap(true);
  auto *top = new QHBoxLayout;
  top->addStretch(1);
  for (QWidget *w : std::initializer_list<QWidget *>{btnConnectMMS, btnFastSaveOpt, btnMMSReadyPrm,
                                                      btnMMSReadingArchive, btnMMSViewOnline})
    top->addWidget(w);
  auto *main = new QVBoxLayout(this);
  main->setContentsMargins(10, 8, 10, 8);
  main->addWidget(pnlInfo);
  main->addLayout(top);
  main->addWidget(pnlSets, 3);
  main->addWidget(pnlArchives, 3);
  main->addWidget(pnlOnline, 3);
  main->addWidget(lbLog, 1);
  // The percentages stand on their bars; an idle bar is empty (a range of its own, not the busy stripes).
  for (QProgressBar *bar : {pbMMSComData2, pbMMSArchive2}) {
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setFixedHeight(22);
  }
  paramPercent = new TMyProgressBarPanel(TMyProgressBarPanel::Kind::MMSParam, pbMMSComData2, pbMMSComData2);
  archivePercent = new TMyProgressBarPanel(TMyProgressBarPanel::Kind::MMSArc, pbMMSArchive2, pbMMSArchive2);
  paramPercent->move(8, 1);
  archivePercent->move(8, 1);
  showPanel(pnlSets);

  tmrNotDestroyConnection = new QTimer(this);
  tmrNotDestroyConnection->setInterval(kKeepAliveMs);
  TimerForReadMMS = new QTimer(this);
  TimerForReadMMS->setInterval(kTickMs);
  TimerForReadArcMMS = new QTimer(this);
  TimerForReadArcMMS->setInterval(kTickMs);
  connect(tmrNotDestroyConnection, &QTimer::timeout, this, [this] { tmrNotDestroyConnectionTimer(); });
  connect(TimerForReadMMS, &QTimer::timeout, this, [this] { TimerForReadMMSTimer(); });
  connect(TimerForReadArcMMS, &QTimer::timeout, this, [this] { TimerForReadArcMMSTimer(); });

  connect(btnConnectMMS, &QPushButton::clicked, this, [this] { btnConnectMMSClick(); });
  connect(btnReadoutArcMMS, &QPushButton::clicked, this, [this] { btnReadoutArcMMSClick(); });
  connect(btnMMSReadyPrm, &QPushButton::clicked, this, [this] { btnMMSReadyPrmClick(); });
  connect(btnMMSReadingArchive, &QPushButton::clicked, this, [this] { btnMMSReadingArchiveClick(); });
  connect(btnMMSViewOnline, &QPushButton::clicked, this, [this] { btnMMSViewOnlineClick(); });
  connect(btnMMSReadAlwaysListPrm, &QPushButton::clicked, this, [this] { btnMMSReadAlwaysListPrmClick(); });
  connect(btnMMSReadSingleListPrm, &QPushButton::clicked, this, [this] { btnMMSReadSingleListPrmClick(); });
  connect(btnMMSActivateSelectedVirtArchive, &QPushButton::clicked, this,
          [this] { btnMMSActivateSelectedVirtArchiveClick(); });
  connect(btnMMSDeActivateSelectedVirtArchive, &QPushButton::clicked, this,
          [this] { btnMMSDeActivateSelectedVirtArchiveClick(); });
  for (QPushButton *b : {btnMMSEditListPrm, btnLis200EditListPrm, btnMMSEditSelectedVirtArchive})
    connect(b, &QPushButton::clicked, this, [this] { btnMMSEditListPrmClick(); });
  connect(btnMMSShowSelectedArchive, &QPushButton::clicked, this, [this] { btnMMSShowSelectedArchiveClick(); });
  connect(btnSaveParamInFile, &QPushButton::clicked, this, [this] { btnSaveParamInFileClick(); });
  connect(btnFastSaveOpt, &QPushButton::clicked, this, [this] { btnFastSaveOptClick(); });
  connect(cbbPeriod, &QComboBox::currentIndexChanged, this, [this] { cbbPeriodChange(); });
  // The box is editable, so typed text is limited to digits or the word for no period; the start
  // button turns that text into minutes.
  cbbPeriod->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*|нет")), cbbPeriod));
  connect(vledMMSReadyToOrderListPrm, &QTableWidget::cellClicked, this, [this] { vledMMSReadyToOrderListPrmClick(); });
  connect(vledMMSReadyToOrderVirtArc, &QTableWidget::cellClicked, this, [this] { vledMMSReadyToOrderVirtArcClick(); });
  connect(cbbListOfNamesArchives, &QComboBox::currentIndexChanged, this, [this] { cbbListOfNamesArchivesChange(); });
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
}

void TFrameMMSReadout::serveDevice(qint64 number)
{
  // Showing the same device again keeps its journals, set rows and log; only a change of device
  // clears them.
  if (m_servedDevice == number)
    return;
  m_servedDevice = number;
  for (int g = 0; g < kJournalGridCount; ++g) {
    common::TextGrid &grid = journalGrid(JournalGrid(g));
    // Row 0 of the grid is the header. Going down to one row throws the old records away, and
    // going back to two leaves a single blank line under the header.
    grid.setRowCount(1);
    grid.setRowCount(2);
  }
  sgMMSViewOnline->setRowCount(0);
  // numcol is one more than the table row of the next pass, so after the rows are gone the next
  // pass lands in row 0.
  numcol = 1;
  lbLog->clear();
  for (QProgressBar *bar : {pbMMSComData2, pbMMSArchive2}) {
    bar->setRange(0, 1);
    bar->setValue(0);
  }
}

void TFrameMMSReadout::showEvent(QShowEvent *event)
{
  TReaderFrame::showEvent(event);
  fitToShownHeight();
}

void TFrameMMSReadout::resizeEvent(QResizeEvent *event)
{
  TReaderFrame::resizeEvent(event);
  fitToShownHeight();
}

bool TFrameMMSReadout::eventFilter(QObject *watched, QEvent *event)
{
  // The viewport can change its height while the page keeps its own, and then the page gets no
  // resize event; hence the filter on the viewport.
  if (watched == m_viewport && event->type() == QEvent::Resize)
    fitToShownHeight();
  return TReaderFrame::eventFilter(watched, event);
}

// Keeps the lowest widgets in sight when the page is taller than the part of it the scroll area
// shows: the hidden height is added to the bottom margin. With a page of 900, a viewport of 600
// and the page starting at 50, 550 are shown and the margin becomes 8 + 350 = 358.
void TFrameMMSReadout::fitToShownHeight()
{
  constexpr int kMargin = 8;
  QScrollArea *scroll = nullptr;
  for (QWidget *w = parentWidget(); w && !scroll; w = w->parentWidget())
    scroll = qobject_cast<QScrollArea *>(w);
  int bottom = kMargin;
  if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(this)) {
    // The filter is installed once for each new viewport, since the page may be moved into another
    // scroll area.
    if (m_viewport != scroll->viewport()) {
      m_viewport = scroll->viewport();
      m_viewport->installEventFilter(this);
    }
    const int top = mapTo(scroll->widget(), QPoint(0, 0)).y();
    const int shown = m_viewport->height() - top;  // of the page, the client not scrolled
    // A page that starts below the viewport, or fits into it, keeps the plain margin of 8.
    if (shown > 0 && shown < height())
      bottom += height() - shown;
  }
  if (QLayout *l = layout()) {
    const QMargins m = l->contentsMargins();
    // Setting the margins starts a new layout pass, which can resize the page and come back here;
    // leaving an unchanged margin alone ends that circle.
    if (m.bottom() != bottom)
      l->setContentsMargins(m.left(), m.top(), m.right(), bottom);
  }
}

TFrameMMSReadout::~TFrameMMSReadout()
{
  // The page may be destroyed while connected; the session is then released here, without touching
  // buttons or the log.
  if (m_session.isOpen())
    m_session.release();
}

comm::Clock &TFrameMMSReadout::clock() const
{
  return m_host.clock ? *m_host.clock : comm::Clock::system();
}

bool TFrameMMSReadout::fc1Device() const
{
  // Either the caption or the device type may carry the mark; one of them is enough.
  return m_host.state->nameQS.contains(QLatin1String("FC1")) || m_host.state->TypeDevice.contains(QLatin1String("FC1"));
}

void TFrameMMSReadout::writeBoolConnect(bool connected)
{
  // The flag in the ini file is a side record: a failure to write it goes to the log and does not
  // disturb the connection.
  try {
    readout::WriteBoolConnect(QDir(m_host.programFolder).filePath(QStringLiteral("QuorvelRDS.ini")), connected);
  } catch (const std::exception &e) {
    Write2LogMMS(kLogKind, QString::fromUtf8(e.what()));
  }
}

void TFrameMMSReadout::showPanel(QWidget *panel)
{
  for (QWidget *p : {pnlSets, pnlArchives, pnlOnline})
    p->setVisible(p == panel || (panel == pnlArchives && p == pnlOnline));
}

// --- connection ---------------------------------------------------------------------------------------------------

void TFrameMMSReadout::btnConnectMMSClick()
{
  if (!m_enableConnect) {
    if (m_host.mainPanelsEnabled)
      m_host.mainPanelsEnabled(false);
    m_enableConnect = true;
    m_errorConnect = false;
    for (QCheckBox *b : boxes)
      paintBoxCaption(b, Qt::white);
    if (TFrameEditingDevicesOptionsLis200 *o = m_host.options) {
      QCheckBox *from[kArchiveBoxCount] = {o->chkHoursArc,    o->chkDailyArc,    o->chkErrorArc,  o->chkEventArc,
                                           o->chkSysParamArc, o->chkMetParamArc, o->chkIntervalGQ};
      // The seventh box, the gas quality intervals, is taken over for an FC1 alone; with other
      // devices it keeps its state.
      const int count = fc1Device() ? kArchiveBoxCount : kArchiveBoxCount - 1;
      for (int b = 0; b < count; ++b) {
        boxes[size_t(b)]->setChecked(from[b]->isChecked());
        // A box that is not ticked in the options is also disabled, so the choice here can be
        // narrowed but not widened.
        boxes[size_t(b)]->setEnabled(from[b]->isChecked());
      }
    }
    lbLog->clear();
    btnConnMMSClick();
    return;
  }
  // "Отключить" while the page waits for the device: the exchange in hand ends first.
  if (m_session.busy()) {
    stopReadout(kStoppedByOperator);
    return;
  }
  disconnectPage();
}

void TFrameMMSReadout::disconnectPage()
{
  m_enableConnect = false;
  if (m_host.mainPanelsEnabled)
    m_host.mainPanelsEnabled(true);
  // An enabled stop button means that periodic runs are on. Its handler stops the timer and
  // enables buttons again, some of them without asking for a link, so btnDisConnMMSClick has to
  // come last to switch those off and to stop the keep-alive the handler may have started.
  if (btnMMSReadSingleListPrm->isEnabled())
    btnMMSReadSingleListPrmClick();
  if (btnMMSDeActivateSelectedVirtArchive->isEnabled())
    btnMMSDeActivateSelectedVirtArchiveClick();
  for (QWidget *w : {static_cast<QWidget *>(btnMMSReadyPrm), static_cast<QWidget *>(btnMMSReadingArchive),
                     static_cast<QWidget *>(btnMMSViewOnline)})
    w->setEnabled(true);
  for (QCheckBox *b : boxes)
    b->setEnabled(true);
  btnDisConnMMSClick();
}

void TFrameMMSReadout::failConnection(bool noAnswer)
{
  // Set before the disconnect, so that the log ends with the reason for the failure and not with
  // the line about a finished connection.
  m_errorConnect = true;
  showError(noAnswer ? kNoAnswerText : kFailedText);
  Write2LogMMS(kLogKind, noAnswer ? kNoAnswerLogText : kFailedLogText);
  if (m_enableConnect)
    disconnectPage();
  else
    btnDisConnMMSClick();
}

// Opens the session with the address and port from the options and sorts the outcomes. Each
// outcome but the good one leaves through a method that ends in btnDisConnMMSClick; past the
// checks the page is connected and its buttons are released.
void TFrameMMSReadout::btnConnMMSClick()
{
  common::TValueListEditor *rows = m_host.options ? m_host.options->vledGasMeterConnect() : nullptr;
  const QString host = rows ? rows->ValueOfRow(1).trimmed() : QString();
  const QString portText = rows ? rows->ValueOfRow(2).trimmed() : QString();
  bool ok = false;
  const uint port = portText.toUInt(&ok);
  if (m_host.statusPanel1)
    m_host.statusPanel1(QStringLiteral("MMS IP-адрес: ") + host + QStringLiteral(" Порт: ") + portText);
  btnConnectMMS->setText(QStringLiteral("Отключить"));
  // An empty or non-numeric port fails the conversion, and 0 or more than 65535 cannot be a TCP
  // port; checking before the cast to 16 bits keeps 65616 from turning into 80.
  if (!ok || port == 0 || port > 65535) {
    failConnection();
    return;
  }
  pnlInfo->setText(m_host.state->nameQS.isEmpty() ? m_host.state->TypeDevice : m_host.state->nameQS);
  EnableConnectMMSWithError = false;
  // The expected device number goes along, so a different device is reported as WrongDevice;
  // IdentifyDevice passes an empty number because it is still looking for it.
  const auto outcome = m_session.connect(host, quint16(port), QString::number(NumberDevice()), false);
  if (outcome == MmsReadoutSession::Outcome::NoAnswer) {
    failConnection(true);
    return;
  }
  if (outcome == MmsReadoutSession::Outcome::Cancelled) {
    readoutStopped(QStringLiteral("Считывание прервано: подключение к прибору остановлено."));
    return;
  }
  if (outcome == MmsReadoutSession::Outcome::Failed) {
    // The reason given by the session is logged first, then the general text for the operator.
    if (!m_session.failure().isEmpty())
      Write2LogMMS(kLogKind, m_session.failure());
    failConnection();
    return;
  }
  // The link itself worked, so m_errorConnect stays false and the log gets the normal closing
  // line; EnableConnectMMSWithError records that the connection was refused for the device number.
  if (outcome == MmsReadoutSession::Outcome::WrongDevice) {
    common::MessageDlgCenter(QStringLiteral("Номер прибора неверен! Проверьте выбранный и подключенный прибор!"),
                             common::MsgDlgType::Warning, QMessageBox::Ok);
    btnDisConnMMSClick();
    m_enableConnect = false;
    EnableConnectMMSWithError = true;
    return;
  }
  m_enableConnect = true;
  if (m_host.fastReadoutCaption)
    m_host.fastReadoutCaption(QStringLiteral("Остановить"));
  QPalette yellow = btnConnectMMS->palette();
  yellow.setColor(QPalette::Button, Qt::yellow);
  btnConnectMMS->setPalette(yellow);
  btnReadoutArcMMS->setEnabled(true);
  Write2LogMMS(kLogKind, QStringLiteral("Соединение с прибором установлено"));
  // A journal whose description the device refused is reported only; the connection stays up and
  // the rest can be read.
  for (const QString &journal : m_session.handles().undescribed)
    Write2LogMMS(kLogKind, QStringLiteral("Прибор отклонил запрос описания архива ") + journal);
  writeBoolConnect(true);
  btnConnectMMS->setText(QStringLiteral("Отключить"));
  if (pnlSets->isVisible())
    Write2LogMMS(kLogKind, QStringLiteral("Считывание наборов параметров!"));
  else if (pnlArchives->isVisible())
    Write2LogMMS(kLogKind, QStringLiteral("Нажмите кнопку \"Считать архивы\" для продолжения считывания!"));
  btnMMSActivateSelectedVirtArchive->setEnabled(true);
  btnMMSReadAlwaysListPrm->setEnabled(true);
  // Started last, after the session is known to be good; from here the link is checked every 13
  // seconds while nothing else uses it.
  tmrNotDestroyConnection->start();
}

void TFrameMMSReadout::clearLog()
{
  lbLog->clear();
}

// The common end of each connection, also of one that was never made, so it has to bear being
// called with the session closed. It resets the buttons, the ini flag, the card progress and the
// main window.
void TFrameMMSReadout::btnDisConnMMSClick()
{
  // The timer stops before the session is released, so that no tick tries to use a link that is
  // going down.
  tmrNotDestroyConnection->stop();
  m_session.release();
  m_enableConnect = false;
  btnConnectMMS->setPalette(QPalette());
  btnReadoutArcMMS->setEnabled(false);
  // After an error or a stop the log already says how the connection ended.
  if (!m_errorConnect)
    Write2LogMMS(kLogKind, QStringLiteral("Соединение завершено."));
  writeBoolConnect(false);
  btnConnectMMS->setText(QStringLiteral("Подключить"));
  if (m_host.fastReadoutCaption)
    m_host.fastReadoutCaption(QStringLiteral("Запуск"));
  if (m_host.cardProgress)
    m_host.cardProgress(0, 0);
  if (m_host.mainPanelsEnabled)
    m_host.mainPanelsEnabled(true);
  btnMMSActivateSelectedVirtArchive->setEnabled(false);
  btnMMSReadSingleListPrm->setEnabled(false);
  btnMMSReadAlwaysListPrm->setEnabled(false);
}

void TFrameMMSReadout::tmrNotDestroyConnectionTimer()
{
  if (!m_session.isOpen())
    return;
  // A broken link and a cancelled check both disconnect the page, but through different methods:
  // the cancelled one also logs who asked for the stop.
  switch (m_session.keepAlive()) {
  case MmsReadoutSession::KeepAlive::Alive: break;
  case MmsReadoutSession::KeepAlive::Broken:
    Write2LogMMS(kLogKind, QStringLiteral("Обрыв соединения с прибором! Проверьте настройки подключения!"));
    connectionBroken();
    break;
  case MmsReadoutSession::KeepAlive::Cancelled:
    readoutStopped(QStringLiteral("Считывание прервано: проверка связи с прибором остановлена."));
    break;
  }
}

void TFrameMMSReadout::stopReadout(const QString &why)
{
  // While an exchange is running the session cannot simply be closed under it. The reason is kept,
  // the session is asked to stop, and the waiting call then ends as cancelled and reaches
  // readoutStopped, which logs the reason and disconnects.
  if (m_session.busy()) {
    m_stopWhy = why;
    m_session.requestStop();
    return;
  }
  if (m_enableConnect)
    disconnectPage();
  else if (m_session.isOpen())
    btnDisConnMMSClick();
}

void TFrameMMSReadout::readoutStopped(const QString &what)
{
  Write2LogMMS(kLogKind, what);
  // The exchange empties the reason as it is logged, so a later stop does not repeat it and
  // btnReadoutArcMMSClick does not write it twice.
  if (!m_stopWhy.isEmpty())
    Write2LogMMS(kLogKind, std::exchange(m_stopWhy, QString()));
  m_errorConnect = true;  // no "Соединение завершено.": the stop said how it ended
  if (m_enableConnect)
    disconnectPage();
  else
    btnDisConnMMSClick();
}

// Makes a short connection of its own to learn the number and type of the device, and gives the
// link back before it returns. Its lines go to the log of the given context, not to the list of
// the page. True means that the device could be connected; a failed reading of the number is only
// logged.
bool TFrameMMSReadout::IdentifyDevice(const QString &host, int port, TConnectWithDeviceState &state)
{
  readout::ReadoutContext &ctx = state.ctx;
  const auto log = [&ctx](const QString &line) { readout::Write2LogMMS(ctx, QString(), kLogKind, line); };
  // The page's own association is not taken over: the identification is refused while it is open.
  if (m_session.isOpen() || m_enableConnect)
    return false;
  // Marks the page as taken for the time of the identification, so that a second call is refused;
  // both ways out below clear it again.
  m_enableConnect = true;
  m_errorConnect = false;
  // A port outside 1 to 65535 counts as a failed connection without an attempt, and so shares the
  // logging below.
  const auto outcome = port > 0 && port <= 65535
                           ? m_session.connect(host, quint16(port), QString(), true)
                           : MmsReadoutSession::Outcome::Failed;
  if (outcome != MmsReadoutSession::Outcome::Connected) {
    if (outcome == MmsReadoutSession::Outcome::Cancelled) {
      log(QStringLiteral("Считывание прервано: подключение к прибору остановлено."));
    } else if (outcome == MmsReadoutSession::Outcome::NoAnswer) {
      log(kNoAnswerLogText);
    } else {
      if (!m_session.failure().isEmpty())
        log(m_session.failure());
      log(kFailedLogText);
    }
    m_enableConnect = false;
    writeBoolConnect(false);
    return false;
  }
  writeBoolConnect(true);
  log(QStringLiteral("Соединение с прибором установлено"));
  QString number = m_session.deviceNumber(), type = QStringLiteral("FC1");
  // For an FC1 the session already knows the number. Other devices are asked with two commands,
  // and when one fails the reader keeps whatever it had by then, so number and type may stay
  // empty.
  if (!m_session.isFc1()) {
    MmsParameterReader reader(m_session.link(), m_session.times.association.replyMs);
    reader.log = log;
    try {
      m_session.exclusive([&] {
        reader.CreateCommandRead(0);
        reader.CreateCommandRead(2);
      });
    } catch (const MmsTransportError &e) {
      log(e.message());
    } catch (const MmsWaitCancelled &) {
      log(QStringLiteral("Считывание номера прибора прервано."));
    }
    number = reader.serialNumber;
    type = reader.instrumentType;
  }
  const QString frame = QStringLiteral("EditingDevices");
  // The result goes either to the connection state or straight into the fields of the device form.
  // A number that does not convert leaves the state unchanged, and an empty type overwrites
  // neither target.
  if (state.flagConnectWithDevice()) {
    bool numeric = false;
    const qint64 n = number.trimmed().toLongLong(&numeric);
    if (numeric)
      state.DevNumberConnectWithDevice = n;
    if (!type.isEmpty())
      state.DevTypeConnectWithDevice = type;
  } else if (ctx.controls) {
    ctx.controls->setValue(frame, QStringLiteral("edtNumberPrib"), QStringLiteral("text"), number.trimmed());
    if (!type.isEmpty())
      ctx.controls->setValue(frame, QStringLiteral("cbbTip"), QStringLiteral("currentText"), type);
  }
  // The session is released directly, since the buttons of the page were not switched for this
  // connection.
  m_session.release();
  m_enableConnect = false;
  writeBoolConnect(false);
  log(QStringLiteral("Соединение завершено."));
  return true;
}

// --- parameter sets --------------------------------------------------------------------------------------------------

void TFrameMMSReadout::fillSetList(const QStringList &sets)
{
  fillList(vledMMSReadyToOrderListPrm, sets);
}

void TFrameMMSReadout::fillVirtualArchiveList(const QStringList &virtualArchives)
{
  fillList(vledMMSReadyToOrderVirtArc, virtualArchives);
}

void TFrameMMSReadout::fillSetHeaders()
{
  // The first empty entry ends the set: with {"A", "B", "", ...} the index is 2 and the table gets
  // two columns. A list filled to the end has no empty entry and is used whole; an empty set still
  // gets one column.
  qsizetype used = ListParamMMS.indexOf(QString());
  if (used < 0)
    used = ListParamMMS.size();
  // clear also removes the header items, so the labels are set after it. The rows of the former
  // set go too, because their columns would no longer match.
  sgMMSViewOnline->clear();
  sgMMSViewOnline->setRowCount(0);
  sgMMSViewOnline->setColumnCount(int(std::max<qsizetype>(used, 1)));
  sgMMSViewOnline->setHorizontalHeaderLabels(ListParamMMS.mid(0, used));
  sgMMSViewOnline->resizeColumnsToContents();
  numcol = 1;
}

void TFrameMMSReadout::vledMMSReadyToOrderListPrmClick()
{
  const QString name = currentKey(vledMMSReadyToOrderListPrm);
  m_host.state->NameNabor = name;
  if (m_host.resultsTitle)
    m_host.resultsTitle(name);
  QStringList list = name.isEmpty() ? QStringList() : MmsSetOfSection(NaborParamPath(m_host.programFolder), name);
  // The set page gets the list before it is padded, so it sees the real entries and no trailing
  // blanks.
  if (m_host.setPage)
    m_host.setPage->ShowChosenSetParameters(list);
  // Pads a short list with empty strings and cuts a long one, which restores the fixed length.
  list.resize(kMaxSetParameters);
  ListParamMMS = list;
  fillSetHeaders();
}

void TFrameMMSReadout::vledMMSReadyToOrderVirtArcClick()
{
  const QString name = currentKey(vledMMSReadyToOrderVirtArc);
  m_host.state->NameNabor = name;
  QStringList list;
  // When the set cannot be read the error is shown and the list stays empty, so the start and
  // activate buttons refuse it instead of running the set chosen before.
  try {
    if (m_host.db)
      list = MmsSetOfVirtualArchive(*m_host.db, name);
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  list.resize(kMaxSetParameters);
  ListParamMMS = list;
  fillSetHeaders();
  for (int r = 1; r <= vledMMSReadyToOrderVirtArc->RowCount(); ++r)
    vledMMSReadyToOrderVirtArc->SetValueOfRow(r, QString());
  // The handler has just emptied the column for each row, so one row at most is marked.
  setCurrentValue(vledMMSReadyToOrderVirtArc, QStringLiteral("Выбран"));
}

void TFrameMMSReadout::btnMMSReadyPrmClick()
{
  showPanel(pnlSets);
  if (m_host.statusText)
    m_host.statusText(QString());
  QStringList names;
  try {
    if (m_host.db && m_host.db->connected())
      names = ParameterSetStore(*m_host.db).namesOf(m_host.state->ProtocolDev.trimmed());
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  // The list is replaced in any case: without a database, or after an error, it becomes empty.
  fillVirtualArchiveList(names);
  if (vledMMSReadyToOrderVirtArc->isEnabled())
    vledMMSReadyToOrderVirtArc->setFocus();
}

// One pass over the chosen set, called by both timers. It reads the values under the session lock,
// adds one row to the table and, for devices other than FC1, stores the pass. A lost link or a
// stop disconnects the page and adds no row.
void TFrameMMSReadout::MMSReadSingleListPrm()
{
  // Nothing happens unless a device is chosen, its protocol is not Modbus, the session is open and
  // the set has a first entry; the timers can therefore call this without checks of their own.
  if (!(m_host.boolQS && *m_host.boolQS) || m_host.state->ProtocolDev.contains(QLatin1String("Modbus")) ||
      !m_session.isOpen() || ListParamMMS.value(0).isEmpty())
    return;
  const bool fc1 = fc1Device();
  MmsParameterReader reader(m_session.link(), m_session.times.association.replyMs);
  reader.log = [this](const QString &line) { Write2LogMMS(kLogKind, line); };
  const qint64 devNum = NumberDevice();
  // The reader reports software data through this callback when it meets it; without a database
  // the callback stays unset.
  if (m_host.db)
    reader.storeSoftware = [this, devNum](const Fc1Software &sw) { StoreFc1Software(*m_host.db, devNum, sw); };
  QStringList cells;
  // Taken once before the exchange, so the time in the table and in the stored record agree
  // however long the pass takes.
  const QDateTime passTime = now();
  try {
    const bool ran = m_session.exclusive([&] {
      cells = reader::MMSReadSingleListPrm(reader, ListParamMMS, fc1, passTime, [this](int pos, int max) {
        pbMMSComData2->setMaximum(std::max(max, 0));
        pbMMSComData2->setValue(pos);
      });
    });
    // The session did not run the body, so there are no values; leaving here keeps an empty row
    // out of the table.
    if (!ran)
      return;
  } catch (const MmsTransportError &e) {
    Write2LogMMS(kLogKind, e.message());
    connectionBroken();
    return;
  } catch (const MmsWaitCancelled &) {
    readoutStopped(QStringLiteral("Считывание набора параметров прервано."));
    return;
  }
  // After a change of set numcol is 1, so the first pass fills row 0; titles are in the header and
  // take no row.
  const int row = numcol - 1;
  if (sgMMSViewOnline->rowCount() <= row)
    sgMMSViewOnline->setRowCount(row + 1);
  for (int c = 0; c < cells.size() && c < sgMMSViewOnline->columnCount(); ++c) {
    // The grid shows numbers with the decimal comma; the value as read stays with the cell for the saved file.
    QString shown = cells.at(c);
    // Texts that convert as a number get the comma, "12.5" becoming "12,5"; other texts, such as a
    // version with two points, stay as they are.
    bool number = false;
    shown.toDouble(&number);
    if (number)
      shown.replace(u'.', u',');
    auto *item = new QTableWidgetItem(shown);
    item->setData(kReadValueRole, cells.at(c));
    sgMMSViewOnline->setItem(row, c, item);
  }
  // TimerForReadMMSTimer takes the current row from here to decide how far to scroll.
  sgMMSViewOnline->setCurrentCell(row, 0);
  ++numcol;
  if (fc1 || !m_host.db)
    return;
  try {
    StoreQSonicPass(*m_host.db, devNum, TypeDevice(), m_host.state->NameNabor, passTime, reader.record(),
                    reader.paths());
  } catch (const std::exception &e) {
    // A failed store is only logged: the row stays in the table and the periodic reading goes on.
    Write2LogMMS(kLogKind, QStringLiteral("Набор не записан: ") + QString::fromUtf8(e.what()));
  }
}

void TFrameMMSReadout::btnMMSReadAlwaysListPrmClick()
{
  // The second entry is tested, so a set with a single entry is refused as well as an empty one.
  if (ListParamMMS.value(1).isEmpty()) {
    common::MessageDlgCenter(QStringLiteral("Не выбран набор параметров! Выберите набор, нажав на ячейку перед "
                                            "названием набора, или создайте набор!"),
                             common::MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  if (sgMMSViewOnline->rowCount() > 0)
    sgMMSViewOnline->setCurrentCell(0, 0);
  btnMMSReadingArchive->setEnabled(false);
  btnMMSReadyPrm->setEnabled(true);
  btnMMSViewOnline->setEnabled(true);
  if (cbbPeriod->currentText() != QLatin1String("нет")) {
    delay = Lis200SetStartPeriodMs(cbbPeriod->currentText().toInt());
    // The period counts as used up, and since the tick asks for more than the delay, the first
    // tick a second later starts a pass. With no period chosen the former delay and start stay; a
    // delay of 0 means a pass on each tick.
    starttime = clock().nowMs() - delay;
  }
  btnMMSActivateSelectedVirtArchive->setEnabled(false);
  TimerForReadMMS->start();
  setCurrentValue(vledMMSReadyToOrderVirtArc, kYes);
  btnMMSReadSingleListPrm->setEnabled(true);
  btnMMSReadAlwaysListPrm->setEnabled(false);
  // The list is locked because a click on it would replace ListParamMMS and clear the table
  // between two passes.
  vledMMSReadyToOrderVirtArc->setEnabled(false);
  // The keep-alive rests until the first pass is over; the tick handler then turns it on between
  // the passes.
  tmrNotDestroyConnection->stop();
  btnReadoutArcMMS->setEnabled(false);
}

void TFrameMMSReadout::btnMMSReadSingleListPrmClick()
{
  btnMMSActivateSelectedVirtArchive->setEnabled(true);
  TimerForReadMMS->stop();
  setCurrentValue(vledMMSReadyToOrderVirtArc, kNo);
  btnMMSReadSingleListPrm->setEnabled(false);
  btnMMSReadAlwaysListPrm->setEnabled(true);
  vledMMSReadyToOrderVirtArc->setEnabled(true);
  // disconnectPage calls this too, possibly after the link is gone, so the keep-alive and the
  // archive button depend on the session.
  if (m_session.isOpen())
    tmrNotDestroyConnection->start();
  btnReadoutArcMMS->setEnabled(m_session.isOpen());
  for (QPushButton *b : {btnMMSReadyPrm, btnMMSReadingArchive, btnMMSViewOnline})
    b->setEnabled(true);
}

void TFrameMMSReadout::cbbPeriodChange()
{
  const int index = cbbPeriod->currentIndex();
  if (index <= 0) {
    delay = 0;
    TimerForReadMMS->stop();
    return;
  }
  // Five minutes an item: index 3 gives 900000 ms, that is 15 minutes.
  delay = qint64(index) * 300000;
  TimerForReadMMS->start();
  // The first pass comes one whole period after the choice, unlike after the start button.
  starttime = clock().nowMs();
}

void TFrameMMSReadout::TimerForReadMMSTimer()
{
  if (clock().nowMs() - starttime <= delay)
    return;
  setKeepAlive(false);
  // Shared with the daily timer: ticks can arrive while a pass waits for the device, and the flag
  // keeps a second pass from starting inside the first.
  if (!flagkoncaoprosa) {
    flagkoncaoprosa = true;
    MMSReadSingleListPrm();
    // Counted from the end of the pass, so the period is the pause between passes and a slow pass
    // does not run into the next one.
    starttime = clock().nowMs();
    // With the last pass in row 12, row 8 goes to the top and the newest rows stay visible with a
    // little history above them.
    const int row = sgMMSViewOnline->currentRow();
    if (chkAutoScroll->isChecked() && row > 10)
      sgMMSViewOnline->scrollTo(sgMMSViewOnline->model()->index(row - 4, 0), QAbstractItemView::PositionAtTop);
    flagkoncaoprosa = false;
  }
  // The pass may have ended in a disconnect; the keep-alive then stays off.
  setKeepAlive(m_session.isOpen());
}

void TFrameMMSReadout::btnMMSActivateSelectedVirtArchiveClick()
{
  if (ListParamMMS.value(1).isEmpty()) {
    showError(QStringLiteral("Не выбран набор или набор не создан/создан неправильно! Выберите набор в таблице "
                             "наборов/Создайте набор!"));
    return;
  }
  btnMMSReadingArchive->setEnabled(false);
  btnMMSReadyPrm->setEnabled(true);
  btnMMSViewOnline->setEnabled(true);
  btnMMSReadAlwaysListPrm->setEnabled(false);
  btnReadoutArcMMS->setEnabled(false);
  // Midnight is used when no set is current, there is no database or the lookup fails.
  QTime at(0, 0);
  const QString name = currentKey(vledMMSReadyToOrderVirtArc);
  if (!name.isEmpty() && m_host.db) {
    try {
      at = ParameterSetStore(*m_host.db).periodOf(name);
    } catch (const std::exception &e) {
      showError(QString::fromUtf8(e.what()));
    }
  }
  setCurrentValue(vledMMSReadyToOrderVirtArc, kYes);
  TimerForReadArcMMS->start();
  // Today at the stored time, even if that has passed. Activated at 09:30 with a time of 06:00,
  // the next tick starts a pass at once and moves the due time to 06:00 tomorrow.
  DataTimeToReadMMS->setDateTime(QDateTime(now().date(), at));
  btnMMSActivateSelectedVirtArchive->setEnabled(false);
  btnMMSDeActivateSelectedVirtArchive->setEnabled(true);
  vledMMSReadyToOrderVirtArc->setEnabled(false);
}

void TFrameMMSReadout::btnMMSDeActivateSelectedVirtArchiveClick()
{
  // Called from the button and from disconnectPage, so what needs a link is enabled only if the
  // session is still open.
  btnMMSReadAlwaysListPrm->setEnabled(m_session.isOpen());
  setCurrentValue(vledMMSReadyToOrderVirtArc, kNo);
  TimerForReadArcMMS->stop();
  btnMMSActivateSelectedVirtArchive->setEnabled(m_session.isOpen());
  btnMMSDeActivateSelectedVirtArchive->setEnabled(false);
  vledMMSReadyToOrderVirtArc->setEnabled(true);
  btnReadoutArcMMS->setEnabled(m_session.isOpen());
  for (QPushButton *b : {btnMMSReadyPrm, btnMMSReadingArchive, btnMMSViewOnline})
    b->setEnabled(true);
}

void TFrameMMSReadout::TimerForReadArcMMSTimer()
{
  if (flagkoncaoprosa || now() <= DataTimeToReadMMS->dateTime())
    return;
  flagkoncaoprosa = true;
  setKeepAlive(false);
  // Moved on by a day before the pass starts, so a pass that fails is not tried again on each
  // following tick.
  DataTimeToReadMMS->setDateTime(DataTimeToReadMMS->dateTime().addSecs(24 * 3600));
  MMSReadSingleListPrm();
  setKeepAlive(m_session.isOpen());
  flagkoncaoprosa = false;
}

void TFrameMMSReadout::btnMMSEditListPrmClick()
{
  if (m_host.setPage)
    m_host.setPage->ShowParameterSetPage(m_host.state->ProtocolDev.trimmed(), std::nullopt);
}

void TFrameMMSReadout::btnMMSShowSelectedArchiveClick()
{
  // The entries go to the results view; the list is left empty.
  if (m_host.showResults)
    m_host.showResults(ListParamMMS);
  // Start and activate refuse to run after this until a set is chosen again.
  ListParamMMS = QStringList(kMaxSetParameters);
}

void TFrameMMSReadout::btnSaveParamInFileClick()
{
  const QString file = chooseSaveFile ? chooseSaveFile()
                                      : QFileDialog::getSaveFileName(this, QString(), m_host.programFolder,
                                                                     QStringLiteral("(*.txt)"));
  if (file.isEmpty())
    return;
  // The file holds the values as read, not the texts shown.
  const common::TableWidgetGrid shown(sgMMSViewOnline);
  common::MemoryGrid grid;
  grid.setColumnCount(shown.columnCount());
  grid.setRowCount(shown.rowCount());
  for (int r = 0; r < shown.rowCount(); ++r)
    for (int c = 0; c < shown.columnCount(); ++c) {
      // Row 0 of the grid is the header of the table, so grid row r is table row r - 1 and the
      // header has no item to ask.
      const QTableWidgetItem *item = r > 0 ? sgMMSViewOnline->item(r - 1, c) : nullptr;
      const QVariant read = item ? item->data(kReadValueRole) : QVariant();
      // A value read as "12.5" and shown as "12,5" is saved as "12.5". The header and cells
      // without a stored value are saved as shown.
      grid.setCell(c, r, read.isValid() ? read.toString() : shown.cell(c, r));
    }
  if (!SaveStringGrid(grid, file))
    showError(QStringLiteral("Не удалось записать файл ") + file);
}

void TFrameMMSReadout::btnFastSaveOptClick()
{
  common::TValueListEditor *rows = m_host.options ? m_host.options->vledGasMeterConnect() : nullptr;
  if (!rows || !m_host.db)
    return;
  const QString ip = rows->ValueOfRow(1).trimmed(), port = rows->ValueOfRow(2).trimmed();
  // The database comes first: when the update fails the method returns and the state keeps the old
  // address, so the two do not drift apart.
  try {
    common::ExecIBQueryInTransaction(*m_host.db,
                                     QStringLiteral("UPDATE Connectopt SET IPadress = :p7,IPport = :p8 WHERE Devnum = :p1"),
                                     QVariantList{ip, port, NumberDevice()});
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return;
  }
  m_host.state->IPDev = ip;
  m_host.state->PortDev = port.toInt();
}

void TFrameMMSReadout::btnMMSReadingArchiveClick()
{
  showPanel(pnlArchives);
}

void TFrameMMSReadout::btnMMSViewOnlineClick()
{
  showPanel(pnlOnline);
}

// --- archives ----------------------------------------------------------------------------------------------------------

void TFrameMMSReadout::btnReadoutArcMMSClick()
{
  if (!m_session.isOpen())
    return;
  // The archive read-out runs entirely under the session lock, so set passes cannot slip in
  // between its requests and busy tells the connect button to stop it first.
  m_session.exclusive([&] { m_archive.btnReadoutArcMMSClick(); });
  // A stop cut a journal: the read-out released the link, and says who stopped it.
  if (!m_stopWhy.isEmpty())
    Write2LogMMS(kLogKind, std::exchange(m_stopWhy, QString()));
}

void TFrameMMSReadout::cbbListOfNamesArchivesChange()
{
  // An item without a grid of its own gives no value and leaves the shown journal as it is.
  if (const auto g = MmsArchiveReadout::cbbListOfNamesArchivesChange(cbbListOfNamesArchives->currentIndex()))
    if (auto *stack = findChild<QStackedWidget *>(QStringLiteral("stkJournalGrids")))
      stack->setCurrentIndex(int(*g));
}

void TFrameMMSReadout::btn1Click()
{
  const QString file = chooseSaveFile ? chooseSaveFile()
                                      : QFileDialog::getSaveFileName(this, QString(), m_host.programFolder,
                                                                     QStringLiteral("(*.txt)"));
  const std::optional<QString> chosen = file.isEmpty() ? std::nullopt : std::optional<QString>(file);
  // A cancelled dialog is passed on as no file; that is no error, so the message needs both a
  // failure and a chosen file.
  if (!m_archive.btn1Click(cbbListOfNamesArchives->currentText(), chosen) && chosen)
    showError(QStringLiteral("Не удалось записать файл ") + file);
}

common::FirebirdDatabase &TFrameMMSReadout::IBDatabase1()
{
  // Needs a database: the pointer is not tested here, unlike in the other methods, so callers must
  // know that there is one.
  return *m_host.db;
}

qint64 TFrameMMSReadout::NumberDevice() const
{
  return m_host.state->NumberDevice;
}

QString TFrameMMSReadout::TypeDevice() const
{
  return m_host.state->TypeDevice;
}

JournalReadOptions TFrameMMSReadout::readOptions() const
{
  // Without the options frame the default options apply.
  return m_host.options ? m_host.options->ReadMmsOptions() : JournalReadOptions{};
}

common::TextGrid &TFrameMMSReadout::journalGrid(JournalGrid grid)
{
  return *m_grids.at(size_t(grid));
}

void TFrameMMSReadout::setJournalProgress(int position, int maximum)
{
  // The maximum goes first, because a progress bar ignores a value outside its range. A negative
  // maximum is taken as 0. This is the bar that the set passes use too.
  pbMMSComData2->setMaximum(std::max(maximum, 0));
  pbMMSComData2->setValue(position);
  paramPercent->update();
}

void TFrameMMSReadout::setStatusText(const QString &text)
{
  if (m_host.statusText)
    m_host.statusText(text);
}

void TFrameMMSReadout::Write2LogMMS(const QString &kind, const QString &message)
{
  // Each line goes to three places: the list on the page with the time in front, the echo and the
  // log file of the host, if they are set. The last two get the message without the time.
  lbLog->addItem(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + message);
  lbLog->scrollToBottom();
  if (m_logEcho)
    m_logEcho(message);
  if (m_host.logFile)
    m_host.logFile(kind, message);
}

void TFrameMMSReadout::showError(const QString &message)
{
  common::MessageDlgCenter(message, common::MsgDlgType::Error, QMessageBox::Ok);
}

void TFrameMMSReadout::connectionBroken()
{
  // The caller has already logged the break, so the closing line is held back. The longer way
  // through disconnectPage also stops running sets; it is taken while the page counts as
  // connected.
  m_errorConnect = true;
  if (m_enableConnect)
    disconnectPage();
  else
    btnDisConnMMSClick();
}

QString TFrameMMSReadout::infoCaption() const
{
  return pnlInfo->text();
}

bool TFrameMMSReadout::boxTicked(ArchiveBox box) const
{
  // ArchiveBox counts from 1 and the array from 0: box 7 is boxes[6]. The two setters below use
  // the same shift.
  return boxes[size_t(int(box) - 1)]->isChecked();
}

void TFrameMMSReadout::setBoxTicked(ArchiveBox box, bool ticked)
{
  boxes[size_t(int(box) - 1)]->setChecked(ticked);
}

void TFrameMMSReadout::setBoxColor(ArchiveBox box, BoxColor color)
{
  paintBoxCaption(boxes[size_t(int(box) - 1)], QColor(color.red, color.green, color.blue));
}

void TFrameMMSReadout::paintBoxCaption(QCheckBox *box, const QColor &color)
{
  // A style sheet: every widget style honours its text colour (a palette role may be ignored by the style),
  // and the device card paints the captions the same way.
  box->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void TFrameMMSReadout::setKeepAlive(bool running)
{
  if (running)
    tmrNotDestroyConnection->start();
  else
    tmrNotDestroyConnection->stop();
}

void TFrameMMSReadout::showArchivePanels()
{
  showPanel(pnlArchives);
}

void TFrameMMSReadout::setReadButtonEnabled(bool enabled)
{
  btnReadoutArcMMS->setEnabled(enabled);
}

void TFrameMMSReadout::setArchiveProgress(int position, int maximum)
{
  pbMMSArchive2->setMaximum(std::max(maximum, 0));
  pbMMSArchive2->setValue(position);
  archivePercent->update();
}

void TFrameMMSReadout::setCardProgress(int position, int maximum)
{
  if (m_host.cardProgress)
    m_host.cardProgress(position, maximum);
}

void TFrameMMSReadout::fillParameterProgress()
{
  // Brings the bar to its end whatever maximum was set last, for use when the number of steps is
  // not known here.
  pbMMSComData2->setValue(pbMMSComData2->maximum());
  paramPercent->update();
}

void TFrameMMSReadout::readFc1Software()
{
  MmsParameterReader reader(m_session.link(), m_session.times.association.replyMs);
  const qint64 devNum = NumberDevice();
  if (m_host.db)
    reader.storeSoftware = [this, devNum](const Fc1Software &sw) { StoreFc1Software(*m_host.db, devNum, sw); };
  try {
    // The nine commands run in order and the first exception ends the series. It is logged and not
    // passed on, so the caller continues without the rest; what the reader has reported to
    // storeSoftware by then is already stored.
    for (int index = 3; index <= 11; ++index)
      reader.CreateCommandReadFC1(index);
  } catch (const MmsWaitCancelled &) {
    Write2LogMMS(kLogKind, QStringLiteral("Считывание сведений о программах прибора прервано."));
  } catch (const std::exception &e) {
    Write2LogMMS(kLogKind, QString::fromUtf8(e.what()));
  }
}

void TFrameMMSReadout::alignJournalColumns()
{
  for (QTableWidget *t : journalTables)
    t->resizeColumnsToContents();
}

void TFrameMMSReadout::setOptionDates(const QDateTime &dateTime)
{
  if (m_host.options) {
    // Both ends of the reading period get the same moment, so the range in the options is empty
    // until the operator widens it.
    m_host.options->dtpBeginDate->setDateTime(dateTime);
    m_host.options->dtpEndDate->setDateTime(dateTime);
  }
}

QDateTime TFrameMMSReadout::now() const
{
  // Daily runs follow the wall time of the computer, while the periodic ones measure with clock(),
  // which the host can replace.
  return QDateTime::currentDateTime();
}

}  // namespace quorvel::reader
