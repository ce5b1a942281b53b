// The journal readers against the device simulator over loopback TCP, storing into a template-database
// copy: the read loop in its three modes, the QSonic counter and error journals and the text logs.

#include "MmsJournalTestPage.h"
#include "comm/TestClock.h"

#include "reader/mms/JournalScan.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTimer>

#include <optional>

#include <sys/resource.h>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::JournalTestPage;
constexpr auto dt = quorvel::testing::utcTime;

namespace {

const QString kHoursRows = QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1");

// The peak resident memory of this process so far.
long peakMemoryKb()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

sim::MmsSimContent qsonicWithHourly(int count, qint32 first = 0)
{
  return sim::MmsSimContent::qsonic(count, first, dt("01.12.2024 00:00:00"));
}

// The reply of the simulated device to one ReadJournal request of the kind.
QByteArray deviceReply(sim::MmsSimContent content, JournalKind kind, const JournalHandles &handles,
                       qint32 start = 0)
{
  sim::MmsSimDevice device(std::move(content));
  ReadJournalParams p;
  p.kind = kind;
  p.startEntry = start;
  return device.answer(readJournalRequest(handles, p));
}

}  // namespace

TEST(MmsJournalReader, HourlyWholeJournalShowsStoresAndDifferences)
{
  sim::MmsSimContent content = qsonicWithHourly(40);
  content.journalByPrefix("ArchiveFiscal_I01_GR01_")->entries[0].values[0].second.value = 1000000;     // 00 0F 42 40
  content.journalByPrefix("ArchiveFiscal_I01_GR01_")->entries[1].values[0].second.value = 1000000007;  // 3B 9A CA 07
  JournalTestPage page(content);
  // Entry 5 of another device does not count.
  common::ExecIBQueryInTransaction(page.db, QStringLiteral("INSERT INTO MMS_Q_HOURS_ARC (DEVNUM, NUMBERRECORD) "
                                                           "VALUES (:p1, :p2)"),
                                   QVariantList{4712, 5});
  SetCaptionTable(page);
  MmsJournalReaders readers(page);
  readers.GetArcHoursCount();

  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 40);
  const common::MemoryGrid &grid = page.grids[int(JournalGrid::Hours)];
  EXPECT_EQ(grid.rowCount(), 41);
  EXPECT_EQ(grid.cell(2, 0), QStringLiteral("Vp Прям.[m3]"));
  EXPECT_EQ(grid.cell(0, 1), QStringLiteral("0"));
  EXPECT_EQ(grid.cell(1, 1), QStringLiteral("01.12.24 00:00:00"));
  EXPECT_EQ(grid.cell(2, 1), QStringLiteral("1.0000"));
  EXPECT_EQ(grid.cell(2, 2), QStringLiteral("1000.0000"));
  EXPECT_EQ(grid.cell(3, 1), QString());
  EXPECT_EQ(grid.cell(3, 2), QStringLiteral("999.0000"));
  EXPECT_EQ(grid.cell(4, 3), QStringLiteral("56750.0000"));
  EXPECT_EQ(grid.cell(5, 3), QStringLiteral("25.0000"));
  EXPECT_EQ(page.value(QStringLiteral("SELECT VPFORA FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 4711 AND NUMBERRECORD = 1"))
                .toDouble(),
            1000.0);
  // Increases over the entry before; the first entry has none known.
  EXPECT_TRUE(page.value(QStringLiteral("SELECT VPFORADELT FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 4711 AND "
                                        "NUMBERRECORD = 0"))
                  .isNull());
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT VPREVADELT FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 4711 AND "
                                             "NUMBERRECORD = 39"))
                       .toDouble(),
                   25.0);
  EXPECT_EQ(page.value(QStringLiteral("SELECT TIMERECORD FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 4711 AND "
                                      "NUMBERRECORD = 39"))
                .toDateTime()
                .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            QStringLiteral("02.12.2024 15:00:00"));
  // Exchanges run until a reply brings no new entry: 7 with entries, one empty.
  const auto asked = page.readJournals();
  ASSERT_EQ(asked.size(), 8);
  EXPECT_EQ(asked[0], (QPair<qint32, qint64>{0, 2147483647}));
  EXPECT_EQ(asked[1], (QPair<qint32, qint64>{6, 2147483641}));
  EXPECT_EQ(page.status, QStringLiteral("Cчитывание архива(3%)."));

  // A second read stores nothing; a later entry gets its increase from the stored one before it.
  page.device.withDevice([](sim::MmsSimDevice &d) {
    d.content().journalByPrefix("ArchiveFiscal_I01_GR01_")->entries.append(
        sim::MmsSimContent::counterEntries(41, 0, dt("01.12.2024 00:00:00"), 3600, 1250000000LL).last());
    return 0;
  });
  MmsJournalReaders(page).GetArcHoursCount();
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 41);
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT VPREVADELT FROM MMS_Q_HOURS_ARC WHERE DEVNUM = 4711 AND "
                                             "NUMBERRECORD = 40"))
                       .toDouble(),
                   25.0);
}

