#pragma once

// The Ririzi data module: the connection to the Ririzi metering system's own database (only read, never
// written), the tables the Ririzi views show with their calculated fields, the texts of the Ririzi event
// codes and the three Ririzi reports.

#include "analysis/ArchiveViewDatabases.h"
#include "common/ClientDataset.h"
#include "reports/ReportLayout.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace quorvel::analysis {

// The text of an event code given as decimal text; a text that is no integer, or a code without a text,
// comes back as given.
QString RiriziEventText(const QString &code);
// The archive a meter reads: 0 "Часовой архив", 1 "Суточный архив", 2 "Ни один", 3 "Часовой и Суточный
// архивы"; any other value as given.
QString RiriziArchiveKindText(const QString &value);
// A reading in litres as cubic metres with three decimals ("123,456" for 123456); Null reads as 0.
QString RiriziVolumeText(const QVariant &litres, QChar decimalSeparator);
// A temperature in hundredths of a kelvin as degrees Celsius with three decimals; "0" for Null.
QString RiriziTemperatureText(const QVariant &centiKelvin, QChar decimalSeparator);

// Levels of the consumption table (SEL_CONSUMPTION's IPERIOD).
enum class TRiriziIntervalType { itTYear, itTMonth, itTDay, itTDetYear, itTUnknown };

// The consumption period of a level (0 years, 1 months, 2 days) for the picker date; the Ririzi gas day
// starts at 10:00. Throws common::Error "Не указан тип интервальных значений" for any other level.
struct TRiriziPeriod {
    QDateTime start, stop;
};
TRiriziPeriod GetRiriziConsumptionPeriod(int level, const QDate &picker, const QDate &today);

// The shown value of a meter parameter by its description: event texts for the last events, the archive
// kind, the hour of the gas-day start (two characters from the third on), masked secrets; else as given.
QString RiriziMeterParamText(const QString &description, const QString &value);

class TRiriziDM : public TArchiveViewDM {
public:
    TRiriziDM();

    // The decimal separator of the calculated texts (the suite's regional settings).
    QChar DecimalSeparator = QLatin1Char(',');

    common::ClientDataset mtmetparams, mtIntlArc, mtIncidentArc, mtConSum, mtGroupYear, mtGroupMonth, mtGroupPeriod,
        mtMetInfo;

    // Closes the connection.
    void CloseRiriziDatabase();
    // Opens the connection from [DatabaseConnection] RiriziDatabase, RiriziLogin and RiriziPassword of the
    // settings file (QuorvelIniFile when empty); false when it cannot be opened (reason in lastError()).
    bool ConnectFromSettings(const QString &iniFile = QString());
    bool Connected() const { return IBDatabase1.connected(); }

    // Each fills its table anew; database errors propagate with the table left empty.
    void OpenMetParams(const QString &met);
    void OpenIntlArc(const QString &met, const QDateTime &dt1, const QDateTime &dt2);
    void OpenIncidentArc(const QString &met, const QDateTime &dt1, const QDateTime &dt2);
    void OpenConSum(const QString &met, const QDateTime &start, const QDateTime &stop, int level);
    void OpenGroupYear(const QString &group, int year);
    void OpenGroupMonth(const QString &group, const QDate &day);
    void OpenGroupPeriod(const QString &group, const QDate &first, const QDate &last);
    void OpenMetInfo(const QString &met);
    void CloseGroupTables();

    // The reports over the tables as they stand; the caller sets nothing else than the title.
    reports::Report ConSumReport(const QString &title) const;
    reports::Report GroupYearReport(const QString &title) const;
    reports::Report GroupPeriodReport(const QString &title) const;

private:
    void fill(common::ClientDataset &ds, const QString &sql, const QVariantList &params,
              const std::function<void(QVariantList &)> &calc = {});
};

}  // namespace quorvel::analysis
