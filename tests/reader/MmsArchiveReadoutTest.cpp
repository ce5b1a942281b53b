// The FC1 journal readers and "Считать архивы" against the device simulator over loopback TCP, storing
// into a template-database copy.

#include "MmsJournalTestPage.h"

#include "reader/mms/JournalScan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::JournalTestPage;
constexpr auto dt = quorvel::testing::utcTime;

namespace {

constexpr const char *kInterval = "FFUUFUFUUFUFUUFUFUUFUFFFFFFFFF";
constexpr const char *kDaily = "FFUUFUFUUFUFUUFUFUUFUFF";

// Invoke IDs of the ReadJournal requests to journals whose name starts with prefix.
QList<quint32> invokeIds(const JournalTestPage &page, const QByteArray &prefix)
{
  QList<quint32> ids;
  for (const sim::MmsSimRequest &r : page.device.requests())
    if (r.service == "ReadJournal" && r.detail.startsWith(prefix))
      ids.append(r.invokeId.value_or(0));
  return ids;
}

QStringList readJournalNames(const JournalTestPage &page)
{
  QStringList names;
  for (const sim::MmsSimRequest &r : page.device.requests())
    if (r.service == "ReadJournal" && (names.isEmpty() || names.last() != QString::fromLatin1(r.detail)))
      names.append(QString::fromLatin1(r.detail));
  return names;
}

}  // namespace

TEST(MmsFc1Journals, IntervalStreamsValuesAndCutEntries)
{
  sim::MmsSimContent content = sim::MmsSimContent::fc1();
  QList<sim::MmsSimEntry> s1 = sim::MmsSimContent::fc1Entries(kInterval, 8, 300, dt("01.03.2026 00:00:00"), 3600, 1);
  s1[0].values[0].second.value = 123.456789;
  s1[0].values[2].second.value = 123456789;
  s1[0].values[3].second.value = 1500;
  s1[1].values.resize(25);  // cut after QP_FD1
  s1[2].values[4].second.value = 1024;  // the filler takes no place: VC_B_DELTA_FD1 goes on with the next float
  s1[2].values[4].second.type = 'U';
  content.setEntries("Archive_I01_GR01_", s1);
  content.setEntries("Archive_I01_GR02_",
                     sim::MmsSimContent::fc1Entries(kInterval, 8, 300, dt("01.03.2026 00:00:00"), 3600, 2));
  JournalTestPage page(content);
  page.useFc1();
  MmsJournalReaders readers(page);
  readers.GetArcIntervalFCStream1();
  readers.GetArcIntervalFCStream2();
  readers.GetArcIntervalFCStream1();

  const QString rows = QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_INTERVAL_FR_ARC WHERE STREAM = :p1");
  EXPECT_EQ(page.count(rows, 1), 8);
  EXPECT_EQ(page.count(rows, 2), 8);
  const QString row = QStringLiteral("SELECT %1 FROM MMS_FC1_INTERVAL_FR_ARC WHERE STREAM = 1 AND NUMBERRECORD = %2");
  EXPECT_DOUBLE_EQ(page.value(row.arg(QStringLiteral("P_FD1")).arg(300)).toDouble(), 123.4568);
  EXPECT_DOUBLE_EQ(page.value(row.arg(QStringLiteral("VC_FD1")).arg(300)).toDouble(), 123.4568);
  EXPECT_DOUBLE_EQ(page.value(row.arg(QStringLiteral("VC_B_FD1")).arg(300)).toDouble(), 0.0015);
  EXPECT_DOUBLE_EQ(page.value(row.arg(QStringLiteral("QP_FD1")).arg(301)).toDouble(), 1.5 + 24 + 0.25 + 0.125);
  EXPECT_TRUE(page.value(row.arg(QStringLiteral("QP_FD2")).arg(301)).isNull());
  EXPECT_TRUE(page.value(row.arg(QStringLiteral("K_FD1")).arg(301)).isNull());
  EXPECT_EQ(page.value(row.arg(QStringLiteral("TIMERECORD")).arg(301)).toDateTime().toString(
                QStringLiteral("dd.MM.yy HH:mm")),
            QStringLiteral("01.03.26 01:00"));
  // After the filler, the float of place 7 (VC_O_DELTA_FD1) meets the unsigned place 6 and is not taken.
  EXPECT_TRUE(page.value(row.arg(QStringLiteral("VC_B_DELTA_FD1")).arg(302)).isNull());
  EXPECT_DOUBLE_EQ(page.value(row.arg(QStringLiteral("T_FD1")).arg(302)).toDouble(), 1.5 + 1 + 0.5 + 0.125);
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR01_").first(), 1021u);
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR02_").first(), 1232u);
}

