// The scheduler's queue queries against the texts they replaced: on one database holding access windows,
// emergency and patching dates, silence counts, channels and missing histories, every queue returns the same
// rows, column by column, in the same order, at several moments of the day.

#include "SchedulerTestSupport.h"

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

// The queue texts as they were before the latest stored hour was read only for the rows a queue keeps.
namespace reference {

QString slotMinutes(const char *column)
{
  // A null slot counts as minute 0, the same as midnight: 22:00 gives 22 * 60 = 1320, a missing
  // time gives 0. One arg call fills both places of the column.
  return QStringLiteral("coalesce(extract(hour from d.%1) * 60 + extract(minute from d.%1), 0)")
      .arg(QLatin1String(column));
}

// Fits only a query whose derived table is named q. The nulls-first marks put a device with no
// stored hour, or one never enquired, ahead of those that have a date.
const QString kQueueOrderTail = QStringLiteral(
    "q.STOP_MIN, q.PLANNEDENQUERY, q.CALCFREQUENCY, q.SILENCECOUNT, q.MAXREADOUTDATE nulls first, "
    "q.ENQUERY_DATE nulls first");

// Works in layers, because a select cannot use its own aliases in its other columns: n supplies
// one moment for the whole query, r adds the derived minutes and the latest stored hour, and the
// outermost select computes PLANNEDENQUERY from them.
QString wideDeviceRow()
{
  const QString start = slotMinutes("TIMESLOTSTART");
  const QString stop = slotMinutes("TIMESLOTSTOP");
  // maxvalue gives null as soon as one argument is null, so a missing date is replaced by a moment
  // 100 years back. With an exit period of 15, EXIT_PERIOD_1 is 16: a device enquired at 10:00
  // with frequency 1 is planned for 10:00 + (60 - 16) + 16 = 11:00, one patched at 10:00 for
  // 10:16. Equal slots mean no window and become 0 and 1451.
  return QStringLiteral(
             "select r.*, dateadd(minute, r.EXIT_PERIOD_1, maxvalue("
             "coalesce(r.SWIFT_DATE, r.AGO_100Y), "
             "case when r.RECENT_STOP is null or r.ENQUERY_DATE is null then r.AGO_100Y "
             "else dateadd(minute, maxvalue(r.CALCFREQUENCY * 60, r.EXIT_PERIOD_1) - r.EXIT_PERIOD_1, "
             "r.ENQUERY_DATE) end, "
             "coalesce(r.PATCHING_DATE, r.AGO_100Y))) as PLANNEDENQUERY "
             "from (select d.*, n.NOW_TS, dateadd(-100 year to n.NOW_TS) as AGO_100Y, "
             "cast(:pExitPeriod as integer) + 1 as EXIT_PERIOD_1, "
             "case when d.SILENCECOUNT > 5 and d.FREQUENCY < 24 then 24 else d.FREQUENCY end as CALCFREQUENCY, "
             "(select first 1 i.DEVDATE from INT260 i where i.DEVNUM = d.DEVNUM "
             "order by i.DEVNUM desc, i.DEVDATE desc) as MAXREADOUTDATE, "
             "extract(hour from n.NOW_TS) * 60 + extract(minute from n.NOW_TS) as NOW_MIN, "
             "case when %1 <> %2 then %1 else 0 end as START_MIN, "
             "case when %1 <> %2 then %2 else 1451 end as STOP_MIN, "
             "abs(%2 - %1) as WINDOW_MIN "
             "from X_DEVICE d cross join (select coalesce(cast(:pNow as timestamp), current_timestamp) as NOW_TS "
             "from RDB$DATABASE) n) r")
      .arg(start, stop);
}

// The last ten minutes of a window count as closed: 08:00 to 17:00 is 480 to 1020, so 16:49 (1009)
// passes and 16:50 (1010) does not. A stop below the start means a window across midnight. The
// substitute stop 1451 leaves 1441, above the day's last minute 1439, so a device without a window
// passes all day.
const QString kWindowTest = QStringLiteral(
    "((q.STOP_MIN > q.START_MIN and q.NOW_MIN >= q.START_MIN and q.NOW_MIN < q.STOP_MIN - 10) or "
    "(q.STOP_MIN < q.START_MIN and (q.NOW_MIN >= q.START_MIN or q.NOW_MIN < q.STOP_MIN - 10)))");

QString recentQueue(TRecentQueueFilter filter)
{
  // The text names :pMID or :pPN only under its own filter, so a caller binds just the one that
  // belongs to it. The port test is an exists and not a join: a device holding the port on two
  // channel rows still comes back once.
  QString extra;
  if (filter == TRecentQueueFilter::MobileOperator)
    extra = QStringLiteral(" and q.MOBILEOPERATORID = :pMID");
  else if (filter == TRecentQueueFilter::ComPort)
    extra = QStringLiteral(" and exists (select 1 from X_CHANNEL c where c.DEVNUM = q.DEVNUM and c.COMPORT = :pPN)");
  // Due means strictly before the query's moment. Window length leads the order, so devices
  // without a window, whose length is 0, come ahead of those with one.
  return QStringLiteral("select * from (") + wideDeviceRow() + QStringLiteral(") q where upper(q.LIVE) = 'Y' and ") +
         kWindowTest + extra + QStringLiteral(" and q.PLANNEDENQUERY < q.NOW_TS order by q.WINDOW_MIN, ") +
         kQueueOrderTail;
}

QString recentVirtual()
{
  // Keeps live devices whether or not they are due or their window is open, and leaves the window
  // length out of the order.
  return QStringLiteral("select * from (") + wideDeviceRow() + QStringLiteral(") q where upper(q.LIVE) = 'Y' order by ") +
         kQueueOrderTail;
}

QString withPatchingFreeDate(const QString &where, const char *c1, const char *c2, const char *c3)
{
  // The three columns are the dates that hold patching back; the latest of them plus the exit
  // period and one minute is the moment the device becomes free. The condition is applied outside
  // the wide row, so it can use the derived columns through q.
  return QStringLiteral("select q.*, dateadd(minute, q.EXIT_PERIOD_1, maxvalue(coalesce(q.%1, q.AGO_100Y), "
                        "coalesce(q.%2, q.AGO_100Y), coalesce(q.%3, q.AGO_100Y))) as PATCHINGFREEDATE from (")
             .arg(QLatin1String(c1), QLatin1String(c2), QLatin1String(c3)) +
         wideDeviceRow() + QStringLiteral(") q where ") + where;
}

const QString kPatchingOrder =
    QStringLiteral("p.STOP_MIN, p.PATCHINGFREEDATE, p.PATCHING_DATE nulls first, p.SILENCECOUNT nulls first");

QString patchingQueue()
{
  // The single first row is chosen before its free date is tested, so the result is one row or
  // none: when the first device in the order is not yet free, a later one does not take its place.
  // Here the free date counts from BYGONE_START, and more than five silences exclude a device.
  return QStringLiteral("select * from (select first 1 p.* from (") +
         withPatchingFreeDate(QStringLiteral("upper(q.LIVE) = 'Y' and coalesce(q.SILENCECOUNT, 0) <= 5 and ") +
                                  kWindowTest,
                              "SWIFT_DATE", "BYGONE_START", "PATCHING_DATE") +
         QStringLiteral(") p order by ") + kPatchingOrder + QStringLiteral(") f where f.PATCHINGFREEDATE <= f.NOW_TS");
}

QString patchingVirtual()
{
  // Unlike the queue above, this one takes ENQUERY_DATE as the second date and tests neither the
  // window, the silence count nor the free date.
  return QStringLiteral("select p.* from (") +
         withPatchingFreeDate(QStringLiteral("upper(q.LIVE) = 'Y'"), "SWIFT_DATE", "ENQUERY_DATE", "PATCHING_DATE") +
         QStringLiteral(") p order by ") + kPatchingOrder;
}

QString idleExitDate()
{
  // The first live device with an open window, due or not, since its planned moment is what the
  // caller is after.
  return QStringLiteral("select first 1 * from (") + wideDeviceRow() + QStringLiteral(") q where upper(q.LIVE) = 'Y' and ") +
         kWindowTest + QStringLiteral(" order by ") + kQueueOrderTail;
}

}  // namespace reference

