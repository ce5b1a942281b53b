/*
 * Builds the reader's main window and runs its sliding pages, menus, tree and database connection.
 * The constructor calls FormCreate, which makes the widgets, hosts and frames and leaves the
 * panels closed; the first show event calls FormShow, which moves frames into their panels and
 * opens the quick-read page. Clicks reach openFromEntry or toggleTopMenu, which end in the
 * HideOrShow methods. Those keep one page in openForm and one menu in openPanel, while st carries
 * the flags shared with the frames. Activation re-checks the database, and closing passes through
 * FormCloseQuery before FormClose.
 */
#include "reader/gui/FormReadOut.h"

#include <QScrollArea>
#include "reader/gui/ParameterSetFrames.h"
#include "reader/gui/FrameMMSReadout.h"
#include "readout/ReaderLog.h"
#include "reader/gui/DeviceCardCommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <langinfo.h>

#include "analysis/ModBusReport.h"
#include "analysis/gui/SettingForm.h"
#include "comm/Clock.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "common/DbConnectPrompt.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowRoutines.h"
#include "common/gui/PanelLook.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ThemeColors.h"
#include "platform/AppFolder.h"
#include "platform/ComPorts.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameModbusReadout.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameLis200Readout.h"
#include "reader/gui/QuickReadPanels.h"
#include "readout/ReadoutContext.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutFiles.h"

namespace quorvel::reader {

using common::TPanelSlidingVmd;
using common::TPanelSlidingVmdForMouse;
using common::TPanelSlidingVmdForMousePainted;
using common::TStyleGesture;

namespace {

// Top edge of what lies below the bar. ShowLeftBtn places the slide panel at a literal 46, so a
// change here has to be repeated there.
constexpr int kTopBarHeight = 46;
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 740;
// Given to the clock's wait after one panel has closed and before the next one opens.
constexpr int kSlidePause = 220;
constexpr int kStatusBarHeight = 64;
constexpr int kRaisedStatusBarHeight = 90;

// System colours as TColor values (0xFF000000 + the colour index).
constexpr quint32 clMedGray = 0x00A4A0A0, clHighlightText = 0xFF00000E, clHotLight = 0xFF00001A,
                  clMenuBar = 0xFF00001E, clInactiveCaption = 0xFF000003,
                  clGradientInactiveCaption = 0xFF00001C;

// The icon is drawn 8 pixels smaller than the square label, so a 42 pixel label holds a 34 pixel
// picture with 4 pixels free on each side. The parent owns the label.
QLabel *picture(QWidget *parent, const QString &name, QStyle::StandardPixmap icon, int size)
{
  auto *l = new QLabel(parent);
  l->setObjectName(name);
  l->setPixmap(parent->style()->standardIcon(icon).pixmap(size - 8, size - 8));
  l->setAlignment(Qt::AlignCenter);
  l->resize(size, size);
  return l;
}

// Callers append file names such as Quorvel.ini directly, so the value has to end with a path
// separator.
QString programFolder()
{
  return platform::appFolder();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TCaptionPanel::TCaptionPanel(const QString &name, const QString &caption, QWidget *parent) : QFrame(parent)
{
  setObjectName(name);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_caption = new QLabel(caption, this);
  // The child's name is derived from the panel's, which keeps the caption findable by name:
  // JvCPLeftBtnDevice has JvCPLeftBtnDeviceCaption.
  m_caption->setObjectName(name + QStringLiteral("Caption"));
  m_caption->setAlignment(Qt::AlignCenter);
  // setLook colours both parts through the palette's Window role, which a child widget paints only
  // with autofill on; without it the colours would not show.
  m_caption->setAutoFillBackground(true);
  m_caption->setFixedHeight(20);
  m_body = new QFrame(this);
  m_body->setAutoFillBackground(true);
  layout->addWidget(m_caption);
  layout->addWidget(m_body, 1);
}

// Works on copies of the two current palettes, so the colour roles not named here keep their
// values.
void TCaptionPanel::setLook(const QColor &captionColor, const QColor &captionFont, const QColor &bodyColor)
{
  QPalette cp = m_caption->palette();
  cp.setColor(QPalette::Window, captionColor);
  cp.setColor(QPalette::WindowText, captionFont);
  m_caption->setPalette(cp);
  QPalette bp = m_body->palette();
  bp.setColor(QPalette::Window, bodyColor);
  m_body->setPalette(bp);
}

// The arguments are ignored; title, text and buttons are fixed. "Поток 1" gives 6, "Поток 2" gives
// 7 and any other result 2. Esc also gives 7, because QMessageBox takes the one button with the No
// role as its escape button.
int MessageDlgCenter1(const QString &, int, int)
{
  QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), QStringLiteral("Создать отчет"),
                  QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Поток 1"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Поток 2"));
  const int answer = box.exec();
  return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::No ? 7 : 2;
}

QString codePageWarningText()
{
  return QStringLiteral(
      "В Windows может быть проблемв с русским языком нужно изменить язык системы. Это можно поменять в "
      "настройках выбрать \"Время и язык\"->\"Регион\" выбрать \"Дополнительные параметры даты, времени, "
      "региона\" в открывшемся окне выбрать \"Региональные стандарты\" в окне \"Регион\" выбрать вкладку "
      "\"Дополнительно\" и нажать \"Изменить язык системмы\" там выбрать \"Русский(Россия)\" и перезагрузить "
      "систему");
}

// A UTF-8 locale settles the question before fonts are looked at: "UTF-8" and "utf8" both become
// "UTF8" after upper-casing and dropping hyphens. In another locale the warning is due only when
// no installed font family covers Cyrillic. The font query needs a running QGuiApplication.
bool NeedsCodePageWarning()
{
  const char *codeset = nl_langinfo(CODESET);
  if (codeset && QByteArray(codeset).toUpper().replace('-', "") == "UTF8")
    return false;
  return QFontDatabase::families(QFontDatabase::Cyrillic).isEmpty();
}

// ---------------------------------------------------------------------------------------------------------

