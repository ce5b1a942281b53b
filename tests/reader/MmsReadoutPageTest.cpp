// The MMS read-out page against the device simulator on loopback: connection, device check, keep-alive,
// release, named reads, parameter-set passes and their timers (timers driven by the test).

#include "MmsTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ValueListEditor.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ParameterSets.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/DeviceCardCommands.h"
#include "reader/gui/FrameEditingDevicesOptions.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/ReaderEditing.h"
#include "reader/mms/MmsParameters.h"
#include "support/ModalDriver.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::SteppedClock;

namespace {

// The page and the options frame reached by their names, as the main window lends them to the device card.
struct PageControls : readout::FrameControls {
  QWidget *find(const QString &frame, const QString &control) const
  {
    QWidget *root = frames.value(frame);
    return root ? root->findChild<QWidget *>(control) : nullptr;
  }
  bool hasFrame(const QString &frame) const override { return frames.contains(frame); }
  QVariant value(const QString &frame, const QString &control, const QString &property) const override
  {
    QWidget *w = find(frame, control);
    return w ? w->property(property.toLatin1().constData()) : QVariant();
  }
  void setValue(const QString &frame, const QString &control, const QString &property, const QVariant &v) override
  {
    if (QWidget *w = find(frame, control))
      w->setProperty(property.toLatin1().constData(), v);
  }
  QMap<QString, QWidget *> frames;
};

// Whether the widget as drawn holds a pixel of the colour (within a few steps per channel).
bool drawnWith(QWidget *w, const QColor &c)
{
  w->ensurePolished();
  const QImage image = w->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= 6 && std::abs(p.green() - c.green()) <= 6 && std::abs(p.blue() - c.blue()) <= 6)
        return true;
    }
  return false;
}

class MmsPageTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    editing = std::make_unique<TReaderEditing>(st, &fb);
    options = std::make_unique<TFrameEditingDevicesOptionsLis200>(*editing, nullptr);
    host.state = &st;
    host.boolQS = &qs;
    host.db = &fb;
    host.clock = &clock;
    host.programFolder = tempPath(QString());
    host.options = options.get();
    page = std::make_unique<TFrameMMSReadout>(host, nullptr);
    page->session().times.connectMs = quorvel::testing::kReplyMs;
    page->session().times.association.replyMs = quorvel::testing::kReplyMs;
    modal.setFallback(modal.message());
  }
  void TearDown() override
  {
    page.reset();
    options.reset();
    editing.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  // The device, its selection in the reader and the link's address in the options rows.
  void start(sim::MmsSimContent content, qint64 number, const QString &type)
  {
    device = std::make_unique<sim::MmsSimulator>(std::move(content));
    const quint16 port = device->start();
    ASSERT_NE(port, 0);
    address(QString::number(port));
    st.NumberDevice = number;
    st.TypeDevice = type;
    st.ProtocolDev = "MMS";
    st.nameQS = QStringLiteral("  Газ  %1 № %2 MMS").arg(type).arg(number);
    qs = true;
  }
  void address(const QString &port)
  {
    common::TValueListEditor &rows = *options->vledGasMeterConnect();
    rows.ClearRows();
    rows.InsertRow("IP-адрес", "127.0.0.1");
    rows.InsertRow("Порт", port);
  }
  QStringList services() const
  {
    QStringList out;
    for (const sim::MmsSimRequest &r : device->requests())
      out << QString::fromLatin1(r.service);
    return out;
  }
  // "Сохранить параметры в файл" into a file of the test's folder; the file's text.
  QString saveParameters(const QString &name)
  {
    const QString file = tempPath(name);
    page->chooseSaveFile = [file] { return file; };
    page->btnSaveParamInFileClick();
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QString boolConnect() const
  {
    return common::IniFile(tempPath("QuorvelRDS.ini")).readString("CONNECT", "BOOLCONNECT");
  }
  QStringList log() const
  {
    QStringList out;
    for (int i = 0; i < page->lbLog->count(); ++i)
      out << page->lbLog->item(i)->text().mid(10);
    return out;
  }
  int count(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, {}, 0).toInt(); }
  QVariant value(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, {}, QVariant()); }
  void chooseVirtualArchive(const QString &name)
  {
    page->fillVirtualArchiveList({name});
    page->vledMMSReadyToOrderVirtArc->setCurrentCell(0, 0);
    page->vledMMSReadyToOrderVirtArcClick();
  }

  ReaderState st;
  bool qs = false;
  SteppedClock clock;
  MmsReadoutHost host;
  std::unique_ptr<TReaderEditing> editing;
  std::unique_ptr<TFrameEditingDevicesOptionsLis200> options;
  std::unique_ptr<TFrameMMSReadout> page;
  std::unique_ptr<sim::MmsSimulator> device;
  testsupport::ModalDriver modal;
};

}  // namespace