TEST(MmsJournalReader, LastRecordsAndBetweenDatesRanges)
{
  JournalTestPage page(qsonicWithHourly(501));
  page.options.edtKolvoZap = QStringLiteral("100");
  MmsJournalReaders(page).GetArcHoursCountLastRecord();
  QList<QPair<qint32, qint64>> expected;
  for (qint64 start = 401, count = 100; count > 0; start += 6, count -= 6)
    expected.append({qint32(start), count});
  EXPECT_EQ(page.readJournals(), expected);
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 100);
  EXPECT_EQ(page.status, QStringLiteral("Cчитывание архива(100%)."));

  const struct {
    const char *from, *to;
    QList<QPair<qint32, qint64>> asked;
  } ranges[] = {
      {"01.01.2000 00:00:00", "01.01.2001 00:00:00", {}},               // range 0 and 0
      {"01.12.2024 10:00:00", "01.12.2024 10:30:00", {{10, 1}}},        // range 10 and 10
  };
  for (const auto &r : ranges) {
    SCOPED_TRACE(r.from);
    page.device.clearRequests();
    page.options.dtpBeginDate = dt(r.from);
    page.options.dtpEndDate = dt(r.to);
    MmsJournalReaders(page).GetArcHoursCountOtandDo();
    EXPECT_EQ(page.readJournals(), r.asked);
  }
}

TEST(MmsJournalReader, LastRecordsStartsInsideTheJournalAndZeroReadsNothing)
{
  JournalTestPage page(qsonicWithHourly(50));
  const struct {
    const char *n;
    QList<QPair<qint32, qint64>> asked;
  } cases[] = {{"10", {{40, 10}, {46, 4}}}, {"0", {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    page.device.clearRequests();
    page.options.edtKolvoZap = QString::fromLatin1(c.n);
    MmsJournalReaders(page).GetArcDailyCountLastRecord();  // the daily journal is empty: nothing stored
    page.device.clearRequests();
    MmsJournalReaders(page).GetArcHoursCountLastRecord();
    EXPECT_EQ(page.readJournals(), c.asked);
    EXPECT_EQ(page.status, QStringLiteral("Cчитывание архива(100%)."));
  }
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 10);
  EXPECT_EQ(page.count(QStringLiteral("SELECT MIN(NUMBERRECORD) FROM MMS_Q_HOURS_ARC")), 40);
}

TEST(MmsJournalReader, RangeWithoutEqualsIsAskedThreeTimesThenTheJournalFails)
{
  JournalTestPage page(qsonicWithHourly(10));
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.rangeRepliesWithoutEquals = 5; });
  MmsJournalReaders(page).GetArcHoursCountOtandDo();
  int starts = 0;
  for (const sim::MmsSimRequest &r : page.device.requests())
    starts += r.service == "Start";
  EXPECT_EQ(starts, MmsJournalReaders::kRangeAttempts);
  EXPECT_TRUE(page.readJournals().isEmpty());
  ASSERT_EQ(page.log.size(), 1);
  EXPECT_EQ(page.log[0], QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: прибор не "
                                        "сообщил номера записей архива"));
}

TEST(MmsJournalReader, RangeNumbersBeyondWhatAJournalHoldsAreRefused)
{
  JournalTestPage page(qsonicWithHourly(10));
  const struct {
    const char *answer;
    JournalReadMode mode;
    const char *count;
    JournalReadResult result;
  } cases[] = {
      {"=0\n9223372036854775807\n", JournalReadMode::BetweenDates, "", JournalReadResult::Failed},
      {"=-9223372036854775808\n2\n", JournalReadMode::BetweenDates, "", JournalReadResult::Failed},
      {"=0\n-9223372036854775808\n", JournalReadMode::LastRecords, "2", JournalReadResult::Failed},
      {"=1\n4294967296\n", JournalReadMode::LastRecords, "5", JournalReadResult::Failed},
      // The lowest entry number a journal holds, and more entries asked than a journal can hold: asked as far
      // as a request can, and the entries the range announced and the device did not send fail the journal.
      {"=-2147483648\n9\n", JournalReadMode::LastRecords, "9223372036854775807", JournalReadResult::Failed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    page.log.clear();
    page.device.clearRequests();
    page.device.withDevice([&](sim::MmsSimDevice &d) { return d.rangeAnswer = c.answer; });
    page.options.edtKolvoZap = QString::fromLatin1(c.count);
    MmsJournalReaders readers(page);
    EXPECT_EQ(readers.read(JournalKind::QSonicHourly, c.mode), c.result);
    if (&c != &cases[std::size(cases) - 1]) {
      EXPECT_TRUE(page.readJournals().isEmpty());
      ASSERT_EQ(page.log.size(), 1);
      EXPECT_TRUE(page.log[0].contains(QStringLiteral("прибор сообщил недопустимые номера записей"))) << page.log[0].toStdString();
    } else {
      ASSERT_FALSE(page.readJournals().isEmpty());
      EXPECT_EQ(page.readJournals().first(), (QPair<qint32, qint64>{9 - kMaxKolvoZap + 1, 32767}));
      EXPECT_EQ(readers.failure().toStdString(),
                QStringLiteral("прибор пропустил записи с %1 по -1 из сообщённых").arg(9 - kMaxKolvoZap + 1).toStdString());
    }
  }
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 10);
}

