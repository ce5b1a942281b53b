/*
 * Builds the LIS200 read-out page: a row of connection controls above three equally placed
 * sub-pages for archives, online values and parameters, of which openSubPage shows one at a time.
 * Clicks mostly do no device work themselves; they leave flags and a mode number in the shared
 * ReadoutContext, and the function hooks given to the page carry out the connection.
 * btnConnectLis200Click spans a whole connection: it prepares the context, stays inside connectJob
 * until that ends, then puts the controls back to rest. Progress comes back through log and bar
 * views lent to the context, and through dynamic properties on the archive boxes, which
 * eventFilter turns into colours and ticks.
 */
#include "reader/gui/FrameLis200Readout.h"

#include "common/gui/PanelLook.h"

#include "comm/Clock.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/ValueListEditor.h"
#include "reader/Lis200QuickSave.h"
#include "reader/ReaderState.h"
#include "reader/gui/Lis200ConsolePanel.h"
#include "reader/gui/ProgressPercentPanel.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/gui/WidgetViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimer>

namespace quorvel::reader {

namespace {

const QString kPage = QStringLiteral("Lis200Readout");
const QString kWindow = QStringLiteral("FormReadOut");
// White has the same value in red-first and blue-first byte order, so it needs no conversion from
// the 0x00BBGGRR form that eventFilter expects.
constexpr int kArchiveBoxColorWhite = 0xFFFFFF;

// One row of the archive page. The captions are Cyrillic and are decoded as UTF-8, while the names
// go through QLatin1String and so must stay plain ASCII.
struct BoxSpec {
  const char *name;
  const char *caption;
  int archive;
};

// The boxes of flow 1 and flow 2 and the device archive each stands for.
constexpr BoxSpec kFlow1[] = {{"chkArc1", "Месячный архив №1", 1},  {"chkArc2", "Месячный архив №2", 2},
                              {"chkArc3", "Интервальный архив", 3}, {"chkArc4", "Архив событий", 4},
                              {"chkArc5", "Протокол изменений", 5}, {"chkArc6", "Суточный архив", 7},
                              {"chkParam25", "Архив параметров", 16}};
// Each number here is its flow 1 counterpart plus 20, for example 7 and 27 for the daily archive,
// 16 and 36 for the parameters. Both tables must keep seven rows, because buildArchivePage walks
// them through a bare pointer with a fixed count.
constexpr BoxSpec kFlow2[] = {{"chkArc21", "Месячный архив №1", 21},  {"chkArc22", "Месячный архив №2", 22},
                              {"chkArc23", "Интервальный архив", 23}, {"chkArc24", "Архив событий", 24},
                              {"chkArc25", "Протокол изменений", 25}, {"chkArc27", "Суточный архив", 27},
                              {"chkParam36", "Архив параметров", 36}};

// Makes an empty, read-only list of two columns, so titles should hold two entries. The last
// column stretches to fill the width, which is why callers set a width for column 0 only.
QTableWidget *setList(const QString &name, const QStringList &titles, QWidget *parent)
{
  auto *t = Named(new QTableWidget(0, 2, parent), name);
  t->setHorizontalHeaderLabels(titles);
  t->verticalHeader()->hide();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

}  // namespace

TFrameLis200Readout::TFrameLis200Readout(readout::ReadoutContext &ctx, ReaderState &st, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameLis200Readout"), kPage, owner), m_ctx(ctx), m_st(st)
{
  // The build steps come first because the code below wraps cbb_Log and the two bars in views and
  // installs filters on all three sub-pages; those widgets must exist by then.
  buildTop();
  pnlsldngvmdOnline = new TLis200ConsolePanel(ctx, this);
  pnlsldngvmdOnline->setGeometry(24, 135, 976, 500);
  // The lambda looks at the page's own link hook on each call, so the hook may be set or replaced
  // after construction. Until then the panel gets nullptr.
  pnlsldngvmdOnline->link = [this] { return link ? link() : nullptr; };
  pnlsldngvmdOnline->whitenArchiveBoxes = [this] { whitenArchiveBoxes(); };
  buildArchivePage();
  buildParamPage();
  // All sub-pages start hidden, so no mode is chosen until a button opens one. The filter lets
  // eventFilter see mouse presses on their background.
  for (QWidget *page : {static_cast<QWidget *>(pnlsldngvmdArchive), static_cast<QWidget *>(pnlsldngvmdOnline),
                        static_cast<QWidget *>(pnlsldngvmdParam)}) {
    page->hide();
    page->installEventFilter(this);
  }

  m_logView = std::make_unique<readout::ComboLog>(cbb_Log);
  m_archiveView = std::make_unique<readout::BarView>(pbArchive2);
  m_comDataView = std::make_unique<readout::BarView>(pbComData2);
  // A view is lent only where the context has none yet, so a log or bar installed earlier by
  // someone else stays in use.
  if (!m_ctx.lis200Log)
    m_ctx.lis200Log = m_logView.get();
  if (!m_ctx.pbArchive2)
    m_ctx.pbArchive2 = m_archiveView.get();
  if (!m_ctx.pbComData2)
    m_ctx.pbComData2 = m_comDataView.get();

  // Default way to show a message; it can be replaced through the hook. The icon is a QMessageBox
  // icon passed as int, and values other than Critical and Warning are shown as information.
  showMessage = [](const QString &text, int icon) {
    const auto type = icon == QMessageBox::Critical  ? common::MsgDlgType::Error
                      : icon == QMessageBox::Warning ? common::MsgDlgType::Warning
                                                     : common::MsgDlgType::Information;
    common::MessageDlgCenter(text, type, QMessageBox::Ok);
  };
}

TFrameLis200Readout::~TFrameLis200Readout()
{
  // The views die with the page while the context is only referenced, so the page takes its
  // pointers back. The comparison keeps a view that somebody else has put there.
  if (m_ctx.lis200Log == m_logView.get())
    m_ctx.lis200Log = nullptr;
  if (m_ctx.pbArchive2 == m_archiveView.get())
    m_ctx.pbArchive2 = nullptr;
  if (m_ctx.pbComData2 == m_comDataView.get())
    m_ctx.pbComData2 = nullptr;
}

// --- building --------------------------------------------------------------------------------------------------

void TFrameLis200Readout::buildTop()
{
  btnConnectLis200 = NamedButton(QStringLiteral("Подключить"), QStringLiteral("btnConnectLis200"), this, {24, 10, 130, 28});
  btn3 = NamedButton(QStringLiteral("Настройки порта"), QStringLiteral("btn3"), this, {160, 10, 130, 28});
  // The "+" stands beside the port settings; the device caption takes the rest of the row, on two lines
  // where it needs them.
  btnOpenFull = NamedButton(QStringLiteral("+"), QStringLiteral("btnOpenFull"), this, {296, 10, 28, 28});
  btnOpenFull->setToolTip(QStringLiteral("Открыть расширенное отображение параметров"));
  pnlInfo = Named(new QLabel(this), QStringLiteral("pnlInfo"));
  pnlInfo->setGeometry(332, 2, 392, 46);
  pnlInfo->setWordWrap(true);
  pnlInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ValueListEditor1 = Named(new common::TValueListEditor(this), QStringLiteral("ValueListEditor1"));
  ValueListEditor1->setGeometry(730, 4, 270, 96);
  ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("Порт"), QStringLiteral("Значение")});
  ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const char *key : {"Номер", "Скорость", "Формат"})
    ValueListEditor1->InsertRow(QString::fromUtf8(key), QString());
  // The port list starts locked; btn3Click unlocks it and shows the save button along with it.
  ValueListEditor1->setEnabled(false);
  // Shown while the port list is open, between the quick buttons and the log.
  btnFastSaveOpt = NamedButton(QStringLiteral("Сохранить"), QStringLiteral("btnFastSaveOpt"), this, {568, 92, 84, 28});
  btnFastSaveOpt->setEnabled(false);
  btnFastSaveOpt->hide();

