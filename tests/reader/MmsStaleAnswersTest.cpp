// Devices that answer out of turn, through the association and the journal readers of the read-out page:
// range reports of older requests, repeated descriptions, journal lists split over several answers, old pages
// under the invoke ID of the request in hand, entries outside what was asked. Every entry is stored once, in
// its own table with its own time, or the journal fails with its cause.

#include "MmsJournalTestPage.h"

#include "reader/mms/MmsAssociation.h"
#include "reader/mms/MmsParameters.h"
#include "reader/mms/MmsReadoutSession.h"

#include <QSet>
#include <QSqlQuery>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::JournalTestPage;
using quorvel::testing::SteppedClock;
constexpr auto dt = quorvel::testing::utcTime;

namespace {

std::string entryLine(qint32 number, const QDateTime &time)
{
  return QStringLiteral("%1 %2\n").arg(number).arg(time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))).toStdString();
}

// The rows of a journal table for the page's device, one "number time" line each in number order.
std::string storedTimes(JournalTestPage &page, const QString &table)
{
  QSqlQuery q(page.db.sqlDatabase());
  q.prepare(QStringLiteral("SELECT NUMBERRECORD, TIMERECORD FROM %1 WHERE DEVNUM = ? ORDER BY NUMBERRECORD").arg(table));
  q.addBindValue(page.numberDevice);
  EXPECT_TRUE(q.exec());
  std::string out;
  while (q.next()) {
    QDateTime time = q.value(1).toDateTime();
    time.setTimeSpec(Qt::UTC);
    out += entryLine(q.value(0).toInt(), time);
  }
  return out;
}

// The entries of a journal of the device in the same form.
std::string deviceTimes(JournalTestPage &page, const QByteArray &prefix, qint32 from = INT_MIN, qint32 to = INT_MAX)
{
  return page.device.withDevice([&](sim::MmsSimDevice &d) {
    std::string out;
    for (const sim::MmsSimEntry &e : d.content().journalByPrefix(prefix)->entries)
      if (e.number >= from && e.number <= to)
        out += entryLine(e.number, e.time);
    return out;
  });
}

// The number of confirmed requests the device got, each of which must carry an invoke ID no other carried.
int invokeIds(const sim::MmsSimulator &device)
{
  QMap<quint32, QByteArray> seen;
  int confirmed = 0;
  for (const sim::MmsSimRequest &q : device.requests()) {
    if (!q.invokeId)
      continue;
    ++confirmed;
    EXPECT_FALSE(seen.contains(*q.invokeId)) << q.service.toStdString() << " " << q.detail.toStdString()
                                             << " with the invoke ID of " << seen.value(*q.invokeId).toStdString();
    seen.insert(*q.invokeId, q.service + ' ' + q.detail);
  }
  return confirmed;
}

QStringList matching(const QStringList &log, const QString &part)
{
  QStringList out;
  for (const QString &line : log)
    if (line.contains(part))
      out.append(line);
  return out;
}

std::string text(const QStringList &lines) { return lines.join(u'\n').toStdString(); }
std::string text(const QString &line) { return line.toStdString(); }

}  // namespace