// A range whose last number is below its first is logged once; the read between dates asks nothing, the
// read of the last entries starts at the first number.
TEST(MmsJournalReader, AnInvertedRangeIsLoggedOnce)
{
  JournalTestPage page(qsonicWithHourly(10));
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.rangeAnswer = "=7\n3\n"; });
  page.options.edtKolvoZap = QStringLiteral("2");
  const struct {
    JournalReadMode mode;
    QList<QPair<qint32, qint64>> asked;
  } cases[] = {{JournalReadMode::BetweenDates, {}}, {JournalReadMode::LastRecords, {{7, 2}}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.mode));
    page.log.clear();
    page.device.clearRequests();
    EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, c.mode), JournalReadResult::Complete);
    EXPECT_EQ(page.readJournals(), c.asked);
    EXPECT_EQ(page.log, QStringList{QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: прибор сообщил номера "
                                                  "записей 7 и 3: последний меньше первого.")});
  }
}

// A journal whose entries end at the highest entry number: the read ends there and never asks from a start
// beyond it (which a 32-bit entry number would wrap to the lowest one).
TEST(MmsJournalReader, EntriesUpToTheHighestNumberEndTheRead)
{
  constexpr qint32 highest = std::numeric_limits<qint32>::max();
  JournalTestPage page(qsonicWithHourly(10, highest - 9));
  const struct {
    JournalReadMode mode;
    const char *range;
  } cases[] = {{JournalReadMode::Whole, ""}, {JournalReadMode::LastRecords, "=2147483638\n2147483647\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.mode));
    page.device.clearRequests();
    page.device.withDevice([&](sim::MmsSimDevice &d) { return d.rangeAnswer = c.range; });
    page.options.edtKolvoZap = QStringLiteral("100");
    EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, c.mode), JournalReadResult::Complete);
    const auto asked = page.readJournals();
    ASSERT_FALSE(asked.isEmpty());
    for (const auto &[start, count] : asked)
      EXPECT_GE(start, c.mode == JournalReadMode::Whole ? 0 : highest - 9);
    EXPECT_EQ(asked.last().first, highest - 3);  // the second page: 6 entries, then 4
    EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 10);
  }
}

TEST(MmsJournalReader, SplitAndLateRepliesAreReadWholeAnErrorAnswerFailsTheJournal)
{
  JournalTestPage page(qsonicWithHourly(15));
  page.device.setFaults({.splitReplies = true, .splitDelayMs = 300, .replyDelayMs = 300});
  MmsJournalReaders(page).GetArcHoursCount();
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 15);

  page.numberDevice = 5;
  page.device.clearRequests();
  page.device.setFaults({.errorPduAtRequest = 4});  // the second ReadJournal of this connection
  page.link.close();
  page.connect();
  EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::Whole), JournalReadResult::Failed);
  EXPECT_EQ(page.count(kHoursRows, qint64(5)), 6);
  ASSERT_EQ(page.log.size(), 1);
  EXPECT_TRUE(page.log[0].startsWith(QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: "
                                                    "прибор отклонил запрос")))
      << page.log[0].toStdString();
}