  btn1 = NamedButton(QStringLiteral("Архивы    >>"), QStringLiteral("btn1"), this, {24, 50, 150, 28});
  btn2 = NamedButton(QStringLiteral("Отдельные значения   >>"), QStringLiteral("btn2"), this, {180, 50, 190, 28});
  btn4 = NamedButton(QStringLiteral("Чтение-запись параметров   >>"), QStringLiteral("btn4"), this, {376, 50, 230, 28});
  btnOnline = NamedButton(QStringLiteral("Наборы    >>"), QStringLiteral("btnOnline"), this, {612, 50, 110, 28});
  bt2 = NamedButton(QStringLiteral("<<  Изменить адрес"), QStringLiteral("bt2"), this, {24, 92, 150, 28});
  bt1 = NamedButton(QStringLiteral("Выход"), QStringLiteral("bt1"), this, {180, 92, 90, 28});
  pnlsldngvmdfrmspntdArchivaRead =
      NamedButton(QStringLiteral("Архивы"), QStringLiteral("pnlsldngvmdfrmspntdArchivaRead"), this, {280, 92, 90, 28});
  pnlsldngvmdfrmspntdValueRead =
      NamedButton(QStringLiteral("Значения"), QStringLiteral("pnlsldngvmdfrmspntdValueRead"), this, {376, 92, 90, 28});
  pnlsldngvmdfrmspntdTamplateRead =
      NamedButton(QStringLiteral("Наборы"), QStringLiteral("pnlsldngvmdfrmspntdTamplateRead"), this, {472, 92, 90, 28});
  cbb_Log = Named(new QComboBox(this), QStringLiteral("cbb_Log"));
  cbb_Log->setGeometry(658, 100, 342, 26);

