/*
 * Chooses which device to read next and for which period, then asks the link to start the session.
 * Three kinds of work are served: emergency requests, recent data, and the patching of older gaps.
 * The chosen device and its dates live in the shared state, so TakeFirstRecentDevice has to run
 * before LaunchRecentSession, and TakeFirstPatchingDevice before LaunchPatchingSession. The
 * virtual queue methods work out when the next device is due and set the idle-exit moment from it.
 * Database work runs under dm.lock(), which some methods take again while their caller holds it,
 * so that lock has to be recursive.
 */
#include "acquisition/scheduler/AcquisitionSteps.h"

#include "acquisition/scheduler/FirstDataHole.h"
#include "acquisition/scheduler/QuorvelLivrenConnectManager.h"
#include "acquisition/scheduler/SchedulerDM.h"
#include "common/DateWindows.h"
#include "common/DeviceBlankPeriods.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"

#include <QMutexLocker>

#include <algorithm>

namespace quorvel::acquisition {

namespace {

const QString kMoment = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kDay = QStringLiteral("dd.MM.yy");
const QString kRule =
    QStringLiteral("\r\n========================================================================\r\n");
// Full calendar months before the current one that the emergency gap search covers.
constexpr int kSwiftMonthCount = 2;

QDateTime midnight(const QDate &day) { return QDateTime(day, QTime(0, 0)); }

QString quoted(const QString &text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A "dd.mm.yy" day; the century is the one that puts it within 50 years of today.
QDate shortDay(const QString &text)
{
  const QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yy"));
  if (!d.isValid())
    return d;
  const int thisYear = QDate::currentDate().year();
  // Qt reads a two-digit year as 19xx. With 2025 as the present year, "24" arrives as 1924, lies
  // before 1975 and becomes 2024, while "80" arrives as 1980 and stays.
  int year = d.year();
  while (year < thisYear - 50)
    year += 100;
  return QDate(year, d.month(), d.day());
}

QString period(const QDateTime &from, const QDateTime &to)
{
  return u'[' + from.toString(kDay) + u'-' + to.toString(kDay) + u']';
}

}  // namespace

TAcquisitionSteps::TAcquisitionSteps(TAcquisitionState &state, TDM &dataModule, TQuorvelLivrenConnectManager &l)
    : FindHole(FindFirstDataHole), st(state), dm(dataModule), link(l)
{
}

// Copies the columns that the swift, recent and patching queues share; the callers read the others
// themselves. An empty row sets the device number to 0, which LaunchRecentSession takes as "no
// device".
void TAcquisitionSteps::loadDevice(const TQueueRow &row)
{
  st.FDevType = row.value(QStringLiteral("DEVTYPE"));
  st.FDevNum = row.value(QStringLiteral("DEVNUM")).toLongLong();
  st.FRecentStart = RowDate(row, QStringLiteral("RECENT_START"));
  st.FRecentStop = RowDate(row, QStringLiteral("RECENT_STOP"));
  st.FBygoneStart = RowDate(row, QStringLiteral("BYGONE_START"));
  st.FBygoneStop = RowDate(row, QStringLiteral("BYGONE_STOP"));
  st.FEnqueryDate = RowDate(row, QStringLiteral("ENQUERY_DATE"));
  st.FPatchingDate = RowDate(row, QStringLiteral("PATCHING_DATE"));
  st.FSwiftDate = RowDate(row, QStringLiteral("SWIFT_DATE"));
}

QDateTime TAcquisitionSteps::LatestEnqueryOrPatchingDate() const
{
  return std::max(st.FEnqueryDate, st.FPatchingDate);
}

// A device rests for the exit period plus one minute after its latest enquiry or patching,
// whichever came later. With an exit period of 5 and a last enquiry at 10:00, it may be read again
// from 10:06.
QDateTime TAcquisitionSteps::NextAllowedEnqueryDate() const
{
  return LatestEnqueryOrPatchingDate().addSecs(qint64(SchedulerExitPeriod() + 1) * 60);
}

// Counts back 99 days, so the span holds 100 calendar days with today: on 10 April 2025 it starts
// on 1 January 2025 at midnight.
QDateTime TAcquisitionSteps::RecentBoundaryDate() const { return midnight(st.now().date().addDays(-99)); }

// Gives the earliest day with missing data over the device's flows, or nothing when no flow has a
// gap. A search that fails counts as a gap from the start of the period, so the device is read in
// full rather than passed over.
std::optional<QDate> TAcquisitionSteps::emergencyGapDay(const QString &devType, qint64 devNum)
{
  const QDateTime now = st.now();
  // On 15 May 2025 this is 1 March 2025. It is used only when a search fails.
  const QDate periodStart = QDate(now.date().year(), now.date().month(), 1).addMonths(-kSwiftMonthCount);
  QList<int> flows{1};
  if (devType == QLatin1String("EK290"))
    flows << 2;
  std::optional<QDate> day;
  QStringList results;
  bool failed = false;
  for (int flow : flows) {
    const QString r = FindHole(&dm.IBDatabase1, devType, std::uint8_t(flow), kSwiftMonthCount, devNum, now);
    results << r;
    QDate found;
    if (r == QLatin1String(kErrorFindingHole)) {
      failed = true;
      found = periodStart;
    } else if (r != QLatin1String(kNoHole)) {
      found = QDate::fromString(r, QStringLiteral("dd.MM.yyyy"));
    }
    // The earliest day wins, so one session covers the gaps of both flows: 05.04 for flow 1 and
    // 20.03 for flow 2 give 20.03. A result that is no valid date is left out.
    if (found.isValid() && (!day || found <= *day))
      day = found;
  }
  st.WriteToLog(QStringLiteral("Результат поиска: ") + results.join(QStringLiteral("; ")), true);
  if (failed)
    st.WriteToLog(QStringLiteral("Поиск пропусков данных завершился ошибкой: прибор будет считан с начала периода "
                                 "поиска, с ") +
                      periodStart.toString(QStringLiteral("dd.MM.yyyy")),
                  true);
  return day;
}

// Serves only the first row of the queue on each call; the others wait for later calls. True means
// the request was dealt with, by a launched session or because nothing was missing. False means
// the queue was empty or the session was not launched.
bool TAcquisitionSteps::ProcessSwiftQueue()
{
  st.Sleep(1000);
  QMutexLocker lock(&dm.lock());
  common::FirebirdDatabase &db = dm.IBDatabase1;
  common::Restart_Transaction(db);
  dm.BindCommon(dm.qSwiftQueue, SchedulerExitPeriod());
  const QList<TQueueRow> rows = TDM::FetchAll(dm.qSwiftQueue);
  const QDateTime now = st.now();
  if (rows.isEmpty()) {
    // The empty queue is journalled only when the call falls on the first second of an hour, which
    // keeps repeated polling from filling the journal.
    if (now.time().minute() == 0 && now.time().second() == 0)
      st.WriteToLog(QStringLiteral("Не найдено приборов для экстренного опроса."), false);
    common::Commit_Transaction(db);
    return false;
  }
  const TQueueRow &row = rows.front();
  st.WriteToLog(QStringLiteral("Приборов для экстренного опроса: ") + QString::number(rows.size()), false);
  loadDevice(row);
  const QString devType = st.FDevType.toString();
  const QString devNum = QString::number(st.FDevNum);
  st.WriteToLog(QStringLiteral("Поиск у прибора %1 № %2 первого пропуска данных за прошедшие 2 календарных месяца...")
                    .arg(devType, devNum),
                true);
  const std::optional<QDate> gap = emergencyGapDay(devType, st.FDevNum);
  const QString clearRequest = QStringLiteral("update x_device set swift_date=:p1, silencecount=0 where devnum=:p2");
  // The null first value sets swift_date to NULL, which withdraws the emergency request.
  const QVariantList clearParams{QVariant(), st.FDevNum};
  bool handled = true;
  if (gap) {
    st.WriteToLog(QStringLiteral("\r\n\r\n-------------------------------------------------------------\r\n"
                                 "Запуск сеанса \"Экстренный опрос\". Прибор ") +
                      devType + QStringLiteral(" №") + devNum + QStringLiteral("; Период считывания: [") +
                      gap->toString(kDay) + u'-' + now.addDays(1).toString(kDay) + u']',
                  true);
    st.Sleep(200);
    // The period ends at the midnight after today, so today's data is included. The update that
    // withdraws the request is handed over as a callback and not run here, which leaves it to
    // LaunchSession to decide when the request is cleared.
    handled = link.LaunchSession(st.FDevNum, midnight(*gap), midnight(now.date().addDays(1)),
                                 [&] { common::ExecIBQueryInTransaction(db, clearRequest, clearParams); });
    if (handled) {
      // A launched session uses up the permission and the granted channel; both stay in place when
      // the launch failed.
      st.SetPermissionToLaunch(false);
      link.ClearChannelParam();
    }
  } else {
    st.WriteToLog(QStringLiteral("Пропусков данных перед экстренным опросом не найдено — запрос не нужен."), true);
    // With nothing to read no session is needed, so the request is withdrawn directly. Otherwise
    // the same device would head the queue again on the next call.
    common::ExecIBQueryInTransaction(db, clearRequest, clearParams);
  }
  common::Commit_Transaction(db);
  return handled;
}

// Finds the first device that the granted channel can serve and loads it into the shared state.
// True means a device was found, not that it is due: one planned for later also gives true, after
// the idle-exit moment has been worked out again.
bool TAcquisitionSteps::TakeFirstRecentDevice()
{
  const TGrantedChannel channel = st.Channel();
  // Channel kinds are compared without regard to letter case, as the topology may spell them "Модемный".
  auto is = [&](const QString &kind) { return channel.FsPortType.compare(kind, Qt::CaseInsensitive) == 0; };
  // A modem channel is narrowed by mobile operator only when the operator number is above 0, and
  // the other two known kinds by COM port. The filter stays empty for an unknown kind, and then no
  // query is run.
  std::optional<TRecentQueueFilter> filter;
  if (is(kChannelTypeModem))
    filter = channel.FiMobileOper > 0 ? TRecentQueueFilter::MobileOperator : TRecentQueueFilter::None;
  else if (is(kChannelTypeNoModem) || is(kChannelTypeTcpIp))
    filter = TRecentQueueFilter::ComPort;

  TQueueRow row;
  bool found = false;
  try {
    {
      QMutexLocker lock(&dm.lock());
      common::Restart_Transaction(dm.IBDatabase1);
      st.WriteToLog(QStringLiteral("Запрос первого по очереди прибора для сбора свежих данных."), false);
      if (filter) {  // a channel of an unknown kind serves no device
        common::IBQuery &q = dm.qRecentQueue1;
        q.close();
        q.setSql(TDM::RecentQueueSql(*filter));
        dm.BindCommon(q, SchedulerExitPeriod());
        TDM::Bind(q, QStringLiteral("pMID"), channel.FiMobileOper);
        TDM::Bind(q, QStringLiteral("pPN"), channel.FiChannelComPort);
        const QList<TQueueRow> rows = TDM::FetchAll(q);
        found = !rows.isEmpty();
        if (found)
          row = rows.front();
      }
      common::Commit_Transaction(dm.IBDatabase1);
    }
    if (!found)
      st.FPatchingEnabled =
          common::Quorvel_INIRead(QStringLiteral("Scheduler"), QStringLiteral("DataHolePatching"),
                                  QStringLiteral("Да")) == QLatin1String("ON");
    // This also runs when nothing was found. The row is then empty, so the fields of the device
    // handled before do not linger.
    loadDevice(row);
    st.FStartTime = row.value(QStringLiteral("START_MIN")).toInt();
    st.FStopTime = row.value(QStringLiteral("STOP_MIN")).toInt();
    st.FNoseDate = RowDate(row, QStringLiteral("MAXREADOUTDATE"));
    st.FSilenceCount = row.value(QStringLiteral("SILENCECOUNT"));
    // The bounds are minutes of the day. 0 to 1439 gives 1439 and counts as open all day, while
    // 480 to 1080 gives 600 and counts as a window. A window over midnight, such as 1320 to 360,
    // gives a negative difference and counts as one too.
    st.FWindowedDevice = st.FStopTime - st.FStartTime < 1439;
    // The query above worked on a local copy of the channel, so the grant can be given up here and
    // the next one asked for.
    link.ClearChannelParam();
    link.AskNextChannel();
    st.Sleep(2000);
  } catch (const std::exception &) {
    // The error is only journalled. When it struck before the rows were read, `found` is still
    // false and the method ends below as if the queue were empty; the lock was already released
    // when the inner block unwound.
    st.WriteToLog(QStringLiteral("Ошибка при \"qRecentQueue.Open\"; ") + common::GetLastWindowsErrorText(), true);
  }

  if (!found) {
    st.WriteToLog(QStringLiteral("\r\n"), false);
    st.WriteToLog(QStringLiteral("Нет приборов в виртуальной очереди сбора свежих данных.\r\n"), false);
    st.FMinimumPlannedEnqueryDate = common::GetEmptyDate();
    return false;
  }
  const QDateTime planned = RowDate(row, QStringLiteral("PLANNEDENQUERY"));
  if (planned > st.now()) {
    st.WriteToLog(QStringLiteral("Плановая дата в виртуальной очереди сбора свежих данных ещё не наступила: ") +
                      planned.toString(kMoment) + QStringLiteral("; прибор ") + QString::number(st.FDevNum),
                  false);
    st.FMinimumPlannedEnqueryDate = common::GetEmptyDate();
    st.WriteToLog(QStringLiteral("Расчёт минимальной плановой даты = даты выхода из спящего режима"), false);
    UpdateIdleExitDate();
    return true;
  }
  st.FCalcFrequency = row.value(QStringLiteral("CALCFREQUENCY"));
  // This check stands outside the try block above, so a device without a calculated frequency ends
  // in an exception for the caller.
  if (!st.FCalcFrequency.isValid() || st.FCalcFrequency.isNull())
    throw common::Error(QStringLiteral("VarIsNull(FCalcFrequency) <<< НЕ ДОЛЖНО БЫТЬ ТАКОГО: ЕЩЁ ПОДУМАЙ?=))"));
  return true;
}

// Works out the period from the newest data the device has, and widens it while enquiries bring
// nothing new. The silence counter drives the widening and is written to the device's row together
// with the period in the callback given to LaunchSession.
bool TAcquisitionSteps::LaunchRecentSession()
{
  const QDateTime now = st.now();
  // The last enquiry counts as effective when there was none yet, or when the newest data reaches
  // at least the start of the period it asked for.
  const bool effective = common::IsEmptyDate(st.FEnqueryDate) || st.FRecentStart <= st.FNoseDate;
  int silence = 0;
  if (!effective) {
    // Each ineffective enquiry adds one. After 10 the counter falls back to 0, so the widening
    // starts afresh.
    silence = st.FSilenceCount.toInt() + 1;
    if (silence > 10)
      silence = 0;
  }
  st.FSilenceCount = silence;
  // The depth is 50 days after an effective enquiry. A counter of 3 gives 50 * 4 = 200 days, and
  // the largest, 10, gives 550.
  const int depth = effective ? 50 : 50 * (1 + silence);
  const QDateTime from = std::max(st.FNoseDate, RecentBoundaryDate());
  // The first day counts, hence depth - 1: from 1 March with a depth of 50 the period ends on 19
  // April. An end in the future is replaced by the present moment plus one day.
  QDateTime to = midnight(from.addDays(depth - 1).date());
  if (to > now)
    to = now.addDays(1);
  const QString devType = st.FDevType.toString();
  const QString devNum = QString::number(st.FDevNum);

  // Leaves before anything is sent or stored in the database. The new silence count is then only
  // in the shared state, and the permission is kept.
  if (NextAllowedEnqueryDate() > now || st.FDevNum == 0) {
    st.WriteToLog(QStringLiteral("Cбор свежих данных, прибор ") + devType + QStringLiteral(" №") + devNum +
                      QStringLiteral(", будет выполнен немного позднее: ") + st.IdleExitDate().toString(kMoment),
                  false);
    return false;
  }
  st.WriteToLog(QStringLiteral("Запуск сеанса сбора свежих данных. Прибор ") + devType + QStringLiteral(" №") + devNum +
                    QStringLiteral("; Период считывания: [") + from.toString(kMoment) + QStringLiteral("; ") +
                    to.toString(kMoment) + u']',
                true);
  st.Sleep(100);
  const bool sent = link.LaunchSession(st.FDevNum, from, to, [&] {
    // Unlike ProcessSwiftQueue, this method does not hold the database lock around LaunchSession,
    // so the callback takes it itself.
    QMutexLocker lock(&dm.lock());
    // For a device with an access window the enquiry is recorded 40 minutes early, so its rest
    // ends sooner and it can be tried again while the window is still open. An enquiry at 12:00 is
    // stored as 11:20.
    const QDateTime enquery = st.FWindowedDevice ? now.addSecs(-2400) : now;
    common::ExecIBQueryInTransaction(dm.IBDatabase1,
                                     QStringLiteral("update X_Device set ENQUERY_DATE=:p1, RECENT_START=:p2, "
                                                    "RECENT_STOP=:p3, SILENCECOUNT=:p4 where devnum = :p5"),
                                     QVariantList{enquery, from, to, silence, st.FDevNum});
  });
  // The permission is withdrawn whether or not the session was sent, so the next launch has to
  // wait for a new one.
  st.SetPermissionToLaunch(false);
  st.Sleep(4000);
  link.AskNextChannel();
  return sent;
}

// Moves a planned moment to the nearest one at which the device's access window is open. The
// bounds are minutes of the day, and a window may run over midnight. The result is never before
// the present or the planned moment.
QDateTime TAcquisitionSteps::CalcExactPlannedEnqueryDate(quint16 aStartMin, quint16 aStopMin,
                                                         const QDateTime &aPlanned) const
{
  const QString failure =
      QStringLiteral("Error in CalcExactPlannedEnqueryDate(): Окно доступа к прибору задано не корректно! ");
  try {
    // A device is not due before its planned moment, whether its window is open now or not.
    const QDateTime base = std::max(st.now(), aPlanned);
    // A window from 0 to 1430 or later, or one with equal bounds, sets no limit.
    if ((aStartMin == 0 && aStopMin >= 1430) || aStartMin == aStopMin)
      return base;
    const int m = base.time().hour() * 60 + base.time().minute();
    if (common::IsTimeInAccessWindow(aStartMin, aStopMin, base))
      return base;
    // With a window of 480 to 1080, 07:10 is minute 430 and moves to 08:00 the same day. From
    // minute 1070, ten minutes before the end, the moment moves to 08:00 the next day. For a
    // window of 1320 to 360, noon is minute 720 and moves to 22:00 the same day.
    if (m < aStartMin)
      return midnight(base.date()).addSecs(qint64(aStartMin) * 60);
    // Past the window's last admitted minute, or past the start of a window that runs over midnight.
    if ((m >= aStopMin - 10 && aStopMin > aStartMin) || aStartMin > aStopMin)
      return midnight(base.date().addDays(1)).addSecs(qint64(aStartMin) * 60);
  } catch (const std::exception &) {
  }
  // Reached when no case fits the window, and also when a call in the try block threw, since the
  // handler there is empty.
  throw common::Error(failure);
}

// Resets a device's silence counter once newer data has come in since the start of its last
// period, or when it was never enquired. The update goes into the transaction at hand:
// virtualQueue restarts it before its loop and commits it afterwards.
void TAcquisitionSteps::FZeroizeSilencecount(const QDateTime &aRecentStart, const QDateTime &aNoseDate,
                                             const QDateTime &aEnqueryDate, qint64 aDevNum)
{
  try {
    const QString line = QStringLiteral("Обнуление счётчика молчания у прибора № ") + QString::number(aDevNum);
    if (common::IsEmptyDate(aEnqueryDate) || aRecentStart < aNoseDate) {
      QMutexLocker lock(&dm.lock());
      common::ExecIBQuery(dm.IBDatabase1, QStringLiteral("update X_Device set SILENCECOUNT=0 where devnum = :p1"),
                          aDevNum);
      st.WriteToLog(line, false);
    } else {
      st.WriteToLog(line + QStringLiteral(" не производится, так как прошлый опрос был неэффективен"), false);
    }
  } catch (const std::exception &e) {
    throw common::Error(QStringLiteral("Error in FZeroizeSilencecount(); ") + errorText(e));
  }
}

// Walks the queue, resets silence counters where due and keeps the earliest permitted moment in
// FMinimumPlannedEnqueryDate. `lines` may be null; otherwise it gets one text line per device.
// False means there were no rows, which includes a failed query, and the minimum is then empty.
bool TAcquisitionSteps::virtualQueue(QStringList *lines)
{
  QMutexLocker lock(&dm.lock());
  common::Restart_Transaction(dm.IBDatabase1);
  QList<TQueueRow> rows;
  try {
    dm.BindCommon(dm.qRecentVirtual, SchedulerExitPeriod());
    rows = TDM::FetchAll(dm.qRecentVirtual);
  } catch (const std::exception &e) {
    st.WriteToLog(QStringLiteral("Ошибка при qAllLive.Open; ") + errorText(e) + QStringLiteral("; ") +
                      common::GetLastWindowsErrorText(),
                  true);
  }
  if (rows.isEmpty()) {
    st.FMinimumPlannedEnqueryDate = common::GetEmptyDate();
    common::Commit_Transaction(dm.IBDatabase1);
    return false;
  }
  QString devNumText;
  QDateTime minimum;
  st.FMinimumPlannedEnqueryDate = common::GetEmptyDate();
  try {
    for (const TQueueRow &row : rows) {
      devNumText = row.value(QStringLiteral("DEVNUM")).toString();
      const qint64 devNum = row.value(QStringLiteral("DEVNUM")).toLongLong();
      // This takes dm.lock() a second time on the same thread while the lock above is still held.
      if (row.value(QStringLiteral("SILENCECOUNT")).toInt() > 0)
        FZeroizeSilencecount(RowDate(row, QStringLiteral("RECENT_START")), RowDate(row, QStringLiteral("MAXREADOUTDATE")),
                             RowDate(row, QStringLiteral("ENQUERY_DATE")), devNum);
      const QDateTime moment = CalcExactPlannedEnqueryDate(quint16(row.value(QStringLiteral("START_MIN")).toInt()),
                                                           quint16(row.value(QStringLiteral("STOP_MIN")).toInt()),
                                                           RowDate(row, QStringLiteral("PLANNEDENQUERY")));
      if (lines)
        *lines << QStringLiteral("\t%1 № %2: Допустимые дата и время опроса %3; \r\n")
                      .arg(row.value(QStringLiteral("DEVTYPE")).toString(), devNumText, moment.toString(kMoment));
      if (!minimum.isValid() || moment < minimum)
        minimum = moment;
      // Stored after each row and not after the loop, so when a later device throws, the minimum
      // of the rows before it remains. The method still returns true in that case, and the rows
      // behind the failing one are not looked at.
      st.FMinimumPlannedEnqueryDate = minimum;
    }
  } catch (const std::exception &e) {
    st.WriteToLog(QStringLiteral("Ошибка печати: \"виртуальной очереди\" прибор №") + devNumText +
                      QStringLiteral("; ") + errorText(e) + common::GetLastWindowsErrorText(),
                  true);
  }
  common::Commit_Transaction(dm.IBDatabase1);
  return true;
}

void TAcquisitionSteps::PrintVirtualQueueToLog(bool bSilent)
{
  const bool print = st.FPrintVirtualQueuesToLog && !bSilent;
  if (print)
    st.WriteToLog(kRule + QStringLiteral("\r\nОтладочная печать: \"виртуальная очередь\" (все LIVE-задания)..."), false);
  QStringList lines;
  // The queue is walked even when nothing is to be printed, because the walk also renews the
  // minimum planned moment and the silence counters.
  if (!virtualQueue(&lines)) {
    if (print) {
      st.WriteToLog(QStringLiteral("\r\n"), false);
      st.WriteToLog(QStringLiteral("Нет приборов в виртуальной очереди.\r\n"), false);
    }
    return;
  }
  if (!print)
    return;
  st.WriteToLog(kRule, false);
  st.WriteToLog(QStringLiteral("Допустимые даты и время опросов приборов, при необходимости сбора свежих данных."),
                false);
  st.WriteToLog(QStringLiteral("...Список приборов: \r\n") + lines.join(QString()) + kRule, false);
  st.WriteToLog(QStringLiteral("Минимальная плановая дата опроса: ") +
                    quoted(st.FMinimumPlannedEnqueryDate.toString(kMoment)),
                false);
}

// Sets the idle-exit moment to the earliest moment of the virtual queue. With no rows, or no
// minimum, the former moment stays and the result is false.
bool TAcquisitionSteps::UpdateIdleExitDate()
{
  if (!virtualQueue(nullptr) || common::IsEmptyDate(st.FMinimumPlannedEnqueryDate))
    return false;
  st.SetIdleExitDate(st.FMinimumPlannedEnqueryDate);
  const QDateTime now = st.now();
  if (now.time().second() == 0)
    st.WriteToLog(QStringLiteral("Обновленние даты выхода из холостого режима... FMinimumPlannedEnqueryDate=%1; "
                                 "FIdleExitDate=%2.")
                      .arg(st.FMinimumPlannedEnqueryDate.toString(kMoment), st.IdleExitDate().toString(kMoment)),
                  false);
  return true;
}

// Limits the search for old gaps to 300 calendar days with today.
QDateTime TAcquisitionSteps::BygoneBoundaryDate() const { return midnight(st.now().date().addDays(-299)); }

bool TAcquisitionSteps::GetDatesFromHoleString(const QString &aHole, QDateTime &aStart, QDateTime &aStop)
{
  if (aHole.size() < 19) {
    const QString text = QStringLiteral("Неверный формат \"пропущенных данных\" — Length( aHole ) < 19; ") + u'\'' +
                         aHole + u'\'';
    st.WriteToLog(text, true);
    throw common::Error(text);
  }
  // The text has the form "[01.03.25-05.03.25]", 19 characters: the first day stands at positions
  // 1 to 8 and the second at 10 to 17. The bracket and dash characters themselves are not checked.
  const QDate first = shortDay(aHole.mid(1, 8));
  const QDate last = shortDay(aHole.mid(10, 8));
  if (!first.isValid() || !last.isValid()) {
    st.WriteToLog(QStringLiteral("Ошибка разбора строки \"пропуска в данных\": ") + u'\'' + aHole + u'\'', true);
    throw common::Error(QStringLiteral("s1, True"));
  }
  aStart = midnight(first);
  aStop = midnight(last);
  return true;
}

// Stores the chosen period and stamps the patching moment. Without dm.serverNow the third value is
// null and coalesce falls back to the database server's clock. The stamp goes to the table only;
// FPatchingDate in the shared state keeps the value that was loaded.
void TAcquisitionSteps::SaveBygonePeriod()
{
  QMutexLocker lock(&dm.lock());
  common::ExecIBQueryInTransaction(
      dm.IBDatabase1,
      QStringLiteral("update x_device set BYGONE_START=:p1, BYGONE_STOP=:p2, PATCHING_DATE=(select "
                     "coalesce(cast(:p3 as timestamp), current_timestamp) from RDB$DATABASE) where devnum = :p4"),
      QVariantList{st.FBygoneStart, st.FBygoneStop, dm.serverNow ? QVariant(dm.serverNow()) : QVariant(),
                   st.FDevNum});
}

void TAcquisitionSteps::finishPatchingDevice(const QDateTime &stop)
{
  st.WriteToLog(QStringLiteral("В последнем приборе виртуальной очереди пропусков данных не найдено. Латание "
                               "полностью закончено."),
                true);
  // An empty period just past the searched range marks the device as done. With a stop of 10 March
  // both dates become 11 March; a next search with the same stop then finds stop <= start and
  // looks only from 9 March on.
  st.FBygoneStart = st.FBygoneStop = stop.addDays(1);
  SaveBygonePeriod();
}

// Goes through the patching queue until a device has a gap with attempts left, stores that gap as
// its patching period and returns true with the device loaded. The stored period doubles as the
// attempt counter: its start identifies the gap, and the days its stop lies past the gap's end are
// the attempts made.
bool TAcquisitionSteps::TakeFirstPatchingDevice()
{
  QMutexLocker lock(&dm.lock());
  common::FirebirdDatabase &db = dm.IBDatabase1;
  common::Restart_Transaction(db);
  st.WriteToLog(QStringLiteral("Запрос первого по очереди прибора для латания прошлых данных."), false);
  QList<TQueueRow> rows;
  bool opened = true;
  try {
    dm.BindCommon(dm.qPatchingQueue1, SchedulerExitPeriod());
    rows = TDM::FetchAll(dm.qPatchingQueue1);
  } catch (const std::exception &) {
    opened = false;
    st.WriteToLog(QStringLiteral("Ошибка при \"qPatchingQueue.Open\"; ") + common::GetLastWindowsErrorText(), true);
  }
  // Commits on the way out, so that the regular returns below do not leave a transaction open.
  auto finish = [&](bool result) {
    common::Commit_Transaction(db);
    return result;
  };
  if (opened && rows.isEmpty()) {
    st.WriteToLog(QStringLiteral("Нет приборов для латания дыр."), false);
    // An empty queue switches patching off, and IsIdlePeriodAlmostOver returns false from then on
    // until the flag is set again.
    st.FPatchingEnabled = false;
    const QDateTime now = st.now();
    if (now.time().minute() == 0 && now.time().second() == 0)
      st.WriteToLog(QStringLiteral("Не найдено приборов, готовых к латанию."), false);
    else
      st.Sleep(5000);
    return finish(false);
  }
  if (!opened)
    throw common::Error(QStringLiteral("Ошибка при \"qPatchingQueue.Open\"; ") + common::GetLastWindowsErrorText());
  st.WriteToLog(QStringLiteral("Найдено %1 приборов, готовых к латанию").arg(rows.size()), true);

  for (qsizetype r = 0; r < rows.size(); ++r) {
    const TQueueRow &row = rows[r];
    const bool lastRow = r == rows.size() - 1;
    loadDevice(row);
    st.FSilenceCount = row.value(QStringLiteral("SILENCECOUNT"));
    st.FNoseDate = RowDate(row, QStringLiteral("MAXREADOUTDATE"));
    // Kept so that LaunchPatchingSession can put the old period back when no session goes out.
    m_previousBygoneStart = st.FBygoneStart;
    m_previousBygoneStop = st.FBygoneStop;
    const QString devType = st.FDevType.toString();

    QDateTime start = st.FBygoneStart >= BygoneBoundaryDate() ? st.FBygoneStart : BygoneBoundaryDate();
    // The search ends at the later of two days: the boundary of recent data, or the day before the
    // newest data. When that does not lie after the start, the start is moved to one day before
    // it, so the range is not empty.
    const QDateTime stop = std::max(RecentBoundaryDate(), st.FNoseDate.addDays(-1));
    if (stop <= start)
      start = stop.addDays(-1);

    QStringList holes;
    try {
      common::Restart_Transaction(db);
      common::GetDeviceBlankPeriodsSHD(holes, &db, devType, st.FDevNum, 1, start, stop);
      common::Commit_Transaction(db);
    } catch (const std::exception &e) {
      const QString text = QStringLiteral("Ошибка GetDeviceBlankPeriodsSHD(); ") + errorText(e) + QStringLiteral("; ") +
                           common::GetLastWindowsErrorText();
      st.WriteToLog(text, true);
      throw common::Error(text);
    }
    // A device without gaps is passed over with its stored period unchanged; only the last one in
    // the queue is marked as done.
    if (holes.isEmpty()) {
      if (lastRow) {
        finishPatchingDevice(stop);
        return finish(false);
      }
      continue;
    }
    st.WriteToLog(QStringLiteral("При поиске у прибора %1 № %2 в отрезке %3 найден список пропусков данных: %4")
                      .arg(devType)
                      .arg(st.FDevNum)
                      .arg(period(start, stop), holes.join(QStringLiteral("\r\n"))),
                  true);
    for (qsizetype i = 0; i < holes.size(); ++i) {
      if (!GetDatesFromHoleString(holes[i], st.FHoleStart, st.FHoleStop)) {
        const QString text = QStringLiteral("Error: not GetDatesFromHoleString( slAllHoles[i] ); ") + u'\'' +
                             holes[i] + u'\'';
        st.WriteToLog(text, true);
        throw common::Error(text);
      }
      // The stored start may lie before the range searched. Raising it to the range's start lets a
      // gap that is cut off there still be recognised as the one tried before.
      if (start > st.FBygoneStart)
        st.FBygoneStart = start;
      // For a gap of 01.03 to 05.03, a stored stop of 05.03 means 0 and one of 08.03 means 3. A
      // gap counts as the same one only when the start days match and the difference is 0 to 5.
      const qint64 tries = st.FHoleStop.date().daysTo(st.FBygoneStop.date());
      const bool stable = st.FHoleStart.date() == st.FBygoneStart.date() &&
                          st.FBygoneStop.date() >= st.FHoleStop.date() && tries >= 0 && tries <= 5;
      if (!stable) {
        st.WriteToLog(QStringLiteral("Обнаружена новый (нестабильный) пропуск данных."), false);
        st.FBygoneStart = st.FHoleStart;
        st.FBygoneStop = st.FHoleStop;
      } else {
        st.WriteToLog(QStringLiteral("Обнаружен стабильный пропуск данных. Количество выполненных попыток латания=") +
                          QString::number(tries) + QStringLiteral(". ") +
                          (tries < 5 ? QStringLiteral("Лимит повторов (5) не исчерпан — будет выполнена следующая "
                                                      "попытка.")
                                     : QStringLiteral("Лимит повторов (5) исчерпан — будет выполнен поиск другого "
                                                      "пропуска данных.")),
                      false);
        // A gap with all attempts used is skipped without saving, and the next gap of the device
        // is tried. After the last gap the loop ends and the code below moves on to the next
        // device.
        if (tries == 5) {
          if (i + 1 < holes.size())
            continue;
          break;
        }
        st.FBygoneStart = st.FHoleStart;
        // The stop moves one day further with each repeat, which both counts the attempt and
        // lengthens the period read. For a gap ending on 05.03 the first choice stores 05.03 and
        // the repeats 06.03 to 10.03, so it is chosen six times before it is skipped.
        st.FBygoneStop = st.FHoleStop.addDays(tries + 1);
      }
      // Saved before the launch, so the attempt is already counted when the session starts;
      // LaunchPatchingSession undoes it if none goes out.
      SaveBygonePeriod();
      st.WriteToLog(QStringLiteral("Для латания выбран пропуск данных корректора ") + devType + QStringLiteral("№ ") +
                        QString::number(st.FDevNum) + QStringLiteral(": ") + period(st.FBygoneStart, st.FBygoneStop),
                    true);
      return finish(true);
    }
    // Every gap of the device has used up its attempts.
    if (lastRow) {
      finishPatchingDevice(stop);
      return finish(false);
    }
    st.WriteToLog(QStringLiteral("У данного прибора пропусков данных не найдено — возобновляется поиск пропусков "
                                 "данных у других приборов виртуальной очереди."),
                  false);
  }
  return finish(false);
}

bool TAcquisitionSteps::LaunchPatchingSession()
{
  const QString devType = st.FDevType.toString();
  const QString devNum = QString::number(st.FDevNum);
  // Worked out from the patching date loaded with the row, not from the one SaveBygonePeriod has
  // just written; otherwise the device would be held back by its own selection.
  const QDateTime allowed = NextAllowedEnqueryDate();
  bool sent = false;
  if (allowed > st.now()) {
    st.WriteToLog(QStringLiteral("Запуск дополнительного сеанса  (прибор ") + devType + QStringLiteral(" №") + devNum +
                      QStringLiteral(", будет выполнен не раньше: ") + allowed.toString(kMoment),
                  false);
  } else {
    st.WriteToLog(QStringLiteral("Запуск дополнительного сеанса. Прибор ") + devType + QStringLiteral(" №") + devNum +
                      QStringLiteral("; Период считывания: ") + period(st.FBygoneStart, st.FBygoneStop),
                  true);
    st.Sleep(2000);
    sent = link.LaunchSession(st.FDevNum, st.FBygoneStart, st.FBygoneStop);
    // Withdrawn even when LaunchSession reports failure, but kept when the device was still
    // resting and no launch was tried.
    st.SetPermissionToLaunch(false);
  }
  if (!sent) {
    // No read-out went out: the choice is no attempt; the patching moment still rests the device.
    st.FBygoneStart = m_previousBygoneStart;
    st.FBygoneStop = m_previousBygoneStop;
    QMutexLocker lock(&dm.lock());
    // An empty former date is written back as NULL. PATCHING_DATE is left out of the update on
    // purpose, so the moment stamped at selection stays.
    common::ExecIBQueryInTransaction(
        dm.IBDatabase1, QStringLiteral("update x_device set BYGONE_START=:p1, BYGONE_STOP=:p2 where devnum = :p3"),
        QVariantList{common::IsEmptyDate(st.FBygoneStart) ? QVariant() : QVariant(st.FBygoneStart),
                     common::IsEmptyDate(st.FBygoneStop) ? QVariant() : QVariant(st.FBygoneStop), st.FDevNum});
  }
  return sent;
}

QDateTime TAcquisitionSteps::GetFirstPlannedEnqueryDate(int aExitPeriod)
{
  st.WriteToLog(QStringLiteral("Запрос первой плановой даты опроса"), false);
  QMutexLocker lock(&dm.lock());
  try {
    dm.BindCommon(dm.qIdleExiteDate, aExitPeriod);
    const QList<TQueueRow> rows = TDM::FetchAll(dm.qIdleExiteDate);
    if (!rows.isEmpty())
      return RowDate(rows.front(), QStringLiteral("PLANNEDENQUERY"));
  } catch (const std::exception &e) {
    st.WriteToLog(QStringLiteral("Ошибка при \"qIdleExitDate.Open\"; ") + errorText(e) + QStringLiteral("; ") +
                      common::GetLastWindowsErrorText(),
                  true);
  }
  // With no rows, or after a failed query, the current idle-exit moment stands in for the planned
  // one.
  return st.IdleExitDate();
}

bool TAcquisitionSteps::IsIdlePeriodAlmostOver()
{
  if (!st.FPatchingEnabled)
    return false;
  const int exitPeriod = SchedulerExitPeriod();
  // The idle period counts as nearly over one exit period ahead of the first planned enquiry: with
  // 5 minutes and a plan for 12:00, from 11:55 on.
  return st.now() >= GetFirstPlannedEnqueryDate(exitPeriod).addSecs(-qint64(exitPeriod) * 60);
}

void TAcquisitionSteps::PrintPatchingQueueToLog()
{
  if (!st.FPrintVirtualQueuesToLog)
    return;
  try {
    st.WriteToLog(kRule + QStringLiteral("\r\nСписок приборов для восполнения возможных потерь данных."), false);
    QMutexLocker lock(&dm.lock());
    common::Restart_Transaction(dm.IBDatabase1);
    QList<TQueueRow> rows;
    // A failed query is journalled here and then treated as an empty list, so the transaction is
    // still committed. Other errors go to the outer handler, which keeps a failed debug print from
    // stopping the worker.
    try {
      dm.BindCommon(dm.qPatchingVirtual, SchedulerExitPeriod());
      rows = TDM::FetchAll(dm.qPatchingVirtual);
    } catch (const std::exception &e) {
      st.WriteToLog(QStringLiteral("Ошибка при qPatchingVirtual.Open; ") + errorText(e) + QStringLiteral("; ") +
                        common::GetLastWindowsErrorText(),
                    true);
    }
    common::Commit_Transaction(dm.IBDatabase1);
    if (rows.isEmpty()) {
      st.WriteToLog(QStringLiteral("\r\n"), false);
      st.WriteToLog(QStringLiteral("Нет приборов в виртуальной очереди латания.\r\n"), false);
      return;
    }
    QString lines;
    for (const TQueueRow &row : rows)
      lines += QStringLiteral("\t%1 № %2; \r\n")
                   .arg(row.value(QStringLiteral("DEVTYPE")).toString(), row.value(QStringLiteral("DEVNUM")).toString());
    st.WriteToLog(QStringLiteral("...Список приборов: \r\n") + lines + kRule, false);
  } catch (const std::exception &) {
    st.WriteToLog(QStringLiteral("Ошибка печати: \"виртуальной очереди\"; ") + common::GetLastWindowsErrorText(), true);
  }
}

}  // namespace quorvel::acquisition
