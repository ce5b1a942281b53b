/*
 * Answers what a report panel needs before it asks for a Modbus report: the report kind of a
 * device, the range of its stored records and the period to show at first. Both range functions go
 * through minMax and differ only in table and date column. The dates they find can be passed to
 * ReportPeriodLimits, which does no reading itself and takes the current time as an argument.
 */
#include "analysis/ModbusReportRequest.h"

#include "analysis/AnalizUtils.h"
#include "common/FirebirdUtils.h"

namespace quorvel::analysis {

namespace {

void minMax(common::FirebirdDatabase &db, const QString &sql, qint64 devNum, QDateTime &first, QDateTime &last)
{
  first = NoFirstDate();
  last = NoLastDate();
  // min and max over no rows still give one row, holding nulls, so an unknown device passes the
  // query check and keeps the defaults through the isValid tests.
  const auto query = common::OpenIBQuery(&db, sql, QVariantList{devNum});
  if (!query)
    return;
  if (const QDateTime f = query->value(0).toDateTime(); f.isValid())
    first = f;
  if (const QDateTime l = query->value(1).toDateTime(); l.isValid())
    last = l;
}

bool plausible(const QDateTime &d)
{
  return d.isValid() && d >= QDateTime(QDate(1999, 12, 31), QTime(0, 0)) &&
         d <= QDateTime(QDate(2100, 12, 31), QTime(0, 0));
}

}  // namespace

TModBusReportType ModbusReportTypeOf(const QString &typeDevice)
{
  return typeDevice.trimmed() == QLatin1String("QSonic") ? mbrtPathsParams : mbrtInterval;
}

void GetMBDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &first, QDateTime &last)
{
  minMax(db, QStringLiteral("SELECT min(RECORDINGTIME), max(RECORDINGTIME) FROM MB_EK_ARCHIVE WHERE DEVNUM = :p1"),
         devNum, first, last);
}

void GetQSDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, bool mms, QDateTime &first, QDateTime &last)
{
  minMax(db,
         mms ? QStringLiteral("SELECT min(TIMERECORD), max(TIMERECORD) FROM MMS_Q_HOURS_ARC WHERE DEVNUM = :p1")
             : QStringLiteral("SELECT min(PARAMDATE), max(PARAMDATE) FROM QSONIC_PATHPARAM WHERE DEVNUM = :p1"),
         devNum, first, last);
}

void ReportPeriodLimits(const QDateTime &minDate, const QDateTime &maxDate, const QTime &dayBound,
                        const QDateTime &tempMin, const QDateTime &tempMax, const QDateTime &noSaved,
                        const QDateTime &now, QDateTime &start, QDateTime &stop)
{
  // One remembered date that differs from noSaved is enough for both to be taken unchanged.
  if (!(tempMin == noSaved && tempMax == noSaved)) {
    start = tempMin;
    stop = tempMax;
    return;
  }
  const QDateTime from = plausible(minDate) ? minDate : now.addMonths(-1);
  const QDateTime to = plausible(maxDate) ? maxDate : QDateTime(now.date().addDays(1), QTime(0, 0));
  // With a day bound of 10:00, data from 5 March 11:00 gives a start of 5 March 00:59:59.
  start = from.addSecs(-QTime(0, 0).secsTo(dayBound) - 1);
  stop = to.addSecs(-1);
}

}  // namespace quorvel::analysis