  connect(btnConnectLis200, &QPushButton::clicked, this, [this] { btnConnectLis200Click(); });
  connect(btn3, &QPushButton::clicked, this, [this] { btn3Click(); });
  connect(btnFastSaveOpt, &QPushButton::clicked, this, [this] { btnFastSaveOptClick(); });
  // cellChanged also fires for changes made in code, so it is connected after the three initial
  // rows are inserted; otherwise building the page would already enable the save button.
  connect(ValueListEditor1, &QTableWidget::cellChanged, this, [this] { btnFastSaveOpt->setEnabled(true); });
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  // The small quick buttons share the handlers of the large ones, so both ways of opening a
  // sub-page behave alike.
  connect(pnlsldngvmdfrmspntdArchivaRead, &QPushButton::clicked, this, [this] { btn1Click(); });
  connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
  connect(pnlsldngvmdfrmspntdValueRead, &QPushButton::clicked, this, [this] { btn2Click(); });
  for (QPushButton *b : {btn4, btnOnline, pnlsldngvmdfrmspntdTamplateRead})
    connect(b, &QPushButton::clicked, this, [this] { btn4Click(); });
  connect(btnOpenFull, &QPushButton::clicked, this, [this] { btnOpenFullClick(); });
  connect(bt1, &QPushButton::clicked, this, [this] { bt1Click(); });
  connect(bt2, &QPushButton::clicked, this, [this] { bt2Click(); });
}

void TFrameLis200Readout::buildArchivePage()
{
  pnlsldngvmdArchive = Named(new QFrame(this), QStringLiteral("pnlsldngvmdArchive"));
  pnlsldngvmdArchive->setGeometry(24, 135, 976, 500);
  btnReadoutArc = NamedButton(QStringLiteral("Считать архивы"), QStringLiteral("btnReadoutArc"), pnlsldngvmdArchive,
                         {10, 10, 160, 30});
  btnReadoutArc->setEnabled(false);
  // The ticks are copied into the settings before btnReadoutArcClick raises mbo_Dialog and sets
  // the mode, so the archive choice is complete by the time those flags are seen.
  connect(btnReadoutArc, &QPushButton::clicked, this, [this] {
    applyArchiveTicks();
    btnReadoutArcClick();
  });
  pbComData2 = Named(new QProgressBar(pnlsldngvmdArchive), QStringLiteral("pbComData2"));
  pbComData2->setGeometry(60, 48, 52, 24);
  pbArchive2 = Named(new QProgressBar(pnlsldngvmdArchive), QStringLiteral("pbArchive2"));
  pbArchive2->setGeometry(115, 48, 52, 24);
  // Both bars count from 0 to 14 and show no text of their own.
  for (QProgressBar *bar : {pbComData2, pbArchive2}) {
    bar->setTextVisible(false);
    bar->setMaximum(14);
    bar->setValue(0);
  }
  MyProgressBarLis200Param = new TMyProgressBarPanel(TMyProgressBarPanel::Kind::Lis200Param, pbComData2, pnlsldngvmdArchive);
  MyProgressBarLis200Arc = new TMyProgressBarPanel(TMyProgressBarPanel::Kind::Lis200Arc, pbArchive2, pnlsldngvmdArchive);
  // The offset is read from the member at each call, so later changes to
  // SetBeginingValueProgressBar reach the panel.
  MyProgressBarLis200Arc->setOffsetSource([this] { return SetBeginingValueProgressBar; });

  // Builds one group of boxes. They start at 28 and step by 32, so the seventh stands at 28 + 6 *
  // 32 = 220 and ends at 244, inside the group's height of 260; an eighth box would need a taller
  // group.
  auto flow = [this](const QString &title, const BoxSpec *specs, int left) {
    auto *group = new QGroupBox(title, pnlsldngvmdArchive);
    group->setGeometry(left, 84, 300, 260);
    int top = 28;
    for (int i = 0; i < 7; ++i) {
      auto *box = Named(new QCheckBox(QString::fromUtf8(specs[i].caption), group), QLatin1String(specs[i].name));
      box->setGeometry(12, top, 280, 24);
      // A box starts disabled, and applyArchiveTicks counts a disabled box as not ticked.
      box->setEnabled(false);
      // Without this filter, the "color" and "checkState" properties set on a box would be stored
      // but have no visible effect.
      box->installEventFilter(this);
      // m_boxes links archive numbers to boxes for archiveBox, whitenArchiveBoxes and
      // applyArchiveTicks, so a box left out here is unknown to all three.
      m_boxes.append({specs[i].archive, box});
      top += 32;
    }
  };
  flow(QStringLiteral("Считывание архивов поток 1"), kFlow1, 10);
  flow(QStringLiteral("Считывание архивов поток 2"), kFlow2, 320);
}