TFormReadOut::TFormReadOut(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), st(*services.state)
{
  // findControl compares frame names with this object name, and FormCreate addresses the window by
  // it, so renaming it cuts off those lookups. The initialiser list has already dereferenced
  // services.state, which therefore must be set and outlive the window.
  setObjectName(QStringLiteral("FormReadOut"));
  setWindowTitle(windowCaption());
  // No maximise button, as the client has a fixed size; a maximise that arrives by another way is
  // undone in changeEvent.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  m_central = new QWidget(this);
  m_central->setObjectName(QStringLiteral("pnlClient"));
  m_central->setFixedSize(kClientWidth, kClientHeight);
  // The client keeps its drawn size; on a smaller screen the window shrinks to fit and scrolls it.
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("pnlClientScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(m_central);
  setCentralWidget(scroll);
  // The status bar lies outside the client, so the window asks for 740 + 64 = 804 pixels of
  // height.
  resize(kClientWidth, kClientHeight + kStatusBarHeight);
  FormCreate();
}

// Defined where the classes behind the owning pointers, such as ParameterSetHost and
// MmsReadoutHost, are complete, as their deletion requires.
TFormReadOut::~TFormReadOut() = default;

// Falls back to the system clock when the services carry none, so callers can use the reference
// without a check.
comm::Clock &TFormReadOut::clock() const
{
  return m_services.clock ? *m_services.clock : comm::Clock::system();
}

// Searches the whole window by object name and gives null for an unknown name. Most callers
// dereference the result at once, so the names set in the build methods are a contract, and a
// panel has to be built before its name is looked up.
TPanelSlidingVmdForMouse *TFormReadOut::panel(const QString &name) const
{
  return findChild<TPanelSlidingVmdForMouse *>(name);
}

void TFormReadOut::buildTopBar()
{
  pnlTopMenuBars = new TPanelSlidingVmdForMouse(m_central);
  pnlTopMenuBars->setObjectName(QStringLiteral("pnlTopMenuBars"));
  pnlTopMenuBars->setGeometry(0, 0, kClientWidth, kTopBarHeight);
  // Sizes only; the positions come from ShowLeftBtn.
  auto plain = [this](const QString &name, int w, int h) {
    auto *p = new TPanelSlidingVmdForMouse(pnlTopMenuBars);
    p->setObjectName(name);
    p->resize(w, h);
    return p;
  };
  auto *file = plain(QStringLiteral("pnlMainMenuFile"), 42, 42);
  picture(file, QStringLiteral("img8"), QStyle::SP_DirHomeIcon, 42)->setToolTip(QStringLiteral("Отобразить дерево"));
  auto *back = plain(QStringLiteral("pnlsldngvmdfrmsRevers"), 36, 36);
  picture(back, QStringLiteral("img4"), QStyle::SP_ArrowBack, 36)
      ->setToolTip(QStringLiteral("Перейти к предыдущей панели"));
  auto *forward = plain(QStringLiteral("pnlsldngvmdfrmsForward"), 36, 36);
  picture(forward, QStringLiteral("img5"), QStyle::SP_ArrowForward, 36)
      ->setToolTip(QStringLiteral("Перейти к следующей панели"));
  auto *params = plain(QStringLiteral("pnlMainMenuParameters"), 42, 42);
  picture(params, QStringLiteral("img7"), QStyle::SP_FileDialogDetailedView, 42)->setToolTip(QStringLiteral("Настройки"));
  auto *help = plain(QStringLiteral("pnlMainMenuHelp"), 42, 42);
  picture(help, QStringLiteral("img6"), QStyle::SP_MessageBoxQuestion, 42)->setToolTip(QStringLiteral("Справка"));
  // ShowLeftBtn and FormShow fetch pnlSplitter1 to pnlSplitter9 by name and use them unchecked, so
  // the count and the numbering have to stay in step with both.
  for (int i = 1; i <= 9; ++i) {
    auto *s = new QFrame(pnlTopMenuBars);
    s->setObjectName(QStringLiteral("pnlSplitter") + QString::number(i));
    s->resize(1, 40);
    s->setAutoFillBackground(true);
  }
  struct Entry {
    const char *name;
    const char *text;
    QStyle::StandardPixmap icon;
  };
  const Entry entries[] = {
      {"pnlsldngvmdfrmsReadBusChanel", "Связь с прибором", QStyle::SP_DriveNetIcon},
      {"pnlsldngvmdfrmsDevices", "Список приборов", QStyle::SP_FileDialogListView},
      {"pnlsldngvmdfrmsCreateNewDevice", "Новый прибор", QStyle::SP_FileIcon},
      {"pnlsldngvmdfrmsAnalizDan", "Анализ данных", QStyle::SP_FileDialogContentsView},
      {"pnlsldngvmdfrmsNodeReport1", "Отчёт", QStyle::SP_FileDialogInfoView},
  };
  // These five must be of the painted class, because ShowLeftBtn casts them to it by name without
  // a check. The picture and text geometry is also set there, and FormCreate empties the caption
  // again.
  for (const Entry &e : entries) {
    auto *p = new TPanelSlidingVmdForMousePainted(pnlTopMenuBars);
    p->setObjectName(QLatin1String(e.name));
    p->setToolTip(QString::fromUtf8(e.text));
    p->resize(135, 42);
    p->setCaption(QString::fromUtf8(e.text));
    p->StcTextPanelSliding()->setText(QString::fromUtf8(e.text));
    p->StcTextPanelSliding()->setWordWrap(true);
    p->StcTextPanelSliding()->resize(88, 42);
    p->ImgPanelSliding()->setPixmap(style()->standardIcon(e.icon).pixmap(32, 32));
    p->ImgPanelSliding()->setAlignment(Qt::AlignCenter);
  }
  connect(file, &TPanelSlidingVmd::clicked, this, [this] { pnlMainMenuFileClick(); });
  connect(back, &TPanelSlidingVmd::clicked, this, [this] { img4Click(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmsNodeReport1")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmdfrmsNodeReport1Click(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmsReadBusChanel")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmdfrmsReadBusChanelClick(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmsAnalizDan")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmdfrmsAnalizDanClick(); });
  connect(forward, &TPanelSlidingVmd::clicked, this, [this] { img5Click(); });
  connect(params, &TPanelSlidingVmd::clicked, this, [this] { pnlMainMenuParametersClick(); });
  connect(help, &TPanelSlidingVmd::clicked, this, [this] { pnlMainMenuHelpClick(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmsDevices")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmdClick(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmsCreateNewDevice")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmd110Click(); });
}

void TFormReadOut::buildMenus()
{
  // The height of 10 is provisional: FormShow stacks the entries of the settings and help menus
  // and sets their final heights, while the device menu is sized by hand below.
  auto menu = [this](const QString &name, int width) {
    auto *m = new TPanelSlidingVmdForMouse(m_central);
    m->setObjectName(name);
    m->setStyleGesture(TStyleGesture::sgDown);
    m->resize(width, 10);
    return m;
  };
  // The label lets mouse events through, so the click lands on the entry panel, whose clicked
  // signal is the one connected.
  auto entry = [this](TPanelSlidingVmdForMouse *menu, const QString &name, const QString &text) {
    auto *e = new TPanelSlidingVmdForMouse(menu);
    e->setObjectName(name);
    e->resize(menu->width(), 34);
    auto *label = new QLabel(text, e);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(e);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(label);
    return e;
  };
  // Separators are plain frames on purpose of the layout: FormShow tells them from entries by
  // their not being sliding panels and gives them a height of 1.
  auto separator = [](QWidget *menu, const QString &name) {
    auto *s = new QFrame(menu);
    s->setObjectName(name);
    s->resize(menu->width(), 1);
    s->setAutoFillBackground(true);
  };

  auto *prm = menu(QStringLiteral("pnlsldngvmdfrmsMenuPrm"), 240);
  entry(prm, QStringLiteral("pnlsldngvmdfrmspntd13"), QStringLiteral("Базы данных"));
  separator(prm, QStringLiteral("pnl12"));
  entry(prm, QStringLiteral("pnlDatabaseUpdate"), QStringLiteral("Обновить список приборов"));
  separator(prm, QStringLiteral("pnl15"));
  entry(prm, QStringLiteral("pnlsldngvmd17"), QStringLiteral("Наборы параметров"));
  separator(prm, QStringLiteral("pnl18"));
  entry(prm, QStringLiteral("pnlsldngvmd18"), QStringLiteral("Свойства прибора"));
  separator(prm, QStringLiteral("pnlAboveMdTlm"));
  entry(prm, QStringLiteral("pnlTuneMdTlm"), QStringLiteral("Настройка ОРН-ЛУНКС"));
  // Designed places of the entries outside the column (hidden below it).
  entry(prm, QStringLiteral("pnlsldngvmdfrmspntdSetting"), QStringLiteral("Настройки пользователя"))->hide();
  // Hidden, yet they have to exist: the mainPanelsEnabled callback fetches pnlDeviceFilter and
  // pnlFilterSets by name and dereferences them.
  entry(prm, QStringLiteral("pnlDeviceFilter"), QStringLiteral("Фильтр приборов"))->hide();
  entry(prm, QStringLiteral("pnlFilterSets"), QStringLiteral("Фильтр наборов"))->hide();

  auto *help = menu(QStringLiteral("pnlMenuHelp"), 340);
  help->setToolTip(QStringLiteral("Справка о программе"));
  entry(help, QStringLiteral("pnlsldngvmd113"), QStringLiteral("Руководство пользователя"));
  separator(help, QStringLiteral("pnl10"));
  entry(help, QStringLiteral("pnl19"), QStringLiteral("О программе"));
  entry(help, QStringLiteral("pnlsldngvmd114"), QStringLiteral("Руководство по быстрому старту"))->hide();

  auto *device = menu(QStringLiteral("pnlsldngvmdfrmsMenuDevice"), 240);
  entry(device, QStringLiteral("pnlsldngvmd112"), QStringLiteral("Свойства"))->move(0, 0);
  entry(device, QStringLiteral("pnlsldngvmd111"), QStringLiteral("Выбрать прибор"))->move(0, 35);
  entry(device, QStringLiteral("pnlsldngvmd110"), QStringLiteral("Новый"))->move(0, 70);
  // Three entries of 34 pixels with a step of 35 end at 70 + 34 = 104; one more pixel closes the
  // menu. FormShow does not lay this menu out again.
  device->resize(240, 105);

  connect(panel(QStringLiteral("pnlsldngvmdfrmspntd13")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmd13Click(); });
  connect(panel(QStringLiteral("pnlDatabaseUpdate")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlDatabaseUpdateClick(); });
  connect(panel(QStringLiteral("pnlTuneMdTlm")), &TPanelSlidingVmd::clicked, this, [this] { pnlTuneMdTlmClick(); });
  connect(panel(QStringLiteral("pnlsldngvmd113")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd113Click(); });
  connect(panel(QStringLiteral("pnl19")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd115Click(); });
  connect(panel(QStringLiteral("pnlsldngvmd17")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd17Click(); });
  connect(panel(QStringLiteral("pnlsldngvmdfrmspntdSetting")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmdfrmspntdSettingClick(); });
  connect(panel(QStringLiteral("pnlsldngvmd111")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlMainMenuDeviceClick(); });
  // The same handler serves the top bar's "Новый прибор" button.
  connect(panel(QStringLiteral("pnlsldngvmd110")), &TPanelSlidingVmd::clicked, this,
          [this] { pnlsldngvmd110Click(); });
}

void TFormReadOut::buildSlidePanel()
{
  // A plain sliding panel, not the mouse variant, so it is kept in a member of its own and handled
  // by HideOrShowPanel and closeSlidePanel instead of the menu bookkeeping.
  pnlsldngvmd_Slide = new TPanelSlidingVmd(m_central);
  pnlsldngvmd_Slide->setObjectName(QStringLiteral("pnlsldngvmd_Slide"));
  pnlsldngvmd_Slide->setStyleGesture(TStyleGesture::sgLeft);
  pnlsldngvmd_Slide->setGeometry(0, kTopBarHeight, 480, 640);
  pnlwthtrvw1 = new TPanelWithTreeView(pnlsldngvmd_Slide);
  pnlwthtrvw1->setObjectName(QStringLiteral("pnlwthtrvw1"));
  pnlwthtrvw1->setGeometry(4, 4, 232, 632);
  struct Tile {
    const char *name;
    const char *text;
  };
  const Tile tiles[] = {{"pnlsldngvmd", "Быстрое считывание"}, {"pnlsldngvmd11", "Интерактивное считывание"},
                        {"pnlsldngvmd12", "Анализ данных"},     {"pnlsldngvmd13", "Базы данных"},
                        {"pnlsldngvmd14", "Отчёты"},            {"pnlsldngvmd15", "Фильтр"},
                        {"pnlsldngvmd16", "Выход"}};
  int top = 4;
  // Seven tiles of 84 pixels with a step of 90 start at 4 and end at 4 + 6 * 90 + 84 = 628, inside
  // the panel's 640. One more tile would not fit.
  for (const Tile &t : tiles) {
    auto *p = new TPanelSlidingVmdForMouse(pnlsldngvmd_Slide);
    p->setObjectName(QLatin1String(t.name));
    p->setGeometry(244, top, 228, 84);
    auto *label = new QLabel(QString::fromUtf8(t.text), p);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text ends at y = 60, where the check boxes of the quick-read and filter tiles begin.
    label->setGeometry(4, 4, 220, 56);
    top += 90;
  }
  chkDisplayFastDefault = new QCheckBox(QStringLiteral("По умолчанию"), panel(QStringLiteral("pnlsldngvmd")));
  chkDisplayFastDefault->setObjectName(QStringLiteral("chkDisplayFastDefault"));
  chkDisplayFastDefault->setGeometry(8, 60, 200, 20);
  // clicked, unlike toggled, comes only from the user's action, so setting the box from code does
  // not write the setting.
  connect(chkDisplayFastDefault, &QCheckBox::clicked, this, [this] { chkDisplayFastDefaultClick(); });
  const QStringList protocols{QStringLiteral("Modbus"), QStringLiteral("MMS"), QStringLiteral("Lis200")};
  for (int i = 0; i < protocols.size(); ++i) {
    auto *box = new QCheckBox(protocols[i], panel(QStringLiteral("pnlsldngvmd15")));
    box->setGeometry(8 + 72 * i, 60, 70, 20);
  }
  connect(panel(QStringLiteral("pnlsldngvmd")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmdClick(); });
  connect(panel(QStringLiteral("pnlsldngvmd11")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd11Click(); });
  connect(panel(QStringLiteral("pnlsldngvmd12")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmdClick(); });
  connect(panel(QStringLiteral("pnlsldngvmd13")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd13Click(); });
  connect(panel(QStringLiteral("pnlsldngvmd14")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd14Click(); });
  connect(panel(QStringLiteral("pnlsldngvmd16")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd16Click(); });
}

void TFormReadOut::buildMainPanels()
{
  const char *names[] = {"pnlsldngvmdfrmsQuickRead",    "pnlsldngvmdfrmsNewDevice", "pnlsldngvmdfrmsGeneralReadOut",
                         "pnlsldngvmdfrmsViewResult",   "pnlsldngvmdfrmsNewNaborParam",
                         "pnlsldngvmdfrmsNaborParam",   "pnlsldngvmdfrmsOptions",   "pnlsldngvmdfrmsReadout",
                         "pnlsldngvmdfrmsDataBase",     "pnlsldngvmdfrmsNodeReport"};
  // All pages lie at the same place as direct children of the client, because
  // HideOrShowMainPanelVmdForMouse looks for the open one among direct children only. A page
  // nested deeper would not be closed.
  for (const char *name : names) {
    auto *p = new TPanelSlidingVmdForMouse(m_central);
    p->setObjectName(QLatin1String(name));
    p->setStyleGesture(TStyleGesture::sgDown);
    p->setGeometry(0, kTopBarHeight, kStandardFrameWidth, kStandardFrameHeight);
    p->FColorChange = false;
  }
  panel(QStringLiteral("pnlsldngvmdfrmsOptions"))->setToolTip(QStringLiteral("Доступные опции программы"));
  Qsonic = new TCategoryPanelGroup(panel(QStringLiteral("pnlsldngvmdfrmsQuickRead")));
  Qsonic->setGeometry(-2, 0, kStandardFrameWidth, kStandardFrameHeight - 29);
  // First home of the frames: it is handed to CreateFrames, and FormShow later moves the listed
  // ones into their sliding panels. Being a plain frame, it is not collapsed at the end of
  // FormCreate; FormActivate lowers it beneath the pages instead.
  pnlEditingDevicesOptions = new QFrame(m_central);
  pnlEditingDevicesOptions->setObjectName(QStringLiteral("pnlEditingDevicesOptions"));
  pnlEditingDevicesOptions->setGeometry(0, kTopBarHeight, kStandardFrameWidth, kStandardFrameHeight);
}

void TFormReadOut::buildLeftButtons()
{
  pnlLeftButtons = new QFrame(m_central);
  pnlLeftButtons->setObjectName(QStringLiteral("pnlLeftButtons"));
  // 5 * 64 = 320 pixels; 4 of margins and 8 of spacing leave 308, about 61 for each of the five
  // buttons.
  pnlLeftButtons->setGeometry(0, kTopBarHeight, 90, 5 * 64);
  auto *layout = new QVBoxLayout(pnlLeftButtons);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto add = [&](const QString &name, const QString &caption) {
    auto *b = new TCaptionPanel(name, caption, pnlLeftButtons);
    layout->addWidget(b);
    return b;
  };
  JvCPLeftBtnDevice = add(QStringLiteral("JvCPLeftBtnDevice"), QStringLiteral("Новый"));
  JvCPLeftBtnConnect = add(QStringLiteral("JvCPLeftBtnConnect"), QStringLiteral("Связь"));
  JvCPLeftBtnEditing = add(QStringLiteral("JvCPLeftBtnEditing"), QStringLiteral("Классика"));
  JvCPLeftBtnAnaliz = add(QStringLiteral("JvCPLeftBtnAnaliz"), QStringLiteral("Экспрес"));
  JvCPLeftBtnReading = add(QStringLiteral("JvCPLeftBtnReading"), QStringLiteral("Стандарт"));
}

void TFormReadOut::buildStatusBar()
{
  sbMain = new QStatusBar(this);
  sbMain->setObjectName(QStringLiteral("sbMain"));
  sbMain->setFixedHeight(kStatusBarHeight);
  sbMain->setSizeGripEnabled(false);
  setStatusBar(sbMain);
  // The picture and the three information labels are children of the bar but are not added to its
  // layout, so they keep the geometry FormCreate gives them. sbPanel1 is added and is placed by
  // the bar.
  img1 = picture(sbMain, QStringLiteral("img1"), QStyle::SP_ComputerIcon, 40);
  lblInfo = new QLabel(sbMain);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo1 = new QLabel(sbMain);
  lblInfo1->setObjectName(QStringLiteral("lblInfo1"));
  lblInfo2 = new QLabel(sbMain);
  lblInfo2->setObjectName(QStringLiteral("lblInfo2"));
  sbPanel1 = new QLabel(sbMain);
  sbPanel1->setObjectName(QStringLiteral("sbPanel1"));
  sbMain->addWidget(sbPanel1);
  buildFilterPanel();
}

void TFormReadOut::FormCreate()
{
  // A new child lies above its earlier siblings, so this order is also the stacking order: left
  // buttons at the bottom, then pages, slide panel, menus and top bar. The code further down
  // relies on the tree, Qsonic and the named panels being there.
  buildLeftButtons();
  buildMainPanels();
  buildSlidePanel();
  buildMenus();
  buildTopBar();
  buildStatusBar();
  setUpTree();

  // Checkable so that they can show the kind of database in use; ExecActionConnectToDatabase ticks
  // one of them after a successful connection.
  actFileOpenArbitraryDB = new QAction(QStringLiteral("Произвольная БД"), this);
  actFileOpenLocalDB = new QAction(QStringLiteral("Локальная БД"), this);
  actFileOpenServerFB = new QAction(QStringLiteral("Серверная БД"), this);
  for (QAction *a : {actFileOpenArbitraryDB, actFileOpenLocalDB, actFileOpenServerFB})
    a->setCheckable(true);

  // 1. Cyrillic that cannot be shown.
  if (NeedsCodePageWarning())
    common::MessageDlgCenter(codePageWarningText(), common::MsgDlgType::Warning, QMessageBox::Ok);
  // 3. Top-bar pictures without captions; the filter panel hidden.
  for (const char *name : {"pnlsldngvmdfrmsNodeReport1", "pnlsldngvmdfrmsCreateNewDevice", "pnlsldngvmdfrmsAnalizDan",
                           "pnlsldngvmdfrmsDevices", "pnlsldngvmdfrmsReadBusChanel"})
    panel(QLatin1String(name))->setCaption(QString());
  // 4. Picture and information labels in the status bar.
  const int barWidth = kClientWidth;
  // With a bar 1024 wide the picture stands at x = 904 and the labels at x = 684; the label tops
  // come to 2, 13 and 24.
  img1->setGeometry(barWidth - 120, 10, 40, kStatusBarHeight - 13);
  img1->hide();
  lblInfo->setGeometry(barWidth - 340, 30 - 28, 320, 14);
  lblInfo1->setGeometry(barWidth - 340, 41 - 28, 320, 14);
  lblInfo2->setGeometry(barWidth - 340, 50 - 26, 320, 14);
  QPalette blue = lblInfo2->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  lblInfo2->setPalette(blue);
  // 5. Top bar, frames, left buttons.
  SetPositionTopMenuBars();
  // A copy, so the services keep their own set. make is replaced below, while a report hook
  // already given is left in place.
  FrameCreationHooks hooks = m_services.frameHooks;
  editing = std::make_unique<TReaderEditing>(st, m_services.dm ? &m_services.dm->IBDatabase1 : nullptr);
  editing->CardCommands.tree = &pnlwthtrvw1->tvUchet()->tree();
  // isHidden looks at the widget's own hide flag, so the tree counts as shown even while its slide
  // panel is collapsed to zero width.
  editing->CardCommands.treeShown = [this] { return !pnlwthtrvw1->isHidden(); };
  if (m_services.ctx) {
    editing->settings = &m_services.ctx->gre_Settings;
    editing->gbo_WriteArcTxt = &m_services.ctx->gbo_WriteArcTxt;
  }
  m_setHost = std::make_unique<ParameterSetHost>();
  m_setHost->state = &st;
  // With no read-out context the window's own flag stands in. The MMS host copies this pointer
  // below, so both hosts work on one flag.
  m_setHost->boolQS = m_services.ctx ? &m_services.ctx->boolQS : &m_ownBoolQS;
  m_setHost->db = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
  m_setHost->clock = m_services.clock;
  m_setHost->programFolder = programFolder();
  m_setHost->slidePageIn = [this] {
    TPanelSlidingVmdForMouse *p = panel(QStringLiteral("pnlsldngvmdfrmsNaborParam"));
    // Asking for the page that is already open would toggle it shut, so that case ends here.
    // Otherwise the lock flag is cleared first, since HideOrShowMainPanelVmdForMouse does nothing
    // while it is set.
    if (p == openForm)
      return;
    st.FlagReversForwardButton = false;
    HideOrShowMainPanelVmdForMouse(p);
    RecordPanelStep(p, true);
  };
  // The set list is refilled before going back, so the page returned to is not shown with the list
  // from before the editing. img4Click is the handler of the bar's back arrow.
  m_setHost->closeEditor = [this] {
    st.clearOpenFrameFlags();
    GetNumberOfSections(NaborParamPath(programFolder()));
    img4Click();
  };
  m_setHost->chooseSetFile = [this] {
    // The name means the window's member, not the host's field of the same name. When it is empty
    // the file dialog asks, and a cancelled dialog gives an empty string.
    if (chooseSetFile)
      return chooseSetFile();
    return QFileDialog::getOpenFileName(this, QString(), programFolder(), QStringLiteral("Файлы наборов (*.txt)"));
  };
  m_mmsHost = std::make_unique<MmsReadoutHost>();
  m_mmsHost->state = &st;
  m_mmsHost->boolQS = m_setHost->boolQS;
  m_mmsHost->db = m_setHost->db;
  m_mmsHost->clock = m_services.clock;
  m_mmsHost->programFolder = programFolder();
  m_mmsHost->statusPanel1 = [this](const QString &text) { sbPanel1->setText(text); };
  m_mmsHost->statusText = [this](const QString &text) { setStatusText(text); };
  m_mmsHost->mainPanelsEnabled = [this](bool enabled) {
    for (const char *name : {"pnlDeviceFilter", "pnlFilterSets", "pnlDatabaseUpdate", "pnl19"})
      panel(QLatin1String(name))->setEnabled(enabled);
    // The expanded panel is passed over, so the card in it stays usable while the collapsed ones
    // are locked against being opened.
    if (Qsonic)
      for (TCategoryPanel *p : Qsonic->panels())
        if (p->collapsed())
          p->setEnabled(enabled);
  };
  m_mmsHost->fastReadoutCaption = [this](const QString &caption) {
    if (auto *card = qobject_cast<TFrameLis200ViewDeviceDetails *>(CurrentDeviceCard.data()))
      card->btnFastReadout->setText(caption);
  };
  m_mmsHost->cardProgress = [this](int position, int maximum) {
    if (auto *card = qobject_cast<TFrameLis200ViewDeviceDetails *>(CurrentDeviceCard.data())) {
      card->pbInfoConnect1->setMaximum(std::max(maximum, 1));  // an empty range shows as busy
      card->pbInfoConnect1->setValue(position);
    }
  };
  m_mmsHost->showResults = [this](const QStringList &headers) {
    auto *view = qobject_cast<TFrameViewAllTypesArchives *>(frames.FrameViewAllTypesArchives.data());
    if (!view)
      return;
    if (!st.nameQS.isEmpty())
      view->btn1->setText(st.nameQS);
    // The first empty header ends the used columns: "A", "B", "", "" gives 2, and a list with no
    // empty entry counts whole. The table still keeps at least one column when nothing is used.
    qsizetype used = headers.indexOf(QString());
    if (used < 0)
      used = headers.size();
    view->sgViewAllTypesArchives->setColumnCount(int(std::max<qsizetype>(used, 1)));
    view->sgViewAllTypesArchives->setHorizontalHeaderLabels(headers.mid(0, used));
    TPanelSlidingVmdForMouse *p = panel(QStringLiteral("pnlsldngvmdfrmsViewResult"));
    // The results page is slid in only when it is not open yet, as the same call on an open page
    // would close it.
    if (p != openForm) {
      st.FlagReversForwardButton = false;
      HideOrShowMainPanelVmdForMouse(p);
      RecordPanelStep(p, true);
    }
  };
  m_mmsHost->resultsTitle = [this](const QString &title) { SetResultsTitle(title); };
  // What the MMS page logs goes to the job's log file too, as the other read-out pages' lines do.
  m_mmsHost->logFile = [this](const QString &kind, const QString &line) {
    if (readout::ReadoutContext *ctx = m_services.ctx)
      readout::Write2LogMMS(*ctx, ctx->gst_LogFile, kind, line);
  };
  // Runs while CreateFrames is at work, so a branch that needs another frame depends on that frame
  // having been made before. A null result means no frame was made here for that name.
  hooks.make = [this](const QString &global, QWidget *owner) -> TReaderFrame * {
    if (global == QLatin1String("FrameEditingConnectionOptions"))
      return editing->FrameEditingConnectionOptions = new TFrameEditingConnectionOptions(*editing, owner);
    if (global == QLatin1String("Lis200ViewDeviceDetails"))
      return CreateDeviceCard(owner);
    if (global == QLatin1String("FrameDevicesClusterOptionsMMS"))
      return new TFrameDevicesClusterOptionsMMS(*m_setHost, owner);
    if (global == QLatin1String("FrameEditingDevicesOptionsMMS") && setEditor())
      return new TFrameEditingDevicesOptionsMMS(*m_setHost, *setEditor(), owner);
    if (global == QLatin1String("MMSReadout")) {
      // Null when the options frame is not there yet, as is the set page on the next line; both
      // are read once, at the creation of this page.
      m_mmsHost->options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data());
      m_mmsHost->setPage = setPage();
      auto *page = new TFrameMMSReadout(*m_mmsHost, owner);
      if (setPage())
        setPage()->RegisterSetListPage(page);
      // Card command objects that already exist are given the new page here.
      for (auto *actions : findChildren<TDeviceCardActions *>())
        actions->mmsPage = page;
      return page;
    }
    if (global == QLatin1String("EditingDevices") && m_services.ctx) {
      auto *wizard = new TFramefrEditingDevices(st, *m_services.ctx,
                                                m_services.dm ? &m_services.dm->IBDatabase1 : nullptr, owner);
      wizard->deviceStored = [this](qint64 number) { ShowStoredDevice(number); };
      // The page and its check box are looked up at the moment of the call, so the wizard may
      // exist before or without the Lis200 page.
      wizard->enableReadoutArchive = [this](int archive, bool enabled) {
        if (TFrameLis200Readout *page = Lis200Readout())
          if (QCheckBox *box = page->archiveBox(archive))
            box->setEnabled(enabled);
      };
      return wizard;
    }
    if (global == QLatin1String("FrameEditingDevicesOptionsLis200")) {
      auto *options = new TFrameEditingDevicesOptionsLis200(*editing, owner);
      options->database = m_services.dm ? &m_services.dm->IBDatabase1 : nullptr;
      options->setModbusArchiveMode = [this](bool on) {
        if (auto *page = qobject_cast<TFrameModbusReadout *>(frames.ModbusReadout.data()))
          page->CheckBox1->setChecked(on);
      };
      WireOptionsSave(*options);
      return options;
    }
    if (global == QLatin1String("ModbusReadout") && m_services.ctx)
      return CreateModbusReadout(owner);
    if (global == QLatin1String("frLis200Report") || global == QLatin1String("frModBusReport") ||
        global == QLatin1String("frMMSReport"))
      return CreateReportFrame(global, owner);
    if (global == QLatin1String("Lis200Readout"))
      return CreateLis200Readout(owner);
    return nullptr;
  };
  if (!hooks.report)
    hooks.report = [this](const QString &text) {
      common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
      setStatusText(text);
    };
  // Must come after the hosts and hooks are complete, because make uses m_setHost, m_mmsHost and
  // editing.
  CreateFrames(frames, pnlEditingDevicesOptions, st, hooks);
  setUpMenuCommands();
  for (TReaderFrame *frame : frames.inOrder())
    if (frame)
      frame->backgroundPressed = [this](Qt::MouseButton b) { btn1MouseDown(b); };
  // Placed after CreateFrames because it also positions panels inside the three read-out frames;
  // for a frame that does not exist yet the positions would merely be kept as values.
  ShowLeftBtn(2, 200);
  ChangeStateLeftBtn(JvCPLeftBtnDevice);
  // 6.
  st.NotSetDevice = st.PressMainMenu = st.lbo_ModemStgChnged = false;
  RefreshComPortPickList();
  // 8.
  if (m_services.ctx)
    m_services.ctx->gre_Settings.mst_TaskFilePath = programFolder() + QStringLiteral("QuorvelRDS.ini");
  st.bChangeProtocolNotOpenProperty = true;
  // Qualified because QWidget has a one-argument setEnabled of its own.
  FrameControls::setEnabled(QStringLiteral("FormReadOut"), QStringLiteral("btnConnect"), false);
  FrameControls::setEnabled(QStringLiteral("FormReadOut"), QStringLiteral("btnDisconnect"), false);
  st.nQS = 0;
  st.kQS = 1;
  // 10. Tree and quick-read list.
  st.StartProgram = true;
  // The same steps as in pnlDatabaseUpdateClick: nQS and kQS are reset first, and StartProgram
  // stays up for as long as the tree and the quick-read panels are being filled.
  QS_Analiz_FillQuorvelTree();
  BuildQuickReadPanels();
  st.StartProgram = false;
  if (st.bAddProtokolIfNot)
    AddRecordConnectOption();
  // 11.
  st.gbo_CurrentNumDev = st.gbo_RW_Parametric = false;
  st.gin_PressNumberArc = 0;
  st.msl_ComData.clear();
  // 12.
  st.gst_Path = programFolder();
  if (m_services.ctx) {
    // The context keeps its own copy of the path, so a later change of st.gst_Path does not reach
    // it by itself.
    m_services.ctx->gst_Path = st.gst_Path;
    readout::ReadIni(*m_services.ctx, st.gst_Path + QStringLiteral("Quorvel.ini"));
  }
  // A relative name: an entry called debug in the working directory, which need not be the program
  // folder, makes the start show the path in use.
  if (QFile::exists(QStringLiteral("debug")))
    QMessageBox::information(this, windowTitle(), st.gst_Path);
  // 13.
  common::SetColorTPanelReadout(m_central, kReaderPanelColor);
  common::DeleteQuorvelRBevelEdgesReadout(m_central);
  for (QLabel *label : pnlTopMenuBars->findChildren<QLabel *>()) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
  }
  ChangeStateLeftBtn(JvCPLeftBtnDevice);

  // Menus and main panels start closed; their open sizes are the designed ones.
  for (TPanelSlidingVmd *p : m_central->findChildren<TPanelSlidingVmd *>(Qt::FindDirectChildrenOnly)) {
    if (p == pnlTopMenuBars)
      continue;
    // Saved while the panel still has its designed size. After the resize below, the device menu
    // of 240 x 105 would be remembered as 240 x 0 and could not open.
    p->SavePanelSizes();
    p->setCollapseOrExpandPanel(true);
    if (p->StyleGesture() == TStyleGesture::sgLeft)
      p->resize(0, p->height());
    else
      p->resize(p->width(), 0);
  }
  // Panels slide out from beneath the bar, so it has to stay above them.
  pnlTopMenuBars->raise();
}

void TFormReadOut::SetPositionTopMenuBars()
{
  // The menus are flush with the right edge: 1024 - 340 = 684 for help and 1024 - 240 = 784 for
  // settings. The widths must be final before this runs.
  pnlTopMenuBars->move(0, 0);
  const int w = m_central->width();
  for (const char *name : {"pnlMenuHelp", "pnlsldngvmdfrmsMenuPrm"}) {
    TPanelSlidingVmdForMouse *p = panel(QLatin1String(name));
    p->move(w - p->width(), kTopBarHeight);
  }
  for (const char *name : {"pnlsldngvmdfrmsMenuDevice", "pnlsldngvmdfrmsQuickRead"})
    panel(QLatin1String(name))->move(0, kTopBarHeight);
  pnlsldngvmd_Slide->move(0, kTopBarHeight);
  pnlEditingDevicesOptions->move(0, kTopBarHeight);
}

void TFormReadOut::ShowLeftBtn(int D, int L)
{
  // D is the gap between neighbours and L the left edge of the second group; the callers pass 2
  // and 200. Positions are computed from current widths, so the method can be repeated, as
  // FormShow and FormActivate do, with the same result.
  auto *bar = pnlTopMenuBars;
  auto w = [bar](const char *name) { return bar->findChild<QWidget *>(QLatin1String(name)); };
  const char *painted[] = {"pnlsldngvmdfrmsReadBusChanel", "pnlsldngvmdfrmsDevices", "pnlsldngvmdfrmsCreateNewDevice",
                           "pnlsldngvmdfrmsAnalizDan", "pnlsldngvmdfrmsNodeReport1"};
  for (const char *name : painted) {
    auto *p = static_cast<TPanelSlidingVmdForMousePainted *>(w(name));
    p->ImgPanelSliding()->setGeometry(0, 0, p->height(), p->height());
    const QPoint text = QLatin1String(name) == QLatin1String("pnlsldngvmdfrmsNodeReport1") ? QPoint(50, 13)
                                                                                           : QPoint(60, 0);
    p->StcTextPanelSliding()->setGeometry(text.x(), text.y(), p->width() - text.x(), p->height() - text.y());
  }
  // Everything goes to y = 1 first; the two arrows, 36 high beside buttons of 42, are then put 3
  // pixels lower and so sit centred against them.
  for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    child->move(child->x(), 1);
  w("pnlsldngvmdfrmsRevers")->move(w("pnlsldngvmdfrmsRevers")->x(), 4);
  w("pnlsldngvmdfrmsForward")->move(w("pnlsldngvmdfrmsForward")->x(), 4);

  const char *left[] = {"pnlMainMenuFile", "pnlSplitter1", "pnlsldngvmdfrmsRevers", "pnlSplitter2",
                        "pnlsldngvmdfrmsForward"};
  int x = 0, widths = 0;
  QWidget *previous = nullptr;
  for (const char *name : left) {
    // With D = 2 the group falls at x = 0, 44, 47, 85 and 88, each element starting 2 pixels after
    // the end of the one before.
    QWidget *c = w(name);
    if (previous)
      x = previous->x() + previous->width() + D;
    c->move(x, c->y());
    widths += c->width();
    previous = c;
  }
  // Hidden only after the layout, so its pixel and gaps still count in the positions and in the
  // sum below.
  w("pnlSplitter2")->hide();
  // Widths 42 + 1 + 36 + 1 + 36 = 116, plus four gaps of 2 and one pixel, give 125, just past the
  // forward arrow's end at 124.
  w("pnlSplitter3")->move(widths + 4 * D + 1, w("pnlSplitter3")->y());

  const char *right[] = {"pnlSplitter4", "pnlsldngvmdfrmsReadBusChanel", "pnlSplitter5", "pnlsldngvmdfrmsDevices",
                         "pnlSplitter6", "pnlsldngvmdfrmsCreateNewDevice", "pnlSplitter7", "pnlsldngvmdfrmsAnalizDan",
                         "pnlSplitter8", "pnlsldngvmdfrmsNodeReport1", "pnlSplitter9"};
  previous = nullptr;
  // From L = 200 a button of 135 and its splitter take 140 pixels, so the buttons stand at 203,
  // 343, 483, 623 and 763, and the last splitter at 900, short of the settings button at 924.
  for (const char *name : right) {
    QWidget *c = w(name);
    c->move(previous ? previous->x() + previous->width() + D : L, c->y());
    previous = c;
  }
  QWidget *help = w("pnlMainMenuHelp");
  QWidget *params = w("pnlMainMenuParameters");
  // Measured from the right edge: 1024 - 42 - 42 - 16 = 924, and help at 1024 - 42 - 14 = 968,
  // which leaves 2 pixels between them.
  params->move(bar->width() - help->width() - params->width() - 16, params->y());
  help->move(bar->width() - help->width() - 14, help->y());
  pnlsldngvmd_Slide->move(0, 46);
  for (const char *frame : {"Lis200Readout", "ModbusReadout", "MMSReadout"})
    for (const char *sub : {"pnlsldngvmdParam", "pnlsldngvmdOnline", "pnlsldngvmdArchive"}) {
      const int leftEdge = QLatin1String(frame) == QLatin1String("Lis200Readout") ? 24
                           : QLatin1String(frame) == QLatin1String("ModbusReadout") ? 23
                                                                                    : 26;
      // Goes through setValue, so a missing frame is no error here: the point is then stored under
      // its name.
      setValue(QLatin1String(frame), QLatin1String(sub), QStringLiteral("pos"), QPoint(leftEdge, 135));
    }
}

void TFormReadOut::SetActiveLeftBtn(TCaptionPanel *b)
{
  b->setLook(common::TColorToQColor(clMedGray), common::TColorToQColor(clHighlightText),
             common::TColorToQColor(clHotLight));
}

void TFormReadOut::SetInActiveLeftBtn(TCaptionPanel *b)
{
  b->setLook(common::TColorToQColor(clMenuBar), common::TColorToQColor(clInactiveCaption),
             common::TColorToQColor(clGradientInactiveCaption));
}

void TFormReadOut::ChangeStateLeftBtn(TCaptionPanel *b)
{
  // All five are reset before one is lit, so exactly one button is highlighted whatever was lit
  // before. The argument must not be null.
  for (TCaptionPanel *p : {JvCPLeftBtnDevice, JvCPLeftBtnConnect, JvCPLeftBtnReading, JvCPLeftBtnEditing,
                           JvCPLeftBtnAnaliz})
    SetInActiveLeftBtn(p);
  SetActiveLeftBtn(b);
}

// --- FrameControls ------------------------------------------------------------------------------------------

QWidget *TFormReadOut::findControl(const QString &frame, const QString &control) const
{
  // The card name is resolved to the current card when there is one; with none, the first object
  // of that name is taken like any other frame. The window's own name searches the whole window.
  // Null means that the frame or the control does not exist.
  const QWidget *owner = this;
  if (frame == QLatin1String("Lis200ViewDeviceDetails") && CurrentDeviceCard) {
    owner = CurrentDeviceCard;  // the card of the expanded quick-read panel
  } else if (frame != objectName()) {
    owner = findChild<QWidget *>(frame);
    if (!owner)
      return nullptr;
  }
  return owner->findChild<QWidget *>(control);
}

bool TFormReadOut::hasFrame(const QString &frame) const
{
  return frame == objectName() || findChild<QWidget *>(frame) != nullptr;
}

// Asks three sources in a fixed order: the device search state for its own names, then the live
// widget's property, then the values kept by name. An unknown name gives an invalid QVariant.
// setValue uses the same order, so both sides must be changed together.
QVariant TFormReadOut::value(const QString &frame, const QString &control, const QString &property) const
{
  if (connectState && frame == QLatin1String("FormConnectWithDevice") && TConnectWithDeviceState::isStateName(control))
    return connectState->identified(control);
  if (QWidget *w = findControl(frame, control))
    return w->property(property.toLatin1().constData());
  return m_keptValues.value(frame + u'.' + control + u'.' + property);
}

void TFormReadOut::setValue(const QString &frame, const QString &control, const QString &property,
                            const QVariant &v)
{
  if (connectState && frame == QLatin1String("FormConnectWithDevice") && TConnectWithDeviceState::isStateName(control)) {
    connectState->setIdentified(control, v);
    return;
  }
  if (QWidget *w = findControl(frame, control)) {
    // A name the widget class does not declare becomes a dynamic property on the widget and can be
    // read back through value, so a misspelt name raises no error.
    w->setProperty(property.toLatin1().constData(), v);
    return;
  }
  // Kept under "frame.control.property" while the control does not exist. Nothing here passes the
  // value on when the widget appears, and from then on value reads the widget.
  m_keptValues.insert(frame + u'.' + control + u'.' + property, v);
}

void TFormReadOut::setStatusText(const QString &text)
{
  // Without a timeout the text stays until it is replaced or cleared, and meanwhile QStatusBar
  // hides widgets added to its layout, such as sbPanel1. The labels placed by hand stay visible.
  sbMain->showMessage(text);
}

// --- lifecycle ------------------------------------------------------------------------------------------------

void TFormReadOut::FormShow()
{
  st.g_DebugLog = true;
  pnlntgrtdvcfltr1->setUseFilterInModule(analysis::TUseFilterInModule::ufDataSetsReadout);
  pnlntgrtdvcfltr1->setVisibleDevAndProt({});
  // Which sliding panel holds which frame; frames that were not created are skipped.
  const std::pair<const char *, TReaderFrame *> hosted[] = {
      {"pnlsldngvmdfrmsDataBase", frames.FrameQuorvelADP},
      {"pnlsldngvmdfrmsOptions", frames.FrameEditingDevicesOptionsLis200},
      {"pnlsldngvmdfrmsNewNaborParam", frames.FrameDevicesClusterOptionsMMS},
      {"pnlsldngvmdfrmsNaborParam", frames.FrameEditingDevicesOptionsMMS},
      {"pnlsldngvmdfrmsViewResult", frames.FrameViewAllTypesArchives},
      {"pnlsldngvmdfrmsNewDevice", frames.EditingDevices},
      {"pnlsldngvmdfrmsReadout", frames.Lis200Readout}};
  for (const auto &[host, frame] : hosted) {
    if (!frame)
      continue;
    TPanelSlidingVmdForMouse *p = panel(QLatin1String(host));
    frame->setParent(p);
    // The stored open size is used, because FormCreate has already collapsed the panel and its
    // actual height is 0.
    frame->setGeometry(0, 0, p->PanelSlidingVmd_Width(), p->PanelSlidingVmd_Height());
    // Needed because setParent hides a widget.
    frame->show();
  }
  st.PathAndNameDataBase = m_services.dm ? m_services.dm->IBDatabase1.databaseName() : QString();
  finishInterruptedArchiveFiles();
  // Settings and help menus: one column, each element 1 pixel below the one before.
  auto column = [this](const QString &menuName, const QStringList &names, int left, int width) {
    TPanelSlidingVmdForMouse *m = panel(menuName);
    // An entry of 34 adds 35 to the running top and a separator 2, so the settings menu's five
    // entries and four separators give 5 * 35 + 4 * 2 = 183. That goes into the stored height, as
    // the menu itself is closed now.
    int top = 0;
    for (const QString &name : names) {
      QWidget *c = m->findChild<QWidget *>(name);
      const bool separator = !qobject_cast<TPanelSlidingVmd *>(c);
      c->setGeometry(left, top, width, separator ? 1 : c->height());
      top = c->y() + c->height() + 1;
    }
    m->setPanelSlidingVmd_Height(top);
    m->setPanelSlidingVmd_Width(m->width());
  };
  const int prmWidth = panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm"))->width();
  column(QStringLiteral("pnlsldngvmdfrmsMenuPrm"),
         {QStringLiteral("pnlsldngvmdfrmspntd13"), QStringLiteral("pnl12"), QStringLiteral("pnlDatabaseUpdate"),
          QStringLiteral("pnl15"), QStringLiteral("pnlsldngvmd17"), QStringLiteral("pnl18"),
          QStringLiteral("pnlsldngvmd18"), QStringLiteral("pnlAboveMdTlm"), QStringLiteral("pnlTuneMdTlm")},
         0, prmWidth);
  TPanelSlidingVmdForMouse *help = panel(QStringLiteral("pnlMenuHelp"));
  // The help menu is 100 wider than the settings menu and starts 100 further left, so both end at
  // the same right edge: 684 + 340 = 1024.
  help->resize(prmWidth + 100, help->height());
  help->setPanelSlidingVmd_Width(prmWidth + 100);
  help->setPanelSlidingVmd_Left(panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm"))->x() - 100);
  help->move(help->PanelSlidingVmd_Left(), help->y());
  column(QStringLiteral("pnlMenuHelp"),
         {QStringLiteral("pnlsldngvmd113"), QStringLiteral("pnl10"), QStringLiteral("pnl19")}, 0, prmWidth + 100);
  for (int i = 1; i <= 9; ++i)
    pnlTopMenuBars->findChild<QWidget *>(QStringLiteral("pnlSplitter") + QString::number(i))->resize(1, 40);
  ShowLeftBtn(2, 200);
  // Opens the quick-read page by the same route as a click, so the flags and the recorded panel
  // step agree with what is shown.
  pnlsldngvmdClick();
}

// Runs at the first show and again on closing. The two masks cover names whose extension begins
// with a tilde and names that begin with one. It does nothing without a context or an archive
// folder, and the returned message is not used.
void TFormReadOut::finishInterruptedArchiveFiles()
{
  if (!m_services.ctx || m_services.ctx->gre_Settings.mst_ArcFilePath.isEmpty())
    return;
  QString message;
  for (const QString &mask : {QStringLiteral("*.~*"), QStringLiteral("~*.*")})
    readout::RenameFileArc(*m_services.ctx, m_services.ctx->gre_Settings.mst_ArcFilePath, mask, 1, message,
                           QStringLiteral("~"));
}

void TFormReadOut::repairIniDirsOnce()
{
  if (m_iniDirsRepaired || !m_services.dm || !m_services.dm->IBDatabase1.connected())
    return;
  // Set before the work, so one connection gets one attempt even if it reports problems. A later
  // successful connection clears the flag again in ExecActionConnectToDatabase.
  m_iniDirsRepaired = true;
  RepairLis200IniDirs(m_services.dm->IBDatabase1, programFolder() + QStringLiteral("ini\\"),
                      [this](const QString &text) {
                        qWarning("%s", qPrintable(text));
                        setStatusText(text);
                      });
}

void TFormReadOut::Lis200_UpdateSelectedNodeCommands()
{
  if (editing && editing->Lis200ViewDeviceDetails)
    editing->Lis200ViewDeviceDetails->Lis200_UpdateSelectedNodeCommands();
}

TFrameLis200ViewDeviceDetails *TFormReadOut::CreateDeviceCard(QWidget *panel)
{
  // Needs editing, which FormCreate makes before the frames. A press on the card closes open menus
  // just as a press on a frame does.
  auto *card = new TFrameLis200ViewDeviceDetails(*editing, panel);
  card->panelPressed = [this](Qt::MouseButton b) { btn1MouseDown(b); };
  AttachCardCommands(*card);
  return card;
}

void TFormReadOut::cbbSetNewProtocolChange()
{
  if (auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data()))
    options->cbbSetNewProtocolChange();
}

void TFormReadOut::FormActivate()
{
  setValue(QStringLiteral("FrameQuorvelADP"), QStringLiteral("fneQuorvelIni"), QStringLiteral("text"),
           programFolder() + QStringLiteral("Quorvel.ini"));
  repairIniDirsOnce();
  st.gbDBWasChange = false;
  pnlEditingDevicesOptions->lower();
  setValue(QStringLiteral("FrameEditingConnectionOptions"), QStringLiteral("lstConnectInterface"),
           QStringLiteral("cell_1_2"), QString());
  ShowLeftBtn(2, 200);
  Lis200_UpdateSelectedNodeCommands();
  if (st.bAddProtokolIfNot) {
    pnlDatabaseUpdateClick();
    st.bAddProtokolIfNot = false;
  }
}

void TFormReadOut::wmActivate(bool active)
{
  // Gaining focus compares the configured database with the open one and restores the device
  // stored in the ini; losing focus stores the selected node. The tree has to exist by the time
  // the window is first activated.
  common::TreeView &tree = pnlwthtrvw1->tvUchet()->tree();
  if (active) {
    if (!st.gbDBWasChange && !st.gbDBWasClose && m_services.dm) {
      const MainDatabaseChoice choice = ChooseMainDatabase();
      // Reconnects only when the path differs, so ordinary switching between windows leaves the
      // connection and the tree alone.
      if (choice.path != st.PathAndNameDataBase) {
        st.PathAndNameDataBase = choice.path;
        // The old connection is closed before the name is changed; an empty choice leaves the
        // former name set.
        m_services.dm->IBDatabase1.close();
        if (!choice.path.isEmpty())
          m_services.dm->IBDatabase1.setDatabaseName(choice.path);
        // The user is asked for a login only when the choice calls for it and no encrypted
        // password is held from before.
        const bool prompt =
            choice.loginPrompt && (!m_services.login || m_services.login->CurrentEncryptedPassword.isEmpty());
        ExecActionConnectToDatabase(choice.storageType, prompt);
        pnlDatabaseUpdateClick();
      }
    }
    // The last selection was a consumer, for which no device index is stored, so the tree's
    // selection is left as it is.
    if (common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QString()) ==
        QLatin1String("Consumer"))
      return;
    QString index = QStringLiteral("1");
    // A failed read leaves the default "1" in index, so the search below still has a value.
    try {
      index = common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QStringLiteral("1"));
    } catch (const std::exception &) {
    }
    // With no matching node the selection is cleared and no click is simulated.
    common::TreeItem *node = FindDeviceNodeByIndex(tree, index);
    tree.setSelected(node);
    if (node)
      tvUchetClick();
    return;
  }
  common::TreeItem *node = tree.selected();
  if (!node)
    return;
  if (common::IsConsumerNode(node)) {
    // Only the type is written; the Index entry keeps the last device.
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Consumer"));
  } else {
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"),
                                DeviceIndexOfNodeText(node->text()));
    common::Quorvel_INIRemember(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QStringLiteral("Device"));
  }
}

