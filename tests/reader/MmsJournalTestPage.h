// The MMS read-out page as the journal tests stand it in: a copy of the template database, the simulator
// on a loopback port, an associated link on a clock the test drives, memory grids and recorded sinks.
#pragma once

#include "MmsTestSupport.h"

#include "support/TemplateDatabase.h"
#include "common/FirebirdUtils.h"
#include "reader/mms/MmsArchiveReadout.h"

#include <QTemporaryDir>

#include <array>

namespace quorvel::testing {

// Answers the archive page's virtual calls with a real link to a simulated device, a real Firebird
// database and plain fields in place of widgets, so a journal read runs from request to stored row
// without a window. The constructor opens the database, starts the device and associates, in that
// order; a test then adjusts handles, options or device type and hands the page to the readers.
// Calls that would change the screen are recorded in public members or ignored. Losing the link
// and releasing it both close it and clear the same connected flag.
class JournalTestPage : public reader::MmsArchivePage {
public:
  // The link runs on the test's stepped clock unless another is given.
  explicit JournalTestPage(sim::MmsSimContent content, comm::Clock *linkClock = nullptr)
      : device(std::move(content)), link(linkClock ? *linkClock : clock)
  {
    const QString file = dir.filePath(QStringLiteral("reader.fdb"));
    testsupport::copyTemplateDatabase(file);
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    port = device.start();
    connect();
    // A handle is the tail of a journal name: this one completes ArchiveFiscal_I01_GR01_ to
    // ArchiveFiscal_I01_GR01_0A1B2C3D.
    handles.ArcHandleHours = "0A1B2C3D";
    handles.ArcHandleDaily = "1B2C3D4E";
    handles.ArcHandleError = "2C3D4E5F";
    options.rgArchivaMMS = reader::JournalReadMode::Whole;
    options.dtpBeginDate = utcTime("01.01.2020 00:00:00");
    options.dtpEndDate = utcTime("01.01.2030 00:00:00");
  }
  ~JournalTestPage() override
  {
    // The link closes while the device still runs, and the database closes before dir, destroyed
    // later as a member, removes its file.
    link.close();
    device.stop();
    db.close();
  }

  void connect()
  {
    associate(link, port);
    // Drops the association's own requests, so that a test sees just what the readers asked for.
    device.clearRequests();
    connected = true;
  }
  void useQSonicLogs()
  {
    handles.ArcHandleSysParam = "3D4E5F60";
    handles.ArcHandleMetParam = "4E5F6071";
    handles.ArcHandleEvent = "5F607182";
  }
  void useFc1()
  {
    typeDevice = QStringLiteral("FC1");
    handles.ArcHandleSysParam = "1728394A";
    handles.ArcHandleMetParam = "28394A5B";
    handles.ArcHandleEvent = "394A5B6C";
    // FC1 handles carry the group number in front: 05_E4F50617 belongs to
    // Archive_I01_GR05_E4F50617.
    handles.ArcHandleIntervalArcFCS1 = "01_A0B1C2D3";
    handles.ArcHandleIntervalArcFCS2 = "02_B1C2D3E4";
    handles.ArcHandleDailyArcFCS1 = "03_C2D3E4F5";
    handles.ArcHandleDailyArcFCS2 = "04_D3E4F506";
    handles.ArcHandleMonthlyArcFCS1 = "05_E4F50617";
    handles.ArcHandleMonthlyArcFCS2 = "06_F5061728";
    handles.ArcHandleIntervalGQArcFC = "07_06172839";
  }

  // The ReadJournal requests the device got, as (start entry, count).
  QList<QPair<qint32, qint64>> readJournals() const
  {
    QList<QPair<qint32, qint64>> out;
    for (const sim::MmsSimRequest &r : device.requests())
      if (r.service == "ReadJournal")
        out.append({r.startEntry, r.count});
    return out;
  }
  int count(const QString &sql, const QVariant &params = {})
  {
    // A null field also converts to 0; use value() where null and zero must be told apart.
    return common::GetQueryAloneFieldValue(db, sql, params, 0).toInt();
  }
  QVariant value(const QString &sql, const QVariant &params = {})
  {
    return common::GetQueryAloneFieldValue(db, sql, params, QVariant());
  }