void TFrameLis200Readout::buildParamPage()
{
  pnlsldngvmdParam = Named(new QFrame(this), QStringLiteral("pnlsldngvmdParam"));
  pnlsldngvmdParam->setGeometry(24, 135, 976, 500);
  QFrame *p = pnlsldngvmdParam;
  vledLis200ReadyToOrderVirtArc = setList(QStringLiteral("vledLis200ReadyToOrderVirtArc"),
                                          {QStringLiteral("Виртуальные архивы"), QStringLiteral("Активность")}, p);
  vledLis200ReadyToOrderVirtArc->setToolTip(QStringLiteral("Выбор набора для чтения"));
  vledLis200ReadyToOrderVirtArc->setGeometry(4, 4, 300, 140);
  vledLis200ReadyToOrderVirtArc->setColumnWidth(0, 180);
  vledLis200ReadyToOrderListPrm = setList(QStringLiteral("vledLis200ReadyToOrderListPrm"),
                                          {QStringLiteral("Наименование"), QStringLiteral("Свойства")}, p);
  vledLis200ReadyToOrderListPrm->setGeometry(4, 148, 300, 90);
  vledLis200ReadyToOrderListPrm->setColumnWidth(0, 180);
  connect(vledLis200ReadyToOrderVirtArc, &QTableWidget::cellClicked, this,
          [this](int row, int) { vledLis200ReadyToOrderVirtArcClick(row); });
  connect(vledLis200ReadyToOrderListPrm, &QTableWidget::cellClicked, this,
          [this](int row, int) { vledLis200ReadyToOrderListPrmClick(row); });

  auto *periodLabel = new QLabel(QStringLiteral("Период опроса, мин"), p);
  periodLabel->setGeometry(4, 244, 140, 24);
  cbbPeriod = Named(new QComboBox(p), QStringLiteral("cbbPeriod"));
  cbbPeriod->setGeometry(150, 244, 80, 24);
  cbbPeriod->setEditable(true);
  cbbPeriod->addItem(QStringLiteral("нет"));
  // Adds 5, 10 and so on up to 60, twelve periods after the entry "нет".
  for (int m = 5; m <= 60; m += 5)
    cbbPeriod->addItem(QString::number(m));
  // The pattern accepts "нет" or digits of any count, including none, so code that reads the box
  // must expect an empty text and numbers outside the listed ones.
  cbbPeriod->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*|нет")), cbbPeriod));
  // activated reports a choice by the user, not an index set in code. btnConnectLis200Click also
  // calls cbbPeriodChange when a connection starts.
  connect(cbbPeriod, &QComboBox::activated, this, [this] { cbbPeriodChange(); });
  chkAvtoScroll = Named(new QCheckBox(QStringLiteral("Автопрокрутка"), p), QStringLiteral("chkAvtoScroll"));
  chkAvtoScroll->setGeometry(4, 270, 140, 24);
  chkWriteNaborToDevice =
      Named(new QCheckBox(QStringLiteral("Записать набор в устройство"), p), QStringLiteral("chkWriteNaborToDevice"));
  chkWriteNaborToDevice->setToolTip(QStringLiteral("Для записи нужно выбрать набор!"));
  chkWriteNaborToDevice->setGeometry(4, 296, 300, 24);
  // clicked is used rather than toggled, so ticking or clearing the box from code does not run the
  // handler.
  connect(chkWriteNaborToDevice, &QCheckBox::clicked, this, [this] { chkWriteNaborToDeviceClick(); });
  DataTimeToRead = Named(new QDateTimeEdit(p), QStringLiteral("DataTimeToRead"));
  DataTimeToRead->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  DataTimeToRead->setGeometry(150, 270, 154, 24);
  DataTimeToRead->setDateTime(QDateTime::currentDateTime());

  btnLis200ReadAlwaysListPrm = NamedButton(QStringLiteral("Старт"), QStringLiteral("btnLis200ReadAlwaysListPrm"), p, {4, 326, 148, 28});
  btnLis200ReadSingleListPrm = NamedButton(QStringLiteral("Стоп"), QStringLiteral("btnLis200ReadSingleListPrm"), p, {156, 326, 148, 28});
  btnLis200ActivateSelectedVirtArchive =
      NamedButton(QStringLiteral("Активировать"), QStringLiteral("btnLis200ActivateSelectedVirtArchive"), p, {4, 358, 148, 28});
  btnLis200DeActivateSelectedVirtArchive = NamedButton(QStringLiteral("Деактивировать"),
                                                  QStringLiteral("btnLis200DeActivateSelectedVirtArchive"), p, {156, 358, 148, 28});
  btnShow = NamedButton(QStringLiteral("Показать"), QStringLiteral("btnShow"), p, {4, 390, 148, 28});
  btnEdit = NamedButton(QStringLiteral("Редактировать"), QStringLiteral("btnEdit"), p, {156, 390, 148, 28});
  btnToDb = NamedButton(QStringLiteral("В БД"), QStringLiteral("btnToDb"), p, {4, 422, 148, 28});
  btnToFile = NamedButton(QStringLiteral("В файл"), QStringLiteral("btnToFile"), p, {156, 422, 148, 28});
  btnSaveParamInFile = NamedButton(QStringLiteral("Сохранить в файл"), QStringLiteral("btnSaveParamInFile"), p, {4, 454, 300, 28});
  // These start disabled, and their state carries meaning later: on disconnecting, an enabled
  // "Стоп" or "Деактивировать" is taken as a sign that something still has to be ended.
  for (QPushButton *b : {btnLis200ReadAlwaysListPrm, btnLis200ReadSingleListPrm, btnLis200ActivateSelectedVirtArchive,
                         btnLis200DeActivateSelectedVirtArchive})
    b->setEnabled(false);
  connect(btnLis200ReadAlwaysListPrm, &QPushButton::clicked, this, [this] { btnLis200ReadAlwaysListPrmClick(); });
  connect(btnLis200ReadSingleListPrm, &QPushButton::clicked, this, [this] { btnLis200ReadSingleListPrmClick(); });
  connect(btnLis200ActivateSelectedVirtArchive, &QPushButton::clicked, this,
          [this] { btnLis200ActivateSelectedVirtArchiveClick(); });
  connect(btnLis200DeActivateSelectedVirtArchive, &QPushButton::clicked, this,
          [this] { btnLis200DeActivateSelectedVirtArchiveClick(); });
  connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
  // This button and the next only choose the destination by switching SaveInFile; nothing is
  // written at the click.
  connect(btnToDb, &QPushButton::clicked, this, [this] { m_ctx.SaveInFile = false; });
  connect(btnToFile, &QPushButton::clicked, this, [this] { m_ctx.SaveInFile = true; });
  connect(btnSaveParamInFile, &QPushButton::clicked, this, [this] { btnSaveParamInFileClick(); });

  sgLis200ViewOnlineMini = Named(new QTableWidget(1000, 40, p), QStringLiteral("sgLis200ViewOnlineMini"));
  sgLis200ViewOnlineMini->setGeometry(310, 4, 662, 490);
  sgLis200ViewOnlineMini->horizontalHeader()->hide();
  sgLis200ViewOnlineMini->verticalHeader()->hide();
  sgLis200ViewOnlineMini->setEditTriggers(QAbstractItemView::NoEditTriggers);

  const int tick = int(comm::Clock::system().realMs(1000));
  TimerForRead = new QTimer(this);
  TimerForReadArc = new QTimer(this);
  // The interval is one second on the clock in use, converted to real milliseconds. The context's
  // clock takes precedence over the system clock, so a clock that runs at another rate also moves
  // these timers. They are set up here but not started.
  for (QTimer *t : {TimerForRead, TimerForReadArc})
    t->setInterval(m_ctx.clock ? int(m_ctx.clock->realMs(1000)) : tick);
  connect(TimerForRead, &QTimer::timeout, this, [this] { TimerForReadTimer(); });
  connect(TimerForReadArc, &QTimer::timeout, this, [this] { TimerForReadArcTimer(); });
  // Fills the list with empty strings up to kLis200SetEntries, so every index below that number is
  // valid before a set has been chosen.
  m_list.fill(QString(), kLis200SetEntries);
}