// Association, keep-alive every 13000 ms and the release, with the settings flag and the log lines.
TEST_F(MmsPageTest, ConnectKeepAliveAndRelease)
{
  start(sim::MmsSimContent::qsonic(), 12345678, "QSonic");
  // Idle, the bars are empty: no busy stripes under the "0%".
  for (QProgressBar *bar : {page->pbMMSComData2, page->pbMMSArchive2}) {
    EXPECT_LT(bar->minimum(), bar->maximum()) << bar->objectName().toStdString();
    EXPECT_EQ(bar->value(), bar->minimum());
  }
  page->btnConnectMMSClick();
  ASSERT_TRUE(page->EnableConnectMMS()) << modal.boxes.join('\n').toStdString();
  EXPECT_EQ(services().mid(0, 9), QStringList({"CR", "associate", "GetNameList", "Identify", "Read", "GetNameList",
                                               "GetNameList", "GetNameList", "GetNameList"}));
  EXPECT_TRUE(log().contains("Соединение с прибором установлено"));
  EXPECT_EQ(boolConnect(), "1");
  EXPECT_EQ(page->btnConnectMMS->text(), "Отключить");
  EXPECT_TRUE(page->btnReadoutArcMMS->isEnabled());
  EXPECT_EQ(page->tmrNotDestroyConnection->interval(), 13000);
  EXPECT_TRUE(page->tmrNotDestroyConnection->isActive());
  EXPECT_EQ(page->journalHandles().journalName(JournalKind::QSonicHourly), "ArchiveFiscal_I01_GR01_0A1B2C3D");

  device->clearRequests();
  page->tmrNotDestroyConnectionTimer();
  ASSERT_EQ(device->requests().size(), 1);
  EXPECT_EQ(device->requests().first().service, "Identify");
  EXPECT_EQ(device->requests().first().invokeId, 98u);

  device->clearRequests();
  page->btnConnectMMSClick();
  EXPECT_TRUE(QTest::qWaitFor([this] { return services().contains("Release"); }, 20000));
  EXPECT_EQ(services(), QStringList({"Conclude", "Release"}));
  EXPECT_EQ(log().last(), "Соединение завершено.");
  EXPECT_EQ(boolConnect(), "0");
  EXPECT_EQ(page->btnConnectMMS->text(), "Подключить");
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_TRUE(modal.boxes.isEmpty());
}

// The device check: an FC1's number from the association, compared as a number; another device is refused,
// released and leaves no handles; a refused connection fails with its message.
TEST_F(MmsPageTest, DeviceCheck)
{
  start(sim::MmsSimContent::fc1("12345"), 12345, "FC1");
  page->btnConnectMMSClick();
  ASSERT_TRUE(page->EnableConnectMMS()) << modal.boxes.join('\n').toStdString();
  const JournalHandles &h = page->journalHandles();
  EXPECT_EQ(h.journalName(JournalKind::Fc1IntervalStream1).left(25), "Archive_I01_GR01_A0B1C2D3");
  EXPECT_EQ(h.ArcHandleIntervalGQArcFC, "07_06172839");
  EXPECT_NE(h.ArcHandleMonthlyArcFCS2, QByteArray(11, '\0'));
  page->btnConnectMMSClick();
  // The first session's release reaches the device before its requests are cleared.
  ASSERT_TRUE(QTest::qWaitFor([this] { return services().contains("Release"); }, 20000));

  st.NumberDevice = 54321;
  device->clearRequests();
  page->btnConnectMMSClick();
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_TRUE(page->EnableConnectMMSWithError);
  EXPECT_EQ(modal.boxes.value(0),
            "Предупреждение|Номер прибора неверен! Проверьте выбранный и подключенный прибор!");
  EXPECT_TRUE(QTest::qWaitFor([this] { return services().contains("Release"); }, 20000));
  // Refused right after the serial number: no journal was asked.
  EXPECT_EQ(services(), QStringList({"CR", "associate", "GetNameList", "Identify", "Read", "Conclude", "Release"}));
  EXPECT_EQ(page->journalHandles().ArcHandleIntervalArcFCS1, QByteArray(11, '\0'));
  EXPECT_EQ(boolConnect(), "0");

  device->stop();
  page->btnConnectMMSClick();
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_EQ(modal.boxes.value(1), "Ошибка|Невозможно подключиться к прибору!");
  EXPECT_TRUE(log().contains("Невозможно подключиться к прибору! Проверьте настройки подключения!"));
  EXPECT_EQ(boolConnect(), "0");
  EXPECT_EQ(page->btnConnectMMS->text(), "Подключить");

  // A QSonic's number is not checked.
  start(sim::MmsSimContent::qsonic(), 54321, "QSonic");
  page->btnConnectMMSClick();
  EXPECT_TRUE(page->EnableConnectMMS()) << modal.boxes.join('\n').toStdString();
  EXPECT_EQ(modal.boxes.size(), 2);
  page->btnConnectMMSClick();
}

