/*
 * Turns the presses on a device card's buttons into work on the read-out context, the reader state
 * and the option and read-out pages, reached through callbacks that are tested before use. The
 * protocol text of the selected device picks the Lis200, MMS or Modbus path. The fast read-out
 * button both starts and stops: a start press stays inside the job call until the job ends, and a
 * press meanwhile enters the handler again and finds a running flag set. The page commands instead
 * record the open page in a shared flag array, fill the page's controls by name and then show it.
 */
#include "reader/gui/DeviceCardCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameModbusReadout.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutViews.h"

namespace quorvel::reader {

namespace {

// The captions only display the state of the fast read-out button. Whether a press starts or stops
// is decided by forCloseConnect, EnableConnectMMS or m_ctx.EnableConnectModbus, so caption and
// flag must be changed together.
const QString kStart = QStringLiteral("Запуск");
const QString kStop = QStringLiteral("Остановить");

// Frame flags of the main window: 2 the report page, 5 the options page, 6 the read-out page.
constexpr size_t kReportFlag = 2, kOptionsFlag = 5, kReadoutFlag = 6;

// The search begins at index 1, so digits at the very start do not count: "EK290" matches at index
// 2, while a bare "290" gives -1 and fails.
bool isEk290(const QString &typeDevice) { return typeDevice.indexOf(QLatin1String("290"), 1) >= 1; }

// The job's log shown also in the card's log strip while the card's read-out runs.
class CardLog : public readout::LogList {
public:
  // The previous log is remembered in the initialiser list, before the body puts this object in
  // its place, so the two form a chain: a line goes to the old log first and then to the strip.
  CardLog(readout::ReadoutContext &ctx, QComboBox *strip) : m_ctx(ctx), m_next(ctx.lis200Log), m_strip(strip)
  {
    m_strip->clear();
    m_ctx.lis200Log = this;
  }
  // Restores the former log only while this object is still the installed one, so a log set later
  // by other code is not overwritten.
  ~CardLog() override
  {
    if (m_ctx.lis200Log == this)
      m_ctx.lis200Log = m_next;
  }
  void insertTop(const QString &message) override
  {
    // Either end of the chain may be absent: there may have been no log before, and the guarded
    // strip pointer turns null if the card is deleted during the job.
    if (m_next)
      m_next->insertTop(message);
    if (m_strip) {
      common::InsertLogOnTop(m_strip, message);
    }
  }

private:
  readout::ReadoutContext &m_ctx;
  readout::LogList *m_next;
  QPointer<QComboBox> m_strip;
};

// Disables a button while a command runs.
struct Busy {
  // The destructor re-enables the button on each way out of a command, which matters in btn6Click
  // with its several early returns. It enables the button outright and does not restore an earlier
  // state.
  QPushButton *button;
  explicit Busy(QPushButton *b) : button(b) { button->setEnabled(false); }
  ~Busy() { button->setEnabled(true); }
};

}  // namespace

// The first entry is the protocol the caption names and the second the one it may be changed to.
// Lis200 is tested before MMS and MMS before Modbus, so a caption with two names follows the
// earlier test. A caption with none of them gives an empty list.
QStringList CardProtocolChoices(const QString &caption, const QString &typeDevice)
{
  if (caption.contains(QLatin1String("Lis200"))) {
    // These types get no alternative: a caption with "Lis200" and "TK220" yields only Lis200,
    // while one with "Lis200" and "EK270" yields Lis200 and Modbus.
    for (const char *tc : {"TC2", "TK220", "ОРН-TK12"})
      if (caption.contains(QString::fromUtf8(tc)))
        return {QStringLiteral("Lis200")};
    return {QStringLiteral("Lis200"), QStringLiteral("Modbus")};
  }
  if (caption.contains(QLatin1String("MMS")))
    return {QStringLiteral("MMS"), QStringLiteral("Modbus")};
  if (caption.contains(QLatin1String("Modbus"))) {
    // The type is trimmed and lowered before an exact comparison, so " QSonic " is accepted but
    // "QSonic 4" is not. The caption tests, by contrast, are case-sensitive substring searches.
    const QString type = typeDevice.trimmed().toLower();
    if (type == QLatin1String("qsonic") || type == QLatin1String("fc1"))
      return {QStringLiteral("Modbus"), QStringLiteral("MMS")};
    return {QStringLiteral("Modbus"), QStringLiteral("Lis200")};
  }
  return {};
}

bool ReportNeedsSubordination(const QString &caption, int parentCust)
{
  for (const char *folder : {"Неразобранные", "Обработанные", "Импортированные"})
    if (caption.contains(QString::fromUtf8(folder)))
      return true;
  // Parents 1 to 3 need the move. Zero, which btn6Click keeps when it has no database, does not,
  // so then the caption alone decides.
  return parentCust >= 1 && parentCust <= 3;
}

QString ReportTitle(const QString &protocol, const QString &typeDevice, qint64 number, int flow)
{
  QString title = QStringLiteral("Формирование отчёта %1 по прибору %2 №%3").arg(protocol, typeDevice).arg(number);
  // Flow 0 means no flow was chosen and adds no suffix. Lis200, EK290, 12345 and flow 2 end in
  // "EK290 №12345.2"; with flow 0 the title ends in "№12345".
  if (flow > 0)
    title += u'.' + QString::number(flow);
  return title;
}

// The card is the QObject parent, so this object is deleted with it. A read-out that lets the card
// be rebuilt can therefore return into a destroyed object, which is why the callers below hold a
// QPointer to themselves.
TDeviceCardActions::TDeviceCardActions(TFrameLis200ViewDeviceDetails &card, readout::ReadoutContext &ctx,
                                       ReaderState &state, readout::FrameControls &controls)
    : QObject(&card), m_card(card), m_ctx(ctx), st(state), m_controls(controls)
{
  connect(card.btnFastReadout, &QPushButton::clicked, this, &TDeviceCardActions::btnFastReadoutClick);
  connect(card.btnReadOut, &QPushButton::clicked, this, &TDeviceCardActions::btnReadOutClick);
  connect(card.btn6, &QPushButton::clicked, this, &TDeviceCardActions::btn6Click);
  connect(card.btnViewResults, &QPushButton::clicked, this, &TDeviceCardActions::btnViewResultsClick);
  connect(card.btnChangeDeviceOptions, &QPushButton::clicked, this, &TDeviceCardActions::btnChangeDeviceOptionsClick);
  connect(card.btnDeleteDevice, &QPushButton::clicked, this, &TDeviceCardActions::btnDeleteDeviceClick);
}

// --- fast read-out --------------------------------------------------------------------------------------

void TDeviceCardActions::btnFastReadoutClick()
{
  // A local copy, because the later tests still run after a read-out returns, when this object and
  // its reference to the state may be gone. The tests are independent ifs, not a chain.
  const QString protocol = st.ProtocolDev;
  if (protocol.contains(QLatin1String("Lis200")))
    fastLis200();
  if (protocol.contains(QLatin1String("MMS")))
    fastMms();
  if (protocol.contains(QLatin1String("Modbus")))
    fastModbus();
}

void TDeviceCardActions::fastLis200()
{
  // A press during a running job. The flags are dropped before the disconnect call, and the start
  // press still waiting in the job call then carries on with its own ending below.
  if (forCloseConnect) {
    if (filterPanelsEnabled)
      filterPanelsEnabled(true);
    m_card.pbInfoConnect1->setValue(m_card.pbInfoConnect1->minimum());
    m_card.btnFastReadout->setText(kStart);
    m_card.btnFastReadout->setEnabled(false);
    forCloseConnect = false;
    m_ctx.Readoutready = false;
    if (databaseUpdateEnabled)
      databaseUpdateEnabled(false);
    if (btnDisconnectClick)
      btnDisconnectClick();
    return;
  }
  if (filterPanelsEnabled)
    filterPanelsEnabled(false);
  if (foldStatusBar)
    foldStatusBar();
  // The Modbus stop leaves this flag set in the shared context, so a start has to clear it first.
  m_ctx.gbo_UsrCancel = false;
  m_ctx.gwo_ROMode = 1;
  m_ctx.gre_Settings.mbo_Dialog = true;
  m_ctx.Readoutready = true;
  m_card.btnFastReadout->setText(kStop);
  forCloseConnect = true;
  m_ctx.StringlistNameFiles.clear();
  // Must be taken before the job starts, since afterwards this object's members can be read only
  // if the pointer is still set.
  const QPointer<TDeviceCardActions> alive(this);
  // Stays installed until the method returns, so both the early return and the normal end take the
  // strip off the log chain. Its destructor works through its own context reference and needs
  // nothing from this object.
  CardLog shown(m_ctx, m_card.cbb_Log);
  if (lis200QuickReadout)
    lis200QuickReadout();
  else if (btnConnectClick)
    btnConnectClick();
  if (!alive)
    return;  // the device list was built again with new cards
  // The job has ended (by itself or by "Остановить"): the next press starts a read-out again.
  forCloseConnect = false;
  m_ctx.Readoutready = false;
  m_card.btnFastReadout->setText(kStart);
  if (databaseUpdateEnabled)
    databaseUpdateEnabled(true);
}

void TDeviceCardActions::fastMms()
{
  if (!mmsPage)
    return;
  // The stop press resets flag, caption and panels before it ends the read, so the waiting start
  // press finds EnableConnectMMS already false and skips its own reset.
  if (EnableConnectMMS) {
    if (filterPanelsEnabled)
      filterPanelsEnabled(true);
    EnableConnectMMS = false;
    m_card.btnFastReadout->setText(kStart);
    if (databaseUpdateEnabled)
      databaseUpdateEnabled(false);
    // The read in hand ends at its wait as the operator's stop, saying what each journal stored.
    mmsPage->stopReadout(QStringLiteral("Считывание остановлено оператором."));
    return;
  }
  if (filterPanelsEnabled)
    filterPanelsEnabled(false);
  if (foldStatusBar)
    foldStatusBar();
  EnableConnectMMS = true;
  // Cleared before connecting, so that the test after btnConnMMSClick does not see an error left
  // from an earlier connection.
  mmsPage->setErrorConnect(false);
  m_card.btnFastReadout->setText(kStop);
  // The range this card's box shows is the one in force, whatever another card chose.
  m_card.cbb1Change();
  for (const char *box : {"chkMMSArc1HourlyCounters", "chkMMSArc2DailyCounters", "chkMMSArc3Errors", "chkMMSArc4EventLog",
                          "chkArc5SysParam", "chkArc6MetParam", "chkMMSArc7IntervalGQ"})
    m_controls.setValue(QStringLiteral("MMSReadout"), QLatin1String(box), QStringLiteral("styleSheet"),
                        QStringLiteral("color: white;"));
  m_ctx.Readoutready = true;
  copyMmsArchiveChoice();
  mmsPage->serveDevice(st.NumberDevice);
  mmsPage->clearLog();
  // The page's log shown in the card's log strip too, its last line on top, while the read-out runs.
  m_card.cbb_Log->clear();
  // Installed after both logs are cleared and before the connection is made, so the strip also
  // receives the lines logged while connecting.
  mmsPage->setLogEcho([strip = QPointer<QComboBox>(m_card.cbb_Log)](const QString &line) {
    common::InsertLogOnTop(strip, line);
  });
  if (databaseUpdateEnabled)
    databaseUpdateEnabled(true);
  const QPointer<TDeviceCardActions> alive(this);
  mmsPage->btnConnMMSClick();
  // The guard comes first because mmsPage is itself a member: if the card went away during the
  // connection, the short circuit keeps it from being read. The archives are read only after a
  // connection without error.
  if (alive && !mmsPage->bErrorConnect())
    mmsPage->btnReadoutArcMMSClick();
  // Tested a second time because the archive read may also outlast the card.
  if (!alive)
    return;
  m_ctx.Readoutready = false;
  mmsPage->setLogEcho({});
  showLastReadout();
  // The read-out has ended: the next press starts one again.
  if (EnableConnectMMS) {
    // Reached only when the read ended by itself or failed to connect; after a stop press the flag
    // is already false.
    EnableConnectMMS = false;
    m_card.btnFastReadout->setText(kStart);
    if (filterPanelsEnabled)
      filterPanelsEnabled(true);
  }
}

// Runs after a stopped or failed read as well, so the card is changed only when the database
// yields a valid date.
void TDeviceCardActions::showLastReadout()
{
  if (!database)
    return;
  QDateTime last;
  try {
    last = common::GetQueryAloneFieldValue(*database, QStringLiteral("select CALIBRATIONDATE from Z_PUNKT where KPRGNUM = :p1"),
                                           QVariantList{st.NumberDevice}, QVariant())
               .toDateTime();
  } catch (const std::exception &) {
    return;  // the card keeps what it showed
  }
  // A null value converts to an invalid QDateTime, and the date and label then stay as they were,
  // hidden or shown.
  if (!last.isValid())
    return;
  m_card.dtpLastReadout->setDateTime(last);
  m_card.dtpLastReadout->setVisible(true);
  m_card.lbl1->setVisible(true);
}

// Carries the options page's ticks over to the read-out page. It runs before each MMS read-out or
// page opening, so ticks set by hand on the read-out page are replaced at that point.
void TDeviceCardActions::copyMmsArchiveChoice()
{
  const QString page = QStringLiteral("MMSReadout"), options = QStringLiteral("FrameEditingDevicesOptionsLis200");
  const auto choice = [&](const char *box) {
    return m_controls.value(options, QLatin1String(box), QStringLiteral("checked")).toBool();
  };
  // Pairs of target box on the read-out page and source box on the options page. The seventh box
  // is left out because it also depends on the device type.
  const std::pair<const char *, const char *> boxes[] = {
      {"chkMMSArc1HourlyCounters", "chkHoursArc"}, {"chkMMSArc2DailyCounters", "chkDailyArc"},
      {"chkMMSArc3Errors", "chkErrorArc"},         {"chkMMSArc4EventLog", "chkEventArc"},
      {"chkArc5SysParam", "chkSysParamArc"},       {"chkArc6MetParam", "chkMetParamArc"}};
  for (const auto &[box, from] : boxes)
    m_controls.setValue(page, QLatin1String(box), QStringLiteral("checked"), choice(from));
  m_controls.setEnabled(page, QStringLiteral("chkMMSArc1HourlyCounters"), true);
  // Searching for "onic" from index 1 accepts both "QSonic" and "Qsonic", each at index 2. A match
  // forces the seventh box off whatever the options page says.
  const bool qsonic = st.TypeDevice.indexOf(QLatin1String("onic"), 1) >= 1;
  m_controls.setValue(page, QStringLiteral("chkMMSArc7IntervalGQ"), QStringLiteral("checked"),
                      !qsonic && choice("chkIntervalGQ"));
}

void TDeviceCardActions::fastModbus()
{
  m_ctx.paramMOdbusChaked = true;
  // This running flag lives in the shared context and not in the card, so it is seen by the
  // actions of any card built on the same context.
  if (m_ctx.EnableConnectModbus) {
    if (filterPanelsEnabled)
      filterPanelsEnabled(true);
    m_ctx.EnableConnectModbus = false;
    m_card.btnFastReadout->setText(kStart);
    if (databaseUpdateEnabled)
      databaseUpdateEnabled(false);
    if (btnDisconnectClick)
      btnDisconnectClick();
    // Stays set after the stop; the next start of a Lis200 or Modbus read-out clears it.
    m_ctx.gbo_UsrCancel = true;
    return;
  }
  if (filterPanelsEnabled)
    filterPanelsEnabled(false);
  if (foldStatusBar)
    foldStatusBar();
  // Fresh records for the read-out (the stop leaves the running job's records alone).
  m_ctx.QSMP = std::make_shared<comm::TQSonicParam>();
  m_ctx.EKMP = std::make_shared<comm::TEKModbusParam>();
  m_ctx.EnableConnectModbus = true;
  m_ctx.numcol = 1;
  m_ctx.gbo_UsrCancel = false;
  m_card.btnFastReadout->setText(kStop);
  if (databaseUpdateEnabled)
    databaseUpdateEnabled(true);
  if (btnConnectClick)
    btnConnectClick();
  // The job has ended.
  m_ctx.EnableConnectModbus = false;
  m_card.btnFastReadout->setText(kStart);
}

// --- pages ----------------------------------------------------------------------------------------------

void TDeviceCardActions::btnReadOutClick()
{
  // The page is already open, so a second press must not refill it. Opening another page clears
  // the flags and makes this button work again.
  if (st.arrBOpenFrame[kReadoutFlag])
    return;
  Busy busy(m_card.btnReadOut);
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[kReadoutFlag] = true;
  const QString protocol = st.ProtocolDev;
  if (protocol.contains(QLatin1String("Lis200"))) {
    m_ctx.EKMP = std::make_shared<comm::TEKModbusParam>();
    m_ctx.paramMOdbusChaked = false;
    m_controls.setValue(QStringLiteral("Lis200Readout"), QStringLiteral("pnlInfo"), QStringLiteral("text"), st.nameQS);
    if (showPage)
      showPage(QStringLiteral("Lis200Readout"));
    // cbb_Log is also the log strip of the fast read-out, so its text may be a log line instead of
    // a mode. Anything but the two named modes leads on to the archive page.
    const QString mode = m_card.cbb_Log->currentText();
    if (mode != QStringLiteral("Считывание-Запись отдельных значений") &&
        mode != QStringLiteral("Считывание наборов параметров") && lis200ArchivePage)
      lis200ArchivePage();
  } else if (protocol.contains(QLatin1String("MMS"))) {
    m_card.cbb1Change();
    copyMmsArchiveChoice();
    if (mmsPage)
      mmsPage->serveDevice(st.NumberDevice);
    m_controls.setValue(QStringLiteral("MMSReadout"), QStringLiteral("pnlInfo"), QStringLiteral("text"), st.nameQS);
    if (showPage)
      showPage(QStringLiteral("MMSReadout"));
    if (mmsPage)
      mmsPage->btnMMSReadingArchiveClick();
  } else if (protocol.contains(QLatin1String("Modbus")) && modbusPage) {
    TFrameModbusReadout &page = *modbusPage;
    m_ctx.paramMOdbusChaked = true;
    page.sgModbusViewOnlineMini->clearContents();
    page.CheckBox1->setVisible(!m_ctx.boolQS);
    page.lbl1->setVisible(m_ctx.boolQS);
    if (showPage)
      showPage(QStringLiteral("ModbusReadout"));
    // Row 4 of the connection list decides which side of the page opens. "RTU" or "ASCII" gives
    // the parameter sets; any other text, or no list at all, gives the archives.
    const QString tip = page.connectionRows ? page.connectionRows->connectionRow(4).trimmed() : QString();
    const bool sets = tip == QLatin1String("RTU") || tip == QLatin1String("ASCII");
    if (sets)
      page.btnModbusReadyPrmClick();
    else
      page.btnModbusReadingArchiveClick();
    // Exactly one of the two panels is usable, matching the side just opened.
    page.pnlsldngvmdfrmspntdTamplateRead->setEnabled(sets);
    page.pnlsldngvmdfrmspntdArchivaRead->setEnabled(!sets);
  }
}

// The number is written on each call, but an empty type or text leaves the value already in the
// ini file. Without an ini path nothing is written.
void TDeviceCardActions::writeTreeIndex(const QString &type, const QString &nodeText)
{
  if (quorvelIni.isEmpty())
    return;
  common::IniFile ini(quorvelIni);
  ini.writeString(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QString::number(st.NumberDevice));
  if (!type.isEmpty())
    ini.writeString(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), type);
  if (!nodeText.isEmpty())
    ini.writeString(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexText"), nodeText);
}

// Selects the device's node, records the result in the ini file, and goes on to the report page
// only if the device is placed under a customer and, for an EK290, a flow has been picked.
void TDeviceCardActions::btn6Click()
{
  Busy busy(m_card.btn6);
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[kReportFlag] = true;
  const QString number = QString::number(st.NumberDevice);
  // With no selectNode set the device counts as not found and "Consumer" is written, which the
  // check further down reads back to ask for a device.
  const bool found = selectNode && selectNode(number);
  writeTreeIndex(found ? QStringLiteral("Device") : QStringLiteral("Consumer"));
  int parentCust = 0;
  if (database) {
    // Two steps up: the device gives its customer, and the customer gives its parent, the number
    // ReportNeedsSubordination tests.
    const QVariant cust = common::GetQueryAloneFieldValue(
        *database, QStringLiteral("select CustNum from Devices where DevNum = :p1"), QVariantList{st.NumberDevice}, 0);
    parentCust = common::GetQueryAloneFieldValue(*database, QStringLiteral("select PARENTCUST from Cust where CUSTNUM = :p1"),
                                                 QVariantList{cust}, 0)
                     .toInt();
  }
  const auto info = [this](const QString &text) {
    if (showInfo)
      showInfo(text);
  };
  if (ReportNeedsSubordination(st.nameQS, parentCust)) {
    st.clearOpenFrameFlags();
    info(QStringLiteral("Для создания отчета подчините узел потребителю.\n\r      (Узел / Подчинить или Подчинить новому)."));
    if (openTree)
      openTree();
    return;
  }
  // Reads back the type written above, so it stops the report when the node was not found. Without
  // an ini path this check is skipped.
  if (!quorvelIni.isEmpty() &&
      common::IniFile(quorvelIni).readString(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType")) ==
          QLatin1String("Consumer")) {
    info(QStringLiteral("Выберите прибор для создания отчёта!"));
    return;
  }
  const QString protocol = st.ProtocolDev;
  int flow = 0;
  if (protocol.contains(QLatin1String("Lis200")) && isEk290(st.TypeDevice)) {
    const int answer = askFlow ? askFlow() : 0;
    // Only 6 and 7 are choices, giving flow 1 and 2; any other answer, or no dialog, ends the
    // command. The flow's own node is then selected, for example "12345.1" for device 12345.
    if (answer != 6 && answer != 7)
      return;
    flow = answer == 6 ? 1 : 2;
    if (selectNode)
      selectNode(number + u'.' + QString::number(flow));
  }
  // Modbus is the fallback for any protocol text without Lis200 or MMS. The frame name below
  // follows the same order, so title and page agree.
  const QString kind = protocol.contains(QLatin1String("Lis200")) ? QStringLiteral("Lis200")
                       : protocol.contains(QLatin1String("MMS"))  ? QStringLiteral("MMS")
                                                                  : QStringLiteral("Modbus");
  const QString frame = kind == QLatin1String("Lis200") ? QStringLiteral("frLis200Report")
                        : kind == QLatin1String("MMS")  ? QStringLiteral("frMMSReport")
                                                        : QStringLiteral("frModBusReport");
  if (prepareReport)
    prepareReport(frame, ReportTitle(kind, st.TypeDevice, st.NumberDevice, kind == QLatin1String("MMS") ? 0 : flow),
                  flow);
  if (showPage)
    showPage(frame);
}

void TDeviceCardActions::btnViewResultsClick()
{
  if (selectNode)
    selectNode(QString::number(st.NumberDevice));
  // The analysis program selects the device by the node text it finds there, so the text is written with
  // the number: without it the device chosen there last would be shown.
  const QString text = deviceNodeText ? deviceNodeText(st.NumberDevice) : QString();
  // A device without a node text gets only its number written, and the former type and text remain
  // in the file.
  writeTreeIndex(text.isEmpty() ? QString() : QStringLiteral("Device"), text);
  if (startAnalysis)
    startAnalysis();
}

// Prepares the options page from the caption and type of the device and shows it last, once its
// lists, visibility and enabled states are set.
void TDeviceCardActions::btnChangeDeviceOptionsClick()
{
  if (st.arrBOpenFrame[kOptionsFlag])
    return;
  Busy busy(m_card.btnChangeDeviceOptions);
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[kOptionsFlag] = true;
  m_ctx.bPropertyOrNewDevice = false;
  if (optionsOpening)
    optionsOpening();
  if (expandPanelOf)
    expandPanelOf(st.NumberDevice);
  const QString options = QStringLiteral("FrameEditingDevicesOptionsLis200");
  const QStringList choices = CardProtocolChoices(st.nameQS, st.TypeDevice);
  if (setProtocolChoices)
    setProtocolChoices(choices);
  if (st.nameQS.contains(QLatin1String("Lis200"))) {
    // Filled only when empty, so a value already in the field is kept.
    if (m_controls.value(options, QStringLiteral("LEditPasswordDevice"), QStringLiteral("text")).toString().isEmpty())
      m_controls.setValue(options, QStringLiteral("LEditPasswordDevice"), QStringLiteral("text"),
                          m_ctx.gre_Settings.mst_KeyCode);
    const bool own = st.nameQS.contains(QStringLiteral("ОРН-TK")) || st.nameQS.contains(QStringLiteral("ОРН-ЭK"));
    m_controls.setValue(options, QStringLiteral("cbbUserLevelDeviceNew"), QStringLiteral("visible"), own);
    m_controls.setValue(options, QStringLiteral("cbbUserLevelDevice"), QStringLiteral("visible"), !own);
    // Correctors without a session counter read no range "since the last session": they take dates instead.
    const bool noSessions = st.nameQS.contains(QLatin1String("TC2")) || st.nameQS.contains(QLatin1String("TK220")) ||
                            st.nameQS.contains(QStringLiteral("ОРН-TK12"));
    // Only item 1 depends on the device; items 0, 2 and 3 are enabled each time. The date pickers
    // below are open exactly when item 1 is closed.
    if (setRangeItemEnabled)
      for (int item = 0; item < 4; ++item)
        setRangeItemEnabled(item, item != 1 || !noSessions);
    for (const char *picker : {"dtpDateTimePickefromRORange", "dtpDateTimePickertoRORange"})
      m_controls.setEnabled(options, QLatin1String(picker), noSessions);
    QString modemType;
    if (database) {
      try {
        modemType = common::GetQueryAloneFieldValue(
                        *database, QStringLiteral("select TypeModem from lis200_option where devnum = :p1"),
                        QVariantList{st.NumberDevice}, QString())
                        .toString();
      } catch (const std::exception &) {
        // No row or no database: the modem page keeps its default.
      }
    }
    // The settings keep the value as read, while the modem page gets it trimmed, so a blank type
    // chooses nothing there. After a failed query both are empty.
    m_ctx.gre_Settings.mst_ModemType = modemType;
    if (prepareModemPage)
      prepareModemPage(modemType.trimmed());
    // Bus addresses only where the protocol can change to Modbus.
    const bool addresses = choices.contains(QStringLiteral("Modbus"));
    // CardProtocolChoices gives TC2, TK220 and ОРН-TK12 no Modbus entry, so these controls are
    // hidden for them and shown for other Lis200 captions.
    for (const char *control : {"cbDevAddr", "edtDevAddrs", "BitBtn2"})
      m_controls.setValue(options, QLatin1String(control), QStringLiteral("visible"), addresses);
  }
  m_controls.setValue(options, QStringLiteral("btn1"), QStringLiteral("text"), st.nameQS);
  // The settings panel of the device's protocol: the one its caption names, else (a device whose connection
  // is not set up yet) the protocol of its type.
  const auto names = [](const QString &text) {
    return text.contains(QLatin1String("Lis200")) || text.contains(QLatin1String("MMS")) ||
           text.contains(QLatin1String("Modbus"));
  };
  const QString &protocol = names(st.nameQS) ? st.nameQS : st.ProtocolDev;
  const bool lis200 = protocol.contains(QLatin1String("Lis200")), mms = protocol.contains(QLatin1String("MMS")),
             modbus = protocol.contains(QLatin1String("Modbus"));
  // When neither caption nor type names a protocol, the panels keep the visibility they had.
  if (lis200 || mms || modbus) {
    for (const char *panel : {"pnlInstrumentValuesEditor", "pgcSettingReadout"})
      m_controls.setValue(options, QLatin1String(panel), QStringLiteral("visible"), lis200);
    // The negations apply the order Lis200, MMS, Modbus, so a text naming two protocols still
    // shows the settings of one.
    m_controls.setValue(options, QStringLiteral("pnlOptionQsonic"), QStringLiteral("visible"), mms && !lis200);
    m_controls.setValue(options, QStringLiteral("pnlOptionModbus"), QStringLiteral("visible"), modbus && !lis200 && !mms);
  }
  if (st.nameQS.contains(QLatin1String("Modbus"))) {
    const QString type = st.TypeDevice.trimmed().toLower();
    // Set here for Modbus captions only; btnReadOutClick later uses it to choose between the check
    // box and the label on the Modbus page.
    m_ctx.boolQS = type == QLatin1String("qsonic") || type == QLatin1String("fc1");
    m_controls.setEnabled(options, QStringLiteral("cbbTypeAddres"), !m_ctx.boolQS);
  }
  if (showPage)
    showPage(options);
}

void TDeviceCardActions::btnDeleteDeviceClick()
{
  // The questions and the database work belong to the lent function; while it is unset the button
  // does nothing.
  if (deleteSelectedNode)
    deleteSelectedNode();
}

}  // namespace quorvel::reader