// --- helpers ---------------------------------------------------------------------------------------------------

QDateTime TFrameLis200Readout::wallNow() const
{
  // The now hook replaces the wall clock when it is set. It is separate from clockNow, which
  // counts milliseconds on the context's clock.
  return now ? now() : QDateTime::currentDateTime();
}

qint64 TFrameLis200Readout::clockNow() const
{
  return (m_ctx.clock ? *m_ctx.clock : comm::Clock::system()).nowMs();
}

void TFrameLis200Readout::message(const QString &text, int icon)
{
  // With the hook cleared, messages are dropped silently.
  if (showMessage)
    showMessage(text, icon);
}

void TFrameLis200Readout::restartKeepAlive()
{
  pnlsldngvmdOnline->TimerWarningMessage->start();
}

// The argument order is archives, sets, values, which differs from the order on screen, where
// values stand before sets. Check it when adding a call.
void TFrameLis200Readout::setQuickPanels(bool archive, bool templ, bool value)
{
  pnlsldngvmdfrmspntdArchivaRead->setEnabled(archive);
  pnlsldngvmdfrmspntdTamplateRead->setEnabled(templ);
  pnlsldngvmdfrmspntdValueRead->setEnabled(value);
}

bool TFrameLis200Readout::eventFilter(QObject *watched, QEvent *event)
{
  // Handles only presses that reach a sub-page itself and passes the button on to
  // backgroundPressed. The event is not consumed and continues to the base class below.
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == pnlsldngvmdArchive || watched == pnlsldngvmdParam || watched == pnlsldngvmdOnline))
    btnInfoMouseDown(static_cast<QMouseEvent *>(event)->button());
  auto *box = qobject_cast<QCheckBox *>(watched);
  // QCheckBox declares no property called "color" or "checkState", so setProperty stores them as
  // dynamic ones and Qt sends this event. That lets the read-out steer a box by property name
  // alone, without knowing its type.
  if (box && event->type() == QEvent::DynamicPropertyChange) {
    // The read-out colours a box's caption by a 0x00BBGGRR value and marks it in progress or read.
    const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
    if (name == "color") {
      QPalette pal = box->palette();
      // For example, 0x0000FF gives a red caption, because red sits in the lowest byte.
      pal.setColor(QPalette::WindowText, common::TColorToQColor(box->property("color").toUInt()));
      box->setPalette(pal);
    } else if (name == "checkState") {
      const auto state = Qt::CheckState(box->property("checkState").toInt());
      // Value 1 means partially checked and turns the third state on. Values 0 and 2 turn it off
      // again, so that later clicks by the user switch between ticked and clear only.
      box->setTristate(state == Qt::PartiallyChecked);
      box->setCheckState(state);
    }
  }
  return TReaderFrame::eventFilter(watched, event);
}

