// Menu commands of the reader's main window that are more than a line, and the programs it starts.
#include "reader/gui/FormReadOut.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include "common/AtpLibrary.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "common/ConnectParams.h"
#include "common/FirebirdDatabase.h"
#include "common/IniFile.h"
#include "common/ServerLogin.h"
#include "common/QuorvelIni.h"
#include "common/gui/HelpFile.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"
#include "reader/ConnectOptions.h"
#include "reader/EditableObjects.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/FrameQuorvelADP.h"
#include "reader/gui/ReaderEditing.h"
#include "readout/ReadoutContext.h"

namespace quorvel::reader {

using common::MsgDlgType;
using common::TPanelSlidingVmd;
using common::TPanelSlidingVmdForMouse;

namespace {

// Object names of the top bar entries that are locked together while one of their commands runs; a
// name that panel() does not find is skipped.
const char *const kTopBarEntries[] = {"pnlsldngvmdfrmsReadBusChanel", "pnlsldngvmdfrmsDevices",
                                      "pnlsldngvmdfrmsCreateNewDevice", "pnlsldngvmdfrmsAnalizDan",
                                      "pnlsldngvmdfrmsNodeReport1"};

}  // namespace

void TFormReadOut::setTopBarEntriesEnabled(bool enabled)
{
  for (const char *name : kTopBarEntries)
    if (QWidget *w = panel(QLatin1String(name)))
      w->setEnabled(enabled);
}

void TFormReadOut::openTreeIfFolded()
{
  if (!pnlsldngvmd_Slide->CollapseOrExpandPanel())
    pnlMainMenuFileClick();
}

// The program is looked up in the application folder, not in the current directory. A failed start
// puts its reason in the status bar, and the false returned lets a caller add a message of its
// own, as pnlTuneMdTlmClick() does.
bool TFormReadOut::launchProgram(const QString &file, const QStringList &arguments, const QString &workingFolder)
{
  platform::LaunchRequest request;
  request.program = QDir(platform::appFolder()).filePath(file);
  request.arguments = arguments;
  request.workingDirectory = workingFolder;
  QString error;
  if (platform::startProgram(request, nullptr, &error))
    return true;
  setStatusText(error);
  return false;
}

void TFormReadOut::openHelpFile(const QString &fileName)
{
  common::OpenHelpFile(this, fileName);
}

namespace {

// The maker's web address in the status bar: red while pressed, purple once released, opened on a click.
class WebLink : public QObject {
public:
  using QObject::QObject;
  // Returns false in every case, so the label still handles the events itself. The label's text is
  // used as the address to open, so the text must stay a complete URL.
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label)
      return false;
    if (event->type() == QEvent::MouseButtonPress) {
      colour(label, Qt::red);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      colour(label, QColor(128, 0, 128));
      platform::openWithDesktop(QUrl(label->text()));
    }
    return false;
  }

private:
  // Changes one role in a copy of the label's palette, leaving its other colours as they were.
  static void colour(QLabel *label, const QColor &c)
  {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
  }
};

}  // namespace

// Has to run after the panels and the settings page exist: the panels are used without a check,
// and without the page its callbacks stay unset, leaving its save and back actions with nothing to
// call in the window.
void TFormReadOut::setUpMenuCommands()
{
  lblInfo2->setText(common::QuorvelSiteAddress());
  lblInfo2->setCursor(Qt::PointingHandCursor);
  // The filter is a child of the label it watches, so it is deleted with it.
  lblInfo2->installEventFilter(new WebLink(lblInfo2));
  panel(QStringLiteral("pnlsldngvmdfrmsReadBusChanel"))->setToolTip(QStringLiteral("Автоматическое добавление нового прибора"));
  connect(panel(QStringLiteral("pnlsldngvmd112")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd112Click(); });
  connect(panel(QStringLiteral("pnlsldngvmd18")), &TPanelSlidingVmd::clicked, this, [this] { pnlsldngvmd18Click(); });
  auto *frame = qobject_cast<TFrameQuorvelADP *>(frames.FrameQuorvelADP);
  if (!frame)
    return;
  frame->onSaved = [this] { SwitchToDefaultDatabase(); };
  frame->onBack = [this] { img4Click(); };
  frame->clearOpenFlags = [this] { st.clearOpenFrameFlags(); };
}