bool TFormReadOut::SysCommand(int command)
{
  // True means the command is dealt with and false leaves it to the caller. The values 61458 and
  // 61589 are swallowed without any action.
  switch (command) {
  case 0xF020:  // minimise: the whole application
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible())
        w->showMinimized();
    return true;
  case 0xF060:
    close();
    return true;
  case 0xF120:
    showNormal();
    return true;
  case 61458:
  case 61589:
    return true;
  default:
    return false;
  }
}

void TFormReadOut::changeEvent(QEvent *event)
{
  if (event->type() == QEvent::WindowStateChange && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    // Strips the two states again. The change this causes arrives without them, so the branch does
    // not repeat itself endlessly.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
  } else if (event->type() == QEvent::ActivationChange) {
    const bool active = isActiveWindow();
    // Must run before FormActivate, which clears gbDBWasChange: a set flag makes wmActivate skip
    // its database check for this one activation.
    wmActivate(active);
    if (active)
      FormActivate();
  }
  QMainWindow::changeEvent(event);
}

bool TFormReadOut::FormCloseQuery()
{
  bool canClose = true;
  // A running read-out is recognised by its button's caption "Остановить", so that text has to
  // match the one the card sets. After stopOnSignal the question is left out and the close goes
  // on.
  if (!m_stopRequested && frames.Lis200ViewDeviceDetails &&
      value(QStringLiteral("Lis200ViewDeviceDetails"), QStringLiteral("btnFastReadout"), QStringLiteral("text"))
              .toString() == QStringLiteral("Остановить"))
    canClose = common::MessageDlgCenter(QStringLiteral("Устройство подключено. Прервать считывание и выйти из программы?"),
                                        common::MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
  // Happens whatever the answer above was: the protocol box goes back to index 1 and its change
  // handler is called explicitly.
  if (st.bChangeProtocolSave) {
    setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("cbbSetNewProtocol"),
             QStringLiteral("currentIndex"), 1);
    cbbSetNewProtocolChange();
  }
  return canClose;
}

