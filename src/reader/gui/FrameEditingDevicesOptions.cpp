/*
 * Builds the options page for one metering device and keeps its widgets in step with the shared
 * editing state, made up of the current device in m_editing.st and the settings behind
 * m_editing.settings. The constructor lays out the device tables, one panel each for LIS200,
 * Modbus and MMS options, and a bottom bar. Loading a device runs from UpdateOptions through
 * ShowCurrentDevice, which reloads the lists first and then writes the device's values over them.
 * User clicks go the other way, into settings and into the details card if there is one. The modem
 * and WiFi rows exclude each other through a change handler that depends on flags set when the
 * current row moves.
 */
#include "reader/gui/FrameEditingDevicesOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QBoxLayout>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>

#include "comm/Settings.h"
#include "common/DateWindows.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ValueListEditor.h"
#include "reader/EditableObjects.h"
#include "reader/ModemHelpers.h"
#include "reader/ProtocolSwitch.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "reader/gui/ReaderEditing.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::reader {

using common::TValueListEditor;

namespace {

// The returned box belongs to its Qt parent, so callers keep plain pointers and never delete them.
// The initial state is set before the caller can connect anything, so it raises no handler.
QCheckBox *box(const QString &name, const QString &text, QWidget *parent, bool checked = false)
{
  auto *b = Named(new QCheckBox(text, parent), name);
  b->setChecked(checked);
  return b;
}

// Column 0 holds the key and column 1 the value, which is why the code that moves the cursor in
// these lists goes to column 1.
TValueListEditor *valueList(const QString &name, QWidget *parent)
{
  auto *list = Named(new TValueListEditor(parent), name);
  list->setHorizontalHeaderLabels({QStringLiteral("Описание"), QStringLiteral("Данные")});
  return list;
}

// Starts at the current moment, so a picker that nobody touches reads as the time when the frame
// was built.
QDateTimeEdit *picker(const QString &name, QWidget *parent, const QString &format = QStringLiteral("dd.MM.yyyy"))
{
  auto *p = Named(new QDateTimeEdit(QDateTime::currentDateTime(), parent), name);
  p->setDisplayFormat(format);
  p->setCalendarPopup(true);
  return p;
}

QGroupBox *group(const QString &caption, QWidget *parent) { return new QGroupBox(caption, parent); }

bool isBackspace(const QString &key) { return key == QLatin1String("\b"); }

// An empty key passes, because the loop finds nothing to refuse. Callers that must treat empty
// text differently have to test for it themselves.
bool onlyFrom(const QString &key, const QString &allowed)
{
  for (QChar c : key)
    if (!allowed.contains(c))
      return false;
  return true;
}

const QString kDigits = QStringLiteral("0123456789");

}  // namespace

// The grid layout has to exist before the first build step, because each step fetches it through
// layout() and casts it without a check. The build order also matters for ownership of signals:
// the tables come first, and the frame publishes itself in OptionsPickers last, when the date
// pickers behind that interface have been created.
TFrameEditingDevicesOptionsLis200::TFrameEditingDevicesOptionsLis200(TReaderEditing &editing, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameEditingDevicesOptionsLis200"),
                   QStringLiteral("FrameEditingDevicesOptionsLis200"), owner),
      m_editing(editing)
{
  auto *root = new QGridLayout(this);
  root->setContentsMargins(6, 6, 6, 6);
  buildTop();
  buildLis200();
  buildModbus();
  buildMms();
  buildBottom();
  iEndUpdate = 0;
  bLoadFirst = false;
  m_editing.OptionsPickers = this;
}

TFrameEditingDevicesOptionsLis200::~TFrameEditingDevicesOptionsLis200() = default;

// Fills row 0 of the main grid with three captioned tables and wires the connection table. That
// table drives the modem and WiFi logic, so its three signals are connected here: edited values, a
// moved current row, and scroll actions.
void TFrameEditingDevicesOptionsLis200::buildTop()
{
  auto *root = static_cast<QGridLayout *>(layout());
  const auto panel = [&](const QString &caption, TValueListEditor *list, int column) {
    auto *g = group(caption, this);
    auto *l = new QVBoxLayout(g);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(list);
    list->setMinimumHeight(130);
    root->addWidget(g, 0, column);
  };
  vledGasMeter = valueList(QStringLiteral("vledGasMeter"), this);
  for (const char *key : {"Тип", "Номер прибора", "Организация", "Адрес организации"})
    vledGasMeter->InsertRow(QString::fromUtf8(key), QString());
  // Rows of these lists are counted from 1 in the list's own methods, while the QTableWidget calls
  // used elsewhere in this file count from 0.
  for (int r = 1; r <= 4; ++r)
    vledGasMeter->SetItemProps(r, {common::esSimple, {}, true, 0});
  m_vledGasMeterUser = valueList(QStringLiteral("vledGasMeterUser"), this);
  m_vledGasMeterConnect = valueList(QStringLiteral("vledGasMeterConnect"), this);
  panel(QStringLiteral("Прибор"), vledGasMeter, 0);
  panel(QStringLiteral("Пользователь"), m_vledGasMeterUser, 1);
  panel(QStringLiteral("Соединение"), m_vledGasMeterConnect, 2);
  m_vledGasMeterConnect->KeyFilter = [](int row, const QString &text, const QString &key) {
    return ConnectionKeyAccepted(row, text, key);
  };
  // QTableWidget emits itemChanged for changes made by code as well as by the user. Code that
  // fills rows 4 and 5 therefore blocks the list's signals first, or the handler would run in the
  // middle of the update.
  connect(m_vledGasMeterConnect, &QTableWidget::itemChanged, this, [this] { vledGasMeterConnectStringsChange(); });
  // The signal gives a row from 0 and the handler expects one from 1. It runs when the user enters
  // a row, so the flags it sets are ready before the value in that row is edited.
  connect(m_vledGasMeterConnect, &QTableWidget::currentCellChanged, this,
          [this](int row) { vledGasMeterConnectGetPickList(row + 1); });
  // Scrolling moves the current row: a line up or down, a page to row 1 or row 5.
  connect(m_vledGasMeterConnect->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
    TValueListEditor *list = m_vledGasMeterConnect;
    // With no current cell currentRow() is -1, so row becomes 0: a step up is then ignored and a
    // step down goes to row 1.
    const int row = list->currentRow() + 1;
    int to = 0;
    if (action == QAbstractSlider::SliderSingleStepSub && row > 1)
      to = row - 1;
    else if (action == QAbstractSlider::SliderSingleStepAdd && row < 5)
      to = row + 1;
    else if (action == QAbstractSlider::SliderPageStepSub)
      to = 1;
    else if (action == QAbstractSlider::SliderPageStepAdd)
      to = 5;
    // A target of 0 means that no move was chosen. The upper check matters for short lists: a page
    // down asks for row 5, and with four rows nothing happens.
    if (to >= 1 && to <= list->RowCount())
      list->setCurrentCell(to - 1, 1);
  });
}

