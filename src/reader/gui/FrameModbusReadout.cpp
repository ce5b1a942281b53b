/*
 * Builds the Modbus read-out page from three overlapping panels (parameter sets, archive, online
 * view) and turns its buttons and two one-second timers into calls on the page logic m_page and
 * the set pass m_pass. Choosing a set loads its names into m_pass->ListParamModbus and shows them
 * in row 0 of both grids; a pass then runs periodically or once a day, and the chart is redrawn
 * from the small grid after a periodic pass. The widgets are shared with the rest of the read-out
 * through adapters stored in the context, which the destructor withdraws. The enabled state of the
 * "Стоп" and "Деактивировать" buttons doubles as the record of which run is on, so the order of
 * enabling and disabling matters. Effects outside the page go through optional hooks, which are
 * tested before use. The last part serves a bound report panel: its period, its explanatory text
 * and the building of the report.
 */
#include "reader/gui/FrameModbusReadout.h"

#include "analysis/gui/ModBusReportFrame.h"
#include "common/gui/Cursor.h"
#include "common/FirebirdUtils.h"
#include "common/TextGrid.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ReaderState.h"
#include "reader/gui/ProgressPercentPanel.h"
#include "reader/mms/MmsArchiveReadout.h"
#include "readout/ModbusPoll.h"
#include "readout/ReaderLog.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace quorvel::reader {

namespace {

// Both timers tick once a second and their handlers compare the clock with the time due, so the
// tick sets only the precision of a start, not the reading period.
constexpr int kTickMs = 1000;
constexpr int kSetGridColumns = 40;
// Row 0 holds the parameter names, which leaves 999 rows for readings.
constexpr int kSetGridRows = 1000;
constexpr int kOnlineGridColumns = 35;
const QString kYes = QStringLiteral("Да");
const QString kNo = QStringLiteral("Нет");
const QString kChosen = QStringLiteral("Выбран");
// This text is both the first item of the period box and the value "Старт" compares with, so the
// two must stay the same string.
const QString kNoPeriod = QStringLiteral("нет");

// The table's own headers are hidden because fillHeaders writes the names into row 0 as ordinary
// cells. Columns come before rows in the parameters here, the reverse of the QTableWidget
// constructor.
QTableWidget *grid(QWidget *parent, const char *name, int columns, int rows, const QRect &place)
{
  auto *g = Named(new QTableWidget(rows, columns, parent), QLatin1String(name));
  g->setGeometry(place);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setWordWrap(false);
  return g;
}

// Makes a two-column list of set names and their state. The name takes two thirds of the width,
// 200 of 300 pixels, and the state column stretches over the rest. Editing is off, so the state
// changes only from code.
common::TValueListEditor *setList(QWidget *parent, const char *name, const QString &title, const QRect &place)
{
  auto *list = Named(new common::TValueListEditor(parent), QLatin1String(name));
  list->setGeometry(place);
  list->setHorizontalHeaderLabels({title, QStringLiteral("Состояние")});
  list->horizontalHeader()->show();
  list->setColumnWidth(0, place.width() * 2 / 3);
  list->horizontalHeader()->setStretchLastSection(true);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return list;
}

}  // namespace