TEST(MmsFc1Journals, DailyAndMonthlyLayoutTablesAndRequests)
{
  sim::MmsSimContent content = sim::MmsSimContent::fc1();
  QList<sim::MmsSimEntry> daily = sim::MmsSimContent::fc1Entries(kDaily, 251, 0, dt("01.01.2026 00:00:00"), 600, 1);
  content.setEntries("Archive_I01_GR03_", daily);
  content.setEntries("Archive_I01_GR04_", daily);
  content.setEntries("Archive_I01_GR05_", sim::MmsSimContent::fc1Entries(kDaily, 3, 10, dt("01.01.2026 00:00:00"),
                                                                         86400 * 31, 1));
  content.setEntries("Archive_I01_GR06_", sim::MmsSimContent::fc1Entries(kDaily, 3, 10, dt("01.01.2026 00:00:00"),
                                                                         86400 * 31, 2));
  JournalTestPage page(content);
  page.useFc1();
  MmsJournalReaders readers(page);
  readers.GetArcMonthlyFCStream1();
  readers.GetArcMonthlyFCStream2();
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_MONTHLY_FR_ARC")), 6);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_DAILY_FR_ARC")), 0);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_INTERVAL_FR_ARC")), 0);
  // Layout order: place 5 is VC_O_FD1 (unsigned 1000 + k), place 23 K_KOR_FD1 (float).
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT VC_O_FD1 FROM MMS_FC1_MONTHLY_FR_ARC WHERE STREAM = 2 AND "
                                             "NUMBERRECORD = 11"))
                       .toDouble(),
                   1000 + 10 + 3 + 0.005);
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT K_KOR_FD1 FROM MMS_FC1_MONTHLY_FR_ARC WHERE STREAM = 1 AND "
                                             "NUMBERRECORD = 10"))
                       .toDouble(),
                   1.5 + 22 + 0.125);
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR05_").first(), 1140u);
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR06_").first(), 1382u);
  page.device.clearRequests();
  readers.GetArcDailyFCStream1();
  readers.GetArcDailyFCStream2();
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR03_").first(), 1087u);
  EXPECT_EQ(invokeIds(page, "Archive_I01_GR04_").first(), 1325u);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_DAILY_FR_ARC")), 2 * 251);

  // Last entries of the whole journal: N = 50 of last 250 from 201; N = 300 from the first, two-byte form.
  const struct {
    const char *n;
    qint32 start;
    int requestSize;
  } cases[] = {{"50", 201, 71}, {"300", 0, 72}};
  QList<quint32> usedIds;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    page.device.clearRequests();
    page.options.edtKolvoZap = QString::fromLatin1(c.n);
    readers.GetArcDailyFCStream1LastRecord();
    const QList<sim::MmsSimRequest> requests = page.device.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0].service, "Start");
    EXPECT_TRUE(&c == cases ? requests[0].invokeId == 858u : !usedIds.contains(*requests[0].invokeId));
    EXPECT_TRUE(requests[0].detail.startsWith("ArchRange(:Archive_I01_GR03_C2D3E4F5,000101000000,260615120000)"));
    EXPECT_EQ(requests[1].startEntry, c.start);
    // The template's invoke ID while the connection has not used it, then a fresh one of its width.
    if (&c == cases)
      EXPECT_EQ(requests[1].invokeId, 349u);
    else
      EXPECT_TRUE(requests[1].invokeId >= 128u && !usedIds.contains(*requests[1].invokeId));
    EXPECT_EQ(requests[1].bytes.size(), c.requestSize);
    for (const sim::MmsSimRequest &r : requests)
      usedIds.append(r.invokeId.value_or(0));
  }
}