// Creates the widgets first, then the layouts, then the connections. Keeping the connections last
// means that the starting values set along the way do not trigger handlers that write settings or
// show messages.
void TFrameEditingDevicesOptionsLis200::buildLis200()
{
  pnlInstrumentValuesEditor = Named(new QFrame(this), QStringLiteral("pnlInstrumentValuesEditor"));
  auto *grid = new QGridLayout(pnlInstrumentValuesEditor);
  grid->setContentsMargins(0, 0, 0, 0);
  QWidget *p = pnlInstrumentValuesEditor;
  auto *grp6 = Named(group(QStringLiteral(" Поток 1 "), p), QStringLiteral("grp6"));
  auto *grp5 = Named(group(QStringLiteral(" Поток 2 "), p), QStringLiteral("grp5"));
  // The order of the initializer list is the order on screen, from top to bottom.
  const auto stream = [](QGroupBox *g, std::initializer_list<QCheckBox *> boxes) {
    auto *l = new QVBoxLayout(g);
    l->setSpacing(1);
    for (QCheckBox *b : boxes)
      l->addWidget(b);
  };
  chkYNArc1 = box(QStringLiteral("chkYNArc1"), QStringLiteral("Месячный архив №1"), grp6);
  chkYNArc2 = box(QStringLiteral("chkYNArc2"), QStringLiteral("Месячный архив №2"), grp6);
  chkYNArc3 = box(QStringLiteral("chkYNArc3"), QStringLiteral("Интервальный архив"), grp6);
  chkYNArc4 = box(QStringLiteral("chkYNArc4"), QStringLiteral("Архив событий"), grp6);
  chkYNArc5 = box(QStringLiteral("chkYNArc5"), QStringLiteral("Протокол изменений"), grp6);
  chkYNArc7 = box(QStringLiteral("chkYNArc7"), QStringLiteral("Суточный архив"), grp6);
  chkParametric = box(QStringLiteral("chkParametric"), QStringLiteral("Архив параметров"), grp6);
  chkYNArc21 = box(QStringLiteral("chkYNArc21"), QStringLiteral("Месячный архив №1"), grp5);
  chkYNArc22 = box(QStringLiteral("chkYNArc22"), QStringLiteral("Месячный архив №2"), grp5);
  chkYNArc23 = box(QStringLiteral("chkYNArc23"), QStringLiteral("Интервальный архив"), grp5);
  chkYNArc24 = box(QStringLiteral("chkYNArc24"), QStringLiteral("Архив событий"), grp5);
  chkYNArc25 = box(QStringLiteral("chkYNArc25"), QStringLiteral("Протокол изменений"), grp5);
  chkYNArc27 = box(QStringLiteral("chkYNArc27"), QStringLiteral("Суточный архив"), grp5);
  chkParametric2 = box(QStringLiteral("chkParametric2"), QStringLiteral("Архив параметров"), grp5);
  stream(grp6, {chkYNArc1, chkYNArc2, chkYNArc3, chkYNArc4, chkYNArc5, chkYNArc7, chkParametric});
  stream(grp5, {chkYNArc21, chkYNArc22, chkYNArc23, chkYNArc24, chkYNArc25, chkYNArc27, chkParametric2});

  rg1 = Named(new common::TRadioGroup(QStringLiteral(" Считать архив за период: "),
                                      {QStringLiteral("автоматически"), QStringLiteral("от последнего сеанса"),
                                       QStringLiteral("от указанной даты"), QStringLiteral("между указанными датами")},
                                      p),
              QStringLiteral("rg1"));
  m_dtpArcDate = picker(QStringLiteral("dtpArcDate"), p);
  m_dtpFrom = picker(QStringLiteral("dtpDateTimePickefromRORange"), p);
  m_dtpTo = picker(QStringLiteral("dtpDateTimePickertoRORange"), p);
  rgFileFormat = Named(new common::TRadioGroup(QStringLiteral(" Формат архивных файлов "),
                                               {QStringLiteral("*.RDT"), QStringLiteral("*.AGR")}, p),
                       QStringLiteral("rgFileFormat"));
  edtLogFile = Named(new QLineEdit(p), QStringLiteral("edtLogFile"));
  edtLogFile->setMaxLength(100);
  btnSeleLogFile = Named(new QPushButton(QStringLiteral("..."), p), QStringLiteral("btnSeleLogFile"));
  seSpEditMin = Named(new QSpinBox(p), QStringLiteral("seSpEditMin"));
  seSpEditMax = Named(new QSpinBox(p), QStringLiteral("seSpEditMax"));
  // Both limits start at 1, a pair that the change handlers would reject as equal. They are not
  // connected yet at this point, so no message appears while the frame is being built.
  for (QSpinBox *s : {seSpEditMin, seSpEditMax}) {
    s->setRange(1, 30);
    s->setValue(1);
  }
  chkChkBoxAdTime = box(QStringLiteral("chkChkBoxAdTime"), QStringLiteral("Синхронизировать время корректора"), p);
  chkChkBoxCheckTime = box(QStringLiteral("chkChkBoxCheckTime"), QStringLiteral("Проверять время корректора"), p, true);
  chkChkBoxCheckTime->hide();
  chkDialog = box(QStringLiteral("chkDialog"), QStringLiteral("Интерактивный режим "), p);
  chkDialog->hide();
  cbbUserLevelDevice = Named(new QComboBox(p), QStringLiteral("cbbUserLevelDevice"));
  cbbUserLevelDevice->addItems({QStringLiteral("Потребитель"), QStringLiteral("Поставщик")});
  cbbUserLevelDeviceNew = Named(new QComboBox(p), QStringLiteral("cbbUserLevelDeviceNew"));
  cbbUserLevelDeviceNew->addItems({QStringLiteral("Оператор"), QStringLiteral("Поставщик")});
  cbbUserLevelDeviceNew->hide();
  LEditPasswordDevice = Named(new QLineEdit(m_editing.st.gst_Password, p), QStringLiteral("LEditPasswordDevice"));
  // Setting the limit also cuts a stored password that is longer than eight characters, since the
  // text was already passed to the constructor.
  LEditPasswordDevice->setMaxLength(8);
  LEditPasswordDevice->setEchoMode(QLineEdit::Password);  // a device access code is not shown
  // Accepts zero to eight hexadecimal digits in either case, so an empty field is valid and a
  // letter such as G cannot be typed.
  LEditPasswordDevice->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")), LEditPasswordDevice));
  cbDevAddr = box(QStringLiteral("cbDevAddr"), QStringLiteral("Использовать адрес корректора"), p);
  edtDevAddrs = Named(new QLineEdit(p), QStringLiteral("edtDevAddrs"));
  edtDevAddrs->setMaxLength(kDeviceAddressLength);
  BitBtn2 = Named(new QPushButton(QStringLiteral("Проверить адрес"), p), QStringLiteral("BitBtn2"));
  chkUseTCPIP = box(QStringLiteral("chkUseTCPIP"), QStringLiteral("Использовать связь по Wi Fi"), p);
  chkUseTCPIP->hide();

  pgcSettingReadout = Named(new common::TPageControl(p), QStringLiteral("pgcSettingReadout"));
  // The two pages are created without a parent and pass to the page control when they are added as
  // tabs further down.
  tsModem = Named(new QWidget, QStringLiteral("tsModem"));
  tsWiFi = Named(new QWidget, QStringLiteral("tsWiFi"));
  // The modem settings scroll within their page where the window leaves them less than their height.
  auto *modemScroll = new QScrollArea(tsModem);
  modemScroll->setFrameShape(QFrame::NoFrame);
  // Without this the scroll area would keep the inner panel at its own size instead of stretching
  // it to the width of the page.
  modemScroll->setWidgetResizable(true);
  pnlModemAndPhone = Named(new TModemSettingsTab(TModemPlace::OptionsFrame, m_editing.st, *m_editing.settings),
                           QStringLiteral("pnlModemAndPhone"));
  // The scroll area takes ownership of the panel here, so the pointer kept in the frame must not
  // be deleted separately.
  modemScroll->setWidget(pnlModemAndPhone);
  auto *modemLayout = new QVBoxLayout(tsModem);
  modemLayout->setContentsMargins(0, 0, 0, 0);
  modemLayout->addWidget(modemScroll);
  pnlConnectWiFi = Named(new QFrame(tsWiFi), QStringLiteral("pnlConnectWiFi"));
  (new QVBoxLayout(tsWiFi))->addWidget(pnlConnectWiFi);
  auto *wifi = new QGridLayout(pnlConnectWiFi);
  lbl22 = Named(new QLabel(QStringLiteral("Соединение по WiFi"), pnlConnectWiFi), QStringLiteral("lbl22"));
  lblIPadres = Named(new QLabel(QStringLiteral("IP-адрес"), pnlConnectWiFi), QStringLiteral("lblIPadres"));
  lblPort = Named(new QLabel(QStringLiteral("Порт"), pnlConnectWiFi), QStringLiteral("lblPort"));
  edtIPadres = Named(new QLineEdit(pnlConnectWiFi), QStringLiteral("edtIPadres"));
  edtIPadres->setMaxLength(16);
  edtPort = Named(new QLineEdit(pnlConnectWiFi), QStringLiteral("edtPort"));
  edtPort->setMaxLength(12);
  // The pattern limits the characters to digits and dots but does not check the shape of an
  // address. Each validator is owned by the field it serves.
  for (QLineEdit *e : {edtIPadres, edtPort})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), e));
  wifi->addWidget(lbl22, 0, 0, 1, 2);
  wifi->addWidget(lblIPadres, 1, 0);
  wifi->addWidget(edtIPadres, 1, 1);
  wifi->addWidget(lblPort, 2, 0);
  wifi->addWidget(edtPort, 2, 1);
  wifi->setRowStretch(3, 1);
  // The order of these two calls fixes the tab numbers: modem is 0 and WiFi is 1. showModemTab()
  // addresses the pages by these numbers.
  pgcSettingReadout->addTab(tsModem, QStringLiteral("Соединение по модему"));
  pgcSettingReadout->addTab(tsWiFi, QStringLiteral("Соединение по WiFi"));

  auto *range = new QGridLayout;
  range->addWidget(rg1, 0, 0, 1, 2);
  range->addWidget(new QLabel(QStringLiteral("Дата"), p), 1, 0);
  range->addWidget(m_dtpArcDate, 1, 1);
  range->addWidget(new QLabel(QStringLiteral("С"), p), 2, 0);
  range->addWidget(m_dtpFrom, 2, 1);
  range->addWidget(new QLabel(QStringLiteral("По"), p), 3, 0);
  range->addWidget(m_dtpTo, 3, 1);
  auto *time = new QGridLayout;
  time->addWidget(chkChkBoxAdTime, 0, 0, 1, 2);
  time->addWidget(new QLabel(QStringLiteral("Минимальная разница (мин)"), p), 1, 0);
  time->addWidget(seSpEditMin, 1, 1);
  time->addWidget(new QLabel(QStringLiteral("Максимальная разница (мин)"), p), 2, 0);
  time->addWidget(seSpEditMax, 2, 1);
  time->addWidget(new QLabel(QStringLiteral("Уровень доступа"), p), 3, 0);
  time->addWidget(cbbUserLevelDevice, 3, 1);
  time->addWidget(new QLabel(QStringLiteral("Пароль прибора"), p), 4, 0);
  time->addWidget(LEditPasswordDevice, 4, 1);
  time->addWidget(cbDevAddr, 5, 0, 1, 2);
  time->addWidget(edtDevAddrs, 6, 0);
  time->addWidget(BitBtn2, 6, 1);
  auto *log = new QHBoxLayout;
  log->addWidget(new QLabel(QStringLiteral("Файл протокола"), p));
  log->addWidget(edtLogFile, 1);
  log->addWidget(btnSeleLogFile);
  grid->addWidget(grp6, 0, 0, 2, 1);
  grid->addWidget(grp5, 0, 1, 2, 1);
  grid->addLayout(range, 0, 2, 2, 1);
  time->addWidget(rgFileFormat, 7, 0, 1, 2);
  grid->addLayout(time, 0, 3, 2, 1);
  grid->addLayout(log, 2, 0, 1, 4);
  grid->addWidget(pgcSettingReadout, 3, 0, 1, 4);
  // The main grid is shared by the build steps: tables in row 0, this panel in row 1, Modbus in
  // row 2, MMS in row 3, the buttons in row 4, and an empty row 5 that takes the spare height.
  static_cast<QGridLayout *>(layout())->addWidget(pnlInstrumentValuesEditor, 1, 0, 1, 3);

  // For EK290 devices a click on the event or change archive of stream 1 is copied to the same
  // archive of stream 2. The copy goes one way, and the device type is read at the moment of the
  // click. The clicked signal comes from the user and not from setChecked, so states set by code
  // are not copied.
  for (QCheckBox *b : {chkYNArc4, chkYNArc5})
    connect(b, &QCheckBox::clicked, this, [this, b] {
      if (m_editing.st.TypeDevice.contains(QLatin1String("EK290")))
        (b == chkYNArc4 ? chkYNArc24 : chkYNArc25)->setChecked(b->isChecked());
    });
  // The same copying for the parameter archive, but with a wider test: any type containing 290
  // qualifies, not just EK290.
  connect(chkParametric, &QCheckBox::clicked, this, [this] {
    if (m_editing.st.TypeDevice.contains(QLatin1String("290")))
      chkParametric2->setChecked(chkParametric->isChecked());
  });
  connect(chkUseTCPIP, &QCheckBox::clicked, this, [this] {
    const bool on = chkUseTCPIP->isChecked();
    pnlConnectWiFi->setVisible(on);
    for (QWidget *w : std::initializer_list<QWidget *>{lbl22, lblIPadres, lblPort, edtIPadres, edtPort})
      w->setEnabled(on);
    m_editing.settings->mbo_UseWiFi = on;
  });
  for (QComboBox *c : {cbbUserLevelDevice, cbbUserLevelDeviceNew})
    connect(c, &QComboBox::activated, this,
            [this] { m_editing.settings->min_UserLevel = cbbUserLevelDevice->currentIndex(); });
  // Format 0, *.RDT, sets the flag to true and format 1, *.AGR, sets it to false. The flag is
  // written through a pointer, which has to be valid by the first click.
  connect(rgFileFormat, &common::TRadioGroup::clicked, this,
          [this](int index) { *m_editing.gbo_WriteArcTxt = index == 0; });
  connect(seSpEditMax, &QSpinBox::valueChanged, this, [this] { seSpEditMaxChange(); });
  connect(seSpEditMin, &QSpinBox::valueChanged, this, [this] { seSpEditMinChange(); });
  connect(btnSeleLogFile, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QString(), m_editing.settings->mst_LogFilePath,
                                                      QStringLiteral("Файлы протокола (*.log)"));
    // A cancelled dialog returns an empty string, and the file name already entered then stays as
    // it was.
    if (!file.isEmpty())
      edtLogFile->setText(file);
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { AddStringList(edtDevAddrs, TModemPlace::OptionsFrame); });
  connect(cbDevAddr, &QCheckBox::clicked, this, [this] { cbDevAddrClick(); });
  connect(rg1, &common::TRadioGroup::clicked, this, [this] { rg1Click(); });
  auto *phone = pnlModemAndPhone->cbbPhone;
  // A combo box has a line edit only while it is editable, hence the check. The event filter
  // installed here sends the key presses of the phone field to eventFilter().
  if (phone->lineEdit()) {
    phone->lineEdit()->setMaxLength(12);
    phone->lineEdit()->installEventFilter(this);
  }
  // Called by hand once, so that the address field and its button match the unchecked box from the
  // start. Otherwise both would be enabled until the first click.
  cbDevAddrClick();
}

