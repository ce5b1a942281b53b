/*
 * Tests the rules for the six system parameters and the window that edits them. CheckSysParams
 * takes the values as a list in row order and returns either nothing or a refusal with its text.
 * The window test goes the whole way: values are put in the INI file, loaded, changed, applied,
 * and looked for in the INI file, the autostart entry and the scheduler's wake-ups. Its steps
 * build on one another, as the wake-up count and the list of boxes are carried through the test.
 */
#include <QDir>
#include <QPushButton>

#include "common/QuorvelIni.h"
#include "common/gui/ValueListEditor.h"
#include "platform/Autorun.h"
#include "topology/ConfiguratorFixture.h"
#include "topology/SysParams.h"
#include "topology/gui/SysParamsForm.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

// Gives a list that passes the check, in row order: input and output directory, two numbers, two
// switches. The directories are created because the check refuses a missing one; mkpath accepts
// one that already exists, so repeated calls are fine.
QStringList validValues(const QTemporaryDir &dir)
{
  QDir(dir.path()).mkpath("in");
  QDir(dir.path()).mkpath("out");
  return {dir.filePath("in"), dir.filePath("out"), "7", "15", "OFF", "OFF"};
}

}  // namespace

TEST(SysParams, Checks)
{
  QTemporaryDir dir;
  const QString must = "должен принимать целочисленное значение от ";
  // The numbers are tried on both sides of their limits: in row 2, 0 and 61 are refused while 1
  // and 60 pass. The switches are accepted in mixed case, but "yes" is not.
  const struct {
    int row;
    const char *value;
    QString refusal;  // empty: accepted
  } cases[] = {{2, "0", must + "1 до 60."},  {2, "61", must + "1 до 60."}, {2, "abc", must + "1 до 60."},
               {2, "1", ""},                 {2, "60", ""},                {3, "9", must + "10 до 60."},
               {3, "10", ""},                {4, "on", ""},                {4, "yes", "должен принимать значение \"ON\" или \"OFF\"."},
               {5, "Off", ""},               {1, "", "Не найден выходной каталог временных файлов: \"\""}};
  for (const auto &c : cases) {
    QStringList values = validValues(dir);
    // Just one row differs from a valid list, so a refusal can only come from that row.
    values[c.row] = c.value;
    const std::optional<TSysParamRefusal> refusal = CheckSysParams(values);
    SCOPED_TRACE(std::to_string(c.row) + " " + c.value);
    if (c.refusal.isEmpty()) {
      // The streamed text is evaluated only when the check fails, that is when a refusal exists,
      // so an empty optional is not dereferenced.
      EXPECT_FALSE(refusal) << refusal->Text.toStdString();
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->Text.endsWith(c.refusal)) << refusal->Text.toStdString();
    // Refusals for the rows from 2 on begin with the row's caption in lower case; the directory
    // rows have wording of their own, so only their ending is compared.
    if (c.row >= 2) {
      EXPECT_TRUE(refusal->Text.startsWith("Параметр \"" + SysParamRows()[c.row].Caption.toLower() + "\" "));
    }
  }
  QStringList same = validValues(dir);
  // On a file system that distinguishes case the upper-case path does not exist, so the refusal is
  // a missing directory and not two equal ones.
  same[1] = same[0].toUpper();
  EXPECT_EQ(CheckSysParams(same).value_or(TSysParamRefusal{}).Text, "Не найден выходной каталог временных файлов: \"" + same[1] + "\"");
  same[1] = same[0];
  // value_or puts an empty refusal in place of none, so a wrongly accepted list fails the
  // comparison and does not dereference an empty optional.
  EXPECT_EQ(CheckSysParams(same).value_or(TSysParamRefusal{}).Text,
            "Входной и выходной каталоги временных файлов не должны совпадать!");
  // The rows speak of the system the programs run on: the servers start with the session's autostart.
  for (const TSysParamRow &row : SysParamRows())
    EXPECT_FALSE(row.Caption.contains("Windows")) << row.Caption.toStdString();
}