void TFormReadOut::FormClose()
{
  finishInterruptedArchiveFiles();
  // Covers my_panel0.txt to my_panel20.txt; removing a file that does not exist merely returns
  // false.
  for (int n = 0; n <= 20; ++n)
    QFile::remove(programFolder() + QStringLiteral("my_panel") + QString::number(n) + QStringLiteral(".txt"));
  // The window state and the read-out context have separate cancel flags, so both are raised.
  st.gbo_UsrCancel = true;
  if (m_services.ctx)
    m_services.ctx->gbo_UsrCancel = true;
}

void TFormReadOut::stopOnSignal()
{
  // Set first, because close leads through closeEvent to FormCloseQuery, which would otherwise
  // stop to ask the user.
  m_stopRequested = true;
  if (m_services.ctx && m_services.ctx->gbo_Busy) {
    btnDisconnectClick();  // the job's end closes the window (btnConnectClick)
    return;
  }
  // The MMS page waiting for the device: its exchange ends first (logged, the link released), then the
  // program; the check runs on the loop the page's handler returns to.
  if (TFrameMMSReadout *page = mmsPage(); page && page->readoutRunning()) {
    page->stopReadout(QStringLiteral("Считывание остановлено: программа завершает работу."));
    auto *ended = new QTimer(this);
    // Checks every 50 ms whether the exchange has ended. The guarded pointer becomes null if the
    // page is destroyed meanwhile, which also ends the wait.
    connect(ended, &QTimer::timeout, this, [this, ended, page = QPointer<TFrameMMSReadout>(page)] {
      if (page && page->readoutRunning())
        return;
      // Stopped before close, so that events handled during the closing cannot start this block a
      // second time.
      ended->stop();
      close();
      QCoreApplication::exit(0);
    });
    ended->start(50);
    return;
  }
  close();
  QCoreApplication::exit(0);
}