// A device that takes the connection and then answers nothing is reported as not answering, after one wait.
TEST_F(MmsPageTest, ADeviceSilentDuringTheAssociationIsReportedAsNotAnswering)
{
  start(sim::MmsSimContent::qsonic(), 12345678, "QSonic");
  device->setFaults({.silentFrom = 3});
  page->btnConnectMMSClick();
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_EQ(modal.boxes, QStringList{"Ошибка|Прибор не отвечает!"});
  EXPECT_TRUE(log().contains("Прибор не отвечает! Проверьте настройки подключения!")) << log().join('\n').toStdString();
  EXPECT_FALSE(log().contains("Невозможно подключиться к прибору! Проверьте настройки подключения!"));
  EXPECT_EQ(services(), QStringList({"CR", "associate", "GetNameList"}));
  EXPECT_EQ(boolConnect(), "0");
  EXPECT_EQ(page->btnConnectMMS->text(), "Подключить");
}

// Named reads: the record columns (55 after 54 leaves its value in QLINE, 112 is the gas velocity), the
// per-path places, Status2 from the variable of 45; the FC1 software records.
TEST_F(MmsPageTest, NamedReads)
{
  start(sim::MmsSimContent::qsonic(), 12345678, "QSonic");
  MmsTransport link(clock);
  quorvel::testing::associate(link, device->start());
  MmsParameterReader reader(link, quorvel::testing::kReplyMs);
  EXPECT_EQ(reader.CreateCommandRead(3), "4");
  EXPECT_EQ(reader.CreateCommandRead(117), "3");
  EXPECT_EQ(reader.CreateCommandRead(54), "812.625");
  reader.CreateCommandRead(55);
  reader.CreateCommandRead(112);
  EXPECT_EQ(reader.CreateCommandRead(0), "12345678");
  EXPECT_EQ(reader.CreateCommandRead(2), "QSonic-Plus");
  EXPECT_EQ(reader.instrumentType, "QSonic");
  for (int p = 1; p <= 8; ++p) {
    reader.CreateCommandRead(4 + p);
    reader.CreateCommandRead(11 + 2 * p);
    reader.CreateCommandRead(100 + p);
  }
  const QVariantMap &r = reader.record();
  EXPECT_EQ(r.value("NUMPATHS").toInt(), 4);
  EXPECT_EQ(r.value("STATUS2").toInt(), 3);
  EXPECT_DOUBLE_EQ(r.value("QLINE").toDouble(), 812.875);
  EXPECT_DOUBLE_EQ(r.value("VELOCITYGAS").toDouble(), 1.1e-5);
  EXPECT_EQ(r.size(), 4);
  for (int p = 1; p <= 8; ++p) {
    EXPECT_EQ(reader.paths()[size_t(p - 1)].whole[0], 95 + p);
    EXPECT_EQ(reader.paths()[size_t(p - 1)].whole[1], 40 + p);
    EXPECT_FALSE(reader.paths()[size_t(p - 1)].whole[2]);
    EXPECT_DOUBLE_EQ(*reader.paths()[size_t(p - 1)].real[5], 1.6e-8 * p);
  }
  // A variable the device does not hold: an empty cell and a log line.
  QStringList lines;
  reader.log = [&](const QString &l) { lines << l; };
  device->withDevice([](sim::MmsSimDevice &d) { d.content().variables.remove("MeasAppl/I01$Results$NumPaths$Val"); return 0; });
  EXPECT_EQ(reader.CreateCommandRead(3), "");
  EXPECT_EQ(lines.size(), 1);

  struct Case {
    const char *text, *type;
  } types[] = {{"QSonic-Plus", "QSonic"}, {"sonic", ""}, {"Xsonic", "QSonic"}, {"FC1", ""}, {"eFC1", "FC1"}};
  for (const Case &c : types)
    EXPECT_EQ(InstrumentTypeOf(QString::fromUtf8(c.text)), QString::fromUtf8(c.type)) << c.text;
}

