/*
 * Builds the connection settings dialog and moves its values between the widgets and the shared
 * ReadoutContext. The constructor creates the pages, connects the handlers and then loads the
 * settings; in the Classic variant buildClassic adds a WiFi page and loadClassic replaces part of
 * what the general load showed. Port, phone and dialling values stay in the widgets until
 * OKBtnClick checks and stores them, while the Modbus choices go to the context as soon as they
 * are made. The modem grid has its own edit and save cycle on Button2, which blocks OK while it is
 * open.
 */
#include "readout/gui/ConnectionSettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include "common/Error.h"
#include "common/IniFile.h"
#include "comm/ComPortMap.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "platform/ComPorts.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::readout {

namespace {

// Bounds the loops over mar_Phones and is passed to PushPhone, so it must not exceed the size of
// that array.
constexpr int kPhones = 10;
// As the edit's maximum length this also cuts text set by code, such as a pasted number.
constexpr int kClassicPhoneLength = 12;

}  // namespace

// The handlers are connected before the load, yet loading does not run the check box handlers:
// they listen to clicked, which setChecked does not emit. cbbModbusTip listens to
// currentTextChanged, so it is filled before its connection is made, and the load has to block its
// signals.
TfrmIntStng::TfrmIntStng(ReadoutContext &ctx, QWidget *parent, TIntStngVariant variant)
    : QDialog(parent), m_ctx(ctx), m_variant(variant)
{
    setObjectName(QStringLiteral("frmIntStng"));
    setWindowTitle(QStringLiteral("Настройки связи"));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    root->addWidget(pages);

    // "Подключить через"
    auto *connectPage = new QWidget;
    auto *cl = new QVBoxLayout(connectPage);
    auto *portRow = new QFormLayout;
    cbPort = new QComboBox;
    cbPort->setEditable(true);
    cbPort->addItems({"COM1", "COM2", "COM3", "COM4"});
    portRow->addRow(QStringLiteral("Последовательный порт "), cbPort);
    cl->addLayout(portRow);
    chkBoxViaModem = new QCheckBox(QStringLiteral("Использовать модем"));
    chkBoxViaModem->setObjectName(QStringLiteral("chkBoxViaModem"));
    cl->addWidget(chkBoxViaModem);
    auto *portGroup = new QGroupBox(QStringLiteral("Настройки порта"));
    auto *pg = new QFormLayout(portGroup);
    cbSpeed = new QComboBox;
    cbSpeed->addItems({"300", "1200", "2400", "4800", "9600", "19200"});
    pg->addRow(QStringLiteral("Скорость (б/с)"), cbSpeed);
    auto *fmt = new QHBoxLayout;
    rb7E1 = new QRadioButton(QStringLiteral("7E1"));
    rb8N1 = new QRadioButton(QStringLiteral("8N1"));
    rb7E1->setChecked(true);
    fmt->addWidget(rb7E1);
    fmt->addWidget(rb8N1);
    Button1 = new QPushButton(QStringLiteral("Сбросить"));
    Button1->setToolTip(QStringLiteral("Восстановить стандартные настройки"));
    fmt->addWidget(Button1);
    pg->addRow(fmt);
    cl->addWidget(portGroup);
    chkBoxUseKprg = new QCheckBox(QStringLiteral("Использовать КПРГ(БПЭК...Ex, МР270)"));
    chkBoxUseKprg->setObjectName(QStringLiteral("chkBoxUseKprg"));
    cl->addWidget(chkBoxUseKprg);
    auto *modbusRow = new QHBoxLayout;
    chk1 = new QCheckBox(QStringLiteral("Использовать modbus"));
    chk1->setObjectName(QStringLiteral("chk1"));
    cbbModbusTip = new QComboBox;
    cbbModbusTip->addItems({"RTU", "ASCII", "Archive"});
    cbbModbusTip->setEnabled(false);
    modbusRow->addWidget(chk1);
    modbusRow->addWidget(cbbModbusTip);
    cl->addLayout(modbusRow);
    // The Modbus widgets are hidden rather than left out because LoadFromSettings sets them in
    // both variants. chkUseTCPIP exists in Classic alone, so code shared by the variants must not
    // touch it without checking m_variant.
    if (m_variant == TIntStngVariant::Classic) {
        chk1->hide();
        cbbModbusTip->hide();
        chkUseTCPIP = new QCheckBox(QStringLiteral("Использовать связь по WiFi"));
        chkUseTCPIP->setObjectName(QStringLiteral("chkUseTCPIP"));
        cl->insertWidget(cl->indexOf(chkBoxViaModem), chkUseTCPIP);
    }
    cl->addStretch();
    pages->addTab(connectPage, QStringLiteral("Подключить через"));

    // "Параметры"
    auto *paramPage = new QWidget;
    auto *pl = new QFormLayout(paramPage);
    cbPhone = new QComboBox;
    cbPhone->setEditable(true);
    // Key presses go to the inner line edit, not to the combo box. That edit exists only once the
    // combo is editable, so setEditable has to come first.
    cbPhone->lineEdit()->installEventFilter(this);
    if (m_variant == TIntStngVariant::Classic)
        cbPhone->lineEdit()->setMaxLength(kClassicPhoneLength);
    pl->addRow(QStringLiteral("Номер телефона "), cbPhone);
    auto *dialGroup = new QGroupBox(QStringLiteral("Способ набора "));
    dialGroup->setObjectName(QStringLiteral("rdGroupPhoneType"));
    auto *dg = new QHBoxLayout(dialGroup);
    rbPulse = new QRadioButton(QStringLiteral("Импульсный"));
    rbTone = new QRadioButton(QStringLiteral("Тональный"));
    rbPulse->setChecked(true);
    dg->addWidget(rbPulse);
    dg->addWidget(rbTone);
    pl->addRow(dialGroup);
    SpEditDialNum = new QSpinBox;
    SpEditDialNum->setRange(1, 10);
    pl->addRow(QStringLiteral("Число повторов набора номера"), SpEditDialNum);
    SpEditDialInterv = new QSpinBox;
    // The spin box clamps what is loaded: a stored interval of 5 is shown as 10, and OK then
    // stores 10.
    SpEditDialInterv->setRange(10, 600);
    pl->addRow(QStringLiteral("Интервал между повторамми (сек.)"), SpEditDialInterv);
    pages->addTab(paramPage, QStringLiteral("Параметры"));

    // "Тип модема"
    auto *modemPage = new QWidget;
    auto *ml = new QVBoxLayout(modemPage);
    ComboBox1 = new QComboBox;
    ml->addWidget(ComboBox1);
    sgMSettings = new QTableWidget(7, 2);
    sgMSettings->horizontalHeader()->hide();
    sgMSettings->verticalHeader()->hide();
    sgMSettings->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < 7; ++row) {
        auto *name = new QTableWidgetItem(QString::fromLatin1(ModemGridRows()[size_t(row)].key));
        // Without the editable flag the name column stays locked even while setGridEditable lets
        // the values be changed.
        name->setFlags(Qt::ItemIsEnabled);
        sgMSettings->setItem(row, 0, name);
        // LoadMSettings and SaveMSettings use the item of column 1 without a null test, so it must
        // be created here.
        sgMSettings->setItem(row, 1, new QTableWidgetItem);
    }
    ml->addWidget(sgMSettings);
    Button2 = new QPushButton(QStringLiteral("Изменить"));
    Button2->setToolTip(QStringLiteral("Изменить настройки модема"));
    ml->addWidget(Button2);
    pages->addTab(modemPage, QStringLiteral("Тип модема"));
    setGridEditable(false);
    // Needs the grid and the three pages to exist: it rewrites the row names and adds its own page
    // after them, which keeps the modem pages at indices 1 and 2.
    if (m_variant == TIntStngVariant::Classic)
        buildClassic();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("Сохранить"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отменить"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    root->addLayout(buttons);

    connect(chk1, &QCheckBox::clicked, this, &TfrmIntStng::chk1Click);
    connect(cbbModbusTip, &QComboBox::currentTextChanged, this, &TfrmIntStng::cbbModbusTipChange);
    // The tabs follow the box first; then the standard port settings are offered, and their speed
    // depends on the new state of the box. This happens both on ticking and on clearing it.
    connect(chkBoxViaModem, &QCheckBox::clicked, this, [this] {
        chkBoxViaModemClick();
        StdPortStng();
    });
    connect(chkBoxUseKprg, &QCheckBox::clicked, this, &TfrmIntStng::chkBoxViaModemClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmIntStng::StdPortStng);
    // textActivated comes from a choice by the user, so filling the list during loading does not
    // reload the grid.
    connect(ComboBox1, &QComboBox::textActivated, this, &TfrmIntStng::ComboBox1Change);
    connect(Button2, &QPushButton::clicked, this, &TfrmIntStng::Button2Click);
    // A false result keeps the dialog open with the entered values.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    LoadFromSettings();
}

