#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include "QuickReadSupport.h"
#include "comm/SerialDriver.h"
#include "comm/TestClock.h"
#include "common/DbConnectPrompt.h"
#include "common/QuorvelIni.h"
#include "platform/MessageBus.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/QuickReadPanels.h"
#include "processing/RdtLines.h"
#include "readout/ReaderSettings.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutEntryTestSupport.h"
#include "support/Lis200Devices.h"
#include "support/ModalDriver.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

constexpr qint64 kDevice = 12345678;  // the simulator's device number

// The LIS-200 page's archive buttons as the read-out presses them during a fast read-out.
struct ArchivePage : readout::ReaderActions {
  explicit ArchivePage(readout::ReadoutContext &c) : ctx(c) {}
  void btn1Click() override { ctx.gwo_ROMode = 1; }
  void btnReadoutArcClick() override
  {
    ctx.gre_Settings.mbo_Dialog = true;
    ctx.gwo_ROMode = 1;
    ctx.bReadArchiveMoreBlokRead = ctx.gre_Settings.mbo_UseWiFi;
    ++presses;
  }
  readout::ReadoutContext &ctx;
  int presses = 0;
};

// A window of the analysis program on the message bus, counting message 1125.
struct AnalysisPeer {
  explicit AnalysisPeer(const QString &caption) : bus(QStringLiteral("TQuorvel_DataAnForm"), caption)
  {
    QObject::connect(&bus, &platform::BusWindow::messageReceived, [this](int code, qint64, qint64) {
      if (code == kDataChangedMessage)
        ++dataChanged;
    });
  }
  platform::BusWindow bus;
  int dataChanged = 0;
};