TEST(MmsFc1Journals, GasQualityRowAndItsValueTest)
{
  sim::MmsSimContent content = sim::MmsSimContent::fc1();
  content.setEntries("Archive_I01_GR07_",
                     sim::MmsSimContent::fc1Entries("FFFFFFFFFFFFFFF", 2, 5, dt("01.02.2026 00:00:00"), 3600));
  JournalTestPage page(content);
  page.useFc1();
  MmsJournalReaders(page).GetArcIntervalGQFC();
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_GQ_INTERVAL WHERE STREAM IS NULL")), 2);
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT RD FROM MMS_FC1_GQ_INTERVAL WHERE NUMBERRECORD = 6")).toDouble(),
                   1.5 + 14 + 0.25 + 0.125);

  // Each value keeps its place in the entry: a float of another form has no number, the next is the next.
  sim::MmsSimDevice device(content);
  ReadJournalParams p;
  p.kind = JournalKind::Fc1GasQuality;
  QByteArray reply = device.answer(readJournalRequest(page.handles, p));
  ASSERT_EQ(walkJournalReply(reply, JournalValues::Fc1Floats).entries.first().values.size(), 15);
  reply[reply.indexOf(QByteArray::fromHex("87090B")) + 2] = char(10);
  const QList<JournalEntry> entries = walkJournalReply(reply, JournalValues::Fc1Floats).entries;
  ASSERT_EQ(entries.first().values.size(), 15);
  EXPECT_FALSE(entries.first().values.first().number.has_value());
  EXPECT_DOUBLE_EQ(*entries.first().values[1].number, 1.5 + 1 + 0.125);
}

TEST(MmsArchiveReadout, QSonicBoxesReadInOrderAndTheReadoutTimeIsRecorded)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(12, 0, dt("01.12.2024 00:00:00"));
  content.setEntries("ArchiveFiscal_I01_GR02_",
                     sim::MmsSimContent::counterEntries(3, 0, dt("01.12.2024 00:00:00"), 86400));
  content.setEntries("ArchiveFiscal_I01_GR13_", sim::MmsSimContent::errorEntries(2, 0, dt("01.12.2024 00:00:00")));
  for (const char *log : {"LogArchive_I01_GR10_", "LogArchive_I01_GR01_", "LogArchive_I01_GR02_"})
    content.setEntries(log, sim::MmsSimContent::textEntries({QStringLiteral("Запись")}, 0,
                                                            dt("01.12.2024 00:00:00"), false));
  JournalTestPage page(content);
  page.useQSonicLogs();
  // A stale row of the device: its time is updated.
  common::ExecIBQueryInTransaction(page.db, QStringLiteral("INSERT INTO Z_PUNKT (KPRGNUM, CALIBRATIONDATE) VALUES "
                                                           "(:p1, '01.01.2020')"),
                                   QVariantList{page.numberDevice});
  page.tick({1, 2, 3, 4, 5, 6});
  MmsArchiveReadout readout(page);
  EXPECT_TRUE(readout.btnReadoutArcMMSClick());

  EXPECT_EQ(readout.EnumArc(), 6);
  EXPECT_EQ(readJournalNames(page),
            (QStringList{"ArchiveFiscal_I01_GR01_0A1B2C3D", "ArchiveFiscal_I01_GR02_1B2C3D4E",
                         "ArchiveFiscal_I01_GR13_2C3D4E5F", "LogArchive_I01_GR10_5F607182",
                         "LogArchive_I01_GR01_3D4E5F60", "LogArchive_I01_GR02_4E5F6071"}));
  // Each box: its start, what the read stored (an error entry once, whatever its rows), its end.
  EXPECT_EQ(page.log.first(), QStringLiteral("M\tСчитывание часового архива."));
  EXPECT_EQ(page.log[1], QStringLiteral("M\tЧасовой архив: сохранено новых записей: 12."));
  EXPECT_EQ(page.log[2], QStringLiteral("M\tСчитывание часового архива завершено."));
  EXPECT_EQ(page.log[7], QStringLiteral("M\tАрхив ошибок: сохранено новых записей: 2."));
  EXPECT_EQ(page.log.last(), QStringLiteral("M\tСчитывание архива метрологических параметров завершено."));
  EXPECT_EQ(page.log.size(), 18);
  for (int b = 0; b < 6; ++b) {
    EXPECT_FALSE(page.ticked[b]) << b;
    EXPECT_EQ(page.colors[b], kReadBoxColor) << b;
  }
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 12);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_ERROR_ARC")), 12);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_METROLOGY_ARC")), 1);
  EXPECT_EQ(page.archiveProgress, (QPair<int, int>{6, 6}));
  EXPECT_EQ(page.status, QStringLiteral("Cчитывание архива(100%)."));
  EXPECT_EQ(page.releases, 1);
  EXPECT_EQ(page.softwareReads, 0);
  EXPECT_FALSE(page.readButton);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM Z_PUNKT WHERE KPRGNUM = 4711 AND "
                                      "CALIBRATIONDATE = '15.06.2026 12:00:00'")),
            1);
  EXPECT_EQ(page.options.dtpEndDate, page.now());
}