// The combo rows share one helper that places the label in column 0 and the list in column 1 and
// selects the first item. The panel is hidden at the end, so it takes no room in the grid until it
// is shown.
void TFrameEditingDevicesOptionsLis200::buildModbus()
{
  pnlOptionModbus = Named(new QFrame(this), QStringLiteral("pnlOptionModbus"));
  auto *grid = new QGridLayout(pnlOptionModbus);
  const auto combo = [&](const QString &name, const QString &label, const QStringList &items, int row) {
    auto *c = Named(new QComboBox(pnlOptionModbus), name);
    c->addItems(items);
    c->setCurrentIndex(0);
    grid->addWidget(new QLabel(label, pnlOptionModbus), row, 0);
    grid->addWidget(c, row, 1);
    return c;
  };
  cbbWordSequence = combo(QStringLiteral("cbbWordSequence"), QStringLiteral("Последовательность слов"),
                          {QStringLiteral("Старший"), QStringLiteral("Младший")}, 0);
  cbbSizeRegistr = combo(QStringLiteral("cbbSizeRegistr"), QStringLiteral("Размер регистра"), {"16", "32"}, 1);
  cbbTypeAddres = combo(QStringLiteral("cbbTypeAddres"), QStringLiteral("Тип адресации"),
                        {QStringLiteral("Логический"), QStringLiteral("Физический")}, 2);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(2, 1);
  static_cast<QGridLayout *>(layout())->addWidget(pnlOptionModbus, 2, 0, 1, 3);
  pnlOptionModbus->hide();
}