// The build methods run first because the adapters below wrap the widgets they create. The
// adapters are then published in the context, where the read-out code finds the grids, the log and
// the progress bars.
TFrameModbusReadout::TFrameModbusReadout(readout::ReadoutContext &ctx, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameModbusReadout"), QStringLiteral("ModbusReadout"), owner), m_ctx(ctx),
      m_page(ctx, ctx.modbusPoll()), m_pass(std::make_unique<TModbusSetPass>(ctx))
{
  buildTop();
  buildParam();
  buildArchive();
  buildOnline();
  m_gridMini = std::make_unique<readout::TableGrid>(sgModbusViewOnlineMini);
  m_gridOnline = std::make_unique<readout::TableGrid>(sgModbusViewOnline);
  m_log = std::make_unique<readout::ComboLog>(cbb_Log);
  m_paramBar = std::make_unique<readout::BarView>(pbModbusComData2);
  m_archiveBar = std::make_unique<readout::BarView>(pbModbusArchive2);
  m_ctx.sgModbusViewOnlineMini = m_gridMini.get();
  m_ctx.sgModbusViewOnline = m_gridOnline.get();
  m_ctx.modbusLog = m_log.get();
  m_ctx.pbModbusComData2 = m_paramBar.get();
  m_ctx.pbModbusArchive2 = m_archiveBar.get();
  m_pass->progress = m_paramBar.get();
  // The hook is looked up when the call comes, not now, so the owner may set btnConnectClick after
  // the page has been constructed.
  m_page.connect = [this] {
    if (btnConnectClick)
      btnConnectClick();
  };
  // Both timers are created stopped. A chosen period or "Старт" starts this one, and
  // "Активировать" starts the daily one.
  TimerForReadModbus = new QTimer(this);
  TimerForReadModbus->setInterval(kTickMs);
  connect(TimerForReadModbus, &QTimer::timeout, this, &TFrameModbusReadout::TimerForReadModbusTimer);
  TimerForReadArcModbus = new QTimer(this);
  TimerForReadArcModbus->setInterval(kTickMs);
  connect(TimerForReadArcModbus, &QTimer::timeout, this, &TFrameModbusReadout::TimerForReadArcModbusTimer);
  showPanel(0);
}

// A context pointer is cleared only while it still points to this page's adapter. If another page
// has put its own view there in the meantime, that view stays.
TFrameModbusReadout::~TFrameModbusReadout()
{
  // The context outlives the page: it must not keep the page's views.
  if (m_ctx.sgModbusViewOnlineMini == m_gridMini.get())
    m_ctx.sgModbusViewOnlineMini = nullptr;
  if (m_ctx.sgModbusViewOnline == m_gridOnline.get())
    m_ctx.sgModbusViewOnline = nullptr;
  if (m_ctx.modbusLog == m_log.get())
    m_ctx.modbusLog = nullptr;
  if (m_ctx.pbModbusComData2 == m_paramBar.get())
    m_ctx.pbModbusComData2 = nullptr;
  if (m_ctx.pbModbusArchive2 == m_archiveBar.get())
    m_ctx.pbModbusArchive2 = nullptr;
}

// --- layout ---------------------------------------------------------------------------------------------

void TFrameModbusReadout::buildTop()
{
  btnConnectModbus = NamedButton(QStringLiteral("Подключить"), QStringLiteral("btnConnectModbus"), this, {10, 8, 120, 28});
  btnConnModbus = NamedButton(QStringLiteral("Соединить"), QStringLiteral("btnConnModbus"), this, {136, 8, 110, 28});
  btnDisConnModbus = NamedButton(QStringLiteral("Разъединить"), QStringLiteral("btnDisConnModbus"), this, {252, 8, 110, 28});
  btn3 = NamedButton(QStringLiteral("Настройки порта"), QStringLiteral("btn3"), this, {368, 8, 140, 28});
  btnFastSaveOpt = NamedButton(QStringLiteral("Сохранить"), QStringLiteral("btnFastSaveOpt"), this, {514, 8, 100, 28});
  btnFastSaveOpt->hide();
  // The editor's enabled flag is the on/off state that btn3Click toggles, so it has to start
  // disabled, in step with the hidden "Сохранить" button.
  ValueListEditorModbus = Named(new common::TValueListEditor(this), QStringLiteral("ValueListEditorModbus"));
  ValueListEditorModbus->setGeometry(620, 4, 250, 84);
  for (const QString &key : {QStringLiteral("Номер"), QStringLiteral("Скорость"), QStringLiteral("Формат")})
    ValueListEditorModbus->InsertRow(key, QString());
  ValueListEditorModbus->setEnabled(false);
  ValueListEditorModbus->hide();
  btnModbusReadyPrm = NamedButton(QStringLiteral("Наборы   >>"), QStringLiteral("btnModbusReadyPrm"), this, {10, 44, 150, 26});
  btnModbusReadingArchive = NamedButton(QStringLiteral("Архивы    >>"), QStringLiteral("btnModbusReadingArchive"), this, {166, 44, 150, 26});
  btnModbusViewOnline =
      NamedButton(QStringLiteral("Просмотр онлайн   >>"), QStringLiteral("btnModbusViewOnline"), this, {322, 44, 170, 26});
  // These three buttons open the same panels as the ">>" buttons and share their slots, but they
  // are the ones enablePanelButtons locks during a connection.
  pnlsldngvmdfrmspntdTamplateRead =
      NamedButton(QStringLiteral("Наборы"), QStringLiteral("pnlsldngvmdfrmspntdTamplateRead"), this, {880, 8, 134, 24});
  pnlsldngvmdfrmspntdArchivaRead =
      NamedButton(QStringLiteral("Архивы"), QStringLiteral("pnlsldngvmdfrmspntdArchivaRead"), this, {880, 36, 134, 24});
  pnlsldngvmdfrmspntdValueRead =
      NamedButton(QStringLiteral("Онлайн"), QStringLiteral("pnlsldngvmdfrmspntdValueRead"), this, {880, 64, 134, 24});
  cbb_Log = Named(new QComboBox(this), QStringLiteral("cbb_Log"));
  cbb_Log->setGeometry(10, 630, 1004, 26);

  connect(btnConnectModbus, &QPushButton::clicked, this, &TFrameModbusReadout::btnConnectModbusClick);
  connect(btnConnModbus, &QPushButton::clicked, this, &TFrameModbusReadout::btnConnModbusClick);
  connect(btnDisConnModbus, &QPushButton::clicked, this, &TFrameModbusReadout::btnDisConnModbusClick);
  connect(btnFastSaveOpt, &QPushButton::clicked, this, &TFrameModbusReadout::btnFastSaveOptClick);
  connect(btn3, &QPushButton::clicked, this, &TFrameModbusReadout::btn3Click);
  connect(btnModbusReadyPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusReadyPrmClick);
  connect(pnlsldngvmdfrmspntdTamplateRead, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusReadyPrmClick);
  connect(btnModbusReadingArchive, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusReadingArchiveClick);
  connect(pnlsldngvmdfrmspntdArchivaRead, &QPushButton::clicked, this,
          &TFrameModbusReadout::btnModbusReadingArchiveClick);
  connect(btnModbusViewOnline, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusViewOnlineClick);
  connect(pnlsldngvmdfrmspntdValueRead, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusViewOnlineClick);
}

// Lays out the parameter set panel and wires it. Its list, grid and buttons are the ones the
// periodic, daily and write modes work on.
void TFrameModbusReadout::buildParam()
{
  pnlsldngvmdParam = Named(new QFrame(this), QStringLiteral("pnlsldngvmdParam"));
  pnlsldngvmdParam->setGeometry(0, 92, 1024, 534);
  QFrame *p = pnlsldngvmdParam;
  vledModbusReadyToOrderVirtArc =
      setList(p, "vledModbusReadyToOrderVirtArc", QStringLiteral("Выбор набора для чтения"), {10, 4, 300, 150});
  vledModbusReadyToOrderListPrm =
      setList(p, "vledModbusReadyToOrderListPrm", QStringLiteral("Наборы из файла"), {10, 160, 300, 110});
  auto *period = new QLabel(QStringLiteral("Период опроса, мин"), p);
  period->setGeometry(320, 6, 140, 22);
  cbbPeriodModbus = Named(new QComboBox(p), QStringLiteral("cbbPeriodModbus"));
  cbbPeriodModbus->setGeometry(462, 4, 70, 24);
  cbbPeriodModbus->addItem(kNoPeriod);
  // After "нет" at index 0, index i stands for i * 5 minutes: index 1 is 5 and index 12 is 60.
  // cbbPeriodModbusChange computes the delay from the index, so a change of the step or the order
  // must be made there too.
  for (int m = 5; m <= 60; m += 5)
    cbbPeriodModbus->addItem(QString::number(m));
  btnModbusReadAlwaysListPrm = NamedButton(QStringLiteral("Старт"), QStringLiteral("btnModbusReadAlwaysListPrm"), p, {540, 4, 90, 26});
  btnModbusReadSingleListPrm = NamedButton(QStringLiteral("Стоп"), QStringLiteral("btnModbusReadSingleListPrm"), p, {636, 4, 90, 26});
  btnModbusReadAlwaysListPrm->setEnabled(false);
  // An enabled "Стоп" means that a periodic run is on; stopReadings and runPass read it that way.
  // It must therefore start disabled.
  btnModbusReadSingleListPrm->setEnabled(false);
  chkAutoScroll = Named(new QCheckBox(QStringLiteral("Автопрокрутка"), p), QStringLiteral("chkAutoScroll"));
  chkAutoScroll->setGeometry(734, 6, 130, 22);
  chkWriteNaborToDevice =
      Named(new QCheckBox(QStringLiteral("Записать набор в устройство"), p), QStringLiteral("chkWriteNaborToDevice"));
  chkWriteNaborToDevice->setGeometry(320, 36, 240, 22);
  btnModbusEditListPrm = NamedButton(QStringLiteral("Редактировать"), QStringLiteral("btnModbusEditListPrm"), p, {566, 34, 120, 26});
  btnLis200EditListPrm = NamedButton(QStringLiteral("Наборы"), QStringLiteral("btnLis200EditListPrm"), p, {692, 34, 90, 26});
  btnModbusShowListPrm = NamedButton(QStringLiteral("Показать"), QStringLiteral("btnModbusShowListPrm"), p, {788, 34, 90, 26});
  btnModbusInDB = NamedButton(QStringLiteral("В БД"), QStringLiteral("btnModbusInDB"), p, {320, 64, 80, 26});
  btnModbusInFile = NamedButton(QStringLiteral("В файл"), QStringLiteral("btnModbusInFile"), p, {406, 64, 80, 26});
  btnSaveParamInFile = NamedButton(QStringLiteral("Сохранить в файл"), QStringLiteral("btnSaveParamInFile"), p, {492, 64, 150, 26});
  auto *daily = new QLabel(QStringLiteral("Ежедневное чтение набора"), p);
  daily->setGeometry(320, 98, 220, 22);
  btnModbusActivateSelectedVirtArchive =
      NamedButton(QStringLiteral("Активировать"), QStringLiteral("btnModbusActivateSelectedVirtArchive"), p, {320, 122, 120, 26});
  btnModbusDeActivateSelectedVirtArchive =
      NamedButton(QStringLiteral("Деактивировать"), QStringLiteral("btnModbusDeActivateSelectedVirtArchive"), p, {446, 122, 130, 26});
  btnModbusEditSelectedVirtArchive =
      NamedButton(QStringLiteral("Редактировать"), QStringLiteral("btnModbusEditSelectedVirtArchive"), p, {582, 122, 120, 26});
  btnModbusShowSelectedArchive =
      NamedButton(QStringLiteral("Показать"), QStringLiteral("btnModbusShowSelectedArchive"), p, {708, 122, 90, 26});
  btnModbusActivateSelectedVirtArchive->setEnabled(false);
  btnModbusDeActivateSelectedVirtArchive->setEnabled(false);
  // The hidden editor is only storage: it keeps the moment of the next daily reading, which
  // TimerForReadArcModbusTimer compares with the clock.
  DataTimeToReadModbus = Named(new QDateTimeEdit(p), QStringLiteral("DataTimeToReadModbus"));
  DataTimeToReadModbus->hide();
  pbModbusComData2 = Named(new QProgressBar(p), QStringLiteral("pbModbusComData2"));
  pbModbusComData2->setGeometry(320, 156, 560, 20);
  pbModbusComData2->setTextVisible(false);
  new TMyProgressBarPanel(TMyProgressBarPanel::Kind::ModbusParam, pbModbusComData2, p);
  sgModbusViewOnlineMini = grid(p, "sgModbusViewOnlineMini", kSetGridColumns, kSetGridRows, {10, 276, 1004, 254});

  // Qt counts table rows from 0, while the list's Keys and SetValueOfRow are used with rows from
  // 1, hence the + 1.
  connect(vledModbusReadyToOrderVirtArc, &QTableWidget::cellClicked, this,
          [this](int row, int) { vledModbusReadyToOrderVirtArcClick(row + 1); });
  connect(vledModbusReadyToOrderListPrm, &QTableWidget::cellClicked, this,
          [this](int row, int) { vledModbusReadyToOrderListPrmClick(row + 1); });
  // The activated signal comes only from the user's choice, not from setCurrentIndex. It also
  // comes when the same item is picked again, which restarts the wait for that period.
  connect(cbbPeriodModbus, &QComboBox::activated, this, &TFrameModbusReadout::cbbPeriodModbusChange);
  connect(btnModbusReadAlwaysListPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusReadAlwaysListPrmClick);
  connect(btnModbusReadSingleListPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusReadSingleListPrmClick);
  connect(btnModbusActivateSelectedVirtArchive, &QPushButton::clicked, this,
          &TFrameModbusReadout::btnModbusActivateSelectedVirtArchiveClick);
  connect(btnModbusDeActivateSelectedVirtArchive, &QPushButton::clicked, this,
          &TFrameModbusReadout::btnModbusDeActivateSelectedVirtArchiveClick);
  // The slot may untick the box itself. With clicked, unlike toggled, that does not call the slot
  // a second time.
  connect(chkWriteNaborToDevice, &QCheckBox::clicked, this, &TFrameModbusReadout::chkWriteNaborToDeviceClick);
  connect(btnModbusEditListPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusEditListPrmClick);
  connect(btnLis200EditListPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusEditListPrmClick);
  connect(btnModbusEditSelectedVirtArchive, &QPushButton::clicked, this,
          &TFrameModbusReadout::btnModbusEditSelectedVirtArchiveClick);
  connect(btnModbusShowListPrm, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusShowClick);
  connect(btnModbusShowSelectedArchive, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusShowClick);
  // These two buttons only set the destination flag in the context; neither writes data itself.
  connect(btnModbusInDB, &QPushButton::clicked, this, [this] { m_ctx.SaveInFile = false; });
  connect(btnModbusInFile, &QPushButton::clicked, this, [this] { m_ctx.SaveInFile = true; });
  connect(btnSaveParamInFile, &QPushButton::clicked, this, &TFrameModbusReadout::btnSaveParamInFileClick);
}

void TFrameModbusReadout::buildArchive()
{
  pnlsldngvmdArchive = Named(new QFrame(this), QStringLiteral("pnlsldngvmdArchive"));
  pnlsldngvmdArchive->setGeometry(0, 92, 1024, 534);
  CheckBox1 = Named(new QCheckBox(QStringLiteral("Интервальный архив"), pnlsldngvmdArchive), QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(10, 10, 220, 24);
  lbl1 = Named(new QLabel(QStringLiteral("Нет архивов для чтения по Modbus"), pnlsldngvmdArchive), QStringLiteral("lbl1"));
  lbl1->setGeometry(10, 40, 400, 24);
  // Hidden until btnConnModbusClick, which shows either this label or the interval archive box,
  // depending on boolQS.
  lbl1->hide();
  pbModbusArchive2 = Named(new QProgressBar(pnlsldngvmdArchive), QStringLiteral("pbModbusArchive2"));
  pbModbusArchive2->setGeometry(10, 72, 560, 20);
  pbModbusArchive2->setTextVisible(false);
  new TMyProgressBarPanel(TMyProgressBarPanel::Kind::ModbusArc, pbModbusArchive2, pnlsldngvmdArchive);
  connect(CheckBox1, &QCheckBox::clicked, this, &TFrameModbusReadout::CheckBox1Click);
  // The toggled signal also follows changes made by code. When the user ticks the box and
  // CheckBox1Click takes the tick back, the context first gets true and then false, so it ends in
  // step with the box.
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { m_ctx.CheckBox1 = on; });
}

void TFrameModbusReadout::buildOnline()
{
  pnlsldngvmdOnline = Named(new QFrame(this), QStringLiteral("pnlsldngvmdOnline"));
  pnlsldngvmdOnline->setGeometry(0, 92, 1024, 534);
  QFrame *p = pnlsldngvmdOnline;
  cbb1 = Named(new QComboBox(p), QStringLiteral("cbb1"));
  cbb1->setGeometry(10, 4, 400, 24);
  btnOpenFull = NamedButton(QStringLiteral("Во весь экран"), QStringLiteral("btnOpenFull"), p, {420, 4, 130, 24});
  // The view takes ownership of the chart, so the chart needs no delete and no parent of its own.
  chtModbus = Named(new QChartView(new QChart, p), QStringLiteral("chtModbus"));
  chtModbus->setGeometry(10, 32, 1004, 250);
  sgModbusViewOnline = grid(p, "sgModbusViewOnline", kOnlineGridColumns, kSetGridRows, {10, 288, 1004, 242});
  connect(cbb1, &QComboBox::activated, this, &TFrameModbusReadout::cbb1Change);
  connect(btnOpenFull, &QPushButton::clicked, this, &TFrameModbusReadout::btnModbusViewOnlineClick);
}

// Index 0 is the sets, 1 the archive and 2 the online view. The panels lie on the same rectangle,
// so the two not chosen have to be hidden; any other index would hide all three.
void TFrameModbusReadout::showPanel(int index)
{
  QFrame *panels[] = {pnlsldngvmdParam, pnlsldngvmdArchive, pnlsldngvmdOnline};
  for (int i = 0; i < 3; ++i)
    panels[i]->setVisible(i == index);
}

// isHidden reads the panel's own flag. isVisible would be false for all of them while the page
// itself is not on screen, and the answer would then be wrong.
int TFrameModbusReadout::shownPanel() const
{
  if (!pnlsldngvmdParam->isHidden())
    return 0;
  return pnlsldngvmdArchive->isHidden() ? 2 : 1;
}

// With the showMessage hook set no dialog opens, so a caller can take the texts without a modal
// box blocking it.
void TFrameModbusReadout::message(const QString &text)
{
  if (showMessage)
    showMessage(text);
  else
    common::MessageDlgCenter(text, common::MsgDlgType::Warning, QMessageBox::Ok);
}

// Without a provider the answer is an empty string, which CheckBox1Click treats as "not an
// archive".
QString TFrameModbusReadout::connectionRow(int row) const
{
  return connectionRows ? connectionRows->connectionRow(row) : QString();
}

void TFrameModbusReadout::mousePressEvent(QMouseEvent *event)
{
  btnInfoMouseDown(event->button());
  TReaderFrame::mousePressEvent(event);
}

// Menus close on the left button only, while the status bar collapses on any button. Both hooks
// may be unset.
void TFrameModbusReadout::btnInfoMouseDown(Qt::MouseButton button)
{
  if (button == Qt::LeftButton && closeOpenMenus)
    closeOpenMenus();
  if (collapseStatusBar)
    collapseStatusBar();
}

// --- connection -----------------------------------------------------------------------------------------

void TFrameModbusReadout::btnConnectModbusClick()
{
  // The button is a toggle on EnableConnectModbus. Since the connecting call further down returns
  // only after the job, a click that disconnects normally arrives while the first click is still
  // inside that call.
  if (m_ctx.EnableConnectModbus) {
    // The timers stop before the link is given up, so no tick can start a new pass on a connection
    // that is closing.
    stopReadings();
    m_page.btnConnectModbusClick();
    btnConnectModbus->setText(QStringLiteral("Подключить"));
    return;
  }
  if (mainPanelsEnabled)
    mainPanelsEnabled(false);
  if (collapseStatusBar)
    collapseStatusBar();
  // Takes over the period already chosen in the box: "нет" stops the periodic timer, any other
  // item starts it and counts the wait from this moment.
  cbbPeriodModbusChange();
  switch (shownPanel()) {
  case 0:
    enablePanelButtons(true, false, true);
    break;
  case 1:
    enablePanelButtons(false, true, true);
    // The poll's position is reset before the job starts, so that an archive read-out does not
    // continue from what the previous connection left in these fields.
    m_ctx.modbusPoll().numaddr = 0;
    m_ctx.modbusPoll().perviiraz = false;
    break;
  default:
    break;
  }
  m_ctx.CheckBox1 = CheckBox1->isChecked();
  btnConnectModbus->setText(QStringLiteral("Отключить"));
  // Opens the connection and returns when the job has ended.
  m_page.btnConnectModbusClick();
  if (m_ctx.EnableConnectModbus) {
    // The job ended by itself (the port, the device): the connection is closed.
    m_ctx.EnableConnectModbus = false;
    // Besides stopping the timers, this gives the main window back the panels that were disabled
    // before connecting. Without it they would stay locked after a broken link.
    stopReadings();
  }
  btnConnectModbus->setText(QStringLiteral("Подключить"));
}

// Ends whichever run is on, judged by its enabled stop button, and then locks the start buttons.
// The order matters: the two handlers enable "Старт" and "Активировать" again, so disabling them
// first would have no lasting effect.
void TFrameModbusReadout::stopReadings()
{
  if (btnModbusReadSingleListPrm->isEnabled())
    btnModbusReadSingleListPrmClick();
  if (btnModbusDeActivateSelectedVirtArchive->isEnabled())
    btnModbusDeActivateSelectedVirtArchiveClick();
  btnModbusReadAlwaysListPrm->setEnabled(false);
  btnModbusActivateSelectedVirtArchive->setEnabled(false);
  if (mainPanelsEnabled)
    mainPanelsEnabled(true);
}

// Locks or frees the panel buttons for the time of a job. The arguments come in the order sets,
// archives, online, which differs from the order of the lines below.
void TFrameModbusReadout::enablePanelButtons(bool sets, bool archives, bool online)
{
  pnlsldngvmdfrmspntdArchivaRead->setEnabled(archives);
  pnlsldngvmdfrmspntdTamplateRead->setEnabled(sets);
  pnlsldngvmdfrmspntdValueRead->setEnabled(online);
}

void TFrameModbusReadout::btnConnModbusClick()
{
  // For a boolQS device the label saying there are no archives over Modbus takes the place of the
  // interval archive box.
  CheckBox1->setVisible(!m_ctx.boolQS);
  lbl1->setVisible(m_ctx.boolQS);
  if (btnConnectClick)
    btnConnectClick();
  // Comes after the hook, so the release refers to the connection job that the hook has just run.
  m_page.ReleaseAfterJob();
}

void TFrameModbusReadout::btnDisConnModbusClick()
{
  // Ends the running job whatever the device; its records go once it has ended.
  m_ctx.gbo_UsrCancel = true;
  m_ctx.gre_Settings.min_CurrentSession = 0;
  m_ctx.gin_PressNumberArc = 0;
  m_page.releaseRecordsAfterJob(true);
  // With a link in the context the release is left to the end of the job, as requested above; only
  // without one is it asked for directly.
  if (!m_ctx.modbusLink)
    m_page.ReleaseAfterJob();
}

// Saves the connection settings and then copies them into the reader's state. Without a database
// or the connection rows it does nothing and says nothing.
void TFrameModbusReadout::btnFastSaveOptClick()
{
  if (!database || !connectionRows)
    return;
  QuickReadDeviceData device;
  device.number = m_ctx.NumberDevice;
  try {
    FastSaveModbusConnectOptions(*database, m_ctx, device, *connectionRows);
  } catch (const std::exception &e) {
    message(QString::fromUtf8(e.what()));
    // Leaving here keeps the state unchanged after a failed save, so it does not show settings the
    // database never received.
    return;
  }
  // The state also stays as it was when the context reports that the gateway was not found in the
  // database.
  if (state && !m_ctx.bTheGatewayNotFoundInDB) {
    ReaderState &st = *state;
    KeepConnectionFields(st, device);
    st.ProtocolDev = device.ProtocolDev;
  }
}

// Turns editing of the connection values on and off; the save button is visible only while editing
// is on.
void TFrameModbusReadout::btn3Click()
{
  const bool on = !ValueListEditorModbus->isEnabled();
  ValueListEditorModbus->setEnabled(on);
  btnFastSaveOpt->setVisible(on);
}

// The user's click does not decide the tick: the box is set again from connection row 4. "Архив"
// with spaces around it ticks it; any other text, or no provider, unticks it.
void TFrameModbusReadout::CheckBox1Click()
{
  CheckBox1->setChecked(connectionRow(4).trimmed() == QStringLiteral("Архив"));
}

// Opens the archive panel and clears readNabor, the flag btnModbusReadyPrmClick sets for the sets.
void TFrameModbusReadout::btnModbusReadingArchiveClick()
{
  showPanel(1);
  m_ctx.readNabor = false;
}

// Unlike the other two panel slots this one leaves readNabor alone, so looking at the online view
// does not change what is being read.
void TFrameModbusReadout::btnModbusViewOnlineClick() { showPanel(2); }

// --- parameter sets -------------------------------------------------------------------------------------

void TFrameModbusReadout::btnModbusReadyPrmClick()
{
  showPanel(0);
  if (setResultsTitle)
    setResultsTitle(QString());
  vledModbusReadyToOrderListPrm->ClearRows();
  m_ctx.readNabor = true;
  // The list is refilled only without a connection. Refilling drops the rows with their state
  // marks, and a run in progress still needs its row for setListState.
  if (!m_ctx.EnableConnectModbus && database) {
    fillVirtualArchiveList(ModbusSetNames(*database, ModbusSetKey(m_ctx.ProtocolDev, m_ctx.TypeDevice, m_ctx.boolQS)));
  }
  // The list is disabled while a run is on, and a disabled widget cannot take the focus.
  if (vledModbusReadyToOrderVirtArc->isEnabled())
    vledModbusReadyToOrderVirtArc->setFocus();
}

// Replaces the list of sets; the new rows start with an empty state. An empty list of names simply
// leaves the list empty.
void TFrameModbusReadout::fillVirtualArchiveList(const QStringList &virtualArchives)
{
  vledModbusReadyToOrderVirtArc->ClearRows();
  for (const QString &name : virtualArchives)
    vledModbusReadyToOrderVirtArc->InsertRow(name, QString());
}

void TFrameModbusReadout::setFileSets(const QStringList &names)
{
  vledModbusReadyToOrderListPrm->ClearRows();
  for (const QString &name : names)
    vledModbusReadyToOrderListPrm->InsertRow(name, QString());
}

// Removes the cells' contents but keeps the number of rows and columns. The names in row 0 go as
// well, so a caller that still needs them calls fillHeaders afterwards.
void TFrameModbusReadout::clearGrid(QTableWidget *g)
{
  g->clearContents();
}

// Widens the columns to their longest text plus 5 pixels, never below the default width plus 5.
// With a default of 100, a longest text of 130 gives 135 and an empty column gives 105. It walks
// through the whole grid, so it is called after a pass, not for single cells.
void TFrameModbusReadout::fitColumns(QTableWidget *g)
{
  const QFontMetrics metrics(g->font());
  const int base = g->horizontalHeader()->defaultSectionSize();
  for (int c = 0; c < g->columnCount(); ++c) {
    int widest = base;
    for (int r = 0; r < g->rowCount(); ++r)
      if (const QTableWidgetItem *item = g->item(r, c); item && !item->text().isEmpty())
        widest = std::max(widest, metrics.horizontalAdvance(item->text()));
    g->setColumnWidth(c, widest + 5);
  }
}

void TFrameModbusReadout::fillHeaders()
{
  // In write mode the time column goes: column c shows parameter c + 1.
  const int shift = chkWriteNaborToDevice->isChecked() ? 1 : 0;
  // Entry 0 of the list belongs to the time column. For the entries time, A, B the normal row 0
  // reads time, A, B, and in write mode A, B and then a blank. Columns past the end of the list
  // are emptied, so no names of a longer earlier set remain.
  const QStringList &list = m_pass->ListParamModbus;
  for (QTableWidget *g : {sgModbusViewOnlineMini, sgModbusViewOnline}) {
    readout::TableGrid cells(g);
    for (int c = 0; c < g->columnCount(); ++c)
      cells.setCell(0, c, c + shift < list.size() ? list.at(c + shift) : QString());
    fitColumns(g);
  }
}

// Makes the clicked database set the current one: it loads the names, empties both grids, writes
// the new headers and moves the "Выбран" mark. The list has to be loaded before fillHeaders, which
// reads it.
void TFrameModbusReadout::vledModbusReadyToOrderVirtArcClick(int row)
{
  m_ctx.numrow = 0;
  // In spite of its name numcol is used as a grid row. Row 1 is the first one under the names, so
  // a new set starts there.
  m_ctx.numcol = 1;
  const QString name = vledModbusReadyToOrderVirtArc->Keys(row);
  m_pass->NameNabor = name;
  m_pass->ListParamModbus = database ? ModbusDatabaseSet(*database, name) : QStringList();
  // Without a database, or for a set with no parameters, the pass goes back to its own initial
  // list instead of keeping an empty one.
  if (m_pass->ListParamModbus.isEmpty())
    m_pass->resetList();
  clearGrid(sgModbusViewOnlineMini);
  clearGrid(sgModbusViewOnline);
  fillHeaders();
  // Clearing the other rows first leaves the mark on one set at most.
  for (int r = 1; r <= vledModbusReadyToOrderVirtArc->RowCount(); ++r)
    vledModbusReadyToOrderVirtArc->SetValueOfRow(r, QString());
  if (row >= 1 && row <= vledModbusReadyToOrderVirtArc->RowCount())
    vledModbusReadyToOrderVirtArc->SetValueOfRow(row, kChosen);
}

// Takes a set from the ini file instead of the database. Only the pass gets the new names here;
// the grids and the row marks stay as they are.
void TFrameModbusReadout::vledModbusReadyToOrderListPrmClick(int row)
{
  const QString name = vledModbusReadyToOrderListPrm->Keys(row);
  if (setResultsTitle)
    setResultsTitle(name);
  m_pass->NameNabor = name;
  // The file name is appended without a separator, so the folder has to end with one. The state's
  // path serves only when programFolder is empty.
  const QString folder = programFolder.isEmpty() && state ? state->gst_Path : programFolder;
  m_pass->ListParamModbus = ModbusFileSet(folder + QStringLiteral("NaborParam.ini"), name);
}

// Writes to the list's current row, not to a row looked up by set name. The runs disable the list,
// so the user cannot move the row between "Да" and "Нет". With no current row the number is 0 and
// nothing is written.
void TFrameModbusReadout::setListState(const QString &value)
{
  const int row = vledModbusReadyToOrderVirtArc->currentRow() + 1;
  if (row >= 1 && row <= vledModbusReadyToOrderVirtArc->RowCount())
    vledModbusReadyToOrderVirtArc->SetValueOfRow(row, value);
}

// Looks at the first reading row only: the cells in columns 1 and 2 must both have text. Column 0
// is not looked at.
bool TFrameModbusReadout::gridHoldsReading(QTableWidget *g) const
{
  const readout::TableGrid cells(g);
  return !cells.cell(1, 1).isEmpty() && !cells.cell(1, 2).isEmpty();
}

// Runs one pass, shared by the periodic and the daily timer. A std::exception ends in the log,
// because it must not leave a Qt slot and a message box would halt unattended reading. The timers
// go on, so the next due time tries again.
void TFrameModbusReadout::runPass()
{
  try {
    // The database pointer can be set on the page after construction, so it is handed over before
    // each pass.
    m_pass->database = database;
    m_pass->ModbusReadSingleListPrm();
    fitColumns(sgModbusViewOnlineMini);
    fitColumns(sgModbusViewOnline);
    // "Старт" comes back only if no periodic run is on, that is, if "Стоп" is disabled.
    btnModbusReadAlwaysListPrm->setEnabled(!btnModbusReadSingleListPrm->isEnabled());
  } catch (const std::exception &e) {
    readout::Write2LogModbus(m_ctx, m_ctx.gst_LogFile, readout::kLogError, QString::fromUtf8(e.what()));
  }
}

void TFrameModbusReadout::btnModbusReadAlwaysListPrmClick()
{
  const readout::TableGrid cells(sgModbusViewOnlineMini);
  // An empty second header cell is taken to mean that no set has been chosen.
  if (cells.cell(0, 1).isEmpty()) {
    message(QStringLiteral("Не выбран набор параметров! Выберите набор, нажав на ячейку перед названием набора, или "
                           "создайте набор!"));
    return;
  }
  enablePanelButtons(true, false, true);
  // Periodic and daily reading exclude each other: starting one disables the start button of the
  // other.
  btnModbusActivateSelectedVirtArchive->setEnabled(false);
  for (QTableWidget *g : {sgModbusViewOnlineMini, sgModbusViewOnline})
    if (QTableWidgetItem *item = g->item(1, 0))
      g->scrollToItem(item);
  if (cbbPeriodModbus->currentText() != kNoPeriod) {
    m_delay = Lis200SetStartPeriodMs(cbbPeriodModbus->currentText().toInt());
    // Puts the start one full delay back, so the first pass does not wait a whole period. For a
    // delay d the elapsed time is exactly d now, which is not yet enough, and about d + 1000 ms at
    // the next tick, which is.
    m_startTime = m_ctx.clock->nowMs() - m_delay;
  }
  if (chkWriteNaborToDevice->isChecked()) {
    // Every parameter shown needs its value in row 1.
    for (int c = 0; c < sgModbusViewOnlineMini->columnCount(); ++c)
      if (!cells.cell(0, c).isEmpty() && cells.cell(1, c).trimmed().isEmpty()) {
        message(QStringLiteral("Не все записываемые параметры заполнены в ячейках таблицы. Заполните недостающие!"));
        return;
      }
    const QStringList skipped = m_pass->WriteSet(cells);
    if (!skipped.isEmpty())
      message(QStringLiteral("Не записаны параметры (запись не предусмотрена или значение неверно):\n") +
              skipped.join(u'\n'));
    // Writing is a single action: the timer is not started and the buttons do not switch to the
    // running state.
    return;
  }
  TimerForReadModbus->start();
  setListState(kYes);
  btnModbusReadSingleListPrm->setEnabled(true);
  btnModbusReadAlwaysListPrm->setEnabled(false);
  vledModbusReadyToOrderVirtArc->setEnabled(false);
  // Readings left from an earlier run are removed so that the new ones start again in row 1.
  // btnModbusShowClick leaves the list's entries blank, and loading the set again brings the names
  // back for fillHeaders.
  if (gridHoldsReading(sgModbusViewOnlineMini) || gridHoldsReading(sgModbusViewOnline)) {
    clearGrid(sgModbusViewOnlineMini);
    clearGrid(sgModbusViewOnline);
    m_ctx.numcol = 1;
    if (!m_pass->NameNabor.isEmpty() && database)
      m_pass->ListParamModbus = ModbusDatabaseSet(*database, m_pass->NameNabor);
    fillHeaders();
  }
}

// Stops the periodic run and frees the list and the daily reading again.
void TFrameModbusReadout::btnModbusReadSingleListPrmClick()
{
  btnModbusActivateSelectedVirtArchive->setEnabled(true);
  TimerForReadModbus->stop();
  setListState(kNo);
  btnModbusReadSingleListPrm->setEnabled(false);
  // If a pass is still under way, "Старт" stays disabled so a second run cannot begin on top of
  // it. runPass enables it when the pass ends normally, since "Стоп" is off by then.
  btnModbusReadAlwaysListPrm->setEnabled(!m_periodicBusy);
  vledModbusReadyToOrderVirtArc->setEnabled(true);
}

void TFrameModbusReadout::cbbPeriodModbusChange()
{
  const int item = cbbPeriodModbus->currentIndex();
  if (item <= 0) {
    TimerForReadModbus->stop();
    return;
  }
  // Index 3, shown as 15, gives 3 * 5 * 60000 = 900000 ms. Counting starts now, so the first pass
  // comes after a full period, unlike after "Старт".
  m_delay = qint64(item) * 5 * 60000;
  TimerForReadModbus->start();
  m_startTime = m_ctx.clock->nowMs();
}

// Starts a pass once more than m_delay has gone by since m_startTime. The busy flag is needed
// because a pass that lets events through would otherwise be entered again by the next tick.
void TFrameModbusReadout::TimerForReadModbusTimer()
{
  if (m_periodicBusy || m_ctx.clock->nowMs() - m_startTime <= m_delay)
    return;
  m_periodicBusy = true;
  // The flag is reset by a destructor, so it also falls when something below throws. Left set, it
  // would stop periodic reading for good.
  struct ClearBusy {
    bool &busy;
    ~ClearBusy() { busy = false; }
  } clearBusy{m_periodicBusy};
  runPass();
  AddSeriesInChartModbus();
  // The wait is counted from the end of the pass, so a pass longer than the period is still
  // followed by a full pause.
  m_startTime = m_ctx.clock->nowMs();
  // Keeps the latest rows in sight once the grid has filled a little: with numcol at 11 both grids
  // start from row 7.
  if (chkAutoScroll->isChecked() && m_ctx.numcol > 10)
    for (readout::TableGrid *g : {m_gridMini.get(), m_gridOnline.get()})
      g->setTopRow(m_ctx.numcol - 4);
}

// Turns on the daily reading of the selected set at the time stored with it. Midnight stays the
// time when there is no row, no database or no readable value.
void TFrameModbusReadout::btnModbusActivateSelectedVirtArchiveClick()
{
  enablePanelButtons(true, false, true);
  btnModbusReadAlwaysListPrm->setEnabled(false);
  for (QTableWidget *g : {sgModbusViewOnlineMini, sgModbusViewOnline})
    if (gridHoldsReading(g)) {
      clearGrid(g);
      m_ctx.numcol = 1;
    }
  QTime at(0, 0);
  const int row = vledModbusReadyToOrderVirtArc->currentRow() + 1;
  const QString name = row >= 1 ? vledModbusReadyToOrderVirtArc->Keys(row) : QString();
  if (!name.isEmpty() && database) {
    // PERIOD may arrive as a time, a date with time, or text. For text the formats are tried in
    // turn: "06:30" fails the two with seconds and matches HH:mm. An empty or unreadable value
    // leaves 00:00.
    const QVariant period = common::GetQueryAloneFieldValue(
        *database, QStringLiteral("SELECT PERIOD FROM Group_Param_name where Name = :p3"), QVariantList{name}, QVariant());
    const QString text = period.toString().trimmed();
    if (period.typeId() == QMetaType::QTime)
      at = period.toTime();
    else if (period.typeId() == QMetaType::QDateTime)
      at = period.toDateTime().time();
    else
      for (const QString &format : {QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"), QStringLiteral("HH:mm"),
                                  QStringLiteral("H:mm")})
      if (const QTime t = QTime::fromString(text, format); t.isValid()) {
        at = t;
        break;
      }
  }
  setListState(kYes);
  TimerForReadArcModbus->start();
  // The date is always today. If the hour has already passed, the next tick reads at once:
  // activated at 10:00 for 06:30, it reads within about a second and then waits for 06:30
  // tomorrow.
  DataTimeToReadModbus->setDateTime(QDateTime(m_ctx.now().date(), at));
  btnModbusActivateSelectedVirtArchive->setEnabled(false);
  btnModbusDeActivateSelectedVirtArchive->setEnabled(true);
  vledModbusReadyToOrderVirtArc->setEnabled(false);
}

void TFrameModbusReadout::TimerForReadArcModbusTimer()
{
  if (m_ctx.now() <= DataTimeToReadModbus->dateTime())
    return;
  // The due time moves on a day before the pass runs. Ticks that arrive during a long pass then
  // find it in the future and return; moved afterwards, it would let them start the same reading
  // again.
  DataTimeToReadModbus->setDateTime(DataTimeToReadModbus->dateTime().addSecs(24 * 3600));
  runPass();
}

// The counterpart of the activation: it frees the list and allows periodic reading again.
// stopReadings calls it too and disables both start buttons afterwards.
void TFrameModbusReadout::btnModbusDeActivateSelectedVirtArchiveClick()
{
  btnModbusReadAlwaysListPrm->setEnabled(true);
  setListState(kNo);
  TimerForReadArcModbus->stop();
  btnModbusActivateSelectedVirtArchive->setEnabled(true);
  btnModbusDeActivateSelectedVirtArchive->setEnabled(false);
  vledModbusReadyToOrderVirtArc->setEnabled(true);
}

void TFrameModbusReadout::chkWriteNaborToDeviceClick()
{
  const readout::TableGrid cells(sgModbusViewOnlineMini);
  // With no name in the first header cell there is nothing to write, so the tick is taken back and
  // the grid stays untouched.
  if (chkWriteNaborToDevice->isChecked() && cells.cell(0, 0).isEmpty()) {
    chkWriteNaborToDevice->setChecked(false);
    return;
  }
  const bool write = chkWriteNaborToDevice->isChecked();
  sgModbusViewOnlineMini->clearContents();
  // Write mode needs two rows, the names and the values to be typed in. Leaving it restores the
  // full height and makes the grid read-only again.
  sgModbusViewOnlineMini->setRowCount(write ? 2 : kSetGridRows);
  sgModbusViewOnlineMini->setEditTriggers(write ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  // Needed after the clearing above, which removed the names, and because the shift of the columns
  // depends on the new tick.
  fillHeaders();
}

// Opens the set editor with the key for the kind of device. The device name goes along only while
// the quick read-out panel is expanded; otherwise it is empty.
void TFrameModbusReadout::btnModbusEditListPrmClick()
{
  if (openSetEditor)
    openSetEditor(m_ctx.boolQS ? QStringLiteral("ModbusQS") : QStringLiteral("ModbusEK"),
                  quickReadPanelExpanded && quickReadPanelExpanded() ? m_ctx.nameQS : QString());
}

void TFrameModbusReadout::btnModbusEditSelectedVirtArchiveClick()
{
  if (openSetEditor)
    openSetEditor(m_ctx.ProtocolDev.trimmed(), QString());
}

void TFrameModbusReadout::btnModbusShowClick()
{
  QStringList headers;
  // A reference, not a copy: the loop blanks the pass's own entries while keeping their number.
  // The names have to go into headers first. Until the set is loaded again, fillHeaders shows
  // blanks and the chart finds no series.
  QStringList &list = m_pass->ListParamModbus;
  for (int c = 0; c < list.size(); ++c) {
    headers << list.at(c);
    list[c].clear();
  }
  if (showResults)
    showResults(quickReadPanelExpanded && quickReadPanelExpanded() ? m_ctx.nameQS : QString(), headers);
}

// Saves the small grid as text, the row of names included. An empty file name means the user
// cancelled, and nothing is written.
void TFrameModbusReadout::btnSaveParamInFileClick()
{
  QString file;
  if (chooseSaveFile) {
    file = chooseSaveFile();
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("(*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().constFirst();
  }
  if (file.isEmpty())
    return;
  // The cells are copied into a MemoryGrid, the form handed to SaveStringGrid. Mind the argument
  // order: MemoryGrid takes the column first, TableGrid the row first.
  common::MemoryGrid copy;
  copy.setColumnCount(sgModbusViewOnlineMini->columnCount());
  copy.setRowCount(sgModbusViewOnlineMini->rowCount());
  const readout::TableGrid cells(sgModbusViewOnlineMini);
  for (int r = 0; r < sgModbusViewOnlineMini->rowCount(); ++r)
    for (int c = 0; c < sgModbusViewOnlineMini->columnCount(); ++c)
      copy.setCell(c, r, cells.cell(r, c));
  if (!SaveStringGrid(copy, file))
    message(QStringLiteral("Не удалось записать файл: ") + file);
}

// Rebuilds the chart from the small grid, one series for each named parameter, and then restores
// the user's choice of series.
void TFrameModbusReadout::AddSeriesInChartModbus()
{
  QChart *chart = chtModbus->chart();
  // This also deletes the old series, so no pointer to them may be kept between two calls.
  chart->removeAllSeries();
  // Clearing the box does not emit activated, so m_chartIndex keeps the choice for the end of this
  // method.
  cbb1->clear();
  const QStringList &list = m_pass->ListParamModbus;
  const readout::TableGrid cells(sgModbusViewOnlineMini);
  QList<QLineSeries *> series;
  // Starts at 1 because entry 0 is the time, and stops at the first blank name.
  for (int p = 1; p < list.size() && !list.at(p).isEmpty(); ++p) {
    cbb1->addItem(list.at(p));
    auto *line = new QLineSeries;
    line->setName(list.at(p));
    line->setColor(Qt::red);
    for (int q = 1; q < sgModbusViewOnlineMini->rowCount(); ++q) {
      const QString time = cells.cell(q, 0);
      const QString text = cells.cell(q, p);
      // A line ends at its first row without a time or value; later rows are not drawn even if
      // they are filled.
      if (time.isEmpty() || (p >= 2 && text.isEmpty()))
        break;
      bool ok = false;
      const double y = QString(text).replace(u',', u'.').toDouble(&ok);
      if (!ok)
        break;
      // The horizontal axis is the row number, not the time of the reading.
      line->append(q, y);
    }
    chart->addSeries(line);
    series << line;
  }
  // The axes are made from the series present in the chart, so this has to come after the last one
  // is added.
  chart->createDefaultAxes();
  if (cbb1->count() == 0)
    return;
  // A shorter set may no longer have the remembered index, in which case the first series is
  // chosen. setCurrentIndex does not emit activated, so cbb1Change is called by hand.
  cbb1->setCurrentIndex(m_chartIndex < cbb1->count() ? m_chartIndex : 0);
  cbb1Change();
}

// Shows one series and hides the others. This relies on the box and the chart being filled in the
// same order. With nothing selected the index is -1 and the first series is taken.
void TFrameModbusReadout::cbb1Change()
{
  m_chartIndex = std::max(0, cbb1->currentIndex());
  const QList<QAbstractSeries *> all = chtModbus->chart()->series();
  for (int i = 0; i < all.size(); ++i)
    all[i]->setVisible(i == m_chartIndex);
}

// --- the Modbus report panel ---------------------------------------------------------------------------

void TFrameModbusReadout::bindReportPanel(analysis::gui::TfrModBusReport *panel)
{
  // A null panel unbinds the page: the report handlers test this pointer and return without it.
  frModBusReport = panel;
  if (!panel)
    return;
  panel->SetOnClick(panel->btnRestoreMinMaxDates, this, [this] { btnRestoreMinMaxDatesModbusClick(); });
  panel->SetOnClick(panel->btnShowReport, this, [this] { btnShowReportModbusClick(); });
  panel->SetOnClick(panel->btn2, this, [this] { CancelBtnClick(); });
}

void TFrameModbusReadout::FrameShow()
{
  analysis::gui::TfrModBusReport *panel = frModBusReport;
  const std::optional<TReportDevice> device = reportDevice ? reportDevice() : std::nullopt;
  if (!panel || !device)
    return;
  panel->DayBound = device->dayBoundPr;
  // The first two types are compared without regard to case, the correctors below exactly. A type
  // in neither group leaves the panel's text as it was.
  const QString type = device->type.trimmed();
  const bool qsonic = type.compare(QLatin1String("QSonic"), Qt::CaseInsensitive) == 0;
  if (qsonic || type.compare(QLatin1String("FC1"), Qt::CaseInsensitive) == 0) {
    panel->ShowQSParams(true, qsonic ? QStringLiteral("Данные о звуковых каналах счётчика QSonic. Отчет формируется на "
                                                      "основании считанных данных. ")
                                     : QStringLiteral("Данные о потреблении газа."));
    return;
  }
  // Some models appear with both a Latin and a Cyrillic first letter, because the comparison is
  // exact and the two spellings are different strings.
  static const QStringList correctors{QStringLiteral("EK260"), QStringLiteral("EK270"), QStringLiteral("ЭK270"),
                                      QStringLiteral("ОРН-ЭK22"), QStringLiteral("EK280"), QStringLiteral("EK290")};
  if (correctors.contains(type))
    panel->ShowQSParams(false, QStringLiteral("Данные о расходе газа, с интервалом, равным установленному в корректоре "
                                              "периоду измерения в минутах. Отчёт формируется по интервальному архиву."));
}

void TFrameModbusReadout::btnRestoreMinMaxDatesModbusClick()
{
  analysis::gui::TfrModBusReport *panel = frModBusReport;
  const std::optional<TReportDevice> device = reportDevice ? reportDevice() : std::nullopt;
  if (!panel || !device)
    return;
  panel->DayBound = device->dayBoundPr;
  const QDateTime none = analysis::gui::TfrModBusReport::NoSavedPeriod();
  // The period counts as remembered unless both dates equal the marker, so one kept date is enough
  // to skip the database query.
  const bool remembered = !(panel->TempMinReportDate == none && panel->TempMaxReportDate == none);
  if (!remembered && database) {
    if (device->type.trimmed() == QLatin1String("QSonic"))
      analysis::GetQSDeviceMinMaxDates(*database, device->number, false, panel->MinReportDate, panel->MaxReportDate);
    else
      analysis::GetMBDeviceMinMaxDates(*database, device->number, panel->MinReportDate, panel->MaxReportDate);
  }
  QDateTime start, stop;
  // The limits are worked out from the device's range, the remembered dates and the current time,
  // and come back in start and stop.
  analysis::ReportPeriodLimits(panel->MinReportDate, panel->MaxReportDate, panel->DayBound, panel->TempMinReportDate,
                               panel->TempMaxReportDate, none, m_ctx.now(), start, stop);
  panel->dtpReportStart->setDateTime(start);
  panel->dtpReportStop->setDateTime(stop);
}

void TFrameModbusReadout::btnShowReportModbusClick()
{
  analysis::gui::TfrModBusReport *panel = frModBusReport;
  const std::optional<TReportDevice> device = reportDevice ? reportDevice() : std::nullopt;
  if (!panel || !device)
    return;
  analysis::TModBusReportRequest request;
  request.devNum = device->number;
  request.flowNum = device->flow;
  request.start = panel->dtpReportStart->dateTime();
  request.stop = panel->dtpReportStop->dateTime();
  // The request takes dayBound, whereas the panel's DayBound is set from dayBoundPr. They are two
  // fields of the device and are not interchangeable.
  request.dayBound = device->dayBound;
  request.reportType = analysis::ModbusReportTypeOf(device->type);
  request.options = panel->ReportOptions();
  // Keeps a second click from starting another report while this one is being built. The paths
  // below all lead to the line that enables the button again.
  panel->btnShowReport->setEnabled(false);
  // Only the dates are compared, so a period within one day passes whatever its hours.
  if (request.stop.date() < request.start.date()) {
    const QString text = QStringLiteral("Начало отчёта: %1 позже его окончания: %2")
                             .arg(QLocale().toString(request.start.date(), QLocale::ShortFormat),
                                  QLocale().toString(request.stop.date(), QLocale::ShortFormat));
    if (showMessage) {
      showMessage(text);
    } else {
      QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка даты..."), text, QMessageBox::Ok, this);
      box.setWindowFlag(Qt::WindowStaysOnTopHint);
      box.exec();
    }
  } else if (modbusReportBuilder) {
    common::SetWaitCursor();
    try {
      modbusReportBuilder->Execute(request);
    } catch (const std::exception &e) {
      // The normal cursor comes back before the message, otherwise the box would open under the
      // wait cursor.
      common::SetDefaultCursor();
      message(QString::fromUtf8(e.what()));
    }
    common::SetDefaultCursor();
  }
  panel->btnShowReport->setEnabled(true);
}

// Closes the report panel's part in the reader's state. The device options are loaded again only
// for a device that is not boolQS.
void TFrameModbusReadout::CancelBtnClick()
{
  if (state)
    state->clearOpenFrameFlags();
  if (!m_ctx.boolQS && reloadDeviceOptions)
    reloadDeviceOptions();
}

}  // namespace quorvel::reader