// These lists repeat the keys of the order by clauses and must change with them; a key left out
// here could report a tie that the query itself resolves.
const QStringList kFreshOrder{"WINDOW_MIN", "STOP_MIN", "PLANNEDENQUERY", "CALCFREQUENCY", "SILENCECOUNT",
                              "MAXREADOUTDATE", "ENQUERY_DATE"};
// The same keys without the window length. It is built from kFreshOrder and so has to stay below
// it.
const QStringList kVirtualOrder = kFreshOrder.mid(1);
const QStringList kPatchingOrderColumns{"STOP_MIN", "PATCHINGFREEDATE", "PATCHING_DATE", "SILENCECOUNT"};

class SchedulerQueueRows : public SchedulerFixture {
protected:
  QDateTime at(int h, int m) const { return QDateTime(QDate::currentDate(), QTime(h, m)); }
  // Only the time of day matters, because the queries extract just the hour and minute of a slot.
  static QVariant slot(int h, int m) { return QDateTime(QDate(2000, 1, 1), QTime(h, m)); }

  // Devices 1000..1000+count-1; each property cycles with its own period, and every date a device has is
  // its own, so no two devices tie on all keys of a queue order.
  void seed(int count)
  {
    const QDateTime base = at(0, 0);
    exec("INSERT INTO X_MOBILEOPERATOR (ID, NAME) VALUES (1, 'Первый')");
    exec("INSERT INTO X_MOBILEOPERATOR (ID, NAME) VALUES (2, 'Второй')");
    exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT) VALUES (1, 'C', '10.0.0.1', 46000)");
    // Picked by k % 8. Besides plain day and night windows there are equal slots, a start without
    // a stop, which is open from 10:00 to midnight, and 11:50 to 12:05, which with its last ten
    // minutes cut off is already closed at noon (720 against 715).
    const std::pair<QVariant, QVariant> windows[] = {
        {QVariant(), QVariant()},   {slot(8, 0), slot(17, 0)}, {slot(22, 0), slot(6, 0)},  {slot(0, 0), slot(23, 59)},
        {slot(10, 0), slot(10, 0)}, {slot(11, 50), slot(12, 5)}, {slot(10, 0), QVariant()}, {slot(23, 0), slot(0, 5)},
    };
    QSqlDatabase d = db();
    d.transaction();
    QSqlQuery device(d), channel(d), hour(d);
    device.prepare("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, LIVE, FREQUENCY, SILENCECOUNT, MOBILEOPERATORID, "
                   "TIMESLOTSTART, TIMESLOTSTOP, ENQUERY_DATE, RECENT_START, RECENT_STOP, BYGONE_START, "
                   "PATCHING_DATE, SWIFT_DATE) VALUES (?, 'EK270', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    channel.prepare("INSERT INTO X_CHANNEL (COMMSERVERID, CHANTYPE, DEVNUM, COMPORT) VALUES (1, 'TCP/IP', ?, ?)");
    hour.prepare("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, GLNUM, ARCNUM) VALUES (?, ?, ?, '0x8104', ?, 1)");
    int gl = 0;
    for (int k = 0; k < count; ++k) {
      const qint64 dev = 1000 + k;
      // A date of this device only: minutes back from midnight, plus k seconds.
      auto own = [&](qint64 minutesBack) { return QVariant(base.addSecs(-60 * minutesBack - k)); };
      // For k = 1 this is 37 minutes and one second before midnight, 23:22:59 of the previous day.
      // Every ninth device was never enquired.
      const QVariant enquery = k % 9 == 0 ? QVariant() : own(37LL * k % 2000);
      // Bound by position, so the order must match the column list of the insert. Silence counts
      // run from 0 to 10, on both sides of the limit of five, and frequencies from 1 to 30, on
      // both sides of 24. Emergency dates with a negative argument fall after midnight, so at
      // 03:00 some of them still lie ahead.
      const QVariantList values{
          dev,
          k % 17 == 5 ? "N" : "Y",
          1 + 7 * k % 30,
          k % 11,
          k % 3 == 0 ? QVariant() : QVariant(k % 3),
          windows[k % 8].first,
          windows[k % 8].second,
          enquery,
          k % 6 == 0 ? QVariant() : own(37LL * k % 2000 + 2880),
          k % 7 == 0 ? QVariant() : enquery,
          k % 3 == 0 ? QVariant() : own(1440LL * (k % 40) + 13LL * k),
          k % 4 == 0 ? QVariant() : own(3LL * k),
          k % 5 == 0 ? own(k) : k % 5 == 1 ? own(-k) : QVariant(),
      };
      for (const QVariant &v : values)
        device.addBindValue(v);
      ASSERT_TRUE(device.exec()) << device.lastError().text().toStdString();
      // Channels: none, port 4001, port 4002, ports 4001 and 4003; some devices hold one port twice.
      QList<int> ports;
      if (k % 4 == 1 || k % 4 == 3)
        ports << 4001;
      if (k % 4 == 2)
        ports << 4002;
      if (k % 4 == 3)
        ports << 4003;
      // k = 7 ends with ports 4001, 4003 and 4001 again, which would double its row if the port
      // filter joined the channels.
      if (k % 20 == 7)
        ports << 4001;
      for (int port : ports) {
        channel.addBindValue(dev);
        channel.addBindValue(port);
        ASSERT_TRUE(channel.exec()) << channel.lastError().text().toStdString();
      }
      // History: none for every sixth device; otherwise hours of flow 1 ending 0..39 days back, and for some
      // devices flow 2 reaching later than flow 1.
      if (k % 6 == 1)
        continue;
      // For k = 3 flow 1 ends three days back at 02:59:57, and flow 2 five hours later at
      // 07:59:57, so the latest stored hour has to be sought over all flows.
      const QDateTime last = QDateTime(base.date().addDays(-(k % 40)), QTime(k % 24, 0)).addSecs(-k);
      const int flows = k % 10 == 3 ? 2 : 1;
      for (int flow = 1; flow <= flows; ++flow)
        for (int h = 0; h <= k % 30; ++h) {
          hour.addBindValue(dev);
          hour.addBindValue(flow);
          hour.addBindValue(last.addSecs(3600LL * (flow - 1) * 5 - 3600LL * h));
          hour.addBindValue(++gl);
          ASSERT_TRUE(hour.exec()) << hour.lastError().text().toStdString();
        }
    }
    ASSERT_TRUE(d.commit());
  }

