// The reader's main window over a database copied from the template and a simulated LIS-200 corrector on a
// pty as COM3, with an analysis-program window on the message bus.
#pragma once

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


namespace quorvel::testing {

using namespace quorvel::reader;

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
  // An EK270 (or the type given) with the archives of a real one and the read-out notices the customer's
  // level reads.
  static sim::Lis200Content device(const QString &type = QStringLiteral("EK270"))
  {
    const QDateTime now = QDateTime::currentDateTime();
    sim::Lis200Content c = ek(type, QString::number(kDevice), QDateTime(now.date(), QTime(now.time().hour(), 0)));
    for (int archive : c.archives.keys())
      c.values[sim::Lis200Content::normalizeAddress(QStringLiteral("%1:B03.0").arg(archive))] = QStringLiteral("3");
    return c;
  }

  explicit FastReadout(const QString &type = QStringLiteral("EK270")) : clock(50), sim(device(type)), page(ctx)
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
    QuickReadDb::device(kDevice, type, 1);
    connectRow(kDevice, QStringLiteral("Lis200"));
    readout::SaveLis200Option(db.sqlDatabase(), interactiveLis200Option(kDevice, type, false));

    ctx.clock = &clock;
    ctx.lis200Log = &log;
    ctx.programName = QStringLiteral("QUORVEL_RDM");
    serial = std::make_unique<comm::TSerialDriver>(&clock, folder, nullptr);

    form = openReaderWindow(dm, state, ctx, login, prompt);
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

}  // namespace quorvel::testing
