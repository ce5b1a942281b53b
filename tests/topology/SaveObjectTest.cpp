/*
 * Checks what saving from the property editor writes to the database, which boxes it raises and
 * when it wakes the scheduler. The tests set cells by caption, call _SaveChangedDBObject() and
 * then compare the stored row, the editor and the number of wake-ups. A BusWindow with the
 * scheduler's class receives the wake-ups and a signal spy counts them from SetUp onwards, so the
 * counts are running totals. Expected boxes are queued in the driver before the save; others fall
 * to the handler set in SetUp.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "common/Secrets.h"
#include "common/gui/ValueListEditor.h"
#include "platform/MessageBus.h"
#include "support/ModalDriver.h"
#include "topology/TopologyFixture.h"
#include "topology/TopologyObjects.h"
#include "topology/gui/ObjectPropsEditor.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

class SaveObjectTest : public TopologyDbTest {
protected:
  void SetUp() override
  {
    TopologyDbTest::SetUp();
    TTopologySession::Instance() = TTopologySession();
    spy = std::make_unique<QSignalSpy>(&scheduler, &platform::BusWindow::messageReceived);
    driver.setFallback([this](QWidget *w) {  // an unexpected box is recorded and answered
      auto *box = qobject_cast<QMessageBox *>(w);
      ASSERT_NE(box, nullptr);
      driver.boxes << "unexpected|" + box->text();
      // The click is queued so that it arrives after this handler has returned, when the box's own
      // event loop can process it. Pressing the first button keeps a surprise box from hanging the
      // test.
      QMetaObject::invokeMethod(box->buttons().first(), &QAbstractButton::click, Qt::QueuedConnection);
    });
  }
  void TearDown() override
  {
    for (TSessionWindow *w : std::vector<TSessionWindow *>(TTopologySession::Instance().Windows()))
      delete dynamic_cast<TObjectPropsEditorForm *>(w);
    TopologyDbTest::TearDown();
  }
  // Runs the event loop for 400 ms so that late messages get through, then gives the total since
  // SetUp. The total is not reset, so a check compares it with the earlier one.
  int wakes()
  {
    QTest::qWait(400);
    return int(spy->count());
  }
  QVariant value(const QString &sql, const QVariant &param)
  {
    return common::GetQueryAloneFieldValue(fb, sql, param, QVariant());
  }
  // Declared before the spy that listens to it, so the spy is destroyed first.
  platform::BusWindow scheduler{kSchedulerWindowClass, "Планировщик"};
  std::unique_ptr<QSignalSpy> spy;
  testsupport::ModalDriver driver;
};

}  // namespace

// New devices: a taken number is refused and still ends the creation; an MMS device gets the fixed read-out
// values; a frequency change of a stored device wakes the scheduler once.
TEST_F(SaveObjectTest, Devices)
{
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE) values (41, 'EK270')");
  dm->OpenAll();
  TTopologySession::Instance().CreatingMasterObject = true;
  auto *taken = CreateTopologyObject(*dm, TOT_DEVICE);
  taken->vleObject->SetValues("Тип", "EK270");
  taken->vleObject->SetValues("Серийный №", "41");
  driver.then(driver.message());
  EXPECT_FALSE(taken->_SaveChangedDBObject());
  EXPECT_EQ(driver.boxes.join("\n").toStdString(), "Предупреждение|Объект не создан: введите уникальное значение.");
  EXPECT_EQ(taken->_ParentDBObject()->DBObjectID, -1);
  // The refused creation still sends one wake-up, although nothing was stored and the object ID
  // stays at -1.
  EXPECT_EQ(wakes(), 1);
  delete taken;

  auto *mms = CreateTopologyObject(*dm, TOT_DEVICE_MMS);
  mms->vleObject->SetValues("Тип", "FC1");
  mms->vleObject->SetValues("Серийный №", "42");
  mms->vleObject->SetValues("IP-адрес", "192.168.001.300");
  ASSERT_TRUE(mms->_SaveChangedDBObject());
  auto q = common::OpenIBQuery(&fb, "select ACCESSLEVEL, ACCESSCODE, READOUTBLOCKSIZE, USERNAME, USERMARK, ADDRESS485, "
                                    "INITPARAMS, RINT2 from X_DEVICE where DEVNUM = 42");
  ASSERT_FALSE(q->eof());
  EXPECT_EQ(q->value(0).toString(), "s");
  // An empty access code is not stored as typed but as DeviceAccessCodeSetting turns it out, so
  // the test asks the same function.
  EXPECT_EQ(q->value(1).toString(), common::DeviceAccessCodeSetting(""));
  EXPECT_EQ(q->value(2).toInt(), 10);
  EXPECT_EQ(q->value(3).toString(), "user");
  EXPECT_EQ(q->value(4).toInt(), 12);
  EXPECT_EQ(q->value(5).toInt(), 0);
  EXPECT_EQ(q->value(6).toString(), "192.168.1.255");
  EXPECT_EQ(q->value(7).toInt(), 102);
  // Lets go of the query on device 42 before that row is saved again.
  q.reset();
  EXPECT_EQ(wakes(), 2);

  mms->vleObject->SetValues("Периодичность опроса, [ч]", "5");
  ASSERT_TRUE(mms->_SaveChangedDBObject());
  EXPECT_EQ(value("select FREQUENCY from X_DEVICE where DEVNUM = :p1", 42).toInt(), 5);
  EXPECT_EQ(wakes(), 3);
  // Saving again with nothing altered still succeeds, but the total stays at 3.
  ASSERT_TRUE(mms->_SaveChangedDBObject());
  EXPECT_EQ(wakes(), 3);  // nothing of the polling plan changed

  TTopologySession::Instance().CreatingMasterObject = false;
  auto *clone = CloneTopologyObject(*dm, TOT_DEVICE, "EK270", 41);
  // The clone has no number of its own yet; with 43 it becomes a second row beside 41, and its
  // title changes to that of a stored device.
  clone->vleObject->SetValues("Серийный №", "43");
  ASSERT_TRUE(clone->_SaveChangedDBObject());
  EXPECT_EQ(value("select count(*) from X_DEVICE where DEVNUM in (41, 43)", {}).toInt(), 2);
  EXPECT_EQ(clone->windowTitle(), "Прибор: EK270 № 43");
}

// Channels: one channel per device, the modem question, the generated name; modems and groups get their IDs.
TEST_F(SaveObjectTest, ChannelsModemsGroups)
{
  exec("insert into X_COMMSERVER (ID, NAME, IPADDRESS, PORT) values (1, 'S1', '127.0.0.1', 46000)");
  exec("insert into X_DEVICE (DEVNUM, DEVTYPE) values (51, 'EK270')");
  exec("insert into X_CHANNEL (ID, COMMSERVERID, CHANTYPE, DEVNUM, NAME, COMPORT) values (7, 1, 'безмодемный', 51, 'K7', 1)");
  dm->OpenAll();
  TTopologySession &s = TTopologySession::Instance();
  s.CreatingDetailObject = s.CreatingPlainDetail = true;
  auto *channel = CreateTopologyObject(*dm, TOT_COMM_CHANNEL);
  channel->vleObject->SetValues("COM-порт", "3");
  channel->vleObject->SetValues("Прибор", "EK270 №51");
  // A new plain channel is of the modem type and has no modem here, which raises a question.
  // Answering No abandons the save.
  driver.then(driver.message(QMessageBox::No));
  EXPECT_FALSE(channel->_SaveChangedDBObject());
  // Without a modem type the question falls away, and the save gets as far as the next check:
  // device 51 already belongs to channel K7.
  channel->vleObject->SetValues("Тип канала", "безмодемный");
  driver.then(driver.message());
  EXPECT_FALSE(channel->_SaveChangedDBObject());
  EXPECT_EQ(driver.boxes.last().toStdString(), "Редактирование канала связи|Прибор №51 уже указан в канале \"K7\" сервера \"S1\"");
  EXPECT_EQ(value("select count(*) from X_CHANNEL", {}).toInt(), 1);
  // With the device removed there is no conflict left, and Yes to the modem question now lets the
  // channel through.
  channel->vleObject->SetValues("Прибор", "");
  channel->vleObject->SetValues("Тип канала", "модемный");
  driver.then(driver.message(QMessageBox::Yes));
  ASSERT_TRUE(channel->_SaveChangedDBObject());
  const qint64 id = channel->_ParentDBObject()->DBObjectID;
  EXPECT_GT(id, 0);
  EXPECT_NE(id, 7);
  // The name was left to the program and contains the new ID, so it is known only once the ID has
  // been assigned. The editor's cell must show it too.
  EXPECT_EQ(value("select NAME from X_CHANNEL where ID = :p1", id).toString(), QString("Канал связи %1").arg(id));
  EXPECT_EQ(channel->vleObject->Values("Название"), QString("Канал связи %1").arg(id));

  dm->mtServerChannels.SetRecNo(0);
  auto *own = EditTopologyObject(*dm, TOT_COMM_CHANNEL, "K7", 7);
  // Channel K7 keeps device 51: the check for a device in use must leave out the channel being
  // saved, or a stored channel could not be saved again.
  ASSERT_TRUE(own->_SaveChangedDBObject());  // its own device

  auto *modem = CreateTopologyObject(*dm, TOT_MODEM);
  ASSERT_TRUE(modem->_SaveChangedDBObject());
  EXPECT_EQ(modem->vleObject->Values("ID").toLongLong(), modem->_ParentDBObject()->DBObjectID);
  EXPECT_EQ(value("select NAME from X_MODEM where ID = :p1", modem->_ParentDBObject()->DBObjectID).toString(),
            "НОВЫЙ МОДЕМ");

  exec("insert into X_GROUP (ID, NAME, MESSAGE) values (3, 'G', '')");
  // The group was inserted after OpenAll, so its table has to be read again before the editor can
  // find it.
  dm->Reopen(dm->mtDeviceGroup);
  auto *group = EditTopologyObject(*dm, TOT_DEVICE_GROUP, "G", 3);
  group->vleObject->SetValues("Описание", "новое");
  // A group's description has no part in polling; the total is taken beforehand because earlier
  // saves have added to it.
  const int before = wakes();
  ASSERT_TRUE(group->_SaveChangedDBObject());
  EXPECT_EQ(value("select MESSAGE from X_GROUP where ID = 3", {}).toString().trimmed(), "новое");
  EXPECT_EQ(wakes(), before);
}
