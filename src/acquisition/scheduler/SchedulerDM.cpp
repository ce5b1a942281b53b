#include "acquisition/scheduler/SchedulerDM.h"

#include "common/DateWindows.h"
#include "common/QuorvelIni.h"

namespace quorvel::acquisition {

namespace {

// Minutes of the day of a time-slot column; a missing value counts as 00:00.
QString slotMinutes(const char *column)
{
  return QStringLiteral("coalesce(extract(hour from d.%1) * 60 + extract(minute from d.%1), 0)")
      .arg(QLatin1String(column));
}

// The latest stored hour of the device of the row named `alias`, read backwards along INT260_IDX6 (DEVNUM,
// DEVDATE descending). Firebird evaluates it for every row of the level that selects it, before an outer
// filter, so each query selects it only where its rows are already filtered.
QString maxReadoutDate(const char *alias)
{
  return QStringLiteral("(select first 1 i.DEVDATE from INT260 i where i.DEVNUM = %1.DEVNUM "
                        "order by i.DEVNUM desc, i.DEVDATE desc) as MAXREADOUTDATE")
      .arg(QLatin1String(alias));
}

// Every column of the wide row but MAXREADOUTDATE: all x_device columns plus EXIT_PERIOD_1, CALCFREQUENCY,
// NOW_TS, AGO_100Y, NOW_MIN, START_MIN, STOP_MIN, WINDOW_MIN and PLANNEDENQUERY.
QString deviceRowSql()
{
  const QString start = slotMinutes("TIMESLOTSTART");
  const QString stop = slotMinutes("TIMESLOTSTOP");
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
             "extract(hour from n.NOW_TS) * 60 + extract(minute from n.NOW_TS) as NOW_MIN, "
             "case when %1 <> %2 then %1 else 0 end as START_MIN, "
             "case when %1 <> %2 then %2 else 1451 end as STOP_MIN, "
             "abs(%2 - %1) as WINDOW_MIN "
             "from X_DEVICE d cross join (select coalesce(cast(:pNow as timestamp), current_timestamp) as NOW_TS "
             "from RDB$DATABASE) n) r")
      .arg(start, stop);
}

// The wide rows of the devices whose device row (named q) passes `where`, named w.
QString filteredWideRows(const QString &where)
{
  return QStringLiteral("(select q.*, ") + maxReadoutDate("q") + QStringLiteral(" from (") + deviceRowSql() +
         QStringLiteral(") q where ") + where + QStringLiteral(") w");
}

const QString kLive = QStringLiteral("upper(q.LIVE) = 'Y'");

const QString kQueueOrderTail = QStringLiteral(
    "w.STOP_MIN, w.PLANNEDENQUERY, w.CALCFREQUENCY, w.SILENCECOUNT, w.MAXREADOUTDATE nulls first, "
    "w.ENQUERY_DATE nulls first");

}  // namespace

int SchedulerExitPeriod()
{
  bool ok = false;
  const int minutes = common::Quorvel_INIRead(QStringLiteral("Param"), QStringLiteral("ExitPeriod"),
                                              QStringLiteral("15"))
                          .trimmed()
                          .toInt(&ok);
  return ok ? minutes : 15;
}

TDM::TDM()
{
  qSwiftQueue.setDatabase(&IBDatabase1);
  qRecentQueue1.setDatabase(&IBDatabase1);
  qRecentVirtual.setDatabase(&IBDatabase1);
  qSwiftQueue.setSql(SwiftQueueSql());
  qRecentVirtual.setSql(RecentVirtualSql());
  for (common::IBQuery *q : {&qPatchingQueue1, &qPatchingVirtual, &qIdleExiteDate})
    q->setDatabase(&IBDatabase1);
  qPatchingQueue1.setSql(PatchingQueueSql());
  qPatchingVirtual.setSql(PatchingVirtualSql());
  qIdleExiteDate.setSql(IdleExitDateSql());
}

QString TDM::WindowTestSql()
{
  return QStringLiteral(
      "((q.STOP_MIN > q.START_MIN and q.NOW_MIN >= q.START_MIN and q.NOW_MIN < q.STOP_MIN - 10) or "
      "(q.STOP_MIN < q.START_MIN and (q.NOW_MIN >= q.START_MIN or q.NOW_MIN < q.STOP_MIN - 10)))");
}

QString TDM::SwiftQueueSql()
{
  return QStringLiteral(
      "select * from X_DEVICE where SWIFT_DATE < (select coalesce(cast(:pNow as timestamp), current_timestamp) "
      "from RDB$DATABASE) order by SWIFT_DATE");
}

QString TDM::RecentQueueSql(TRecentQueueFilter filter)
{
  QString extra;
  if (filter == TRecentQueueFilter::MobileOperator)
    extra = QStringLiteral(" and q.MOBILEOPERATORID = :pMID");
  else if (filter == TRecentQueueFilter::ComPort)
    extra = QStringLiteral(" and exists (select 1 from X_CHANNEL c where c.DEVNUM = q.DEVNUM and c.COMPORT = :pPN)");
  return QStringLiteral("select * from ") +
         filteredWideRows(kLive + QStringLiteral(" and ") + WindowTestSql() + extra +
                          QStringLiteral(" and q.PLANNEDENQUERY < q.NOW_TS")) +
         QStringLiteral(" order by w.WINDOW_MIN, ") + kQueueOrderTail;
}

