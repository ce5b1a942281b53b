// Read-out range of an archive: the text "mode;from;to;blocksize" of the record-count and data orders,
// from the job's range kinds and values, the per-device "RO" setting, the device's read-out notices
// and the first gap of the stored data.
#pragma once

#include "common/DateWindows.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutTypes.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

namespace quorvel::readout {

struct ReadoutContext;

// Date-time values of the job parameters: days since 30.12.1899 (0 = not set).
using common::DateTimeOfValue;
using common::ValueOfDateTime;

// "%d-%d-%d,%d:%d:%d" (no leading zeros).
QString FormatRangeDate(const QDateTime &dateTime);

// Last day of the month before the month that lies `months` months before `today`, at 00:00; invalid
// when the text is not a number.
QDateTime CreateDate(const QString &months, const QDate &today);
// Day, month and year as numbers separated by points (a time after a blank is ignored). On failure
// `date` becomes today minus five months (date only) and the result is false.
bool MyStrToDate(const QString &text, QDateTime &date, const QDate &today);
// First day of the month `monthsBack` months before today's month.
QDate GetFirstofPrevMonth(int monthsBack, const QDate &today);

// Name of a read mode 0..4; empty for other numbers.
QString ReadModeName(int mode);

// What the range needs from outside.
struct TRangeServices {
  // The archive-gap library: the first gap of the stored data as a date text, or a text beginning
  // with "#" when there is none (device type, flow, months, device number).
  std::function<QString(const QString &deviceType, int flow, int months, const QString &deviceNumber)> firstDbHole;
  // A read-out notice of the device (archive, instance, value).
  std::function<QString(int archive, int instance, TNoticeValues value)> noticeValue;
};

class TReadoutRange {
public:
  // One job: `jobParameter` is the parameter record as the job was called (its range kinds count);
  // the values live in ctx.gre_Parameter. The automatic start date of a previous job is dropped.
  TReadoutRange(ReadoutContext &ctx, const TReadoutParameter &jobParameter, TS2DeviceInfo &device,
                TRangeServices services);

  // Start dates of the "RO" archives from the first gap of the stored data (device number confirmed).
  void CreateParamsDevNo(const QString &deviceNumber);
  // Range text of archive n; empty when the archive is not to be read (device read mode 0).
  QString SetReadOutRange(int archive);
  // Mode 1 was used: read until the last read-out.
  bool ReadUntilLast() const { return m_untilLast; }

  const TReadoutParameter &JobParameter() const { return m_job; }

private:
  QString deviceType() const;
  QDate today() const;
  void takeAutomaticDate(const QString &answer, bool checkEpoch);
  QDateTime automaticStart() const;
  void getRangeFromMode(int archive, int mode, QString &modeText, QString &from, QString &to);

  ReadoutContext &m_ctx;
  TReadoutParameter m_job;
  TS2DeviceInfo &m_device;
  TRangeServices m_services;
  bool m_untilLast = false;
};

}  // namespace quorvel::readout