TEST_F(ConfiguratorTest, SystemParametersWindow)
{
  const QStringList valid = validValues(autostart);
  // The INI values must be there before Load, which fills the window from them.
  common::Quorvel_INIWrite("Directories", "ArcDir", valid[0]);
  common::Quorvel_INIWrite("Directories", "ObsDir", valid[1]);
  common::Quorvel_INIWrite("Scheduler", "DataHolePatching", "OFF");
  sql("insert into X_DEVICE (DEVNUM, DEVTYPE, SILENCECOUNT, PATCHING_DATE) values (601, 'EK270', 4, '2026-01-01')");
  TSystemParamsForm params(admin);
  params.Load();
  ASSERT_EQ(params.vleSysParams->RowCount(), 6);
  EXPECT_EQ(params.vleSysParams->Values(SYS_PARAM_DATA_HOLE_PATCHING), "OFF");
  EXPECT_FALSE(params.PageControl1->isTabVisible(1));

  // "on" against a loaded OFF: saved as ON and the scheduler woken on every apply until reloaded.
  params.vleSysParams->SetValues(SYS_PARAM_DATA_HOLE_PATCHING, "on");
  params.vleSysParams->SetValues(SYS_PARAM_DATA_LIVRENAUTOSTART, "on");
  ASSERT_TRUE(params.Apply());
  EXPECT_EQ(common::Quorvel_INIRead("Scheduler", "DataHolePatching"), "ON");
  EXPECT_EQ(params.vleSysParams->Values(SYS_PARAM_DATA_HOLE_PATCHING), "ON");
  // Switching the autostart on creates an entry for the current user holding the starter's command
  // line.
  EXPECT_EQ(platform::readRunValue(platform::RunKey::CurrentUser, Quorvel_LIVREN_STARTER_ALIAS).value_or(""),
            LivrenStarterCommand());
  ASSERT_TRUE(params.Apply());
  EXPECT_EQ(wakes(), 2);
  params.vleSysParams->SetValues(SYS_PARAM_LOGFILE_KEEPING_DAYS, "0");
  driver.then(driver.message());
  EXPECT_FALSE(params.Apply());
  // The refused "0" remains in the cell until Cancel brings back 7.
  params.btnCancel->click();
  EXPECT_EQ(params.vleSysParams->Values(SYS_PARAM_LOGFILE_KEEPING_DAYS), "7");
  params.vleSysParams->SetValues(SYS_PARAM_DATA_LIVRENAUTOSTART, "OFF");
  ASSERT_TRUE(params.Apply());
  // The total stays at 2: after Cancel the window's loaded value is ON, so patching no longer
  // counts as changed, and the autostart switch alone wakes nobody.
  EXPECT_EQ(wakes(), 2);
  // Switching off removes the entry altogether, so reading it gives no value rather than an empty
  // one.
  EXPECT_FALSE(platform::readRunValue(platform::RunKey::CurrentUser, Quorvel_LIVREN_STARTER_ALIAS));

  // The developer's tab and its two updates.
  params.ToggleDeveloperTab();
  EXPECT_TRUE(params.PageControl1->isTabVisible(1));
  driver.then(driver.message()).then(driver.message());
  params.btnResetSilence->click();
  params.btnResetPatching->click();
  // The first recorded box is the refusal of "0" above, so the comparison skips it.
  EXPECT_EQ(driver.boxes.mid(1), QStringList({"Счётчики молчания|" + kSilenceResetText, "Сброс латания|" + kPatchingResetText}));
  EXPECT_EQ(value("select SILENCECOUNT from X_DEVICE where DEVNUM = 601").toInt(), 0);
  EXPECT_TRUE(value("select PATCHING_DATE from X_DEVICE where DEVNUM = 601").isNull());
}