void TFormReadOut::closeEvent(QCloseEvent *event)
{
  // The clean-up in FormClose raises the cancel flags, so it must not run until the close has been
  // agreed to.
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TFormReadOut::mousePressEvent(QMouseEvent *event)
{
  btn1MouseDown(event->button());
  QMainWindow::mousePressEvent(event);
}

void TFormReadOut::showEvent(QShowEvent *event)
{
  QMainWindow::showEvent(event);
  // Show events come again, for instance after hiding the window, while FormShow moves frames and
  // lays out menus once. The flag is set before that work, so a nested show event does not repeat
  // it.
  if (!m_shown) {
    m_shown = true;
    // Again once the window manager's frame is known.
    common::FitWindowToScreenWithItsFrame(this, [this] {
      common::FitWindowToScreen(this);
      // A client scrolled upright only keeps its whole width where the screen has room for the scroll bar.
      if (centralWidget()->height() < kClientHeight)
        resize(kClientWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), height());
      // Repeated because the width added for the scroll bar may have pushed the window past the
      // screen's edge.
      common::FitWindowToScreen(this);
    });
    FormShow();
  }
}

// --- sliding panels ---------------------------------------------------------------------------------------------

void TFormReadOut::waitForSlide(TPanelSlidingVmd *p)
{
  common::WaitForSlideEnd(p);
}