// A range in report form answers its request only after that request's own Start response: an older range
// reply sent again before it, a late repeat of one landing between the response and its report, and
// unsolicited reports queued before it are dropped and logged once. The hourly journal holds nothing between
// the dates, so the daily journal's range request follows its range reply at once.
TEST(MmsStaleAnswers, ARangeReportAnswersOnlyAfterItsOwnStartResponse)
{
  // Requests of a connection: 1 CR, 2 association, 3 the hourly range, 4 the daily range, then the daily pages.
  const struct {
    const char *name;
    sim::MmsSimFaults faults;
    bool realClock;
  } cases[] = {
      {"the hourly range reply sent again before the daily one", {.resendAnswerOf = 3, .resendBeforeRequest = 4}, false},
      // Reports 1 s behind their responses; the repeat 1.4 s after the first lands inside the daily exchange.
      {"a late repeat of the hourly range reply", {.lateDuplicateOf = 3, .lateDuplicateMs = 1400, .reportLagMs = 1000},
       true},
      {"unsolicited reports before the daily range reply", {.reportBeforeRequest = 4, .reportsBefore = 2}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::MmsSimContent content = sim::MmsSimContent::qsonic(6, 0, dt("01.12.2024 00:00:00"));
    content.fillJournal(QStringLiteral("daily"), 10, dt("01.06.2025 00:00:00"));
    JournalTestPage page(content, c.realClock ? &comm::Clock::system() : nullptr);
    page.link.setAnswerTimeout(10000);
    page.device.withDevice([](sim::MmsSimDevice &d) { return d.infoAsReport = true; });
    page.device.setFaults(c.faults);
    page.link.close();
    page.connect();
    page.options.dtpBeginDate = dt("01.01.2025 00:00:00");
    MmsJournalReaders readers(page);
    EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), JournalReadResult::Complete);
    EXPECT_EQ(readers.read(JournalKind::QSonicDaily, JournalReadMode::BetweenDates), JournalReadResult::Complete)
        << readers.failure().toStdString();
    EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_DAILY_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR02_"));
    EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), "");
    const QStringList dropped = matching(page.log, QStringLiteral("пропущен чужой ответ: unconfirmed PDU"));
    EXPECT_EQ(dropped.size(), c.faults.reportBeforeRequest ? 2 : 1) << text(page.log);
  }
}

// A range report that names another journal is not the range of the journal in hand, whenever it comes.
TEST(MmsStaleAnswers, ARangeNamingAnotherJournalIsNeverTaken)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(6, 0, dt("01.12.2024 00:00:00"));
  content.fillJournal(QStringLiteral("daily"), 4, dt("01.06.2025 00:00:00"));
  JournalTestPage page(content);
  page.device.withDevice([](sim::MmsSimDevice &d) {
    d.infoAsReport = true;
    d.rangeAnswer = "=0\n5\n";  // every range reply: the hourly journal's numbers, behind the asked name
    return 0;
  });
  page.device.setFaults({.reportBeforeRequest = 3, .reportText = "ArchiveFiscal_I01_GR01_0A1B2C3D=0\n5\n"});
  MmsJournalReaders readers(page);
  // The reply names the daily journal: taken; the unsolicited one before it, naming the hourly one, is not.
  EXPECT_EQ(readers.read(JournalKind::QSonicDaily, JournalReadMode::BetweenDates), JournalReadResult::Failed);
  EXPECT_EQ(text(readers.failure()), text(QStringLiteral("прибор не прислал записи с 4 по 5 из сообщённых")));
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_DAILY_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR02_"));

  // A reply that names the hourly journal to a daily request is refused, three times over.
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.rangeAnswer = "\nArchiveFiscal_I01_GR01_0A1B2C3D=0\n3\n"; });
  page.device.setFaults({});
  page.device.clearRequests();
  page.numberDevice = 2;
  page.log.clear();
  EXPECT_EQ(readers.read(JournalKind::QSonicDaily, JournalReadMode::BetweenDates), JournalReadResult::Failed);
  EXPECT_EQ(text(readers.failure()), text(QStringLiteral("прибор не сообщил номера записей архива")));
  EXPECT_TRUE(page.readJournals().isEmpty());
  EXPECT_EQ(matching(page.log, QStringLiteral("границы архива ArchiveFiscal_I01_GR01_0A1B2C3D")).size(),
            MmsJournalReaders::kRangeAttempts)
      << text(page.log);
}