// Builds the archive reading options for MMS devices: the reading mode, the record count, a date
// range to the second, and the choice of archives. ReadMmsOptions() later collects part of these
// widgets into one structure. Like the Modbus panel, this one starts hidden.
void TFrameEditingDevicesOptionsLis200::buildMms()
{
  pnlOptionQsonic = Named(new QFrame(this), QStringLiteral("pnlOptionQsonic"));
  QWidget *p = pnlOptionQsonic;
  auto *grid = new QGridLayout(p);
  rgArchivaMMS = Named(new common::TRadioGroup(QStringLiteral(" Считать записи архива: "),
                                               {QStringLiteral("автоматически"), QStringLiteral("последние записи"),
                                                QStringLiteral("записи между датами")},
                                               p),
                       QStringLiteral("rgArchivaMMS"));
  rgArchivaMMS->setCurrentIndex(0);
  edtKolvoZap = Named(new QLineEdit(QStringLiteral("100"), p), QStringLiteral("edtKolvoZap"));
  edtKolvoZap->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtKolvoZap));
  dtpBeginDate = picker(QStringLiteral("dtpBeginDate"), p, QStringLiteral("dd.MM.yy HH:mm:ss"));
  dtpEndDate = picker(QStringLiteral("dtpEndDate"), p, QStringLiteral("dd.MM.yy HH:mm:ss"));
  auto *archives = group(QStringLiteral("Архивы:"), p);
  auto *al = new QGridLayout(archives);
  chkHoursArc = box(QStringLiteral("chkHoursArc"), QStringLiteral("Часовой архив"), archives, true);
  chkDailyArc = box(QStringLiteral("chkDailyArc"), QStringLiteral("Суточный архив"), archives);
  chkErrorArc = box(QStringLiteral("chkErrorArc"), QStringLiteral("Архив ошибок"), archives);
  chkEventArc = box(QStringLiteral("chkEventArc"), QStringLiteral("Архив событий"), archives);
  chkSysParamArc = box(QStringLiteral("chkSysParamArc"), QStringLiteral("Архив изменений"), archives);
  chkMetParamArc = box(QStringLiteral("chkMetParamArc"), QStringLiteral("Метрологический архив"), archives);
  chkStream1 = box(QStringLiteral("chkStream1"), QStringLiteral("Поток 1"), archives, true);
  chkStream2 = box(QStringLiteral("chkStream2"), QStringLiteral("Поток 2"), archives);
  chkIntervalGQ = box(QStringLiteral("chkIntervalGQ"), QStringLiteral("Интервальный архив (Состав газа)"), archives);
  int i = 0;
  for (QCheckBox *b : {chkHoursArc, chkDailyArc, chkErrorArc, chkEventArc, chkSysParamArc, chkMetParamArc, chkStream1,
                       chkStream2, chkIntervalGQ}) {
    // Fills the grid column by column, five boxes high. The box with i = 7, stream 2, goes to row
    // 7 % 5 = 2 and column 7 / 5 = 1.
    al->addWidget(b, i % 5, i / 5);
    ++i;
  }
  grid->addWidget(rgArchivaMMS, 0, 0, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Количество записей"), p), 0, 1);
  grid->addWidget(edtKolvoZap, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("С"), p), 1, 1);
  grid->addWidget(dtpBeginDate, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("По"), p), 2, 1);
  grid->addWidget(dtpEndDate, 2, 2);
  grid->addWidget(archives, 0, 3, 3, 1);
  grid->setRowStretch(3, 1);
  static_cast<QGridLayout *>(layout())->addWidget(pnlOptionQsonic, 3, 0, 1, 3);
  pnlOptionQsonic->hide();
  connect(rgArchivaMMS, &common::TRadioGroup::clicked, this, [this] { rgArchivaMMSClick(); });
  // textEdited is emitted for typing but not for setText, so the correction below does not call
  // this handler again.
  connect(edtKolvoZap, &QLineEdit::textEdited, this, [this](const QString &text) {
    bool ok = false;
    // The conversion stands on the left of && because it is what fills ok. Typing 70000 turns into
    // 65000, while 65000 itself is left alone.
    if (text.toLongLong(&ok) > 65000 && ok)
      edtKolvoZap->setText(QStringLiteral("65000"));
  });
}

