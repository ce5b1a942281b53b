#pragma once

// The LIS-200 frame's data module: the in-memory tables behind the archive pages, the monthly counters,
// the alarm views and the corrector parameters, each filled by its statement on the main database with
// bound values, and the columns computed from status and lock codes.

#include "analysis/AnalizUtils.h"
#include "common/ClientDataset.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::analysis {

// The lock name of an audit row under the handler: the highest set bit of LOCK 1..4 names the lock,
// any other value shows as digits (empty for Null).
QString AuditLockName(const QVariant &lock, TAuditCalcHandler handler);
// An event description as shown for a device of that type: the maker's own correctors ("ОРН-ЭK", "ОРН-TK")
// call the calibration lock "замок поверителя" and the customer lock "замок оператора" (letter case
// ignored); other types keep the text.
QString DeviceEventDescription(const QString &description, const QString &devType);

// Scale of the monthly counters: each value is shown as value × K + B.
struct TMonValuesScale {
    double Kvw = 1, Bvw = 0, Kvw1 = 1, Bvw1 = 0, Kvs = 1, Bvs = 0, Kvs1 = 1, Bvs1 = 0, Kpav = 1, Bpav = 0,
           Ktav = 1, Btav = 0;
};

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(common::FirebirdDatabase &db, QObject *parent = nullptr);

    common::FirebirdDatabase &IBDatabase1;

    common::ClientDataset mtIntervalArc, mtDailyArc, mtMonArc1, mtMonArc2, mtEventArc, mtIzmen, mtInt270, mt290,
        mt280, mtAlarm260, mtLis100ErrorGrid, mtErrorCodes, mtMonValues;
    common::ClientDataset cdsIntValView_OBS, cdsActCounters, cdsCorrectorParams, cdsCorrPrmHistory, cdsGasFeature,
        cdsAlarmWarnLimits, cdsAlarmTimersGrid;

    // The type of the selected device: chooses the audit table's lock names and the lock words of event
    // descriptions; the audit rows already shown are recomputed.
    void SetSelectedDeviceType(const QString &devType);
    const QString &SelectedDeviceType() const { return m_devType; }
    TAuditCalcHandler AuditCalcHandler() const { return m_auditHandler; }

    // Each fills its table anew for the device (and flow) and the period; database errors propagate with
    // the table left empty.
    void OpenIntervalArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    void OpenDailyArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    // Both monthly archive tables.
    void OpenMonArc(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    void OpenEventArc(qint64 devNum, const QDateTime &begDate, const QDateTime &endDate);
    void OpenIzmen(qint64 devNum, const QDateTime &begDate, const QDateTime &endDate);
    void OpenInt270(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    void Open290(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    void Open280(qint64 devNum, qint16 flowNum, const QDateTime &begDate, const QDateTime &endDate);
    void OpenAlarm260(qint64 devNum, qint16 flowNum, const QDateTime &start, const QDateTime &stop);
    void OpenLis100ErrorGrid(qint64 devNum, qint16 flowNum, const QDateTime &start, const QDateTime &stop);
    // The whole ERRCODES table; a no-op while it is open.
    void OpenErrorCodes();
    void OpenMonValues(qint64 devNum, qint16 flowNum, int year, const TMonValuesScale &scale);

    // The event filter of the interval, event and daily archives: when active, only the rows whose event is
    // one of the codes (bound as values); the conditions last applied, as shown and compared.
    bool EventFilterActive = false;
    QStringList EventFilterCodes;
    QString IntervalFilterText = QStringLiteral("1=1"), EventFilterText = QStringLiteral("1=1"),
            DailyFilterText = QStringLiteral("1=1");

    // The history of the current corrector parameter (its label, "НеПараметр" without rows) for the device,
    // newest first. `HistoryGridEnabled` is told to disable the history grid during the fill and enable it
    // again afterwards, also when the fill fails.
    void cdsCorrectorParamsAfterScroll(qint64 devNum);
    std::function<void(bool)> HistoryGridEnabled;

private:
    void fill(common::ClientDataset &ds, const QString &sql, const QVariantList &params,
              const std::function<void(QVariantList &)> &calc = {});
    void calcIntervalRow(const common::ClientDataset &ds, QVariantList &row) const;
    QString descriptionColumn(const QString &devNumColumn);
    // "(field = :ef1 OR …)" with the codes (quoted: as texts, else their numbers) added to `params`.
    QString eventCondition(const QString &field, bool quoted, QVariantList &params) const;

    QString m_devType;
    TAuditCalcHandler m_auditHandler = TAuditCalcHandler::mtIzmenCalcFields;
};

}  // namespace quorvel::analysis