  QList<TQueueRow> fetch(const QString &sql, const QString &param = {}, const QVariant &value = {})
  {
    common::IBQuery q(&dm->IBDatabase1);
    q.setSql(sql);
    dm->BindCommon(q, 15);
    // Only the filtered texts have an extra parameter; the common ones are bound alike for both
    // texts of a pair.
    if (!param.isEmpty())
      TDM::Bind(q, param, value);
    common::Restart_Transaction(dm->IBDatabase1);
    const QList<TQueueRow> rows = TDM::FetchAll(q);
    common::Commit_Transaction(dm->IBDatabase1);
    return rows;
  }

  static QString describe(const TQueueRow &row)
  {
    // Sorting the names makes the text independent of the order in which the columns are selected.
    // Both the tie message and the row comparison use it.
    QStringList names = row.keys();
    names.sort();
    QStringList out;
    for (const QString &n : names)
      out << n + u'=' + row.value(n).toString();
    return out.join(u' ');
  }

  // The rows of the new text equal those of the reference, column by column and in order; the reference
  // order must be strict on `orderColumns` so that the order is the queries' and not the engine's choice.
  void expectSameRows(const char *what, const QString &reference, const QString &current,
                      const QStringList &orderColumns, const QString &param = {}, const QVariant &value = {})
  {
    SCOPED_TRACE(what);
    const QList<TQueueRow> expected = fetch(reference, param, value);
    const QList<TQueueRow> actual = fetch(current, param, value);
    // Looking at neighbours is enough, because rows that tie on the sort keys stand next to each
    // other.
    for (qsizetype i = 1; i < expected.size(); ++i) {
      bool tied = true;
      for (const QString &c : orderColumns)
        tied = tied && expected[i].value(c) == expected[i - 1].value(c);
      ASSERT_FALSE(tied) << "the data tie two devices: " << describe(expected[i]).toStdString();
    }
    // Checked before the rows are indexed, so a short result fails here and is not read past its
    // end.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      // Both sides list their own columns, so a column that one text adds or drops shows up here;
      // the loop below walks the expected columns only.
      ASSERT_EQ(describe(actual[i]).toStdString(), describe(expected[i]).toStdString()) << "row " << i;
      for (auto it = expected[i].begin(); it != expected[i].end(); ++it)  // also of the same type
        ASSERT_TRUE(actual[i].value(it.key()) == it.value()) << "row " << i << " column " << it.key().toStdString();
    }
  }
};

}  // namespace