void TFrameEditingDevicesOptionsLis200::buildBottom()
{
  auto *bottom = new QHBoxLayout;
  OKBtn = Named(new QPushButton(QStringLiteral("Сохранить"), this), QStringLiteral("OKBtn"));
  OKBtn->setToolTip(QStringLiteral("Сохранить введенные параметры"));
  CancelBtn = Named(new QPushButton(QStringLiteral("Сбросить"), this), QStringLiteral("CancelBtn"));
  CancelBtn->setToolTip(QStringLiteral("Возврат последних сохраненных параметров"));
  for (QPushButton *b : {OKBtn, CancelBtn})
    b->setFixedSize(209, 41);
  cbbSetNewProtocol = Named(new QComboBox(this), QStringLiteral("cbbSetNewProtocol"));
  cbbSetNewProtocol->setToolTip(QStringLiteral("Доступные протоколы для прибора"));
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  bottom->addSpacing(20);
  bottom->addWidget(new QLabel(QStringLiteral("Изменить протокол прибора"), this));
  bottom->addWidget(cbbSetNewProtocol);
  bottom->addStretch(1);
  static_cast<QGridLayout *>(layout())->addLayout(bottom, 4, 0, 1, 3);
  static_cast<QGridLayout *>(layout())->setRowStretch(5, 1);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  // activated reports a choice made by the user. Code that changes the index with setCurrentIndex
  // has to call the handler itself, as CancelBtnClick() does.
  connect(cbbSetNewProtocol, &QComboBox::activated, this, [this] { cbbSetNewProtocolChange(); });
}

// An installed showError callback takes the place of the message box, so with it the frame reports
// an error without opening a dialog of its own.
void TFrameEditingDevicesOptionsLis200::error(const QString &text)
{
  if (showError)
    showError(text);
  else
    common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
}

QDateTime TFrameEditingDevicesOptionsLis200::dtpArcDate() const { return m_dtpArcDate->dateTime(); }
QDateTime TFrameEditingDevicesOptionsLis200::dtpDateTimePickefromRORange() const { return m_dtpFrom->dateTime(); }
QDateTime TFrameEditingDevicesOptionsLis200::dtpDateTimePickertoRORange() const { return m_dtpTo->dateTime(); }
int TFrameEditingDevicesOptionsLis200::rg1ItemIndex() const { return rg1->currentIndex(); }
void TFrameEditingDevicesOptionsLis200::setRgArchivaMMSIndex(int index) { rgArchivaMMS->setCurrentIndex(index); }

// The maximum has to stay strictly above the minimum. With a minimum of 10, lowering the maximum
// to 10 shows the message and sets it to 11. That setValue emits valueChanged and enters this
// method again, where 10 < 11 ends it.
void TFrameEditingDevicesOptionsLis200::seSpEditMaxChange()
{
  if (seSpEditMin->value() < seSpEditMax->value())
    return;
  error(QStringLiteral("Максимальная разница (мин) меньше или равна установленной Минимальной разницы (мин)!"));
  seSpEditMax->setValue(seSpEditMin->value() + 1);
}

// Mirror image of seSpEditMaxChange(): the field just edited is the one corrected, and the other
// keeps its value. With a maximum of 8, raising the minimum to 9 shows the message and sets it to
// 7.
void TFrameEditingDevicesOptionsLis200::seSpEditMinChange()
{
  if (seSpEditMin->value() < seSpEditMax->value())
    return;
  error(QStringLiteral("Минимальная разница (мин) больше или равна установленной Максимальной разницы (мин)!"));
  seSpEditMin->setValue(seSpEditMax->value() - 1);
}

void TFrameEditingDevicesOptionsLis200::cbDevAddrClick()
{
  edtDevAddrs->setEnabled(cbDevAddr->isChecked());
  BitBtn2->setEnabled(cbDevAddr->isChecked());
}

// Keeps the phone field to digits and a plus sign, both for typing and for pasting. Returning true
// consumes the key press; everything else goes on to the base class.
bool TFrameEditingDevicesOptionsLis200::eventFilter(QObject *watched, QEvent *event)
{
  QLineEdit *phone = pnlModemAndPhone->cbbPhone->lineEdit();
  if (watched == phone && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
      // The clipboard text is cut to 255 characters and passed through PhoneTextOf before it is
      // inserted in place of any selection. Returning true then stops the field from pasting the
      // raw text as well.
      phone->insert(readout::PhoneTextOf(QApplication::clipboard()->text().left(255)));
      return true;
    }
    const QString text = key->text();
    // Keys with no text, such as the arrows, and control characters, such as Backspace, fall
    // through to the field. Without the isPrint test the number could not be corrected.
    if (!text.isEmpty() && text.at(0).isPrint() && !onlyFrom(text, kDigits + QLatin1Char('+')))
      return true;
  }
  return TReaderFrame::eventFilter(watched, event);
}

// The row is counted from 1, and text is the content that the length limit is tested against. In
// row 5, "12" still takes another digit, while "123" takes nothing but Backspace. The other rows
// accept digits and Backspace at any length.
bool ConnectionKeyAccepted(int row, const QString &text, const QString &key)
{
  if (row == 5 && text.size() > 2)
    return isBackspace(key);
  return isBackspace(key) || onlyFrom(key, kDigits);
}

// The child widgets are listed along with the panel because Qt keeps a child disabled if it was
// disabled explicitly, even after its parent is enabled again. Switching the panel alone would not
// bring them back.
void TFrameEditingDevicesOptionsLis200::setModemControlsEnabled(bool on)
{
  TModemSettingsTab *m = pnlModemAndPhone;
  for (QWidget *w : std::initializer_list<QWidget *>{m, m->cbbPhone, m->rgGroupPhoneType, m->seSpEditDialInterv,
                                                     m->seSpEditDialNum, m->sgMSettings, m->cbb1, m->btnEdit})
    w->setEnabled(on);
}