// Must run before LoadFromSettings, because loadClassic fills the WiFi fields made here and relies
// on the port list.
void TfrmIntStng::buildClassic()
{
    setWindowTitle(windowTitle() + QStringLiteral(" (Lis200)"));
    setMinimumWidth(520);  // the four pages' tabs side by side
    // The captions are for display alone: values are read and written by row number, so replacing
    // the key text does not affect saving.
    for (int row = 0; row < 7; ++row)
        sgMSettings->item(row, 0)->setText(QString::fromUtf8(ModemGridRows()[size_t(row)].caption));
    sgMSettings->horizontalHeader()->setStretchLastSection(false);
    sgMSettings->setColumnWidth(0, 200);
    sgMSettings->setColumnWidth(1, 120);
    sgMSettings->setMinimumHeight(sgMSettings->verticalHeader()->defaultSectionSize() * 7 + 4);
    auto *wifiPage = new QWidget;
    auto *wl = new QFormLayout(wifiPage);
    edtIPadres = new QLineEdit;
    edtIPadres->setMaxLength(16);
    edtIPadres->installEventFilter(this);
    edtPort = new QLineEdit;
    edtPort->setMaxLength(12);
    wl->addRow(QStringLiteral("IP адрес"), edtIPadres);
    wl->addRow(QStringLiteral("Порт"), edtPort);
    // The index is kept because tabs are shown and hidden by index, and a hidden tab keeps its
    // place.
    m_wifiPage = pages->addTab(wifiPage, QStringLiteral("Подключение по WiFi"));
    cbPort->setEditable(false);
    cbPort->clear();
    cbPort->addItems(ListComPorts(m_ctx.gst_Path + QStringLiteral("Quorvel.ini")));
    connect(chkUseTCPIP, &QCheckBox::clicked, this, &TfrmIntStng::chkUseTCPIPClick);
    // This connection is made before the constructor's own one on the same signal, so it runs
    // first: WiFi is already off when the tabs are updated and the standard settings are offered.
    connect(chkBoxViaModem, &QCheckBox::clicked, this, [this] {
        if (chkBoxViaModem->isChecked() && chkUseTCPIP->isChecked()) {
            chkUseTCPIP->setChecked(false);
            chkUseTCPIPClick();
        }
    });
}