TEST_F(SchedulerQueueRows, EveryQueueReturnsTheRowsOfTheTextItReplaced)
{
  seed(240);
  // An ASSERT inside seed leaves only seed, so the test has to stop itself when the data could not
  // be written.
  ASSERT_FALSE(HasFatalFailure());
  // Night, noon (a window closing), the last minute of a day window, late evening (a window across midnight).
  for (const QDateTime &moment : {at(3, 0), at(12, 0), at(16, 49), at(23, 30)}) {
    SCOPED_TRACE(moment.toString("hh:mm").toStdString());
    now = moment;
    const QList<TQueueRow> fresh = fetch(TDM::RecentQueueSql(TRecentQueueFilter::None));
    // Keeps the comparisons from passing on two empty results.
    ASSERT_GE(fresh.size(), 20);  // the data hold due devices at every moment
    expectSameRows("fresh, any device", reference::recentQueue(TRecentQueueFilter::None),
                   TDM::RecentQueueSql(TRecentQueueFilter::None), kFreshOrder);
    for (int oper : {1, 2})
      expectSameRows("fresh, mobile operator", reference::recentQueue(TRecentQueueFilter::MobileOperator),
                     TDM::RecentQueueSql(TRecentQueueFilter::MobileOperator), kFreshOrder, "pMID", oper);
    for (int port : {4001, 4003})
      expectSameRows("fresh, port", reference::recentQueue(TRecentQueueFilter::ComPort),
                     TDM::RecentQueueSql(TRecentQueueFilter::ComPort), kFreshOrder, "pPN", port);
    expectSameRows("virtual queue", reference::recentVirtual(), TDM::RecentVirtualSql(), kVirtualOrder);
    expectSameRows("patching queue", reference::patchingQueue(), TDM::PatchingQueueSql(), kPatchingOrderColumns);
    expectSameRows("patching print", reference::patchingVirtual(), TDM::PatchingVirtualSql(), kPatchingOrderColumns);
    expectSameRows("idle-exit date", reference::idleExitDate(), TDM::IdleExitDateSql(), kVirtualOrder);
  }
}