void TFrameLis200Readout::showEvent(QShowEvent *event)
{
  TReaderFrame::showEvent(event);
  // The caption and the group titles stand on the page's colour, which the window gives it after creation.
  common::KeepTextReadable(this);
}

void TFrameLis200Readout::btnInfoMouseDown(Qt::MouseButton b)
{
  if (backgroundPressed)
    backgroundPressed(b);
}

// --- connection ------------------------------------------------------------------------------------------------

void TFrameLis200Readout::btnConnectLis200Click()
{
  // With GetLogMany set, the button just flips EnableConnect and returns; neither connectJob nor
  // disconnectJob is called from here.
  if (m_ctx.GetLogMany) {
    EnableConnect = !EnableConnect;
    if (EnableConnect)
      btnConnectLis200->setText(QStringLiteral("Отключить"));
    return;
  }
  // A press during a connection lands here while the earlier call of this handler is still inside
  // connectJob. This branch therefore asks the job to end, and the earlier call resets the caption
  // once connectJob returns.
  if (EnableConnect) {
    EnableConnect = false;
    // A running virtual archive and a running cyclic reading are ended before disconnectJob is
    // called, while the connection has not yet been told to close.
    if (btnLis200DeActivateSelectedVirtArchive->isEnabled())
      btnLis200DeActivateSelectedVirtArchiveClick();
    if (btnLis200ReadSingleListPrm->isEnabled())
      btnLis200ReadSingleListPrmClick();
    btnLis200ReadAlwaysListPrm->setEnabled(false);
    btnLis200ActivateSelectedVirtArchive->setEnabled(false);
    if (controls) {
      controls->setEnabled(QStringLiteral("Lis200ViewDeviceDetails"), QStringLiteral("btnFastReadout"), true);
      controls->setEnabled(kWindow, QStringLiteral("pnlDeviceFilter"), true);
      controls->setEnabled(kWindow, QStringLiteral("pnlFilterSets"), true);
    }
    pnlsldngvmdOnline->setCommandButtons(false, true);
    pnlsldngvmdOnline->TimerWarningMessage->stop();
    if (disconnectJob)
      disconnectJob();
    return;
  }
  // Flags left by an earlier connection are cleared so that they do not steer the new one.
  m_ctx.bReadArchiveMoreBlokRead = false;
  m_ctx.bReadParamArc = false;
  m_ctx.bReadAndWriteZnach = false;
  if (controls) {
    // The device and set filters are locked for the length of the connection. Both ways out, the
    // disconnect branch and the end of this handler, unlock them.
    controls->setEnabled(kWindow, QStringLiteral("pnlDeviceFilter"), false);
    controls->setEnabled(kWindow, QStringLiteral("pnlFilterSets"), false);
    controls->setEnabled(QStringLiteral("Lis200ViewDeviceDetails"), QStringLiteral("btnFastReadout"), false);
  }
  if (collapseStatusBar)
    collapseStatusBar();
  // This must be set before connectJob runs, because a second press is recognised as a disconnect
  // by this flag alone.
  EnableConnect = true;
  m_ctx.gst_LogFile = readout::CreateStructuredLogFileNameForApplication(m_ctx);
  btnConnectLis200->setText(QStringLiteral("Отключить"));
  m_ctx.StringlistNameFiles.clear();
  cbbPeriodChange();
  // The mode follows the open sub-page: 3 for parameters, 1 for archives, 2 for online. If none is
  // visible, gwo_ROMode keeps the value it had.
  if (pnlsldngvmdParam->isVisible())
    m_ctx.gwo_ROMode = 3;
  if (pnlsldngvmdArchive->isVisible())
    m_ctx.gwo_ROMode = 1;
  if (pnlsldngvmdOnline->isVisible())
    m_ctx.gwo_ROMode = 2;
  // The call returns when the connection is over, so the lines after it are the clean-up. Without
  // a hook the page goes straight back to rest.
  if (connectJob)
    connectJob();
  // The job has ended (by the loop or by "Отключить"): the page rests.
  EnableConnect = false;
  btnConnectLis200->setText(QStringLiteral("Подключить"));
  pnlsldngvmdOnline->TimerWarningMessage->stop();
  pnlsldngvmdOnline->setCommandButtons(false, true);
  if (controls) {
    controls->setEnabled(kWindow, QStringLiteral("pnlDeviceFilter"), true);
    controls->setEnabled(kWindow, QStringLiteral("pnlFilterSets"), true);
  }
}

