/*
 * Covers deletion from the object lists of the configurator window, and two corrections made when
 * saving a device or a channel. Tests set up rows, triggers and constraints by SQL, start the
 * window, open a list, choose a row and call DeleteTopologyObject. Its flag tells whether the
 * chosen master row goes (true) or the current detail row (false). Triggers that raise an
 * exception stand for refusals by the database itself. What is left is then counted by queries,
 * and the recorded boxes show what the user was told.
 */
#include <QMdiArea>
#include <QTreeWidget>

#include "common/gui/ValueListEditor.h"
#include "topology/ConfiguratorFixture.h"
#include "topology/TopologyObjects.h"
#include "topology/gui/ObjGridForm.h"
#include "topology/gui/ObjectPropsEditor.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

// Finds the record by field value and reports it to the grid as the user's choice, which also
// brings up the detail rows. A failed ASSERT here leaves only this helper, and the calling test
// carries on.
void choose(TObjectsGridForm *grid, const char *field, const QVariant &value)
{
  TMemTable *t = grid->dbgMaster->Table();
  ASSERT_TRUE(TDataMod::Locate(*t, field, value));
  grid->dbgMaster->RowChosen(t->RecNo());
}

}  // namespace

// A server goes with its channels in one transaction; a refused server keeps them.
TEST_F(ConfiguratorTest, ServerDeleteTakesItsChannels)
{
  sql("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  sql("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (2, 'S2', '127.0.0.1', 46001)");
  // Channels 11, 12 and 13 of server 1 get COM ports 1, 2 and 3. The channel of server 2 must
  // survive both deletions.
  for (int id : {11, 12, 13})
    sql("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, COMPORT) values (:p1, 1, 'безмодемный', :p2)",
        QVariantList{id, id - 10});
  sql("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, COMPORT) values (21, 2, 'безмодемный', 1)");
  sql("create exception E_SERVER_KEPT 'server kept'");
  // The trigger refuses server 2 alone, so the same test shows a deletion that succeeds and one
  // that is undone.
  sql("create trigger X_COMMSERVER_KEEP for X_COMMSERVER before delete as begin if (old.ID = 2) then exception "
      "E_SERVER_KEPT; end");
  ASSERT_TRUE(start("adminpw1"));
  TObjectsGridForm *servers = form->OpenList(TListKind::Servers);
  choose(servers, "ID", 1);
  EXPECT_EQ(form->DataMod().mtServerChannels.RecordCount(), 3);
  // An editor is left open on the server to show that deleting the object closes it.
  EditTopologyObject(form->DataMod(), TOT_COMM_SERVER, "S1", 1);
  ASSERT_EQ(TTopologySession::Instance().Windows().size(), 1u);

  driver.then(driver.message(QMessageBox::Yes));
  DeleteTopologyObject(servers, true);
  EXPECT_EQ(value("select count(*) from X_CHANNEL where COMMSERVERID = 1").toInt(), 0);
  EXPECT_EQ(value("select count(*) from X_COMMSERVER where ID = 1").toInt(), 0);
  // Gives the event loop a moment to finish closing the editor before the window list is checked.
  QTest::qWait(50);
  EXPECT_TRUE(TTopologySession::Instance().Windows().empty());
  EXPECT_EQ(form->DataMod().mtCommServers.RecordCount(), 1);

  choose(servers, "ID", 2);
  driver.then(driver.message(QMessageBox::Yes));
  // The database's refusal reaches the caller as an exception. Channel 21 must still be there
  // afterwards, so a deletion of channels cannot be committed apart from that of their server.
  EXPECT_ANY_THROW(DeleteTopologyObject(servers, true));
  EXPECT_EQ(value("select count(*) from X_CHANNEL where COMMSERVERID = 2").toInt(), 1);
  EXPECT_EQ(value("select count(*) from X_COMMSERVER where ID = 2").toInt(), 1);
}

// A refused delete names what still refers to the object.
TEST_F(ConfiguratorTest, RefusedDeletesTellWhy)
{
  // Each modem is kept for a reason of its own: 5 is used by device 101, 6 by channel 31, and 7 is
  // guarded only by the trigger.
  sql("insert into X_MODEM (ID, NAME) values (5, 'M5')");
  sql("insert into X_MODEM (ID, NAME) values (6, 'M6')");
  sql("insert into X_MODEM (ID, NAME) values (7, 'M7')");
  sql("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE, MODEMID) values (101, 'EK270', 5)");
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE) values (102, 'EK280')");
  sql("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, MODEMID) values (31, 1, 'модемный', 6)");
  sql("alter table X_CHANNEL add constraint FK_X_CHANNEL_MODEM foreign key (MODEMID) references X_MODEM (ID)");
  sql("create exception E_MODEM_KEPT 'modem kept'");
  sql("create trigger X_MODEM_KEEP for X_MODEM before delete as begin if (old.ID = 7) then exception E_MODEM_KEPT; end");
  sql("insert into X_GROUP (ID, NAME, MESSAGE) values (3, 'G3', '')");
  sql("insert into X_GROUPDEVICE (GROUPID, DEVNUM) values (3, 101)");
  ASSERT_TRUE(start("adminpw1"));

  const QString reference = "Удаление объекта|Прежде, чем удалить выбранный объект, удалите ссылку не него из свойств объекта ";
  TObjectsGridForm *modems = form->OpenList(TListKind::Modems);
  const struct {
    int id;
    QString box;
  } cases[] = {{5, reference + "\"прибор\"."},
               {6, reference + "\"канал\"."},
               {7, "Удаление объекта|Не удалось удалить объект. Ошибка: "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    // Clearing the list makes the confirmation box number 0 and the explanation box number 1.
    driver.boxes.clear();
    choose(modems, "ID", c.id);
    driver.then(driver.message(QMessageBox::Yes)).then(driver.message());
    DeleteTopologyObject(modems, true);
    // An ASSERT, because the next line reads element 1 and must not run when the second box is
    // missing.
    ASSERT_EQ(driver.boxes.size(), 2) << driver.boxes.join("\n").toStdString();
    // Only the beginning is compared, since for modem 7 the database's own error text follows.
    EXPECT_TRUE(driver.boxes[1].startsWith(c.box)) << driver.boxes[1].toStdString();
    EXPECT_EQ(value("select count(*) from X_MODEM where ID = :p1", c.id).toInt(), 1);
  }

  // A device in a group and a group with members stay; the member goes, the device stays.
  TObjectsGridForm *devices = form->OpenList(TListKind::Devices);
  choose(devices, "DEVNUM", 101);
  driver.boxes.clear();
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message());
  DeleteTopologyObject(devices, true);
  // value(1) gives an empty string when there is no second box, so the check fails without an
  // out-of-range access.
  EXPECT_EQ(driver.boxes.value(1), reference + "\"группа приборов\".");
  EXPECT_EQ(value("select count(*) from X_DEVICE where DEVNUM = 101").toInt(), 1);
  TObjectsGridForm *groups = form->OpenList(TListKind::Groups);
  choose(groups, "ID", 3);
  driver.boxes.clear();
  driver.then(driver.message(QMessageBox::Yes)).then(driver.message());
  DeleteTopologyObject(groups, true);
  EXPECT_EQ(driver.boxes.value(1), "Удаление АСД-группы приборов|Можно удалить только группу, не содержащую приборов.");
  EXPECT_EQ(driver.boxes.size(), 2);
  ASSERT_EQ(form->DataMod().mtGroupDevices.RecordCount(), 1);
  driver.then(driver.message(QMessageBox::Yes));
  // With false the chosen group stays and its current member row goes. Only the link in
  // X_GROUPDEVICE is deleted, so device 101 remains in X_DEVICE.
  DeleteTopologyObject(groups, false);
  EXPECT_EQ(value("select count(*) from X_GROUPDEVICE").toInt(), 0);
  EXPECT_EQ(value("select count(*) from X_DEVICE where DEVNUM = 101").toInt(), 1);
  EXPECT_EQ(form->DataMod().mtDeviceGroup.Value(form->DataMod().mtDeviceGroup.RecNo(), "ID").toInt(), 3);

  // A deleted device wakes the scheduler.
  choose(devices, "DEVNUM", 102);
  // The count is cumulative, so the total just before the deletion serves as the base.
  const int before = wakes();
  // Nothing refers to device 102, so the confirmation is the only box.
  driver.then(driver.message(QMessageBox::Yes));
  DeleteTopologyObject(devices, true);
  EXPECT_EQ(value("select count(*) from X_DEVICE where DEVNUM = 102").toInt(), 0);
  EXPECT_EQ(wakes(), before + 1);
}

