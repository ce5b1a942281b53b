/*
 * Loads, checks and saves the system parameters as a plain list of strings, matched by position to
 * the rows of SysParamRows. LoadSysParams fills the list, CheckSysParams judges it and
 * SaveSysParams writes it back without judging it again, so the check has to come first. The
 * remaining functions build the path of the starter script and reset polling columns of X_DEVICE.
 */
#include "topology/SysParams.h"

#include <QDir>

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"
#include "platform/AppFolder.h"

namespace quorvel::topology {

namespace {

// Positions in both SysParamRows and the value lists. A row moved or inserted there has to be
// matched here, or the checks would judge the wrong value.
enum { kInputDir, kOutputDir, kKeepLog, kExitPeriod, kPatching, kAutoStart };

// Blanks around the number are tolerated. Text that is not a whole number, empty text included,
// leaves ok false and fails.
bool intIn(const QString &text, int low, int high)
{
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok && n >= low && n <= high;
}

bool onOff(const QString &text)
{
  return text.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0 ||
         text.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0;
}

QString quoted(const QString &caption) { return QLatin1Char('"') + caption.toLower() + QLatin1Char('"'); }

}  // namespace

const QList<TSysParamRow> &SysParamRows()
{
  static const QList<TSysParamRow> rows = {
      {SYS_PARAM_TEMP_FILE_INPUT_DIR, "Directories", "ArcDir", ".\\..\\TempFiles\\Arc\\"},
      {SYS_PARAM_TEMP_FILE_OUTPUT_DIR, "Directories", "ObsDir", ".\\..\\TempFiles\\Arc~\\"},
      {SYS_PARAM_LOGFILE_KEEPING_DAYS, "Param", "KeepLogTime", "7"},
      {SYS_PARAM_GSM_AUTOEXIT_MINUTES, "Param", "ExitPeriod", "15"},
      {SYS_PARAM_DATA_HOLE_PATCHING, "Scheduler", "DataHolePatching", "OFF"},
      {SYS_PARAM_DATA_LIVRENAUTOSTART, "Scheduler", "LivrenAutoStart", "OFF"}};
  return rows;
}

QStringList LoadSysParams()
{
  QStringList values;
  for (const TSysParamRow &row : SysParamRows())
    values << common::Quorvel_INIRead(row.Section, row.Key, row.Default);
  return values;
}

// value(i) yields an empty string for a missing position, so a list that is too short is refused
// instead of being read out of range.
std::optional<TSysParamRefusal> CheckSysParams(const QStringList &v)
{
  const QList<TSysParamRow> &rows = SysParamRows();
  for (int i : {int(kInputDir), int(kOutputDir)})
    if (v.value(i).trimmed().isEmpty() || !QDir(common::expandWinPath(v.value(i), platform::appFolder())).exists())
      return TSysParamRefusal{QStringLiteral("Не найден ") + rows[i].Caption.toLower() + QStringLiteral(": \"") +
                                  v.value(i) + QLatin1Char('"'),
                              true};
  if (v.value(kInputDir).compare(v.value(kOutputDir), Qt::CaseInsensitive) == 0)
    return TSysParamRefusal{QStringLiteral("Входной и выходной каталоги временных файлов не должны совпадать!"), true};
  const QString must = QStringLiteral(" должен принимать целочисленное значение от %1 до 60.");
  if (!intIn(v.value(kKeepLog), 1, 60))
    return TSysParamRefusal{QStringLiteral("Параметр ") + quoted(rows[kKeepLog].Caption) + must.arg(1)};
  if (!intIn(v.value(kExitPeriod), 10, 60))
    return TSysParamRefusal{QStringLiteral("Параметр ") + quoted(rows[kExitPeriod].Caption) + must.arg(10)};
  for (int i : {int(kPatching), int(kAutoStart)})
    if (!onOff(v.value(i)))
      return TSysParamRefusal{QStringLiteral("Параметр ") + quoted(rows[i].Caption) +
                              QStringLiteral(" должен принимать значение \"ON\" или \"OFF\".")};
  return std::nullopt;
}

// Indexes v directly, so the list must hold a value for each row. Letter case does not count as a
// change: "on" loaded and "ON" saved return false.
bool SaveSysParams(QStringList &v, const QString &aOldPatchingValue)
{
  const QList<TSysParamRow> &rows = SysParamRows();
  v[kPatching] = v[kPatching].toUpper();
  v[kAutoStart] = v[kAutoStart].toUpper();
  for (int i = 0; i < rows.size(); ++i)
    common::Quorvel_INIWrite(rows[i].Section, rows[i].Key, v[i]);
  return v[kPatching].compare(aOldPatchingValue, Qt::CaseInsensitive) != 0;
}

// No separator is inserted between the two parts, so appFolder() has to end with one.
QString LivrenStarterCommand() { return platform::appFolder() + kLivrenStarterScript; }

void ResetSilenceCounters(common::FirebirdDatabase &db)
{
  common::ExecIBQueryInTransaction(db, QStringLiteral("update X_DEVICE set SILENCECOUNT=0 "));
}

// There is no where clause, so the bounds and the patching date are cleared for all devices at
// once.
void ResetPatchingBounds(common::FirebirdDatabase &db)
{
  common::ExecIBQueryInTransaction(db,
                                   QStringLiteral("update X_DEVICE set BYGONE_START=NULL, BYGONE_STOP=NULL, PATCHING_DATE=NULL"));
}

}  // namespace quorvel::topology