// Returns -1 without doing anything if a connection is already on, otherwise 0 after the click
// handler has returned. The 0 says that the run took place, not that data was read.
int TFrameLis200Readout::StartQuickReadout()
{
  if (EnableConnect)
    return -1;
  // Readoutready has to hold for the whole connection. That works because the click handler
  // returns only after connectJob has ended.
  m_ctx.Readoutready = true;
  btnConnectLis200Click();
  m_ctx.Readoutready = false;
  return 0;
}

QList<FiledFile> TFrameLis200Readout::ProcessingProcess(const QStringList &files)
{
  Processing = true;
  // The guard clears Processing on every way out, including an exception thrown by processFiles.
  // Without a hook the result is an empty list.
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{Processing};
  return processFiles ? processFiles(files) : QList<FiledFile>{};
}

void TFrameLis200Readout::bt1Click()
{
  if (controls)
    controls->setValue(kWindow, QStringLiteral("sbMain"), QStringLiteral("panel0"), QString());
  // Leaving drops the archive choice and the file name first, then raises stop together with mode
  // 4.
  m_ctx.gre_Settings.mbo_NoUseArc = false;
  m_ctx.gin_PressNumberArc = 0;
  m_ctx.gst_FileName_txt.clear();
  m_ctx.stop = true;
  m_ctx.gwo_ROMode = 4;
}

void TFrameLis200Readout::bt2Click()
{
  if (controls)
    controls->setValue(kWindow, QStringLiteral("sbMain"), QStringLiteral("panel0"), QString());
  // Changing the address sets mode 5 only; unlike bt1Click it leaves stop, the file name and the
  // archive settings alone.
  m_ctx.gwo_ROMode = 5;
}

void TFrameLis200Readout::btn3Click()
{
  // Each press flips the lock of the port list. The next line reads the new state, so the save
  // button is visible exactly while the list is open; closing the list does not undo edits.
  ValueListEditor1->setEnabled(!ValueListEditor1->isEnabled());
  btnFastSaveOpt->setVisible(ValueListEditor1->isEnabled());
}