void TfrmIntStng::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_variant == TIntStngVariant::Classic) {
        common::SetColorTPanel(this, 7559487);
        common::DeleteQuorvelRBevelEdges(this);
    }
}

QString TfrmIntStng::rdsIniPath() const
{
    return m_ctx.gst_Path + QStringLiteral("QuorvelRDS.ini");
}

// Only the first six characters are examined, enough for COM and three digits. An empty result
// means no port number was found, and ListComPorts skips such entries.
QString TfrmIntStng::COMPortName(const QString &port)
{
    const QString number = CheckCOMPortNum(port.left(6));
    return number.isEmpty() ? QString() : QStringLiteral("COM") + number;
}

QStringList TfrmIntStng::ListComPorts(const QString &quorvelIni)
{
    const platform::ComPortMap overrides = comm::readComPortMap(quorvelIni);
    QStringList ports;
    for (const QString &found : platform::usableComPorts(overrides)) {
        const QString name = COMPortName(found);
        // Duplicates are tested after the name is normalized, so two spellings that reduce to the
        // same COM number give one entry, at the place of the first.
        if (!name.isEmpty() && !ports.contains(name))
            ports << name;
    }
    return ports;
}

// Splits a text such as "9600,N,8,1,BIN" into speed 9600 and format "N,8,1", which gives 9600 with
// 8N1. An unknown speed, a missing format or one other than the two accepted gives 300 with 7E1.
// The match is exact, so a lower-case "n" also falls back.
TPortSettings TfrmIntStng::ReadPortSettings(const QString &init)
{
    // Keep this equal to the items of cbSpeed: a speed missing there would leave the combo without
    // a selection, and OK would refuse it.
    static const QStringList speeds = {"300", "1200", "2400", "4800", "9600", "19200"};
    // The speed and format before the options; a text without them is the speed and format alone.
    const qsizetype bin = init.indexOf(QLatin1String(",BIN"));
    const QString head = bin < 0 ? init.trimmed() : init.left(bin);
    const qsizetype comma = head.indexOf(QLatin1Char(','));
    const QString speed = head.left(comma), format = comma < 0 ? QString() : head.mid(comma + 1);
    if (comma < 0 || !speeds.contains(speed) || (format != QLatin1String("N,8,1") && format != QLatin1String("E,7,1")))
        return {QStringLiteral("300"), false};
    return {speed, format == QLatin1String("N,8,1")};
}

