/*
 * Compares a corrector's clock with the PC's and, on the after-read path, may write a corrected
 * time to the device. Both entry points run the same steps: the customer check, the type with the
 * external-synchronisation test, then difference(), whose false result ends the check.
 * difference() leaves the summer flag, both times, the delta and its text in members, so the
 * threshold, prompt and write steps are valid only after it has run. The before-read path fills
 * the same members but never writes to the device.
 */
#include "readout/DeviceClock.h"

#include "readout/DeviceIdent.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutContext.h"
#include "common/Token.h"
#include "readout/ValueOrders.h"

#include <cstdlib>

namespace quorvel::readout {

using comm::UserPrompt;

namespace {

constexpr qint64 kDayMs = 86400000;

struct Parts {
  qint64 days;
  int hours, minutes, seconds;
};

// Only the days carry the sign; hours, minutes and seconds are magnitudes, with milliseconds cut
// off. For -90061000 ms the division gives -1 day and a remainder of 3661 s, hence 1 hour, 1
// minute and 1 second.
Parts split(qint64 ms)
{
  const qint64 days = ms / kDayMs;  // toward zero
  const qint64 rest = std::llabs(ms % kDayMs) / 1000;
  return {days, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

QString shown(const QDateTime &t)
{
  return t.toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
}

QString systemShown(const QDateTime &t)
{
  return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

}  // namespace

QString ClockDifferenceTextBefore(qint64 ms)
{
  const Parts p = split(ms);
  return QStringLiteral("%1 дней, %2 часов, %3 минут, %4 секунд, ")
      .arg(p.days)
      .arg(p.hours, 2, 10, QLatin1Char('0'))
      .arg(p.minutes, 2, 10, QLatin1Char('0'))
      .arg(p.seconds, 2, 10, QLatin1Char('0'));
}

QString ClockDifferenceTextAfter(qint64 ms)
{
  const Parts p = split(ms);
  return QStringLiteral("%1:%2:%3:%4")
      .arg(p.days)
      .arg(p.hours, 2, 10, QLatin1Char('0'))
      .arg(p.minutes, 2, 10, QLatin1Char('0'))
      .arg(p.seconds, 2, 10, QLatin1Char('0'));
}

TDeviceClock::TDeviceClock(ReadoutContext &ctx, comm::TCommClass &cc, const TS2DeviceInfo &device)
    : m_ctx(ctx), m_cc(cc), m_device(device)
{
}

// A failed read gives an empty list, while a number out of range throws. Groups that do not parse
// and reversed ranges such as (7~4) are skipped, and repeated numbers stay in the list.
QList<int> TDeviceClock::GetListOfInstances()
{
  QList<int> out;
  QStringList groups;
  try {
    groups = BracketGroups(ReadValue(m_ctx, m_cc, QStringLiteral("6:021.0(1)"), smNothing));
  } catch (...) {
    return out;
  }
  // Instance numbers are the two digits of an address: a device naming others is refused, it never
  // makes the list grow beyond them.
  const auto refuse = [&](const QString &group) {
    return EReadoutError(QStringLiteral("Список инстанций 6:021.0 прибора вне диапазона 1..%1: (%2)").arg(kMaxInstance).arg(group));
  };
  for (const QString &group : groups) {
    bool okA = false, okB = false;
    if (!group.contains(u'~')) {
      const int n = group.trimmed().toInt(&okA);
      if (okA && (n < 1 || n > kMaxInstance))
        throw refuse(group);
      if (okA)
        out << n;
      continue;
    }
    const int a = group.section(u'~', 0, 0).trimmed().toInt(&okA);
    const int b = group.section(u'~', 1).trimmed().toInt(&okB);
    if (!okA || !okB || b < a)
      continue;
    // Both ends are checked before the loop, so (5~200) is refused before a single number of it is
    // added.
    if (a < 1 || b > kMaxInstance)
      throw refuse(group);
    for (int n = a; n <= b; ++n)
      out << n;
  }
  return out;
}

// Each instance costs a device read, so the search stops at the first match. Text that is no
// number converts to 0 and therefore does not match.
bool TDeviceClock::HasTimeSyncEvent()
{
  for (const int n : GetListOfInstances()) {
    try {
      if (ReadValue(m_ctx, m_cc, QStringLiteral("%1:157.0(1)").arg(n), smAll).trimmed().toInt() == 5)
        return true;
    } catch (...) {
      // an instance that cannot be read is passed over
    }
  }
  return false;
}

// The bare ORN types are completed by a second read that supplies the model suffix: ORN-EK with an
// answer of 22 becomes ОРН-ЭK22. Without remapEk, ORN-EK is returned as read.
QString TDeviceClock::readType(bool remapEk)
{
  QString type = ReadValue(m_ctx, m_cc, QStringLiteral("1:181.0(1)"), smAll);
  if (type == QLatin1String("ORN-TK"))
    type = QStringLiteral("ОРН-TK") + ReadValue(m_ctx, m_cc, QStringLiteral("1:195.0(1)"), smAll);
  else if (remapEk && type == QLatin1String("ORN-EK"))
    type = QStringLiteral("ОРН-ЭK") + ReadValue(m_ctx, m_cc, QStringLiteral("3:193.0(1)"), smAll);
  return type;
}

bool TDeviceClock::syncedExternally(const QString &type)
{
  static const QStringList family = {QStringLiteral("EK270"), QStringLiteral("ЭK270"), QStringLiteral("ОРН-ЭK22"),
                                     QStringLiteral("EK260"), QStringLiteral("EK280"), QStringLiteral("EK280R"),
                                     QStringLiteral("EK290")};
  // The type test comes first, so types outside the family cost no reads of the instance list.
  if (!family.contains(type) || !HasTimeSyncEvent())
    return false;
  m_ctx.logLine(kLogMessage, QStringLiteral("Прибор настроен на внешнюю синхронихзацию времени"));
  return true;
}

bool TDeviceClock::difference(bool afterRead)
{
  m_summer = ReadValue(m_ctx, m_cc, QStringLiteral("2:100.0(1)"), smAll).contains(QLatin1String("16"));
  m_deviceTime = IECToDateTime(ReadValue(m_ctx, m_cc, QStringLiteral("1:400.0(1)"), smAll));
  // The summer hour is taken off before comparing; CheckDateTime adds it back when it writes.
  if (m_summer)
    m_deviceTime = m_deviceTime.addSecs(-3600);
  m_ctx.logLine(kLogMessage, QStringLiteral("Показание часов конечного прибора: %1").arg(shown(m_deviceTime)));
  // Taken after the device has answered; a PC time from before the reads would add their duration
  // to the difference.
  m_pcTime = m_ctx.now();
  m_ctx.logLine(kLogMessage, QStringLiteral("Показание часов ПК: %1").arg(shown(m_pcTime)));
  // Positive when the device is ahead: device 12:03 against PC 12:00 gives 180000.
  m_deltaMs = m_pcTime.msecsTo(m_deviceTime);
  m_differenceText = afterRead ? ClockDifferenceTextAfter(m_deltaMs) : ClockDifferenceTextBefore(m_deltaMs);
  m_ctx.logLine(kLogMessage, QStringLiteral("Разница показаний часов : %1").arg(m_differenceText));
  // The limit is in minutes and inclusive. Dividing as double keeps the fraction, so 90000 ms
  // counts as 1.5 and exceeds a limit of 1.
  if (double(std::llabs(m_deltaMs)) / 60000.0 <= m_ctx.gre_Settings.min_MinDifTime) {
    m_ctx.logLine(kLogMessage, QStringLiteral("Корректировка времени не требуется"));
    return false;
  }
  return true;
}

void TDeviceClock::customerRefusal(bool ask)
{
  const QString type = m_ctx.TypeDevice;
  // An empty type is worded as operator level, like the two ОРН families; other types get the
  // customer wording.
  const bool customer = !type.isEmpty() && !type.contains(QStringLiteral("ОРН-TK")) && !type.contains(QStringLiteral("ОРН-ЭK"));
  const QString level = customer ? QStringLiteral("Потребитель") : QStringLiteral("Оператор");
  m_ctx.logLine(kLogMessage, QStringLiteral("Уровень доступа: %1. Корректировка времени корректора не возможна").arg(level));
  if (ask)
    m_ctx.ask(QStringLiteral("Уровень доступа: %1.\r\nКорректировка времени корректора не возможна!").arg(level),
              UserPrompt::mtWarning, UserPrompt::mbOK, UserPrompt::mrOk);
}

void TDeviceClock::CheckDateTimeBeforeRead()
{
  if (m_device.men_Access == acCustomer) {
    customerRefusal(false);
    return;
  }
  try {
    m_ctx.logLine(kLogMessage, QStringLiteral("Проверка часов в конечном приборе"));
    // The operands run left to right, so an externally synchronised device ends the check before
    // its clock is read.
    if (syncedExternally(readType(true)) || !difference(false))
      return;
    if (double(std::llabs(m_deltaMs)) / 60000.0 > m_ctx.gre_Settings.min_MaxDifTime)
      m_ctx.logLine(kLogMessage,
                    QStringLiteral("Разница показаний часов слишком велика. Автоматическая корректировка недопустима"));
  } catch (const std::exception &e) {
    m_ctx.logLine(kLogError, QStringLiteral("Ошибка '%1' при корректировке часов").arg(QString::fromUtf8(e.what())));
  }
}

// With limits of 1 and 10 minutes, a difference of 30 seconds is left alone, 5 minutes can be
// corrected and 15 minutes is only reported.
void TDeviceClock::CheckDateTime()
{
  if (m_device.men_Access == acCustomer) {
    customerRefusal(true);
    return;
  }
  try {
    m_ctx.logLine(kLogMessage, QStringLiteral("Проверка часов в конечном приборе"));
    if (syncedExternally(readType(false)) || !difference(true))
      return;
    if (double(std::llabs(m_deltaMs)) / 60000.0 <= m_ctx.gre_Settings.min_MaxDifTime) {
      // Without mbo_Dialog the short circuit skips the question and the write goes ahead
      // unprompted.
      if (m_ctx.gre_Settings.mbo_Dialog &&
          m_ctx.ask(QStringLiteral("Время корректора - %1\r\nВремя компьютера - %2\r\nСинхронизировать?")
                        .arg(systemShown(m_deviceTime), systemShown(m_pcTime)),
                    UserPrompt::mtWarning, UserPrompt::mbYes | UserPrompt::mbNo, UserPrompt::mrYes) != UserPrompt::mrYes)
        return;
      // The PC clock is read anew because m_pcTime has aged while the question was open; writing
      // it would set the device late by the waiting time.
      QDateTime newTime = m_ctx.now();
      // With the summer flag set, a PC time of 14:00 is written as 15:00, the form in which the
      // device showed its own time.
      if (m_summer)
        newTime = newTime.addSecs(3600);
      const int status = WriteValue(m_cc, QStringLiteral("1:400.0"), DateTimeToIEC(newTime));
      if (status != 0)
        m_ctx.logLine(kLogMessage, JobMsgDecoder(status));
      else
        m_ctx.logLine(kLogMessage, QStringLiteral("Поправка часов на %1").arg(systemShown(newTime)));
      return;
    }
    m_ctx.logLine(kLogMessage, QStringLiteral("Разница показаний часов слишком велика. Автоматическая корректировка не допустима"));
    m_ctx.ask(QStringLiteral("Разница показаний часов: %1\r\nРазница показаний часов слишком велика. Автоматическая "
                             "корректировка не допустима.")
                  .arg(m_differenceText),
              UserPrompt::mtWarning, UserPrompt::mbOK, UserPrompt::mrOk);
  } catch (const std::exception &e) {
    m_ctx.logLine(kLogError, QStringLiteral("Ошибка '%1' при корректировке часов").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace quorvel::readout