// Shows one of the two pages and hides the other. The visibility is set first, so that the page
// being selected is already visible.
void TFrameEditingDevicesOptionsLis200::showModemTab(bool modem)
{
  pgcSettingReadout->setTabVisible(0, modem);
  pgcSettingReadout->setTabVisible(1, !modem);
  pgcSettingReadout->setCurrentIndex(modem ? 0 : 1);
}

// Runs when the current row of the connection table changes and prepares the next edit. On the
// modem or WiFi row it records which of the two the user is on and resets iEndUpdate, which allows
// the next change to switch the opposite row off. On any other row both flags keep their values.
void TFrameEditingDevicesOptionsLis200::vledGasMeterConnectGetPickList(int row)
{
  const QString key = m_vledGasMeterConnect->Keys(row);
  if (key == QStringLiteral("Использовать модем")) {
    iEndUpdate = 0;
    bNotUseModem = false;
  } else if (key == QStringLiteral("Использовать WiFi")) {
    iEndUpdate = 0;
    bNotUseModem = true;
  }
}

// Keeps the modem and WiFi rows exclusive and shows the matching page. For any protocol but Lis200
// the modem page is shown greyed out and the rows are not examined. For Lis200 the row the user
// entered last decides which side wins when both say yes.
void TFrameEditingDevicesOptionsLis200::vledGasMeterConnectStringsChange()
{
  TValueListEditor *list = m_vledGasMeterConnect;
  if (m_editing.st.ProtocolDev.trimmed() != QLatin1String("Lis200")) {
    showModemTab(true);
    pgcSettingReadout->setEnabled(false);
    setModemControlsEnabled(false);
    return;
  }
  // Rows 4 and 5 are read and written below, so a table with fewer than five rows is left alone.
  if (list->RowCount() < 5)
    return;
  // Blocks two loops at once. Writing the opposite row would emit itemChanged and call this method
  // again, and moving the current cell would run vledGasMeterConnectGetPickList(), which would
  // reset iEndUpdate and turn bNotUseModem around.
  const QSignalBlocker block(list);
  // Moves the cursor to the row that was just switched off, but does nothing while bLoadFirst is
  // false, so that loading a device does not pull the focus into the table. The row is counted
  // from 1, the cell from 0.
  const auto focusRow = [&](int row) {
    if (!bLoadFirst)
      return;
    ++iEndUpdate;
    list->setFocus();
    list->setCurrentCell(row - 1, 1);
  };
  const bool modem = list->Keys(4) == QStringLiteral("Использовать модем") && list->ValueOfRow(4) == QStringLiteral("Да");
  const bool wifi = list->Keys(5) == QStringLiteral("Использовать WiFi") && list->ValueOfRow(5) == QStringLiteral("Да");
  // Suppose both rows read yes. If the user came to row 4, bNotUseModem is false, this branch runs
  // and row 5 is set to no. If the user came to row 5, the flag is true, this branch is skipped
  // and the WiFi branch sets row 4 to no.
  if (modem && !bNotUseModem) {
    setModemControlsEnabled(true);
    pgcSettingReadout->setEnabled(true);
    showModemTab(true);
    // Zero means that no row has been switched off since the user entered this one. After the
    // first switch the counter is no longer zero, and later calls leave the opposite row as it is.
    if (iEndUpdate == 0) {
      iEndUpdate = 1;
      list->SetValueOfRow(5, QStringLiteral("Нет"));
    }
    focusRow(5);
  } else if (wifi) {
    if (iEndUpdate == 0) {
      iEndUpdate = 1;
      list->SetValueOfRow(4, QStringLiteral("Нет"));
    }
    focusRow(4);
    for (QWidget *w : std::initializer_list<QWidget *>{lblIPadres, lblPort, lbl22, edtIPadres, edtPort})
      w->setEnabled(true);
    showModemTab(false);
    pgcSettingReadout->setEnabled(true);
  }
  // Tested after the branches above, so it sees the values they have just written. With neither
  // connection chosen the modem page stays on view with its controls disabled.
  if (list->ValueOfRow(4) == QStringLiteral("Нет") && list->ValueOfRow(5) == QStringLiteral("Нет")) {
    setModemControlsEnabled(false);
    showModemTab(true);
  }
}

// Writes both rows from the stored settings, with WiFi taking precedence: if both arguments are
// true, row 4 gets no and row 5 gets yes. Tables with fewer than five rows are not touched.
void TFrameEditingDevicesOptionsLis200::ShowModemAndWiFiRows(bool viaModem, bool useWiFi)
{
  TValueListEditor *list = m_vledGasMeterConnect;
  if (list->RowCount() < 5)
    return;
  {
    // With signals blocked, the handler does not see the state between the two writes. It is
    // called once, explicitly, at the end, when both rows are final.
    const QSignalBlocker block(list);
    list->SetValueOfRow(4, viaModem && !useWiFi ? QStringLiteral("Да") : QStringLiteral("Нет"));
    list->SetValueOfRow(5, useWiFi ? QStringLiteral("Да") : QStringLiteral("Нет"));
  }
  setModemControlsEnabled(!useWiFi);
  vledGasMeterConnectStringsChange();
}

// Turns the chosen reading period into the request text kept in settings and passes the choice on
// to the device state and the details card. Types containing QSonic or FC are skipped, as their
// mode is chosen in rgArchivaMMS.
void TFrameEditingDevicesOptionsLis200::rg1Click()
{
  const QString type = m_editing.st.TypeDevice;
  if (type.contains(QLatin1String("QSonic")) || type.contains(QLatin1String("FC")))
    return;
  comm::TSettings &s = *m_editing.settings;
  const int item = rg1->currentIndex();
  // A picker is enabled just for the mode that needs it: the single date for item 2, the two range
  // dates for item 3. For items 0 and 1 all three are disabled.
  m_dtpArcDate->setEnabled(item == 2);
  m_dtpFrom->setEnabled(item == 3);
  m_dtpTo->setEnabled(item == 3);
  const auto day = [](const QDateTime &d) { return common::DayNumberText(d); };
  switch (item) {
  case 0:
    s.mst_RORange = QStringLiteral("RO:5");
    break;
  case 1:
    s.mst_RORange = QStringLiteral("MO:1");
    break;
  case 2:
    s.mst_RORange = QStringLiteral("TO:") + day(m_dtpArcDate->dateTime());
    s.mst_RORangeStatic = s.mst_RORange;
    break;
  case 3:
    s.mst_RORange = QStringLiteral("TA:") + day(m_dtpArcDate->dateTime());
    s.mst_fromRORange = QStringLiteral("TA:") + day(m_dtpFrom->dateTime());
    s.mst_toRORange = QStringLiteral("TA:") + day(m_dtpTo->dateTime());
    break;
  // Leaving here for any other index, such as -1 with nothing selected, also protects the lookup
  // in modes below, which needs an index from 0 to 3.
  default:
    return;
  }
  s.min_CallReadFileTO = item;
  static const QStringList modes = {QStringLiteral("Автоматически"), QStringLiteral("От последнего сеанса"),
                                    QStringLiteral("От указанной даты"), QStringLiteral("Между указанными датами")};
  m_editing.st.RejimReadout = modes[item];
  if (auto *card = m_editing.Lis200ViewDeviceDetails.data())
    card->cbb1->setCurrentIndex(item);
}