void TFormReadOut::pnlsldngvmd112Click()
{
  // The archive boxes are matched to the current device type before the options page comes up, so
  // the page does not open with the boxes of the previous device.
  ArchiveVisibleAndEnabled();
  TPanelSlidingVmdForMouse *deviceMenu = panel(QStringLiteral("pnlsldngvmdfrmsMenuDevice"));
  if (openPanel == deviceMenu)
    HideOrShowPanelVmdForMouse(deviceMenu);
  TPanelSlidingVmdForMouse *options = panel(QStringLiteral("pnlsldngvmdfrmsOptions"));
  // When the options page is already the open form there is nothing to switch, and the navigation
  // flag keeps its value.
  if (options != openForm) {
    st.FlagReversForwardButton = false;
    HideOrShowMainPanelVmdForMouse(options);
  }
}

void TFormReadOut::pnlsldngvmd18Click()
{
  // Lowered before the callback, so whatever deviceCardChangeOptions() starts already sees it
  // false.
  if (m_services.ctx)
    m_services.ctx->bPropertyOrNewDevice = false;
  if (deviceCardChangeOptions)
    deviceCardChangeOptions();
  pnlMainMenuParametersClick();
}

// Opens the database settings page and fills in the default database choice from the ini file. The
// menu entry is disabled for the duration, and each way out has to enable it again.
void TFormReadOut::pnlsldngvmd13Click()
{
  QWidget *entry = panel(QStringLiteral("pnlsldngvmdfrmspntd13"));
  entry->setEnabled(false);
  TPanelSlidingVmdForMouse *settingsMenu = panel(QStringLiteral("pnlsldngvmdfrmsMenuPrm"));
  auto closeSettingsMenu = [&] {
    if (openPanel == settingsMenu)
      pnlMainMenuParametersClick();
  };
  // Slot 3 of the open-frame flags belongs to this page, the same number openFromEntry() gets
  // below. If it is already open only the menu is closed, which keeps edits made on the page.
  if (st.arrBOpenFrame[3]) {
    closeSettingsMenu();
    entry->setEnabled(true);
    return;
  }
  openFromEntry(3, QStringLiteral("pnlsldngvmdfrmsDataBase"));
  closeSettingsMenu();
  // Only the exact value ON selects the server; a missing key reads as OFF and so means the local
  // database.
  const bool server = common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"),
                                              QStringLiteral("OFF")) == QLatin1String("ON");
  if (auto *frame = qobject_cast<TFrameQuorvelADP *>(frames.FrameQuorvelADP)) {
    frame->chkUseServerBD->show();
    frame->chkUseLocalBD->show();
    frame->chkUseServerBD->setChecked(server);
    frame->chkUseLocalBD->setChecked(!server);
    // setChecked() does not emit clicked(), so the click handler is called by hand to bring the
    // rest of the page in line with the boxes.
    frame->chkUseLocalBDClick();
    SetStandardFrameSize(frame);
    // Cleared last, so that filling in the boxes above does not count as a change made by the
    // user.
    frame->bSaveChanged = false;
  }
  // Clicks queued while the page was opening are delivered now, to an entry that is still
  // disabled, and are dropped. Enabling it before this call would let a double click run the
  // command again.
  QCoreApplication::processEvents();
  entry->setEnabled(true);
}

