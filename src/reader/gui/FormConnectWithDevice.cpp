/*
 * Builds the modal dialog for connecting to a device and handles its events. FormCreate() makes
 * the Lis200, MMS and Modbus pages and puts two of the log boxes into the shared read-out context,
 * from which the destructor removes them. An opener shows or hides tabs and presets the ports
 * before exec(). A search button hands the dialog and the active page to the search callback,
 * which does the actual search. Accepting, rejecting and closing all pass through done(), which
 * ends the identification and resets logs and buttons.
 */
#include "reader/gui/FormConnectWithDevice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "comm/Clock.h"
#include "comm/Settings.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "reader/ReaderState.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ReadoutContext.h"
#include "readout/gui/AddressDialogs.h"
#include "readout/gui/WidgetViews.h"

namespace quorvel::reader {

namespace {

// Offered for RS232/RS485, modem and Modbus. The chosen text goes unchanged into the init string
// of the search.
const QStringList kSpeeds = {QStringLiteral("300"),  QStringLiteral("1200"), QStringLiteral("2400"),
                             QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};

// Swallows key presses that the predicate rejects. An event filter returns true to stop an event,
// hence the negated predicate at the end; every other kind of event passes.
class KeyFilter : public QObject {
public:
  KeyFilter(QObject *parent, std::function<bool(QKeyEvent *)> accepted) : QObject(parent), m_accepted(std::move(accepted)) {}

protected:
  bool eventFilter(QObject *, QEvent *event) override
  {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->text().isEmpty())
      return false;  // cursor and other keys without a character
    return !m_accepted(key);
  }

private:
  std::function<bool(QKeyEvent *)> m_accepted;
};

QComboBox *speedBox(QWidget *parent, const QString &name)
{
  auto *box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(kSpeeds);
  box->setCurrentText(QStringLiteral("300"));
  return box;
}

QComboBox *namedCombo(QWidget *parent, const QString &name, const QStringList &items = {})
{
  auto *box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  return box;
}

QLineEdit *namedEdit(QWidget *parent, const QString &name, const QString &text = {})
{
  auto *edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  return edit;
}

QRadioButton *formatButton(QWidget *parent, const QString &name, bool eightN1)
{
  auto *b = new QRadioButton(eightN1 ? QStringLiteral("8N1") : QStringLiteral("7E1"), parent);
  b->setObjectName(name);
  b->setToolTip(eightN1 ? QStringLiteral("8 бит данных/без контроля/1 стоп-бит")
                        : QStringLiteral("7 бит данных/контроль четности/1 стоп-бит"));
  return b;
}

QPushButton *namedButton(QWidget *parent, const QString &name, const QString &caption)
{
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

void setPorts(QComboBox *box, const QStringList &ports, const QString &current)
{
  box->clear();
  box->addItems(ports);
  // On a box that is not editable setCurrentText() ignores a text missing from the list. Making it
  // editable first lets a port such as COM17 be shown even if the list lacks it.
  box->setEditable(true);
  box->setCurrentText(current);
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------------------------------

void EditAddressList(QComboBox *addresses, QWidget *parent)
{
  readout::TfrmEditList editor(parent);
  // The editor works on a copy of the addresses. The combo box is rewritten only after the editor
  // was accepted, so cancelling leaves it unchanged.
  QStringList items;
  for (int i = 0; i < addresses->count(); ++i)
    items << addresses->itemText(i);
  editor.Frame1->LoadCurrText(editor.Frame1->Edit1, addresses->currentText());
  editor.Frame1->LoadList(editor.Frame1->Edit1, editor.Frame1->ListBox1, addresses->currentText(), items);
  if (editor.exec() != QDialog::Accepted)
    return;
  QListWidget *list = editor.Frame1->SaveList(editor.Frame1->ListBox1);
  addresses->clear();
  for (int i = 0; i < list->count(); ++i)
    addresses->addItem(list->item(i)->text());
  // The row selected in the editor becomes the current address. Without a selected row
  // currentRow() is -1, which leaves the box with no selection.
  addresses->setCurrentIndex(list->currentRow());
}

void FilterKeys(QWidget *edit, std::function<bool(QChar)> accepted)
{
  // The filter is a child of the edit and is deleted with it. KeyFilter has already let keys
  // without text pass, so at(0) exists here; Backspace usually carries a control character, so the
  // predicate has to accept that too.
  edit->installEventFilter(new KeyFilter(edit, [accepted = std::move(accepted)](QKeyEvent *key) {
    return accepted(key->text().at(0));
  }));
}

void FilterPhoneKeys(QWidget *edit)
{
  edit->installEventFilter(new KeyFilter(edit, [](QKeyEvent *key) {
    // With Ctrl held the text is usually a control character, so the key code is compared instead.
    // Copy, paste and cut pass, other Ctrl combinations with a text are swallowed.
    if (key->modifiers() & Qt::ControlModifier)
      return key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_X;
    return DigitKeyAccepted(key->text().at(0));
  }));
}

// Keeps the user from choosing another link while the modem panel moves. The wait is part of the
// call, so the caller goes on only after the lock has ended. The chosen entry stays enabled
// throughout.
void LockChoiceWhileSliding(common::TRadioGroup *choice, comm::Clock &clock)
{
  const int chosen = choice->currentIndex();
  for (int i = 0; i < choice->count(); ++i)
    if (i != chosen)
      choice->setItemEnabled(i, false);
  clock.wait(kModemSlideLockMs);
  // Enables every entry, whatever its state was before the lock.
  for (int i = 0; i < choice->count(); ++i)
    choice->setItemEnabled(i, true);
}

// --- the dialog -------------------------------------------------------------------------------------------

TFormConnectWithDevice::TFormConnectWithDevice(ReaderState &state, TConnectWithDeviceState &connect, QWidget *parent)
    : QDialog(parent), m_st(state), m_connect(connect)
{
  setObjectName(QStringLiteral("FormConnectWithDevice"));
  setWindowTitle(QStringLiteral("Связь с прибором"));
  setModal(true);
  FormCreate();
}

// The context holds plain pointers to the logs owned here, so it must outlive the dialog and must
// not keep them. The comparison spares a pointer that another dialog has set in the meantime.
TFormConnectWithDevice::~TFormConnectWithDevice()
{
  readout::ReadoutContext &ctx = m_connect.ctx;
  if (ctx.connectDialogLog == m_log.get())
    ctx.connectDialogLog = nullptr;
  if (ctx.connectDialogLogMMS == m_logMMS.get())
    ctx.connectDialogLogMMS = nullptr;
}

// A clock set from outside takes the place of the system clock for the slide lock.
comm::Clock &TFormConnectWithDevice::lockClock() const
{
  return clock ? *clock : comm::Clock::system();
}

// The pages have to be built first, because the logs, port lists and presets below use their
// widgets.
void TFormConnectWithDevice::FormCreate()
{
  pgcConnect = new common::TPageControl(this);
  pgcConnect->setObjectName(QStringLiteral("pgcConnect"));
  tsLis200 = buildLis200Page();
  tsMMS = buildMmsPage();
  tsModbus = buildModbusPage();
  // The page constants pgLis200, pgMMS and pgModbus serve as indexes into m_pages and m_captions,
  // so the order here must agree with them.
  m_pages[0] = tsLis200;
  m_pages[1] = tsMMS;
  m_pages[2] = tsModbus;
  m_captions[0] = QStringLiteral("Приборы по протоколу Lis200");
  m_captions[1] = QStringLiteral("Приборы по протоколу MMS");
  m_captions[2] = QStringLiteral("Приборы по протоколу Modbus");
  for (int i = 0; i < 3; ++i)
    pgcConnect->addTab(m_pages[i], m_captions[i]);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pgcConnect);
  resize(920, 660);

  m_log = std::make_unique<readout::ComboLog>(cbb_Log);
  m_logMMS = std::make_unique<readout::ComboLog>(cbb_LogMMS);
  m_logMB = std::make_unique<readout::ComboLog>(cbb_LogMB);
  // From here on the context can reach the log boxes of this dialog, until the destructor takes
  // the pointers back.
  m_connect.ctx.connectDialogLog = m_log.get();
  m_connect.ctx.connectDialogLogMMS = m_logMMS.get();

  const QStringList ports = PortList(m_st._PICKLIST_COMPORT);
  // The modem box exists by now too, since buildLis200Page() also builds the modem panel. The
  // current text is passed along because setPorts() clears the box.
  for (QComboBox *box : {cbbPortOptica, cbbPortRS, cbbPortMB, cbbPortModem})
    setPorts(box, ports, box->currentText());
  cbbPortOptica->setCurrentText(QStringLiteral("COM1"));
  rg1->setCurrentIndex(0);
  pgcConnect->setCurrentIndex(0);
  pnlsldngvmdfrmspntdModemOption->setCaption(QString());
  rb8N1->setChecked(true);
  rb8N1Modem->setChecked(true);
  rb8N1MB->setChecked(true);
  // Called directly to bring the enabled controls in line with the optical link selected above.
  rg1Click();
}

QWidget *TFormConnectWithDevice::buildLis200Page()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsLis200"));
  auto *grid = new QGridLayout(page);

  auto *access = new QGroupBox(page);
  auto *al = new QGridLayout(access);
  cbbUserLevelDevice = namedCombo(access, QStringLiteral("cbbUserLevelDevice"),
                                  {QStringLiteral("Потребитель/Оператор"), QStringLiteral("Поставщик")});
  // Starts with the password from the reader's state, or with a built-in default if that is empty.
  // The search copies the text of this field into the settings.
  lbledtLEditPasswordDevice = namedEdit(access, QStringLiteral("lbledtLEditPasswordDevice"),
                                        m_st.gst_Password.isEmpty() ? QStringLiteral("52718364") : m_st.gst_Password);
  lbledtLEditPasswordDevice->setMaxLength(8);
  FilterKeys(lbledtLEditPasswordDevice, HexKeyAccepted);
  lbledtLEditPasswordDevice->setEchoMode(QLineEdit::Password);  // a device access code is not shown
  al->addWidget(new QLabel(QStringLiteral("Уровень доступа"), access), 0, 0);
  al->addWidget(cbbUserLevelDevice, 0, 1);
  al->addWidget(new QLabel(QStringLiteral("Пароль "), access), 1, 0);
  al->addWidget(lbledtLEditPasswordDevice, 1, 1);

  // The order of the entries fixes the indexes 0 to 3 that rg1Click() and the search work with, so
  // a new link kind belongs at the end.
  rg1 = new common::TRadioGroup(QStringLiteral(" Подключение: "),
                                {QStringLiteral("Оптика"), QStringLiteral("RS232/RS485"), QStringLiteral("Модем"),
                                 QStringLiteral("WiFi")},
                                page);
  rg1->setObjectName(QStringLiteral("rg1"));
  connect(rg1, &common::TRadioGroup::clicked, this, [this] { rg1Click(); });

  auto *optical = new QGroupBox(QStringLiteral("Соединение по оптическому интерфейсу"), page);
  auto *ol = new QHBoxLayout(optical);
  lblPortOptica = new QLabel(QStringLiteral("COM-порт"), optical);
  cbbPortOptica = namedCombo(optical, QStringLiteral("cbbPortOptica"));
  ol->addWidget(lblPortOptica);
  ol->addWidget(cbbPortOptica, 1);

  auto *serial = new QGroupBox(QStringLiteral("Соединение по постоянному интерфейсу"), page);
  auto *sl = new QGridLayout(serial);
  lblPortRS = new QLabel(QStringLiteral("COM-порт"), serial);
  cbbPortRS = namedCombo(serial, QStringLiteral("cbbPortRS"));
  lblSpeed = new QLabel(QStringLiteral("Скорость"), serial);
  cbbSpeed = speedBox(serial, QStringLiteral("cbbSpeed"));
  lblFormat = new QLabel(QStringLiteral("Формат"), serial);
  // Radio buttons with the same parent exclude each other. Each 8N1 and 7E1 pair has its own
  // parent, so the formats of the serial, modem and Modbus links are chosen independently.
  rb8N1 = formatButton(serial, QStringLiteral("rb8N1"), true);
  rb7E1 = formatButton(serial, QStringLiteral("rb7E1"), false);
  cbDevAddr = new QCheckBox(QStringLiteral("Использовать адрес корректора"), serial);
  cbDevAddr->setObjectName(QStringLiteral("cbDevAddr"));
  edtDevAddrs = namedEdit(serial, QStringLiteral("edtDevAddrs"));
  BitBtn2 = namedButton(serial, QStringLiteral("BitBtn2"), QStringLiteral("Проверить адрес"));
  cbDevAddrs = namedCombo(serial, QStringLiteral("cbDevAddrs"));
  BitBtn1 = namedButton(serial, QStringLiteral("BitBtn1"), QStringLiteral("..."));
  BitBtn1->setFixedWidth(32);
  sl->addWidget(lblPortRS, 0, 0);
  sl->addWidget(cbbPortRS, 0, 1);
  sl->addWidget(lblSpeed, 0, 2);
  sl->addWidget(cbbSpeed, 0, 3);
  sl->addWidget(lblFormat, 0, 4);
  sl->addWidget(rb8N1, 0, 5);
  sl->addWidget(rb7E1, 0, 6);
  sl->addWidget(cbDevAddr, 1, 0, 1, 3);
  sl->addWidget(edtDevAddrs, 1, 3, 1, 2);
  sl->addWidget(BitBtn2, 1, 5, 1, 2);
  sl->addWidget(new QLabel(QStringLiteral("Адрес корректора"), serial), 2, 0, 1, 3);
  sl->addWidget(cbDevAddrs, 2, 3, 1, 3);
  sl->addWidget(BitBtn1, 2, 6);
  connect(cbDevAddr, &QCheckBox::clicked, this, [this] { cbDevAddrClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

  pnlWiFi = new QGroupBox(page);
  pnlWiFi->setObjectName(QStringLiteral("pnlWiFi"));
  auto *wl = new QGridLayout(pnlWiFi);
  lblWiFi = new QLabel(QStringLiteral("Соединение по WiFi"), pnlWiFi);
  lblIPadres = new QLabel(QStringLiteral("IP-адрес"), pnlWiFi);
  edtIPadres = namedEdit(pnlWiFi, QStringLiteral("edtIPadres"), QStringLiteral("192.168.1.100"));
  lblPortWiFi = new QLabel(QStringLiteral("Порт"), pnlWiFi);
  edtPortWiFi = namedEdit(pnlWiFi, QStringLiteral("edtPortWiFi"), QStringLiteral("15000"));
  FilterKeys(edtIPadres, IpKeyAccepted);
  FilterKeys(edtPortWiFi, IpKeyAccepted);
  wl->addWidget(lblWiFi, 0, 0, 1, 4);
  wl->addWidget(lblIPadres, 1, 0);
  wl->addWidget(edtIPadres, 1, 1);
  wl->addWidget(lblPortWiFi, 1, 2);
  wl->addWidget(edtPortWiFi, 1, 3);

  cbb_Log = namedCombo(page, QStringLiteral("cbb_Log"));
  btnSearch = namedButton(page, QStringLiteral("btnSearch"), QStringLiteral("Поиск прибора"));
  btnCancel = namedButton(page, QStringLiteral("btnCancel"), QStringLiteral("Отмена"));

  grid->addWidget(access, 0, 0);
  grid->addWidget(rg1, 0, 1);
  grid->setColumnStretch(0, 1);
  grid->addWidget(optical, 1, 0, 1, 2);
  grid->addWidget(serial, 2, 0, 1, 2);
  grid->addWidget(pnlWiFi, 3, 0, 1, 2);
  grid->addWidget(cbb_Log, 4, 0, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSearch);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);
  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  buildModemPanel(page);
  return page;
}

// Builds the sliding panel with the modem settings. It is a child of the page but not part of its
// grid, so it is placed by its own geometry and can cover the other controls.
void TFormConnectWithDevice::buildModemPanel(QWidget *page)
{
  auto *panel = new common::TPanelSlidingVmdForMousePainted(page);
  pnlsldngvmdfrmspntdModemOption = panel;
  panel->setObjectName(QStringLiteral("pnlsldngvmdfrmspntdModemOption"));
  panel->ImgPanelSliding()->hide();
  panel->StcTextPanelSliding()->hide();
  panel->setAutoFillBackground(true);
  panel->setStyleGesture(common::TStyleGesture::sgLeft);
  auto *l = new QVBoxLayout(panel);
  auto *row = new QHBoxLayout;
  lblPortModem = new QLabel(QStringLiteral("COM-порт"), panel);
  cbbPortModem = namedCombo(panel, QStringLiteral("cbbPortModem"));
  lblSpeedModem = new QLabel(QStringLiteral("Скорость"), panel);
  cbbSpeedModem = speedBox(panel, QStringLiteral("cbbSpeedModem"));
  lblFormatModem = new QLabel(QStringLiteral("Формат"), panel);
  rb8N1Modem = formatButton(panel, QStringLiteral("rb8N1Modem"), true);
  rb7E1Modem = formatButton(panel, QStringLiteral("rb7E1Modem"), false);
  for (QWidget *w : std::initializer_list<QWidget *>{lblPortModem, cbbPortModem, lblSpeedModem, cbbSpeedModem,
                                                     lblFormatModem, rb8N1Modem, rb7E1Modem})
    row->addWidget(w);
  row->addStretch();
  l->addLayout(row);
  // The tab gets the same settings object that the search fills and the read-out uses.
  m_modem = new TModemSettingsTab(TModemPlace::ConnectDialog, m_st, m_connect.ctx.gre_Settings, panel);
  // lineEdit() is null for a combo box that is not editable, so this relies on the tab having made
  // cbbPhone editable.
  FilterPhoneKeys(m_modem->cbbPhone->lineEdit());
  l->addWidget(m_modem);
  // The open size of 730 by 440 is set and saved before the width goes to 0; in the other order
  // SavePanelSizes() would see a closed panel.
  panel->setGeometry(13, 98, 730, 440);
  panel->SavePanelSizes();
  panel->resize(0, panel->height());
  panel->hide();
  panel->setCollapseOrExpandPanel(true);  // closed: the next slide opens it
}

QWidget *TFormConnectWithDevice::buildMmsPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsMMS"));
  auto *grid = new QGridLayout(page);
  edtIP = namedEdit(page, QStringLiteral("edtIP"), QStringLiteral("192.168.1.233"));
  edtPort = namedEdit(page, QStringLiteral("edtPort"), QStringLiteral("102"));
  cbb_LogMMS = namedCombo(page, QStringLiteral("cbb_LogMMS"));
  btn1 = namedButton(page, QStringLiteral("btn1"), QStringLiteral("Поиск прибора"));
  btn2 = namedButton(page, QStringLiteral("btn2"), QStringLiteral("Отмена"));
  grid->addWidget(new QLabel(QStringLiteral("IP-адрес прибора"), page), 0, 0);
  grid->addWidget(edtIP, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Порт прибора"), page), 1, 0);
  grid->addWidget(edtPort, 1, 1);
  grid->addWidget(cbb_LogMMS, 2, 0, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  grid->addLayout(buttons, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);
  // All search buttons lead to the same handler, which finds the pressed one through sender() and
  // the page through activePage().
  connect(btn1, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(btn2, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  return page;
}

QWidget *TFormConnectWithDevice::buildModbusPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsModbus"));
  auto *grid = new QGridLayout(page);
  auto *serial = new QGroupBox(QStringLiteral("Соединение по постоянному интерфейсу"), page);
  auto *sl = new QGridLayout(serial);
  cbbPortMB = namedCombo(serial, QStringLiteral("cbbPortMB"));
  cbbSpeedMB = speedBox(serial, QStringLiteral("cbbSpeedMB"));
  rb7E1MB = formatButton(serial, QStringLiteral("rb7E1MB"), false);
  rb8N1MB = formatButton(serial, QStringLiteral("rb8N1MB"), true);
  edtAdrDevice = namedEdit(serial, QStringLiteral("edtAdrDevice"), QStringLiteral("1"));
  FilterKeys(edtAdrDevice, DigitKeyAccepted);
  // The search compares the captions "RTU" and "Логический" literally, so a changed item text here
  // has to be changed in TDeviceSearch::prepareModbusPage() too.
  cbbTip = namedCombo(serial, QStringLiteral("cbbTip"), {QStringLiteral("RTU"), QStringLiteral("ASCII")});
  cbbTypeAddres = namedCombo(serial, QStringLiteral("cbbTypeAddres"),
                             {QStringLiteral("Логический"), QStringLiteral("Физический")});
  sl->addWidget(new QLabel(QStringLiteral("COM-порт"), serial), 0, 0);
  sl->addWidget(cbbPortMB, 0, 1);
  sl->addWidget(new QLabel(QStringLiteral("Скорость"), serial), 0, 2);
  sl->addWidget(cbbSpeedMB, 0, 3);
  sl->addWidget(new QLabel(QStringLiteral("Формат"), serial), 0, 4);
  sl->addWidget(rb8N1MB, 0, 5);
  sl->addWidget(rb7E1MB, 0, 6);
  sl->addWidget(new QLabel(QStringLiteral("Адрес прибора"), serial), 1, 0);
  sl->addWidget(edtAdrDevice, 1, 1);
  sl->addWidget(new QLabel(QStringLiteral("Тип сообщения"), serial), 1, 2);
  sl->addWidget(cbbTip, 1, 3);
  sl->addWidget(new QLabel(QStringLiteral("Тип адресации"), serial), 1, 4);
  sl->addWidget(cbbTypeAddres, 1, 5, 1, 2);
  cbb_LogMB = namedCombo(page, QStringLiteral("cbb_LogMB"));
  btn3 = namedButton(page, QStringLiteral("btn3"), QStringLiteral("Поиск прибора"));
  btn4 = namedButton(page, QStringLiteral("btn4"), QStringLiteral("Отмена"));
  grid->addWidget(serial, 0, 0);
  grid->addWidget(cbb_LogMB, 1, 0);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn3);
  buttons->addWidget(btn4);
  grid->addLayout(buttons, 2, 0);
  grid->setRowStretch(3, 1);
  connect(btn3, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(btn4, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  return page;
}

// --- pages ------------------------------------------------------------------------------------------------

int TFormConnectWithDevice::activePage() const
{
  // Compares the page widgets and not the tab index, because a hidden page shifts the tabs:
  // without MMS the Modbus page is tab 1 but must still be reported as page 2. If no page is
  // current the result is -1.
  QWidget *current = pgcConnect->currentWidget();
  for (int i = 0; i < 3; ++i)
    if (m_pages[i] == current)
      return i;
  return -1;
}

bool TFormConnectWithDevice::pageShown(int page) const
{
  return pgcConnect->indexOf(m_pages[page]) >= 0;
}

void TFormConnectWithDevice::setPageShown(int page, bool shown)
{
  // Nothing to do when the page is already in the wanted state; a second insert would otherwise
  // move the tab.
  if (pageShown(page) == shown)
    return;
  if (!shown) {
    // The page is only taken out of the tabs and not deleted, so the same widget can be inserted
    // again later.
    pgcConnect->removeTab(pgcConnect->indexOf(m_pages[page]));
    return;
  }
  // The new position is the number of shown pages that come before this one. With Lis200 shown and
  // MMS hidden, Modbus goes to position 1; with both shown it goes to position 2.
  int at = 0;
  for (int i = 0; i < page; ++i)
    at += pageShown(i) ? 1 : 0;
  pgcConnect->insertTab(at, m_pages[page], m_captions[page]);
}

bool TFormConnectWithDevice::modemPanelOpen() const { return m_modemOpen; }

// --- openers ----------------------------------------------------------------------------------------------

void TFormConnectWithDevice::presetPorts(const QString &pickList, const QString &rdsIniPath)
{
  const QStringList ports = PortList(pickList);
  const TPortPreset preset = ReadPortPreset(rdsIniPath);
  // Every link kind gets the same preset port, which also replaces the COM1 set by FormCreate().
  for (QComboBox *box : {cbbPortOptica, cbbPortRS, cbbPortMB, cbbPortModem})
    setPorts(box, ports, preset.port);
  // The speed boxes are not editable, so a preset speed missing from kSpeeds leaves the current
  // choice as it is.
  for (QComboBox *box : {cbbSpeed, cbbSpeedMB, cbbSpeedModem})
    box->setCurrentText(preset.speed);
  (preset.format8N1 ? rb8N1 : rb7E1)->setChecked(true);
  (preset.format8N1 ? rb8N1MB : rb7E1MB)->setChecked(true);
  (preset.format8N1 ? rb8N1Modem : rb7E1Modem)->setChecked(true);
}

// Hiding the Modbus page does more than tidy the tabs: TDeviceSearch::run() takes its absence as
// the sign that the main window wants the device checked and stored.
void TFormConnectWithDevice::PrepareForMainWindow(const QString &pickList, const QString &rdsIniPath)
{
  setPageShown(pgMMS, false);
  setPageShown(pgModbus, false);
  presetPorts(pickList, rdsIniPath);
  m_connect.ctx.bConnectWithDevice = true;
  pgcConnect->setCurrentWidget(tsLis200);
}

// The shown Modbus page makes TDeviceSearch::run() leave the result to the wizard and write no
// device to the database.
void TFormConnectWithDevice::PrepareForWizard(const QString &pickList, const QString &rdsIniPath)
{
  m_connect.ctx.flagDefinitionsDevice = true;
  m_connect.ctx.flagConnectWithDevice = false;
  setPageShown(pgMMS, false);
  setPageShown(pgModbus, true);
  presetPorts(pickList, rdsIniPath);
  pgcConnect->setCurrentWidget(tsLis200);
}

// PrepareForMainWindow() can also be called alone to set the dialog up without entering the modal
// loop of exec().
int TFormConnectWithDevice::ShowForMainWindow(const QString &pickList, const QString &rdsIniPath)
{
  PrepareForMainWindow(pickList, rdsIniPath);
  return exec();
}

int TFormConnectWithDevice::ShowForWizard(const QString &pickList, const QString &rdsIniPath)
{
  PrepareForWizard(pickList, rdsIniPath);
  return exec();
}

// --- events -----------------------------------------------------------------------------------------------

void TFormConnectWithDevice::slideModemPanel(bool open)
{
  common::TPanelSlidingVmdForMousePainted *panel = pnlsldngvmdfrmspntdModemOption;
  // The panel call below toggles between open and closed, so a second click on the same link kind
  // has to stop here or it would reverse the panel.
  if (open == m_modemOpen)
    return;
  // A slide still under way is waited for before the recorded state changes and the next slide
  // starts.
  common::WaitForSlideEnd(panel);
  m_modemOpen = open;
  if (open) {
    // Brings the panel above the other widgets of the page, which it covers while open.
    panel->raise();
    panel->setCaption(QString());
  }
  panel->StyleGestureExpandOrCollapsePanel();
  LockChoiceWhileSliding(rg1, lockClock());
}

void TFormConnectWithDevice::rg1Click()
{
  // Enables the controls of the chosen link kind and disables those of the others. The modem
  // controls lie on the sliding panel and are shown or hidden instead.
  const int kind = rg1->currentIndex();
  const bool optical = kind == 0, serial = kind == 1, modem = kind == 2, wifi = kind == 3;
  for (QWidget *w : std::initializer_list<QWidget *>{cbbPortOptica, lblPortOptica})
    w->setEnabled(optical);
  for (QWidget *w : std::initializer_list<QWidget *>{cbbPortRS, cbbSpeed, rb7E1, rb8N1, lblPortRS, lblSpeed, lblFormat})
    w->setEnabled(serial);
  cbDevAddr->setEnabled(serial);
  // The device address belongs to the RS232/RS485 link. It is removed for every other kind,
  // because the search reads the check box and the field whatever link is chosen.
  if (!serial) {
    cbDevAddr->setChecked(false);
    edtDevAddrs->clear();
  }
  // setChecked() does not emit clicked, so the address field and its button have to be brought in
  // line by hand.
  cbDevAddrClick();
  for (QWidget *w : std::initializer_list<QWidget *>{pnlWiFi, lblWiFi, edtIPadres, edtPortWiFi, lblIPadres, lblPortWiFi})
    w->setEnabled(wifi);
  for (QWidget *w : std::initializer_list<QWidget *>{cbbPortModem, cbbSpeedModem, rb7E1Modem, rb8N1Modem, lblPortModem,
                                                     lblSpeedModem, lblFormatModem})
    w->setVisible(modem);
  slideModemPanel(modem);
  if (modem || wifi) {
    // The modem tab is filled again only if the phone text is empty or 11 or 12 characters long; a
    // text of 7 characters, for instance, leaves the tab as it is. WiFi is included because its
    // search takes over the phone text too.
    const qsizetype phone = m_modem->cbbPhone->currentText().size();
    if (phone == 0 || phone == 11 || phone == 12)
      m_modem->Fill();
  }
  update();
}

void TFormConnectWithDevice::btnSearchClick()
{
  // sender() gives the pressed button when a signal led here. In a direct call it is null, and the
  // search button of the active page is used.
  auto *button = qobject_cast<QPushButton *>(sender());
  const int page = activePage();
  QPushButton *pageButton = page == pgMMS ? btn1 : page == pgModbus ? btn3 : btnSearch;
  (button ? button : pageButton)->setEnabled(false);
  // The button was disabled first, so it cannot start a second search while this one runs. It
  // works again once the search has ended or FormClose() has run.
  if (search)
    search(*this, page);
}

void TFormConnectWithDevice::btnCancelClick()
{
  QCoreApplication::processEvents();
  const int page = activePage();
  // reject() leads to done(), so the identification has ended and the logs are cleared before the
  // link itself is dropped below.
  reject();
  readout::ReadoutContext &ctx = m_connect.ctx;
  // Lis200 and Modbus share one read-out, which is stopped through the cancel flag and the session
  // reset. MMS has a client of its own that is disconnected instead.
  if (page == pgLis200 || page == pgModbus) {
    ctx.gbo_UsrCancel = true;
    if (m_connect.clearLis200Connect)
      m_connect.clearLis200Connect();
    ctx.gre_Settings.min_CurrentSession = 0;
    ctx.gin_PressNumberArc = 0;
  } else if (page == pgMMS && m_connect.mms) {
    m_connect.mms->btnDisConnMMSClick();
  }
  QCoreApplication::processEvents();
}

// Runs at every closing, also when no search was started or the search has already ended its
// identification itself.
void TFormConnectWithDevice::FormCloseQuery()
{
  m_connect.EndIdentification();
}

void TFormConnectWithDevice::FormClose()
{
  cbb_Log->clear();
  cbb_LogMMS->clear();
  cbb_LogMB->clear();
  // The pressed search button of each page is usable again when the dialog opens next.
  for (QPushButton *b : {btnSearch, btn1, btn3})
    b->setEnabled(true);
}

// QDialog ends accept() and reject() in done(), and closing the window ends in reject(), so the
// clean-up placed here covers these ways out.
void TFormConnectWithDevice::done(int result)
{
  // m_closing is set while the clean-up and QDialog::done() run. A nested call then goes straight
  // to the base class and does not repeat the clean-up.
  if (m_closing) {
    QDialog::done(result);
    return;
  }
  m_closing = true;
  // The clean-up comes before QDialog::done(), which lets exec() return, so the opener finds the
  // logs empty and the buttons enabled.
  FormCloseQuery();
  FormClose();
  QDialog::done(result);
  m_closing = false;
}

void TFormConnectWithDevice::btn11Click() { m_modem->btnEditClick(); }

void TFormConnectWithDevice::BitBtn1Click() { EditAddressList(cbDevAddrs, this); }

void TFormConnectWithDevice::BitBtn2Click() { AddStringList(edtDevAddrs, TModemPlace::ConnectDialog); }

void TFormConnectWithDevice::cbDevAddrClick()
{
  // An address can be typed or checked only while its use is ticked. The text itself stays, so
  // unticking and ticking again brings the same address back.
  edtDevAddrs->setEnabled(cbDevAddr->isChecked());
  BitBtn2->setEnabled(cbDevAddr->isChecked());
}

}  // namespace quorvel::reader
