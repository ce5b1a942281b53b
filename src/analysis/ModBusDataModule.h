#pragma once

// The Modbus data module: the connection to the Modbus database, the interval archive of a corrector read over
// Modbus, the latest values and the history of its parameters, the rows of the Modbus reports and the first
// and last dates of a device's Modbus archive. Every statement binds its values.

#include "analysis/ArchiveViewDM.h"
#include "analysis/ModbusReportRequest.h"
#include "common/ClientDataset.h"

#include <QDateTime>
#include <QList>

namespace quorvel::analysis {

// One row of the latest-values list: the MB_EK_PARAM column and the row's key.
struct TModBusParamRow {
    const char *column;
    const char *label;
};
// The 25 parameter rows in list order ("RAMBATPOWER" … "TEMPERATURE"); row 25, "Начало газового дня", shows
// DAYBEGIN.
const QList<TModBusParamRow> &ModBusParamRows();
inline const QString kModBusDayBeginRow = QStringLiteral("Начало газового дня");
// The number format of the latest values.
inline const QString kModBusValueFormat = QStringLiteral("#############0.####");

// The type text shown for a device type ("EK280" for "EK280R").
QString ModBusShownType(const QString &devType);

class TModBusDM : public TArchiveViewDM {
public:
    TModBusDM();
    TModBusDM(const TModBusDM &) = delete;
    TModBusDM &operator=(const TModBusDM &) = delete;

    // The interval archive (MB_EK_ARCHIVE) and the parameter history (MB_EK_PARAM, newest first).
    common::ClientDataset mtModBusEKIntArc, qEKPrmHistory;
    // Report rows: the EK interval report, the device parameters, the QSonic hourly report.
    common::ClientDataset dsMBEKIntervalRep, dsMBparams, dsQS_ModB_Interval;

    // Reloads the interval archive of the device for the period (both ends included); errors propagate.
    void OpenIntArc(qint64 devNum, const QString &devType, const QDateTime &begDate, const QDateTime &endDate);
    // Reloads the parameter history of the device.
    void OpenParamHistory(qint64 devNum);
    // The newest MB_EK_PARAM row of the device and type as column → value; empty without rows.
    QVariantMap LatestParams(qint64 devNum, const QString &devType);
    // The type of the device in MB_Devices; empty without a row.
    QString DeviceType(qint64 devNum);
};

}  // namespace quorvel::analysis