// Runs after the settings page has saved its keys: reads the default choice again, opens that
// database and refreshes the window. A server that cannot be opened, or whose login is cancelled,
// ends in a return to the local database.
void TFormReadOut::SwitchToDefaultDatabase()
{
  if (!m_services.dm)
    return;
  common::FirebirdDatabase &db = m_services.dm->IBDatabase1;
  const bool server = common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"),
                                              QStringLiteral("OFF")) == QLatin1String("ON");
  // Records the wanted path first, then closes the connection before renaming it. An empty path
  // leaves the previous database name in place.
  auto reopen = [&](const QString &path, const QString &type) {
    st.PathAndNameDataBase = path;
    db.close();
    if (!path.isEmpty())
      db.setDatabaseName(path);
    // A cancelled server login falls back to the local database below instead of ending the program.
    return ExecActionConnectToDatabase(type, true, false);
  };
  const QString path = server ? common::QuorvelServerDBFileName() : common::QuorvelLocalDBFileName();
  // The path already in use is the wanted one, so the connection is neither closed nor asked to
  // log in again.
  if (path == st.PathAndNameDataBase)
    return;
  const QString type = server ? common::kStorageServerFB : common::kStorageLocalFB;
  // A server login that was cancelled leaves the reader on another database: that is no switch.
  const bool switched = reopen(path, type) && common::Quorvel_DBStorageType(db.databaseName()) == type &&
                        (!server || (m_services.login && m_services.login->CurrentSequrityUser != common::kLoginCancelled));
  // A local choice has no further fallback, so it ends here whatever reopen() returned. Example:
  // server wanted and login cancelled gives switched false and server true, so this block is
  // skipped and the local database is opened below. The name recorded is the one the connection
  // really holds.
  if (switched || !server) {
    pnlDatabaseUpdateClick();
    st.PathAndNameDataBase = db.databaseName();
    return;
  }
  // The server login was refused or cancelled: back to the local database.
  if (auto *frame = qobject_cast<TFrameQuorvelADP *>(frames.FrameQuorvelADP)) {
    // The page must show what is actually in use, so its choice is moved to local too; the handler
    // is called by hand because setChecked() does not emit clicked().
    frame->chkUseLocalBD->setChecked(true);
    frame->chkUseLocalBDClick();
  }
  st.gbDBWasClose = false;
  if (reopen(common::QuorvelLocalDBFileName(), common::kStorageLocalFB))
    pnlDatabaseUpdateClick();
}

// Starts a report for the current device unless the device lies in a service folder or the tree is
// indexed by consumer; those two cases end in a message. The top bar stays locked throughout,
// since the message boxes run their own event loops.
void TFormReadOut::pnlsldngvmdfrmsNodeReport1Click()
{
  setTopBarEntriesEnabled(false);
  if (!st.arrBOpenFrame[2]) {
    st.clearOpenFrameFlags();
    st.arrBOpenFrame[2] = true;
    // A device filed in a service folder (directly or below one) has no customer to report on.
    bool inServiceFolder = false;
    if (m_services.dm && m_services.dm->IBDatabase1.connected()) {
      try {
        // Returns the kind of the device's own folder and of the folder above it. The LEFT JOIN
        // keeps the row when there is no parent; its kind is then null, reads as an empty string
        // and matches nothing.
        const auto rows = common::gastreedb::rows(
            m_services.dm->IBDatabase1,
            QStringLiteral("SELECT c.Kind, p.Kind FROM Devices d JOIN Cust c ON c.CustNum = d.CustNum "
                           "LEFT JOIN Cust p ON p.CustNum = c.ParentCust WHERE d.DevNum = :p1"),
            {st.NumberDevice});
        static const QStringList kServiceKinds{"unsorted", "processed", "imported"};
        for (const auto &r : rows)
          inServiceFolder = inServiceFolder || kServiceKinds.contains(r.value(0).toString().trimmed()) ||
                            kServiceKinds.contains(r.value(1).toString().trimmed());
      } catch (const std::exception &e) {
        // A failed query is only noted in the status bar; the test by name below still decides.
        setStatusText(common::gasTreeErrorText(e));
      }
    }
    // Second test, on the folder names in the current node's text. It also works without a
    // connection, and a hit in either test is enough to refuse the report.
    for (const char *folder : {"Неразобранные", "Обработанные", "Импортированные"})
      inServiceFolder = inServiceFolder || st.nameQS.contains(QString::fromUtf8(folder));
    if (inServiceFolder) {
      // The report was not opened, so its flag is taken back; with slot 2 left set, the next click
      // would skip the whole block.
      st.clearOpenFrameFlags();
      common::MessageDlgCenter(QStringLiteral("Для создания отчета подчините узел потребителю.\n\r      (Узел / "
                                              "Подчинить или Подчинить новому)."),
                               MsgDlgType::Information, QMessageBox::Ok);
      openTreeIfFolded();
    } else if (common::Quorvel_INIRead(QStringLiteral("TreeViewIndex"), QStringLiteral("IndexType"), QString()) ==
               QLatin1String("Consumer")) {
      common::MessageDlgCenter(QStringLiteral("Выберите прибор для создания отчёта!"), MsgDlgType::Information,
                               QMessageBox::Ok);
    } else if (deviceCardReport) {
      deviceCardReport();
    }
  }
  // Lets clicks that piled up meanwhile fall on entries that are still disabled, before the bar is
  // unlocked.
  QCoreApplication::processEvents();
  setTopBarEntriesEnabled(true);
}