// Every confirmed request of a connection carries an invoke ID no earlier request carried: a description
// answer sent again, or repeated late, never answers the next description.
TEST(MmsStaleAnswers, EveryConfirmedRequestCarriesAnInvokeIdOfItsOwn)
{
  // Requests of the association: 1 CR, 2 association, 3 program list, 4 Identify, 5 serial number, 6 journal
  // list, 7 to 13 the seven descriptions. The clock runs four times faster: the pause of 1000 ms before each
  // description lasts 250 ms, so that the repeat of a device answering in 400 ms, 450 ms after its first
  // description answer, lands inside the second description's exchange.
  const struct {
    const char *name;
    sim::MmsSimFaults faults;
    bool report;
  } cases[] = {
      {"the first description sent again before the second", {.resendAnswerOf = 7, .resendBeforeRequest = 8}, false},
      {"... in report form", {.resendAnswerOf = 7, .resendBeforeRequest = 8}, true},
      {"a late repeat of the first description", {.replyDelayMs = 400, .lateDuplicateOf = 7, .lateDuplicateMs = 450}, false},
      {"... in report form", {.replyDelayMs = 400, .lateDuplicateOf = 7, .lateDuplicateMs = 450}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
    device.withDevice([&](sim::MmsSimDevice &d) { return d.infoAsReport = c.report; });
    device.setFaults(c.faults);
    const quint16 port = device.start();
    comm::ScaledClock clock(4);
    MmsTransport link(clock);
    link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
    const MmsAssociationResult r = associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
    const std::pair<JournalKind, const char *> named[] = {
        {JournalKind::Fc1IntervalStream1, "Archive_I01_GR01_A0B1C2D3"}, {JournalKind::Fc1IntervalStream2, "Archive_I01_GR02_B1C2D3E4"},
        {JournalKind::Fc1DailyStream1, "Archive_I01_GR03_C2D3E4F5"},    {JournalKind::Fc1DailyStream2, "Archive_I01_GR04_D3E4F506"},
        {JournalKind::Fc1MonthlyStream1, "Archive_I01_GR05_E4F50617"},  {JournalKind::Fc1MonthlyStream2, "Archive_I01_GR06_F5061728"},
        {JournalKind::Fc1GasQuality, "Archive_I01_GR07_06172839"}};
    for (const auto &[kind, name] : named)
      EXPECT_EQ(r.handles.journalName(kind), name);
    EXPECT_EQ(invokeIds(device), 11);
  }

  // The page's connection asks the journal list four times, then reads parameters and keeps the link alive:
  // no two of its requests share an invoke ID.
  sim::MmsSimulator device(sim::MmsSimContent::qsonic());
  const quint16 port = device.start();
  SteppedClock clock;
  MmsReadoutSession session(clock);
  session.times.association.replyMs = quorvel::testing::kReplyMs;
  ASSERT_EQ(session.connect(QStringLiteral("127.0.0.1"), port, QString(), false), MmsReadoutSession::Outcome::Connected);
  MmsParameterReader parameters(session.link(), quorvel::testing::kReplyMs);
  for (int index : {0, 2, 54})
    parameters.CreateCommandRead(index);
  EXPECT_EQ(session.keepAlive(), MmsReadoutSession::KeepAlive::Alive);
  EXPECT_EQ(session.keepAlive(), MmsReadoutSession::KeepAlive::Alive);
  EXPECT_EQ(invokeIds(device), 3 + 4 + 3 + 2);
}

// A journal list the device splits (moreFollows TRUE) is asked on after the last name it gave until no more
// follow; a list cut short, or one that never ends, fails the association with its cause.
TEST(MmsStaleAnswers, ASplitJournalListIsAskedOnUntilNoMoreFollow)
{
  for (bool fc1 : {false, true}) {
    SCOPED_TRACE(fc1 ? "FC1" : "QSonic");
    sim::MmsSimulator device(fc1 ? sim::MmsSimContent::fc1("12345") : sim::MmsSimContent::qsonic());
    device.withDevice([](sim::MmsSimDevice &d) { return d.namesPerReply = 2; });
    const quint16 port = device.start();
    SteppedClock clock;
    MmsTransport link(clock);
    link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
    const MmsAssociationResult r = associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
    QList<QByteArray> after;
    for (const sim::MmsSimRequest &q : device.requests())
      if (q.service == "GetNameList" && q.detail == "8")
        after.append(q.continueAfter);
    if (fc1) {
      EXPECT_EQ(after, (QList<QByteArray>{"", "Archive_I01_GR02_B1C2D3E4", "Archive_I01_GR04_D3E4F506",
                                          "Archive_I01_GR06_F5061728", "LogArchive_I01_GR01_1728394A"}));
      EXPECT_EQ(r.fc1Journals.size(), 7);
      EXPECT_EQ(r.handles.journalName(JournalKind::Fc1GasQuality), "Archive_I01_GR07_06172839");
      EXPECT_EQ(r.handles.journalName(JournalKind::Events), "LogArchive_I01_GR10_394A5B6C");
    } else {
      EXPECT_EQ(after, (QList<QByteArray>{"", "ArchiveFiscal_I01_GR02_1B2C3D4E", "LogArchive_I01_GR01_3D4E5F60"}));
      EXPECT_EQ(r.handles.journalName(JournalKind::SysParamChanges), "LogArchive_I01_GR01_3D4E5F60");
      EXPECT_EQ(r.handles.journalName(JournalKind::MetParamChanges), "LogArchive_I01_GR02_4E5F6071");
      EXPECT_EQ(r.handles.journalName(JournalKind::Events), "LogArchive_I01_GR10_5F607182");
    }
  }

  // Cut short: the second part refused; a device that gives the first names again and again. No journal is
  // asked for its description then.
  const struct {
    const char *name;
    sim::MmsSimFaults faults;
    bool ignoresContinueAfter;
    const char *cause;
  } cut[] = {
      {"refused", {.errorPduAtRequest = 7}, false, "Список архивов прибора получен не целиком: прибор отклонил запрос продолжения списка"},
      {"never ends", {}, true, "Список архивов прибора получен не целиком: прибор не продолжил список после "
                               "Archive_I01_GR02_B1C2D3E4"},
  };
  for (const auto &c : cut) {
    SCOPED_TRACE(c.name);
    sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
    device.withDevice([&](sim::MmsSimDevice &d) {
      d.namesPerReply = 2;
      return d.ignoreContinueAfter = c.ignoresContinueAfter;
    });
    device.setFaults(c.faults);
    const quint16 port = device.start();
    SteppedClock clock;
    MmsTransport link(clock);
    link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
    try {
      associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
      ADD_FAILURE() << "no failure";
    } catch (const MmsTransportError &e) {
      EXPECT_EQ(e.failure(), MmsFailure::Incomplete);
      EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.cause))) << e.message().toStdString();
    }
    int lists = 0;
    for (const sim::MmsSimRequest &q : device.requests()) {
      EXPECT_NE(q.service, "Start") << q.detail.toStdString();
      lists += q.service == "GetNameList" && q.detail == "8";
    }
    EXPECT_LE(lists, 1 + kMaxJournalListContinuations);
  }
}