struct FastReadout : QuickReadDb {
  // An EK270 with the archives of a real one and the read-out notices the customer's level reads.
  static sim::Lis200Content device()
  {
    const QDateTime now = QDateTime::currentDateTime();
    sim::Lis200Content c = ek(QStringLiteral("EK270"), QString::number(kDevice), QDateTime(now.date(), QTime(now.time().hour(), 0)));
    for (int archive : c.archives.keys())
      c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("%1:B03.0").arg(archive))] = QStringLiteral("3");
    return c;
  }

  FastReadout() : clock(50), sim(device()), page(ctx)
  {
    qputenv("QUORVEL_BUS_DIR", busDir.path().toUtf8());
    const QString folder = app.dir.path();
    QDir(folder).mkpath(QStringLiteral("ARC"));
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"), folder + QStringLiteral("/ARCHIV.DEF"));
    testsupport::writeBytes(folder + QStringLiteral("/ActualData.wpp"),
                            "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\n#[Actual counters]\r\nR1 2:300.0\r\n");
    common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("LOGDir"), folder + QStringLiteral("/Log"));
    common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("OBSDir"), folder + QStringLiteral("/Obs/"));
    common::Quorvel_INIWrite(QStringLiteral("ComPorts"), QStringLiteral("COM3"), sim.startPty());

    customer(1, QStringLiteral("Неразобранные"), QString(), QStringLiteral("unsorted"));
    customer(3, QStringLiteral("Обработанные"), QString(), QStringLiteral("processed"));
    QuickReadDb::device(kDevice, QStringLiteral("EK270"), 1);
    connectRow(kDevice, QStringLiteral("Lis200"));
    readout::TLis200_Option o;
    o.FDevNum = kDevice;
    o.FDevType = QStringLiteral("EK270");
    o.FDialog = QStringLiteral("1");  // interactive: the fast read-out presses the archive buttons
    o.FWriteArcTxt = QStringLiteral("0");
    o.FRORange = QStringLiteral("RO:5");
    o.FKeyCode = QStringLiteral("0");
    o.FMinDifTime = 1;
    o.FMaxDifTime = 30;
    for (QString *a : {&o.FARCHIV1, &o.FARCHIV2, &o.FARCHIV3, &o.FARCHIV4, &o.FARCHIV5, &o.FARCHIV7, &o.FARCHIV16})
      *a = QStringLiteral("1");
    readout::SaveLis200Option(db.sqlDatabase(), o);

    ctx.clock = &clock;
    ctx.lis200Log = &log;
    ctx.programName = QStringLiteral("QUORVEL_RDM");
    serial = std::make_unique<comm::TSerialDriver>(&clock, folder, nullptr);

    TFormReadOut::Services s;
    s.dm = &dm;
    s.state = &state;
    s.ctx = &ctx;
    s.login = &login;
    s.prompt = &prompt;
    dm.IBDatabase1.setDatabaseName(dbFile);
    dm.IBDatabase1.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
                              QStringLiteral("lc_ctype=UTF8")});
    dm.IBDatabase1.open();
    form = std::make_unique<TFormReadOut>(s);
    ctx.controls = form.get();
    ctx.actions = &page;
    // Archive 16 is not read: the question of the unchosen archives is answered "Yes".
    modal.setFallback(modal.message(QMessageBox::Yes));
    form->job().prepareEntry = [this](readout::TReadoutEntry &e) {
      e.link.iecTimeouts = iecTimeouts(clock);
      e.link.connectionDriver = [this](readout::ReadoutContext &) { return serial.get(); };
    };
  }
  ~FastReadout()
  {
    form.reset();
    serial->call(comm::fnEnd);
  }
  // The card's fast read-out of the expanded panel.
  int fastReadout()
  {
    TCategoryPanel *panel = form->QuickReadPanelOf(kDevice);
    EXPECT_NE(panel, nullptr);
    if (!panel)
      return -1;
    panel->expand();
    ctx.gre_Settings.mar_ReadArc[16] = false;  // no parameter archive in the simulator
    form->job().bFastReadoutClick = true;
    return form->btnConnectClick();
  }
  // Every file below the program folder (for failure messages).
  QStringList listing() const
  {
    QStringList files;
    QDirIterator it(app.dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << it.next();
    return files;
  }
  QString prcLog() const
  {
    QString all;
    QDirIterator it(app.dir.filePath(QStringLiteral("Log")), {QStringLiteral("PRC_*")}, QDir::Files);
    while (it.hasNext())
      all += QString::fromUtf8(testsupport::readBytes(it.next()));
    return all;
  }
  QStringList column(const QString &sql) const
  {
    return common::GetQuerySingleFieldValuesAsStringList(const_cast<common::FirebirdDatabase &>(db), sql, QVariantList{kDevice})
        .value_or(QStringList());
  }
  QStringList lines() const
  {
    QStringList l = log.entries;
    std::reverse(l.begin(), l.end());
    return l;
  }

  QTemporaryDir busDir;
  TestClock clock;
  sim::Lis200Simulator sim;
  std::unique_ptr<comm::TSerialDriver> serial;
  ReaderState state;
  readout::ReadoutContext ctx;
  readout::HeadlessLogList log;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  TDM dm;
  ArchivePage page;
  testsupport::ModalDriver modal;
  std::unique_ptr<TFormReadOut> form;
};

}  // namespace