// Either sign is enough: a communication object that exists, or the busy flag of the read-out
// context.
bool TFormReadOut::ReadOutRunning() const
{
  return st.CommClass || (m_services.ctx && m_services.ctx->gbo_Busy);
}

void TFormReadOut::RefreshComPortPickList()
{
  QString pickList;
  if (editing && editing->FrameEditingConnectionOptions)
    editing->FrameEditingConnectionOptions->CreatePortSettings(pickList);
  // Cuts the last character of the list built by CreatePortSettings(). Without an editing frame
  // the string is empty; left(-1) returns it whole, so the pick list simply becomes empty.
  st._PICKLIST_COMPORT = pickList.left(pickList.size() - 1);
}

// Shows the dialog for adding a device found on the line. Refused while a read-out is running;
// otherwise the port list is rebuilt, the dialog is prepared with it, and it is shown modally.
void TFormReadOut::pnlsldngvmdfrmsReadBusChanelClick()
{
  setTopBarEntriesEnabled(false);
  if (ReadOutRunning()) {
    common::MessageDlgCenter(kNoAddingWhileReading, MsgDlgType::Warning, QMessageBox::Ok);
    setTopBarEntriesEnabled(true);
    return;
  }
  if (m_services.ctx)
    m_services.ctx->bConnectWithDevice = true;
  // Ports come and go (adapters plugged in): the list is made again for every showing.
  RefreshComPortPickList();
  // The ini path is joined by plain concatenation, so it relies on appFolder() ending with a
  // separator.
  if (connectDialog)
    connectDialog->PrepareForMainWindow(st._PICKLIST_COMPORT, platform::appFolder() + QStringLiteral("QuorvelRDS.ini"));
  // Unlocked before the dialog opens: exec() returns only when the dialog is closed, and the
  // return for a missing dialog comes after this line as well.
  setTopBarEntriesEnabled(true);
  if (!connectDialog)
    return;
  // Only the window role of the dialog's own palette is replaced. The look is applied again at
  // each showing, after PrepareForMainWindow() and before exec().
  QPalette palette = connectDialog->palette();
  palette.setColor(QPalette::Window, common::TColorToQColor(kReaderPanelColor));
  connectDialog->setPalette(palette);
  common::SetColorTPanelReadout(connectDialog, kReaderPanelColor);
  common::DeleteQuorvelRBevelEdgesReadout(connectDialog);
  connectDialog->exec();
}

void TFormReadOut::pnlsldngvmdfrmsAnalizDanClick()
{
  setTopBarEntriesEnabled(false);
  launchProgram(QStringLiteral("Quorvel"));
  setTopBarEntriesEnabled(true);
}

void TFormReadOut::actASDExecute() { launchProgram(QStringLiteral("Quorvel_DTT")); }
void TFormReadOut::actAutoasdExecute() { launchProgram(QStringLiteral("Quorvel_DTA")); }
void TFormReadOut::actReadoutVer7Execute() { launchProgram(QStringLiteral("Quorvel_RDS")); }