// A page of an older request sent again under the invoke ID of the request in hand, before its own answer:
// the two answers differ, so the page is asked again; a page whose entries lie outside the range is not the
// answer. Every entry lands in its own table.
TEST(MmsStaleAnswers, AnOldPageUnderTheCurrentInvokeIdNeverLandsInAnotherTable)
{
  // Requests of a connection: 1 CR, 2 association. QSonic whole reads: 3 to 6 the hourly pages (0-5, 6-11,
  // 12-17, none), 7 on the daily ones; between dates: 3 the hourly range, 4 to 6 its pages, 7 the daily range,
  // 8 on its pages. FC1 whole reads: 3 and 4 the monthly pages (0-2, none), 5 on the daily ones. The clock runs
  // four times faster: both answers of a request are in when its page wait is over.
  const struct {
    const char *name;
    bool fc1;
    JournalReadMode mode;
    sim::MmsSimFaults faults;
  } cases[] = {
      {"hourly page in the daily whole read", false, JournalReadMode::Whole, {.resendUnderIdOf = 5, .resendUnderIdBefore = 7}},
      {"hourly page in the daily between-dates read", false, JournalReadMode::BetweenDates,
       {.resendUnderIdOf = 6, .resendUnderIdBefore = 8}},
      {"monthly page in the FC1 daily read", true, JournalReadMode::Whole, {.resendUnderIdOf = 3, .resendUnderIdBefore = 5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    comm::ScaledClock clock(4);
    sim::MmsSimContent content = c.fc1 ? sim::MmsSimContent::fc1("12345") : sim::MmsSimContent::qsonic(18, 0, dt("01.12.2024 00:00:00"));
    if (c.fc1)
      content.fillJournal(QStringLiteral("monthly"), 3, dt("01.01.2025 00:00:00"));
    content.fillJournal(QStringLiteral("daily"), 10, dt("01.02.2025 00:00:00"));
    JournalTestPage page(content, &clock);
    page.link.setAnswerTimeout(20000);
    if (c.fc1)
      page.useFc1();
    page.device.setFaults(c.faults);
    page.link.close();
    page.connect();
    const JournalKind first = c.fc1 ? JournalKind::Fc1MonthlyStream1 : JournalKind::QSonicHourly;
    const JournalKind second = c.fc1 ? JournalKind::Fc1DailyStream1 : JournalKind::QSonicDaily;
    MmsJournalReaders readers(page);
    EXPECT_EQ(readers.read(first, c.mode), JournalReadResult::Complete) << readers.failure().toStdString();
    EXPECT_EQ(readers.read(second, c.mode), JournalReadResult::Complete) << readers.failure().toStdString();
    const struct {
      const char *table;
      QByteArray prefix;
    } tables[] = {{c.fc1 ? "MMS_FC1_MONTHLY_FR_ARC" : "MMS_Q_HOURS_ARC", c.fc1 ? "Archive_I01_GR05_" : "ArchiveFiscal_I01_GR01_"},
                  {c.fc1 ? "MMS_FC1_DAILY_FR_ARC" : "MMS_Q_DAILY_ARC", c.fc1 ? "Archive_I01_GR03_" : "ArchiveFiscal_I01_GR02_"}};
    for (const auto &t : tables) {
      SCOPED_TRACE(t.table);
      EXPECT_EQ(storedTimes(page, QLatin1String(t.table)), deviceTimes(page, t.prefix));
    }
  }
}

// Entries beyond the count asked or beyond the range the device gave are left out with a log line and are
// never where the next page starts.
TEST(MmsStaleAnswers, EntriesBeyondTheCountOrTheRangeAreLeftOut)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(18, 0, dt("01.12.2024 00:00:00"));
  // An entry added after the others, dated years ahead.
  sim::MmsSimEntry ahead = sim::MmsSimContent::counterEntries(19, 0, dt("01.12.2024 00:00:00"), 3600).last();
  ahead.time = dt("01.01.2030 00:00:00");
  content.journalByPrefix("ArchiveFiscal_I01_GR01_")->entries.append(ahead);
  content.entriesPerReply = 7;
  JournalTestPage page(content);
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.ignoreCount = true; });
  page.options.dtpEndDate = dt("01.01.2026 00:00:00");
  MmsJournalReaders readers(page);
  // The range is 0 to 17: pages 0-6, 7-13, then 14-18 of which 18 lies beyond it.
  EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), JournalReadResult::Complete);
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR01_", 0, 17));
  EXPECT_EQ(page.readJournals(), (QList<QPair<qint32, qint64>>{{0, 18}, {7, 11}, {14, 4}}));
  EXPECT_EQ(text(matching(page.log, QStringLiteral("оставлена"))),
            text(QStringList{QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: запись 18 оставлена: вне номеров 0-17, "
                                       "сообщённых прибором.")}))
      << text(page.log);

  // The last 10 records up to now: the device sends 7 a page whatever the count, the entry dated ahead lies
  // beyond the range.
  page.numberDevice = 2;
  page.log.clear();
  page.device.clearRequests();
  page.options.edtKolvoZap = QStringLiteral("10");
  EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::LastRecords), JournalReadResult::Complete);
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR01_", 8, 17));
  EXPECT_EQ(page.readJournals(), (QList<QPair<qint32, qint64>>{{8, 10}, {15, 3}}));
  EXPECT_EQ(text(matching(page.log, QStringLiteral("оставлен"))),
            text(QStringList{QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: запись 18 оставлена: вне номеров 0-17, "
                                            "сообщённых прибором.")}))
      << text(page.log);
}

