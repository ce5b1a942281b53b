/*
 * Runs the topology property editor and its pick dialogs against a test database and checks what
 * their cells, buttons and message boxes show. The editor tests insert rows first, call
 * dm->OpenAll(), set the session's creation flags where a new object is wanted, and only then ask
 * for an editor. Modal boxes are answered by handlers queued in ModalDriver before the call that
 * opens the box, since that call does not return until the box is closed. Results of a group apply
 * are read back by a query, not from the editor. The session singleton is shared by the tests, so
 * the fixture resets it and deletes the editors left open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "common/FirebirdUtils.h"
#include "common/gui/ValueListEditor.h"
#include "platform/MessageBus.h"
#include "support/ErrorText.h"
#include "support/ModalDriver.h"
#include "support/TemplateDatabase.h"
#include "topology/DataMod.h"
#include "topology/TopologyObjects.h"
#include "topology/gui/ObjectPropsEditor.h"
#include "topology/gui/PickDialogs.h"
#include "topology/TopologyFixture.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

// Shared fixture: a fresh session per test, the pick dialogs hooked to the data module, and two
// helpers for looking into a value list.
class PropsEditorTest : public TopologyDbTest {
protected:
  void SetUp() override
  {
    TopologyDbTest::SetUp();
    // The session is a singleton that outlives a test, so creation flags set by one test would
    // otherwise choose the layouts of the next.
    TTopologySession::Instance() = TTopologySession();
    InstallTopologyPickDialogs(*dm);
  }
  void TearDown() override
  {
    // The loop walks a copy of the window list, so an editor that alters the session's list on
    // destruction cannot break the iteration. The cast yields null for a window of another class,
    // and deleting null does nothing. This comes before the base TearDown because the editors were
    // opened on *dm.
    for (TSessionWindow *w : std::vector<TSessionWindow *>(TTopologySession::Instance().Windows()))
      delete dynamic_cast<TObjectPropsEditorForm *>(w);
    TopologyDbTest::TearDown();
  }
  static QStringList keys(const common::TValueListEditor *list)
  {
    QStringList k;
    // Value list rows count from 1, so RowCount() itself is the last valid row.
    for (int r = 1; r <= list->RowCount(); ++r)
      k << list->Keys(r);
    return k;
  }
  static const common::TItemProp &props(const common::TValueListEditor *list, const QString &key)
  {
    int row = 0;
    // An ASSERT cannot be used in a function that returns a value, so a missing key is only
    // recorded as a failure and the call still goes on to ItemProps.
    EXPECT_TRUE(list->FindRow(key, row)) << key.toStdString();
    return list->ItemProps(row);
  }
};

}  // namespace

// Stored objects: one editor per object (devices by their numbers), the kind's cells and start values.
TEST_F(PropsEditorTest, OpeningStoredObjects)
{
  // Device 11 has an access level and device 12 has none. Device 555 is the MMS one, and channel 4
  // below refers to it by that number.
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL) values (11, 'EK270', 'm')");
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE) values (12, 'EK270')");
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE, INITPARAMS, RINT2) values (555, 'FC1', '10.0.0.5', 102)");
  exec("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  exec("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, NAME) values (4, 1, 'TCP/IP', 555, 'K')");
  dm->OpenAll();

  auto *first = EditTopologyObject(*dm, TOT_DEVICE, "EK270", 11);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "Прибор: EK270 № 11");
  // Asking again for the same number hands back the same window, so one object cannot be edited in
  // two places.
  EXPECT_EQ(EditTopologyObject(*dm, TOT_DEVICE, "EK270", 11), first);
  // Another record is made current before number 12 is asked for. The type name equals that of
  // device 11, so the number alone must tell the two editors apart.
  dm->mtDevices.SetRecNo(1);
  auto *second = EditTopologyObject(*dm, TOT_DEVICE, "EK270", 12);
  EXPECT_NE(second, first);
  // The stored letter 'm' is shown as a word that the pick list below does not offer: a value
  // already stored may lie outside the choices given to the user.
  EXPECT_EQ(first->vleObject->Values("Уровень доступа"), "производитель");
  EXPECT_EQ(props(first->vleObject, "Уровень доступа").PickList, (QStringList{"поставщик", "потребитель"}));
  // The number identifies a stored device and is locked here; in the editor of a new device the
  // same cell is open.
  EXPECT_TRUE(props(first->vleObject, "Серийный №").ReadOnly);
  EXPECT_FALSE(first->btnApply->isEnabled());

  auto *mms = EditTopologyObject(*dm, TOT_DEVICE_MMS, "FC1", 555);
  EXPECT_EQ(mms->vleObject->RowCount(), 10);
  EXPECT_EQ(mms->vleObject->Values("IP-адрес"), "10.0.0.5");
  EXPECT_TRUE(props(mms->vleObject, "IP-адрес").PickList.isEmpty());
  EXPECT_EQ(props(mms->vleObject, "IP-адрес").EditMask, "!099.099.099.099;1;_");
  EXPECT_EQ(props(mms->vleObject, "Тип").PickList, (QStringList{"FC1", "QSonic"}));

  auto *channel = EditTopologyObject(*dm, TOT_COMM_CHANNEL, "K", 4);
  // The cell text is put together from the type and number of the device the channel points to:
  // 'FC1' and 555 give "FC1 №555". Saving a channel takes the same form of text.
  EXPECT_EQ(channel->vleObject->Values("Прибор"), "FC1 №555");
  EXPECT_EQ(props(channel->vleObject, "Тип канала").PickList, (QStringList{"безмодемный", "TCP/IP"}));
  EXPECT_TRUE(props(channel->vleObject, "IP-адрес").PickList.isEmpty());

  // A clone starts from the source's values but with an empty serial number, because a device
  // number that is already taken is refused on save. Its DBObjectID of -1 marks it as not stored
  // yet.
  auto *clone = CloneTopologyObject(*dm, TOT_DEVICE_MMS, "FC1", 555);
  EXPECT_EQ(clone->windowTitle(), "{КЛОН ОБЪЕКТА} (Прибор MMS: FC1 № 555)");
  EXPECT_EQ(clone->vleObject->Values("Серийный №"), "");
  EXPECT_EQ(clone->_ParentDBObject()->DBObjectID, -1);

  testsupport::ModalDriver driver;
  // The answer is queued before the call that raises the box; this object type has no editor, so
  // the user gets a message and the caller a null pointer.
  driver.then(driver.message(QMessageBox::Ok));
  EXPECT_EQ(EditTopologyObject(*dm, TOT_GROUP_DEVICE, "EK270", 11), nullptr);
  // Bad arguments, unlike the case above, end in an error whose text names the argument. The
  // smallest accepted ID is 1, so 0 is refused.
  EXPECT_EQ(testsupport::ErrorText([&] { EditTopologyObject(*dm, "", "x", 1); }), "aObjType=EmptyStr");
  EXPECT_EQ(testsupport::ErrorText([&] { EditTopologyObject(*dm, TOT_MODEM, "x", 0); }), "aObjID<1");
}

// New objects: the kinds' layouts and start values, one unsaved editor per kind.
TEST_F(PropsEditorTest, NewObjects)
{
  exec("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  dm->OpenAll();
  TTopologySession &s = TTopologySession::Instance();
  // The flag has to be set before the editor is created, for this is how the session learns that a
  // master object is being made.
  s.CreatingMasterObject = true;
  auto *device = CreateTopologyObject(*dm, TOT_DEVICE);
  // The unsaved device editor is reused: a second request gives the same window and not another
  // blank one.
  EXPECT_EQ(CreateTopologyObject(*dm, TOT_DEVICE), device);
  EXPECT_FALSE(props(device->vleObject, "Серийный №").ReadOnly);
  // isVisibleTo tells whether the button would show if the form did, so the form itself need not
  // be on screen.
  EXPECT_TRUE(device->btnImportCorrector->isVisibleTo(device));
  EXPECT_EQ(props(device->vleObject, "Периодичность опроса, [ч]").EditMask, "9999");

  auto *mms = CreateTopologyObject(*dm, TOT_DEVICE_MMS);
  EXPECT_EQ(mms->vleObject->RowCount(), 10);
  EXPECT_EQ(mms->vleObject->Values("Порт"), "102");
  EXPECT_EQ(mms->vleObject->Values("Считываемые архивы"), "1;2;3;4;5;6");

  auto *modem = CreateTopologyObject(*dm, TOT_MODEM);
  EXPECT_EQ(modem->windowTitle(), "Модем: НОВЫЙ МОДЕМ");
  EXPECT_EQ(modem->vleObject->Values("SMS delete"), "+cmgd=|1,1");
  // The ID is locked even for a new modem because saving assigns it; the name remains free to
  // type.
  EXPECT_TRUE(props(modem->vleObject, "ID").ReadOnly);
  EXPECT_FALSE(props(modem->vleObject, "Название").ReadOnly);

  s.CreatingMasterObject = false;
  // The detail flags choose the channel layout: with CreatingMMSDetail the editor has the seven
  // rows listed below, without it nine.
  s.CreatingDetailObject = s.CreatingMMSDetail = true;
  auto *mmsChannel = CreateTopologyObject(*dm, TOT_COMM_CHANNEL);
  EXPECT_EQ(keys(mmsChannel->vleObject),
            (QStringList{"ID", "Сервер связи", "Название", "Тип канала", "Прибор", "Порт", "IP-адрес"}));
  EXPECT_EQ(mmsChannel->vleObject->Values("Тип канала"), "безмодемный");
  EXPECT_EQ(mmsChannel->vleObject->Values("IP-адрес"), "0.0.0.0");
  // The server cell is filled in beforehand with S1, the one server in the table.
  EXPECT_EQ(mmsChannel->vleObject->Values("Сервер связи"), "S1");
  EXPECT_EQ(props(mmsChannel->vleObject, "Порт").EditMask, "99999");
  int port = 0;
  ASSERT_TRUE(mmsChannel->vleObject->FindRow("Порт", port));
  // KeyFilter decides on a single typed key for the given row: a port takes "7" and refuses "a".
  EXPECT_FALSE(mmsChannel->vleObject->KeyFilter(port, "", "a"));
  EXPECT_TRUE(mmsChannel->vleObject->KeyFilter(port, "", "7"));
  // An unsaved editor is reused for its kind, so this one must go before the plain channel is
  // requested; otherwise the request could return the MMS layout.
  delete mmsChannel;
  s.CreatingMMSDetail = false;
  auto *plain = CreateTopologyObject(*dm, TOT_COMM_CHANNEL);
  EXPECT_EQ(plain->vleObject->RowCount(), 9);
  EXPECT_EQ(plain->vleObject->Values("Тип канала"), "модемный");
  EXPECT_EQ(plain->vleObject->Values("Настройки порта"), "19200,N,8,1");
}

// Typing, erasing, the archive list following a new type, change tracking.
TEST_F(PropsEditorTest, EditingCells)
{
  exec("insert into X_MODEM (ID, NAME) values (3, 'Siemens MC35i')");
  dm->OpenAll();
  TTopologySession::Instance().CreatingMasterObject = true;
  auto *device = CreateTopologyObject(*dm, TOT_DEVICE);
  common::TValueListEditor *vle = device->vleObject;
  int row = 0;
  // Looks up the row by its caption and asks the filter about one key. It writes to the shared
  // variable row, so the steps further down look up their row again before using it.
  const auto accepts = [&](const char *caption, const char *key) {
    EXPECT_TRUE(vle->FindRow(caption, row));
    return vle->KeyFilter(row, "", key);
  };
  EXPECT_FALSE(accepts("Серийный №", "x"));
  EXPECT_TRUE(accepts("Телефон модема у прибора", "+"));
  EXPECT_FALSE(accepts("Телефон модема у прибора", "-"));
  // The access code takes "f" but not "g", which is the boundary of the hexadecimal digits.
  EXPECT_TRUE(accepts("Код доступа", "f"));
  EXPECT_FALSE(accepts("Код доступа", "g"));

  // Entering the lists must not count as an edit by itself; the changed flag is checked before the
  // first real change and again after it.
  device->EnterValueLists();
  EXPECT_FALSE(device->_ParentDBObject()->IsObjectChanged);
  ASSERT_TRUE(vle->FindRow("Тип", row));
  // The test stores no archive names for this type, so the archive cell falls back to "0", the
  // same text the archive dialog gives when nothing is ticked.
  vle->SetValueOfRow(row, "NOARCH");
  EXPECT_EQ(vle->Values("Считываемые архивы"), "0");
  EXPECT_TRUE(device->_ParentDBObject()->IsObjectChanged);
  EXPECT_TRUE(device->btnApply->isEnabled());

  ASSERT_TRUE(vle->FindRow("Модем", row));
  vle->SetValueOfRow(row, "Siemens MC35i");
  // FindRow counts rows from 1 while setCurrentCell counts them from 0, hence row - 1 for the same
  // cell.
  vle->setCurrentCell(row - 1, 1);
  EXPECT_TRUE(device->_IsSelectedSpecialField());
  device->EraseSelectedSpecialField();
  EXPECT_EQ(vle->ValueOfRow(row), "");
  vle->setCurrentCell(0, 1);  // "Тип": not erasable
  EXPECT_FALSE(device->_IsSelectedSpecialField());
}

// Group attributes go to every member in one transaction; "{··}" leaves the members' own values; the
// scheduler is woken when the group's polling texts changed.
TEST_F(PropsEditorTest, ApplyToGroup)
{
  // The members differ in FREQUENCY (2 and 6) and agree in LIVE, so the group shows the mixed
  // marker for the first and can later prove that it was left alone.
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE, FREQUENCY, LIVE) values (21, 'EK270', 2, 'Y')");
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE, FREQUENCY, LIVE) values (22, 'EK270', 6, 'Y')");
  exec("insert into X_GROUP (ID, NAME, MESSAGE) values (1, 'G', '')");
  exec("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (1, 21)");
  exec("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (1, 22)");
  dm->OpenAll();
  auto *group = EditTopologyObject(*dm, TOT_DEVICE_GROUP, "G", 1);
  common::TValueListEditor *attrs = group->vleDeviceAttributes;
  EXPECT_EQ(attrs->Values("Периодичность опроса, [ч]"), kMixedValue);
  group->EnterValueLists();
  // Two attributes are changed and the frequency keeps its mixed marker, so the apply has to write
  // LIVE and the time slot only.
  attrs->SetValues("Сбор данных включён", "Нет");
  attrs->SetValues("Начало временного окна", "03:15");
  EXPECT_TRUE(group->btnApplyToGroup->isEnabled());

  // The window with the scheduler's class must exist before the apply, or the wake-up message
  // would have no receiver. The spy counts what arrives.
  platform::BusWindow scheduler(kSchedulerWindowClass, "Планировщик");
  QSignalSpy spy(&scheduler, &platform::BusWindow::messageReceived);
  testsupport::ModalDriver driver;
  driver.then(driver.message(QMessageBox::Yes));
  ASSERT_TRUE(group->btnApplyToGroupClick());
  // Reads one column straight from X_DEVICE, so the checks see what was written and not what the
  // editor holds. The column name is put into the SQL text because it cannot be a bound parameter;
  // the number is bound.
  const auto value = [&](const char *column, int devnum) {
    return common::GetQueryAloneFieldValue(fb, QString("select %1 from X_DEVICE where DEVNUM = :p1").arg(column), devnum,
                                           QVariant());
  };
  EXPECT_EQ(value("LIVE", 21).toString().trimmed(), "N");
  EXPECT_EQ(value("LIVE", 22).toString().trimmed(), "N");
  EXPECT_EQ(value("FREQUENCY", 21).toInt(), 2);
  EXPECT_EQ(value("FREQUENCY", 22).toInt(), 6);
  // The column is read as a date with time, and only the time typed as "03:15" is compared.
  EXPECT_EQ(value("TIMESLOTSTART", 22).toDateTime().time(), QTime(3, 15));
  // QSignalSpy::wait reports only signals that come during the wait, so this relies on the message
  // being delivered by the event loop after the click handler has returned.
  EXPECT_TRUE(spy.wait(5000));
  EXPECT_FALSE(group->btnApplyToGroup->isEnabled());

  // A failing member write leaves every member as it was.
  attrs->SetValues("Настройки интерфейса", QString(40, 'x'));
  // Two boxes are expected, the confirmation and then the error. LIVE is changed along with the
  // overlong text: had one member's write survived the failure, it would read "Y" and not the "N"
  // of the first apply.
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message(QMessageBox::Ok));
  attrs->SetValues("Сбор данных включён", "Да");
  EXPECT_FALSE(group->btnApplyToGroupClick());
  EXPECT_EQ(value("LIVE", 21).toString().trimmed(), "N");
}

// Archive ticks and the device pick lists.
TEST_F(PropsEditorTest, PickDialogs)
{
  // The IDs run from 900 to 906, one for each archive number in the list below.
  int id = 900;
  for (int n : {1, 2, 3, 4, 5, 7, 16})
    exec("insert into ARCHIVE_NAMES (ID, DEVICE_TYPE, ARCHIVE_NUMBER, ARCHIVE_NAME) values (:p1, 'TSTX', :p2, 'архив')",
         QVariantList{id++, n});
  {
    // Blanks and empty parts of the incoming text are ignored: " ;2;3; " ticks 2 and 3.
    TfrmSelectArchives dialog(*dm, "TSTX", " ;2;3; ");
    EXPECT_EQ(dialog.SelectedArchivesText(), "2;3");
    dialog.SetArchiveTicked(2, false);
    dialog.SetArchiveTicked(3, false);
    // Ticked in the order 7, 1, 3, the text still comes out ascending as "1;3;7".
    for (int n : {7, 1, 3})
      dialog.SetArchiveTicked(n, true);
    EXPECT_EQ(dialog.SelectedArchivesText(), "1;3;7");
  }
  // The dialog is gone with its scope, and the archive name table it used must be left empty.
  EXPECT_EQ(dm->mtArchiveNames.RecordCount(), 0);
  {
    // The type has no archive names, so the "1" passed in has nothing to tick. Accepting is then
    // refused with a warning, and the text for an empty choice is "0".
    TfrmSelectArchives empty(*dm, "NOSUCH", "1");
    testsupport::ModalDriver driver;
    driver.then(driver.message(QMessageBox::Ok));
    empty.done(QDialog::Accepted);
    EXPECT_NE(empty.result(), QDialog::Accepted);
    // The driver notes each box as title, a bar and then the text.
    EXPECT_EQ(driver.boxes, (QStringList{"Предупреждение|Выберите хотя бы один архив!"}));
    EXPECT_EQ(empty.SelectedArchivesText(), "0");
  }

  exec("insert into CUST (CUSTNUM, NAME) values (1, 'Потребитель 1')");
  exec("insert into DEVICES (DEVNUM, TYPE, CUSTNUM) values (31, 'EK270', 1)");
  exec("insert into DEVICES (DEVNUM, TYPE, CUSTNUM) values (32, 'EK260', 1)");
  // Device 32 is already in X_DEVICE, so of the two rows in DEVICES the dialog may offer only
  // device 31.
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE) values (32, 'EK260')");
  testsupport::ModalDriver driver;
  // The handler receives the modal dialog itself and stands in for the user by emitting the grid's
  // double click on the first row.
  driver.then([](QWidget *w) {
    auto *dialog = qobject_cast<TfImportCorrector *>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Data().RecordCount(), 1);
    emit dialog->Grid()->doubleClicked(dialog->Data().index(0, 0));
  });
  QVariant picked;
  ASSERT_TRUE(PickCorrector_From_DEVICES(*dm, picked));
  // The pick comes back as a list of type, number as text, and customer name.
  EXPECT_EQ(picked.toList(), (QVariantList{"EK270", "31", "Потребитель 1"}));
}
