/*
 * Loads the read-out settings of one device into the controls of the LIS-200 options page.
 * FormActivateParam addresses the controls by name through small lambdas and takes the archive
 * boxes from one flag array, while the device type and the panel caption decide which boxes and
 * date editors apply. The dates come from range texts that RangeTextDate turns into calendar days.
 */
#include "reader/ReadOutOptionsView.h"

#include "common/DateWindows.h"
#include "common/Token.h"
#include "reader/QuickReadList.h"
#include "readout/ReadoutHelpers.h"
#include "readout/ReadoutViews.h"

namespace quorvel::reader {

namespace {


}  // namespace

QDate RangeTextDate(const QString &text, const QDate &today)
{
  QString rest = text;
  common::Token(rest, QStringLiteral(":"));
  // Nothing after the prefix means no date at all; the caller's date lambda then leaves the editor
  // as it was.
  if (rest.trimmed().isEmpty())
    return {};
  bool ok = false;
  const double serial = readout::ChkDmSeparator(rest.trimmed(), u'.').toDouble(&ok);
  if (!ok)
    return QDate(today.year(), today.month(), 1);
  // Only the day is kept: a serial of 45292.5 is noon on 1 January 2024 and yields that date.
  return common::DateTimeOfValue(serial).date();
}

void FormActivateParam(readout::FrameControls &c, comm::TSettings &s, bool gbo_WriteArcTxt, const QString &typeDevice,
                       const QString &nameQS, const QDate &today)
{
  const QString f = kOptionsFrame;
  auto check = [&](const char *name, bool on) { c.setValue(f, QLatin1String(name), QStringLiteral("checked"), on); };
  auto enable = [&](const char *name, bool on) { c.setEnabled(f, QLatin1String(name), on); };
  auto show = [&](const char *name) { c.setValue(f, QLatin1String(name), QStringLiteral("visible"), true); };
  auto date = [&](const char *name, const QDate &d) {
    if (d.isValid())
      c.setValue(f, QLatin1String(name), QStringLiteral("date"), d);
  };
  const auto &arc = s.mar_ReadArc;

  c.setValue(f, QStringLiteral("rgFileFormat"), QStringLiteral("currentIndex"), gbo_WriteArcTxt ? 0 : 1);
  if (ContainsAnyOf(typeDevice, {"onic", "FC"})) {
    check("chkHoursArc", arc[1]);
    check("chkDailyArc", arc[2]);
    check("chkErrorArc", arc[3]);
    check("chkEventArc", arc[4]);
    check("chkSysParamArc", arc[5]);
    check("chkMetParamArc", arc[6]);
    check("chkStream1", arc[21]);
    check("chkStream2", arc[22]);
    check("chkIntervalGQ", arc[23]);
  }
  c.setValue(f, QStringLiteral("rg1"), QStringLiteral("currentIndex"), 0);
  for (const char *name : {"lbl15", "lbl16", "seSpEditMin", "seSpEditMax"})
    show(name);
  // Stored limits outside the editor's range show as the defaults; they are set in the order that keeps the
  // minimum below the maximum at every step, so that no check of the editor fires on loading.
  const readout::TimeDifferenceLimits limits = readout::ShownTimeDifferences(s.min_MinDifTime, s.min_MaxDifTime);
  const auto setLimit = [&](const char *name, int value) {
    c.setValue(f, QLatin1String(name), QStringLiteral("value"), value);
  };
  // With 10 and 20 in the editor, loading 30 and 40 takes this branch: the maximum goes to 40
  // first, then the minimum to 30. Loading 1 and 5 takes the other, because 5 is not above 10: the
  // minimum drops to 1 before the maximum drops to 5.
  if (limits.maximum > c.value(f, QStringLiteral("seSpEditMin"), QStringLiteral("value")).toInt()) {
    setLimit("seSpEditMax", limits.maximum);
    setLimit("seSpEditMin", limits.minimum);
  } else {
    setLimit("seSpEditMin", limits.minimum);
    setLimit("seSpEditMax", limits.maximum);
  }
  check("chkChkBoxAdTime", s.mbo_AutoAdjTime);
  check("chkChkBoxCheckTime", s.mbo_CheckTime);
  c.setValue(f, QStringLiteral("edtLogFile"), QStringLiteral("text"), s.mst_LogFile.trimmed());
  check("chkDialog", s.mbo_Dialog);
  s.min_LIS = 200;

  show("grp6");
  check("chkYNArc7", arc[7]);
  check("chkYNArc1", arc[1]);
  check("chkYNArc2", arc[2]);
  check("chkYNArc3", arc[3]);
  check("chkYNArc4", arc[4]);
  check("chkYNArc5", arc[5]);
  check("chkParametric", arc[16]);
  check("chkYNArc21", arc[21]);
  check("chkYNArc22", arc[22]);
  check("chkYNArc23", arc[23]);
  enable("chkYNArc24", arc[24]);
  enable("chkYNArc25", arc[25]);
  // Matches parts of the type, so "EK280" is caught by "280" and its second-flow boxes stay
  // unchecked even when the archive flags are set.
  const bool secondFlow = !ContainsAnyOf(typeDevice, {"TK", "TC", "260", "270", "280", "K22"});
  check("chkParametric2", secondFlow && arc[16]);
  check("chkYNArc27", secondFlow && arc[27]);
  check("chkYNArc24", secondFlow && arc[24]);

  enable("cbbUserLevelDevice", true);
  enable("rg1", true);
  // The single date editor is open only when the range text contains "TO"; otherwise it is locked
  // and shows the date of mst_RORangeStatic.
  const bool until = s.mst_RORange.contains(QStringLiteral("TO"));
  enable("dtpArcDate", until);
  enable("dtpDateTimePickefromRORange", false);
  enable("dtpDateTimePickertoRORange", false);
  date("dtpDateTimePickefromRORange", RangeTextDate(s.mst_fromRORange, today));
  date("dtpDateTimePickertoRORange", RangeTextDate(s.mst_toRORange, today));
  date("dtpArcDate", RangeTextDate(until ? s.mst_RORange : s.mst_RORangeStatic, today));
  // Goes by the panel caption, not the type. It has to follow the lines above that lock both range
  // editors, or they would be locked again for these devices.
  if (ContainsAnyOf(nameQS, {"TC2", "TK220", "ОРН-TK12"})) {
    c.setValue(f, QStringLiteral("rg1"), QStringLiteral("item1Enabled"), false);
    enable("dtpDateTimePickefromRORange", true);
    enable("dtpDateTimePickertoRORange", true);
  }
  // The box only displays its state here, whatever was checked above.
  enable("chkParametric2", false);
}

}  // namespace quorvel::reader