// A device that answers every page from its first entry, whatever the start entry asked, answered: the journal
// fails with that cause, and the next journal is read as usual.
TEST(MmsStaleAnswers, ADeviceIgnoringTheStartEntryIsNamedForWhatItDoes)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(50, 0, dt("01.12.2024 00:00:00"));
  content.fillJournal(QStringLiteral("daily"), 3, dt("01.02.2025 00:00:00"));
  JournalTestPage page(content);
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.ignoreStartEntry = true; });
  page.options.rgArchivaMMS = JournalReadMode::LastRecords;
  page.options.edtKolvoZap = QStringLiteral("10");
  page.tick({1, 2});
  MmsArchiveReadout readout(page);
  EXPECT_TRUE(readout.btnReadoutArcMMSClick());
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_Q_HOURS_ARC")), 0);
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_DAILY_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR02_"));
  EXPECT_TRUE(matching(page.log, QStringLiteral("не ответил")).isEmpty()) << text(page.log);
  EXPECT_TRUE(matching(page.log, QStringLiteral("не отвечает")).isEmpty()) << text(page.log);
  EXPECT_EQ(text(matching(page.log, QStringLiteral("не считан до конца"))),
            text(QStringList{QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D не считан до конца: прибор присылает "
                                       "записи с 0 вместо запрошенной 40")}));
  EXPECT_TRUE(page.ticked[0]);   // the hourly box stays ticked: not read to its end
  EXPECT_FALSE(page.ticked[1]);
}