QString TDM::RecentVirtualSql()
{
  return QStringLiteral("select * from ") + filteredWideRows(kLive) + QStringLiteral(" order by ") + kQueueOrderTail;
}

namespace {

// The device rows (named q) that pass `where`, with PATCHINGFREEDATE: EXIT_PERIOD_1 minutes after the latest
// of the columns, each missing one counting as 100 years back.
QString withPatchingFreeDate(const QString &where, const char *c1, const char *c2, const char *c3)
{
  return QStringLiteral("select q.*, dateadd(minute, q.EXIT_PERIOD_1, maxvalue(coalesce(q.%1, q.AGO_100Y), "
                        "coalesce(q.%2, q.AGO_100Y), coalesce(q.%3, q.AGO_100Y))) as PATCHINGFREEDATE from (")
             .arg(QLatin1String(c1), QLatin1String(c2), QLatin1String(c3)) +
         deviceRowSql() + QStringLiteral(") q where ") + where;
}

const QString kPatchingOrder =
    QStringLiteral("p.STOP_MIN, p.PATCHINGFREEDATE, p.PATCHING_DATE nulls first, p.SILENCECOUNT nulls first");

}  // namespace

QString TDM::PatchingQueueSql()
{
  // A device without a silence counter counts as never silent. The order needs no stored hour: it is read for
  // the one row chosen.
  return QStringLiteral("select f.*, ") + maxReadoutDate("f") + QStringLiteral(" from (select first 1 p.* from (") +
         withPatchingFreeDate(kLive + QStringLiteral(" and coalesce(q.SILENCECOUNT, 0) <= 5 and ") + WindowTestSql(),
                              "SWIFT_DATE", "BYGONE_START", "PATCHING_DATE") +
         QStringLiteral(") p order by ") + kPatchingOrder + QStringLiteral(") f where f.PATCHINGFREEDATE <= f.NOW_TS");
}

QString TDM::PatchingVirtualSql()
{
  // Every live device is printed: the stored hour is read below the sort, in the devices' own order along the
  // index, not in the order of the print.
  return QStringLiteral("select p.* from (select f.*, ") + maxReadoutDate("f") + QStringLiteral(" from (") +
         withPatchingFreeDate(kLive, "SWIFT_DATE", "ENQUERY_DATE", "PATCHING_DATE") +
         QStringLiteral(") f) p order by ") + kPatchingOrder;
}

QString TDM::IdleExitDateSql()
{
  // Only the devices that share the smallest STOP_MIN and, among those, the earliest PLANNEDENQUERY can come
  // first: the stored hour, a later key of the order, is read for them alone. Both bounds are read once.
  const QString open = kLive + QStringLiteral(" and ") + WindowTestSql();
  const QString device = QStringLiteral(" from (") + deviceRowSql() + QStringLiteral(") q where ") + open;
  const QString firstStop = QStringLiteral("(select min(q.STOP_MIN)") + device + u')';
  const QString firstPlanned =
      QStringLiteral("(select min(q.PLANNEDENQUERY)") + device + QStringLiteral(" and q.STOP_MIN = ") + firstStop + u')';
  return QStringLiteral("select first 1 * from ") +
         filteredWideRows(open + QStringLiteral(" and q.STOP_MIN = ") + firstStop +
                          QStringLiteral(" and q.PLANNEDENQUERY = ") + firstPlanned) +
         QStringLiteral(" order by ") + kQueueOrderTail;
}

void TDM::Bind(common::IBQuery &query, const QString &name, const QVariant &value)
{
  const QStringList &names = query.paramNames();
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0)
      query.setParamValue(i, value);
}

void TDM::BindCommon(common::IBQuery &query, int exitPeriod) const
{
  Bind(query, QStringLiteral("pNow"), serverNow ? QVariant(serverNow()) : QVariant());
  Bind(query, QStringLiteral("pExitPeriod"), exitPeriod);
}

QList<TQueueRow> TDM::FetchAll(common::IBQuery &query)
{
  QList<TQueueRow> rows;
  query.close();
  query.open();
  const int count = query.fieldCount();
  QStringList names;
  for (int i = 0; i < count; ++i)
    names << query.fieldName(i).toUpper();
  for (; !query.eof(); query.next()) {
    TQueueRow row;
    for (int i = 0; i < count; ++i)
      row.insert(names[i], query.value(i));
    rows << row;
  }
  query.close();
  return rows;
}

QDateTime RowDate(const TQueueRow &row, const QString &name)
{
  const QVariant v = row.value(name.toUpper());
  return v.isValid() && !v.isNull() ? v.toDateTime() : common::GetEmptyDate();
}

}  // namespace quorvel::acquisition