TEST_F(MmsPageTest, Fc1SoftwareRecords)
{
  start(sim::MmsSimContent::fc1("12345"), 12345, "FC1");
  MmsTransport link(clock);
  quorvel::testing::associate(link, device->start());
  MmsParameterReader reader(link, quorvel::testing::kReplyMs);
  reader.storeSoftware = [this](const Fc1Software &sw) { StoreFc1Software(fb, 12345, sw); };
  for (int i = 3; i <= 5; ++i)
    EXPECT_EQ(reader.CreateCommandReadFC1(i), "");
  EXPECT_EQ(count("select count(*) from MMS_FC1_SOFTWARE_INFO"), 1);
  EXPECT_EQ(value("select SW_VERSION from MMS_FC1_SOFTWARE_INFO where SW_NAME = 'Module1'").toString(), "1.1.0");
  device->withDevice([](sim::MmsSimDevice &d) {
    d.content().variables["IO/I01$Infos$Info_1$Version$Val"].value = QStringLiteral("2.0.0");
    d.content().variables["IO/I01$Infos$Info_2$Version$Val"].value = QString();
    return 0;
  });
  for (int i = 3; i <= 8; ++i)
    reader.CreateCommandReadFC1(i);
  EXPECT_EQ(count("select count(*) from MMS_FC1_SOFTWARE_INFO"), 1);
  EXPECT_EQ(value("select SW_VERSION from MMS_FC1_SOFTWARE_INFO where SW_NAME = 'Module1'").toString(), "2.0.0");
  EXPECT_EQ(reader.CreateCommandReadFC1(12), "1.75");
}