void TFormReadOut::pauseAfterSlide()
{
  clock().wait(kSlidePause);
}

void TFormReadOut::HideOrShowMainPanelVmdForMouse(TPanelSlidingVmdForMouse *p)
{
  // The flag works as a lock: it is set after a page has been opened and blocks further calls, so
  // a caller has to clear it first, as openFromEntry and slidePageIn do.
  if (st.FlagReversForwardButton || !p)
    return;
  if (p == openForm) {
    // The flag is true for a collapsed panel, as at start-up; writing false makes the toggle that
    // follows collapse the page whatever was recorded.
    p->setCollapseOrExpandPanel(false);
    p->StyleGestureExpandOrCollapsePanel();
    openForm = nullptr;
    return;
  }
  // Finds the open page by comparing pointers with living children, so openForm is not
  // dereferenced unless it is still one of them. Once it is null, no later child matches.
  for (TPanelSlidingVmdForMouse *child : m_central->findChildren<TPanelSlidingVmdForMouse *>(Qt::FindDirectChildrenOnly)) {
    if (child != openForm)
      continue;
    child->setCollapseOrExpandPanel(false);
    child->StyleGestureExpandOrCollapsePanel();
    waitForSlide(child);
    openForm = nullptr;
    pauseAfterSlide();
  }
  // The new page goes above the other pages and the bar above it again, so the page comes out from
  // beneath the bar.
  p->raise();
  pnlTopMenuBars->raise();
  p->StyleGestureExpandOrCollapsePanel();
  openForm = p;
  st.FlagReversForwardButton = true;
}

