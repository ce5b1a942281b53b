// The search over real links: the LIS-200 simulator and the Modbus simulator on pty pairs, the MMS simulator
// on loopback TCP through the MMS read-out page, the rows stored in a copy of the template database.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "MmsTestSupport.h"
#include "comm/ModbusDriver.h"
#include "comm/SerialDriver.h"
#include "comm/TestClock.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/RadioGroup.h"
#include "modbussim/ModbusSimulator.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceSearch.h"
#include "reader/gui/FormConnectWithDevice.h"
#include "reader/gui/FrameMMSReadout.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutEntry.h"
#include "support/Lis200Devices.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::TestClock;

namespace {

// The identified number and type reach the dialog's state as the main window routes them.
struct RoutingControls : readout::HeadlessControls {
  explicit RoutingControls(TConnectWithDeviceState &s) : state(s) {}
  QVariant value(const QString &frame, const QString &control, const QString &property) const override
  {
    // Only the names isStateName accepts, and only on this form, go to the dialog's state. Another
    // frame, such as EditingDevices with edtNumberPrib, falls through to the base class's own
    // store.
    if (frame == QLatin1String("FormConnectWithDevice") && TConnectWithDeviceState::isStateName(control))
      return state.identified(control);
    // The base class is named explicitly because an unqualified call would come back to this
    // override and recurse.
    return HeadlessControls::value(frame, control, property);
  }
  void setValue(const QString &frame, const QString &control, const QString &property, const QVariant &v) override
  {
    if (frame == QLatin1String("FormConnectWithDevice") && TConnectWithDeviceState::isStateName(control))
      state.setIdentified(control, v);
    else
      HeadlessControls::setValue(frame, control, property, v);
  }
  TConnectWithDeviceState &state;
};

// Fixture that runs the real search against a simulator. A button click in the dialog calls its
// search hook, which calls TDeviceSearch::run; run opens the link that useLink put into the entry,
// or goes through state.mms on the MMS page. Results come back as message boxes in the driver,
// numbers in added, and rows in fb.
class DeviceSearchLinkTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    // The base class goes first because the search built below takes the address of its database.
    testsupport::FirebirdDatabaseTest::SetUp();
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"), app.dir.filePath("ARCHIV.DEF"));
    ctx.controls = &controls;
    ctx.clock = &clock;
    ctx.lis200Log = &log;
    ctx.gst_Path = app.dir.path() + u'/';
    ctx.programName = QStringLiteral("QUORVEL_RDM");
    dialog = std::make_unique<TFormConnectWithDevice>(st, state);
    // Kept non-modal so that show() returns at once and the modal windows left for the driver are
    // the message boxes.
    dialog->setModal(false);
    search = std::make_unique<TDeviceSearch>(st, state, &fb);
    search->programFolder = app.dir.path() + u'/';
    search->deviceAdded = [this](qint64 n) { added << n; };
    dialog->search = [this](TFormConnectWithDevice &d, int page) { search->run(d, page); };
    driver.setFallback([this](QWidget *w) {
      auto *box = qobject_cast<QMessageBox *>(w);
      ASSERT_NE(box, nullptr);
      driver.recordBox(box);
      // The click is queued, so it is delivered by the box's own event loop after this handler has
      // returned. The first button is taken because the boxes expected here only inform or warn.
      QMetaObject::invokeMethod(box->buttons().value(0), &QAbstractButton::click, Qt::QueuedConnection);
    });
  }
  void TearDown() override
  {
    // Teardown runs against the order of use: the search holds pointers to the database and the
    // dialog calls into the search, so both go before the link is ended and the database is
    // closed.
    search.reset();
    dialog.reset();
    // Null when a test never called useLink, as in the MMS test.
    if (link)
      link->call(comm::fnEnd);
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  // The pty of a simulator as COM3, the entry's link on `connection`.
  void useLink(const QString &pty, std::unique_ptr<comm::TDriver> connection)
  {
    // The ini maps the port name to the pty path, so the dialog, the settings and the stored rows
    // keep saying COM3 while the bytes go to the simulator.
    common::IniFile(app.ini()).writeString("ComPorts", "COM3", pty);
    link = std::move(connection);
    // The entry gets a plain pointer and the fixture keeps ownership, so one link can serve
    // several searches in a test. The timeouts are derived from the same clock the link uses.
    search->prepareEntry = [this](readout::TReadoutEntry &e) {
      e.link.iecTimeouts = quorvel::testing::iecTimeouts(clock);
      e.link.connectionDriver = [this](readout::ReadoutContext &) { return link.get(); };
    };
  }
  QVariant value(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, QVariant(), QVariant()); }

  // Declaration order matters from here on: state is built on ctx, and controls keeps a reference
  // to state, so each must be declared after the one it refers to. Destruction runs in reverse.
  testsupport::TempAppFolder app;
  TestClock clock{0.5};
  ReaderState st;
  readout::ReadoutContext ctx;
  TConnectWithDeviceState state{ctx};
  RoutingControls controls{state};
  readout::HeadlessLogList log;
  testsupport::ModalDriver driver;
  std::unique_ptr<comm::TDriver> link;
  std::unique_ptr<TFormConnectWithDevice> dialog;
  std::unique_ptr<TDeviceSearch> search;
  QList<qint64> added;
};

}  // namespace