TEST(MmsJournalReader, ErrorJournalSixRowsPerEntryAndItsBrokenLink)
{
  sim::MmsSimContent content = qsonicWithHourly(0);
  QList<sim::MmsSimEntry> entries = sim::MmsSimContent::errorEntries(1, 77, dt("02.03.2025 04:05:06"));
  entries[0].values[8].second.value = 0.123456;  // link quality of path 3
  content.setEntries("ArchiveFiscal_I01_GR13_", entries);
  JournalTestPage page(content);
  SetCaptionTable(page);
  MmsJournalReaders(page).GetArcError();

  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_ERROR_ARC WHERE DEVNUM = 4711 AND "
                                      "NUMBERRECORD = 77 AND OPSTATUS = 3 AND TIMERECORD = '02.03.2025 04:05:06'")),
            6);
  EXPECT_EQ(page.count(QStringLiteral("SELECT SUM(PATHNUM) FROM MMS_Q_ERROR_ARC")), 21);
  EXPECT_DOUBLE_EQ(page.value(QStringLiteral("SELECT PERFORMPATH FROM MMS_Q_ERROR_ARC WHERE PATHNUM = 3")).toDouble(),
                   0.1235);
  const common::MemoryGrid &grid = page.grids[int(JournalGrid::Error)];
  EXPECT_EQ(grid.cell(0, 1), QStringLiteral("77"));
  EXPECT_EQ(grid.cell(12, 1), QStringLiteral("0.1235"));
  for (int column : {8, 9, 16, 17, 24, 25, 32, 33})
    EXPECT_EQ(grid.cell(column, 1), QStringLiteral("-")) << column;
  EXPECT_EQ(grid.cell(34, 1), QStringLiteral("3.0000"));
  EXPECT_EQ(grid.cell(16, 0), QStringLiteral("Качество связи К7[%]"));

  // The link breaks at the first receive: one box, one log line, the page disconnected, nothing stored.
  page.numberDevice = 6;
  page.device.setFaults({.closeAtRequest = 3});
  page.link.close();
  page.connect();
  EXPECT_NO_THROW(MmsJournalReaders(page).GetArcError());
  const QString text = QStringLiteral("Обрыв соединения с прибором! Проверьте настройки подключения!");
  EXPECT_EQ(page.errors, QStringList{text});
  EXPECT_EQ(page.log, QStringList{QStringLiteral("M\t") + text});
  EXPECT_EQ(page.broken, 1);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_ERROR_ARC WHERE DEVNUM = 6")), 0);

  // Another journal on a broken link raises it to the caller.
  page.link.close();
  page.connect();
  EXPECT_THROW(MmsJournalReaders(page).GetArcHoursCount(), MmsLinkBroken);
}