// Sets: a NaborParam.ini set and a virtual archive fill the list and the headers; a pass writes a grid row,
// a QSONIC_PARAMEtric row and a QSONIC_PATHPARAM row per path read.
TEST_F(MmsPageTest, SetsAndPasses)
{
  QFile ini(NaborParamPath(host.programFolder));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[ДлинныйMMS]\r\nParam1=qline(54)\r\nParam2=Статус(117)\r\nParam3=Давление(109)\r\n"
            "[КороткийMMS]\r\nParam1=Количество акустических путей(3)\r\n");
  ini.close();
  page->fillSetList({"ДлинныйMMS", "КороткийMMS"});
  page->vledMMSReadyToOrderListPrm->setCurrentCell(0, 0);
  page->vledMMSReadyToOrderListPrmClick();
  page->vledMMSReadyToOrderListPrm->setCurrentCell(1, 0);
  page->vledMMSReadyToOrderListPrmClick();
  EXPECT_EQ(page->ListParamMMS.mid(0, 3), QStringList({"Количество акустических путей(3)", "", ""}));
  EXPECT_EQ(page->sgMMSViewOnline->columnCount(), 1);

  ASSERT_EQ(ParameterSetStore(fb).saveNew("Суточный", QTime(6, 0), "MMS",
                                          {"qline(54)", "Число допустимых образцов пути2(6)", "Статус(117)",
                                           "Вязкость(112)"}),
            ParameterSetStore::SaveResult::Saved);
  chooseVirtualArchive("Нет такого");
  EXPECT_EQ(page->ListParamMMS.value(0), kSetTimeColumn);
  EXPECT_EQ(page->ListParamMMS.value(1), "");
  chooseVirtualArchive("Суточный");
  EXPECT_EQ(page->ListParamMMS.mid(0, 6), QStringList({"Время считывания", "qline(54)",
                                                       "Число допустимых образцов пути2(6)", "Статус(117)",
                                                       "Вязкость(112)", ""}));
  EXPECT_EQ(page->sgMMSViewOnline->horizontalHeaderItem(1)->text(), "qline(54)");
  EXPECT_EQ(page->vledMMSReadyToOrderVirtArc->ValueOfRow(1), "Выбран");

  start(sim::MmsSimContent::qsonic(), 12345678, "QSonic");
  page->btnConnectMMSClick();
  ASSERT_TRUE(page->EnableConnectMMS());
  page->MMSReadSingleListPrm();
  EXPECT_EQ(page->sgMMSViewOnline->rowCount(), 1);
  EXPECT_EQ(page->sgMMSViewOnline->item(0, 1)->text(), "812,625");
  EXPECT_EQ(page->sgMMSViewOnline->item(0, 2)->text(), "97");
  EXPECT_EQ(count("select count(*) from QSONIC_PARAMETRIC"), 1);
  EXPECT_EQ(value("select trim(NAMENABOR) from QSONIC_PARAMETRIC").toString(), "Суточный");
  EXPECT_FALSE(value("select TIMEWRITE from QSONIC_PARAMETRIC").isNull());
  EXPECT_EQ(value("select STATUS2 from QSONIC_PARAMETRIC").toInt(), 3);
  EXPECT_DOUBLE_EQ(value("select VELOCITYGAS from QSONIC_PARAMETRIC").toDouble(), 1.1e-5);
  EXPECT_TRUE(value("select NUMPATHS from QSONIC_PARAMETRIC").isNull());
  EXPECT_EQ(count("select count(*) from QSONIC_PATHPARAM"), 1);
  EXPECT_EQ(value("select PATHNUM from QSONIC_PATHPARAM").toInt(), 2);

  // An FC1 stores no QSONIC_PARAMEtric row.
  page->btnConnectMMSClick();
  start(sim::MmsSimContent::fc1("12345"), 12345, "FC1");
  page->ListParamMMS = QStringList{kSetTimeColumn, "Абсолютное давление(12)"};
  page->ListParamMMS.resize(kMaxSetParameters);
  page->btnConnectMMSClick();
  page->MMSReadSingleListPrm();
  EXPECT_EQ(page->sgMMSViewOnline->item(1, 1)->text(), "1,75");
  EXPECT_EQ(count("select count(*) from QSONIC_PARAMETRIC"), 1);

  // The saved file keeps the values as the device gave them, with the decimal point.
  const QString text = saveParameters("online.txt");
  const QString time0 = page->sgMMSViewOnline->item(0, 0)->text(), time1 = page->sgMMSViewOnline->item(1, 0)->text();
  EXPECT_TRUE(text.startsWith("0:(Время считывания) 1:(qline(54)) 2:(Число допустимых образцов пути2(6)) "))
      << text.toStdString();
  EXPECT_TRUE(text.contains("\r\n0:(" + time0 + ") 1:(812.625) 2:(97) ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("\r\n0:(" + time1 + ") 1:(1.75) ")) << text.toStdString();
  EXPECT_FALSE(text.contains("812,625")) << text.toStdString();
}

// "Старт" and "Активировать" need a set; periods; the periodic tick reads only after more than the period;
// a passed daily time reads at the next tick and moves the picker a day on; the set file; the quick save.
TEST_F(MmsPageTest, TimersAndFiles)
{
  struct Period {
    int minutes;
    qint64 ms;
  } periods[] = {{1, 59400}, {2, 119600}, {4, 239200}, {5, 300000}, {60, 3600000}};
  for (const Period &p : periods)
    EXPECT_EQ(Lis200SetStartPeriodMs(p.minutes), p.ms);

  page->btnMMSReadAlwaysListPrmClick();
  page->btnMMSActivateSelectedVirtArchiveClick();
  EXPECT_EQ(modal.boxes, QStringList({"Предупреждение|Не выбран набор параметров! Выберите набор, нажав на ячейку "
                                      "перед названием набора, или создайте набор!",
                                      "Ошибка|Не выбран набор или набор не создан/создан неправильно! Выберите "
                                      "набор в таблице наборов/Создайте набор!"}));
  ASSERT_EQ(ParameterSetStore(fb).saveNew("Суточный", QTime(0, 0, 1), "MMS", {"Статус(117)"}),
            ParameterSetStore::SaveResult::Saved);
  start(sim::MmsSimContent::qsonic(), 12345678, "QSonic");
  page->btnConnectMMSClick();
  chooseVirtualArchive("Суточный");

  page->cbbPeriod->setCurrentIndex(1);
  EXPECT_EQ(page->delay, 300000);
  page->btnMMSReadAlwaysListPrmClick();
  EXPECT_FALSE(page->tmrNotDestroyConnection->isActive());
  EXPECT_EQ(page->vledMMSReadyToOrderVirtArc->ValueOfRow(1), "Да");
  page->starttime = clock.nowMs();
  clock.wait(300000);
  page->TimerForReadMMSTimer();
  EXPECT_EQ(page->sgMMSViewOnline->rowCount(), 0);
  clock.wait(1000);
  page->TimerForReadMMSTimer();
  EXPECT_EQ(page->sgMMSViewOnline->rowCount(), 1);
  page->btnMMSReadSingleListPrmClick();
  EXPECT_EQ(page->vledMMSReadyToOrderVirtArc->ValueOfRow(1), "Нет");

  page->btnMMSActivateSelectedVirtArchiveClick();
  const QDateTime at = page->DataTimeToReadMMS->dateTime();
  EXPECT_EQ(at, QDateTime(QDate::currentDate(), QTime(0, 0, 1)));
  page->TimerForReadArcMMSTimer();
  EXPECT_EQ(page->sgMMSViewOnline->rowCount(), 2);
  EXPECT_EQ(page->DataTimeToReadMMS->dateTime(), at.addDays(1));
  page->TimerForReadArcMMSTimer();
  EXPECT_EQ(page->sgMMSViewOnline->rowCount(), 2);
  page->btnMMSDeActivateSelectedVirtArchiveClick();

  const QString text = saveParameters("set.txt");
  EXPECT_TRUE(text.startsWith("0:(Время считывания) 1:(Статус(117)) ")) << text.toStdString();
  EXPECT_TRUE(text.contains("1:(3) ")) << text.toStdString();

  common::ExecIBQueryInTransaction(fb, "insert into Connectopt (DEVNUM, PROTOCOL) values (12345678, 'MMS')", {});
  address("1102");
  page->btnFastSaveOptClick();
  EXPECT_EQ(value("select trim(IPPORT) from Connectopt where DEVNUM = 12345678").toString(), "1102");
  EXPECT_EQ(value("select trim(IPADRESS) from Connectopt where DEVNUM = 12345678").toString(), "127.0.0.1");

  // "Показать" hands the entries to the results view and empties the list: a following pass reads nothing.
  QStringList shown;
  host.showResults = [&](const QStringList &headers) { shown = headers; };
  page->btnMMSShowSelectedArchiveClick();
  EXPECT_EQ(shown.mid(0, 3), QStringList({"Время считывания", "Статус(117)", ""}));
  device->clearRequests();
  page->MMSReadSingleListPrm();
  EXPECT_FALSE(services().contains("Read"));
}

// "Считать архивы" on the page: the boxes copied from the options frame are read, the link released and
// the read-out time stored; an FC1 with no box ticked still gets its software records.
TEST_F(MmsPageTest, ArchiveReadoutOnThePage)
{
  const QDateTime t0(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC);
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(12, 0, t0);
  content.setEntries("ArchiveFiscal_I01_GR02_", sim::MmsSimContent::counterEntries(3, 0, t0, 86400));
  start(std::move(content), 12345678, "QSonic");
  options->rgArchivaMMS->setCurrentIndex(0);
  options->chkHoursArc->setChecked(true);
  options->chkDailyArc->setChecked(true);
  page->btnConnectMMSClick();
  ASSERT_TRUE(page->EnableConnectMMS());
  EXPECT_TRUE(page->boxTicked(ArchiveBox::chkMMSArc1HourlyCounters));
  EXPECT_FALSE(page->boxTicked(ArchiveBox::chkMMSArc3Errors));
  page->btnReadoutArcMMSClick();
  EXPECT_EQ(count("select count(*) from MMS_Q_HOURS_ARC"), 12);
  EXPECT_EQ(count("select count(*) from MMS_Q_DAILY_ARC"), 3);
  EXPECT_EQ(count("select count(*) from Z_PUNKT where KPRGNUM = 12345678"), 1);
  EXPECT_FALSE(page->boxTicked(ArchiveBox::chkMMSArc1HourlyCounters));
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_EQ(boolConnect(), "0");
  EXPECT_TRUE(log().contains("Считывание часового архива завершено."));
  EXPECT_EQ(page->journalTables[0]->rowCount(), 12);

  options->chkHoursArc->setChecked(false);
  options->chkDailyArc->setChecked(false);
  start(sim::MmsSimContent::fc1("12345"), 12345, "FC1");
  page->btnConnectMMSClick();
  ASSERT_TRUE(page->EnableConnectMMS());
  page->btnReadoutArcMMSClick();
  EXPECT_EQ(count("select count(*) from MMS_FC1_SOFTWARE_INFO where DEVNUM = 12345"), 3);
  EXPECT_EQ(count("select count(*) from Z_PUNKT where KPRGNUM = 12345"), 1);
  EXPECT_EQ(page->btnConnectMMS->text(), "Подключить");
  EXPECT_TRUE(modal.boxes.isEmpty()) << modal.boxes.join('\n').toStdString();
}

// The device card's fast read-out of an FC1 reaches the page: it connects, reads the boxes the card copied
// from the options frame, paints the read box's caption in the read colour (drawn by the widget style) and
// releases.
TEST_F(MmsPageTest, CardFastReadoutOfAnFc1)
{
  sim::MmsSimContent content = sim::MmsSimContent::fc1("1234567");
  content.fillJournal("monthly", 3, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
  start(std::move(content), 1234567, "FC1");
  options->rgArchivaMMS->setCurrentIndex(0);
  options->chkHoursArc->setChecked(true);
  PageControls controls;
  controls.frames = {{"MMSReadout", page.get()}, {"FrameEditingDevicesOptionsLis200", options.get()}};
  readout::ReadoutContext ctx;
  auto card = std::make_unique<TFrameLis200ViewDeviceDetails>(*editing, nullptr);
  auto *actions = new TDeviceCardActions(*card, ctx, st, controls);  // owned by the card
  actions->mmsPage = page.get();
  host.fastReadoutCaption = [&card](const QString &caption) { card->btnFastReadout->setText(caption); };
  page->resize(1024, 664);
  page->show();

  card->btnFastReadout->click();
  EXPECT_TRUE(modal.boxes.isEmpty()) << modal.boxes.join('\n').toStdString();
  QStringList journals;
  for (const sim::MmsSimRequest &r : device->requests())
    if (r.service == "ReadJournal" && !journals.contains(QString::fromLatin1(r.detail)))
      journals << QString::fromLatin1(r.detail);
  EXPECT_EQ(journals, QStringList{"Archive_I01_GR05_E4F50617"});
  EXPECT_EQ(count("select count(*) from MMS_FC1_MONTHLY_FR_ARC where DEVNUM = 1234567 and STREAM = 1"), 3);
  EXPECT_EQ(count("select count(*) from MMS_FC1_SOFTWARE_INFO where DEVNUM = 1234567"), 3);
  EXPECT_EQ(count("select count(*) from Z_PUNKT where KPRGNUM = 1234567"), 1);
  EXPECT_TRUE(QTest::qWaitFor([this] { return services().contains("Release"); }, 20000));
  EXPECT_FALSE(page->EnableConnectMMS());
  EXPECT_EQ(boolConnect(), "0");
  EXPECT_EQ(card->btnFastReadout->text(), "Запуск");
  QCheckBox *read = page->boxes[0];
  EXPECT_FALSE(read->isChecked());
  EXPECT_TRUE(drawnWith(read, QColor(136, 181, 225)));
  EXPECT_FALSE(drawnWith(page->boxes[1], QColor(136, 181, 225)));
}

// A stop while the page waits for a late or a silent device, at each of its waits (the association, the
// keep-alive, the range request, a journal page), by the operator's "Отключить" or by the program leaving its
// event loop: the wait ends, the page logs what was stopped, the link is released without a Conclude on an
// association never confirmed, the entries stored before stay, and the page (the window) stays.
TEST_F(MmsPageTest, AStopAtEveryWaitEndsTheExchangeAndKeepsThePage)
{
  enum class Wait { Association, KeepAlive, Range, Page };
  enum class Stop { Operator, ProgramEnd };
  const struct {
    Wait wait;
    bool silent;
    Stop stop;
    const char *logged;
  } cases[] = {
      {Wait::Association, false, Stop::Operator, "Считывание прервано: подключение к прибору остановлено."},
      {Wait::Association, true, Stop::Operator, "Считывание прервано: подключение к прибору остановлено."},
      {Wait::Association, true, Stop::ProgramEnd, "Считывание прервано: подключение к прибору остановлено."},
      {Wait::Association, false, Stop::ProgramEnd, "Считывание прервано: подключение к прибору остановлено."},
      {Wait::KeepAlive, false, Stop::ProgramEnd, "Считывание прервано: проверка связи с прибором остановлена."},
      {Wait::KeepAlive, true, Stop::Operator, "Считывание прервано: проверка связи с прибором остановлена."},
      {Wait::Range, true, Stop::Operator, "Считывание часового архива прервано."},
      {Wait::Range, false, Stop::ProgramEnd, "Считывание часового архива прервано."},
      {Wait::Page, false, Stop::Operator, "Считывание часового архива прервано."},
      {Wait::Page, true, Stop::ProgramEnd, "Считывание часового архива прервано."},
  };
  // The waits run on the system clock: a late device answers after 2.5 s, a stop comes after 0.4 s.
  host.clock = &comm::Clock::system();
  for (const auto &c : cases) {
    SCOPED_TRACE(QStringLiteral("wait %1, %2, stop %3").arg(int(c.wait)).arg(c.silent ? "silent" : "late").arg(int(c.stop)).toStdString());
    page = std::make_unique<TFrameMMSReadout>(host, nullptr);
    page->session().times.connectMs = 10000;
    page->session().times.association.replyMs = 10000;
    page->session().times.keepAliveReplyMs = 10000;
    modal.boxes.clear();
    const QDateTime t0(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC);
    sim::MmsSimContent content = sim::MmsSimContent::qsonic(30, 0, t0);
    content.entriesPerReply = 6;
    start(std::move(content), 12345678, "QSonic");
    options->rgArchivaMMS->setCurrentIndex(int(JournalReadMode::BetweenDates));
    options->dtpBeginDate->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    options->dtpEndDate->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    options->chkHoursArc->setChecked(true);
    common::ExecIBQueryInTransaction(fb, QStringLiteral("DELETE FROM MMS_Q_HOURS_ARC"), QVariant());
    // Requests of the connection: 1 CR, 2 association, 3 to 9 the rest of it, then 10 on (the keep-alive or
    // the range, 11 the first page, 12 the second). From the wait's request on the device is silent (a
    // silent device takes the connection and answers nothing), or each answer comes 2.5 s late.
    const int from = c.wait == Wait::Association ? (c.silent ? 1 : 3) : c.wait == Wait::Page ? 12 : 10;
    const sim::MmsSimFaults faults = c.silent ? sim::MmsSimFaults{.silentFrom = from}
                                              : sim::MmsSimFaults{.replyDelayMs = 2500, .lateFrom = from};
    if (c.wait != Wait::Association) {
      page->btnConnectMMSClick();
      ASSERT_TRUE(page->EnableConnectMMS()) << modal.boxes.join('\n').toStdString();
      ASSERT_EQ(device->requests().size(), 9);
    }
    device->setFaults(faults);
    // The stop 0.4 s after the device got the request of the wait.
    QElapsedTimer took;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (device->requests().size() < from)
        return;
      watch.stop();
      QTimer::singleShot(400, [&] {
        took.start();
        if (c.stop == Stop::Operator)
          page->btnConnectMMSClick();
        else
          QCoreApplication::exit(0);
      });
    });
    watch.start(10);
    switch (c.wait) {
    case Wait::Association: page->btnConnectMMSClick(); break;
    case Wait::KeepAlive: page->tmrNotDestroyConnectionTimer(); break;
    case Wait::Range:
    case Wait::Page: page->btnReadoutArcMMSClick(); break;
    }
    const qint64 ms = took.isValid() ? took.elapsed() : -1;
    if (c.stop == Stop::ProgramEnd) {
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });  // the test's own loop is free again
      QCoreApplication::exec();
    }
    // Ended at the stop (after at most the pacing pause in hand), not by the device's answer.
    EXPECT_TRUE(ms >= 0 && ms < 1800) << ms;
    EXPECT_TRUE(log().contains(QString::fromUtf8(c.logged))) << log().join('\n').toStdString();
    if (c.stop == Stop::Operator)
      EXPECT_TRUE(log().contains("Считывание остановлено оператором.")) << log().join('\n').toStdString();
    EXPECT_TRUE(modal.boxes.isEmpty()) << modal.boxes.join('\n').toStdString();
    EXPECT_FALSE(page->session().isOpen());
    EXPECT_FALSE(page->EnableConnectMMS());
    EXPECT_EQ(page->btnConnectMMS->text(), "Подключить");
    EXPECT_EQ(boolConnect(), "0");
    // A Conclude and a release only on an association the device confirmed.
    const bool associated = c.wait != Wait::Association || !c.silent;
    if (associated)
      EXPECT_TRUE(QTest::qWaitFor([this] { return services().contains("Release"); }, 10000));
    else
      QTest::qWait(300);
    const QStringList sent = services();
    EXPECT_EQ(sent.contains("Conclude"), associated) << sent.join(' ').toStdString();
    EXPECT_EQ(sent.contains("Release"), associated) << sent.join(' ').toStdString();
    EXPECT_EQ(count("select count(*) from MMS_Q_HOURS_ARC"), c.wait == Wait::Page ? 6 : 0);
    device->setFaults({});
    device->stop();
  }
}