TEST(FastReadoutWindow, ReadsProcessesAndFilesTheDevice)
{
  FastReadout r;
  AnalysisPeer local(kAnalysisCaptionLocal), server(kAnalysisCaptionServer);
  ASSERT_EQ(r.fastReadout(), 0) << r.lines().join(u'\n').toStdString();
  EXPECT_EQ(r.page.presses, 1);
  const QStringList lines = r.lines();
  for (const char *line : {"Старт задания", "Задание завершено", "Обработка сформированных файлов",
                           "Обработка файлов завершена"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join(u'\n').toStdString();

  // The files were finished with their tail, processed cleanly and filed as successful below OBSDir.
  const QDir filedDir(r.app.dir.filePath(QStringLiteral("Obs/Happily/№ ") + QString::number(kDevice)));
  const QStringList filed = filedDir.entryList(QDir::Files);
  ASSERT_FALSE(filed.isEmpty()) << r.listing().join(u'\n').toStdString() << r.prcLog().toStdString();
  for (const QString &f : filed)
    EXPECT_TRUE(testsupport::readBytes(filedDir.filePath(f)).contains("\r\nCRC ")) << f.toStdString();
  EXPECT_FALSE(QDir(r.app.dir.filePath(QStringLiteral("Obs/Awfully"))).exists()) << r.listing().join(u'\n').toStdString();
  EXPECT_TRUE(QDir(r.app.dir.filePath(QStringLiteral("ARC"))).entryList({QStringLiteral("*.AG*")}, QDir::Files).isEmpty());
  EXPECT_EQ(r.count(QStringLiteral("select count(*) from LogBase")), filed.size());  // one entry per file
  EXPECT_TRUE(r.prcLog().contains(QStringLiteral("Начало обработки")));

  // The interval archive is stored as the simulator holds it: record and archive numbers, time, both volumes
  // and the state; the increments between the regular records sum up to the growth of the working volume.
  const QStringList records = r.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives.value(3).records; });
  const QString where = QStringLiteral(" from Int260 where DevNum = :p1 and FlowNum = 1 order by DevDate");
  const QStringList glNum = r.column(QStringLiteral("select GlNum") + where), arcNum = r.column(QStringLiteral("select ArcNum") + where),
                    at = r.column(QStringLiteral("select DevDate") + where), vm = r.column(QStringLiteral("select VolRTot") + where),
                    vb = r.column(QStringLiteral("select VolStTot") + where), state = r.column(QStringLiteral("select StAe") + where);
  ASSERT_EQ(glNum.size(), records.size()) << r.prcLog().toStdString();
  for (qsizetype k = 0; k < records.size(); ++k) {
    const QStringList v = processing::BracketsLineToArray(records[k]);
    EXPECT_EQ(glNum[k], v[0]) << k;
    EXPECT_EQ(arcNum[k], v[1]) << k;
    EXPECT_EQ(QDateTime::fromString(at[k].left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss")),
              QDateTime::fromString(v[2], QStringLiteral("yyyy-MM-dd,hh:mm:ss"))) << at[k].toStdString();
    EXPECT_DOUBLE_EQ(vm[k].toDouble(), v[4].toDouble()) << k;
    EXPECT_DOUBLE_EQ(vb[k].toDouble(), v[6].toDouble()) << k;
    EXPECT_EQ(state[k], v[16]) << k;
  }
  const QStringList increments = r.column(QStringLiteral("select V from IntVal where DevNum = :p1 and FlowNum = 1"));
  EXPECT_EQ(increments.size(), records.size() - 2);
  double sum = 0;
  for (const QString &i : increments)
    sum += i.toDouble();
  EXPECT_NEAR(sum, vm.last().toDouble() - vm.first().toDouble(), 1e-6);

  // Both analysis windows heard of it; the device left the unsorted folder and the list was built again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return local.dataChanged >= 1 && server.dataChanged >= 1; }, 10000));
  EXPECT_EQ(r.value(QStringLiteral("select CUSTNUM from Devices where DEVNUM = :p1"), {kDevice}).toInt(), 3);
  EXPECT_EQ(r.count(QStringLiteral("select count(*) from Z_PUNKT where KPRGNUM = :p1"), {kDevice}), 1);
  EXPECT_FALSE(r.form->job().gbo_Busy());

  // The next read-out updates the time of the last one.
  r.exec(QStringLiteral("UPDATE Z_PUNKT SET CALIBRATIONDATE = '2020-01-01 00:00:00'"));
  ASSERT_EQ(r.fastReadout(), 0) << r.lines().join(u'\n').toStdString();
  EXPECT_GT(r.value(QStringLiteral("select CALIBRATIONDATE from Z_PUNKT where KPRGNUM = :p1"), {kDevice}).toDateTime(),
            QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
}