TEST(MmsJournalReader, TextLogsDecodedAndStoredByDeviceKind)
{
  const QString longText = QString(300, QChar(u'ё'));
  const QStringList texts = {QStringLiteral("Включение Ёлка Gas мёд"), QStringLiteral("Ошибка датчика P"),
                             longText};
  sim::MmsSimContent content = qsonicWithHourly(0);
  content.setEntries("LogArchive_I01_GR10_", sim::MmsSimContent::textEntries(texts, 10, dt("05.05.2025 10:00:00"),
                                                                              false));
  content.setEntries("LogArchive_I01_GR01_", sim::MmsSimContent::textEntries(texts, 20, dt("05.05.2025 10:00:00"),
                                                                              false));
  JournalTestPage page(content);
  page.useQSonicLogs();
  MmsJournalReaders(page).GetArcEvent();
  MmsJournalReaders(page).GetArcSystemParam();

  const common::MemoryGrid &events = page.grids[int(JournalGrid::Event)];
  EXPECT_EQ(events.cell(2, 1), texts[0]);
  EXPECT_EQ(events.cell(1, 2), QStringLiteral("05.05.25 10:01:00"));
  EXPECT_EQ(events.cell(2, 3), longText);
  EXPECT_EQ(page.value(QStringLiteral("SELECT DATARECORD FROM MMS_Q_EVENT_ARC WHERE NUMBERRECORD = 10"))
                .toString()
                .trimmed(),
            texts[0]);
  const QString cut = page.value(QStringLiteral("SELECT DATARECORD FROM MMS_Q_EVENT_ARC WHERE NUMBERRECORD = 12"))
                          .toString()
                          .trimmed();
  EXPECT_EQ(cut.size(), 200);
  EXPECT_EQ(cut, longText.left(200));
  const QString whole = page.value(QStringLiteral("SELECT DATARECORD FROM MMS_Q_SYSPARAM_ARC WHERE NUMBERRECORD = 22"))
                            .toString()
                            .trimmed();
  EXPECT_EQ(whole.size(), 300);
  EXPECT_EQ(whole, longText);
  QList<quint32> ids;
  for (const sim::MmsSimRequest &r : page.device.requests())
    if (r.service == "ReadJournal" && r.detail.startsWith("LogArchive_I01_GR10_"))
      ids.append(r.invokeId.value_or(0));
  EXPECT_EQ(ids, (QList<quint32>{45, 46}));

  // The same journal of an FC1 goes to the FC1 table.
  sim::MmsSimContent fc1 = sim::MmsSimContent::fc1();
  fc1.setEntries("LogArchive_I01_GR10_", sim::MmsSimContent::textEntries(texts, 10, dt("05.05.2025 10:00:00"), true));
  JournalTestPage fc1Page(fc1);
  fc1Page.useFc1();
  MmsJournalReaders(fc1Page).GetArcEvent();
  EXPECT_EQ(fc1Page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_EVENT_ARC")), 3);
  EXPECT_EQ(fc1Page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_EVENT_ARC")), 0);
  EXPECT_EQ(fc1Page.value(QStringLiteral("SELECT DATARECORD FROM MMS_FC1_EVENT_ARC WHERE NUMBERRECORD = 11"))
                .toString()
                .trimmed(),
            texts[1]);
}

TEST(MmsJournalReader, BetweenDatesEventReadAsksInRunsOfAHundred)
{
  const struct {
    int entries;
    qint64 firstCount;
    QList<qint64> runStarts;  // the counts that open a run
  } cases[] = {{250, 100, {100, 100, 50}}, {300, 318, {318}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entries);
    QStringList texts;
    for (int i = 0; i < c.entries; ++i)
      texts.append(QStringLiteral("Событие %1").arg(i));
    sim::MmsSimContent content = qsonicWithHourly(0);
    content.setEntries("LogArchive_I01_GR10_",
                       sim::MmsSimContent::textEntries(texts, 1000, dt("05.05.2025 10:00:00"), false));
    JournalTestPage page(content);
    page.useQSonicLogs();
    MmsJournalReaders(page).GetArcEventOtandDo();
    const auto asked = page.readJournals();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked[0].second, c.firstCount);
    QList<qint64> runStarts;
    for (int i = 0; i < asked.size(); ++i)
      if (i == 0 || asked[i].second > asked[i - 1].second)
        runStarts.append(asked[i].second);
    EXPECT_EQ(runStarts, c.runStarts);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_EVENT_ARC")), c.entries);
    // The two-byte form shows in the request's length.
    const QByteArray request = page.device.requests().constLast().bytes;
    EXPECT_EQ(request.size(), c.firstCount > 255 ? 74 : 73);
  }
}

TEST(MmsJournalScan, AnEntryWithABadTimeStampIsMarkedAndItsNeighboursKeepTheirs)
{
  JournalHandles h = quorvel::testing::qsonicHandles();
  QByteArray reply = deviceReply(qsonicWithHourly(3, 5), JournalKind::QSonicHourly, h, 5);
  const QList<JournalEntry> good = walkJournalReply(reply, JournalValues::Counters).entries;
  ASSERT_EQ(good.size(), 3);
  EXPECT_EQ(good[1].number, 6);
  EXPECT_EQ(good[1].values.size(), 8);
  EXPECT_EQ(*good[1].time, dt("01.12.2024 01:00:00"));
  // Entry 6's milliseconds set to 86 400 000.
  const qsizetype id = reply.indexOf(QByteArray::fromHex("8006060000000000"));
  const qsizetype stamp = reply.indexOf(QByteArray::fromHex("800600"), id + 8);
  ASSERT_GT(stamp, 0);
  reply.replace(stamp + 2, 4, QByteArray::fromHex("05265C00"));
  const QList<JournalEntry> walked = walkJournalReply(reply, JournalValues::Counters).entries;
  ASSERT_EQ(walked.size(), 3);
  EXPECT_FALSE(walked[1].problem.isEmpty());
  EXPECT_EQ(walked[1].number, 6);
  EXPECT_TRUE(walked[0].problem.isEmpty());
  EXPECT_EQ(*walked[2].time, dt("01.12.2024 02:00:00"));
}

TEST(MmsJournalScan, HostileRepliesAreReadWithinTheirBytes)
{
  JournalHandles h = quorvel::testing::qsonicHandles();
  const QByteArray reply = deviceReply(qsonicWithHourly(6), JournalKind::QSonicHourly, h);
  const JournalValues kinds[] = {JournalValues::Counters, JournalValues::PathFloats, JournalValues::Texts,
                                 JournalValues::Fc1, JournalValues::Fc1Floats};
  // Every cut of a real reply is broken and yields whole entries only; random bytes yield nothing whole.
  for (JournalValues kind : kinds)
    for (qsizetype cut = 0; cut < reply.size(); ++cut) {
      const JournalReply walked = walkJournalReply(QByteArrayView(reply).first(cut), kind);
      EXPECT_FALSE(walked.broken.isEmpty()) << cut;
    }
  EXPECT_TRUE(walkJournalReply(reply, JournalValues::Counters).broken.isEmpty());
  QRandomGenerator random(53);
  const quint8 patterns[] = {0x30, 0x80, 0x06, 0x21, 0x86, 0x87, 0x90, 0x81, 0x82, 0xA0, 0xA1, 0xA2, 0xBF, 0x41};
  for (int round = 0; round < 2000; ++round) {
    QByteArray bytes = round % 2 ? reply.left(40) : QByteArray();
    bytes.resize(bytes.size() + int(random.bounded(200)));
    for (qsizetype i = round % 2 ? 40 : 0; i < bytes.size(); ++i)
      bytes[i] = char(random.bounded(3) ? patterns[random.bounded(int(std::size(patterns)))] : random.bounded(256));
    for (JournalValues kind : kinds)
      for (const JournalEntry &e : walkJournalReply(bytes, kind).entries)
        EXPECT_LE(e.text.value_or(QString()).size(), bytes.size());
  }
  // The language mark of the log texts.
  const struct {
    const char *text;
    bool fc1;
    const char *taken;
  } texts[] = {{"ruabc", false, "abc"},
               {"ru: Сбой", true, "Сбой"},
               {"en Power on; ru Включение питания", false, "Включение питания"},
               {"en Stream running; ru: Поток", true, "Поток"},
               {"Без метки", false, "ез метки"},
               {"12:Без метки", true, "Без метки"}};
  for (const auto &t : texts)
    EXPECT_EQ(journalText(QString::fromUtf8(t.text), t.fc1), QString::fromUtf8(t.taken)) << t.text;
}

TEST(MmsJournalReader, AFaultInTheMiddleFailsTheJournalAndKeepsTheWholePagesBefore)
{
  // Requests of a connection: 1 CR, 2 association, 3 range, 4 to 8 the pages of 20 entries (the last empty).
  const struct {
    sim::MmsSimFaults faults;
    JournalReadResult result;
    int rows;
    const char *cause;
    int dropped;  // replies to other requests, each logged
  } cases[] = {
      {{.silentFrom = 5}, JournalReadResult::Failed, 6, "прибор не ответил за 60 с", 0},
      {{.errorPduAtRequest = 5}, JournalReadResult::Failed, 6, "прибор отклонил запрос", 0},
      {{.rejectAtRequest = 6}, JournalReadResult::Failed, 12, "прибор отклонил запрос", 0},
      {{.wrongInvokeIdAtRequest = 5}, JournalReadResult::Complete, 20, nullptr, 1},
      // Only the reply with another invoke ID comes: the right one never does.
      {{.wrongInvokeIdAtRequest = 5, .wrongInvokeIdOnly = true}, JournalReadResult::Failed, 6,
       "прибор не ответил за 60 с", 1},
      {{.staleDuplicateAtRequest = 5}, JournalReadResult::Complete, 20, nullptr, 1},
  };
  // The answer time-out lasts 6 s of real time for a device that answers, however busy the machine; once the
  // device has the request it leaves unanswered the clock runs fast, and the time-out runs out within a second.
  quorvel::testing::TestClock clock(10, quorvel::testing::TestClock::Waits::Real);
  JournalTestPage page(qsonicWithHourly(20), &clock);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rows);
    page.numberDevice = 100 + (&c - cases);
    page.log.clear();
    page.device.setFaults(c.faults);
    page.link.close();
    page.connect();
    const int unanswered = c.faults.silentFrom > 0 ? c.faults.silentFrom
                           : c.faults.wrongInvokeIdOnly ? c.faults.wrongInvokeIdAtRequest
                                                        : 0;
    std::optional<quorvel::testing::TestClock::Silence> quiet;
    QTimer silence;  // the requests of the association were cleared by connect()
    QObject::connect(&silence, &QTimer::timeout, [&] {
      if (!quiet && page.device.requests().size() >= unanswered - 2)
        quiet.emplace(clock);
    });
    if (unanswered > 0)
      silence.start(5);
    EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), c.result);
    EXPECT_EQ(page.count(kHoursRows, page.numberDevice), c.rows);
    const QString dropped = QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: пропущен чужой ответ: ");
    QStringList others;
    for (const QString &line : std::as_const(page.log))
      if (!line.startsWith(dropped))
        others.append(line);
    EXPECT_EQ(page.log.size() - others.size(), c.dropped) << page.log.join(u'\n').toStdString();
    if (c.cause) {
      ASSERT_EQ(others.size(), 1);
      EXPECT_TRUE(others[0].startsWith(QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: ") +
                                       QString::fromUtf8(c.cause)))
          << others[0].toStdString();
    } else {
      EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
    }
  }
}

