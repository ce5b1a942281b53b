/*
 * Runs a wizard for adding a gas device in three sliding steps: device and customer, connection,
 * archive options. Each step is a panel that opens to full width while the previous one closes,
 * and the third exists in two variants, one for correctors and one for meters. The device type and
 * TypeInterface decide which protocol panel, archive boxes and third page appear. PrepareNewDevice
 * has to run first, since it supplies the port list and the line presets. Data can also come from
 * the connect dialog or the database; sdi remembers the picked device and m_ctx carries its
 * read-out settings.
 */
#include "reader/gui/FrameEditingDevices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "comm/Clock.h"
#include "common/FirebirdDatabase.h"
#include "common/GasTree.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/RadioGroup.h"
#include "platform/AppFolder.h"
#include "reader/QuickReadDevice.h"
#include "reader/ReaderState.h"
#include "common/WinPath.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/ModemSettingsTab.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"
#include "topology/DataMod.h"
#include "topology/gui/PickDialogs.h"

namespace quorvel::reader {

using common::MessageDlgCenter;
using common::MsgDlgType;
using common::TPanelSlidingVmd;

namespace {

// The speed combos are built from this list and are not editable, so setCurrentText with a speed
// missing here leaves their selection as it was. PanelSlidingVmdForMousePainted2Click checks for
// that before it passes a stored speed on.
const QStringList kSpeeds = {QStringLiteral("300"),  QStringLiteral("1200"), QStringLiteral("2400"),
                             QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};
constexpr int kPageLeft = 14, kPageTop = 70, kPageWidth = 993, kPageHeight = 575;
constexpr int kButtonWidth = 120;
const QString kLogFile = QStringLiteral("reader.log");
const QString kDefaultKeyCode = QStringLiteral("52718364");

template <typename W>
W *named(W *w, const QString &name)
{
  w->setObjectName(name);
  return w;
}

QComboBox *combo(QWidget *parent, const QString &name, const QStringList &items = {}, bool editable = false)
{
  auto *box = named(new QComboBox(parent), name);
  box->addItems(items);
  box->setEditable(editable);
  return box;
}

QLineEdit *edit(QWidget *parent, const QString &name, const QString &text = {}, int maxLength = 0)
{
  auto *e = named(new QLineEdit(text, parent), name);
  if (maxLength > 0)
    e->setMaxLength(maxLength);
  return e;
}

QCheckBox *check(QWidget *parent, const QString &name, const QString &caption)
{
  return named(new QCheckBox(caption, parent), name);
}

QDateTimeEdit *picker(QWidget *parent, const QString &name, const QString &format = QStringLiteral("dd.MM.yyyy"))
{
  auto *p = named(new QDateTimeEdit(QDateTime::currentDateTime(), parent), name);
  p->setDisplayFormat(format);
  p->setCalendarPopup(true);
  return p;
}

QSpinBox *spin(QWidget *parent, const QString &name, int min, int max, int value)
{
  auto *s = named(new QSpinBox(parent), name);
  s->setRange(min, max);
  s->setValue(value);
  return s;
}

// Creates a page that is closed and hidden but has its open size recorded: SavePanelSizes runs
// while the geometry is still the full rect, and only then is the panel shrunk. A sgLeft panel
// goes to width 0 and keeps its height; with another gesture the height becomes 0 and the width
// stays. A page of 993 by 575 thus starts as 0 by 575.
TPanelSlidingVmd *slidingPage(QWidget *parent, const QString &name, const QRect &rect, common::TStyleGesture gesture)
{
  auto *p = named(new TPanelSlidingVmd(parent), name);
  p->setGeometry(rect);
  p->SavePanelSizes();
  p->setStyleGesture(gesture);
  p->SetAdvanceSpeed(TFramefrEditingDevices::kSlideSpeed);
  p->setAutoFillBackground(true);
  p->resize(gesture == common::TStyleGesture::sgLeft ? 0 : p->width(),
            gesture == common::TStyleGesture::sgLeft ? p->height() : 0);
  p->hide();
  return p;
}

// Open after the running slide, if any.
// A panel button with its caption centred; clicks on the caption reach the panel.
TFramefrEditingDevices::Button *captionButton(QWidget *parent, const QString &name, const QString &caption)
{
  auto *b = named(new TFramefrEditingDevices::Button(parent), name);
  b->setFrameShape(QFrame::StyledPanel);
  auto *label = named(new QLabel(caption, b), QStringLiteral("lblCaption"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *l = new QHBoxLayout(b);
  l->setContentsMargins(2, 2, 2, 2);
  l->addWidget(label);
  return b;
}

QLabel *captionOf(TFramefrEditingDevices::Button *b) { return b->findChild<QLabel *>(QStringLiteral("lblCaption")); }

// Waits for a slide in progress on this panel first, so that the state is read after it has
// settled. CollapseOrExpandPanel is true for a closed panel, so the answer is its negation.
bool panelOpen(TPanelSlidingVmd *p)
{
  common::WaitForSlideEnd(p);
  return !p->CollapseOrExpandPanel();
}

// Chooses an existing entry when there is one. Unknown text goes into an editable combo as typed
// and is dropped for a fixed one, whose selection then stays.
void selectText(QComboBox *box, const QString &text)
{
  const int at = box->findText(text);
  if (at >= 0)
    box->setCurrentIndex(at);
  else if (box->isEditable())
    box->setCurrentText(text);
}

void setFormat(QRadioButton *b7E1, QRadioButton *b8N1, bool is7E1)
{
  (is7E1 ? b7E1 : b8N1)->setChecked(true);
}

// Both buttons get the same parent, which is what makes them exclusive in Qt; the RS, modem and
// Modbus pairs sit on three different panels, so they do not switch each other off. The 7E1 button
// comes first, the order in which std::tie unpacks them.
QPair<QRadioButton *, QRadioButton *> formatPair(QWidget *parent, const QString &name7, const QString &name8)
{
  return {named(new QRadioButton(QStringLiteral("7E1"), parent), name7),
          named(new QRadioButton(QStringLiteral("8N1"), parent), name8)};
}

}  // namespace

// Builds the pages first, because the defaults below write into their controls, and ends with the
// two database hooks. The database pointer may be null; the hooks and the customer code test it
// before use.
TFramefrEditingDevices::TFramefrEditingDevices(ReaderState &state, readout::ReadoutContext &ctx,
                                               common::FirebirdDatabase *database, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFramefrEditingDevices"), QStringLiteral("EditingDevices"), owner), m_st(state),
      m_ctx(ctx), m_db(database)
{
  sdi = std::make_unique<common::TGasDevice>(nullptr, nullptr);
  rdsIniPath = platform::appFolder() + QStringLiteral("QuorvelRDS.ini");
  buildPage1();
  buildPage2();
  buildPage3Lis200();
  buildPage3Meters();
  pnlConnectOptions->setCaption(QStringLiteral("                                      Информация о типе соединения"));
  rg2->setCurrentIndex(0);
  rb7E1->setChecked(true);
  rb8N1Modem->setChecked(true);
  rb7E1MB->setChecked(true);
  cbbModbusTip->setCurrentText(QStringLiteral("RTU"));
  edtModbusAddres->setText(QStringLiteral("1"));
  // Brings the dependent controls in line with the kind set above: with index 0 the optical port
  // is enabled, the serial and WiFi fields are disabled, and the speed shows 300 with 7E1. The RS
  // format is checked before this call, since showOpticalLine saves the RS line it replaces.
  rg2Click();
  // Lets the user pick a stored corrector and returns its value through the argument. False means
  // no database or a cancelled dialog, and picked is then left alone. pnlDeviceInfo1Click reads
  // the result as a list of type, number and customer.
  pickCorrector = [this](QVariant &picked) {
    if (!m_db)
      return false;
    topology::TDataMod dm(m_db);
    topology::TfImportCorrector dialog(this);
    dialog.setWindowTitle(QStringLiteral("Импортировать тип и настройки корректора из БД учёта"));
    dm.OpenImportedDevices(dialog.Data());
    if (dialog.exec() != QDialog::Accepted)
      return false;
    picked = dialog.PickedValue();
    return true;
  };
  // Loads the read-out options of one device from the database into m_ctx, from where
  // FormActivateParam copies them to the controls. Without a database nothing is loaded and the
  // former settings remain.
  readDeviceOptions = [this](qint64 number, const QString &type) {
    if (m_db)
      readout::ReadBDRdt(m_ctx, m_db->sqlDatabase(), number, type, rdsIniPath);
  };
}

TFramefrEditingDevices::~TFramefrEditingDevices() = default;

comm::Clock &TFramefrEditingDevices::lockClock() const
{
  return clock ? *clock : comm::Clock::system();
}

// A page counts as open when it is visible and nearly at full width. Halfway through a slide, say
// at 400 of 993 pixels, the answer is false, so the Back buttons and the Next button of the second
// page do not start another slide then.
bool TFramefrEditingDevices::PageOpen(const QWidget *page) { return page->isVisible() && page->width() > 900; }

bool TFramefrEditingDevices::modemPanelOpen() const { return m_modemOpen; }

// Places a button in the left column of a page. The vertical position also picks the height: the
// bottom button at 505 is 50 high, those above it 40. A null handler leaves the click unconnected,
// which the save buttons use to attach a lambda of their own.
TFramefrEditingDevices::Button *TFramefrEditingDevices::pageButton(QWidget *page, const QString &name,
                                                                    const QString &caption, int top,
                                                                    void (TFramefrEditingDevices::*handler)())
{
  Button *b = captionButton(page, name, caption);
  b->setGeometry(4, top, kButtonWidth, top >= 505 ? 50 : 40);
  b->SavePanelSizes();
  if (handler)
    connect(b, &TPanelSlidingVmd::clicked, this, [this, handler] { (this->*handler)(); });
  return b;
}

// --- building -----------------------------------------------------------------------------------------------

void TFramefrEditingDevices::buildPage1()
{
  pnlDeviceInfo = slidingPage(this, QStringLiteral("pnlDeviceInfo"), {kPageLeft, kPageTop, kPageWidth, kPageHeight},
                              common::TStyleGesture::sgLeft);
  pnlDeviceInfo2 = pageButton(pnlDeviceInfo, QStringLiteral("pnlDeviceInfo2"), QStringLiteral("Поиск"), 10,
                              &TFramefrEditingDevices::pnlDeviceInfo2Click);
  pnlDeviceInfo1 = pageButton(pnlDeviceInfo, QStringLiteral("pnlDeviceInfo1"), QStringLiteral("Из БД"), 55,
                              &TFramefrEditingDevices::pnlDeviceInfo1Click);
  pnlDeviceInfo1->setToolTip(QStringLiteral("Импортировать информацию из базы данных учёта"));
  pnlDeviceInfo3 = pageButton(pnlDeviceInfo, QStringLiteral("pnlDeviceInfo3"), QStringLiteral("Редактировать"), 100,
                              &TFramefrEditingDevices::pnlDeviceInfo3Click);
  pnlsldngvmdfrmspntdClearParam = pageButton(pnlDeviceInfo, QStringLiteral("pnlsldngvmdfrmspntdClearParam"),
                                             QStringLiteral("Сбросить"), 460,
                                             &TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParamClick);
  pnlDeviceInfo4 = pageButton(pnlDeviceInfo, QStringLiteral("pnlDeviceInfo4"), QStringLiteral("Далее"), 505,
                              &TFramefrEditingDevices::pnlDeviceInfo4Click);

  pnl4 = named(new QWidget(pnlDeviceInfo), QStringLiteral("pnl4"));
  pnl4->setGeometry(kButtonWidth + 20, 10, kPageWidth - kButtonWidth - 40, kPageHeight - 20);
  auto *g = new QGridLayout(pnl4);
  auto label = [this](const QString &text) { return new QLabel(text, pnl4); };
  edtNumberPrib = edit(pnl4, QStringLiteral("edtNumberPrib"), {}, kDeviceNumberMaxLength);
  FilterKeys(edtNumberPrib, DigitKeyAccepted);
  cbbTip = combo(pnl4, QStringLiteral("cbbTip"));
  cbbProtocol = combo(pnl4, QStringLiteral("cbbProtocol"),
                      {QStringLiteral("Lis200"), QStringLiteral("Modbus"), QStringLiteral("MMS")});
  cbbUzel = combo(pnl4, QStringLiteral("cbbUzel"));
  edtSaid = edit(pnl4, QStringLiteral("edtSaid"), {}, 50);
  edtSaid->installEventFilter(this);
  edtPlace = edit(pnl4, QStringLiteral("edtPlace"), {}, 50);
  edtFIO = edit(pnl4, QStringLiteral("edtFIO"), {}, 40);
  cbbUserLevel = combo(pnl4, QStringLiteral("cbbUserLevel"), {QStringLiteral("Потребитель"), QStringLiteral("Поставщик")});
  cbbTipUser = combo(pnl4, QStringLiteral("cbbTipUser"), {QStringLiteral("Администратор"), QStringLiteral("Оператор")});
  cbbTipUser->setCurrentIndex(1);
  LEditPassword = edit(pnl4, QStringLiteral("LEditPassword"), {}, 8);
  LEditPassword->setEchoMode(QLineEdit::Password);
  btnShowPassword = named(new QPushButton(QStringLiteral("***"), pnl4), QStringLiteral("btnShowPassword"));
  btnShowPassword->setFixedWidth(40);
  connect(btnShowPassword, &QPushButton::pressed, this, [this] { LEditPassword->setEchoMode(QLineEdit::Normal); });
  connect(btnShowPassword, &QPushButton::released, this, [this] { LEditPassword->setEchoMode(QLineEdit::Password); });
  btnMMSParametersOfGasMeter = named(new QLabel(pnl4), QStringLiteral("btnMMSParametersOfGasMeter"));
  btnMMSParametersOfGasMeter->setFrameShape(QFrame::Panel);
  btnMMSParametersOfGasMeter->setMinimumHeight(36);

  int row = 0;
  // Adds a caption and a field as the next grid row. Labels marked as customer are also collected
  // in customerLabels, so cbbUzelChange can grey them together with their fields; a new customer
  // field therefore needs the flag here and an entry in that method's list.
  auto add = [&](const QString &caption, QWidget *w, bool customer = false) {
    QLabel *l = label(caption);
    if (customer)
      customerLabels << l;
    g->addWidget(l, row, 0);
    g->addWidget(w, row++, 1);
  };
  add(QStringLiteral("Номер прибора*"), edtNumberPrib);
  add(QStringLiteral("Тип прибора"), cbbTip);
  add(QStringLiteral("Тип протокола"), cbbProtocol);
  add(QStringLiteral("Потребитель"), cbbUzel);
  add(QStringLiteral("Название организации (потребитель)"), edtSaid, true);
  add(QStringLiteral("Адрес организации"), edtPlace, true);
  add(QStringLiteral("Ф.И.О. ответственного за учёт"), edtFIO, true);
  add(QStringLiteral("Уровень доступа"), cbbUserLevel, true);
  add(QStringLiteral("Права доступа"), cbbTipUser, true);
  auto *pw = new QWidget(pnl4);
  auto *pl = new QHBoxLayout(pw);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(LEditPassword);
  pl->addWidget(btnShowPassword);
  add(QStringLiteral("Пароль* "), pw, true);
  g->addWidget(btnMMSParametersOfGasMeter, row++, 0, 1, 2);
  g->setRowStretch(row, 1);
  g->setColumnStretch(1, 1);

  // activated fires for a choice by the user and not for a change made in code. Code that sets one
  // of these combos has to call the handler or update TypeInterface itself, as the reset and the
  // import do.
  connect(cbbUzel, &QComboBox::activated, this, [this] { cbbUzelChange(); });
  connect(cbbTip, &QComboBox::activated, this, [this] { cbbTipChange(); });
  connect(cbbProtocol, &QComboBox::activated, this, [this] { cbbProtocolChange(); });
}

// Builds the connection page: three option panels for LIS-200, Modbus and MMS that share one
// rectangle, plus the modem panel that covers part of the LIS-200 one. The three choice buttons at
// the top open one option panel and close the others.
void TFramefrEditingDevices::buildPage2()
{
  pnlConnectOptions = slidingPage(this, QStringLiteral("pnlConnectOptions"),
                                  {kPageLeft, kPageTop, kPageWidth, kPageHeight}, common::TStyleGesture::sgLeft);
  QWidget *page = pnlConnectOptions;
  PanelSlidingVmdForMousePainted2 = pageButton(page, QStringLiteral("PanelSlidingVmdForMousePainted2"),
                                               QStringLiteral("Из БД"), 55,
                                               &TFramefrEditingDevices::PanelSlidingVmdForMousePainted2Click);
  PanelSlidingVmdForMousePainted3 = pageButton(page, QStringLiteral("PanelSlidingVmdForMousePainted3"),
                                               QStringLiteral("Редактировать"), 100,
                                               &TFramefrEditingDevices::PanelSlidingVmdForMousePainted3Click);
  pnlBack = pageButton(page, QStringLiteral("pnlBack"), QStringLiteral("Назад"), 415, &TFramefrEditingDevices::pnlBackClick);
  pnlsldngvmdfrmspntdClearParam2 = pageButton(page, QStringLiteral("pnlsldngvmdfrmspntdClearParam2"),
                                              QStringLiteral("Сбросить"), 460,
                                              &TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParam2Click);
  PanelSlidingVmdForMousePainted4 = pageButton(page, QStringLiteral("PanelSlidingVmdForMousePainted4"),
                                               QStringLiteral("Далее"), 505,
                                               &TFramefrEditingDevices::PanelSlidingVmdForMousePainted4Click);
  auto choice = [&](const QString &name, const QString &caption, int left, void (TFramefrEditingDevices::*h)()) {
    Button *b = pageButton(page, name, caption, 40, h);
    b->setGeometry(left, 40, 170, 40);
    b->SavePanelSizes();
    return b;
  };
  pnlsldngvmdfrmspntdClickLis200 = choice(QStringLiteral("pnlsldngvmdfrmspntdClickLis200"),
                                          QStringLiteral("Настройки Lis200"), 400,
                                          &TFramefrEditingDevices::pnlsldngvmdfrmspntdClickLis200Click);
  pnlsldngvmdfrmspntdClickModbus = choice(QStringLiteral("pnlsldngvmdfrmspntdClickModbus"),
                                          QStringLiteral("Настройки Modbus"), 580,
                                          &TFramefrEditingDevices::pnlsldngvmdfrmspntdClickModbusClick);
  pnlsldngvmdfrmspntdClickMMS = choice(QStringLiteral("pnlsldngvmdfrmspntdClickMMS"), QStringLiteral("Настройки MMS"),
                                       760, &TFramefrEditingDevices::pnlsldngvmdfrmspntdClickMMSClick);
  const QRect optionRect(256, 95, kPageWidth - 256 - 10, kPageHeight - 105);

  // LIS-200 connection kinds.
  pnlsldngvmdfrmspntdCOMport = slidingPage(page, QStringLiteral("pnlsldngvmdfrmspntdCOMport"), optionRect,
                                           common::TStyleGesture::sgDown);
  QWidget *lis = pnlsldngvmdfrmspntdCOMport;
  auto *lg = new QGridLayout(lis);
  // The order of these entries is used as a number: 0 optical, 1 serial, 2 modem, 3 WiFi in
  // rg2Click. copyFromDialog and StoredLinkKind deliver indices for the same order.
  rg2 = named(new common::TRadioGroup(QStringLiteral(" Подключение: "),
                                      {QStringLiteral("Оптика"), QStringLiteral("RS232/RS485"), QStringLiteral("Модем"),
                                       QStringLiteral("WiFi")},
                                      lis),
              QStringLiteral("rg2"));
  connect(rg2, &common::TRadioGroup::clicked, this, [this] { rg2Click(); });
  cbbPortOptica = combo(lis, QStringLiteral("cbbPortOptica"), {}, true);
  cbbPortRS = combo(lis, QStringLiteral("cbbPortRS"), {}, true);
  cbbSpeedRS = combo(lis, QStringLiteral("cbbSpeedRS"), kSpeeds);
  std::tie(rb7E1, rb8N1) = formatPair(lis, QStringLiteral("rb7E1"), QStringLiteral("rb8N1"));
  cbDevAddr = check(lis, QStringLiteral("cbDevAddr"), QStringLiteral("Использовать адрес корректора"));
  edtDevAddrs = edit(lis, QStringLiteral("edtDevAddrs"), {}, kDeviceAddressLength);
  cbDevAddrs = combo(lis, QStringLiteral("cbDevAddrs"));
  BitBtn1 = named(new QPushButton(QStringLiteral("..."), lis), QStringLiteral("BitBtn1"));
  BitBtn1->setFixedWidth(32);
  BitBtn2 = named(new QPushButton(QStringLiteral("Проверить адрес"), lis), QStringLiteral("BitBtn2"));
  BitBtn2->setMinimumWidth(BitBtn2->sizeHint().width() + 8);
  edtIPadres = edit(lis, QStringLiteral("edtIPadres"), QStringLiteral("192.168.1.100"), 15);
  edtPortWiFi = edit(lis, QStringLiteral("edtPortWiFi"), QStringLiteral("15000"), 6);
  FilterKeys(edtIPadres, IpKeyAccepted);
  FilterKeys(edtPortWiFi, IpKeyAccepted);
  lg->addWidget(rg2, 0, 0, 4, 1);
  lg->addWidget(new QLabel(QStringLiteral("Оптика: COM-порт"), lis), 0, 1);
  lg->addWidget(cbbPortOptica, 0, 2);
  lg->addWidget(new QLabel(QStringLiteral("RS: COM-порт"), lis), 1, 1);
  lg->addWidget(cbbPortRS, 1, 2);
  lg->addWidget(new QLabel(QStringLiteral("Скорость"), lis), 2, 1);
  lg->addWidget(cbbSpeedRS, 2, 2);
  auto *fmt = new QHBoxLayout;
  fmt->addWidget(rb7E1);
  fmt->addWidget(rb8N1);
  lg->addWidget(new QLabel(QStringLiteral("Формат"), lis), 3, 1);
  lg->addLayout(fmt, 3, 2);
  lg->addWidget(cbDevAddr, 4, 0);
  lg->addWidget(edtDevAddrs, 4, 1);
  lg->addWidget(BitBtn2, 4, 2);
  lg->addWidget(new QLabel(QStringLiteral("Адрес корректора"), lis), 5, 0);
  lg->addWidget(cbDevAddrs, 5, 1);
  lg->addWidget(BitBtn1, 5, 2);
  lg->addWidget(new QLabel(QStringLiteral("WiFi: IP-адрес"), lis), 6, 0);
  lg->addWidget(edtIPadres, 6, 1);
  lg->addWidget(new QLabel(QStringLiteral("Порт"), lis), 7, 0);
  lg->addWidget(edtPortWiFi, 7, 1);
  lg->setRowStretch(8, 1);
  connect(cbDevAddr, &QCheckBox::clicked, this, [this] {
    edtDevAddrs->setEnabled(cbDevAddr->isChecked());
    BitBtn2->setEnabled(cbDevAddr->isChecked());
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { EditAddressList(cbDevAddrs, this); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { AddStringList(edtDevAddrs, TModemPlace::Wizard); });

  // Modem, over the connection kinds.
  auto *modemPanel = named(new common::TPanelSlidingVmdForMousePainted(page), QStringLiteral("pnlsldngvmdfrmspntdModemOption"));
  pnlsldngvmdfrmspntdModemOption = modemPanel;
  modemPanel->ImgPanelSliding()->hide();
  modemPanel->StcTextPanelSliding()->hide();
  modemPanel->setAutoFillBackground(true);
  modemPanel->setStyleGesture(common::TStyleGesture::sgLeft);
  auto *ml = new QVBoxLayout(modemPanel);
  auto *mrow = new QHBoxLayout;
  cbbPortModem = combo(modemPanel, QStringLiteral("cbbPortModem"), {}, true);
  cbbSpeedModem = combo(modemPanel, QStringLiteral("cbbSpeedModem"), kSpeeds);
  std::tie(rb7E1Modem, rb8N1Modem) = formatPair(modemPanel, QStringLiteral("rb7E1Modem"), QStringLiteral("rb8N1Modem"));
  mrow->addWidget(new QLabel(QStringLiteral("COM-порт"), modemPanel));
  mrow->addWidget(cbbPortModem);
  mrow->addWidget(new QLabel(QStringLiteral("Скорость"), modemPanel));
  mrow->addWidget(cbbSpeedModem);
  mrow->addWidget(new QLabel(QStringLiteral("Формат"), modemPanel));
  mrow->addWidget(rb7E1Modem);
  mrow->addWidget(rb8N1Modem);
  mrow->addStretch();
  ml->addLayout(mrow);
  m_modem = new TModemSettingsTab(TModemPlace::Wizard, m_st, m_ctx.gre_Settings, modemPanel);
  m_modem->seSpEditDialNum->setValue(3);
  m_modem->seSpEditDialInterv->setValue(30);
  FilterPhoneKeys(m_modem->cbbPhone->lineEdit());
  ml->addWidget(m_modem);
  // The panel starts 120 pixels below the top of the option area, at 95 + 120 = 215, and is 470 -
  // 120 = 350 high, so the upper part of the LIS-200 options stays in view. As in slidingPage, the
  // sizes are saved before the width is set to 0.
  modemPanel->setGeometry(optionRect.left(), optionRect.top() + 120, optionRect.width(), optionRect.height() - 120);
  modemPanel->SavePanelSizes();
  modemPanel->resize(0, modemPanel->height());
  modemPanel->hide();
  modemPanel->setCollapseOrExpandPanel(true);  // closed: the next slide opens it

  // Modbus.
  pnlsldngvmdfrmspntdModbusOption = slidingPage(page, QStringLiteral("pnlsldngvmdfrmspntdModbusOption"), optionRect,
                                                common::TStyleGesture::sgDown);
  QWidget *mb = pnlsldngvmdfrmspntdModbusOption;
  auto *bg = new QGridLayout(mb);
  cbbModbusTip = combo(mb, QStringLiteral("cbbModbusTip"),
                       {QStringLiteral("RTU"), QStringLiteral("ASCII"), QStringLiteral("Архив")});
  edtModbusAddres = edit(mb, QStringLiteral("edtModbusAddres"), QStringLiteral("1"), 3);
  FilterKeys(edtModbusAddres, DigitKeyAccepted);
  cbbPortMB = combo(mb, QStringLiteral("cbbPortMB"), {}, true);
  cbbSpeedMB = combo(mb, QStringLiteral("cbbSpeedMB"), kSpeeds);
  std::tie(rb7E1MB, rb8N1MB) = formatPair(mb, QStringLiteral("rb7E1MB"), QStringLiteral("rb8N1MB"));
  bg->addWidget(new QLabel(QStringLiteral("Тип сообщения"), mb), 0, 0);
  bg->addWidget(cbbModbusTip, 0, 1);
  bg->addWidget(new QLabel(QStringLiteral("Адрес прибора"), mb), 1, 0);
  bg->addWidget(edtModbusAddres, 1, 1);
  bg->addWidget(new QLabel(QStringLiteral("COM-порт"), mb), 2, 0);
  bg->addWidget(cbbPortMB, 2, 1);
  bg->addWidget(new QLabel(QStringLiteral("Скорость"), mb), 3, 0);
  bg->addWidget(cbbSpeedMB, 3, 1);
  auto *mfmt = new QHBoxLayout;
  mfmt->addWidget(rb7E1MB);
  mfmt->addWidget(rb8N1MB);
  bg->addWidget(new QLabel(QStringLiteral("Формат"), mb), 4, 0);
  bg->addLayout(mfmt, 4, 1);
  bg->setRowStretch(5, 1);
  bg->setColumnStretch(2, 1);

  // MMS.
  pnlsldngvmdfrmspntdMMSOption = slidingPage(page, QStringLiteral("pnlsldngvmdfrmspntdMMSOption"), optionRect,
                                             common::TStyleGesture::sgDown);
  QWidget *mms = pnlsldngvmdfrmspntdMMSOption;
  auto *sg = new QGridLayout(mms);
  edtIP = edit(mms, QStringLiteral("edtIP"));
  edtPort = edit(mms, QStringLiteral("edtPort"), QStringLiteral("102"));
  sg->addWidget(new QLabel(QStringLiteral("IP-адрес прибора"), mms), 0, 0);
  sg->addWidget(edtIP, 0, 1);
  sg->addWidget(new QLabel(QStringLiteral("Порт прибора"), mms), 1, 0);
  sg->addWidget(edtPort, 1, 1);
  sg->setRowStretch(2, 1);
  sg->setColumnStretch(2, 1);
}

// Builds the third page for correctors. Two bodies share one rectangle: pnl10 with the LIS-200
// archive options and pnlModbusLis200 with the Modbus layout. PanelSlidingVmdForMousePainted4Click
// shows one and hides the other by TypeInterface.
void TFramefrEditingDevices::buildPage3Lis200()
{
  pnlInfoRejim = slidingPage(this, QStringLiteral("pnlInfoRejim"), {kPageLeft, kPageTop, kPageWidth, kPageHeight},
                             common::TStyleGesture::sgLeft);
  QWidget *page = pnlInfoRejim;
  pnlDeviceInfo6 = pageButton(page, QStringLiteral("pnlDeviceInfo6"), QStringLiteral("Из БД"), 55,
                              &TFramefrEditingDevices::pnlDeviceInfo6Click);
  pageButton(page, QStringLiteral("pnlDeviceInfo3Lis200"), QStringLiteral("Редактировать"), 100,
             &TFramefrEditingDevices::pnlDeviceInfo3Click);
  pnlInfoRejim1 = pageButton(page, QStringLiteral("pnlInfoRejim1"), QStringLiteral("Назад"), 415,
                             &TFramefrEditingDevices::pnlInfoRejim1Click);
  pnlsldngvmdfrmspntdClearParam1 = pageButton(page, QStringLiteral("pnlsldngvmdfrmspntdClearParam1"),
                                              QStringLiteral("Сбросить"), 460,
                                              &TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParam1Click);
  pnlSaveLis200 = pageButton(page, QStringLiteral("pnlSaveLis200"), QStringLiteral("Сохранить"), 505, nullptr);
  connect(pnlSaveLis200, &TPanelSlidingVmd::clicked, this, [this] {
    SaveDevice();
  });
  const QRect body(kButtonWidth + 20, 10, kPageWidth - kButtonWidth - 30, kPageHeight - 20);

  pnl10 = named(new QWidget(page), QStringLiteral("pnl10"));
  pnl10->setGeometry(body);
  auto *g = new QGridLayout(pnl10);
  rg1 = named(new common::TRadioGroup(QStringLiteral(" Считать архив за период: "),
                                      {QStringLiteral("автоматически"), QStringLiteral("от последнего сеанса"),
                                       QStringLiteral("от указанной даты"), QStringLiteral("между указанными датами")},
                                      pnl10),
              QStringLiteral("rg1"));
  connect(rg1, &common::TRadioGroup::clicked, this, [this] { rg1Click(); });
  dtpArcDate = picker(pnl10, QStringLiteral("dtpArcDate"));
  dtpDateTimePickefromRORange = picker(pnl10, QStringLiteral("dtpDateTimePickefromRORange"));
  dtpDateTimePickertoRORange = picker(pnl10, QStringLiteral("dtpDateTimePickertoRORange"));
  edtLogFile = edit(pnl10, QStringLiteral("edtLogFile"), kLogFile);
  chkChkBoxCheckTime = check(pnl10, QStringLiteral("chkChkBoxCheckTime"), QStringLiteral("Проверять время корректора"));
  chkChkBoxAdTime = check(pnl10, QStringLiteral("chkChkBoxAdTime"), QStringLiteral("Синхронизировать время корректора"));
  seSpEditMin = spin(pnl10, QStringLiteral("seSpEditMin"), 1, 30, 1);
  seSpEditMax = spin(pnl10, QStringLiteral("seSpEditMax"), 1, 30, 30);
  // Connected after the start values are set, so building the page does not run the checks of the
  // two limits against each other.
  connect(seSpEditMin, &QSpinBox::valueChanged, this, [this] { seSpEditMinChange(); });
  connect(seSpEditMax, &QSpinBox::valueChanged, this, [this] { seSpEditMaxChange(); });
  LEditPasswordDeviceNew = edit(pnl10, QStringLiteral("LEditPasswordDeviceNew"), kDefaultKeyCode, 8);
  FilterKeys(LEditPasswordDeviceNew, HexKeyAccepted);
  LEditPasswordDeviceNew->setEchoMode(QLineEdit::Password);  // a device access code is not shown
  cbbUserLevelDeviceNew = combo(pnl10, QStringLiteral("cbbUserLevelDeviceNew"),
                                {QStringLiteral("Потребитель"), QStringLiteral("Поставщик")});
  // A second access-level list with other entries, sharing one layout cell with the first.
  // pnlDeviceInfo4Click shows one of the two depending on IsMakersOwnCorrector, and reset and
  // loading write to the one that applies.
  cbbUserLevelDeviceNewLock = combo(pnl10, QStringLiteral("cbbUserLevelDeviceNewLock"),
                                    {QStringLiteral("Оператор"), QStringLiteral("Поставщик")});
  cbbUserLevelDeviceNewLock->hide();
  rgFileFormat = named(new common::TRadioGroup(QString(), {QStringLiteral("*.RDT"), QStringLiteral("*.AGR")}, pnl10),
                       QStringLiteral("rgFileFormat"));
  rgFileFormat->setCurrentIndex(0);
  connect(rgFileFormat, &common::TRadioGroup::clicked, this, [this] { rgFileFormatClick(); });

  grpFlow1 = named(new QGroupBox(QStringLiteral(" Поток 1 "), pnl10), QStringLiteral("grpFlow1"));
  grpFlow2 = named(new QGroupBox(QStringLiteral(" Поток 2 "), pnl10), QStringLiteral("grpFlow2"));
  const QStringList captions = {QStringLiteral("Месячный архив №1"), QStringLiteral("Месячный архив №2"),
                                QStringLiteral("Интервальный архив"), QStringLiteral("Архив событий"),
                                QStringLiteral("Протокол изменений"), QStringLiteral("Суточный архив"),
                                QStringLiteral("Архив параметров")};
  // Fourteen names for two flows of seven boxes. The loop index serves for the name, the slot in
  // m_arc and, modulo 7, the caption: i = 9 gives chkYNArc23 with caption 9 % 7 = 2, the interval
  // archive. The sequence must follow the TArchiveBox values, or code that addresses boxes by
  // those values would reach the wrong ones.
  const QStringList names = {QStringLiteral("chkYNArc1"),  QStringLiteral("chkYNArc2"),  QStringLiteral("chkYNArc3"),
                             QStringLiteral("chkYNArc4"),  QStringLiteral("chkYNArc5"),  QStringLiteral("chkYNArc7"),
                             QStringLiteral("chkParametric"), QStringLiteral("chkYNArc21"), QStringLiteral("chkYNArc22"),
                             QStringLiteral("chkYNArc23"), QStringLiteral("chkYNArc24"), QStringLiteral("chkYNArc25"),
                             QStringLiteral("chkYNArc27"), QStringLiteral("chkParametric2")};
  auto *f1 = new QVBoxLayout(grpFlow1);
  auto *f2 = new QVBoxLayout(grpFlow2);
  for (int i = 0; i < abCount; ++i) {
    QGroupBox *group = i < abArc21 ? grpFlow1 : grpFlow2;
    QCheckBox *box = check(group, names[i], captions[i % 7]);
    (i < abArc21 ? f1 : f2)->addWidget(box);
    m_arc[size_t(i)] = box;
    // clicked reports the user's clicks and not setChecked, so ticks set by code do not mark the
    // selection as changed by hand.
    connect(box, &QCheckBox::clicked, this, [this, box] { archiveBoxClick(box); });
  }

  int row = 0;
  g->addWidget(rg1, row, 0, 4, 1);
  g->addWidget(new QLabel(QStringLiteral("Дата"), pnl10), row, 1);
  g->addWidget(dtpArcDate, row++, 2);
  g->addWidget(new QLabel(QStringLiteral("С"), pnl10), row, 1);
  g->addWidget(dtpDateTimePickefromRORange, row++, 2);
  g->addWidget(new QLabel(QStringLiteral("По"), pnl10), row, 1);
  g->addWidget(dtpDateTimePickertoRORange, row++, 2);
  row++;
  g->addWidget(grpFlow1, row, 0, 3, 1);
  g->addWidget(grpFlow2, row, 1, 3, 2);
  row += 3;
  g->addWidget(chkChkBoxCheckTime, row, 0);
  g->addWidget(new QLabel(QStringLiteral("Минимальная разница (мин)"), pnl10), row, 1);
  g->addWidget(seSpEditMin, row++, 2);
  g->addWidget(chkChkBoxAdTime, row, 0);
  g->addWidget(new QLabel(QStringLiteral("Максимальная разница (мин)"), pnl10), row, 1);
  g->addWidget(seSpEditMax, row++, 2);
  g->addWidget(new QLabel(QStringLiteral("Пароль "), pnl10), row, 1);
  g->addWidget(LEditPasswordDeviceNew, row++, 2);
  auto *levels = new QHBoxLayout;
  levels->addWidget(cbbUserLevelDeviceNew);
  levels->addWidget(cbbUserLevelDeviceNewLock);
  g->addWidget(rgFileFormat, row - 1, 0, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Уровень доступа"), pnl10), row, 1);
  g->addLayout(levels, row++, 2);
  auto *btnSeleLogFile = named(new QPushButton(QStringLiteral("..."), pnl10), QStringLiteral("btnSeleLogFile"));
  btnSeleLogFile->setFixedWidth(32);
  connect(btnSeleLogFile, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), m_ctx.gre_Settings.mst_LogFilePath,
                                                        QStringLiteral("Файлы протокола (*.log)"));
    if (!chosen.isEmpty())
      edtLogFile->setText(chosen);
  });
  auto *logRow = new QHBoxLayout;
  logRow->addWidget(edtLogFile);
  logRow->addWidget(btnSeleLogFile);
  g->addWidget(new QLabel(QStringLiteral("Файл протокола"), pnl10), row, 1);
  g->addLayout(logRow, row++, 2);
  g->setRowStretch(row, 1);

  pnlModbusLis200 = named(new QWidget(page), QStringLiteral("pnlModbusLis200"));
  pnlModbusLis200->setGeometry(body);
  auto *m = new QGridLayout(pnlModbusLis200);
  edt2 = edit(pnlModbusLis200, QStringLiteral("edt2"), kLogFile);
  edt2->setReadOnly(true);
  cbbTypeAddres = combo(pnlModbusLis200, QStringLiteral("cbbTypeAddres"),
                        {QStringLiteral("Логический"), QStringLiteral("Физический")});
  cbbSizeRegistr = combo(pnlModbusLis200, QStringLiteral("cbbSizeRegistr"), {QStringLiteral("16"), QStringLiteral("32")});
  cbbWordSequence = combo(pnlModbusLis200, QStringLiteral("cbbWordSequence"),
                          {QStringLiteral("Старший"), QStringLiteral("Младший")});
  cbbWordSequence->setCurrentIndex(1);
  chkIntervalArc = check(pnlModbusLis200, QStringLiteral("chkIntervalArc"), QStringLiteral("Интервальный архив"));
  m->addWidget(new QLabel(QStringLiteral("Файл протокола"), pnlModbusLis200), 0, 0);
  m->addWidget(edt2, 0, 1);
  m->addWidget(new QLabel(QStringLiteral("Тип адресации"), pnlModbusLis200), 1, 0);
  m->addWidget(cbbTypeAddres, 1, 1);
  m->addWidget(new QLabel(QStringLiteral("Размер регистра"), pnlModbusLis200), 2, 0);
  m->addWidget(cbbSizeRegistr, 2, 1);
  m->addWidget(new QLabel(QStringLiteral("Последовательность слов"), pnlModbusLis200), 3, 0);
  m->addWidget(cbbWordSequence, 3, 1);
  m->addWidget(chkIntervalArc, 4, 0, 1, 2);
  m->setRowStretch(5, 1);
  m->setColumnStretch(2, 1);
  pnlModbusLis200->hide();
}

// Builds the third page for meters, again with two bodies in one place: pnl78 for MMS and
// pnlModbusMMS for Modbus. Its Back button uses the same handler as the corrector page, which
// works out the page that is open.
void TFramefrEditingDevices::buildPage3Meters()
{
  InfoRejimMMS = slidingPage(this, QStringLiteral("InfoRejimMMS"), {kPageLeft, kPageTop, kPageWidth, kPageHeight},
                             common::TStyleGesture::sgLeft);
  QWidget *page = InfoRejimMMS;
  pnlsldngvmdfrmspntd2 = pageButton(page, QStringLiteral("pnlsldngvmdfrmspntd2"), QStringLiteral("Из БД"), 55,
                                    &TFramefrEditingDevices::pnlsldngvmdfrmspntd2Click);
  pageButton(page, QStringLiteral("pnlDeviceInfo3MMS"), QStringLiteral("Редактировать"), 100,
             &TFramefrEditingDevices::pnlDeviceInfo3Click);
  pnlsldngvmdfrmspntd4 = pageButton(page, QStringLiteral("pnlsldngvmdfrmspntd4"), QStringLiteral("Назад"), 415,
                                    &TFramefrEditingDevices::pnlInfoRejim1Click);
  pnlsldngvmdfrmspntd5 = pageButton(page, QStringLiteral("pnlsldngvmdfrmspntd5"), QStringLiteral("Сбросить"), 460,
                                    &TFramefrEditingDevices::pnlsldngvmdfrmspntd5Click);
  pnlSaveMMS = pageButton(page, QStringLiteral("pnlSaveMMS"), QStringLiteral("Сохранить"), 505, nullptr);
  connect(pnlSaveMMS, &TPanelSlidingVmd::clicked, this, [this] {
    SaveDevice();
  });
  const QRect body(kButtonWidth + 20, 10, kPageWidth - kButtonWidth - 30, kPageHeight - 20);

  pnl78 = named(new QWidget(page), QStringLiteral("pnl78"));
  pnl78->setGeometry(body);
  auto *g = new QGridLayout(pnl78);
  edt1 = edit(pnl78, QStringLiteral("edt1"), kLogFile);
  edt1->setReadOnly(true);
  auto *boxes = new QGroupBox(pnl78);
  auto *bl = new QVBoxLayout(boxes);
  // The boxes are created without text, because the archives differ by meter type; setMmsCaptions
  // writes the first six captions before the page slides in. Names count from 1, so index 0 is
  // chkYNArc1MMS.
  for (int i = 0; i < 7; ++i) {
    chkMMS[size_t(i)] = check(boxes, QStringLiteral("chkYNArc%1MMS").arg(i + 1), QString());
    bl->addWidget(chkMMS[size_t(i)]);
    connect(chkMMS[size_t(i)], &QCheckBox::clicked, this, [this, i] { archiveBoxClick(chkMMS[size_t(i)]); });
  }
  chkMMS[6]->setText(QStringLiteral("Интервальный архив (Состав газа)"));
  chkStream1 = check(boxes, QStringLiteral("chkStream1"), QStringLiteral("Поток 1"));
  chkStream2 = check(boxes, QStringLiteral("chkStream2"), QStringLiteral("Поток 2"));
  bl->addWidget(chkStream1);
  bl->addWidget(chkStream2);
  rgArchiveMMS = named(new common::TRadioGroup(QStringLiteral(" Считать записи архива: "),
                                               {QStringLiteral("автоматически"), QStringLiteral("последние записи"),
                                                QStringLiteral("записи между датами")},
                                               pnl78),
                       QStringLiteral("rgArchiveMMS"));
  rgArchiveMMS->setCurrentIndex(0);
  connect(rgArchiveMMS, &common::TRadioGroup::clicked, this, [this] { rgArchiveMMSClick(); });
  edtKolvoZap = edit(pnl78, QStringLiteral("edtKolvoZap"), QStringLiteral("100"));
  dtpBeginDate = picker(pnl78, QStringLiteral("dtpBeginDate"), QStringLiteral("dd.MM.yy HH:mm:ss"));
  dtpEndDate = picker(pnl78, QStringLiteral("dtpEndDate"), QStringLiteral("dd.MM.yy HH:mm:ss"));
  g->addWidget(boxes, 0, 0, 5, 1);
  g->addWidget(rgArchiveMMS, 0, 1, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("Количество записей"), pnl78), 1, 1);
  g->addWidget(edtKolvoZap, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("С"), pnl78), 2, 1);
  g->addWidget(dtpBeginDate, 2, 2);
  g->addWidget(new QLabel(QStringLiteral("По"), pnl78), 3, 1);
  g->addWidget(dtpEndDate, 3, 2);
  g->addWidget(new QLabel(QStringLiteral("Файл протокола"), pnl78), 5, 0);
  g->addWidget(edt1, 5, 1, 1, 2);
  g->setRowStretch(6, 1);
  rgArchiveMMSClick();

  pnlModbusMMS = named(new QWidget(page), QStringLiteral("pnlModbusMMS"));
  pnlModbusMMS->setGeometry(body);
  auto *m = new QGridLayout(pnlModbusMMS);
  edt3 = edit(pnlModbusMMS, QStringLiteral("edt3"), kLogFile);
  edt3->setReadOnly(true);
  cbbSizeRegistrMMS = combo(pnlModbusMMS, QStringLiteral("cbbSizeRegistrMMS"), {QStringLiteral("16"), QStringLiteral("32")});
  cbbWordSequenceMMS = combo(pnlModbusMMS, QStringLiteral("cbbWordSequenceMMS"),
                             {QStringLiteral("Старший"), QStringLiteral("Младший")});
  m->addWidget(new QLabel(QStringLiteral("Файл протокола"), pnlModbusMMS), 0, 0);
  m->addWidget(edt3, 0, 1);
  m->addWidget(new QLabel(QStringLiteral("Размер регистра"), pnlModbusMMS), 1, 0);
  m->addWidget(cbbSizeRegistrMMS, 1, 1);
  m->addWidget(new QLabel(QStringLiteral("Последовательность слов"), pnlModbusMMS), 2, 0);
  m->addWidget(cbbWordSequenceMMS, 2, 1);
  m->setRowStretch(3, 1);
  m->setColumnStretch(2, 1);
  pnlModbusMMS->hide();
}

// --- sliding ------------------------------------------------------------------------------------------------

void TFramefrEditingDevices::openPanel(TPanelSlidingVmd *panel, bool open)
{
  // The slide call is a toggle, so it must be made only when the panel is not yet in the wanted
  // state; otherwise asking to open an open panel would close it. An opening panel is raised
  // first, since the pages overlap.
  if (panelOpen(panel) == open)
    return;
  if (open)
    panel->raise();
  panel->StyleGestureExpandOrCollapsePanel();
}

void TFramefrEditingDevices::slide(TPanelSlidingVmd *out, TPanelSlidingVmd *in)
{
  openPanel(out, false);
  openPanel(in, true);
}

// m_modemOpen is cleared together with the panel. If it stayed true, the next rg2Click would take
// the closed panel for an open one and toggle it the wrong way.
void TFramefrEditingDevices::closeModemPanel()
{
  openPanel(pnlsldngvmdfrmspntdModemOption, false);
  m_modemOpen = false;
}

// Disabling the button alone does not settle its look: the caption is a separate label with its
// own palette. setColor without a colour group sets the colour for the active, inactive and
// disabled state alike, so the label shows exactly what is chosen here.
void TFramefrEditingDevices::setChoiceEnabled(Button *choice, bool enabled)
{
  choice->setEnabled(enabled);
  QLabel *caption = captionOf(choice);
  QPalette p = caption->palette();
  p.setColor(QPalette::WindowText, enabled ? palette().color(QPalette::WindowText) : QColor(Qt::gray));
  caption->setPalette(p);
}

// Refills the four port combos. Clearing an editable combo also loses its text, so the text is
// kept and put back; a port that is no longer in the list, say COM7, thus remains shown as typed
// text.
void TFramefrEditingDevices::setPortLists()
{
  const QStringList ports = PortList(m_pickList);
  for (QComboBox *box : {cbbPortOptica, cbbPortRS, cbbPortModem, cbbPortMB}) {
    const QString current = box->currentText();
    box->clear();
    box->addItems(ports);
    box->setCurrentText(current);
  }
}

// --- the opener -----------------------------------------------------------------------------------------------

void TFramefrEditingDevices::PrepareNewDevice(const QString &pickList, const QString &rdsIni)
{
  // Entry point for the opener: stores the pick list and the ini path, prepares blank fields if no
  // number has been typed, opens the first page if flagNewDevicesPanel asks for it, and then
  // applies the preset line. The preset is written even for a device that is kept.
  m_pickList = pickList;
  rdsIniPath = rdsIni;
  m_ctx.bPropertyOrNewDevice = true;
  flagPressSecondSave = false;
  // A device begun earlier (its number typed) is kept.
  if (edtNumberPrib->text().isEmpty())
    prepareFreshDevice();
  // The flag is cleared here, so later calls leave the page that is open in place until something
  // sets it again.
  if (flagNewDevicesPanel) {
    flagNewDevicesPanel = false;
    for (Button *b : {pnlsldngvmdfrmspntdClickLis200, pnlsldngvmdfrmspntdClickModbus, pnlsldngvmdfrmspntdClickMMS})
      b->setCaption(QString());
    pnlInfoRejim->setCaption(QString());
    InfoRejimMMS->setCaption(QString());
    openPanel(pnlDeviceInfo, true);
  }
  setPortLists();
  const TPortPreset preset = ReadPortPreset(rdsIniPath);
  for (QComboBox *box : {cbbPortOptica, cbbPortRS, cbbPortModem, cbbPortMB})
    box->setCurrentText(preset.port);
  for (QComboBox *box : {cbbSpeedModem, cbbSpeedMB})
    box->setCurrentText(preset.speed);
  // The RS line goes through setRsLine and not straight to its controls, since these may be
  // showing the fixed optical line. The format argument is true for 7E1, hence the negation.
  setRsLine(preset.speed, !preset.format8N1);
  setFormat(rb7E1Modem, rb8N1Modem, !preset.format8N1);
  setFormat(rb7E1MB, rb8N1MB, !preset.format8N1);
}

void TFramefrEditingDevices::prepareFreshDevice()
{
  // The customer list first: a failing read leaves the wizard as it was.
  QStringList customers{QStringLiteral("Нет"), QStringLiteral("Новый потребитель")};
  if (m_db)
    customers << CustomerNames(*m_db);
  rg1->setCurrentIndex(0);
  rangeMode = 0;
  rgFileFormat->setCurrentIndex(0);
  for (QLineEdit *e : {edtLogFile, edt1, edt2, edt3})
    e->setText(kLogFile);
  const QDateTime now = QDateTime::currentDateTime();
  for (QDateTimeEdit *p : {dtpArcDate, dtpDateTimePickefromRORange, dtpDateTimePickertoRORange})
    p->setDateTime(now);
  seSpEditMin->setValue(1);
  seSpEditMax->setValue(30);
  TypeInterface = QStringLiteral("Lis200");
  cbbProtocol->setCurrentText(TypeInterface);
  cbbTip->clear();
  cbbTip->addItems(WizardDeviceTypes());
  cbbTip->setCurrentText(QStringLiteral("ЭK270"));
  // A new object drops the number, type and customer number of a device picked earlier; the
  // database buttons test DevNum to see whether one is chosen.
  sdi = std::make_unique<common::TGasDevice>(nullptr, nullptr);
  cbbUzel->clear();
  cbbUzel->addItems(customers);
  cbbUzel->setCurrentIndex(0);
  cbbUzelChange();
}

// --- page 1 -------------------------------------------------------------------------------------------------

void TFramefrEditingDevices::cbbUzelChange()
{
  // Three cases by position: 0 or no selection means no customer, 1 a new customer, and from 2 on
  // a customer stored in the database. The first disables the fields, the second enables them for
  // typing, the third fills them from the database.
  const QString choice = cbbUzel->currentText();
  const bool none = cbbUzel->currentIndex() <= 0;
  QList<QWidget *> fields = {edtSaid, edtPlace, edtFIO, cbbUserLevel, cbbTipUser, LEditPassword, btnShowPassword};
  for (QLabel *l : customerLabels)
    fields << l;
  if (none) {
    for (QWidget *w : fields)
      w->setEnabled(false);
    edtSaid->clear();
    edtPlace->clear();
    LEditPassword->clear();
    return;
  }
  for (QWidget *w : fields)
    w->setEnabled(true);
  LEditPassword->clear();
  if (cbbUzel->currentIndex() == 1) {
    edtSaid->clear();
    edtPlace->clear();
    cbbUserLevel->setCurrentIndex(0);
    cbbTipUser->setCurrentIndex(1);
    // The number for the new customer comes from the database; without one it is 4.
    // pnlDeviceInfo4Click puts it into the customer string.
    sdi->CustNum = m_db ? NextWizardCustNum(*m_db) : 4;
    return;
  }
  // Name and address of a stored customer are shown but locked; the responsible person, rights and
  // password remain editable. pnlDeviceInfo4Click passes the enabled state of edtSaid to the name
  // check to tell a new customer from a stored one.
  edtSaid->setEnabled(false);
  edtPlace->setEnabled(false);
  if (!m_db)
    return;
  const TStoredCustomer c = LoadStoredCustomer(*m_db, choice);
  sdi->CustNum = c.custNum;
  edtSaid->setText(c.name);
  edtPlace->setText(c.address);
  edtFIO->setText(c.person);
  // Level, rights and password are taken over only if an operator is stored; otherwise the
  // defaults of a new customer apply, and the name of the person is cleared.
  if (c.hasOperator) {
    edtFIO->setText(c.person);
    selectText(cbbUserLevel, c.level);
    selectText(cbbTipUser, c.rights);
    LEditPassword->setText(c.password);
  } else {
    cbbUserLevel->setCurrentIndex(0);
    cbbTipUser->setCurrentIndex(1);
    edtFIO->clear();
  }
}

// Clearing bChangeArchiveForSave lets applyArchiveDefaults tick the archives of the new type;
// ticks made by hand for the former type do not survive the change. boolQS is true for exactly
// "QSonic", and pnlDeviceInfo6Click then skips loading the options.
void TFramefrEditingDevices::cbbTipChange()
{
  boolQS = cbbTip->currentText() == QLatin1String("QSonic");
  bChangeArchiveForSave = false;
}

void TFramefrEditingDevices::cbbProtocolChange() { TypeInterface = cbbProtocol->currentText(); }

// Leaves the first page: checks the input, slides on, and sets up the second and third pages for
// the chosen type. A failed check shows its message and stops before anything slides.
void TFramefrEditingDevices::pnlDeviceInfo4Click()
{
  flagPressSecondSave = false;
  QStringList customers;
  for (int i = 0; i < cbbUzel->count(); ++i)
    customers << cbbUzel->itemText(i);
  QString message = CheckNewDeviceNumber(edtNumberPrib->text());
  if (message.isEmpty())
    message = CheckNewCustomerName(edtSaid->isEnabled(), cbbUzel->currentText(), edtSaid->text(), customers);
  if (!message.isEmpty()) {
    MessageDlgCenter(message, MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  slide(pnlDeviceInfo, pnlConnectOptions);
  const QString type = cbbTip->currentText();
  const TFamilyChoice family = FamilyChoiceOf(type);
  setChoiceEnabled(pnlsldngvmdfrmspntdClickLis200, family.lis200);
  setChoiceEnabled(pnlsldngvmdfrmspntdClickModbus, family.modbus);
  setChoiceEnabled(pnlsldngvmdfrmspntdClickMMS, family.mms);
  for (QWidget *w : std::initializer_list<QWidget *>{cbDevAddr, edtDevAddrs, BitBtn2})
    w->setVisible(family.addressControls);
  // Meters go to MMS unless Modbus was chosen: the default Lis200 leads to MMS as well. For the
  // other types Modbus is opened only if it was chosen and the type is not of the TC family, which
  // goes to LIS-200 whatever the protocol combo says.
  if (IsMeterType(type)) {
    if (TypeInterface.contains(QLatin1String("MMS")) || TypeInterface.contains(QLatin1String("Lis200")))
      pnlsldngvmdfrmspntdClickMMSClick();
    else
      pnlsldngvmdfrmspntdClickModbusClick();
    dtpBeginDate->setDateTime(QDateTime::currentDateTime().addMonths(-1));
    dtpEndDate->setDateTime(QDateTime::currentDateTime());
  } else if (IsTcFamily(type) || TypeInterface != QLatin1String("Modbus")) {
    pnlsldngvmdfrmspntdClickLis200Click();
  } else {
    pnlsldngvmdfrmspntdClickModbusClick();
  }
  applyArchiveDefaults(false);
  const bool own = IsMakersOwnCorrector(type);
  cbbUserLevelDeviceNewLock->setVisible(own);
  cbbUserLevelDeviceNew->setVisible(!own);
  btnMMSParametersOfGasMeter->setText(SummaryLine(edtSaid->text(), edtPlace->text(), type, edtNumberPrib->text()));
  // At position 1 the combo reads "new customer", so the typed organisation name is used instead;
  // otherwise the combo text is the name.
  const QString customer = cbbUzel->currentIndex() == 1 ? edtSaid->text() : cbbUzel->currentText();
  stringConsumer = StringConsumer(sdi->CustNum, customer, edtPlace->text());
  stringDevice = StringDevice(connectDialog ? connectDialog->connectState().DevTypeConnectWithDevice : QString(),
                              edtNumberPrib->text());
  // TheIndex 2 means that the connect dialog delivered a modem connection. rg2Click toggles the
  // modem panel, so it is called only while the panel is closed; a call with the panel open would
  // slide it shut.
  if (TheIndex == 2) {
    rg2->setCurrentIndex(2);
    if (!m_modemOpen)
      rg2Click();
  }
}

// Ticks and enables the archive boxes by device type. Ticks are replaced unless the user has
// changed them, and in any case when resetPage is true; the enabled state of the corrector boxes
// is set either way.
void TFramefrEditingDevices::applyArchiveDefaults(bool resetPage)
{
  const QString type = cbbTip->currentText();
  if (IsMeterType(type)) {
    // The seventh box, gas composition, belongs to FC1 meters: for those all seven are ticked, for
    // other meters the first six.
    const bool fc1 = type.contains(QLatin1String("FC1"));
    if (!bChangeArchiveForSave || resetPage)
      for (int i = 0; i < 7; ++i)
        chkMMS[size_t(i)]->setChecked(i < 6 || fc1);
    chkMMS[0]->setEnabled(true);
  }
  const TArchiveDefaults d = ArchiveDefaultsOf(type, resetPage);
  for (int i = 0; i < abCount; ++i) {
    if (!bChangeArchiveForSave || resetPage)
      m_arc[size_t(i)]->setChecked(d.ticked[size_t(i)]);
    m_arc[size_t(i)]->setEnabled(d.enabled[size_t(i)]);
  }
  grpFlow2->setVisible(d.flow2Shown);
  if (!resetPage) {
    rgFileFormat->setEnabled(d.fileFormatEnabled);
    // Without a choice of format the first entry is forced, and the handler is called so that
    // m_ctx.gbo_WriteArcTxt agrees with it.
    if (!d.fileFormatEnabled) {
      rgFileFormat->setCurrentIndex(0);
      rgFileFormatClick();
    }
  }
}

// Takes over the settings from the active page of the connect dialog; the other pages are ignored,
// so their fields here keep what they had. connectDialog must not be null, which
// pnlDeviceInfo2Click checks.
void TFramefrEditingDevices::copyFromDialog()
{
  TFormConnectWithDevice &d = *connectDialog;
  switch (d.activePage()) {
  case TFormConnectWithDevice::pgLis200:
    // Remembered for pnlDeviceInfo4Click, which selects the modem kind when it is 2. Only the
    // fields of the chosen kind are copied: optical its port, serial its port, line and address,
    // modem its port, line and dialling data.
    TheIndex = d.rg1->currentIndex();
    if (TheIndex == 0) {
      cbbPortOptica->setCurrentText(d.cbbPortOptica->currentText());
    } else if (TheIndex == 1) {
      cbbPortRS->setCurrentText(d.cbbPortRS->currentText());
      setRsLine(d.cbbSpeed->currentText(), d.rb7E1->isChecked());
      if (d.cbDevAddr->isChecked()) {
        cbDevAddr->setChecked(true);
        edtDevAddrs->setText(d.edtDevAddrs->text());
      }
    } else if (TheIndex == 2) {
      cbbPortModem->setCurrentText(d.cbbPortModem->currentText());
      cbbSpeedModem->setCurrentText(d.cbbSpeedModem->currentText());
      setFormat(rb7E1Modem, rb8N1Modem, d.rb7E1Modem->isChecked());
      m_modem->cbbPhone->setCurrentText(d.modem()->cbbPhone->currentText());
      m_modem->cbb1->setCurrentText(d.modem()->cbb1->currentText());
      // Runs after the text is set and before the phone type is copied, so the type from the
      // dialog is the last one written.
      m_modem->cbb1Change();
      m_modem->rgGroupPhoneType->setCurrentIndex(d.modem()->rgGroupPhoneType->currentIndex());
    }
    break;
  case TFormConnectWithDevice::pgMMS:
    edtIP->setText(d.edtIP->text());
    edtPort->setText(d.edtPort->text());
    break;
  case TFormConnectWithDevice::pgModbus:
    cbbPortMB->setCurrentText(d.cbbPortMB->currentText());
    cbbSpeedMB->setCurrentText(d.cbbSpeedMB->currentText());
    setFormat(rb7E1MB, rb8N1MB, d.rb7E1MB->isChecked());
    cbbModbusTip->setCurrentText(d.cbbTip->currentText());
    edtModbusAddres->setText(d.edtAdrDevice->text());
    break;
  default: break;
  }
}

// Opens the connect dialog for the wizard and copies its fields once ShowForWizard returns.
// Without a dialog the button does nothing.
void TFramefrEditingDevices::pnlDeviceInfo2Click()
{
  if (!connectDialog)
    return;
  common::SetColorTPanelReadout(connectDialog, kReaderPanelColor);
  common::DeleteQuorvelRBevelEdgesReadout(connectDialog);
  connectDialog->ShowForWizard(m_pickList, rdsIniPath);
  copyFromDialog();
  pnl4->setEnabled(true);
}

// Unlocks the first page for typing and puts the customer back to the first entry. cbbUzelChange
// is not called, so the customer fields keep their content and state.
void TFramefrEditingDevices::pnlDeviceInfo3Click()
{
  const QSignalBlocker block(cbbUzel);
  cbbUzel->setCurrentIndex(0);
  pnl4->setEnabled(true);
}

void TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParamClick()
{
  for (QLineEdit *e : {edtSaid, edtNumberPrib, edtPlace, edtFIO, LEditPassword})
    e->clear();
  cbbUzel->setCurrentIndex(0);
  cbbUzelChange();
  cbbTip->setCurrentText(QStringLiteral("ЭK270"));
  cbbProtocol->setCurrentText(QStringLiteral("Lis200"));
  TypeInterface = QStringLiteral("Lis200");
  cbbUserLevel->setCurrentIndex(0);
  cbbTipUser->setCurrentIndex(1);
  btnMMSParametersOfGasMeter->clear();
}

// Imports type, number and customer of a stored corrector. A cancelled pick leaves the fields
// alone; a pick without a number, or a missing database, ends the import after the type has been
// set.
void TFramefrEditingDevices::pnlDeviceInfo1Click()
{
  pnl4->setEnabled(true);
  pnlDeviceInfo->resize(width() - 5, pnlDeviceInfo->height());
  QVariant picked;
  if (!pickCorrector || !pickCorrector(picked))
    return;
  // value() gives an empty QVariant past the end, so a list with fewer than three entries yields
  // empty texts, which the tests below treat as not given.
  const QVariantList v = picked.toList();
  const QString type = v.value(0).toString();
  const QString number = v.value(1).toString();
  m_pickedCustomer = v.value(2).toString();
  sdi->DevType = type;
  if (!type.isEmpty())
    selectText(cbbTip, type);
  if (number.isEmpty() || !m_db)
    return;
  sdi->DevNum = number.toLongLong();
  const TPatternDevice p = ReadPatternDevice(*m_db, sdi->DevNum, m_pickedCustomer);
  edtSaid->setText(p.organisation);
  // LIS-200 is the fallback; a protocol stored for the device replaces it below. The combo is set
  // from the result, so that both agree.
  TypeInterface = QStringLiteral("Lis200");
  if (!p.customer.isEmpty() && cbbUzel->findText(p.customer) >= 0)
    cbbUzel->setCurrentIndex(cbbUzel->findText(p.customer));
  if (!p.protocol.isEmpty())
    TypeInterface = p.protocol;
  cbbProtocol->setCurrentText(TypeInterface);
  // Runs last, once the customer is selected: it sets the customer fields for that entry. A
  // customer missing from the list leaves the former selection, and the fields follow that one.
  cbbUzelChange();
}

// --- page 2 -------------------------------------------------------------------------------------------------

void TFramefrEditingDevices::pnlsldngvmdfrmspntdClickLis200Click()
{
  // One flag is set and the other two are cleared with each choice, so a second click on the
  // protocol already open returns here and leaves the entered values alone.
  if (FlagPressProtocolLis200)
    return;
  TypeInterface = QStringLiteral("Lis200");
  FlagPressProtocolLis200 = true;
  FlagPressProtocolModbus = FlagPressProtocolMMS = false;
  const QString speed = ReadPresetSpeed(rdsIniPath);
  if (panelOpen(pnlsldngvmdfrmspntdModbusOption)) {
    openPanel(pnlsldngvmdfrmspntdModbusOption, false);
    cbbSpeedMB->setCurrentText(speed);
  }
  openPanel(pnlsldngvmdfrmspntdMMSOption, false);
  if (!panelOpen(pnlsldngvmdfrmspntdCOMport)) {
    openPanel(pnlsldngvmdfrmspntdCOMport, true);
    // The preset speed is applied only when the panel was closed. std::nullopt leaves the data
    // format as it is.
    setRsLine(speed, std::nullopt);
  }
}

void TFramefrEditingDevices::pnlsldngvmdfrmspntdClickMMSClick()
{
  if (FlagPressProtocolMMS)
    return;
  TypeInterface = QStringLiteral("MMS");
  FlagPressProtocolMMS = true;
  FlagPressProtocolModbus = FlagPressProtocolLis200 = false;
  const QString speed = ReadPresetSpeed(rdsIniPath);
  if (panelOpen(pnlsldngvmdfrmspntdModbusOption)) {
    openPanel(pnlsldngvmdfrmspntdModbusOption, false);
    cbbSpeedMB->setCurrentText(speed);
  }
  if (panelOpen(pnlsldngvmdfrmspntdCOMport)) {
    openPanel(pnlsldngvmdfrmspntdCOMport, false);
    setRsLine(speed, std::nullopt);
  }
  // The modem panel lies on top of the option area, so it has to go before the MMS panel appears
  // there.
  closeModemPanel();
  openPanel(pnlsldngvmdfrmspntdMMSOption, true);
}

void TFramefrEditingDevices::pnlsldngvmdfrmspntdClickModbusClick()
{
  if (FlagPressProtocolModbus)
    return;
  TypeInterface = QStringLiteral("Modbus");
  FlagPressProtocolModbus = true;
  FlagPressProtocolMMS = FlagPressProtocolLis200 = false;
  openPanel(pnlsldngvmdfrmspntdMMSOption, false);
  openPanel(pnlsldngvmdfrmspntdCOMport, false);
  closeModemPanel();
  openPanel(pnlsldngvmdfrmspntdModbusOption, true);
  cbbSpeedMB->setCurrentText(ReadPresetSpeed(rdsIniPath));
}

// Sets speed and format of the RS line without disturbing the optical display. An empty speed or
// std::nullopt leaves that part unchanged. While the optical line is shown the values go into
// m_rsSpeed and m_rs7E1: setRsLine("9600", false) then still shows 300 and 7E1, and 9600 with 8N1
// appear when showOpticalLine(false) restores them.
void TFramefrEditingDevices::setRsLine(const QString &speed, std::optional<bool> is7E1)
{
  if (m_opticalLine) {
    if (!speed.isEmpty())
      m_rsSpeed = speed;
    if (is7E1)
      m_rs7E1 = *is7E1;
    return;
  }
  if (!speed.isEmpty())
    cbbSpeedRS->setCurrentText(speed);
  if (is7E1)
    setFormat(rb7E1, rb8N1, *is7E1);
}

// Swaps the shared speed and format controls between the RS line and the fixed optical one. The
// early return matters: saving twice in a row would store the optical 300 and 7E1 as the RS values
// and lose the real ones.
void TFramefrEditingDevices::showOpticalLine(bool optical)
{
  if (optical == m_opticalLine)
    return;
  if (optical) {
    m_rsSpeed = cbbSpeedRS->currentText();
    m_rs7E1 = rb7E1->isChecked();
    cbbSpeedRS->setCurrentText(QStringLiteral("300"));
    setFormat(rb7E1, rb8N1, true);
  } else {
    cbbSpeedRS->setCurrentText(m_rsSpeed);
    setFormat(rb7E1, rb8N1, m_rs7E1);
  }
  m_opticalLine = optical;
}

// Brings the LIS-200 options in line with the selected kind. Code that changes rg2 calls this
// afterwards, because the enabled fields and bWiFi are set here.
void TFramefrEditingDevices::rg2Click()
{
  const int kind = rg2->currentIndex();
  const bool optical = kind == 0, serial = kind == 1, modem = kind == 2, wifi = kind == 3;
  // The optical head always talks 300 baud 7E1 (what is stored for it): the disabled serial controls say so.
  showOpticalLine(optical);
  cbbPortOptica->setEnabled(optical);
  for (QWidget *w : std::initializer_list<QWidget *>{cbbPortRS, cbbSpeedRS, rb7E1, rb8N1})
    w->setEnabled(serial);
  for (QWidget *w : std::initializer_list<QWidget *>{edtIPadres, edtPortWiFi})
    w->setEnabled(wifi);
  cbDevAddr->setEnabled(serial);
  for (QWidget *w : std::initializer_list<QWidget *>{cbDevAddrs, BitBtn1})
    w->setEnabled(serial || modem);
  // The corrector address belongs to the serial line; leaving that kind clears it, so
  // PanelSlidingVmdForMousePainted4Click does not go on to use an address that no longer applies.
  if (!serial) {
    cbDevAddr->setChecked(false);
    edtDevAddrs->clear();
  }
  edtDevAddrs->setEnabled(cbDevAddr->isChecked());
  BitBtn2->setEnabled(cbDevAddr->isChecked());
  bWiFi = wifi;
  // A slide is due when the modem is chosen or its panel is still open. The state is toggled, not
  // set: from closed, the modem kind opens the panel; from open, each kind closes it, modem
  // included. Callers that want the panel open must test m_modemOpen first.
  const bool slid = modem || m_modemOpen;
  if (slid) {
    common::WaitForSlideEnd(pnlsldngvmdfrmspntdModemOption);
    m_modemOpen = !m_modemOpen;
    if (m_modemOpen)
      m_modem->Fill();
    pnlsldngvmdfrmspntdModemOption->raise();
    pnlsldngvmdfrmspntdModemOption->StyleGestureExpandOrCollapsePanel();
  }
  if (slid) {
    LockChoiceWhileSliding(rg2, lockClock());
    if (!wifi)
      cbbSpeedModem->setCurrentText(ReadPresetSpeed(rdsIniPath));
  }
}

// Fills the connection page from the row stored for the picked device. It needs a device chosen on
// the first page, a database and no read-out in progress, and it branches on TypeInterface to fill
// the fields of that protocol.
void TFramefrEditingDevices::PanelSlidingVmdForMousePainted2Click()
{
  setPortLists();
  if (sdi->DevNum == 0) {
    MessageDlgCenter(QStringLiteral("Прибор не выбран!"), MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  if (!m_db || refusedWhileReading())
    return;
  const TStoredConnection c = ReadStoredConnection(*m_db, sdi->DevNum);
  // Anything but exactly one row counts as not found: no row at all, but also two or more.
  m_ctx.bTheGatewayNotFoundInDB = c.rows != 1;
  if (TypeInterface == QLatin1String("Lis200")) {
    // Called first because it opens the panel and may set the preset speed; the stored values
    // follow and win.
    pnlsldngvmdfrmspntdClickLis200Click();
    for (QComboBox *box : {cbbPortRS, cbbPortOptica, cbbPortModem})
      box->setCurrentText(c.comPort);
    // A stored speed that the combo does not offer, for instance 38400, is replaced by an empty
    // string in the other branch, so the current speed stays and only the format changes.
    if (cbbSpeedRS->findText(c.speed) >= 0)
      setRsLine(c.speed, c.format == QLatin1String("7E1"));
    else
      setRsLine(QString(), c.format == QLatin1String("7E1"));
    selectText(cbbSpeedModem, c.speed);
    setFormat(rb7E1Modem, rb8N1Modem, c.format == QLatin1String("7E1"));
    // The picked device's read-out options decide the modem kind.
    if (readDeviceOptions)
      readDeviceOptions(sdi->DevNum, sdi->DevType);
    // The modem flag in gre_Settings is fresh at this point, since readDeviceOptions ran just
    // before. rg2Click then applies the kind, and the dial count and interval are written after
    // the Fill it may trigger.
    rg2->setCurrentIndex(StoredLinkKind(c, m_ctx.gre_Settings.mbo_ViaModem));
    rg2Click();
    m_modem->seSpEditDialNum->setValue(m_ctx.gre_Settings.min_RepDialNum);
    m_modem->seSpEditDialInterv->setValue(m_ctx.gre_Settings.min_DialInterval);
  } else if (TypeInterface == QLatin1String("Modbus")) {
    pnlsldngvmdfrmspntdClickModbusClick();
    cbbPortMB->setCurrentText(c.comPort);
    selectText(cbbSpeedMB, c.speed);
    setFormat(rb7E1MB, rb8N1MB, c.format == QLatin1String("7E1"));
    selectText(cbbModbusTip, ModbusTypeText(c.tipModbus));
    // The program's Modbus message type follows the picked device (RTU 1, ASCII 2, archive 3).
    if (c.tipModbus >= 1 && c.tipModbus <= 3)
      m_ctx.ModbusTip = c.tipModbus;
    edtModbusAddres->setText(QString::number(c.busAddress));
  } else if (TypeInterface == QLatin1String("MMS")) {
    pnlsldngvmdfrmspntdClickMMSClick();
    edtIP->setText(c.ipAddress);
    edtPort->setText(QString::number(c.ipPort));
  }
  // QSonic devices are left with MMS, the others with LIS-200; the Modbus button is not touched
  // here.
  const bool qs = cbbTip->currentText().contains(QLatin1String("QSonic"));
  setChoiceEnabled(pnlsldngvmdfrmspntdClickLis200, !qs);
  setChoiceEnabled(pnlsldngvmdfrmspntdClickMMS, qs);
}

void TFramefrEditingDevices::PanelSlidingVmdForMousePainted3Click()
{
  const bool qs = cbbTip->currentText().contains(QLatin1String("QSonic"));
  setChoiceEnabled(pnlsldngvmdfrmspntdClickLis200, !qs);
  setChoiceEnabled(pnlsldngvmdfrmspntdClickMMS, qs);
  setPortLists();
  pnlConnectOptions->resize(width() - 5, pnlConnectOptions->height());
}

// FC1 meters have a monthly and an interval archive where other meters have an hourly and an error
// archive, at positions 1 and 3; the remaining four captions are equal. The gas composition box
// and the stream boxes are shown for FC1 alone. Stream 1 is then ticked, while stream 2 is
// unticked and disabled.
void TFramefrEditingDevices::setMmsCaptions()
{
  const bool fc1 = cbbTip->currentText().contains(QLatin1String("FC1"));
  const QStringList qsonic = {QStringLiteral("Часовой архив"),   QStringLiteral("Суточный архив"),
                              QStringLiteral("Архив ошибок"),    QStringLiteral("Архив событий"),
                              QStringLiteral("Архив изменений"), QStringLiteral("Метрологический архив")};
  const QStringList fc = {QStringLiteral("Месячный архив"),  QStringLiteral("Суточный архив"),
                          QStringLiteral("Интервальный архив"), QStringLiteral("Архив событий"),
                          QStringLiteral("Архив изменений"), QStringLiteral("Метрологический архив")};
  for (int i = 0; i < 6; ++i)
    chkMMS[size_t(i)]->setText((fc1 ? fc : qsonic)[i]);
  chkMMS[6]->setVisible(fc1);
  chkStream1->setVisible(fc1);
  chkStream2->setVisible(fc1);
  chkMMS[6]->setChecked(fc1);
  chkStream1->setChecked(fc1);
  chkStream2->setChecked(false);
  chkStream2->setEnabled(false);
}

// Next on the second page. Meters go to InfoRejimMMS, the other types to pnlInfoRejim, and
// TypeInterface decides in both cases which of the two bodies of that page is visible.
void TFramefrEditingDevices::PanelSlidingVmdForMousePainted4Click()
{
  const QString type = cbbTip->currentText();
  if (IsMeterType(type)) {
    bool resetToOne = false;
    // The Modbus address is checked for meters whichever protocol is chosen. A message keeps the
    // page open and puts the cursor in the field; resetToOne says whether the text is replaced by
    // 1.
    const QString message = CheckMeterModbusAddress(edtModbusAddres->text(), &resetToOne);
    if (!message.isEmpty()) {
      MessageDlgCenter(message, MsgDlgType::Warning, QMessageBox::Ok);
      edtModbusAddres->setFocus();
      if (resetToOne)
        edtModbusAddres->setText(QStringLiteral("1"));
      return;
    }
    setMmsCaptions();
    const bool mms = TypeInterface.contains(QLatin1String("MMS"));
    pnl78->setVisible(mms);
    pnlModbusMMS->setVisible(!mms);
    if (PageOpen(pnlConnectOptions))
      slide(pnlConnectOptions, InfoRejimMMS);
    return;
  }
  if (!PageOpen(pnlConnectOptions))
    return;
  // Starts as permission to go on. AddStringList gets a pointer to it when an address is in use,
  // and the slide at the end happens only if it is still true.
  bPerehodNaStranicu = true;
  if (TypeInterface == QLatin1String("Lis200")) {
    dtpDateTimePickefromRORange->setDateTime(QDateTime::currentDateTime().addMonths(-1));
    dtpDateTimePickertoRORange->setDateTime(QDateTime::currentDateTime());
    // For the TC220 the second range, from the last session, is switched off; other types get all
    // entries back, which undoes an earlier visit with a TC220. rg1Click then restores the date
    // fields to the selected range.
    if (IsTc220(type)) {
      rg1->setItemEnabled(1, false);
      dtpDateTimePickertoRORange->setEnabled(true);
    } else {
      for (int i = 0; i < rg1->count(); ++i)
        rg1->setItemEnabled(i, true);
      rg1Click();
    }
    if (cbDevAddr->isChecked())
      AddStringList(edtDevAddrs, TModemPlace::Wizard, &bPerehodNaStranicu);
    pnl10->show();
    pnlModbusLis200->hide();
  } else {
    pnlModbusLis200->show();
    pnl10->hide();
  }
  if (bPerehodNaStranicu)
    slide(pnlConnectOptions, pnlInfoRejim);
}

void TFramefrEditingDevices::pnlBackClick()
{
  if (PageOpen(pnlConnectOptions))
    slide(pnlConnectOptions, pnlDeviceInfo);
}

// Start values of the connection page. The RS line goes through setRsLine, so with the optical
// kind selected the 300 and 7E1 are kept for later; the connection kind itself and an open modem
// panel stay as they are.
void TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParam2Click()
{
  for (QComboBox *box : {cbbPortOptica, cbbPortRS, cbbPortModem, cbbPortMB})
    box->setCurrentText(QStringLiteral("COM1"));
  for (QComboBox *box : {cbbSpeedModem, cbbSpeedMB})
    box->setCurrentText(QStringLiteral("300"));
  for (QRadioButton *b : {rb7E1Modem, rb7E1MB})
    b->setChecked(true);
  setRsLine(QStringLiteral("300"), true);
  cbbModbusTip->setCurrentText(QStringLiteral("RTU"));
  edtModbusAddres->setText(QStringLiteral("1"));
  edtIP->setText(QStringLiteral("192.168.1.110"));
  edtPort->setText(QStringLiteral("102"));
  cbDevAddr->setChecked(false);
  edtDevAddrs->clear();
}

// --- page 3 -------------------------------------------------------------------------------------------------

void TFramefrEditingDevices::rg1Click()
{
  // Modes: 0 automatic, 1 since the last session, 2 from one date, 3 between two dates. Mode 2
  // enables dtpArcDate and mode 3 the two range fields; 0 and 1 leave all three disabled.
  rangeMode = rg1->currentIndex();
  dtpArcDate->setEnabled(rangeMode == 2 || rangeMode == 3);
  dtpDateTimePickefromRORange->setEnabled(rangeMode == 3);
  dtpDateTimePickertoRORange->setEnabled(rangeMode == 3);
  if (rangeMode == 3)
    dtpArcDate->setEnabled(false);
  ranges = RangeStringsOf(rangeMode, dtpArcDate->dateTime(), dtpDateTimePickefromRORange->dateTime(),
                          dtpDateTimePickertoRORange->dateTime());
}

void TFramefrEditingDevices::rgFileFormatClick() { m_ctx.gbo_WriteArcTxt = rgFileFormat->currentIndex() == 0; }

void TFramefrEditingDevices::rgArchiveMMSClick()
{
  const int mode = rgArchiveMMS->currentIndex();
  edtKolvoZap->setEnabled(mode == 1);
  dtpBeginDate->setEnabled(mode == 2);
  dtpEndDate->setEnabled(mode == 2);
}

// Marks the ticks as chosen by hand, which applyArchiveDefaults then respects. On an EK290 three
// boxes of flow 1 also drive their flow 2 partners: ticking abArc4 ticks abArc24, and clearing it
// clears abArc24. The copy goes one way, so clicking abArc24 itself changes nothing in flow 1.
void TFramefrEditingDevices::archiveBoxClick(QCheckBox *box)
{
  bChangeArchiveForSave = true;
  if (!IsEk290(cbbTip->currentText()))
    return;
  const std::pair<TArchiveBox, TArchiveBox> copies[] = {
      {abArc4, abArc24}, {abArc5, abArc25}, {abParametric, abParametric2}};
  for (const auto &[from, to] : copies)
    if (box == archiveBox(from))
      archiveBox(to)->setChecked(box->isChecked());
}

// Checks the new maximum against the minimum. An empty message means that the pair is accepted;
// otherwise the user is told and maximum, as it stands after the check, goes back into the box.
void TFramefrEditingDevices::seSpEditMaxChange()
{
  int maximum = seSpEditMax->value();
  const QString message = CheckMaxDifference(seSpEditMin->value(), maximum);
  if (message.isEmpty())
    return;
  MessageDlgCenter(message, MsgDlgType::Error, QMessageBox::Ok);
  // Blocks valueChanged for the correction, which could otherwise run this check again from inside
  // itself.
  const QSignalBlocker block(seSpEditMax);
  seSpEditMax->setValue(maximum);
}

void TFramefrEditingDevices::seSpEditMinChange()
{
  int minimum = seSpEditMin->value();
  const QString message = CheckMinDifference(minimum, seSpEditMax->value());
  if (message.isEmpty())
    return;
  MessageDlgCenter(message, MsgDlgType::Error, QMessageBox::Ok);
  const QSignalBlocker block(seSpEditMin);
  seSpEditMin->setValue(minimum);
}

// Serves the Back buttons of both third pages and finds the open one by its width; during a slide
// neither may qualify, and the click is then ignored.
void TFramefrEditingDevices::pnlInfoRejim1Click()
{
  if (PageOpen(pnlInfoRejim))
    slide(pnlInfoRejim, pnlConnectOptions);
  else if (PageOpen(InfoRejimMMS))
    slide(InfoRejimMMS, pnlConnectOptions);
}

void TFramefrEditingDevices::pnlsldngvmdfrmspntdClearParam1Click()
{
  // Raising the maximum to 30 before lowering the minimum to 1 keeps the pair in order at each
  // step, as a changed value runs the handlers: 10 and 12 become 10 and 30, then 1 and 30.
  seSpEditMax->setValue(30);
  seSpEditMin->setValue(1);
  chkChkBoxCheckTime->setChecked(false);
  chkChkBoxAdTime->setChecked(false);
  rg1->setCurrentIndex(0);
  rg1Click();
  rgFileFormat->setCurrentIndex(0);
  rgFileFormatClick();
  edtLogFile->setText(kLogFile);
  LEditPasswordDeviceNew->setText(kDefaultKeyCode);
  (cbbUserLevelDeviceNewLock->isVisible() ? cbbUserLevelDeviceNewLock : cbbUserLevelDeviceNew)->setCurrentIndex(0);
  applyArchiveDefaults(true);
}

void TFramefrEditingDevices::pnlsldngvmdfrmspntd5Click()
{
  for (int i = 0; i < 6; ++i)
    chkMMS[size_t(i)]->setChecked(true);
  // isHidden asks whether the box itself was hidden, as setMmsCaptions does for meters other than
  // FC1; isVisible would also be false while the page around it is hidden.
  if (!chkMMS[6]->isHidden())
    chkMMS[6]->setChecked(true);
  if (!chkStream1->isHidden())
    chkStream1->setChecked(true);
  if (!chkStream2->isHidden())
    chkStream2->setChecked(false);
  rgArchiveMMS->setCurrentIndex(0);
  rgArchiveMMSClick();
  edt1->setText(kLogFile);
}

void TFramefrEditingDevices::setPickerFromRange(QDateTimeEdit *p, const QString &rangeText)
{
  p->setDateTime(RangeDateOf(rangeText, QDate::currentDate()));
}

// Copies the read-out settings in m_ctx to the controls of the third pages. It loads nothing
// itself: readDeviceOptions has to run first, or the page shows the settings of whatever was
// loaded before.
void TFramefrEditingDevices::FormActivateParam()
{
  const comm::TSettings &s = m_ctx.gre_Settings;
  const QString type = sdi->DevType;
  rgFileFormat->setCurrentIndex(m_ctx.gbo_WriteArcTxt ? 0 : 1);
  if (type.contains(QLatin1String("onic")) || type.contains(QLatin1String("FC"))) {
    // The flags for these boxes start at index 1, so box 0 shows flag 1 and box 5 flag 6; streams
    // and gas composition use the flags 21 to 23.
    for (int i = 0; i < 6; ++i)
      chkMMS[size_t(i)]->setChecked(s.mar_ReadArc[size_t(i + 1)]);
    chkStream1->setChecked(s.mar_ReadArc[21]);
    chkStream2->setChecked(s.mar_ReadArc[22]);
    chkMMS[6]->setChecked(s.mar_ReadArc[23]);
    const TMmsReadMode mode = MmsReadModeOf(s.mst_RORangeStatic, s.mst_fromRORange, s.mst_toRORange);
    rgArchiveMMS->setCurrentIndex(mode.mode);
    if (mode.mode == 1)
      edtKolvoZap->setText(mode.count);
    if (mode.mode == 2) {
      setPickerFromRange(dtpBeginDate, s.mst_fromRORange);
      setPickerFromRange(dtpEndDate, s.mst_toRORange);
    }
    rgArchiveMMSClick();
  }
  // Both limits change together, so their signals are blocked; otherwise the first setValue would
  // be checked against the old value of the other box and could bring up an error message.
  seSpEditMax->blockSignals(true);
  seSpEditMin->blockSignals(true);
  const readout::TimeDifferenceLimits limits = readout::ShownTimeDifferences(s.min_MinDifTime, s.min_MaxDifTime);
  seSpEditMax->setValue(limits.maximum);
  seSpEditMin->setValue(limits.minimum);
  seSpEditMax->blockSignals(false);
  seSpEditMin->blockSignals(false);
  chkChkBoxAdTime->setChecked(s.mbo_AutoAdjTime);
  chkChkBoxCheckTime->setChecked(s.mbo_CheckTime);
  edtLogFile->setText(s.mst_LogFile.trimmed());
  m_ctx.gre_Settings.min_LIS = 200;
  rg1->setCurrentIndex(s.min_CallReadFileTO);
  rangeMode = s.min_CallReadFileTO;
  LEditPasswordDeviceNew->setText(s.mst_KeyCode);
  grpFlow1->show();
  if (!IsTcFamily(type)) {
    // Pairs each box with its index in mar_ReadArc. Most box numbers equal the index, but the
    // parameter archives are at 16 and 36. abArc25 is left out because its source depends on the
    // type.
    const std::pair<TArchiveBox, int> flags[] = {{abArc1, 1},   {abArc2, 2},   {abArc3, 3},   {abArc4, 4},
                                                 {abArc5, 5},   {abArc7, 7},   {abParametric, 16},
                                                 {abArc21, 21}, {abArc22, 22}, {abArc23, 23}, {abArc24, 24},
                                                 {abArc27, 27}, {abParametric2, 36}};
    for (const auto &[box, flag] : flags)
      archiveBox(box)->setChecked(s.mar_ReadArc[size_t(flag)]);
    // On an EK290 this box shows flag 5, in line with the coupling in archiveBoxClick; on other
    // types it has flag 25. Both follow-on boxes are then disabled and just display their state.
    archiveBox(abArc25)->setChecked(s.mar_ReadArc[IsEk290(type) ? 5 : 25]);
    archiveBox(abArc24)->setEnabled(false);
    archiveBox(abArc25)->setEnabled(false);
  } else {
    archiveBox(abArc3)->setChecked(s.mar_ReadArc[3]);
    archiveBox(abParametric)->setChecked(s.mar_ReadArc[16]);
  }
  QComboBox *level = IsMakersOwnCorrector(type) ? cbbUserLevelDeviceNewLock : cbbUserLevelDeviceNew;
  // The level 9999 is treated as entry 2, other levels as their own number. An entry outside the
  // list, as 2 is for a list of two, leaves the selection unchanged.
  const int entry = s.min_UserLevel == 9999 ? 2 : s.min_UserLevel;
  if (entry >= 0 && entry < level->count())
    level->setCurrentIndex(entry);
  rg1->setEnabled(true);
  // A range text containing "TO" means reading from one date: the date field is enabled and takes
  // its date from mst_RORange, otherwise from mst_RORangeStatic.
  const bool startPicker = s.mst_RORange.contains(QLatin1String("TO"));
  dtpArcDate->setEnabled(startPicker);
  dtpDateTimePickefromRORange->setEnabled(false);
  dtpDateTimePickertoRORange->setEnabled(false);
  setPickerFromRange(dtpDateTimePickefromRORange, s.mst_fromRORange);
  setPickerFromRange(dtpDateTimePickertoRORange, s.mst_toRORange);
  setPickerFromRange(dtpArcDate, startPicker ? s.mst_RORange : s.mst_RORangeStatic);
  archiveBox(abParametric2)->setEnabled(false);
}

// True means that the caller has to stop before it loads device options; the user has already been
// told.
bool TFramefrEditingDevices::refusedWhileReading()
{
  // The options of a picked device are loaded into the settings a running job reads.
  if (!m_ctx.gbo_Busy)
    return false;
  MessageDlgCenter(kNoAddingWhileReading, MsgDlgType::Warning, QMessageBox::Ok);
  return true;
}

// Reloads the settings in layers: first Quorvel.ini, then the options of the picked device, so the
// device wins where both set the same value, then the modem data for the resulting modem type.
// Nothing is done while a read-out is running, since it uses the same settings.
void TFramefrEditingDevices::LoadOptionAfterOpen()
{
  if (m_ctx.gbo_Busy)
    return;
  readout::ReadIni(m_ctx, platform::appFolder() + QStringLiteral("Quorvel.ini"));
  if (readDeviceOptions)
    readDeviceOptions(sdi->DevNum, sdi->DevType);
  comm::TSettings &s = m_ctx.gre_Settings;
  if (TypeInterface == QLatin1String("Lis200")) {
    setPickerFromRange(dtpDateTimePickertoRORange, s.mst_toRORange);
    setPickerFromRange(dtpDateTimePickefromRORange, s.mst_fromRORange);
  }
  // The type is an argument of ReadModemIni below, so an empty one is replaced before that call.
  if (s.mst_ModemType.isEmpty())
    s.mst_ModemType = QStringLiteral("Default");
  readout::ReadModemIni(s.mst_IniFilePath, s.mst_ModemType, s);
  m_ctx.gch_TimeRequest = QChar(122);
  m_ctx.gwo_ROMode = 1;
  s.mst_HelpFilePath = common::withTrailingSlash(s.mst_HelpFilePath);
  s.mst_IniFilePath = common::withTrailingSlash(s.mst_IniFilePath);
  m_ctx.HelpFile = ProgramHelpFile(s.mst_HelpFilePath);
  m_ctx.gst_LogFile = DatedLogFileName(s.mst_LogFilePath, s.mst_LogFile, QDateTime::currentDateTime());
  s.min_LIS = 200;
}

// Loads the archive options of the picked device into the corrector page. The order counts:
// readDeviceOptions fills m_ctx, FormActivateParam shows it, and LoadOptionAfterOpen rebuilds the
// settings and paths. With QSonic selected these steps are skipped.
void TFramefrEditingDevices::pnlDeviceInfo6Click()
{
  if (sdi->DevNum == 0) {
    MessageDlgCenter(QStringLiteral("Прибор не выбран!"), MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  if (refusedWhileReading())
    return;
  if (!boolQS) {
    if (readDeviceOptions)
      readDeviceOptions(sdi->DevNum, sdi->DevType);
    FormActivateParam();
    LoadOptionAfterOpen();
  }
  archiveBox(abArc24)->setChecked(sdi->DevType == QLatin1String("EK290") && m_ctx.gre_Settings.mar_ReadArc[4]);
  if (TypeInterface == QLatin1String("Modbus")) {
    // The Modbus layout of the picked device, as its options row stores it.
    const comm::TSettings &s = m_ctx.gre_Settings;
    // For Modbus devices the three serial timeout fields carry the layout: word order, register
    // size and address type. Each is used as a combo index, and qBound keeps it at 0 or 1, so a
    // stored 5 becomes 1 and -1 becomes 0.
    cbbWordSequence->setCurrentIndex(qBound(0, s.min_ReadIntervalTimeout, 1));
    cbbSizeRegistr->setCurrentIndex(qBound(0, s.min_ReadTotalTimeoutMultiplier, 1));
    cbbTypeAddres->setCurrentIndex(qBound(0, s.min_ReadTotalTimeoutConstant, 1));
  }
  pnlInfoRejim->resize(width() - 5, pnlInfoRejim->height());
}

// The same import for the meter page. It makes no exception for QSonic, and it neither resizes the
// page nor sets a Modbus layout.
void TFramefrEditingDevices::pnlsldngvmdfrmspntd2Click()
{
  if (sdi->DevNum == 0) {
    MessageDlgCenter(QStringLiteral("Прибор не выбран!"), MsgDlgType::Warning, QMessageBox::Ok);
    return;
  }
  if (refusedWhileReading())
    return;
  if (readDeviceOptions)
    readDeviceOptions(sdi->DevNum, sdi->DevType);
  FormActivateParam();
  LoadOptionAfterOpen();
}

// Swallows a typed asterisk in the organisation field: returning true ends the event, so the
// character does not reach the edit, and a message tells the user. Other events go on to the base
// class.
bool TFramefrEditingDevices::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == edtSaid && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->text() == QLatin1String("*")) {
    MessageDlgCenter(kAsteriskRefused, MsgDlgType::Warning, QMessageBox::Ok);
    return true;
  }
  return TReaderFrame::eventFilter(watched, event);
}

}  // namespace quorvel::reader
