/*
 * Builds the settings dialog and moves values between its widgets and the stored settings. LoadIni
 * fills the widgets on each show, after a rejected close and when the bus reports changed database
 * paths, so edits that were not applied are replaced at those moments. Applying takes the opposite
 * path: values() collects the editable fields and SaveSettingValues stores them while the parent
 * window is disabled. The database paths are display only and never go back through values().
 * SettPageChange keeps the button that starts the connection program in step with the database
 * page.
 */
#include "analysis/gui/SettingForm.h"

#include "common/ServerLogin.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WindowBus.h"
#include "common/gui/WidgetUtils.h"
#include "platform/MessageBus.h"
#include "platform/ProcessLauncher.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

// Returns a box without a parent; the layout it is added to later gives it one, and with that its
// owner.
QComboBox *combo(const char *name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

// A maxLength of 0 means no limit of our own: the line edit keeps Qt's default.
QLineEdit *edit(const char *name, int maxLength = 0, bool readOnly = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setReadOnly(readOnly);
    return e;
}

// A colour box: standard colours with their names; the colour value is the item data (0x00BBGGRR).
QComboBox *colourBox(const char *name)
{
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    // Red is in the low byte: 0x0000FF is listed as red and 0xFF0000 as blue, the reverse of the
    // usual RRGGBB notation.
    const QList<std::pair<const char *, quint32>> colours{
        {"Черный", 0x000000},  {"Бордовый", 0x000080}, {"Зелёный", 0x008000}, {"Оливковый", 0x008080},
        {"Тёмно-синий", 0x800000}, {"Пурпурный", 0x800080}, {"Сине-зелёный", 0x808000}, {"Серый", 0x808080},
        {"Серебряный", 0xC0C0C0}, {"Красный", 0x0000FF}, {"Лайм", 0x00FF00}, {"Жёлтый", 0x00FFFF},
        {"Синий", 0xFF0000},   {"Фуксия", 0xFF00FF},   {"Голубой", 0xFFFF00}, {"Белый", 0xFFFFFF}};
    for (const auto &[text, value] : colours) {
        QPixmap swatch(14, 14);
        swatch.fill(common::TColorToQColor(value));
        // The number goes in as item data because selectColour searches by it and values() reads
        // it back; the name is for display only.
        c->addItem(QIcon(swatch), QString::fromUtf8(text), value);
    }
    return c;
}

// Selects the entry with this value, adding one if the list lacks it, so that a custom colour
// survives loading and saving. For example, 0xABCDEF is not a standard colour and is appended as
// "$00ABCDEF": eight hex digits, padded with zeros. Later loads find it by its data and add no
// duplicate.
void selectColour(QComboBox *box, quint32 value)
{
    int i = box->findData(value);
    if (i < 0) {
        QPixmap swatch(14, 14);
        swatch.fill(common::TColorToQColor(value));
        box->addItem(QIcon(swatch), QStringLiteral("$%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(), value);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

// Selects the stored text; a text that is not in the list is offered as an extra item so that it is kept.
void selectUnit(QComboBox *box, const QString &text)
{
    int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0 && !text.isEmpty()) {
        box->addItem(text);
        i = box->count() - 1;
    }
    // An empty text that is not in the list leaves i at -1, which clears the selection; values()
    // then returns an empty unit.
    box->setCurrentIndex(i);
}

}  // namespace

TSettingForm::TSettingForm(common::FirebirdDatabase *db, const common::LoginState *login,
                           common::DbConnectPrompt *prompt, QWidget *parent)
    : QDialog(parent), m_db(db), m_login(login), m_prompt(prompt)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, common::TColorToQColor(15461355));
    setPalette(pal);

    SettPage = new QTabWidget(this);
    SettPage->setObjectName(QStringLiteral("SettPage"));
    SettPage->setDocumentMode(true);

    // The pages are created without a parent; addTab below hands them to the tab widget, which
    // then owns them.
    DataSheet = new QWidget;
    DataSheet->setObjectName(QStringLiteral("DataSheet"));
    {
        auto *group = new QGroupBox(QStringLiteral(" Единицы измерения по умолчанию "), DataSheet);
        group->setObjectName(QStringLiteral("UnitsGroup"));
        auto *form = new QFormLayout(group);
        cbPres = combo("cbPres", PressureUnits());
        cbTemp = combo("cbTemp", TemperatureUnits());
        cbWCubes = combo("cbWCubes", CubeUnits());
        cbNCubes = combo("cbNCubes", CubeUnits());
        form->addRow(QStringLiteral("Канал давления"), cbPres);
        form->addRow(QStringLiteral("Канал температуры"), cbTemp);
        form->addRow(QStringLiteral("Канал раб. кубов"), cbWCubes);
        form->addRow(QStringLiteral("Канал станд. кубов"), cbNCubes);
        (new QVBoxLayout(DataSheet))->addWidget(group);
    }
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    {
        auto *group = new QGroupBox(QStringLiteral(" Внешний вид "), TabSheet1);
        group->setObjectName(QStringLiteral("InterGroup"));
        auto *form = new QFormLayout(group);
        MaxColorBox = colourBox("MaxColorBox");
        MinColorBox = colourBox("MinColorBox");
        form->addRow(QStringLiteral("Цвет максимальной отметки"), MaxColorBox);
        form->addRow(QStringLiteral("Цвет минимальной отметки"), MinColorBox);
        (new QVBoxLayout(TabSheet1))->addWidget(group);
    }
    tsDatabase = new QWidget;
    tsDatabase->setObjectName(QStringLiteral("tsDatabase"));
    {
        auto *v = new QVBoxLayout(tsDatabase);
        auto *row = new QHBoxLayout;
        cbServerDBAsDefault = new QCheckBox(QStringLiteral("Серверная БД"));
        cbServerDBAsDefault->setObjectName(QStringLiteral("cbServerDBAsDefault"));
        row->addWidget(cbServerDBAsDefault);
        row->addWidget(new QLabel(QStringLiteral("подключать по умолчанию")));
        row->addStretch();
        v->addLayout(row);
        // Returns the label so that a caller can hide it together with its edit, as is done for
        // the MMS and Ririzi rows.
        auto addEdit = [v](const QString &label, QLineEdit *e) {
            auto *l = new QLabel(label);
            v->addWidget(l);
            v->addWidget(e);
            return l;
        };
        leServerString = edit("leServerString", 0, true);
        leLocalString = edit("leLocalString", 0, true);
        leModbusString = edit("leModbusString", 0, true);
        leMMSString = edit("leMMSString", 0, true);
        leRiriziString = edit("leRiriziString", 0, true);
        addEdit(QStringLiteral("Строка подключения к серверной БД:"), leServerString);
        addEdit(QStringLiteral("Строка подключения к локальной БД:"), leLocalString);
        addEdit(QStringLiteral("Строка подключения к БД Modbus:"), leModbusString);
        // The MMS and Ririzi edits are hidden but still created, because LoadIni writes to them
        // without a check.
        addEdit(QStringLiteral("Строка подключения к БД MMS:"), leMMSString)->hide();
        leMMSString->hide();
        addEdit(QStringLiteral("Строка подключения к БД Ririzi:"), leRiriziString)->hide();
        leRiriziString->hide();
        v->addStretch();
    }
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    {
        auto *form = new QFormLayout(TabSheet3);
        // The length limit also applies to setText, so LoadIni shows a longer stored text cut to
        // 78 or 50 characters.
        leSupFirm = edit("leSupFirm", 78);
        leSupPerson = edit("leSupPerson", 50);
        form->addRow(QStringLiteral("Название организации:"), leSupFirm);
        form->addRow(QStringLiteral("ФИО представителя:"), leSupPerson);
    }
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    {
        auto *form = new QFormLayout(TabSheet4);
        leAccountDuty = edit("leAccountDuty", 50);
        form->addRow(QStringLiteral("ФИО ответственного за учёт:"), leAccountDuty);
    }
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    {
        auto *form = new QFormLayout(TabSheet5);
        deFTPArcFolder = edit("deFTPArcFolder");
        form->addRow(QStringLiteral("FTP-папка временных файлов:"), deFTPArcFolder);
    }
    SettPage->addTab(DataSheet, QStringLiteral("Данные"));
    SettPage->addTab(TabSheet1, QStringLiteral("Интерфейс"));
    SettPage->addTab(tsDatabase, QStringLiteral("Базы данных"));
    SettPage->addTab(TabSheet3, QStringLiteral("Поставщик"));
    SettPage->addTab(TabSheet4, QStringLiteral("О фирме"));
    SettPage->addTab(TabSheet5, QStringLiteral("Директории"));

    btnSet = new QPushButton(QStringLiteral("Применить"));
    btnSet->setObjectName(QStringLiteral("btnSet"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnChange = new QPushButton(QStringLiteral("Изменить"));
    btnChange->setObjectName(QStringLiteral("btnChange"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnChange);
    buttons->addStretch();
    buttons->addWidget(btnSet);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SettPage);
    layout->addLayout(buttons);
    resize(640, 380);

    // Connected only after the tabs and buttons exist. Adding the first tab changes the current
    // page, and an earlier connection would run SettPageChange before btnChange had been created.
    connect(SettPage, &QTabWidget::currentChanged, this, [this] { SettPageChange(); });
    connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnChange, &QPushButton::clicked, this, [this] { btnChangeClick(); });
    // The default action; the member is public, so the owner of the form can replace it after
    // construction.
    startConnectionSettings = [] { platform::startProgram({QStringLiteral("Quorvel_PAR"), {}, {}, {}}); };

    m_bus = new platform::BusWindow(QStringLiteral("TSettingForm"), windowTitle(), this);
    // The queued connection makes LoadIni run from the event loop and not inside the bus window's
    // own message handling. Other message codes are ignored.
    connect(m_bus, &platform::BusWindow::messageReceived, this, [this](int code) {
        if (code == WM_UPDATEDBPATH)
            LoadIni();
    }, Qt::QueuedConnection);
    // Sets the initial state of btnChange: the first page is current, so the button starts hidden.
    SettPageChange();
}

// Reads all settings in one call and overwrites every field, including edits not yet applied.
// Units and colours go through the select helpers, so a stored value outside the standard lists is
// still shown and can be saved back unchanged. Lines reported while reading go to the log.
void TSettingForm::LoadIni()
{
    const TSettingValues v = LoadSettingValues(m_db, [](const QString &line) { common::WriteToLogMemo(line); });
    selectUnit(cbPres, v.Pressure);
    selectUnit(cbTemp, v.Temperature);
    selectUnit(cbWCubes, v.WorkCubes);
    selectUnit(cbNCubes, v.StandCubes);
    selectColour(MaxColorBox, v.MaxColor);
    selectColour(MinColorBox, v.MinColor);
    cbServerDBAsDefault->setChecked(v.ServerDBAsDefault);
    leSupFirm->setText(v.SupFirm);
    leSupPerson->setText(v.SupPerson);
    leAccountDuty->setText(v.AccountDuty);
    deFTPArcFolder->setText(v.FTPArcDir);
    leServerString->setText(v.ServerDatabase);
    leLocalString->setText(v.LocalDatabase);
    leModbusString->setText(v.ModBusDatabase);
    leMMSString->setText(v.MMSDatabase);
    leRiriziString->setText(v.RiriziDatabase);
}

void TSettingForm::HideDatabasePage()
{
    SettPage->setTabVisible(SettPage->indexOf(tsDatabase), false);
    // Called directly so that btnChange is right whether or not hiding the tab changed the current
    // page.
    SettPageChange();
}

// Reloads on each show, so a form object that is kept and shown again starts from the stored
// settings and not from what was left in its widgets.
void TSettingForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    LoadIni();
    SettPageChange();
}

// Cancel and Esc arrive here through reject(). Reloading then discards the edits at once, so the
// widgets of the closed form match the stored settings again.
void TSettingForm::done(int result)
{
    QDialog::done(result);
    if (result == QDialog::Rejected)
        LoadIni();
}

void TSettingForm::SettPageChange()
{
    // Tab visibility is tested as well, so the button stays hidden if the database page is current
    // but its tab has been hidden.
    btnChange->setVisible(SettPage->currentWidget() == tsDatabase && SettPage->isTabVisible(SettPage->currentIndex()));
}

// Collects the editable fields only. The five database paths keep the defaults of TSettingValues,
// so the result is not a full copy of what LoadIni read.
TSettingValues TSettingForm::values() const
{
    TSettingValues v;
    v.Pressure = cbPres->currentText();
    v.Temperature = cbTemp->currentText();
    v.WorkCubes = cbWCubes->currentText();
    v.StandCubes = cbNCubes->currentText();
    // The item data is the colour number itself. With no item selected it would read as 0, which
    // is black; selectColour prevents that by always selecting an entry.
    v.MaxColor = MaxColorBox->currentData().toUInt();
    v.MinColor = MinColorBox->currentData().toUInt();
    v.ServerDBAsDefault = cbServerDBAsDefault->isChecked();
    v.SupFirm = leSupFirm->text();
    v.SupPerson = leSupPerson->text();
    v.AccountDuty = leAccountDuty->text();
    v.FTPArcDir = deFTPArcFolder->text();
    return v;
}

// Hides the form, saves with a wait cursor and a disabled parent window, and closes as accepted
// only if saving succeeded. Each exit path calls restore() exactly once, because override cursors
// are stacked and every set needs its own restore.
void TSettingForm::btnSetClick()
{
    hide();
    // Lets the hiding take effect on screen before saving occupies this thread.
    QApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget *main = parentWidget();
    if (main)
        main->setEnabled(false);
    auto restore = [main] {
        QApplication::restoreOverrideCursor();
        if (main)
            main->setEnabled(true);
    };
    try {
        common::HeadlessDbConnectPrompt headless;
        const common::LoginState noLogin;
        SaveSettingValues(values(), m_db, m_login ? *m_login : noLogin, m_prompt ? *m_prompt : headless);
    } catch (const common::SilentAbort &) {
        // An abort of this kind ends the command without a message, so it is caught separately
        // from the errors reported below.
        restore();
        return;
    } catch (const std::exception &e) {
        // Restored before the message box opens; otherwise the box would appear with the wait
        // cursor over a disabled parent.
        restore();
        QMessageBox::critical(main, windowTitle(), QString::fromUtf8(e.what()));
        return;
    }
    restore();
    // Calls the base class directly, passing over the override, whose reload is meant for rejected
    // closes only.
    QDialog::done(QDialog::Accepted);
}

void TSettingForm::btnChangeClick()
{
    // Calling an empty std::function throws, so an owner may clear the member to switch the
    // button's action off.
    if (startConnectionSettings)
        startConnectionSettings();
}

}  // namespace quorvel::analysis::gui