TEST(MmsJournalReader, LateAndTricklingRepliesAreTakenWithinTheAnswerTimeOut)
{
  // Clock time runs four times faster: the template waits of 1000-1700 ms last at most 425 ms, the device
  // answers 1200 ms late or trickles 64 bytes every 30 ms, and the answer time-out of 20 s lasts 5 s.
  comm::ScaledClock clock(4);
  sim::MmsSimContent content = sim::MmsSimContent::fc1();
  content.setEntries("Archive_I01_GR03_",
                     sim::MmsSimContent::fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", 5, 0, dt("01.01.2026 00:00:00"), 86400));
  content.setHourly(0, 0, dt("01.01.2026 00:00:00"));
  JournalTestPage page(content, &clock);
  page.useFc1();
  page.link.setAnswerTimeout(20000);
  page.device.setFaults({.trickleBytes = 64, .trickleMs = 30});
  EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::Fc1DailyStream1, JournalReadMode::BetweenDates),
            JournalReadResult::Complete);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_DAILY_FR_ARC WHERE STREAM = 1")), 5);

  page.typeDevice = QStringLiteral("QSonic-Plus");
  page.handles.ArcHandleHours = "0A1B2C3D";
  page.device.withDevice([](sim::MmsSimDevice &d) {
    d.content() = sim::MmsSimContent::qsonic(6, 0, dt("01.12.2024 00:00:00"));
    return 0;
  });
  page.device.setFaults({.replyDelayMs = 1200});
  EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates),
            JournalReadResult::Complete);
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 6);
  EXPECT_TRUE(page.log.isEmpty()) << page.log.join(u'\n').toStdString();
}