TEST_F(SchedulerQueueRows, QueuesOfAnEmptyTableAndOfDevicesWithoutHistory)
{
  now = at(12, 0);
  // With no devices each text must give no rows at all, not one row of nulls.
  for (const auto &[reference, current] : {std::pair{reference::recentVirtual(), TDM::RecentVirtualSql()},
                                           std::pair{reference::idleExitDate(), TDM::IdleExitDateSql()},
                                           std::pair{reference::patchingQueue(), TDM::PatchingQueueSql()}}) {
    EXPECT_TRUE(fetch(reference).isEmpty());
    EXPECT_TRUE(fetch(current).isEmpty());
  }
  // Two devices tied on every key but the stored hour, which neither has: both come back, hour missing.
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL) VALUES (1, 'EK270', 's')");
  exec("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, ACCESSLEVEL, ENQUERY_DATE) VALUES (2, 'EK270', 's', ?)",
       {now.addDays(-1)});
  // Neither insert names LIVE, so both rows depend on the column's default counting as live.
  // Without RECENT_STOP the second device's enquiry date does not enter PLANNEDENQUERY, which is
  // therefore equal for both, and only the last key, ENQUERY_DATE, separates them.
  const QList<TQueueRow> rows = fetch(TDM::RecentVirtualSql());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].value("DEVNUM").toLongLong(), 1);  // a missing enquiry date comes first
  for (const TQueueRow &row : rows)
    EXPECT_TRUE(row.value("MAXREADOUTDATE").isNull());
  // value(0) on an empty list yields an empty row, so a missing result fails the comparison and
  // does not crash.
  EXPECT_EQ(fetch(TDM::IdleExitDateSql()).value(0).value("DEVNUM").toLongLong(), 1);
}