TEST(MmsArchiveReadout, BoxesByFamilyModeAndBrokenLink)
{
  // FC1, no box ticked: the software records are still read, the link released, the time recorded.
  {
    JournalTestPage page(sim::MmsSimContent::fc1());
    page.useFc1();
    MmsArchiveReadout readout(page);
    EXPECT_TRUE(readout.btnReadoutArcMMSClick());
    EXPECT_EQ(readout.EnumArc(), 0);
    EXPECT_EQ(page.softwareReads, 1);
    EXPECT_EQ(page.releases, 1);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM Z_PUNKT WHERE KPRGNUM = 4711")), 1);
  }
  // FC1 box 1 reads the monthly journal of the ticked stream; box 7 on a QSonic reads nothing.
  {
    sim::MmsSimContent content = sim::MmsSimContent::fc1();
    content.setEntries("Archive_I01_GR05_",
                       sim::MmsSimContent::fc1Entries(kDaily, 2, 1, dt("01.01.2026 00:00:00"), 86400 * 31, 1));
    JournalTestPage page(content);
    page.useFc1();
    page.options.chkStream2 = true;
    page.tick({1});
    EXPECT_TRUE(MmsArchiveReadout(page).btnReadoutArcMMSClick());
    EXPECT_EQ(readJournalNames(page), QStringList{QStringLiteral("Archive_I01_GR06_F5061728")});
    EXPECT_EQ(page.log.first(), QStringLiteral("M\tСчитывание месячного архива."));
  }
  {
    JournalTestPage page(sim::MmsSimContent::qsonic(3));
    page.tick({7});
    EXPECT_TRUE(MmsArchiveReadout(page).btnReadoutArcMMSClick());
    EXPECT_TRUE(page.ticked[6]);
    EXPECT_EQ(page.colors[6], kReadBoxColor);
    EXPECT_EQ(page.status, QStringLiteral("Cчитывание архива(100%)."));
    EXPECT_TRUE(page.readJournals().isEmpty());
    EXPECT_TRUE(page.log.isEmpty());
  }
  // Mode 1 with the default 100 reads the last 100 entries; the link breaks in box 2.
  {
    JournalTestPage page(sim::MmsSimContent::qsonic(150, 0, dt("01.12.2024 00:00:00")));
    page.options.rgArchivaMMS = JournalReadMode::LastRecords;
    page.tick({1, 2, 3, 4, 5, 6, 7});
    page.device.setFaults({.closeAtRequest = 21});  // the daily range request, after 1 + 17 of the hourly journal
    MmsArchiveReadout readout(page);
    EXPECT_FALSE(readout.btnReadoutArcMMSClick());
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE NUMBERRECORD >= 50")), 100);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 100);
    EXPECT_FALSE(page.ticked[0]);
    for (int b = 1; b < 7; ++b)
      EXPECT_TRUE(page.ticked[b]) << b;
    EXPECT_FALSE(page.EnableConnectMMS());
    EXPECT_EQ(page.broken, 1);
    EXPECT_EQ(page.releases, 0);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM Z_PUNKT")), 0);
  }
}