// Runs after the general part of LoadFromSettings and overrides its port, speed, phones, dialling
// mode and modem list.
void TfrmIntStng::loadClassic()
{
    const TSettings &s = m_ctx.gre_Settings;
    const QString port = QStringLiteral("COM%1").arg(s.min_COM);
    // A fixed list ignores text it does not contain, so the combo is made editable to show a
    // stored port that is not among those found.
    if (cbPort->findText(port) < 0)
        cbPort->setEditable(true);
    cbPort->setCurrentText(port);
    lre_PortSettings = ReadPortSettings(s.mst_Init);
    ShowPortSettings();
    // Empty entries are kept here, unlike in the general load, so a row number equals the index in
    // mar_Phones.
    cbPhone->clear();
    for (int i = 0; i < kPhones; ++i)
        cbPhone->addItem(s.mar_Phones[i]);
    cbPhone->setCurrentIndex(0);
    rbTone->setChecked(s.mst_DialMode.startsWith(QLatin1Char('T')));
    rbPulse->setChecked(!rbTone->isChecked());
    ComboBox1->clear();
    // Classic takes the modem types from the keys of the TYPE section, where the general load
    // lists the section names.
    ComboBox1->addItems(common::IniFile(modemOpsPath()).keyNames(QStringLiteral("TYPE")));
    const QString type = s.mst_ModemType.trimmed().isEmpty() ? QStringLiteral("Default") : s.mst_ModemType;
    // Qt::MatchFixedString ignores case. When nothing matches, the index becomes -1 and the grid
    // is loaded by the stored name instead.
    ComboBox1->setCurrentIndex(ComboBox1->findText(type, Qt::MatchFixedString));
    LoadMSettings(ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : type);
    const common::IniFile rds(rdsIniPath());
    // An absent or non-numeric value converts to 0 and leaves WiFi off.
    chkUseTCPIP->setChecked(rds.readString(QStringLiteral("CONNECT"), QStringLiteral("UseWiFi")).trimmed().toInt() != 0);
    edtIPadres->setText(rds.readString(QStringLiteral("CONNECT"), QStringLiteral("IPadres")));
    edtPort->setText(rds.readString(QStringLiteral("CONNECT"), QStringLiteral("Port")));
    // The address read from the file goes into the settings at once, without waiting for OK.
    m_ctx.gre_Settings.mst_IPadres = edtIPadres->text();
    m_ctx.gre_Settings.mst_Port = edtPort->text();
    chkUseTCPIPClick();
    pages->setCurrentIndex(0);
}

