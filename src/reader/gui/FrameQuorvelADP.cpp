/*
 * Builds the settings page for the database connections and moves their values between its edits
 * and an INI file. A change of the INI path loads that file and fills five groups of file, login
 * and password. Edits raise bSaveChanged, which btnBackClick reads to decide whether to ask about
 * saving. Saving starts from the settings kept by the last load, so a load is expected to come
 * first. Several handlers set the text of other edits and so run one another through textChanged;
 * the order of those assignments matters.
 */
#include "reader/gui/FrameQuorvelADP.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

#include "common/ConnectParams.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/MessageDlgCenter.h"
#include "dbparams/gui/DbParamsForm.h"
#include "platform/MessageBus.h"

namespace quorvel::reader {

using common::MsgDlgType;

// Builds the widgets first and connects them afterwards, so the login that makeGroup prefills does
// not count as an edit.
TFrameQuorvelADP::TFrameQuorvelADP(QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameQuorvelADP"), QStringLiteral("FrameQuorvelADP"), owner)
{
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 16, 40, 16);
  btn1 = new QPushButton(QStringLiteral("Расположение баз данных"), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  btn1->setFlat(true);
  outer->addWidget(btn1);
  auto *iniRow = new QHBoxLayout;
  auto *iniLabel = new QLabel(QStringLiteral("Файл Quorvel.ini"), this);
  iniLabel->setObjectName(QStringLiteral("lblQuorvelIni"));
  fneQuorvelIni = new QLineEdit(this);
  fneQuorvelIni->setObjectName(QStringLiteral("fneQuorvelIni"));
  iniRow->addWidget(iniLabel);
  iniRow->addWidget(fneQuorvelIni, 1);
  outer->addLayout(iniRow);

  Server = makeGroup(QStringLiteral(" Серверная БД "), QStringLiteral("Server"), "Label2");
  Modbus = makeGroup(QStringLiteral(" Modbus "), QStringLiteral("Modbus"), "Label3");
  Mms = makeGroup(QStringLiteral("MMS"), QStringLiteral("Mms"), "Label4");
  Ririzi = makeGroup(QStringLiteral("Ririzi"), QStringLiteral("Ririzi"), "Label5");
  Local = makeGroup(QStringLiteral(" Локальная БД "), QStringLiteral("Local"), "Label1");
  chkUseServerBD = new QCheckBox(QStringLiteral("Включена по умолчанию"), Server.box);
  chkUseServerBD->setObjectName(QStringLiteral("chkUseServerBD"));
  chkUseLocalBD = new QCheckBox(QStringLiteral("Включена по умолчанию"), Local.box);
  chkUseLocalBD->setObjectName(QStringLiteral("chkUseLocalBD"));
  // The cast relies on makeGroup giving each box a QGridLayout; row 3 lies below the rows
  // makeGroup fills.
  static_cast<QGridLayout *>(Server.box->layout())->addWidget(chkUseServerBD, 3, 1);
  static_cast<QGridLayout *>(Local.box->layout())->addWidget(chkUseLocalBD, 3, 1);
  for (const Group *g : {&Server, &Modbus, &Mms, &Ririzi, &Local})
    outer->addWidget(g->box);
  outer->addStretch(1);

  auto *buttons = new QHBoxLayout;
  btnSave = new QPushButton(QStringLiteral("Применить"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnBack = new QPushButton(QStringLiteral("Назад"), this);
  btnBack->setObjectName(QStringLiteral("btnBack"));
  btnHelp = new QPushButton(QStringLiteral("Справка"), this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  buttons->addStretch(1);
  for (QPushButton *b : {btnSave, btnBack, btnHelp})
    buttons->addWidget(b);
  outer->addLayout(buttons);

  connect(fneQuorvelIni, &QLineEdit::textChanged, this, [this] { fneQuorvelIniChange(); });
  // The loop walks over pointers to the frame's own Group members, so the pointers captured by the
  // lambdas stay valid as long as the frame does.
  for (const Group *g : {&Server, &Modbus, &Mms, &Ririzi, &Local}) {
    for (QLineEdit *e : {g->login, g->password})
      connect(e, &QLineEdit::textChanged, this, [this] { bSaveChanged = true; });
    QLineEdit *file = g->file;
    connect(file, &QLineEdit::textChanged, this, [this, file] { fileEdited(file); });
    const Group *group = g;
    connect(g->test, &QPushButton::clicked, this, [this, group] { TestDBLink(*group); });
  }
  connect(chkUseLocalBD, &QCheckBox::clicked, this, [this] { chkUseLocalBDClick(); });
  connect(chkUseServerBD, &QCheckBox::clicked, this, [this] { chkUseServerBDClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  // setChecked does not emit clicked, so chkUseLocalBDClick does not run here and enableSides has
  // to be called directly.
  chkUseLocalBD->setChecked(true);
  enableSides();
}

// Makes one connection box with its own grid. The suffix goes into the object names: "Modbus"
// gives grpModbus, fneModbusDBfile, leModbusLogin, leModbusPassword and btnTestModbus. The widgets
// belong to the box through Qt parentage; the returned Group merely holds pointers to them.
TFrameQuorvelADP::Group TFrameQuorvelADP::makeGroup(const QString &title, const QString &suffix, const char *labelName)
{
  Group g;
  g.box = new QGroupBox(title, this);
  g.box->setObjectName(QStringLiteral("grp") + suffix);
  auto *grid = new QGridLayout(g.box);
  g.label = new QLabel(QStringLiteral("Файл БД:"), g.box);
  g.label->setObjectName(QLatin1String(labelName));
  g.file = new QLineEdit(g.box);
  g.file->setObjectName(QStringLiteral("fne") + suffix + QStringLiteral("DBfile"));
  g.login = new QLineEdit(QStringLiteral("SYSDBA"), g.box);
  g.login->setObjectName(QStringLiteral("le") + suffix + QStringLiteral("Login"));
  g.password = new QLineEdit(g.box);
  g.password->setObjectName(QStringLiteral("le") + suffix + QStringLiteral("Password"));
  g.password->setEchoMode(QLineEdit::Password);
  g.test = new QPushButton(QStringLiteral("Тест"), g.box);
  g.test->setObjectName(QStringLiteral("btnTest") + suffix);
  grid->addWidget(g.label, 0, 0);
  grid->addWidget(g.file, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Пользователь"), g.box), 1, 0);
  grid->addWidget(g.login, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Пароль"), g.box), 1, 2);
  grid->addWidget(g.password, 1, 3);
  grid->addWidget(g.test, 0, 4);
  return g;
}

// Keeps the text in lastHint even when no tooltip can be shown, as when a path is set while the
// page is not visible. A shown tooltip stays for 2000 ms.
void TFrameQuorvelADP::hint(const QString &text, QWidget *control)
{
  lastHint = text;
  if (control && control->isVisible())
    QToolTip::showText(control->mapToGlobal(QPoint(25, -25)), text, control, {}, 2000);
}

// Loads the newly named file at once, on each change of the text. The first change also records
// the path that btnBackClick goes back to when changes are dropped; later changes raise
// bSaveChanged instead.
void TFrameQuorvelADP::fneQuorvelIniChange()
{
  LoadCustomDBConnectionDataFromINI();
  if (!iPerviiRazNotChange) {
    iPerviiRazNotChange = true;
    // Read after the load, which may have replaced the text with the path without quotes.
    stTempStingDB = fneQuorvelIni->text();
  } else {
    bSaveChanged = true;
  }
}

// Runs for the file edit of each group, on typing as well as on setText from code. The groups
// other than Local, Modbus and Server just raise the flag, with no quote removal or file check.
void TFrameQuorvelADP::fileEdited(QLineEdit *edit)
{
  bSaveChanged = true;
  if (edit != Local.file && edit != Modbus.file && edit != Server.file)
    return;
  // The server path is copied to the Mms group on each change. That setText calls this handler
  // again for Mms.file, which leaves at the test above, so the chain ends there.
  if (edit == Server.file)
    Mms.file->setText(edit->text());
  // A path pasted as "D:\db\a.fdb" with its quotes is set again without them. The nested run finds
  // no quote, does the file check and, for Server, copies the bare path to Mms; the outer run then
  // has nothing left to do.
  if (edit->text().contains(u'"')) {
    edit->setText(edit->text().remove(u'"'));  // runs this handler again
    return;
  }
  if (!common::DatabaseKeyFound(edit->text()))
    hint(QStringLiteral("Укажите файл Quorvel.FDB — в текущей папке он не найден"), edit);
}

// Reads the named INI file into m_loaded and fills the groups from it. If the file is missing or
// reading it throws, m_loaded, QuorvelIni and the group fields keep their previous values.
void TFrameQuorvelADP::LoadCustomDBConnectionDataFromINI()
{
  // Setting the bare path below fires textChanged, which leads back here; the flag keeps the file
  // from being loaded a second time.
  if (m_loading)
    return;
  // Quotes are removed before the test, because a quoted path would not be found as a file.
  const QString file = fneQuorvelIni->text().remove(u'"');
  if (!QFileInfo(file).isFile()) {
    hint(QStringLiteral("Укажите файл Quorvel.ini — в текущей папке он не найден"), fneQuorvelIni);
    return;
  }
  try {
    m_loaded = dbparams::LoadConnectionSettings(file);
  } catch (const std::exception &e) {
    QMessageBox::warning(this, window()->windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  m_loading = true;
  if (fneQuorvelIni->text() != file)
    fneQuorvelIni->setText(file);
  m_loading = false;
  QuorvelIni = file;
  const common::DBConnectParams &p = m_loaded.params;
  // Server has to come before Mms: setting Server.file copies its path into Mms.file through
  // fileEdited, and the Mms entry then puts its own loaded path back. In the reverse order the
  // server path would replace it.
  const std::pair<const Group *, std::array<QString, 3>> values[] = {
      {&Local, {p.LocalDatabase, p.LocalLogin, p.LocalPassword}},
      {&Server, {p.ServerDatabase, p.ServerLogin, p.ServerPassword}},
      {&Modbus, {p.ModBusDatabase, p.ModBusLogin, p.ModBusPassword}},
      {&Mms, {p.MMSDatabase, p.MMSLogin, p.MMSPassword}},
      {&Ririzi, {p.RiriziDatabase, p.RiriziLogin, p.RiriziPassword}},
  };
  for (const auto &[group, v] : values) {
    group->file->setText(v[0]);
    group->login->setText(v[1]);
    group->password->setText(v[2]);
  }
}

// Returns false when the INI path names no file; otherwise the result is that of
// SaveConnectionSettings, whose messages are shown in a box over this page.
bool TFrameQuorvelADP::SaveCustomDBConnectionDataToINI()
{
  const QString file = fneQuorvelIni->text();
  if (!QFileInfo(file).isFile()) {
    common::MessageDlgCenter(QStringLiteral("Файл не найден: ") + file, MsgDlgType::Warning, QMessageBox::Ok);
    return false;
  }
  // Starts from a copy of the loaded settings, so values not assigned below are passed on as they
  // were loaded.
  common::DBConnectParams p = m_loaded.params;
  p.LocalDatabase = Local.file->text();
  p.LocalLogin = Local.login->text();
  p.LocalPassword = Local.password->text();
  p.ServerDatabase = Server.file->text();
  p.ServerLogin = Server.login->text();
  p.ServerPassword = Server.password->text();
  p.ModBusDatabase = Modbus.file->text();
  p.ModBusLogin = Modbus.login->text();
  p.ModBusPassword = Modbus.password->text();
  // The path of the last successful load takes precedence; the text of the edit is used while
  // nothing has been loaded.
  return dbparams::SaveConnectionSettings(QuorvelIni.isEmpty() ? file : QuorvelIni, p, m_loaded,
                                          [this](const QString &message) {
                                            QMessageBox::information(this, window()->windowTitle(), message);
                                          });
}

// Enables either the Local or the Server fields, following chkUseLocalBD; the other groups are
// untouched. The widgets are switched one by one because disabling the whole box would also
// disable its check box, and the user could not switch back by it.
void TFrameQuorvelADP::enableSides()
{
  const bool local = chkUseLocalBD->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(Local.label), static_cast<QWidget *>(Local.file),
                     static_cast<QWidget *>(Local.login), static_cast<QWidget *>(Local.password),
                     static_cast<QWidget *>(Local.test)})
    w->setEnabled(local);
  for (QWidget *w : {static_cast<QWidget *>(Server.label), static_cast<QWidget *>(Server.file),
                     static_cast<QWidget *>(Server.login), static_cast<QWidget *>(Server.password),
                     static_cast<QWidget *>(Server.test)})
    w->setEnabled(!local);
}

// Keeps the two check boxes opposite: unticking Local ticks Server. As setChecked emits no clicked
// signal, the two click handlers do not call each other.
void TFrameQuorvelADP::chkUseLocalBDClick()
{
  chkUseServerBD->setChecked(!chkUseLocalBD->isChecked());
  enableSides();
}

void TFrameQuorvelADP::chkUseServerBDClick()
{
  chkUseLocalBD->setChecked(!chkUseServerBD->isChecked());
  enableSides();
}

// Tries the values now in the fields, saved or not. An exception counts as a failed test, so the
// user gets one of two answers.
void TFrameQuorvelADP::TestDBLink(const Group &group)
{
  bool ok = false;
  try {
    ok = dbparams::TestDBLink(group.file->text(), group.login->text(), group.password->text());
  } catch (...) {
    ok = false;
  }
  if (ok)
    common::MessageDlgCenter(QStringLiteral("Успех!"), MsgDlgType::Information, QMessageBox::Ok);
  else
    common::MessageDlgCenter(QStringLiteral("Ошибка!"), MsgDlgType::Error, QMessageBox::Ok);
}

// Checks the paths, saves the connection settings, announces them and then stores which side is
// the default. The first path that fails the check ends the method before anything is written.
void TFrameQuorvelADP::btnSaveClick()
{
  // A remote database (host:path) is no file here; a local one must exist. What is missing is told.
  const std::pair<QString, bool> needed[] = {{fneQuorvelIni->text(), false},
                                             {Local.file->text(), true},
                                             {Server.file->text(), true}};
  // The flag in each pair picks the check: true asks DatabaseKeyFound, false wants an existing
  // file. Both databases are checked, whichever side is ticked.
  for (const auto &[path, database] : needed) {
    if (database ? !common::DatabaseKeyFound(path) : !QFileInfo(path).isFile()) {
      common::MessageDlgCenter(QStringLiteral("Файл не найден: ") + path, MsgDlgType::Warning, QMessageBox::Ok);
      return;
    }
  }
  if (!SaveCustomDBConnectionDataToINI())
    return;
  // Reached after a successful save, so the current path becomes the one to return to and the page
  // counts as unchanged.
  stTempStingDB = fneQuorvelIni->text();
  bSaveChanged = false;
  platform::postToBusClass(dbparams::kAnalysisWindowClass, dbparams::kSettingsSavedMessage);
  // A hidden Local box counts as local. With the box shown and unticked, local is false and
  // UseServerDBAsDefault is written as ON.
  const bool local = chkUseLocalBD->isChecked() || chkUseLocalBD->isHidden();
  try {
    common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"),
                             local ? QStringLiteral("OFF") : QStringLiteral("ON"));
  } catch (const common::IniError &e) {
    // A failure here costs just the default-side setting: the connections are already saved, so
    // the method goes on to onSaved.
    common::MessageDlgCenter(common::SettingsNotSavedText(e.message()), MsgDlgType::Warning, QMessageBox::Ok);
  }
  if (onSaved)
    onSaved();
}

// Leaves the page, asking first if something was edited. Answering No restores the recorded path
// and the values stored in that file; onBack is called after either answer.
void TFrameQuorvelADP::btnBackClick()
{
  if (clearOpenFlags)
    clearOpenFlags();
  if (bSaveChanged) {
    if (common::MessageDlgCenter(QStringLiteral("Были произведены изменения Сохранить?"), MsgDlgType::Warning,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      SaveCustomDBConnectionDataToINI();
      stTempStingDB = fneQuorvelIni->text();
    } else {
      fneQuorvelIni->setText(stTempStingDB);
      // Needed besides setText, which emits no signal when the path is the same as before; the
      // explicit load then restores the edited group fields.
      LoadCustomDBConnectionDataFromINI();
    }
    // Cleared last, because refilling the fields raises the flag again through their handlers.
    bSaveChanged = false;
  }
  if (onBack)
    onBack();
}

// The form is created at the first request with this frame as its parent, then reused; exec holds
// the method until the form is closed.
void TFrameQuorvelADP::btnHelpClick()
{
  if (!DBInfoForm)
    DBInfoForm = new dbparams::gui::TDBInfoForm(this);
  DBInfoForm->exec();
}

}  // namespace quorvel::reader