// A journal the device stops answering: its box stays ticked with a log line saying so, the rows of its
// whole pages stay, the next boxes are read and the read-out ends as usual.
TEST(MmsArchiveReadout, AFailedJournalKeepsItsBoxTickedAndTheNextBoxesAreRead)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(15, 0, dt("01.12.2024 00:00:00"));
  content.setEntries("ArchiveFiscal_I01_GR02_",
                     sim::MmsSimContent::counterEntries(3, 0, dt("01.12.2024 00:00:00"), 86400));
  JournalTestPage page(content);
  page.tick({1, 2});
  page.device.setFaults({.errorPduAtRequest = 4});  // requests 1 and 2 associated; 4 is the second hourly page
  MmsArchiveReadout readout(page);
  EXPECT_TRUE(readout.btnReadoutArcMMSClick());
  EXPECT_EQ(page.log, (QStringList{QStringLiteral("M\tСчитывание часового архива."),
                                   QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: прибор "
                                                  "отклонил запрос (MMS: the device answered with MMS error PDU)"),
                                   QStringLiteral("M\tЧасовой архив: сохранено новых записей: 6."),
                                   QStringLiteral("M\tСчитывание часового архива завершено с ошибкой."),
                                   QStringLiteral("M\tСчитывание суточного архива."),
                                   QStringLiteral("M\tСуточный архив: сохранено новых записей: 3."),
                                   QStringLiteral("M\tСчитывание суточного архива завершено.")}));
  EXPECT_TRUE(page.ticked[0]);
  EXPECT_FALSE(page.ticked[1]);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 6);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_DAILY_ARC")), 3);
  EXPECT_EQ(page.archiveProgress, (QPair<int, int>{2, 2}));
  EXPECT_TRUE(page.errors.isEmpty());
  EXPECT_EQ(page.releases, 1);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM Z_PUNKT WHERE KPRGNUM = 4711")), 1);
}

TEST(MmsArchiveReadout, AReaderErrorIsShownWithTheJournalAndTheLinkReleased)
{
  JournalTestPage page(sim::MmsSimContent::qsonic(3));
  page.options.rgArchivaMMS = JournalReadMode::LastRecords;
  page.options.edtKolvoZap.clear();
  page.tick({1, 2});
  EXPECT_FALSE(MmsArchiveReadout(page).btnReadoutArcMMSClick());
  ASSERT_EQ(page.errors.size(), 1);
  EXPECT_TRUE(page.errors[0].startsWith(QStringLiteral("Ошибка считывания часового архива: ")));
  ASSERT_GE(page.log.size(), 2);
  EXPECT_EQ(page.log[page.log.size() - 2], QStringLiteral("M\t") + page.errors[0]);
  // The journal in hand and the boxes after it are named unread.
  EXPECT_EQ(page.log.last(), QStringLiteral("M\tНе считаны архивы: Часовой архив (не до конца), Суточный архив."));
  EXPECT_EQ(page.releases, 1);
  EXPECT_FALSE(page.EnableConnectMMS());
  EXPECT_TRUE(page.ticked[0] && page.ticked[1]);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM Z_PUNKT")), 0);
}

TEST(MmsArchiveReadout, GridListAndSavingTheShownGrid)
{
  EXPECT_EQ(MmsArchiveReadout::archiveListItems().first(), QStringLiteral("Часовой Счетчик"));
  EXPECT_EQ(MmsArchiveReadout::archiveListItems().last(), QStringLiteral("Протокол изменений(Метрол. Парам.)"));
  EXPECT_EQ(MmsArchiveReadout::cbbListOfNamesArchivesChange(2), JournalGrid::Error);
  EXPECT_EQ(MmsArchiveReadout::cbbListOfNamesArchivesChange(6), std::nullopt);

  JournalTestPage page(sim::MmsSimContent::qsonic(2));
  SetCaptionTable(page);
  MmsJournalReaders(page).GetArcHoursCount();
  MmsArchiveReadout readout(page);
  const QString file = page.dir.filePath(QStringLiteral("hours.txt"));
  EXPECT_TRUE(readout.btn1Click(QStringLiteral("Часовой Счетчик"), std::nullopt));  // cancelled
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(readout.btn1Click(QStringLiteral("Часовой Счетчик"), file));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(saved.readAll()).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0:(№) 1:(Время) 2:(Vp Прям.[m3]) ")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("0:(1) 1:(01.12.24 01:00:00) 2:(1235750.0000) 3:(1250.0000) ")))
      << lines[2].toStdString();
}