// WiFi and the modem exclude each other: this clears the modem box, and the handler in
// buildClassic clears the WiFi box. setChecked emits no clicked signal, so the two do not call
// each other in a loop, and the modem tabs have to be refreshed explicitly.
void TfrmIntStng::chkUseTCPIPClick()
{
    const bool on = chkUseTCPIP->isChecked();
    pages->setTabVisible(m_wifiPage, on);
    edtIPadres->setEnabled(on);
    edtPort->setEnabled(on);
    if (on)
        chkBoxViaModem->setChecked(false);
    chkBoxViaModemClick();
    if (onUseTcp)
        onUseTcp(on);
}

void TfrmIntStng::saveClassic()
{
    TSettings &s = m_ctx.gre_Settings;
    s.mbo_UseWiFi = chkUseTCPIP->isChecked();
    common::IniFile(rdsIniPath()).update([&](common::IniDocument &doc) {
        doc.setValue(QStringLiteral("CONNECT"), QStringLiteral("UseWiFi"), s.mbo_UseWiFi ? QStringLiteral("1") : QStringLiteral("0"));
        // With WiFi off just the flag is written, so the address and port already in the file
        // remain for the next time.
        if (s.mbo_UseWiFi) {
            doc.setValue(QStringLiteral("CONNECT"), QStringLiteral("IPadres"), edtIPadres->text());
            doc.setValue(QStringLiteral("CONNECT"), QStringLiteral("Port"), edtPort->text());
        }
    });
    if (s.mbo_UseWiFi) {
        s.mst_IPadres = edtIPadres->text();
        s.mst_Port = edtPort->text();
    }
}

QString TfrmIntStng::CheckCOMPortNum(const QString &port)
{
    // The qualified name picks the free function; unqualified, the call would find this method and
    // recurse.
    return quorvel::readout::CheckCOMPortNum(port);
}

QString TfrmIntStng::modemOpsPath() const
{
    return ModemOpsPath(m_ctx.gre_Settings.mst_IniFilePath);
}

// Shows the context in the widgets. It can run before the dialog is visible, as the constructor
// does.
void TfrmIntStng::LoadFromSettings()
{
    const TSettings &s = m_ctx.gre_Settings;
    // A port number of 0 or below is shown as COM1.
    cbPort->setCurrentText(QStringLiteral("COM%1").arg(s.min_COM > 0 ? s.min_COM : 1));
    chkBoxViaModem->setChecked(s.mbo_ViaModem);
    chkBoxUseKprg->setChecked(m_ctx.gbo_UseKPRG);
    // "9600,N,8,1" gives speed 9600 and 8N1; "300,E,7,1" gives 300 and 7E1. value() returns an
    // empty string for a missing part, so a short text is no error, but it can leave the speed
    // unselected.
    const QStringList init = s.mst_Init.split(QLatin1Char(','));
    lre_PortSettings.mst_Speed = init.value(0).trimmed();
    lre_PortSettings.mbo_StdFmt = init.value(1).trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
    ShowPortSettings();
    chk1->setChecked(m_ctx.paramMOdbusChaked);
    cbbModbusTip->setEnabled(m_ctx.paramMOdbusChaked);
    if (m_ctx.ModbusTip >= 1 && m_ctx.ModbusTip <= 3) {
        // ModbusTip counts from 1 and the combo from 0, so 3 selects "Archive" at index 2. The
        // blocker keeps cbbModbusTipChange from writing to the context during loading.
        QSignalBlocker block(cbbModbusTip);
        cbbModbusTip->setCurrentIndex(m_ctx.ModbusTip - 1);
    }

    cbPhone->clear();
    for (int i = 0; i < kPhones; ++i)
        if (!s.mar_Phones[i].isEmpty())
            cbPhone->addItem(s.mar_Phones[i]);
    cbPhone->setCurrentText(s.mar_Phones[0]);
    rbTone->setChecked(s.mst_DialMode == QLatin1String("T"));
    rbPulse->setChecked(s.mst_DialMode != QLatin1String("T"));
    SpEditDialNum->setValue(s.min_RepDialNum);
    SpEditDialInterv->setValue(s.min_DialInterval);

    ComboBox1->clear();
    ComboBox1->addItems(common::IniFile(modemOpsPath()).sectionNames());
    // A stored type that has no section in the file is added, since setCurrentText on a fixed list
    // cannot show an absent name.
    if (!s.mst_ModemType.isEmpty() && ComboBox1->findText(s.mst_ModemType) < 0)
        ComboBox1->addItem(s.mst_ModemType);
    ComboBox1->setCurrentText(s.mst_ModemType);
    if (!ComboBox1->currentText().isEmpty())
        LoadMSettings(ComboBox1->currentText());
    if (m_variant == TIntStngVariant::Classic)
        loadClassic();
    // Comes last because loadClassic may have cleared the modem box when WiFi is on.
    chkBoxViaModemClick();
}

