/*
 * Works out where the read-out of an archive begins and ends and writes it as the range text sent
 * with the orders. A TReadoutRange serves one job: CreateParamsDevNo may first turn the "RO"
 * setting into start dates, then SetReadOutRange is called per archive. Range kinds come from the
 * job's own copy of the parameters, while the date values are read from and written back to
 * ctx.gre_Parameter. When an archive yields no start, the automatic date in ctx.gst_StringDate,
 * shared by the archives of the job, takes over.
 */
#include "readout/ReadoutRange.h"

#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutHelpers.h"
#include "common/Conversions.h"
#include "common/Token.h"

#include <cmath>

namespace quorvel::readout {

namespace {

// The form MyStrToDate reads back, which gst_StringDate relies on.
QString dateText(const QDateTime &d)
{
  return d.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace

QString FormatRangeDate(const QDateTime &d)
{
  return QStringLiteral("%1-%2-%3,%4:%5:%6")
      .arg(d.date().year())
      .arg(d.date().month())
      .arg(d.date().day())
      .arg(d.time().hour())
      .arg(d.time().minute())
      .arg(d.time().second());
}

// With today 15.05.2024 and "5": the first of May less five months is 01.12.2023, and the day
// before is 30.11.2023.
QDateTime CreateDate(const QString &months, const QDate &today)
{
  bool ok = false;
  const int n = months.trimmed().toInt(&ok);
  if (!ok)
    return {};
  const QDate first = QDate(today.year(), today.month(), 1).addMonths(-n);
  return QDateTime(first.addDays(-1), QTime(0, 0));
}

// `date` is written on failure too, so a caller may ignore the result and still get a usable
// start; automaticStart does so.
bool MyStrToDate(const QString &text, QDateTime &date, const QDate &today)
{
  const QStringList parts = text.trimmed().section(u' ', 0, 0).split(u'.');
  if (parts.size() == 3) {
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD), m = parts[1].toInt(&okM), y = parts[2].toInt(&okY);
    const QDate parsed(y, m, d);
    if (okD && okM && okY && parsed.isValid()) {
      date = QDateTime(parsed, QTime(0, 0));
      return true;
    }
  }
  date = QDateTime(today.addMonths(-5), QTime(0, 0));
  return false;
}

QDate GetFirstofPrevMonth(int monthsBack, const QDate &today)
{
  // Going to day 1 first keeps the month arithmetic exact, as that day exists in any month.
  return QDate(today.year(), today.month(), 1).addMonths(-monthsBack);
}

QString ReadModeName(int mode)
{
  switch (mode) {
  case 0: return QStringLiteral("В соответствии с настройками прибора");
  case 1: return QStringLiteral("До последнего считывания");
  case 2: return QStringLiteral("Только предыдущий месяц");
  case 3: return QStringLiteral("Предыдущий месяц и до текущей даты");
  case 4: return QStringLiteral("Весь архив");
  default: return {};
  }
}

// The job's parameters are copied, so CreateParamsDevNo can change the range kinds without
// touching the caller's record.
TReadoutRange::TReadoutRange(ReadoutContext &ctx, const TReadoutParameter &jobParameter, TS2DeviceInfo &device,
                             TRangeServices services)
    : m_ctx(ctx), m_job(jobParameter), m_device(device), m_services(std::move(services))
{
  m_ctx.gst_StringDate.clear();
}

QString TReadoutRange::deviceType() const
{
  return m_ctx.gDeviceRecord.mst_DeviceType;
}

QDate TReadoutRange::today() const
{
  return m_ctx.now().date();
}

// Starts 24 hours before the stored date, which gives an overlap with data already held. An empty
// or unreadable gst_StringDate counts as today minus five months, again less 24 hours.
QDateTime TReadoutRange::automaticStart() const
{
  QDateTime d;
  MyStrToDate(m_ctx.gst_StringDate, d, today());
  return d.addSecs(-24 * 3600);
}

// Stores the library's answer as the automatic date. An answer beginning with "#" changes nothing;
// other text that is no date is logged as it came, and the five-month fallback is stored in its
// place.
void TReadoutRange::takeAutomaticDate(const QString &answer, bool checkEpoch)
{
  if (answer.trimmed().startsWith(u'#'))
    return;
  QString text = answer;
  QDateTime date;
  // A date before 1960 is not taken as a real gap; it is replaced by the moment 2400 hours (100
  // days) ago, so on 15.05.2024 the start becomes 05.02.2024.
  if (checkEpoch && MyStrToDate(text, date, today()) && date.date() < QDate(1960, 1, 1))
    text = dateText(m_ctx.now().addSecs(-2400 * 3600));
  if (MyStrToDate(text, date, today())) {
    m_ctx.logLine(kLogMessage, QStringLiteral("Автоматическая дата считывания определена: ") + dateText(date));
    m_ctx.gst_StringDate = dateText(date);
  } else {
    m_ctx.logLine(kLogMessage, text);
    m_ctx.gst_StringDate = dateText(date);
    m_ctx.logLine(kLogMessage, QStringLiteral("Автоматическая дата считывания не определена"));
    m_ctx.logLine(kLogMessage, QStringLiteral("Архив будет считан за последние пять месяцев"));
  }
}

// Acts only on a numeric device number and a setting such as "RO:3"; otherwise the job's ranges
// stay as they are. The prefix is matched in either case.
void TReadoutRange::CreateParamsDevNo(const QString &deviceNumber)
{
  if (m_ctx.paramMOdbusChaked)
    return;
  try {
    bool numeric = false;
    deviceNumber.trimmed().toLongLong(&numeric);
    if (!numeric)
      return;
    const QString setting = m_ctx.gre_Settings.mst_RORange.trimmed();
    const QString prefix = setting.section(u':', 0, 0).trimmed();
    if (prefix.compare(QLatin1String("RO"), Qt::CaseInsensitive) != 0)
      return;
    // Only a number of months asks for the read-out from the first gap of the stored data; any other rest
    // (the automatic reader's period "from|to") leaves the ranges as the job gave them.
    const QString months = setting.section(u':', 1).trimmed();
    bool ok = false;
    const int monthCount = months.toInt(&ok);
    if (!ok)
      return;
    // Done before the session check below, so the automatic date is set even when the ranges are
    // left alone.
    if (m_services.firstDbHole)
      takeAutomaticDate(m_services.firstDbHole(deviceType(), 1, monthCount, deviceNumber), true);
    if (m_ctx.gre_Settings.min_CurrentSession != 0)
      return;
    for (int n = 1; n <= comm::kArchiveSlots; ++n) {
      if (!GetActualNumArc(deviceType(), n))
        continue;
      // The kind goes into both records: SetReadOutRange decides by m_job, while ctx.gre_Parameter
      // keeps the shared record in step with it. The start value is stored in the shared record
      // only, where SetReadOutRange looks for it.
      m_job.men_ArrRORange[n] = roUntil;
      m_job.men_RORange = roUntil;
      m_ctx.gre_Parameter.men_ArrRORange[n] = roUntil;
      m_ctx.gre_Parameter.men_RORange = roUntil;
      QDateTime start = automaticStart();
      if (!start.isValid())
        start = CreateDate(months, today());
      m_ctx.gre_Parameter.mdo_ArrValue[n] = ValueOfDateTime(start);
    }
  } catch (...) {
    // the preparation is optional: the ranges fall back to the automatic start date
  }
}

// Fills in what the mode determines and leaves the rest as passed. An empty `from` on return makes
// SetReadOutRange use the automatic date; an empty `to` leaves the end open.
void TReadoutRange::getRangeFromMode(int archive, int mode, QString &modeText, QString &from, QString &to)
{
  if (!GetActualNumArc(deviceType(), archive))
    return;
  switch (mode) {
  case 1: {
    m_untilLast = true;
    modeText = QStringLiteral("1");
    const int instance = TInstance[size_t(m_device.men_Access)];
    m_ctx.clock->wait(1500);
    if (!m_services.noticeValue)
      return;
    try {
      // The notice is used only if its position reads "1" and its value is a whole number; that
      // number is passed on as text, not as a date. Otherwise, or on a conversion error, `from`
      // stays empty. Other exceptions reach the caller.
      if (m_services.noticeValue(archive, instance, nvPosition).trimmed() != QLatin1String("1"))
        return;
      const QString value = m_services.noticeValue(archive, instance, nvValue).trimmed();
      bool ok = false;
      value.toLongLong(&ok);
      if (ok)
        from = value;
    } catch (const common::ConversionError &) {
    }
    return;
  }
  case 2: {
    const QDateTime first(GetFirstofPrevMonth(1, today()), QTime(0, 0));
    from = FormatRangeDate(first);
    // The end lies one day into the current month: on 15.05.2024 the range runs from
    // 2024-4-1,0:0:0 to 2024-5-2,0:0:0.
    to = FormatRangeDate(first.addMonths(1).addDays(1));
    return;
  }
  case 3:
    from = FormatRangeDate(QDateTime(GetFirstofPrevMonth(1, today()), QTime(0, 0)));
    return;
  case 4:
    return;
  default:
    throw EWrongROMode(QStringLiteral("Недопустимое значение параметра Режим считывания"));
  }
}

// An empty result means "do not read" and arises only from device read mode 0. An archive that is
// not in the device type's table still gets a range, starting at the automatic date.
QString TReadoutRange::SetReadOutRange(int n)
{
  TReadoutParameter &values = m_ctx.gre_Parameter;
  const int blockSize = m_ctx.gre_Settings.min_BlockSizeAll;
  // Reset per call, so ReadUntilLast speaks for the latest archive only and has to be asked before
  // the next call.
  m_untilLast = false;
  QString from, to, modeText = QStringLiteral("3");
  // Captures by reference, so it uses the values at the time of the call. A finished text looks
  // like "3;2024-4-1,0:0:0;;10" for an open end and block size 10.
  const auto build = [&] { return QStringLiteral("%1;%2;%3;%4").arg(modeText, from, to).arg(blockSize); };

  if (GetActualNumArc(deviceType(), n)) {
    switch (m_job.men_ArrRORange[n]) {
    case roInterval:
      // an interval without its dates falls back to the automatic start
      if (values.mdo_ArrValue[n] != 0) {
        from = FormatRangeDate(DateTimeOfValue(values.mdo_ArrValue[n]));
        // The end is moved to the last second of its day so that the whole day is included; the
        // start keeps its own time.
        if (values.mdo_ArrValueHigh[n] != 0)
          to = FormatRangeDate(QDateTime(DateTimeOfValue(values.mdo_ArrValueHigh[n]).date(), QTime(23, 59, 59)));
      }
      break;
    case roUntil: {
      // An unset start is filled from the automatic date and stays in the shared parameters. With
      // gst_StringDate "05.03.2024" the value is that of 04.03.2024, and the text starts at
      // 2024-3-4,0:0:0.
      if (values.mdo_ArrValue[n] == 0) {
        const QDateTime start = automaticStart();
        values.mdo_ArrValue[n] = ValueOfDateTime(start.isValid() ? start : CreateDate(QStringLiteral("5"), today()));
      }
      if (values.mdo_ArrValue[n] == 5) {
        values.mdo_ArrValue[n] = ValueOfDateTime(QDateTime(QDate(today().addMonths(-12).year(), 12, 31), QTime(0, 0)));
      } else {
        from = FormatRangeDate(QDateTime(DateTimeOfValue(values.mdo_ArrValue[n]).date(), QTime(0, 0)));
      }
      m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1: Считывание от %2  %3").arg(n).arg(from, to));
      break;
    }
    case roWithMode: {
      // In this kind the value field holds a mode number instead of a date; it is a floating-point
      // field, hence the rounding.
      const int mode = int(std::lround(values.mdo_ArrValue[n]));
      m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1: Считать: %2").arg(n).arg(ReadModeName(mode)));
      if (mode >= 1 && mode <= 4) {
        getRangeFromMode(n, mode, modeText, from, to);
      } else if (mode == 0) {
        // Mode 0 hands the choice to the read mode stored in the device for this archive.
        const int r = m_device.archiv(n).min_RON_Mode;
        if (r == 0) {
          m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1 Режим считывания: %2").arg(n).arg(QStringLiteral("не читать")));
          return {};
        }
        m_ctx.logLine(kLogMessage, QStringLiteral("Архив %1 Режим считывания: %2").arg(n).arg(ReadModeName(r)));
        getRangeFromMode(n, r, modeText, from, to);
      } else {
        // Only numbers outside 0 to 4 get here, and getRangeFromMode answers them with
        // EWrongROMode.
        getRangeFromMode(n, mode, modeText, from, to);
      }
      break;
    }
    default:
      break;
    }
  }
  if (!from.isEmpty())
    return build();

  // A date found for one archive is kept and reused for the following ones. After an answer
  // beginning with "#" the text stays empty, so the next archive that gets here asks again.
  if (m_ctx.gst_StringDate.isEmpty()) {
    m_ctx.logLine(kLogQuestion, QStringLiteral("Метка пользователя не определена. Архив %1 будет считан автоматически").arg(n));
    try {
      if (m_services.firstDbHole)
        takeAutomaticDate(m_services.firstDbHole(deviceType(), 1, 5, m_ctx.gst_DeviceNo), false);
    } catch (...) {
      // the gap library may fail: the fallback date below applies
    }
  }
  // Mode 1 may have set the mode text to "1" without finding a start, so it is put back to "3" to
  // suit a date. `to` is empty here, because the branches that set it also set `from`.
  from = FormatRangeDate(automaticStart());
  modeText = QStringLiteral("3");
  return build();
}

}  // namespace quorvel::readout
