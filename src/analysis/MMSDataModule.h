#pragma once

// The MMS data module: the connection to the MMS database, the stored QSonic and FC1 journals as in-memory
// tables with their captions and formats, the rows of the MMS reports and the first and last dates of a
// QSonic archive. Every statement binds its values.

#include "analysis/ArchiveViewDM.h"
#include "analysis/ModbusReportRequest.h"
#include "common/ClientDataset.h"

#include <QDateTime>
#include <QHash>

namespace quorvel::analysis {

class TReportProgress;

// A device whose type text, upper-cased and trimmed, is "FC1" is an FC1 flow computer; every other MMS
// device is a QSonic meter.
bool IsFC1Type(const QString &devType);

// The archive pages of the MMS frame, in page order.
enum class TMMSArchive { Monthly, Daily, Interval, Event, Error, Param, GasParams };
inline constexpr int kMMSArchiveCount = 7;

class TMMS_DM : public TArchiveViewDM {
public:
    TMMS_DM();
    TMMS_DM(const TMMS_DM &) = delete;
    TMMS_DM &operator=(const TMMS_DM &) = delete;

    // QSonic journals.
    common::ClientDataset mtMMSIntArc, mtMMSDailyArc, mtMMSEventArc, mtMMSErrorArc, mtMMSParamArc;
    // FC1 journals (the stream tables of one stream).
    common::ClientDataset mtFC1IntArc, mtFC1DailyArc, mtFC1MonthlyArc, mtFC1EventArc, mtFC1SysparamArc,
        mtFC1MetrologyArc, mtFC1GQArc;
    // Report rows: QSonic hourly and daily (with their four sums), FC1 interval and daily, FC1 header row.
    common::ClientDataset cds_MMSIntervalRep, cds_MMSDailyRep, ibqFC1IntervalRep, ibqFC1DailyRep, ibqFC1InfoRep;

    // The table of an archive page for the device model; null where the model has none.
    common::ClientDataset *ArchiveTable(TMMSArchive page, bool fc1);
    // The page's caption for the model.
    static QString ArchiveCaption(TMMSArchive page, bool fc1);

    // Reloads an archive table for the device (number, type text, stream) and the period, both ends included.
    // Database errors propagate with the table empty.
    void OpenArchive(common::ClientDataset &table, qint64 devNum, const QString &devType, qint16 streamNum,
                     const QDateTime &begDate, const QDateTime &endDate);

    // The FC1 report rows of kind 1 (interval: one row per hour) or 2 (daily: one per day) from `begin` to
    // `end`, with the stream's archive rows joined. GAS_PERIOD holds the period's start on the first row of
    // each gas day (interval) or gas month (daily), the time of day of `begin` being the day boundary; the
    // progress steps once per marked row.
    common::ClientDataset &OpenFC1Report(int kind, qint64 devNum, qint16 streamNum, const QDateTime &begin,
                                         const QDateTime &end, TReportProgress *progress = nullptr);
    // The firm's row with the FC1 device of that number and stream and its customer (left-joined).
    void OpenFC1InfoRep(qint64 devNum, qint16 streamNum);

private:
    struct ArchiveSelect {
        QString sql;
        bool stream = false;
    };
    void defineArchiveTables();
    void defineReportTables();
    QHash<const common::ClientDataset *, ArchiveSelect> m_selects;
};

// Which period picker the user was in when a reversed archive period is repaired.
enum class TPeriodPicker { None, Start, End };

// Repairs a reversed archive period (end before start): true when it was reversed (the caller shows the box
// "Начальная дата периода должна быть меньше конечной."). From the start picker the period becomes the day
// from the start's date 10:00 to the next day 09:59:59.999; from the end picker the start becomes the end less
// 23:59:59.999; with neither picker both stay.
bool CheckArchivesPeriod(QDateTime &start, QDateTime &end, TPeriodPicker picker);

}  // namespace quorvel::analysis