void TFormReadOut::HideOrShowPanelVmdForMouse(TPanelSlidingVmdForMouse *p)
{
  // Menus are tracked in openPanel, apart from the pages in openForm, so opening a menu does not
  // close a page. A second call for the open menu closes it.
  if (p == openPanel) {
    p->setCollapseOrExpandPanel(false);
    p->StyleGestureExpandOrCollapsePanel();
    openPanel = nullptr;
    return;
  }
  if (openPanel) {
    TPanelSlidingVmdForMouse *open = openPanel;
    // The open menu may still be sliding out; its movement is finished before it is told to
    // collapse, and the collapse before the next menu opens.
    waitForSlide(open);
    open->setCollapseOrExpandPanel(false);
    open->StyleGestureExpandOrCollapsePanel();
    waitForSlide(open);
    openPanel = nullptr;
    pauseAfterSlide();
  }
  p->raise();
  p->StyleGestureExpandOrCollapsePanel();
  openPanel = p;
}

void TFormReadOut::HideOrShowPanel(TPanelSlidingVmd *p)
{
  // Closes an open menu first, so a menu and this panel are not open together. The panel itself is
  // not entered in openPanel, whose users would treat it as a menu.
  if (openPanel) {
    TPanelSlidingVmdForMouse *open = openPanel;
    open->setCollapseOrExpandPanel(false);
    open->setStyleGesture(TStyleGesture::sgDown);
    open->StyleGestureExpandOrCollapsePanel();
    waitForSlide(open);
    openPanel = nullptr;
  }
  p->raise();
  p->StyleGestureExpandOrCollapsePanel();
}

void TFormReadOut::closeSlidePanel()
{
  // Nothing to do only when the panel is collapsed and at rest; one that is still moving is told
  // to collapse.
  if (pnlsldngvmd_Slide->CollapseOrExpandPanel() && !pnlsldngvmd_Slide->IsSliding())
    return;
  pnlsldngvmd_Slide->setCollapseOrExpandPanel(false);
  pnlsldngvmd_Slide->StyleGestureExpandOrCollapsePanel();
}

void TFormReadOut::toggleTopMenu(const QString &buttonName, const QString &menuName)
{
  auto *button = panel(buttonName);
  auto *menu = panel(menuName);
  auto *params = panel(QStringLiteral("pnlMainMenuParameters"));
  auto *help = panel(QStringLiteral("pnlMainMenuHelp"));
  // Waiting for a slide lets events through, so another click can arrive in the middle of the
  // toggle; it is dropped here.
  if (m_busyImages)
    return;
  m_busyImages = true;
  params->setEnabled(false);
  help->setEnabled(false);
  closeSlidePanel();
  HideOrShowPanelVmdForMouse(menu);
  st.SnameExpandPanel = menu->objectName();
  // Read after the toggle: openPanel is the menu if the call opened it and null if the call closed
  // it.
  const bool opening = openPanel == menu;
  menu->FPanelSlidingVmdForMouse = opening ? button : nullptr;
  st.PressButtonMainMenu = opening;
  // Clicks queued during the slide are delivered now, while both buttons are still disabled, and
  // so are lost. Enabling the buttons first would let them toggle the menu again.
  QCoreApplication::processEvents();
  params->setEnabled(true);
  help->setEnabled(true);
  m_busyImages = false;
}

void TFormReadOut::pnlMainMenuParametersClick()
{
  toggleTopMenu(QStringLiteral("pnlMainMenuParameters"), QStringLiteral("pnlsldngvmdfrmsMenuPrm"));
}