void TFrameLis200Readout::btnFastSaveOptClick()
{
  // Without a database or the connection rows nothing is saved, and the button stays enabled
  // because the edits are still pending.
  if (!database || !connectionRows)
    return;
  QuickReadDeviceData device;
  // Only the number is filled in here. The device goes to FastSaveConnectOptions first and to the
  // reader state afterwards.
  device.number = m_ctx.NumberDevice;
  FastSaveConnectOptions(*database, m_ctx, device, *connectionRows);
  KeepConnectionFields(m_st, device);
  btnFastSaveOpt->setEnabled(false);
}

// --- sub-pages -------------------------------------------------------------------------------------------------

void TFrameLis200Readout::openSubPage(QWidget *page)
{
  // The three sub-pages occupy the same rectangle, so the others are hidden and the chosen one is
  // raised. The mode is left to the caller.
  for (QWidget *p : {static_cast<QWidget *>(pnlsldngvmdArchive), static_cast<QWidget *>(pnlsldngvmdOnline),
                     static_cast<QWidget *>(pnlsldngvmdParam)})
    p->setVisible(p == page);
  page->raise();
}

void TFrameLis200Readout::btn1Click()
{
  // If the page is already open, the return keeps the colours a read-out has given the boxes;
  // whitening happens only when the page is opened anew.
  if (pnlsldngvmdArchive->isVisible())
    return;
  openSubPage(pnlsldngvmdArchive);
  whitenArchiveBoxes();
  m_ctx.gwo_ROMode = 1;
}

void TFrameLis200Readout::btn2Click()
{
  // With the page already open, neither the titles nor the mode are touched.
  if (pnlsldngvmdOnline->isVisible())
    return;
  openSubPage(pnlsldngvmdOnline);
  pnlsldngvmdOnline->setTitles();
  m_ctx.gwo_ROMode = 2;
}

void TFrameLis200Readout::btnOpenFullClick()
{
  // Opens the same page as btn2Click but leaves gwo_ROMode unchanged, so looking at the extended
  // display does not change what is to be read.
  openSubPage(pnlsldngvmdOnline);
  pnlsldngvmdOnline->setTitles();
}

// --- archives --------------------------------------------------------------------------------------------------

QCheckBox *TFrameLis200Readout::archiveBox(int archive) const
{
  // For example, 27 finds the daily archive of flow 2. A number with no box, such as 6, gives
  // nullptr, so callers must check the result.
  for (const auto &[n, box] : m_boxes)
    if (n == archive)
      return box;
  return nullptr;
}

void TFrameLis200Readout::whitenArchiveBoxes()
{
  // Setting the property is enough, since eventFilter repaints the caption. The ticks are not
  // changed.
  for (const auto &entry : std::as_const(m_boxes))
    entry.second->setProperty("color", kArchiveBoxColorWhite);
}

void TFrameLis200Readout::applyArchiveTicks()
{
  // The user's ticks choose the archives; with none ticked the options' choice stays.
  bool any = false;
  // This first pass runs before anything is written, because the second pass overwrites the
  // earlier choice entry by entry.
  for (const auto &[n, box] : std::as_const(m_boxes))
    any = any || (box->isEnabled() && box->isChecked());
  if (!any)
    return;
  comm::TSettings &s = m_ctx.gre_Settings;
  bool parameters = false;
  // The two parameter boxes share entry 16, so their ticks are gathered and written after the
  // loop; 36 is not used as an index. With archive 3 and box 36 ticked, entries 3 and 16 become
  // true and those of the other boxes false. Entries without a box, such as 6, keep their value.
  // The array must reach index 27.
  for (const auto &[n, box] : std::as_const(m_boxes)) {
    const bool on = box->isEnabled() && box->isChecked();
    if (n == 16 || n == 36)
      parameters = parameters || on;
    else
      s.mar_ReadArc[size_t(n)] = on;
  }
  s.mar_ReadArc[16] = parameters;
}

void TFrameLis200Readout::btnReadoutArcClick()
{
  if (controls)
    controls->setValue(kWindow, QStringLiteral("sbMain"), QStringLiteral("panel0"), QString());
  // No archive is read in this handler. It leaves the confirmed choice and mode 1 in the context
  // for the connection to act on.
  m_ctx.gre_Settings.mbo_Dialog = true;
  m_ctx.gwo_ROMode = 1;
  // Disabled at once so that a second press cannot repeat the request.
  btnReadoutArc->setEnabled(false);
  pnlsldngvmdOnline->TimerWarningMessage->stop();
  // Of the quick buttons, only archives stays available from here on.
  setQuickPanels(true, false, false);
  // Follows the Wi-Fi setting; the next connection starts with the flag cleared again.
  m_ctx.bReadArchiveMoreBlokRead = m_ctx.gre_Settings.mbo_UseWiFi;
}

}  // namespace quorvel::reader