void TFormReadOut::pnlTuneMdTlmClick()
{
  // A failed start is reported twice, in the status bar by launchProgram() and in this box; the
  // settings menu click follows in both cases.
  if (!launchProgram(QStringLiteral("Quorvel_LUNKS"), {QStringLiteral("/-kds")}, platform::appFolder()))
    QMessageBox::warning(nullptr, windowTitle(),
                         QStringLiteral("Не удалось запустить программу \"Конфмгурирование Келмо\"!"));
  pnlMainMenuParametersClick();
}

void TFormReadOut::pnlsldngvmd113Click()
{
  pnlMainMenuHelpClick();
  openHelpFile(QStringLiteral("Quorvel1000_manual.pdf"));
}

void TFormReadOut::actHelpModemTuningExecute()
{
  openHelpFile(QStringLiteral("Инструкция по настройке модемов.pdf"));
}

void TFormReadOut::pnlsldngvmd115Click()
{
  pnlMainMenuHelpClick();
  common::DoShowAbout(windowCaption());
}

// Enables the archive boxes that fit the device type; the first list is for flow 1, the second for
// flow 2. Each branch sets both lists, so no box keeps its state from the device chosen before.
void TFormReadOut::ArchiveVisibleAndEnabled()
{
  const QString frame = QStringLiteral("FrameEditingDevicesOptionsLis200");
  const QStringList flow1{"chkYNArc1", "chkYNArc2", "chkYNArc3", "chkYNArc4", "chkYNArc5", "chkYNArc7", "chkParametric"};
  const QStringList flow2{"chkYNArc21", "chkYNArc22", "chkYNArc23", "chkYNArc24",
                          "chkYNArc25", "chkYNArc27", "chkParametric2"};
  const QString &t = st.TypeDevice;
  auto set = [&](const QStringList &boxes, const std::function<bool(const QString &)> &on) {
    for (const QString &b : boxes)
      FrameControls::setEnabled(frame, b, on(b));
  };
  const auto all = [](const QString &) { return true; };
  const auto none = [](const QString &) { return false; };
  // The type is matched by substring and the first hit wins, so the order of the tests matters.
  // "BK-G4_TC" passes the first two tests and gets flow 1 without chkYNArc2 and no flow 2; an
  // empty or unknown type ends in the last branch with all of flow 1.
  if (t.contains(QLatin1String("290"))) {
    set(flow1, all);
    set(flow2, [](const QString &b) {
      // Leaves 21, 22, 23 and 27 enabled for the second flow.
      return b != QLatin1String("chkYNArc24") && b != QLatin1String("chkYNArc25") && b != QLatin1String("chkParametric2");
    });
  } else if (t.contains(QLatin1String("TC2")) || t.contains(QLatin1String("TK220")) ||
             t.contains(QStringLiteral("ОРН-TK12"))) {
    set(flow1, none);
    set(flow2, none);
  } else if (t.contains(QLatin1String("BK-G4_TC")) || t.contains(QLatin1String("BK-G6_TC"))) {
    set(flow1, [](const QString &b) { return b != QLatin1String("chkYNArc2"); });
    set(flow2, none);
  } else {
    set(flow1, all);
    set(flow2, none);
  }
}

// Fills the modem grid from the section of modem.ops named after the modem. A missing file,
// section or key gives the default beside each key. Without a read-out context the folder is
// empty, and the file is looked for relative to the current directory.
void TFormReadOut::LoadMSettings(const QString &pst_Modem)
{
  const QString folder = m_services.ctx ? m_services.ctx->gre_Settings.mst_IniFilePath : QString();
  const common::IniFile ini(QDir(folder).filePath(QStringLiteral("modem.ops")));
  // The order is the row order of the grid: RESETCMD goes to cell_1_0, DIALTIMEOUT to cell_1_2. A
  // row added here also needs the loop bound of 7 raised.
  const std::pair<const char *, const char *> rows[] = {{"RESETCMD", "E0"}, {"INITCMD", "E0"},  {"DIALTIMEOUT", "60000"},
                                                        {"CMDTIMEOUT", "500"}, {"DCD", "1"},   {"DSR", "1"},
                                                        {"CTS", "1"}};
  for (int row = 0; row < 7; ++row)
    setValue(QStringLiteral("FrameEditingDevicesOptionsLis200"), QStringLiteral("sgMSettings"),
             QStringLiteral("cell_1_%1").arg(row),
             ini.readString(pst_Modem, QLatin1String(rows[row].first), QLatin1String(rows[row].second)));
}