// A refused description of a journal the read does not need leaves the association whole; the journal it
// named cannot be read, and says why. A journal the device did not list is named by what it is.
TEST(MmsStaleAnswers, ARefusedDescriptionFailsOnlyItsOwnJournal)
{
  sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
  device.withDevice([](sim::MmsSimDevice &d) { return d.refusedDescriptionOf = "Archive_I01_GR02_"; });
  const quint16 port = device.start();
  SteppedClock clock;
  MmsTransport link(clock);
  link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
  const MmsAssociationResult r = associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1IntervalStream1), "Archive_I01_GR01_A0B1C2D3");
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1GasQuality), "Archive_I01_GR07_06172839");
  EXPECT_EQ(r.handles.ArcHandleIntervalArcFCS2, QByteArray(11, '\0'));
  ASSERT_EQ(r.handles.undescribed.size(), 1);
  EXPECT_TRUE(r.handles.undescribed[0].startsWith(QLatin1String("Archive_I01_GR02_B1C2D3E4 (")))
      << r.handles.undescribed[0].toStdString();

  JournalTestPage page(sim::MmsSimContent::fc1("12345"));
  page.useFc1();
  page.handles = r.handles;
  MmsJournalReaders readers(page);
  EXPECT_EQ(readers.read(JournalKind::Fc1IntervalStream2, JournalReadMode::Whole), JournalReadResult::Failed);
  EXPECT_EQ(text(readers.failure()), text(QStringLiteral("архив не опознан: прибор отклонил описание архивов: ") + r.handles.undescribed[0]));
  EXPECT_EQ(text(page.log.last()), text(QStringLiteral("M\tИнтервальный архив потока 2 не считан: ") + readers.failure()));
  EXPECT_EQ(readers.read(JournalKind::Fc1IntervalStream1, JournalReadMode::Whole), JournalReadResult::Complete);

  page.handles = {};
  page.log.clear();
  EXPECT_EQ(readers.read(JournalKind::Events, JournalReadMode::Whole), JournalReadResult::Skipped);
  EXPECT_EQ(text(page.log), text(QStringLiteral("M\tАрхив событий пропущен: прибор не назвал этот архив в списке архивов")));
}

