// The Modbus report as the report panels ask for it: the builder's arguments behind an interface the report
// layer implements, the report type of a device, the data ranges of the Modbus and QSonic tables, and the
// panels' period limits.
#pragma once

#include <QDateTime>
#include <QTime>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::analysis {

// Report types of the Modbus builder.
enum TModBusReportType { mbrtUndefined = 0, mbrtInterval = 1, mbrtPathsParams = 2 };

// Options of the report panel.
struct TModBusReportOptions {
  bool Preview = true;
  bool Print = false;
  bool SaveToFile = false;
  bool PrintCorrectorParams = false;
  bool PrintColumnLegend = false;
  bool PrintColLegendQS = false;
};

struct TModBusReportRequest {
  qint64 devNum = 0;
  int flowNum = 0;
  QDateTime start, stop;
  QTime dayBound;  // the device's own gas-day boundary
  TModBusReportType reportType = mbrtUndefined;
  TModBusReportOptions options;
};

// The Modbus report builder; the report layer implements it on the Modbus database (TModBusReportEaselBuilder).
class TModBusReportBuilder {
public:
  virtual ~TModBusReportBuilder() = default;
  virtual void Execute(const TModBusReportRequest &request) = 0;
};

// The report type of a device: the path parameters for a QSonic, the interval report otherwise.
TModBusReportType ModbusReportTypeOf(const QString &typeDevice);

// Earliest and latest record of the device: RECORDINGTIME of MB_EK_ARCHIVE; PARAMDATE of QSONIC_PATHPARAM (or
// TIMERECORD of MMS_Q_HOURS_ARC with `mms`). The widest possible dates when there is none.
void GetMBDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, QDateTime &first, QDateTime &last);
void GetQSDeviceMinMaxDates(common::FirebirdDatabase &db, qint64 devNum, bool mms, QDateTime &first, QDateTime &last);

// The report period a panel shows after "Возвратить пределы": the remembered range when there is one (both
// remembered dates not `noSaved`); otherwise the data range, an implausible end (before 31.12.1999 or after
// 31.12.2100) replaced by a month ago and the end of today, the start less the gas-day start and one second,
// the stop less one second.
void ReportPeriodLimits(const QDateTime &minDate, const QDateTime &maxDate, const QTime &dayBound,
                        const QDateTime &tempMin, const QDateTime &tempMax, const QDateTime &noSaved,
                        const QDateTime &now, QDateTime &start, QDateTime &stop);

}  // namespace quorvel::analysis