// An EK290 on the optical head: identified over the link, its rows stored, the dialog closed.
TEST_F(DeviceSearchLinkTest, Lis200DeviceOnTheOpticalHead)
{
  const QDateTime now = QDateTime::currentDateTime();
  // The device's time is cut to the full hour of today, so 14:37 becomes 14:00.
  sim::Lis200Simulator sim(quorvel::testing::ek("EK290", "12345678", QDateTime(now.date(), QTime(now.time().hour(), 0))));
  useLink(sim.startPty(), std::make_unique<comm::TSerialDriver>(&clock, app.dir.path(), nullptr));
  // Written before PrepareForMainWindow reads the same file. The test never picks a port itself,
  // so the COM3 expected in Connectopt has to come from this entry.
  common::IniFile(app.dir.filePath("QuorvelRDS.ini")).writeString("CONNECT", "COM", "COM3");
  dialog->PrepareForMainWindow("COM1,COM3", app.dir.filePath("QuorvelRDS.ini"));
  dialog->show();
  dialog->rg1->setCurrentIndex(0);
  // The handler is called directly, so the page follows the new index whether or not setting it
  // triggers anything.
  dialog->rg1Click();
  dialog->lbledtLEditPasswordDevice->setText("0");  // the customer's lock code of the simulated device
  // The whole search runs inside click(), including the answered message box, which is why the
  // checks below need no waiting.
  dialog->btnSearch->click();

  // The dialog's log is collected only to be printed if the next check fails, where it shows how
  // far the link got.
  QStringList lines;
  for (int i = 0; i < dialog->cbb_Log->count(); ++i)
    lines << dialog->cbb_Log->itemText(i);
  EXPECT_EQ(driver.boxes.join('\n').toStdString(), "Информация|Настройки сохранены!")
      << lines.join(QChar(10)).toStdString();
  EXPECT_EQ(added, QList<qint64>{12345678});
  // One device number gives two rows, one per flow. The inner select fixes the order before list()
  // joins them, so the text is stable: 1EK290, then 2EK290.
  EXPECT_EQ(value("select list(FLOWNUM || trim(TYPE), ',') from (select FLOWNUM, TYPE from Devices where DevNum = "
                  "12345678 order by FLOWNUM)")
                .toString(),
            "1EK290,2EK290");
  // Joining the columns with || also guards against gaps: a single NULL column makes the whole
  // value NULL and the comparison fails.
  EXPECT_EQ(value("select trim(PROTOCOL) || '|' || trim(COMPORT) || '|' || SPEED || '|' || trim(FORMAT) || '|' || "
                  "trim(USEADDRESS) from Connectopt where DevNum = 12345678")
                .toString(),
            "Lis200|COM3|300|7E1|Нет");
  EXPECT_EQ(value("select count(*) from Lis200_option where DevNum = 12345678").toInt(), 1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(common::IniFile(app.ini()).readString("TreeViewIndex", "Index"), "12345678");
}

// The wizard's Modbus page: the number read from the bus goes into the wizard and the link into [CONNECT];
// a silent bus leaves the search unidentified.
TEST_F(DeviceSearchLinkTest, ModbusDeviceForTheWizard)
{
  // The simulator answers at address 1 and stays silent for 5. An empty box list doubles as the
  // mark of an identified device in the checks below.
  const struct {
    int address;
    QStringList boxes;
  } cases[] = {{1, {}},
               {5, {"Предупреждение|Прибор не определен. Проверьте правильность настроек соединения!"}}};
  sim::ModbusContent content = sim::ModbusContent::ek();
  // Twelve BCD digits with leading zeros, which must drop out: 000012345678 is expected in the
  // wizard as 12345678. The value is set before the simulator is built from the content.
  content.setValue(816, "hex:000012345678");  // the serial number in BCD
  sim::ModbusSimulator sim(content);
  const QString pty = sim.startPty();
  // Created once, so both cases run over the same link and pty; only the device address changes.
  useLink(pty, std::make_unique<comm::TModbusSerialDriver>(ctx, &clock, app.dir.path(), nullptr));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    // Without this the number read in the first case would still be there and the second case,
    // which expects an empty one, would fail.
    controls.values.clear();
    driver.boxes.clear();
    dialog->PrepareForWizard("COM3", app.dir.filePath("QuorvelRDS.ini"));
    dialog->show();
    dialog->pgcConnect->setCurrentWidget(dialog->tsModbus);
    dialog->cbbPortMB->setCurrentText("COM3");
    dialog->cbbSpeedMB->setCurrentText("9600");
    dialog->rb8N1MB->setChecked(true);
    dialog->edtAdrDevice->setText(QString::number(c.address));
    dialog->btn3->click();
    EXPECT_EQ(driver.boxes, c.boxes);
    const QString read = controls.value("EditingDevices", "edtNumberPrib", "text").toString();
    EXPECT_EQ(read, c.boxes.isEmpty() ? "12345678" : "");
    EXPECT_EQ(state.TypeProtocolForResearch, c.boxes.isEmpty() ? "Modbus" : "");
    EXPECT_TRUE(dialog->isVisible());
    // This lives in the dialog's state and not in controls.values, so clearing the values does not
    // reset it. Left at Modbus, it would break the second case.
    state.TypeProtocolForResearch.clear();
  }
  EXPECT_EQ(common::IniFile(app.dir.filePath("QuorvelRDS.ini")).readString("CONNECT", "COMSPEED"), "9600");
}

