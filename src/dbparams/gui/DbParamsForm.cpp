/*
 * Shows the connection settings of one ini file as groups of database, login and password fields
 * and saves them again. The first show or activation fills in the default path and loads it;
 * typing or choosing another path loads that file. A successful load keeps its result in m_loaded
 * and its path in QuorvelIni, and a save combines both with the current text of the fields. The
 * apply button runs the save and, if the path names an existing file, notifies the other programs
 * and closes the window. The test buttons use the text in the fields, so values can be tried
 * before they are saved.
 */
#include "dbparams/gui/DbParamsForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/gui/ColorTabPageControl.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WindowRoutines.h"
#include "platform/AppFolder.h"

namespace quorvel::dbparams::gui {

namespace {

constexpr quint32 kInfoColour = 7493951;

}  // namespace

TDBInfoForm::TDBInfoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DBInfoForm"));
    setWindowTitle(QStringLiteral("Формат строки подключения БД КВОРВЕЛ"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lblInfo = new QLabel(DbConnectionFormatText());
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // A child widget does not paint its own background by default; without this the Window colour
    // set below would not show.
    lblInfo->setAutoFillBackground(true);
    lblInfo->setMargin(12);
    QPalette p = lblInfo->palette();
    p.setColor(QPalette::Window, common::TColorToQColor(kInfoColour));
    p.setColor(QPalette::WindowText, Qt::white);
    lblInfo->setPalette(p);
    layout->addWidget(lblInfo);
}

// The flags list the title bar buttons one by one and leave out maximise, in keeping with the
// fixed size set at the end.
TForm1::TForm1(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("КВОРВЕЛ - Параметры подключения к БД"));
    auto *outer = new QVBoxLayout(this);
    PageControl = new common::TPageControl;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Файл Quorvel.ini")));
    fneQuorvelIni = new QLineEdit;
    fneQuorvelIni->setObjectName(QStringLiteral("fneQuorvelIni"));
    btnChooseIni = new QPushButton(QStringLiteral("..."));
    btnChooseIni->setObjectName(QStringLiteral("btnChooseIni"));
    btnChooseIni->setFixedWidth(28);
    fileRow->addWidget(fneQuorvelIni, 1);
    fileRow->addWidget(btnChooseIni);
    layout->addLayout(fileRow);
    connect(fneQuorvelIni, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses focus. Without this test, tabbing
        // through it would reload the file and overwrite what was typed in the other fields.
        if (fneQuorvelIni->isModified()) {
            // Cleared before the load, because the load can open a message box; the focus change
            // this causes would otherwise start a second load.
            fneQuorvelIni->setModified(false);
            LoadCustomDBConnectionDataFromINI();
        }
    });
    connect(btnChooseIni, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Файл Quorvel.ini"),
                                                          QFileInfo(fneQuorvelIni->text()).path(),
                                                          QStringLiteral("Quorvel.ini (*.ini)"));
        if (!file.isEmpty()) {
            // setText neither emits editingFinished nor marks the field as modified, so the load
            // has to be called here. An empty name means that the dialog was cancelled.
            fneQuorvelIni->setText(file);
            LoadCustomDBConnectionDataFromINI();
        }
    });

    Local = makeGroup(QStringLiteral(" Локальная БД "), QStringLiteral("Local"));
    Server = makeGroup(QStringLiteral(" Серверная БД "), QStringLiteral("Server"));
    ModBus = makeGroup(QStringLiteral(" Modbus "), QStringLiteral("Modbus"));
    Mms = makeGroup(QStringLiteral("MMS"), QStringLiteral("Mms"));
    Ririzi = makeGroup(QStringLiteral("Ririzi"), QStringLiteral("Ririzi"));
    for (const ConnectionGroup *g : {&Local, &Server, &ModBus, &Mms})
        layout->addWidget(g->box);
    // The MMS device data live in the server database: its file follows the server's and is not typed here.
    Mms.database->setReadOnly(true);
    Mms.database->setToolTip(QStringLiteral("БД MMS всегда совпадает с серверной БД"));
    // The read-only state stops typing but not setText, so the field still follows the server's
    // text.
    connect(Server.database, &QLineEdit::textChanged, Mms.database, &QLineEdit::setText);
    // A load still fills these hidden fields, but edited() does not read them; its Ririzi values
    // stay as loaded.
    Ririzi.box->setEnabled(false);
    Ririzi.box->hide();
    layout->addStretch(1);
    PageControl->addTab(page, QStringLiteral("Подключение к БД"));
    outer->addWidget(PageControl, 1);

    auto *buttons = new QHBoxLayout;
    btn1 = new QPushButton(QStringLiteral("Справка"));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("Применить"));
    btn2->setObjectName(QStringLiteral("btn2"));
    for (QPushButton *b : {btn1, btn2})
        b->setFlat(true);
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    outer->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);

    DBInfoForm = new TDBInfoForm(this);
    resize(560, 430);
    // The layout may need more room than the minimum: a hint of 520x480 gives a fixed size of
    // 560x480.
    setFixedSize(sizeHint().expandedTo(QSize(560, 430)));
}