void TFrameEditingDevicesOptionsLis200::rgArchivaMMSClick()
{
  // In this setting the code stores the index of the chosen MMS reading mode, 0 to 2, whatever its
  // name suggests.
  m_editing.settings->min_ReadIntervalTimeout = rgArchivaMMS->currentIndex();
  if (auto *card = m_editing.Lis200ViewDeviceDetails.data())
    card->cbb1->setCurrentIndex(rgArchivaMMS->currentIndex());
}

void TFrameEditingDevicesOptionsLis200::CreateOptionModem()
{
  pnlModemAndPhone->Fill();
}

// Goes through the user and connection lists, asks the details card which kind of object belongs
// to each, and creates that object for this frame. The list's name goes into TableCaption before
// the card is asked, and the captions are cleared again afterwards so that they do not outlast the
// reload.
void TFrameEditingDevicesOptionsLis200::reloadEngineLists()
{
  ReaderState &st = m_editing.st;
  st.TableCaption = {};
  st.FormConnect = 0;
  int k = 0;
  for (TValueListEditor *list : {m_vledGasMeterUser, m_vledGasMeterConnect}) {
    st.TableCaption[size_t(k++)] = list->objectName();
    // The card changes kind through a reference. With no card it stays TOT_UNDEFINED, and no
    // object is created for the list.
    QString kind = TOT_UNDEFINED;
    if (auto *card = m_editing.Lis200ViewDeviceDetails.data())
      card->GetObjectTypeTable(kind);
    if (kind != TOT_UNDEFINED)
      m_editing.New_EditableDbObject(kind, this);
  }
  st.TableCaption = {};
  st.Vhod = {};
}

// loadPanelDevice comes first, because ShowCurrentDevice() takes what it displays from the device
// state. If the callback is not set, the device already in the state is shown again.
void TFrameEditingDevicesOptionsLis200::UpdateOptions(int NumCategoryPanel)
{
  m_editing.st.TableCaption = {};
  if (loadPanelDevice)
    loadPanelDevice(NumCategoryPanel);
  ShowCurrentDevice();
}

// Copies the current device from the state into settings and widgets. The lists are reloaded
// before any of their rows are written, so the values set here are the ones that remain. The
// protocol then decides how the connection table is completed.
void TFrameEditingDevicesOptionsLis200::ShowCurrentDevice()
{
  ReaderState &st = m_editing.st;
  comm::TSettings &s = *m_editing.settings;
  const bool boolQS = st.nameQS.contains(QLatin1String("QSonic"));
  reloadEngineLists();
  // Has to be worked out before ShowModemAndWiFiRows() is called below. Both conditions are
  // needed: the device must be marked as using its address, and its name must contain Lis200.
  s.mbo_UseWiFi = st.UseAddress.contains(QStringLiteral("Да")) && st.nameQS.contains(QLatin1String("Lis200"));
  s.mst_Port = QString::number(st.PortDev);
  s.mst_IPadres = st.IPDev.trimmed();
  edtIPadres->setText(s.mst_IPadres);
  edtPort->setText(s.mst_Port);
  const QStringList device = {st.TypeDevice, QString::number(st.NumberDevice), st.strNodeUcheta, st.strAdress};
  for (int r = 1; r <= 4; ++r)
    vledGasMeter->SetValueOfRow(r, device[r - 1]);
  const QString protocol = st.ProtocolDev.trimmed();
  TValueListEditor *conn = m_vledGasMeterConnect;
  if (protocol == QLatin1String("Modbus")) {
    static const QStringList transfer = {QStringLiteral("RTU"), QStringLiteral("ASCII"), QStringLiteral("Архив")};
    const QString code = QString::number(st.TipmodbusDev);
    const QSignalBlocker block(conn);
    // Codes 1 to 3 are shown by name and any other code as its number: 2 gives ASCII, 7 gives 7.
    // The range test also guards the index, which is the code less one.
    conn->SetValueOfRow(4, st.TipmodbusDev >= 1 && st.TipmodbusDev <= 3 ? transfer[st.TipmodbusDev - 1] : code);
  } else if (protocol == QLatin1String("Lis200") && !boolQS) {
    ShowModemAndWiFiRows(s.mbo_ViaModem, s.mbo_UseWiFi);
  } else if (protocol == QLatin1String("MMS") && conn->RowCount() >= 2) {
    // Cell (1, 0) counted from 0 is the key of the second row. Signals are not blocked here, so
    // when the text really changes, the change handler runs and, as the protocol is not Lis200,
    // greys out the modem page.
    conn->item(1, 0)->setText(QStringLiteral("Порт"));
  }
  // An MMS card keeps the range it shows (the reader applies it to these options).
  if (auto *card = m_editing.Lis200ViewDeviceDetails.data(); card && protocol != QLatin1String("MMS")) {
    const QString type = st.TypeDevice;
    int index = rg1->currentIndex();
    if (type == QLatin1String("QSonic") || type == QLatin1String("FC1"))
      index = rgArchivaMMS->currentIndex();
    else if (type.contains(QLatin1String("TC2")) || type.contains(QLatin1String("TK220")) ||
             type.contains(QStringLiteral("ОРН-TK12")))
      index = index == 3 ? 2 : index == 2 ? 1 : index;
    card->cbb1->setCurrentIndex(index);
  }
  CreateOptionModem();
  // Remembers the MMS date range as it stands once the device has been shown.
  CurrentBeginDataTime = dtpBeginDate->dateTime();
  CurrentEndDataTime = dtpEndDate->dateTime();
}