TEST(MmsJournalReader, TheRangeComesInTheResponseOrInAnInformationReport)
{
  JournalTestPage page(qsonicWithHourly(9));
  for (bool report : {false, true}) {
    SCOPED_TRACE(report);
    page.numberDevice = report ? 2 : 1;
    page.device.withDevice([&](sim::MmsSimDevice &d) { return d.infoAsReport = report; });
    EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates),
              JournalReadResult::Complete);
    EXPECT_EQ(page.count(kHoursRows, page.numberDevice), 9);
  }
}

TEST(MmsJournalReader, AnOversizedTpktEndsTheLinkAtOnceAJournalNotListedIsSkipped)
{
  JournalTestPage page(qsonicWithHourly(20));
  page.device.setFaults({.oversizedTpktAtRequest = 5});
  page.link.close();
  page.connect();
  // A framing error, not a time-out: the link is closed and the read ends at once, saying what was announced.
  try {
    MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates);
    ADD_FAILURE() << "no failure";
  } catch (const MmsLinkBroken &e) {
    EXPECT_EQ(e.message(), QStringLiteral("MMS: прибор объявил кадр TPKT длиной 65535 байт, больше размера TPDU "
                                          "соединения (8192 байт)"));
  }
  EXPECT_FALSE(page.link.isOpen());
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 6);

  // The event journal's handle was never filled: nothing is asked with a name of zero bytes.
  page.device.setFaults({});
  page.link.close();
  page.connect();
  MmsJournalReaders readers(page);
  EXPECT_EQ(readers.read(JournalKind::Events, JournalReadMode::Whole), JournalReadResult::Skipped);
  EXPECT_TRUE(page.device.requests().isEmpty());
  EXPECT_EQ(page.log.last(), QStringLiteral("M\tАрхив событий пропущен: прибор не назвал этот архив в списке архивов"));
}