// Builds the widgets of one group and connects its test button. The caller still has to put the
// box into a layout, which then gives it a parent.
ConnectionGroup TForm1::makeGroup(const QString &title, const QString &name)
{
    ConnectionGroup g;
    g.box = new QGroupBox(title);
    // The name becomes part of the object names: Local gives gbLocal, edLocalDatabase and
    // btnTestLocal.
    g.box->setObjectName(QStringLiteral("gb") + name);
    auto *grid = new QGridLayout(g.box);
    g.database = new QLineEdit;
    g.database->setObjectName(QStringLiteral("ed") + name + QStringLiteral("Database"));
    g.login = new QLineEdit(QStringLiteral("SYSDBA"));
    g.login->setObjectName(QStringLiteral("ed") + name + QStringLiteral("Login"));
    g.password = new QLineEdit;
    g.password->setObjectName(QStringLiteral("ed") + name + QStringLiteral("Password"));
    g.password->setEchoMode(QLineEdit::Password);
    g.test = new QPushButton(QStringLiteral("Тест"));
    g.test->setObjectName(QStringLiteral("btnTest") + name);
    grid->addWidget(new QLabel(QStringLiteral("Файл БД:")), 0, 0);
    grid->addWidget(g.database, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Пользователь")), 1, 0);
    grid->addWidget(g.login, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль")), 1, 2);
    grid->addWidget(g.password, 1, 3);
    grid->addWidget(g.test, 0, 4, 2, 1);
    // Captured by value because g ends with this method. The copy holds the same widget pointers,
    // so a later click reads the text the fields have at that moment.
    const ConnectionGroup copy = g;
    connect(g.test, &QPushButton::clicked, this, [this, copy] { TestDBLink(copy); });
    return g;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    common::ApplyThemeColors(this, 0);
    // Show and activation both lead here, and whichever comes first does the initial load.
    FormActivate();
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TForm1::FormActivate()
{
    if (m_activated)
        return;
    // Set before the load, which can run a nested event loop for a hint or a message box; an
    // activation arriving meanwhile would otherwise load again.
    m_activated = true;
    // The file name is appended directly, so this relies on the folder ending with a separator.
    fneQuorvelIni->setText(platform::appFolder() + QStringLiteral("Quorvel.ini"));
    LoadCustomDBConnectionDataFromINI();
}

// Reads the file named in the path field into the groups. When the file is missing or the load
// throws, the method returns early, and the fields, m_loaded and QuorvelIni keep the values of the
// last successful load.
void TForm1::LoadCustomDBConnectionDataFromINI()
{
    const QString file = fneQuorvelIni->text();
    if (!QFileInfo::exists(file)) {
        // The gaps count from the field's top-left corner: with the field at (400, 200) on the
        // screen, the hint appears at (425, 175). The call blocks for the two seconds it is shown.
        common::ForceShowHint(QStringLiteral("Укажите файл Quorvel.ini — в текущей папке он не найден"),
                              fneQuorvelIni, 25, -25, 2000);
        return;
    }
    try {
        // Problems reported during the load only beep and the load goes on; an exception ends it
        // with a message.
        m_loaded = LoadConnectionSettings(file, [](const QString &) { QApplication::beep(); });
    } catch (const std::exception &e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
        return;
    }
    QuorvelIni = file;
    const common::DBConnectParams &p = m_loaded.params;
    // Each array is in the order database, login, password, which the loop below relies on by
    // index.
    const QList<std::pair<const ConnectionGroup *, std::array<QString, 3>>> values{
        {&Local, {p.LocalDatabase, p.LocalLogin, p.LocalPassword}},
        {&Server, {p.ServerDatabase, p.ServerLogin, p.ServerPassword}},
        {&ModBus, {p.ModBusDatabase, p.ModBusLogin, p.ModBusPassword}},
        {&Mms, {p.MMSDatabase, p.MMSLogin, p.MMSPassword}},
        {&Ririzi, {p.RiriziDatabase, p.RiriziLogin, p.RiriziPassword}},
    };
    for (const auto &[group, v] : values) {
        group->database->setText(v[0]);
        group->login->setText(v[1]);
        group->password->setText(v[2]);
    }
}

common::DBConnectParams TForm1::edited() const
{
    // Starts from the loaded values, so settings without a field read here pass through unchanged.
    common::DBConnectParams p = m_loaded.params;
    p.LocalDatabase = Local.database->text();
    p.LocalLogin = Local.login->text();
    p.LocalPassword = Local.password->text();
    p.ServerDatabase = Server.database->text();
    p.ServerLogin = Server.login->text();
    p.ServerPassword = Server.password->text();
    p.ModBusDatabase = ModBus.database->text();
    p.ModBusLogin = ModBus.login->text();
    p.ModBusPassword = ModBus.password->text();
    // Taken straight from the server field, so the result does not depend on what the MMS field
    // shows.
    p.MMSDatabase = Server.database->text();
    p.MMSLogin = Mms.login->text();
    p.MMSPassword = Mms.password->text();
    return p;
}

bool TForm1::SaveCustomDBConnectionDataToINI()
{
    const QString file = fneQuorvelIni->text();
    if (!QFileInfo::exists(file)) {
        common::MessageDlgCenter(QStringLiteral("Файл не найден: ") + file, common::MsgDlgType::Warning,
                                 QMessageBox::Ok);
        return false;
    }
    // Writes to the file last loaded, since m_loaded describes that one; the path in the field is
    // used only when no load has succeeded yet. The final true adds the MMS keys.
    return SaveConnectionSettings(QuorvelIni.isEmpty() ? file : QuorvelIni, edited(), m_loaded,
                                  [this](const QString &message) {
                                      QMessageBox::information(this, windowTitle(), message);
                                  },
                                  true);
}

void TForm1::TestDBLink(const ConnectionGroup &group)
{
    bool ok = false;
    try {
        // The qualifier is needed: inside the class, the plain name finds the member function and
        // hides the free one.
        ok = dbparams::TestDBLink(group.database->text(), group.login->text(), group.password->text());
    } catch (...) {
        // An exception of any type counts as a failed test, so it cannot escape from the button's
        // click handler.
        ok = false;
    }
    QMessageBox::information(this, windowTitle(), ok ? QStringLiteral("Успешно!") : QStringLiteral("Ошибка!"));
}

void TForm1::btn1Click()
{
    // This is a top-level window, so its geometry is in screen coordinates, as the dialog's move()
    // expects. A window of 560x430 at (100, 100) has its centre at (379, 314); a dialog of
    // 400x300, with its centre at (199, 149), goes to (180, 165).
    DBInfoForm->move(geometry().center() - DBInfoForm->rect().center());
    // Blocks until the dialog is closed, which only hides it, so the same instance serves the next
    // click.
    DBInfoForm->exec();
}

void TForm1::btn2Click()
{
    SaveCustomDBConnectionDataToINI();
    // With no file at that path, the window stays open and no notice is sent.
    if (!QFileInfo::exists(fneQuorvelIni->text()))
        return;
    NotifySettingsSaved();
    close();
}

}  // namespace quorvel::dbparams::gui
