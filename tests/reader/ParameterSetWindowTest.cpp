// The parameter-set editor as it opens in the reader's window from "Наборы параметров", its lists holding the
// longest names of a catalogue: each name is shown whole or elided with most of its text, the lists sharing the
// width by what they hold and leaving no room unused.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "QuickReadSupport.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "common/DbConnectPrompt.h"
#include "common/QuorvelIni.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ParameterSets.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/ParameterSetFrames.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/Screenshots.h"

using namespace quorvel;
using namespace quorvel::reader;
using analysis::TAllDeviseAndProtocol;

namespace {

// A family chosen in the window's filter for the new set.
struct SetFamilyChoice {
  const char *shot;
  std::initializer_list<TAllDeviseAndProtocol> filter;
};

const SetFamilyChoice kFamilies[] = {
    {"parameter-set-editor-mms.png", {TAllDeviseAndProtocol::apMMS, TAllDeviseAndProtocol::adQSonic}},
    {"parameter-set-editor-modbus.png", {TAllDeviseAndProtocol::apModbus, TAllDeviseAndProtocol::adEK270}},
};

const QStringList kLongSetNames{QStringLiteral("Суточные параметры расходомера для отчёта поставщику"),
                                QStringLiteral("Диагностика акустических путей и преобразователей"),
                                QStringLiteral("Давления")};

QStringList namesIn(const common::TValueListEditor *list)
{
  QStringList names;
  for (int r = 1; r <= list->RowCount(); ++r)
    if (!list->Keys(r).trimmed().isEmpty())
      names << list->Keys(r);
  return names;
}

// The `count` longest texts as the list's font draws them, longest first.
QStringList longestOf(const common::TValueListEditor *list, int count)
{
  QStringList names = namesIn(list);
  const QFontMetrics fm(list->font());
  std::stable_sort(names.begin(), names.end(),
                   [&fm](const QString &a, const QString &b) { return fm.horizontalAdvance(a) > fm.horizontalAdvance(b); });
  return names.mid(0, count);
}

// Each name shows whole, on one line or wrapped onto a second, or elided there with most of its text (three
// quarters at least); the lists scroll nothing sideways and their columns take the list's width, the empty second
// column no more than its heading needs.
void expectNamesShown(const common::TValueListEditor *list)
{
  SCOPED_TRACE(list->objectName().toStdString());
  const QFontMetrics fm(list->font());
  const int room = list->columnWidth(0) - 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  for (int r = 0; r < list->rowCount(); ++r) {
    const QString name = list->item(r, 0) ? list->item(r, 0)->text() : QString();
    const int width = fm.horizontalAdvance(name);
    if (width <= room)
      continue;
    const bool twoLines = list->rowHeight(r) >= 2 * fm.height();
    EXPECT_TRUE(twoLines) << name.toStdString() << ": " << width << " px in " << room << " on one line";
    EXPECT_GE(std::min(width, 2 * room), width * 3 / 4) << name.toStdString() << ": " << width << " px in 2 x " << room;
  }
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width() - 1);
  const QString heading = list->horizontalHeaderItem(1) ? list->horizontalHeaderItem(1)->text() : QString();
  EXPECT_LE(list->columnWidth(1), std::max(list->fontMetrics().horizontalAdvance(heading) + 24, 40));
}

struct SetEditorWindow : quorvel::testing::QuickReadDb {
  SetEditorWindow()
  {
    ctx.gst_Path = app.dir.path() + u'/';
    // The settings name the window's database, so that its activation keeps it.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), dbFile);
    form = openReaderWindow(dm, state, ctx, login, prompt);
    modals.setFallback(modals.message());
  }
  // The editor opened from the window's entry for the family, with the longest names of its catalogue in the set
  // and long names among the stored sets.
  TFrameDevicesClusterOptionsMMS *openFor(const SetFamilyChoice &family)
  {
    analysis::TSetOfAll set;
    for (const TAllDeviseAndProtocol m : family.filter)
      set.include(m);
    form->pnlntgrtdvcfltr1->setVisibleDevAndProt(set);
    state.clearOpenFrameFlags();
    form->pnlsldngvmd17Click();
    TFrameDevicesClusterOptionsMMS *editor = form->setEditor();
    EXPECT_NE(editor, nullptr);
    if (!editor)
      return nullptr;
    common::TPanelSlidingVmd *host = form->panel(QStringLiteral("pnlsldngvmdfrmsNewNaborParam"));
    EXPECT_TRUE(QTest::qWaitFor([host] { return !host->IsSliding(); }, 20000));
    const QString key = editor->protocolKey();
    ParameterSetStore store(dm.IBDatabase1);
    for (const QString &name : kLongSetNames)
      if (!store.nameUsed(name + u' ' + key))
        store.saveNew(name + u' ' + key, QTime(10, 0), key, {QStringLiteral("Давление(109)")});
    editor->fillStoredSets(key);
    editor->setUserParameters(longestOf(editor->vledMMSReadyToOrderParameterList, 12));
    QTest::qWait(300);
    return editor;
  }

  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  TDM dm;
  std::unique_ptr<TFormReadOut> form;
  testsupport::ModalDriver modals;
};

// The window shown; for each family the editor opened, its names checked, then `after` (a look from outside).
void showEachFamily(SetEditorWindow &w, const std::function<void(const SetFamilyChoice &)> &after = {})
{
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  for (const SetFamilyChoice &family : kFamilies) {
    SCOPED_TRACE(family.shot);
    TFrameDevicesClusterOptionsMMS *editor = w.openFor(family);
    ASSERT_NE(editor, nullptr);
    for (const common::TValueListEditor *list :
         {editor->vledMMSReadyToOrderParameterList, editor->vledMMSUserParametersList, editor->vledMMSSetOfParameters})
      expectNamesShown(list);
    if (after)
      after(family);
  }
  EXPECT_EQ(w.modals.boxes, QStringList{});
}

}  // namespace

TEST(ParameterSetWindow, TheEditorShowsTheLongestNamesOfEachCatalogue)
{
  SetEditorWindow w;
  showEachFamily(w);
}

// The editor for each family in the window on a 1366x768 screen with a window manager's frame.
TEST(ParameterSetWindow, ScreenshotsUnderOpenbox)
{
  QStringList shots;
  for (const SetFamilyChoice &family : kFamilies)
    shots << QLatin1String(family.shot);
  testsupport::expectShotsUnderXvfb(QStringLiteral("ParameterSetWindow.DISABLED_EditorAsSeen"), shots,
                                    QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

TEST(ParameterSetWindow, DISABLED_EditorAsSeen)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  SetEditorWindow w;
  showEachFamily(w, [&](const SetFamilyChoice &family) {
    QTest::qWait(500);  // drawn as laid out
    EXPECT_TRUE(w.form->screen()->grabWindow(0).save(dir + u'/' + QLatin1String(family.shot)));
  });
}