void TFormReadOut::pnlMainMenuHelpClick()
{
  toggleTopMenu(QStringLiteral("pnlMainMenuHelp"), QStringLiteral("pnlMenuHelp"));
}

void TFormReadOut::pnlMainMenuDeviceClick()
{
  auto *menu = panel(QStringLiteral("pnlsldngvmdfrmsMenuDevice"));
  closeSlidePanel();
  HideOrShowPanelVmdForMouse(menu);
  const bool opening = openPanel == menu;
  st.PressButtonMainMenu = opening;
  if (!opening)
    menu->FPanelSlidingVmdForMouse = nullptr;
}

void TFormReadOut::pnlMainMenuFileClick()
{
  HideOrShowPanel(pnlsldngvmd_Slide);
  pnlwthtrvw1->tvUchet()->setFocus();
  // Recorded on opening and closing alike, so btn1MouseDown also checks the collapse state before
  // acting on the name.
  st.SnameExpandPanel = pnlsldngvmd_Slide->objectName();
}

void TFormReadOut::openFromEntry(int flag, const QString &panelName)
{
  // The entry's page is already the chosen one, so a second click does nothing instead of toggling
  // it shut. Clearing all flags before setting this one keeps at most one of them up.
  if (st.arrBOpenFrame[size_t(flag)])
    return;
  closeSlidePanel();
  st.clearOpenFrameFlags();
  st.arrBOpenFrame[size_t(flag)] = true;
  st.FlagReversForwardButton = false;
  TPanelSlidingVmdForMouse *p = panel(panelName);
  // Taken before the toggle, which changes openForm; afterwards the step could not be told from a
  // page that had already been open.
  const bool wasClosed = p != openForm;
  HideOrShowMainPanelVmdForMouse(p);
  RecordPanelStep(p, wasClosed);
}

void TFormReadOut::pnlsldngvmdClick() { openFromEntry(0, QStringLiteral("pnlsldngvmdfrmsQuickRead")); }
void TFormReadOut::pnlsldngvmdfrmspntdSettingClick()
{
  // The entry sits in the open settings menu, so this toggle closes the menu before the modal
  // dialog starts.
  pnlMainMenuParametersClick();
  analysis::gui::TSettingForm form(m_services.dm ? &m_services.dm->IBDatabase1 : nullptr, m_services.login,
                                   m_services.prompt, this);
  form.SettPage->setCurrentIndex(0);
  form.HideDatabasePage();
  form.exec();
}

// Null until the frame has been created, which hooks.make relies on; the same holds for mmsPage
// and setPage.
TFrameDevicesClusterOptionsMMS *TFormReadOut::setEditor() const
{
  return qobject_cast<TFrameDevicesClusterOptionsMMS *>(frames.FrameDevicesClusterOptionsMMS.data());
}

TFrameMMSReadout *TFormReadOut::mmsPage() const
{
  return qobject_cast<TFrameMMSReadout *>(frames.MMSReadout.data());
}

void TFormReadOut::SetResultsTitle(const QString &title)
{
  if (auto *view = qobject_cast<TFrameViewAllTypesArchives *>(frames.FrameViewAllTypesArchives.data()))
    view->btn1->setText(title);
}

TFrameEditingDevicesOptionsMMS *TFormReadOut::setPage() const
{
  return qobject_cast<TFrameEditingDevicesOptionsMMS *>(frames.FrameEditingDevicesOptionsMMS.data());
}

int TFormReadOut::GetNumberOfSections(const QString &iniFileName)
{
  // The useful effect is refilling the set list from the given ini file. The result is -1 in every
  // case and carries no count.
  if (TFrameEditingDevicesOptionsMMS *page = setPage())
    page->FillSetsOfCurrentProtocol(iniFileName);
  return -1;
}

void TFormReadOut::pnlsldngvmd11Click()
{
  closeSlidePanel();
  auto *p = panel(QStringLiteral("pnlsldngvmdfrmsGeneralReadOut"));
  // Opens the panel if it is collapsed and otherwise leaves it; it does not enter the panel in
  // openForm.
  if (p->CollapseOrExpandPanel()) {
    p->raise();
    p->StyleGestureExpandOrCollapsePanel();
  }
}

void TFormReadOut::pnlsldngvmd16Click() { close(); }

void TFormReadOut::btn1MouseDown(Qt::MouseButton button)
{
  // A left press on an empty area closes whichever of the slide panel and the two top menus was
  // expanded last, judging by SnameExpandPanel. Main pages are not affected.
  if (button == Qt::LeftButton) {
    if (st.SnameExpandPanel == pnlsldngvmd_Slide->objectName() && !pnlsldngvmd_Slide->CollapseOrExpandPanel()) {
      pnlsldngvmd_Slide->setCollapseOrExpandPanel(false);
      pnlsldngvmd_Slide->StyleGestureExpandOrCollapsePanel();
    } else if (st.SnameExpandPanel == QLatin1String("pnlsldngvmdfrmsMenuPrm") ||
               st.SnameExpandPanel == QLatin1String("pnlMenuHelp")) {
      TPanelSlidingVmdForMouse *menu = panel(st.SnameExpandPanel);
      if (menu && (!menu->CollapseOrExpandPanel() || menu->IsSliding())) {
        // A menu caught while still sliding finishes its movement first. Its name and openPanel
        // are then cleared together, so the next click on its button opens it.
        waitForSlide(menu);
        menu->setCollapseOrExpandPanel(false);
        menu->setStyleGesture(TStyleGesture::sgDown);
        menu->StyleGestureExpandOrCollapsePanel();
        openPanel = nullptr;
        st.SnameExpandPanel.clear();
      }
    }
  }
  // Applies to any mouse button, unlike the closing of menus above.
  if (st.bStatusBarUP)
    pnl16Click();
}

// --- database ---------------------------------------------------------------------------------------------------

bool TFormReadOut::ExecActionConnectToDatabase(const QString &aDBType, bool aLoginPrompt, bool endOnCancelledLogin)
{
  if (!m_services.dm || !m_services.login || !m_services.prompt)
    return false;
  if (aDBType == common::kStorageArbitrary) {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Базы данных КВОРВЕЛ (*.mdb *.MDB)"));
    // A cancelled choice leaves the current connection alone, so the result is its present state
    // and may well be true.
    if (file.isEmpty()) {
      common::SetDefaultCursor();
      return m_services.dm->IBDatabase1.connected();
    }
    QApplication::beep();
  }
  // The namespace is spelled out because this method has the same name and would otherwise be the
  // one found.
  const bool connected = reader::ExecActionConnectToDatabase(*m_services.dm, aDBType, aLoginPrompt,
                                                             *m_services.login, *m_services.prompt,
                                                             [] { return true; }, endOnCancelledLogin);
  if (connected) {
    // The action of the type actually connected ("Arbitrary" falls back to the previous type).
    const QString type = common::Quorvel_DBStorageType(m_services.dm->IBDatabase1.databaseName());
    // The three conditions exclude one another, so exactly one action ends up ticked; a type that
    // is neither local nor server counts as arbitrary.
    actFileOpenArbitraryDB->setChecked(type != common::kStorageLocalFB && type != common::kStorageServerFB);
    actFileOpenLocalDB->setChecked(type == common::kStorageLocalFB);
    actFileOpenServerFB->setChecked(type == common::kStorageServerFB);
    // Lets repairIniDirsOnce run again for the newly connected database.
    m_iniDirsRepaired = false;
  }
  common::SetDefaultCursor();
  return connected;
}

void TFormReadOut::pnlDatabaseUpdateClick()
{
  common::SetWaitCursor();
  QWidget *entry = panel(QStringLiteral("pnlDatabaseUpdate"));
  entry->setEnabled(false);
  // The refill replaces the tree's nodes, so the selection is dropped before it and
  // oldSelectedNode is reset after it; neither may point to a node that is gone.
  pnlwthtrvw1->tvUchet()->tree().setSelected(nullptr);
  st.nQS = 0;
  st.kQS = 1;
  st.kEK = 0;
  st.StartProgram = true;
  QS_Analiz_FillQuorvelTree();
  BuildQuickReadPanels();
  st.StartProgram = false;
  st.oldSelectedNode = nullptr;
  if (common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QString()) !=
      QLatin1String("Consumer")) {
    bool ok = false;
    const qint64 number =
        common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("Index"), QStringLiteral("1"))
            .toLongLong(&ok);
    // Text that is not a whole number leaves NumberDevice as it was.
    if (ok)
      st.NumberDevice = number;
  }
  common::SetDefaultCursor();
  // Clicks made on the entry during the refill are delivered while it is still disabled and are
  // lost, so one impatient double click does not start a second refill.
  QCoreApplication::processEvents();
  entry->setEnabled(true);
}

void TFormReadOut::ShowStoredDevice(qint64 number)
{
  // Change flags are cleared before the refill, and the quick-read panel is looked up after it,
  // since the refill builds the panels anew. A number without a panel is simply not expanded;
  // analysis is told in either case.
  if (auto *options = qobject_cast<TFrameEditingDevicesOptionsLis200 *>(frames.FrameEditingDevicesOptionsLis200.data()))
    options->ClearChangeFlags();
  pnlDatabaseUpdateClick();
  if (TCategoryPanel *p = QuickReadPanelOf(number))
    p->expand();
  PostDataChangedToAnalysis();
}

void TFormReadOut::chkDisplayFastDefaultClick()
{
  // This runs from a Qt signal, through which an exception must not escape, so a failed write ends
  // as a line in the status bar.
  try {
    common::Quorvel_INIWrite(QStringLiteral("DisplayFastDefault"), QStringLiteral("Param"), QStringLiteral("1"));
  } catch (const std::exception &e) {
    setStatusText(QString::fromUtf8(e.what()));
  }
}

}  // namespace quorvel::reader