void TFormReadOut::LoadOptionsInTable()
{
  // The connection state is reset before the frame is looked for, so old captions are gone even
  // when there is no frame to read new ones from.
  st.FormConnect = 1;
  st.ForCreation = false;
  st.TableCaption = {};
  st.Vhod = {};
  TFrameEditingConnectionOptions *frame = editing ? editing->FrameEditingConnectionOptions.data() : nullptr;
  if (!frame)
    return;
  size_t q = 0;
  const auto lists =
      frame->pnlEditingConnectionOptions->findChildren<common::TValueListEditor *>(Qt::FindDirectChildrenOnly);
  // Only lists directly on the panel count. Each one takes a slot, also when its name holds none
  // of the words; that slot keeps its empty caption, and the captions stay aligned with the lists.
  for (common::TValueListEditor *list : lists) {
    if (q >= st.TableCaption.size())
      break;
    const QString name = list->objectName();
    for (const char *word : {"Modbus", "Modem", "MMS", "Lis200"}) {
      const qsizetype at = name.indexOf(QLatin1String(word));
      if (at < 0)
        continue;
      // The caption is the name from the word to its end: in "vleConnectLis200" the word starts at
      // 10, which gives "Lis200".
      st.TableCaption[q] = name.mid(at);
      // Preset to undefined so that a frame without a known table type creates no editable object.
      QString kind = TOT_UNDEFINED;
      frame->GetObjectTypeTable(kind);
      if (kind != TOT_UNDEFINED)
        editing->New_EditableDbObject(kind, frame);
    }
    ++q;
  }
}

// Turns the connection table into port settings in the read-out context. True means the caller may
// go on, also when there is no context or frame and nothing was set; false means the user has been
// told what was wrong.
bool TFormReadOut::btn7Click()
{
  TFrameEditingConnectionOptions *frame = editing ? editing->FrameEditingConnectionOptions.data() : nullptr;
  if (!m_services.ctx || !frame)
    return true;
  try {
    if (!st.PressButtonConnect) {
      LoadOptionsInTable();
      // Set only after the load succeeded, so a load that threw is tried again at the next press
      // and a completed one is not repeated.
      st.PressButtonConnect = true;
    }
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  const common::TValueListEditor *list = frame->vleConnectLis200;
  // A port without a number would leave the settings half changed: refused before anything is set.
  const QString port = CheckCOMPortNum(list->ValueOfRow(1).trimmed());
  if (port.isEmpty()) {
    common::MessageDlgCenter(QStringLiteral("Не правильный ввод COM-порта!"), MsgDlgType::Warning, QMessageBox::Ok);
    return false;
  }
  const QString format = list->ValueOfRow(3);
  // A format that is none of the three named ones, an empty one included, becomes 8 data bits, no
  // parity, 1 stop bit.
  const char *part = format.contains(QLatin1String("7E1"))   ? "E,7,1 "
                     : format.contains(QLatin1String("7N1")) ? "N,7,1 "
                     : format.contains(QLatin1String("8E1")) ? "E,8,1 "
                                                             : "N,8,1 ";
  comm::TSettings &s = m_services.ctx->gre_Settings;
  s.min_COM = port.toInt();
  // Row 2 goes in front of the format: "9600" with "7E1" gives "9600,E,7,1 ", the trailing blank
  // included. Both fields are set before CreateComSettings() is called.
  s.mst_Init = list->ValueOfRow(2).trimmed() + QLatin1Char(',') + QLatin1String(part);
  CreateComSettings();
  return true;
}

}  // namespace quorvel::reader