  reader::MmsTransport &MMSClient() override { return link; }
  const reader::JournalHandles &journalHandles() const override { return handles; }
  common::FirebirdDatabase &IBDatabase1() override { return db; }
  qint64 NumberDevice() const override { return numberDevice; }
  QString TypeDevice() const override { return typeDevice; }
  reader::JournalReadOptions readOptions() const override { return options; }
  common::TextGrid &journalGrid(reader::JournalGrid g) override { return grids[int(g)]; }
  void setJournalProgress(int position, int maximum) override { progress = {position, maximum}; }
  void setStatusText(const QString &text) override { status = text; }
  void Write2LogMMS(const QString &kind, const QString &message) override { log.append(kind + u'\t' + message); }
  void showError(const QString &message) override { errors.append(message); }
  void connectionBroken() override
  {
    // Counted apart from releases, so a test can tell a lost link from an ordered disconnect.
    ++broken;
    link.close();
    connected = false;
  }

  bool EnableConnectMMS() const override { return connected; }
  QString infoCaption() const override { return typeDevice == u"FC1" ? QStringLiteral("FC1 7654321") : typeDevice; }
  // Boxes are numbered from 1 and the arrays from 0, so box 1 is ticked[0]; the grids use their
  // enum value unshifted.
  bool boxTicked(reader::ArchiveBox box) const override { return ticked[int(box) - 1]; }
  void setBoxTicked(reader::ArchiveBox box, bool on) override { ticked[int(box) - 1] = on; }
  void setBoxColor(reader::ArchiveBox box, reader::BoxColor color) override { colors[int(box) - 1] = color; }
  // Keeps the whole sequence of switches, while the progress fields hold just the latest pair.
  void setKeepAlive(bool running) override { keepAlive.append(running); }
  void showArchivePanels() override {}
  void setReadButtonEnabled(bool enabled) override { readButton = enabled; }
  void setArchiveProgress(int position, int maximum) override { archiveProgress = {position, maximum}; }
  void setCardProgress(int position, int maximum) override { cardProgress = {position, maximum}; }
  void fillParameterProgress() override { parameterFull = true; }
  void readFc1Software() override { ++softwareReads; }
  void btnDisConnMMSClick() override
  {
    ++releases;
    link.close();
    connected = false;
  }
  void alignJournalColumns() override {}
  void setOptionDates(const QDateTime &dateTime) override
  {
    // Both ends get the same moment, which replaces the ten-year window set by the constructor.
    options.dtpBeginDate = dateTime;
    options.dtpEndDate = dateTime;
  }
  void tick(std::initializer_list<int> boxes)
  {
    for (int b : boxes)
      ticked[b - 1] = true;
  }
  // Fixed, so stepping the link's clock does not move it.
  QDateTime now() const override { return utcTime("15.06.2026 12:00:00"); }

  // Declared before db and so destroyed after it, since the database file lies in this folder.
  QTemporaryDir dir;
  common::FirebirdDatabase db;
  sim::MmsSimulator device;
  quint16 port = 0;
  // Must stay above link, whose initialiser may use it: members are built in declaration order.
  SteppedClock clock;
  reader::MmsTransport link;
  reader::JournalHandles handles;
  reader::JournalReadOptions options;
  // The walk tests select rows by DEVNUM = 4711, so the two must change together.
  qint64 numberDevice = 4711;
  QString typeDevice = QStringLiteral("QSonic-Plus");
  std::array<common::MemoryGrid, reader::kJournalGridCount> grids;
  QPair<int, int> progress;
  QString status;
  QStringList log;
  QStringList errors;
  int broken = 0;
  bool connected = true;
  // The braces start every box unticked; without them the values would be indeterminate.
  std::array<bool, reader::kArchiveBoxCount> ticked{};
  std::array<reader::BoxColor, reader::kArchiveBoxCount> colors{};
  QList<bool> keepAlive;
  bool readButton = true;
  QPair<int, int> archiveProgress;
  QPair<int, int> cardProgress;
  bool parameterFull = false;
  int softwareReads = 0;
  int releases = 0;
};

}  // namespace quorvel::testing
