/*
 * Turns a device's parameter answers into one row of MB_EK_PARAMetric, and holds the small rules
 * around it: address extraction, number parsing, read periods and the daily run. Lis200SetAddress
 * cuts the address out of an entry; TLis200SetRun::assign looks an address up in the table and
 * keeps the converted answer under its column, and store writes the collected values. The assign
 * calls therefore come before store. A column reaches the database only if Lis200SetColumns lists
 * it for the device type.
 */
#include "reader/Lis200ParamSets.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"

#include <QLocale>

#include <stdexcept>

namespace quorvel::reader {

namespace {

// How an answer becomes a column value. WholeTime expects a complete clock time, while NumberTime
// also takes an hour followed by "*" and a unit.
enum class Kind { Number, Integer, BigInt, Parenthesised, DateTime, WholeTime, NumberTime };

struct Target {
  const char *column;
  Kind kind;
};

// Addresses by the names of the catalogue of readable parameters; the second flow's twins fill the
// columns ending in FLOW2.
const QMap<QString, Target> &addressTable()
{
  // Built once, on first use. Lookups are exact, which is why an address is listed with and
  // without "_1" when both forms feed a column; if both are assigned in one run, the later answer
  // replaces the earlier.
  static const QMap<QString, Target> table = [] {
    QMap<QString, Target> t;
    auto add = [&t](std::initializer_list<const char *> addresses, const char *column, Kind kind = Kind::Number) {
      for (const char *a : addresses)
        t.insert(QLatin1String(a), Target{column, kind});
    };
    add({"2:404"}, "RAMBATPOWER", Kind::Integer);
    add({"1:100"}, "SYSSTATUS", Kind::Parenthesised);
    add({"7:312", "7:312_1"}, "PRESSUREB");
    add({"27:312_1"}, "PRESSUREBFLOW2");
    add({"6:312", "6:312_1"}, "TEMPERATUREB");
    add({"26:312_1"}, "TEMPERATUREBFLOW2");
    add({"6:210_1"}, "ABSPRESSURE");
    add({"6:211_1", "6:210"}, "MEASPRESSURE");
    add({"7:211_1"}, "MEASPRESSUREFLOW2");
    add({"5:210_1"}, "MEASTEMPERATURE");
    add({"8:210_1"}, "MEASTEMPERATUREFLOW2");
    add({"5:310", "5:310_1"}, "CORRFACTOR");
    add({"25:310_1"}, "CORRFACTORFLOW2");
    add({"8:310", "8:311"}, "GASCOMPRESSFACTOR");
    add({"28:310_1"}, "GASCOMPRESSFACTORFLOW2");
    add({"7:311", "7:311_1"}, "SUBSTPRESV");
    add({"27:311_1"}, "SUBSTPRESVFLOW2");
    add({"6:311_1"}, "SUBSTTEMPV");
    add({"26:311_1"}, "SUBSTTEMPVFLOW2");
    add({"14:314"}, "CONTENTN2");
    add({"34:314"}, "CONTENTN2FLOW2");
    add({"12:314"}, "CONTENTH2");
    add({"32:314"}, "CONTENTH2FLOW2");
    add({"11:314"}, "CONTENTCO2");
    add({"31:314"}, "CONTENTCO2FLOW2");
    add({"13:314_1"}, "DENSITYGASNC");
    add({"33:314_1"}, "DENSITYGASNCFLOW2");
    add({"1:210", "4:310"}, "OPERATINGGASCONS");
    add({"24:310"}, "OPERATINGGASCONSFLOW2");
    add({"2:310"}, "STANDARTGASCONS");
    add({"22:310"}, "STANDARTGASCONSFLOW2");
    add({"1:310"}, "POWERFORCE");
    add({"10:314_1"}, "CALORIFICVALUE");
    add({"15:314"}, "COEFDENSITY");
    add({"7:310_1"}, "PRESSURE");
    add({"27:310", "27:310_1"}, "PRESSUREFLOW2");
    add({"6:310_1"}, "TEMPERATURE");
    add({"26:310_1"}, "TEMPERATUREFLOW2");
    add({"4:302"}, "WORKINGVOL");
    add({"24:302"}, "WORKINGVOLFLOW2");
    add({"2:302"}, "STANDARTVOL");
    add({"22:302"}, "STANDARTVOLFLOW2");
    add({"1:302"}, "ENERGY");
    add({"1:400"}, "DATETIME", Kind::DateTime);
    add({"1:180"}, "SERIALNUMBER", Kind::BigInt);
    add({"2:141_1"}, "DAYBEGIN", Kind::WholeTime);
    add({"2:141"}, "DAYBEGIN", Kind::NumberTime);
    return t;
  }();
  return table;
}

// Tries the formats in turn and gives an invalid QVariant if none fits, which store later replaces
// with 10:00 for DAYBEGIN.
QVariant timeOf(const QString &text)
{
  const QString t = text.trimmed();
  for (const char *format : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
    const QTime time = QTime::fromString(t, QLatin1String(format));
    if (time.isValid())
      return time;
  }
  return {};
}

QVariant dateTimeOf(const QString &text)
{
  const QString t = text.trimmed();
  for (const char *format : {"yyyy-MM-dd,hh:mm:ss", "yyyy-MM-dd hh:mm:ss", "dd.MM.yyyy hh:mm:ss"}) {
    const QDateTime d = QDateTime::fromString(t, QLatin1String(format));
    if (d.isValid())
      return d;
  }
  return common::DecodeStrToDatetimeAsVariant(t);
}

double numberOrThrow(const QString &answer)
{
  const std::optional<double> n = Lis200SetNumber(answer);
  if (!n)
    throw std::invalid_argument(QStringLiteral("'%1' is not a valid floating point value").arg(answer).toStdString());
  return *n;
}

}  // namespace

// "Day start (R1 2:141)" gives "2:141". Without a closing bracket the rest of the text is taken;
// without an opening one there is no address, which differs from the empty string returned for
// "()".
std::optional<QString> Lis200SetAddress(const QString &entry)
{
  const qsizetype open = entry.indexOf(u'(');
  if (open < 0)
    return std::nullopt;
  const qsizetype close = entry.indexOf(u')', open + 1);
  QString address = (close < 0 ? entry.mid(open + 1) : entry.mid(open + 1, close - open - 1)).trimmed();
  if (address.size() >= 2 && QStringList{"R1", "W1"}.contains(address.left(2).toUpper()))
    address = address.mid(2).trimmed();
  return address;
}

// The TC2 and 220 tests run before EK290. With protocol "Lis200", a TC215 gives "Lis200220" and an
// EK290 gives "Lis200EK290", while a type such as EK270 keeps the plain name.
QString Lis200SetProtocolKey(const QString &protocolDev, const QString &typeDevice)
{
  const QString key = protocolDev.trimmed();
  if (typeDevice.contains(QStringLiteral("TC2")) || typeDevice.contains(QStringLiteral("220")) ||
      typeDevice.contains(QStringLiteral("ОРН-TK12")))
    return key + QStringLiteral("220");
  if (typeDevice.contains(QStringLiteral("EK290")))
    return key + QStringLiteral("EK290");
  return key;
}

QString Lis200SetColumn(const QString &address)
{
  const auto it = addressTable().constFind(address.trimmed());
  return it == addressTable().constEnd() ? QString() : QLatin1String(it->column);
}

// The type is matched by substring, 290 first, then 220, and all others get the last list. Each
// name must be a column of the table, since store puts the whole list into its INSERT. A listed
// column with no address, such as COEFDENSITYFLOW2, goes in without a value.
QStringList Lis200SetColumns(const QString &type)
{
  static const QStringList head{"DEVNUM", "DEVTYPE", "DATETIME", "NAMENABOR", "TIMEWRITE", "RAMBATPOWER", "SYSSTATUS"};
  if (type.contains(QStringLiteral("290")))
    return head + QStringList{"PRESSUREB", "TEMPERATUREB", "ABSPRESSURE", "MEASPRESSURE", "MEASTEMPERATURE",
                              "CORRFACTOR", "GASCOMPRESSFACTOR", "SUBSTPRESV", "SUBSTTEMPV", "CONTENTN2", "CONTENTH2",
                              "CONTENTCO2", "DENSITYGASNC", "OPERATINGGASCONS", "STANDARTGASCONS", "POWERFORCE",
                              "CALORIFICVALUE", "COEFDENSITY", "PRESSURE", "TEMPERATURE", "WORKINGVOL",
                              "STANDARTVOL", "ENERGY", "SERIALNUMBER", "DAYBEGIN", "PRESSUREBFLOW2",
                              "TEMPERATUREBFLOW2", "MEASPRESSUREFLOW2", "MEASTEMPERATUREFLOW2", "CORRFACTORFLOW2",
                              "GASCOMPRESSFACTORFLOW2", "SUBSTPRESVFLOW2", "SUBSTTEMPVFLOW2", "CONTENTN2FLOW2",
                              "CONTENTH2FLOW2", "CONTENTCO2FLOW2", "DENSITYGASNCFLOW2", "OPERATINGGASCONSFLOW2",
                              "STANDARTGASCONSFLOW2", "CALORIFICVALUEFLOW2", "COEFDENSITYFLOW2", "PRESSUREFLOW2",
                              "TEMPERATUREFLOW2", "WORKINGVOLFLOW2", "STANDARTVOLFLOW2"};
  if (type.contains(QStringLiteral("220")))
    return head + QStringList{"WORKINGVOL", "STANDARTVOL", "PRESSUREB", "TEMPERATUREB", "MEASTEMPERATURE",
                              "CORRFACTOR", "GASCOMPRESSFACTOR", "SUBSTPRESV", "SUBSTTEMPV", "OPERATINGGASCONS",
                              "TEMPERATURE", "SERIALNUMBER", "DAYBEGIN"};
  return head + QStringList{"WORKINGVOL", "STANDARTVOL", "ENERGY", "PRESSUREB", "TEMPERATUREB", "ABSPRESSURE",
                            "MEASPRESSURE", "MEASTEMPERATURE", "CORRFACTOR", "GASCOMPRESSFACTOR", "SUBSTPRESV",
                            "SUBSTTEMPV", "CONTENTN2", "CONTENTH2", "CONTENTCO2", "DENSITYGASNC", "OPERATINGGASCONS",
                            "STANDARTGASCONS", "POWERFORCE", "CALORIFICVALUE", "COEFDENSITY", "PRESSURE",
                            "TEMPERATURE", "SERIALNUMBER", "DAYBEGIN"};
}

QString Lis200SetNumberPart(const QString &answer, bool *cut)
{
  const qsizetype star = answer.indexOf(u'*');
  // A star in first place leaves the text whole: "12.5*m3" becomes "12.5", but "*5" stays.
  const bool cutOff = star >= 1;
  if (cut)
    *cut = cutOff;
  return (cutOff ? answer.left(star) : answer).trimmed();
}

std::optional<double> Lis200SetNumber(const QString &answer)
{
  const QString part = Lis200SetNumberPart(answer);
  bool ok = false;
  // The default locale is tried first, then the C form with a decimal point, and last the locale
  // again with points turned into commas.
  double v = QLocale().toDouble(part, &ok);
  if (!ok)
    v = part.toDouble(&ok);
  if (!ok) {
    QString comma = part;
    v = QLocale().toDouble(comma.replace(u'.', u','), &ok);
  }
  return ok ? std::optional<double>(v) : std::nullopt;
}

void TLis200SetRun::assign(const QString &address, const QString &answer)
{
  // Addresses outside the table are ignored. A numeric answer that cannot be parsed throws before
  // the column is written, so an earlier value stays.
  const auto it = addressTable().constFind(address.trimmed());
  if (it == addressTable().constEnd())
    return;
  const QString column = QLatin1String(it->column);
  switch (it->kind) {
  case Kind::Number:
    m_values[column] = numberOrThrow(answer);
    break;
  case Kind::Integer:
    // Drops any fraction, so 87.9 is stored as 87.
    m_values[column] = qint32(numberOrThrow(answer));
    break;
  case Kind::BigInt:
    // Passes through double, so whole numbers stay exact up to 2^53.
    m_values[column] = qint64(numberOrThrow(answer));
    break;
  case Kind::Parenthesised:
    m_values[column] = u'(' + answer + u')';
    break;
  case Kind::DateTime:
    m_values[column] = dateTimeOf(answer);
    break;
  case Kind::WholeTime:
    m_values[column] = timeOf(answer);
    break;
  case Kind::NumberTime: {
    bool cut = false;
    const QString part = Lis200SetNumberPart(answer, &cut);
    // "10*h" is cut to "10" and read as "10:00"; an answer without a star must already be a time.
    m_values[column] = timeOf(cut ? part + QStringLiteral(":00") : answer);
    break;
  }
  }
}

void TLis200SetRun::store(common::FirebirdDatabase &db, qint64 devNum, const QString &devType,
                          const QString &nameNabor, const QDateTime &timeWrite) const
{
  const QStringList columns = Lis200SetColumns(devType);
  QStringList marks;
  QVariantList values;
  for (const QString &c : columns) {
    // Marks and values grow together, so :p1 belongs to the first column, and every branch below
    // must append exactly one value.
    marks << QStringLiteral(":p%1").arg(marks.size() + 1);
    if (c == QLatin1String("DEVNUM"))
      values << devNum;
    else if (c == QLatin1String("DEVTYPE"))
      values << devType.left(6);
    else if (c == QLatin1String("NAMENABOR"))
      values << nameNabor.left(64);
    else if (c == QLatin1String("TIMEWRITE"))
      values << timeWrite;
    else if (c == QLatin1String("DAYBEGIN") && !m_values.value(c).isValid())
      values << QTime(10, 0);
    else
      values << m_values.value(c);
  }
  common::ExecIBQueryInTransaction(db,
                                   QStringLiteral("INSERT INTO MB_EK_PARAMetric (") + columns.join(u',') +
                                       QStringLiteral(") VALUES (") + marks.join(u',') + u')',
                                   values);
}

qint64 Lis200SetStartPeriodMs(int minutes)
{
  // Short periods come out slightly under full minutes: 1 gives 59400 ms, 2 gives 119600 and 4
  // gives 239200, while 5 gives the full 300000.
  const qint64 n = minutes;
  return n == 1 ? n * 59400 : n <= 4 ? n * 59800 : n * 60000;
}

qint64 Lis200SetBoxPeriodMs(int item)
{
  // Item 0 or below means ten seconds; above that each step adds five minutes, so 3 gives 900000
  // ms.
  return item <= 0 ? 10000 : qint64(item) * 300000;
}

bool TLis200SetSchedule::takeDaily(const QDateTime &now)
{
  if (busy || !nextDaily.isValid() || now <= nextDaily)
    return false;
  // Moves on from the planned time, not from now, and by one day only. If nextDaily is two days
  // behind, repeated calls return true until it reaches or passes now. While busy nothing is
  // moved, so the run is still due afterwards.
  nextDaily = nextDaily.addSecs(24 * 3600);
  return true;
}

QString Lis200SetTableText(const QList<QStringList> &rows)
{
  QString out;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QStringList &row = rows[r];
    // A row with an empty first cell continues the previous line: rows {"1","a"} and {"","b"} give
    // "0:(1) 1:(a) 1:(b) ".
    if (r > 0 && !row.value(0).isEmpty())
      out += QStringLiteral("\r\n");
    for (qsizetype c = 0; c < row.size(); ++c)
      if (!row[c].isEmpty())
        out += QStringLiteral("%1:(%2) ").arg(c).arg(row[c].trimmed());
  }
  return out;
}

}  // namespace quorvel::reader
