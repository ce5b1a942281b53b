/*
 * Takes pictures of the device card, the connection editor and the device options frame and saves
 * them under the names in kShots. The first test hands the second one's name to a helper that runs
 * it under Xvfb and checks the images. The second builds the frames over a template database,
 * fills them from a ReaderState and grabs each window once it is exposed. State changes reach a
 * frame only through the calls that follow them, such as ShowCurrentDevice.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "reader/EditableObjects.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/ReaderEditing.h"
#include "common/FirebirdUtils.h"
#include "support/ProgramFolder.h"
#include "support/Screenshots.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// The order matters: the grabbing test picks its file names by index, 0 for the card up to 3 for
// Modbus.
const QStringList kShots{"reader-device-card.png", "reader-connection-editor.png", "reader-options-lis200.png",
                         "reader-options-modbus.png"};

}  // namespace

// The device card and the filled connection-options editor as a person sees them under Xvfb; the images stay
// in the build folder's screenshots/ folder.
TEST(ReaderEditors, ScreenshotsUnderXvfb)
{
  testsupport::expectShotsUnderXvfb(QStringLiteral("ReaderEditors.DISABLED_ShowAndGrab"), kShots);
}

// The DISABLED_ prefix keeps this test out of an ordinary googletest run. It needs
// QUORVEL_SCREENSHOTS to name the target folder and stops at once when that is empty.
TEST(ReaderEditors, DISABLED_ShowAndGrab)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  testsupport::TempAppFolder app;
  ReaderState st;
  st.NumberDevice = 12345678;
  st.TypeDevice = "EK290";
  st.ProtocolDev = "Lis200";
  st.ComPortDev = "COM1";
  st.SpeedDev = 9600;
  st.FormatDev = "8N1";
  st.IPDev = "192.168.1.100";
  st.PortDev = 102;
  st.UseModem = "Нет";
  st.UseAddress = "Нет";
  st._PICKLIST_COMPORT = "\"COM1\",\"COM3\"";
  const QString dbFile = app.dir.filePath("quorvel.fdb");
  testsupport::copyTemplateDatabase(dbFile);
  common::FirebirdDatabase fb;
  ASSERT_TRUE(common::OpenInterbaseDatabase(fb, dbFile, "SYSDBA", "masterkey"));
  TReaderEditing editing(st, &fb);

  QFrame panel;
  panel.setWindowTitle("Qsonic1");
  panel.resize(kStandardFrameWidth, 236);
  auto *card = new TFrameLis200ViewDeviceDetails(editing, &panel);
  card->img1->setText("EK290");
  card->cbb_Log->addItem("Прибор EK290 № 12345678 выбран");
  card->dtpLastReadout->setDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
  panel.move(10, 10);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 30000));
  // Exposed does not yet mean fully painted, so events run a little longer before the grab.
  QTest::qWait(300);
  ASSERT_TRUE(panel.screen()->grabWindow(panel.winId()).save(dir + u'/' + kShots[0]));

  TFrameEditingConnectionOptions conn(editing, nullptr);
  editing.FrameEditingConnectionOptions = &conn;
  st.FormConnect = 1;
  // Each kind fills its own list of the editor, and the four calls together leave no list empty in
  // the picture.
  for (const QString &kind : {TOT_CONNECT_OPT, TOT_MODBUS, TOT_MMS, TOT_MODEM})
    editing.New_EditableDbObject(kind);
  conn.move(10, 10);
  conn.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&conn, 30000));
  QTest::qWait(300);
  ASSERT_TRUE(conn.screen()->grabWindow(conn.winId()).save(dir + u'/' + kShots[1]));
  conn.hide();

  // The device options frame for a LIS-200 and for a Modbus device.
  TFrameEditingDevicesOptionsLis200 options(editing, nullptr);
  options.resize(kStandardFrameWidth, 760);
  st.FormConnect = 0;
  st.nameQS = " Газпром  EK290 № 12345678 Lis200";
  st.NameCust = "Газпром";
  st.strNodeUcheta = "Газпром";
  st.strAdress = "ул. Ленина, 1";
  options.cbbSetNewProtocol->addItems({"Lis200", "Modbus"});
  options.ShowCurrentDevice();
  options.ShowModemAndWiFiRows(true, false);
  options.move(10, 10);
  options.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&options, 30000));
  QTest::qWait(300);
  ASSERT_TRUE(options.screen()->grabWindow(options.winId()).save(dir + u'/' + kShots[2]));
  // The same frame is reused for Modbus: state first, then the panels swapped by hand, then
  // ShowCurrentDevice to read the state again.
  st.ProtocolDev = "Modbus";
  st.TipmodbusDev = 1;
  st.nameQS = " Газпром  EK290 № 12345678 Modbus";
  options.pnlInstrumentValuesEditor->hide();
  options.pnlOptionModbus->show();
  options.ShowCurrentDevice();
  QTest::qWait(300);
  ASSERT_TRUE(options.screen()->grabWindow(options.winId()).save(dir + u'/' + kShots[3]));
}