// The page connected with three passes in its set grid, and after a QSonic archive read-out, grabbed into
// $QUORVEL_SCREENSHOTS (run by hand under xvfb-run).
TEST_F(MmsPageTest, DISABLED_Screenshots)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  ASSERT_EQ(ParameterSetStore(fb).saveNew("Основной", QTime(6, 0), "MMS",
                                          {"qline(54)", "Скорость звука(116)", "Давление(109)", "Температура(110)",
                                           "Статус(117)"}),
            ParameterSetStore::SaveResult::Saved);
  const QDateTime t0(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC);
  start(sim::MmsSimContent::qsonic(12, 0, t0), 12345678, "QSonic");
  page->resize(1024, 664);
  page->show();
  page->btnConnectMMSClick();
  chooseVirtualArchive("Основной");
  for (int i = 0; i < 3; ++i)
    page->MMSReadSingleListPrm();
  QTest::qWait(300);
  EXPECT_TRUE(page->grab().save(dir + "/mms-page-sets.png"));
  options->rgArchivaMMS->setCurrentIndex(0);
  options->chkHoursArc->setChecked(true);
  page->btnConnectMMSClick();
  page->btnConnectMMSClick();
  page->btnReadoutArcMMSClick();
  QTest::qWait(300);
  EXPECT_TRUE(page->grab().save(dir + "/mms-page-archives.png"));
}