// A device typed otherwise than the accounting table knows it is corrected and saved again; a channel named
// by the user keeps its name.
TEST_F(ConfiguratorTest, CorrectorTypeAndChannelName)
{
  // The accounting table knows device 301 as EK280, while the editor below is given EK270.
  sql("insert into DEVICES (DEVNUM, FLOWNUM, \"TYPE\") values (301, 1, 'EK280')");
  sql("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  ASSERT_TRUE(start("adminpw1"));
  TTopologySession::Instance().CreatingMasterObject = true;
  TObjectPropsEditorForm *device = CreateTopologyObject(form->DataMod(), TOT_DEVICE);
  device->vleObject->SetValues("Тип", "EK270");
  device->vleObject->SetValues("Серийный №", "301");
  // The correction is announced, not asked: after the message the save goes on and still succeeds.
  driver.then(driver.message());
  ASSERT_TRUE(device->_SaveChangedDBObject());
  EXPECT_EQ(driver.boxes, QStringList{"Контроль соответствия типа|Программа исправит тип корректора с \"EK270\" на \"EK280\""});
  EXPECT_EQ(value("select DEVTYPE from X_DEVICE where DEVNUM = 301").toString(), "EK280");
  int row = 0;
  ASSERT_TRUE(device->vleObject->FindRow("Тип", row));
  // Once the device is saved, its type cell is locked.
  EXPECT_TRUE(device->vleObject->ItemProps(row).ReadOnly);

  TTopologySession &s = TTopologySession::Instance();
  // The flags are switched from master to plain detail before the channel editor is created, since
  // they decide its layout.
  s.CreatingMasterObject = false;
  s.CreatingDetailObject = s.CreatingPlainDetail = true;
  form->OpenList(TListKind::Servers);
  TObjectPropsEditorForm *channel = CreateTopologyObject(form->DataMod(), TOT_COMM_CHANNEL);
  channel->vleObject->SetValues("Название", "Мой канал");
  channel->vleObject->SetValues("COM-порт", "4");
  // The device is named by its corrected type, EK280, which is how it is now stored.
  channel->vleObject->SetValues("Прибор", "EK280 №301");
  // This type needs no modem, so the save raises no question about a missing one.
  channel->vleObject->SetValues("Тип канала", "безмодемный");
  ASSERT_TRUE(channel->_SaveChangedDBObject());
  // A name typed by the user is stored as it stands; the generated "Канал связи" with the ID is
  // for channels left unnamed.
  EXPECT_EQ(value("select NAME from X_CHANNEL where ID = :p1", channel->_ParentDBObject()->DBObjectID).toString(),
            "Мой канал");
}