TEST(MmsArchiveReadout, ADeviceFallenSilentCostsOneWaitTheBoxesAfterItAreNamed)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(15, 0, dt("01.12.2024 00:00:00"));
  content.fillJournal(QStringLiteral("events"), 3, dt("01.12.2024 00:00:00"));
  JournalTestPage page(content);
  page.useQSonicLogs();
  page.tick({1, 2, 4});
  page.device.setFaults({.silentFrom = 4});  // requests 1 and 2 associated; 4 is the second hourly page
  MmsArchiveReadout readout(page);
  EXPECT_TRUE(readout.btnReadoutArcMMSClick());
  EXPECT_EQ(page.log.last(), QStringLiteral("M\tПрибор не отвечает: не считаны: суточного архива, архива событий."));
  EXPECT_EQ(page.readJournals().size(), 2);  // nothing asked after the silence
  EXPECT_TRUE(page.ticked[0] && page.ticked[1] && page.ticked[3]);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 6);
}

// The program told to leave its event loop (a stop signal) while the page waits on a silent device: the wait
// ends instead of spinning until its time-out, the read is logged as stopped without an error, the link is
// released and the rows stored before stay.
TEST(MmsArchiveReadout, AWaitEndsWhenTheProgramLeavesItsEventLoop)
{
  JournalTestPage page(sim::MmsSimContent::qsonic(15, 0, dt("01.12.2024 00:00:00")), &comm::Clock::system());
  page.tick({1});
  page.device.setFaults({.silentFrom = 4});  // requests 1 and 2 associated; 4 is the second hourly page
  QTimer::singleShot(1500, [] { QCoreApplication::exit(0); });
  // A wait that spins runs no timer of the test: a thread ends the process before it eats the machine's memory.
  std::atomic<bool> done{false};
  std::thread guard([&done] {
    for (int i = 0; i < 300 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::fprintf(stderr, "the read-out still runs 30 s after its event loop was told to end\n");
      std::_Exit(1);
    }
  });
  QElapsedTimer took;
  took.start();
  MmsArchiveReadout(page).btnReadoutArcMMSClick();
  const qint64 ms = took.elapsed();
  done = true;
  guard.join();
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });  // the test's own loop is free again
  QCoreApplication::exec();
  EXPECT_LT(ms, 10000);  // the link's answer time-out is a minute
  EXPECT_TRUE(page.log.contains(QStringLiteral("M\tСчитывание часового архива прервано."))) << page.log.join('\n').toStdString();
  EXPECT_TRUE(page.errors.isEmpty()) << page.errors.join('\n').toStdString();
  EXPECT_EQ(page.releases, 1);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 6);
}

// A device flooding the link during the hourly journal: the link ends with its cause and the read-out names
// the journals it left unread, the one in hand first.
TEST(MmsArchiveReadout, AFloodNamesTheJournalsLeftUnread)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(15, 0, dt("01.12.2024 00:00:00"));
  content.fillJournal(QStringLiteral("events"), 3, dt("01.12.2024 00:00:00"));
  JournalTestPage page(content);
  page.useQSonicLogs();
  page.tick({1, 2, 4});
  page.device.setFaults({.floodAtRequest = 3, .floodBytes = 32LL * 1024 * 1024});  // the first hourly page
  EXPECT_FALSE(MmsArchiveReadout(page).btnReadoutArcMMSClick());
  EXPECT_EQ(page.broken, 1);
  EXPECT_EQ(page.log.last(), QStringLiteral("M\tНе считаны архивы: Часовой архив (не до конца), Суточный архив, Архив событий."))
      << page.log.join('\n').toStdString();
  EXPECT_TRUE(page.ticked[0] && page.ticked[1] && page.ticked[3]);
}