// The MMS page of the dialog: the MMS read-out page associates with the device on loopback, reads its number
// and type, and the device is stored with its MMS rows; a refused connection stores nothing.
TEST_F(DeviceSearchLinkTest, MmsDeviceOnLoopback)
{
  quorvel::testing::SteppedClock pageClock;
  MmsReadoutHost host;
  host.state = &st;
  host.db = &fb;
  host.clock = &pageClock;
  host.programFolder = app.dir.path() + u'/';
  // The state gets only a plain pointer to this page, so the page must live through every search
  // in the loop.
  TFrameMMSReadout page(host, nullptr);
  page.session().times.connectMs = quorvel::testing::kReplyMs;
  page.session().times.association.replyMs = quorvel::testing::kReplyMs;
  state.mms = &page;

  // In the refused case the number and type are placeholders; the loop leaves before any check
  // reads them.
  const struct {
    sim::MmsSimContent content;
    qint64 number;
    const char *type;
    bool refused;
  } cases[] = {{sim::MmsSimContent::qsonic(), 12345678, "QSonic", false},
               {sim::MmsSimContent::fc1("1234567"), 1234567, "FC1", false},
               {sim::MmsSimContent::qsonic(), 0, "", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    driver.boxes.clear();
    added.clear();
    sim::MmsSimulator device(c.content);
    const quint16 port = device.start();
    ASSERT_NE(port, 0);
    // Starting and then stopping the device yields a port number nobody listens on any more, so
    // the connection attempt is turned down.
    if (c.refused)
      device.stop();
    dialog->PrepareForMainWindow("COM1", app.dir.filePath("QuorvelRDS.ini"));
    dialog->setPageShown(TFormConnectWithDevice::pgMMS, true);
    dialog->show();
    dialog->pgcConnect->setCurrentWidget(dialog->tsMMS);
    dialog->edtIP->setText("127.0.0.1");
    dialog->edtPort->setText(QString::number(port));
    dialog->btn1->click();
    // A failed search leaves the dialog open with its button usable for another try, so the test
    // closes it by hand. After a success it has closed itself.
    if (c.refused) {
      EXPECT_EQ(driver.boxes, QStringList{"Ошибка|Невозможно подключиться к прибору! Проверьте настройки соединения "
                                          "или правильность подключения к прибору!"});
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_TRUE(dialog->btn1->isEnabled());
      dialog->close();
      continue;
    }
    EXPECT_EQ(driver.boxes, QStringList{"Информация|Настройки сохранены!"});
    EXPECT_EQ(added, QList<qint64>{c.number});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(page.EnableConnectMMS());
    const QVariantList n{c.number};
    // coalesce turns four empty number columns into the word NULL, which proves that none of them
    // is set. Without it the whole joined text would be NULL. For the second case the result is
    // FC1|1|бар|°C|м3|м3|NULL.
    EXPECT_EQ(common::GetQueryAloneFieldValue(fb,
                                              "select trim(TYPE) || '|' || FLOWNUM || '|' || trim(UNITP) || '|' || "
                                              "trim(UNITT) || '|' || trim(UNITV) || '|' || trim(UNITN) || '|' || "
                                              "coalesce(PCHNUM, VCHNUM, TCHNUM, NCHNUM, 'NULL') from Devices "
                                              "where DevNum = :p1",
                                              n, QVariant())
                  .toString(),
              QString(c.type) + "|1|бар|°C|м3|м3|NULL");
    EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select PATHNUM from MMS_Devices where DevNum = :p1", n, 0).toInt(),
              1);
    // The port is whatever the simulator was given in this pass, so the expected text is built
    // from it and not fixed.
    EXPECT_EQ(common::GetQueryAloneFieldValue(fb,
                                              "select trim(PROTOCOL) || '|' || trim(IPADRESS) || '|' || IPPORT "
                                              "from Connectopt where DevNum = :p1",
                                              n, QVariant())
                  .toString(),
              QString("MMS|127.0.0.1|%1").arg(port));
  }
  // One row for each of the two accepted devices; the refused third case must not have added
  // another.
  EXPECT_EQ(value("select count(*) from Devices").toInt(), 2);
  EXPECT_EQ(common::IniFile(app.dir.filePath("QuorvelRDS.ini")).readString("CONNECT", "BOOLCONNECT"), "0");
}