// Switches the current device to the protocol picked in the list: it collapses the device's panel,
// calls SetNewProtocol on the database, then updates the state and the panel caption and opens the
// panel again. An empty choice, or a name already present in nameQS, counts as no change. Without
// a database nothing is done.
void TFrameEditingDevicesOptionsLis200::cbbSetNewProtocolChange()
{
  ReaderState &st = m_editing.st;
  const QString P = cbbSetNewProtocol->currentText();
  if (P.isEmpty() || st.nameQS.contains(P)) {
    bChangeProtocol = false;
    return;
  }
  if (!database)
    return;
  st.clearOpenFrameFlags();
  // The panel callbacks are optional, and each is tested before use. With no count callback the
  // loops do not run, panel stays 0, and the switch works from nameQS alone.
  const int count = panels.count ? panels.count() : 0;
  const QString number = QString::number(st.NumberDevice);
  int panel = 0;
  for (int n = 1; n <= count; ++n) {
    panel = n;
    if (panels.caption && panels.caption(n).contains(number)) {
      if (panels.setExpanded)
        panels.setExpanded(n, false);
      break;
    }
  }
  // The number and name are saved before the switch, while nameQS still has its old value.
  biTempNumberDevice = st.NumberDevice;
  gsTempNameQS = st.nameQS;
  const QString caption = panel > 0 && panels.caption ? panels.caption(panel) : st.nameQS;
  const TProtocolSwitchResult r =
      SetNewProtocol(*database, P, st.nameQS, caption, st.NumberDevice, st.TypeDevice, st.ProtocolDev);
  bChangeProtocol = true;
  st.bChangeProtocolSave = true;
  // When the switch did not take place, the protocol, the caption and the name in the state stay
  // as they were.
  if (!r.switched)
    return;
  st.ProtocolDev = r.protocolDev;
  if (panel > 0 && panels.setCaption)
    panels.setCaption(panel, r.caption);
  // The name is written here just in the case where no panel could take the new caption.
  if (panel == 0 || !panels.setCaption)
    st.nameQS = r.caption;
  // All panels are collapsed first, and then the first one whose caption contains the device
  // number is expanded. The captions are read afresh, because the switch may have changed one of
  // them.
  for (int n = 1; n <= count && panels.setExpanded; ++n)
    panels.setExpanded(n, false);
  for (int n = 1; n <= count; ++n) {
    if (panels.caption && panels.caption(n).contains(number)) {
      if (panels.setExpanded)
        panels.setExpanded(n, true);
      break;
    }
  }
  // Cleared a second time, so that flags set while the panels were being collapsed and expanded do
  // not remain.
  st.clearOpenFrameFlags();
}

// Returns the frame to the stored device. A protocol switch made in this session is handled first,
// since it changes the state that UpdateOptions() then displays; the controls that depend on the
// protocol and device name are adjusted last.
void TFrameEditingDevicesOptionsLis200::CancelBtnClick()
{
  ReaderState &st = m_editing.st;
  st.clearOpenFrameFlags();
  if (st.bChangeProtocolSave) {
    st.bChangeProtocolNotOpenProperty = false;
    if (cbbSetNewProtocol->count() > 1) {
      // Selecting the second entry from code does not emit activated, so the handler is called
      // directly. The count is checked first because a list with a single entry has no index 1.
      cbbSetNewProtocol->setCurrentIndex(1);
      cbbSetNewProtocolChange();
    }
    // Has to come after the call above, because cbbSetNewProtocolChange() can set this same flag
    // to true again.
    st.bChangeProtocolSave = false;
  }
  st.TableCaption = {};
  UpdateOptions(st.nomerPaneli);
  const bool modbus = st.ProtocolDev.trimmed() == QLatin1String("Modbus");
  // Code 3 is the one that ShowCurrentDevice() lists as the archive type; codes such as 1 and 2
  // pass false.
  if (modbus && setModbusArchiveMode)
    setModbusArchiveMode(st.TipmodbusDev == 3);
  if (auto *card = m_editing.Lis200ViewDeviceDetails.data())
    card->cbb1->setVisible(!modbus);
  // For EK290 and EK280 the file format is put on the first entry, *.RDT, and locked. For other
  // devices the group is unlocked and keeps its current choice.
  const bool ek = st.nameQS.contains(QLatin1String("EK290")) || st.nameQS.contains(QLatin1String("EK280"));
  if (ek)
    rgFileFormat->setCurrentIndex(0);
  rgFileFormat->setEnabled(!ek);
}

// Rows are counted from 1. A row outside the table gives an empty string, so callers can ask for
// row 5 without checking the size first.
QString TFrameEditingDevicesOptionsLis200::connectionRow(int row) const
{
  return row >= 1 && row <= m_vledGasMeterConnect->RowCount() ? m_vledGasMeterConnect->ValueOfRow(row) : QString();
}

QString TFrameEditingDevicesOptionsLis200::ipAddress() const { return edtIPadres->text().trimmed(); }

// Text that is not a whole number, including an empty field, gives 0.
int TFrameEditingDevicesOptionsLis200::ipPort() const { return edtPort->text().trimmed().toInt(); }

bool TFrameEditingDevicesOptionsLis200::useWiFi() const { return chkUseTCPIP->isChecked(); }

// Shows stored connection data in this frame and, if it is open, in the connection editor. It
// changes widgets directly and writes neither the device state nor the settings itself.
void TFrameEditingDevicesOptionsLis200::showStored(const QuickReadDeviceData &device)
{
  edtIPadres->setText(device.IPDev.trimmed());
  edtPort->setText(QString::number(device.PortDev));
  TFrameEditingConnectionOptions *editor = m_editing.FrameEditingConnectionOptions.data();
  if (!editor)
    return;
  // A missing list or a row beyond its end is skipped silently, so the calls below can be made
  // whatever layout the editor has at the moment.
  const auto set = [](common::TValueListEditor *list, int row, const QString &value) {
    if (list && row <= list->RowCount())
      list->SetValueOfRow(row, value);
  };
  set(editor->vleConnectMMS, 1, device.IPDev.trimmed());
  set(editor->vleConnectMMS, 2, QString::number(device.PortDev));
  set(editor->lstConnectInterface, 1, device.PhysInterDev.trimmed());
  set(editor->lstConnectInterface, 2, device.ProtocolDev.trimmed());
}

}  // namespace quorvel::reader

namespace quorvel::reader {

// Takes a snapshot of the MMS widgets for the reader, so later changes on the page do not affect a
// structure already returned. The record count is passed on as text and may be empty.
JournalReadOptions TFrameEditingDevicesOptionsLis200::ReadMmsOptions() const
{
  JournalReadOptions o;
  const int mode = rgArchivaMMS->currentIndex();
  // The cast relies on the radio buttons standing in the same order as the JournalReadMode values.
  // With nothing selected the index is -1, and the mode keeps the default of the structure.
  if (mode >= 0 && mode <= 2)
    o.rgArchivaMMS = JournalReadMode(mode);
  o.edtKolvoZap = edtKolvoZap->text();
  o.dtpBeginDate = dtpBeginDate->dateTime();
  o.dtpEndDate = dtpEndDate->dateTime();
  o.chkStream1 = chkStream1->isChecked();
  o.chkStream2 = chkStream2->isChecked();
  o.chkIntervalGQ = chkIntervalGQ->isChecked();
  return o;
}

}  // namespace quorvel::reader
