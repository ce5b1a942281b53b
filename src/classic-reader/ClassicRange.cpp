/*
 * Turns the range texts of the settings into a read mode and limits for the archives of a job.
 * CreateParams sets defaults, then hands CheckRoRange one text for each archive number that
 * GetActualNumArc accepts; the text is split at its colon and the tag picks the mode. Limits are
 * converted before the record is touched, so a number that fails to convert leaves that archive's
 * entry as it was.
 */
#include "classic-reader/ClassicRange.h"

#include "common/Conversions.h"
#include "common/DateWindows.h"
#include "common/Utils.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutHelpers.h"

namespace quorvel::classic_reader {

namespace {

// Takes a copy because ReplaceComma changes its argument: "12,5" becomes "12.5" and gives 12.5,
// while an empty text throws.
double number(QString text)
{
  QString point;
  ReplaceComma(text, point);
  bool ok = false;
  const double v = point.trimmed().toDouble(&ok);
  if (!ok)
    throw common::ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(point));
  return v;
}

QString tagOf(const QString &text)
{
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  return (colon < 0 ? text : text.left(colon)).toUpper();
}

QString argumentOf(const QString &text)
{
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  return colon < 0 ? QString() : text.mid(colon + 1);
}

// The common mode is overwritten for each archive, so after CreateParams it holds that of the last
// one set.
void setMode(TReadoutParameter &p, int n, readout::TRoRange mode)
{
  p.men_RORange = mode;
  p.men_ArrRORange[n] = mode;
}

}  // namespace

void ReplaceComma(QString &text, QString &result)
{
  result = common::ReplaceComma(text);
}

int CheckRoRange(ReadoutContext &ctx, TReadoutParameter &p, const QString &text, int n)
{
  // kArchiveSlots itself is a valid index, so the arrays of the record need one element more than
  // that.
  if (n < 0 || n > comm::kArchiveSlots)
    return readout::EX_RORANGEERR;
  const comm::TSettings &s = ctx.gre_Settings;
  const QString tag = tagOf(text), arg = argumentOf(text);
  if (tag == QLatin1String("RO")) {
    setMode(p, n, readout::roUntil);
  } else if (tag == QLatin1String("TA")) {
    if (tagOf(s.mst_fromRORange) != QLatin1String("TA") || tagOf(s.mst_toRORange) != QLatin1String("TA"))
      return readout::EX_RORANGEERR;
    const double from = number(argumentOf(s.mst_fromRORange));
    const double to = number(argumentOf(s.mst_toRORange));
    setMode(p, n, readout::roInterval);
    p.mdo_ArrValue[n] = from;
    p.mdo_ArrValueHigh[n] = to;
  } else if (tag == QLatin1String("TO")) {
    const double until = number(arg);
    setMode(p, n, readout::roUntil);
    p.mdo_ArrValue[n] = until;
  } else if (tag == QLatin1String("LA")) {
    ctx.logLine(readout::kLogMessage, QStringLiteral("main518_LA ") + tag);
    // "LA:10D" gives 10 days, "LA:5" 5 hours and "LA:M" the month mode with 0: a missing number
    // counts as 0, and a missing or unlisted unit as hours.
    qsizetype digits = 0;
    while (digits < arg.size() && arg.at(digits) >= u'0' && arg.at(digits) <= u'9')
      ++digits;
    const QChar unit = digits < arg.size() ? arg.at(digits).toUpper() : QChar();
    setMode(p, n, unit == u'D' ? readout::roLastDays : unit == u'M' ? readout::roLastMonth : readout::roLastHours);
    p.mdo_ArrValue[n] = digits ? arg.left(digits).toDouble() : 0;
  } else if (tag == QLatin1String("MO")) {
    const double mode = number(arg);
    if (mode < 0 || mode >= 5)
      throw common::ConversionError(QStringLiteral("'%1' is not a read-out mode").arg(arg));
    setMode(p, n, readout::roWithMode);
    p.mdo_ArrValue[n] = mode;
  } else {
    return readout::EX_RORANGEERR;
  }
  return 0;
}

void CreateParams(ReadoutContext &ctx, TReadoutParameter &p)
{
  const comm::TSettings &s = ctx.gre_Settings;
  readout::SetJobParameterDefaults(p, s);
  for (int n = 0; n <= comm::kArchiveSlots; ++n) {
    if (!readout::GetActualNumArc(s.mst_Devtype, n))
      continue;
    if (s.min_CurrentSession != 0 && n == s.min_CurrentArc) {
      // Seventeen significant digits bring the double back unchanged when CheckRoRange parses the
      // text.
      const double position = common::ValueOfDateTime(s.mar_CurrentValue[n]);
      CheckRoRange(ctx, p, QStringLiteral("TO:") + QString::number(position, 'g', 17), n);
    } else {
      CheckRoRange(ctx, p, s.mst_RORange, n);
    }
  }
}

}  // namespace quorvel::classic_reader