TEST(MmsJournalReader, StaleRepliesNeverAnswerAnotherRequest)
{
  // Requests of a connection: 1 CR, 2 association, 3 to 6 the hourly pages (0-5, 6-11, 12-17, none), 7 to 9
  // the daily pages (0-5, 6-9, none). Clock time runs four times faster: the template waits of 1700 ms last
  // 425 ms, so that a device answering in 400 ms sends its late duplicate while the first daily page is awaited.
  const struct {
    const char *name;
    sim::MmsSimFaults faults;
    bool logged;  // the dropped reply is seen while a request waits (a late one may come between two)
  } cases[] = {
      {"a copy of an older page", {.resendAnswerOf = 3, .resendBeforeRequest = 5}, true},
      {"the other journal's last page", {.resendAnswerOf = 5, .resendBeforeRequest = 7}, true},
      {"a late duplicate", {.replyDelayMs = 400, .lateDuplicateOf = 5, .lateDuplicateMs = 650}, false},
  };
  comm::ScaledClock clock(4);
  sim::MmsSimContent content = qsonicWithHourly(18);
  content.fillJournal(QStringLiteral("daily"), 10, dt("01.11.2024 00:00:00"));
  JournalTestPage page(content, &clock);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    page.numberDevice = 200 + (&c - cases);
    page.log.clear();
    page.device.setFaults(c.faults);
    page.link.close();
    page.connect();
    MmsJournalReaders readers(page);
    EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::Whole), JournalReadResult::Complete);
    EXPECT_EQ(readers.read(JournalKind::QSonicDaily, JournalReadMode::Whole), JournalReadResult::Complete);
    const struct {
      const char *table;
      int rows;
      const char *first;
      qint64 stepSecs;
    } tables[] = {{"MMS_Q_HOURS_ARC", 18, "01.12.2024 00:00:00", 3600}, {"MMS_Q_DAILY_ARC", 10, "01.11.2024 00:00:00", 86400}};
    for (const auto &t : tables) {
      SCOPED_TRACE(t.table);
      EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DEVNUM = :p1").arg(QLatin1String(t.table)),
                           page.numberDevice),
                t.rows);
      // Every entry once, with its own time.
      EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(DISTINCT NUMBERRECORD) FROM %1 WHERE DEVNUM = :p1")
                               .arg(QLatin1String(t.table)),
                           page.numberDevice),
                t.rows);
      QSqlQuery q(page.db.sqlDatabase());
      q.prepare(QStringLiteral("SELECT NUMBERRECORD, TIMERECORD FROM %1 WHERE DEVNUM = ?").arg(QLatin1String(t.table)));
      q.addBindValue(page.numberDevice);
      ASSERT_TRUE(q.exec());
      while (q.next()) {
        QDateTime time = q.value(1).toDateTime();
        time.setTimeSpec(Qt::UTC);
        EXPECT_EQ(time, dt(t.first).addSecs(q.value(0).toLongLong() * t.stepSecs)) << q.value(0).toInt();
      }
    }
    if (c.logged) {
      EXPECT_EQ(page.log.size(), 1) << page.log.join(u'\n').toStdString();
      EXPECT_TRUE(page.log.value(0).contains(QStringLiteral("пропущен чужой ответ: response с номером запроса")))
          << page.log.value(0).toStdString();
    }
  }
}

TEST(MmsJournalReader, AReplyOfTwoMillionEmptyEntriesIsBoundedLoggedOnceAndFailsTheJournal)
{
  // 2 M entries of two octets each fill one 4-MB reply: the walk takes a bounded part of it, the entries
  // without a number are counted in one line, and a reply with no usable entry fails the journal.
  JournalTestPage page(qsonicWithHourly(6));
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.emptyEntriesPerAnswer = 2000000; });
  page.link.setAnswerTimeout(600000);
  const long peakBefore = peakMemoryKb();
  MmsJournalReaders readers(page);
  EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::Whole), JournalReadResult::Failed);
  ASSERT_EQ(page.log.size(), 2) << page.log.join(u'\n').toStdString();
  EXPECT_EQ(page.log[0], QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: в ответе пропущено записей без номера: "
                                        "%1 (нет идентификатора записи).")
                             .arg(kMaxReplyEntries));
  EXPECT_EQ(page.log[1], QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: в ответе нет ни "
                                        "одной пригодной записи"));
  EXPECT_EQ(page.count(kHoursRows, qint64(4711)), 0);

  // The simulator in this process builds its 4-MB answer through several copies, and a sanitizer keeps what
  // was freed a while: the growth stays well below what 2 M walked entries take (over 300 MB).
  EXPECT_LT(peakMemoryKb() - peakBefore, 160 * 1024) << "peak memory grew by " << peakMemoryKb() - peakBefore << " kB";
}

TEST(MmsJournalReader, AWholeJournalReadStopsAtItsEntryOrExchangeBound)
{
  // 1500 entries (hourly, 100 a reply), or the progress maximum of 700 at 6 per exchange (events, 6 a reply).
  const struct {
    JournalKind kind;
    const char *fill;
    int perReply;
    const char *table;
    int rows;
    int exchanges;
  } cases[] = {{JournalKind::QSonicHourly, nullptr, 100, "MMS_Q_HOURS_ARC", 1500, 15},
               {JournalKind::Events, "events", 6, "MMS_Q_EVENT_ARC", 702, 117}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    sim::MmsSimContent content = qsonicWithHourly(2000);
    if (c.fill)
      content.fillJournal(QString::fromLatin1(c.fill), 800, dt("01.01.2025 00:00:00"));
    content.entriesPerReply = c.perReply;
    JournalTestPage page(content);
    page.useQSonicLogs();
    MmsJournalReaders readers(page);
    EXPECT_EQ(readers.read(c.kind, JournalReadMode::Whole), JournalReadResult::Failed);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))), c.rows);
    EXPECT_EQ(page.readJournals().size(), c.exchanges);
    EXPECT_TRUE(page.log.last().endsWith(QStringLiteral(" не считан до конца: чтение всего архива остановлено после %1 "
                                                        "записей за %2 запросов")
                                             .arg(c.rows)
                                             .arg(c.exchanges)))
        << page.log.last().toStdString();
  }
}