// A range request answered twice with two different ranges (the wrong one first or second, in response or
// report form, the second at once or while the pages are read): every entry is stored once, the range
// asked again; a device that answers every range request twice fails the journal naming both ranges.
TEST(MmsStaleAnswers, ARangeAnsweredTwiceIsAskedAgainAndNeverLeavesEntriesOut)
{
  // Requests of a connection: 1 CR, 2 association, 3 the range, then the pages of 12 entries.
  const struct {
    const char *name;
    bool report;
    sim::MmsSimFaults faults;
    bool fails;
  } cases[] = {
      {"wrong first", false, {.rangeTwiceAtRequest = 3}, false},
      {"right first", false, {.rangeTwiceAtRequest = 3, .rangeTwiceRightFirst = true}, false},
      {"wrong first, the right one while the first page is asked", false,
       {.rangeTwiceAtRequest = 3, .rangeTwiceLagMs = 400}, false},
      {"in report form: two reports behind one response", true,
       {.rangeTwiceAtRequest = 3, .rangeTwiceLagMs = 400, .rangeTwiceReports = true}, false},
      {"in report form: the wrong report between the response and its own", true,
       {.rangeTwiceAtRequest = 3, .rangeTwiceReports = true}, false},
      {"every range request", false, {.rangeTwiceAtRequest = 3, .rangeTwiceFromOn = true}, true},
      {"every range request, in report form", true,
       {.rangeTwiceAtRequest = 3, .rangeTwiceLagMs = 300, .rangeTwiceReports = true, .rangeTwiceFromOn = true}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sim::MmsSimContent content = sim::MmsSimContent::qsonic(72, 0, dt("01.12.2024 00:00:00"));
    content.entriesPerReply = 12;
    JournalTestPage page(content);
    page.device.withDevice([&](sim::MmsSimDevice &d) { return d.infoAsReport = c.report; });
    sim::MmsSimFaults faults = c.faults;
    faults.rangeTwiceText = "=2\n71\n";  // the two oldest entries left out
    page.device.setFaults(faults);
    page.link.close();
    page.connect();
    MmsJournalReaders readers(page);
    const JournalReadResult result = readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates);
    const std::string stored = storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC"));
    if (c.fails) {
      EXPECT_EQ(result, JournalReadResult::Failed);
      EXPECT_TRUE(readers.failure().contains(QStringLiteral("прибор присылает")) &&
                  readers.failure().contains(QStringLiteral("2-71")) && readers.failure().contains(QStringLiteral("0-71")))
          << text(readers.failure());
    } else {
      EXPECT_EQ(result, JournalReadResult::Complete) << text(readers.failure()) << text(page.log);
      EXPECT_EQ(stored, deviceTimes(page, "ArchiveFiscal_I01_GR01_"));
      EXPECT_EQ(readers.inserted(), 72) << text(page.log);
      EXPECT_EQ(matching(page.log, QStringLiteral("границы запрошены снова")).size(), 1) << text(page.log);
    }
    // Whatever came, nothing is stored twice or under another number.
    QSqlQuery q(page.db.sqlDatabase());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT NUMBERRECORD) FROM MMS_Q_HOURS_ARC")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
  }
}

// A range that disagrees with the entries stored of its dates: one that begins later than the entry after
// the newest stored is read from that entry on; one that ends before an entry stored of its dates fails the
// journal with that cause, asking no page.
TEST(MmsStaleAnswers, ARangeIsCheckedAgainstTheEntriesStoredOfItsDates)
{
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(72, 0, dt("01.12.2024 00:00:00"));
  content.entriesPerReply = 12;
  JournalTestPage page(content);
  page.options.dtpEndDate = dt("01.12.2024 09:00:00");
  MmsJournalReaders readers(page);
  ASSERT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), JournalReadResult::Complete);
  ASSERT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR01_", 0, 9));

  // From the newest stored entry on, as the automatic reader asks: the device names entries from 15.
  page.options.dtpBeginDate = dt("01.12.2024 09:00:00");
  page.options.dtpEndDate = dt("01.01.2030 00:00:00");
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.rangeAnswer = "=15\n71\n"; });
  page.device.clearRequests();
  EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), JournalReadResult::Complete)
      << text(readers.failure());
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), deviceTimes(page, "ArchiveFiscal_I01_GR01_"));
  ASSERT_FALSE(page.readJournals().isEmpty());
  EXPECT_EQ(page.readJournals().first().first, 10);
  EXPECT_EQ(matching(page.log, QStringLiteral("записи читаются с 10")).size(), 1) << text(page.log);

  // A range that ends before entries stored of its dates.
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.rangeAnswer = "=10\n40\n"; });
  page.device.clearRequests();
  EXPECT_EQ(readers.read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates), JournalReadResult::Failed);
  EXPECT_EQ(text(readers.failure()), text(QStringLiteral("прибор сообщил записи 10-40, а в базе есть запись 71 из тех же дат")));
  EXPECT_TRUE(page.readJournals().isEmpty());
}