// Both checks come before the first write to the settings, so a refused port or speed leaves them
// unchanged. Returns true when the dialog may close.
bool TfrmIntStng::OKBtnClick()
{
    const QString portText = cbPort->currentText().trimmed();
    const QString portNumber = CheckCOMPortNum(portText);
    bool ok = false;
    const int port = portNumber.toInt(&ok);
    // An empty result of CheckCOMPortNum fails the conversion too, so this one test covers text
    // without a port number.
    if (!ok) {
        common::MessageDlgCenter(QStringLiteral("Неверный последовательный порт \"%1\": ожидается COM и номер порта.")
                                     .arg(portText),
                                 common::MsgDlgType::Error, QMessageBox::Ok);
        cbPort->setFocus();
        return false;
    }
    if (cbSpeed->currentIndex() < 0) {
        common::MessageDlgCenter(QStringLiteral("Выберите скорость порта."), common::MsgDlgType::Error,
                                 QMessageBox::Ok);
        return false;
    }

    TSettings &s = m_ctx.gre_Settings;
    PushPhone(s.mar_Phones, cbPhone->currentText().trimmed(), kPhones);

    s.min_COM = port;
    s.mbo_ViaModem = chkBoxViaModem->isChecked();
    m_ctx.gbo_UseKPRG = chkBoxUseKprg->isChecked();
    s.mst_Init = PortSettingsText(cbSpeed->currentText(), rb8N1->isChecked(), s.mst_Init);
    s.mst_DialMode = rbPulse->isChecked() ? QStringLiteral("P") : rbTone->isChecked() ? QStringLiteral("T") : QString();
    s.min_RepDialNum = SpEditDialNum->value();
    s.min_DialInterval = SpEditDialInterv->value();
    // The modem values are read again when the type differs or when SaveMSettings has rewritten
    // the grid; a changed grid under the same type name would otherwise be missed.
    if (ComboBox1->currentText() != s.mst_ModemType || lbo_ModemStgChnged) {
        s.mst_ModemType = ComboBox1->currentText();
        ReadModemIni(s.mst_IniFilePath, s.mst_ModemType, s);
    }
    // Classic ends here: it neither reloads the corrector addresses nor appends to the device port
    // files.
    if (m_variant == TIntStngVariant::Classic) {
        try {
            saveClassic();
        } catch (const common::Error &e) {
            common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
            return false;
        }
        return true;
    }
    // Addresses are kept per COM port, so this must follow the assignment of min_COM.
    ReadIniDevAddres(m_ctx.gst_Path + QStringLiteral("QuorvelRDS.ini"));

    try {
        // The device picks the file: with boolQS set, a name containing QSonic; otherwise, a type
        // beginning with EK. Other devices get no record.
        const bool modbusFamily = m_ctx.boolQS;
        if (modbusFamily && m_ctx.nameQS.contains(QLatin1String("QSonic")))
            appendPortFile(QStringLiteral("qsonicSetting.txt"), m_ctx.nameQS);
        else if (!modbusFamily && m_ctx.TypeDevice.startsWith(QLatin1String("EK")))
            appendPortFile(QStringLiteral("EKSetting.txt"), m_ctx.TypeDevice);
    } catch (const common::Error &e) {
        common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    return true;
}

// Adds a four-line record and keeps earlier ones. For COM2 at 9600 with 8N1 the lines after the
// device name are COM2, 4 and 8: the speed is stored as its index in cbSpeed, so reordering that
// list changes the meaning of the file.
void TfrmIntStng::appendPortFile(const QString &fileName, const QString &deviceName)
{
    const QString path = m_ctx.gst_Path + fileName;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw common::Error(QStringLiteral("Ошибка записи файла %1: %2").arg(path, f.errorString()));
    QTextStream out(&f);
    out << deviceName << '\n'
        << cbPort->currentText() << '\n'
        << cbSpeed->currentIndex() << '\n'
        << (rb8N1->isChecked() ? "8" : "7") << '\n';
    // The stream buffers its output; without the flush a write error would appear only after the
    // test below.
    out.flush();
    if (f.error() != QFileDevice::NoError)
        throw common::Error(QStringLiteral("Ошибка записи файла %1: %2").arg(path, f.errorString()));
}

void TfrmIntStng::ReadIniDevAddres(const QString &rdsIni)
{
    const TComPortAddresses a = ReadComPortAddresses(rdsIni, m_ctx.gre_Settings.min_COM);
    m_ctx.gre_Settings.mbo_UseDevAddr = a.UseDevAddr;
    // mar_DevAddrs must hold at least as many entries as DevAddrs.
    for (int i = 0; i < int(a.DevAddrs.size()); ++i)
        m_ctx.gre_Settings.mar_DevAddrs[i] = a.DevAddrs[i];
}

void TfrmIntStng::chk1Click()
{
    cbbModbusTip->setEnabled(chk1->isChecked());
    m_ctx.paramMOdbusChaked = chk1->isChecked();
}

// The numbers must agree with the item order, because LoadFromSettings selects the item at
// ModbusTip - 1.
void TfrmIntStng::cbbModbusTipChange()
{
    const QString tip = cbbModbusTip->currentText();
    if (tip == QLatin1String("RTU"))
        m_ctx.ModbusTip = 1;
    else if (tip == QLatin1String("ASCII"))
        m_ctx.ModbusTip = 2;
    else if (tip == QLatin1String("Archive"))
        m_ctx.ModbusTip = 3;
}

// 1 and 2 are the positions of the parameters and modem type pages; a page inserted before them
// would shift these indices.
void TfrmIntStng::chkBoxViaModemClick()
{
    pages->setTabVisible(1, chkBoxViaModem->isChecked());
    pages->setTabVisible(2, chkBoxViaModem->isChecked());
}

// After confirmation a direct line gets 300 with 7E1; a modem gets 19200, with 8N1 in Classic and
// 7E1 otherwise. Speed and format reach the settings through OK, but min_LIS is set at once.
// Answering No leaves the port fields as they are.
void TfrmIntStng::StdPortStng()
{
    if (common::MessageDlgCenter(QStringLiteral("Установить стандартные настройки порта?"),
                                 common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                 QStringLiteral("Подтверждение"), QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_ctx.gre_Settings.min_LIS = 200;
    lre_PortSettings.mst_Speed = chkBoxViaModem->isChecked() ? QStringLiteral("19200") : QStringLiteral("300");
    lre_PortSettings.mbo_StdFmt = m_variant == TIntStngVariant::Classic && chkBoxViaModem->isChecked();
    ShowPortSettings();
}

void TfrmIntStng::ShowPortSettings()
{
    // A speed that is not in the list gives -1 and clears the selection, which OKBtnClick then
    // reports.
    cbSpeed->setCurrentIndex(cbSpeed->findText(lre_PortSettings.mst_Speed));
    (lre_PortSettings.mbo_StdFmt ? rb8N1 : rb7E1)->setChecked(true);
}

// The edit triggers also serve as the state of the edit mode: Button2Click reads them to tell
// whether a press means edit or save.
void TfrmIntStng::setGridEditable(bool editable)
{
    sgMSettings->setEditTriggers(editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    QPalette pal = sgMSettings->palette();
    pal.setColor(QPalette::Base, editable ? QApplication::palette().color(QPalette::Base)
                                          : QApplication::palette().color(QPalette::Button));
    sgMSettings->setPalette(pal);
}

void TfrmIntStng::ComboBox1Change()
{
    LoadMSettings(ComboBox1->currentText());
    Button2->setText(QStringLiteral("Изменить"));
    Button2->setToolTip(QStringLiteral("Изменить настройки модема"));
    setGridEditable(false);
}

// The first press unlocks the grid and disables the type list and OK, so the edits cannot end up
// under another type or be left unsaved by OK. The second press saves and restores the locked
// state.
void TfrmIntStng::Button2Click()
{
    const bool editing = sgMSettings->editTriggers() != QAbstractItemView::NoEditTriggers;
    if (!editing) {
        Button2->setText(QStringLiteral("Сохранить"));
        Button2->setToolTip(QStringLiteral("Сохранить настройки модема"));
        setGridEditable(true);
        ComboBox1->setEnabled(false);
        OKBtn->setEnabled(false);
        return;
    }
    try {
        SaveMSettings(ComboBox1->currentText());
    } catch (const common::Error &e) {
        common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
        // Leaving here keeps the grid in edit mode, so the typed values survive a failed save and
        // can be saved again.
        return;
    }
    Button2->setText(QStringLiteral("Изменить"));
    Button2->setToolTip(QStringLiteral("Изменить настройки модема"));
    setGridEditable(false);
    ComboBox1->setEnabled(true);
    OKBtn->setEnabled(true);
}

void TfrmIntStng::LoadMSettings(const QString &modem)
{
    const auto values = ReadModemGrid(modemOpsPath(), modem);
    for (int row = 0; row < kModemGridRows; ++row) {
        QString v = values[size_t(row)];
        // An empty value is replaced by the row's default, which a later save then writes to the
        // file as an ordinary value.
        if (v.isEmpty())
            v = QString::fromLatin1(ModemGridRows()[size_t(row)].defaultValue);
        sgMSettings->item(row, 1)->setText(v);
    }
}

void TfrmIntStng::SaveMSettings(const QString &modem)
{
    std::array<QString, kModemGridRows> values;
    for (int row = 0; row < kModemGridRows; ++row)
        values[size_t(row)] = sgMSettings->item(row, 1)->text();
    WriteModemGrid(modemOpsPath(), modem, values);
    // Set after the write, so an exception leaves it unchanged. It makes OKBtnClick read the modem
    // values again.
    lbo_ModemStgChnged = true;
}

// Returning true swallows the key press. Keys without printable text, such as Backspace and the
// arrows, go on to the edit.
bool TfrmIntStng::eventFilter(QObject *watched, QEvent *event)
{
    // The address edit is created just for Classic, hence the null test. The limit of 128 keeps
    // out digits of other scripts, which isDigit also accepts.
    if (edtIPadres && watched == edtIPadres && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !(text.at(0).isDigit() && text.at(0).unicode() < 128)
            && text.at(0) != QLatin1Char('.'))
            return true;
    }
    if (watched == cbPhone->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tested before the character filter, because a paste shortcut need not carry printable
        // text and would otherwise insert the clipboard unfiltered. The result replaces the whole
        // number rather than going in at the cursor.
        if (key->matches(QKeySequence::Paste)) {
            cbPhone->lineEdit()->setText(PhoneTextOf(QApplication::clipboard()->text()));
            return true;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !IsPhoneChar(text.at(0)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel::readout
