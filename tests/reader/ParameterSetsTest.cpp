/*
 * Drives the parameter-set editor and the page that opens it by calling their click handlers, then
 * checks the lists, the message boxes, the rows in a Firebird database and the sections of an ini
 * file. Both frames work on one host, whose pointers lead to the reader state, the device flag,
 * the database and a clock owned by the fixture. The name in the reader state decides which stored
 * set is loaded for editing, so tests set it or click a list row first. The device has to be
 * chosen before a catalogue is built, because the catalogue follows from it. Two further tests
 * produce pictures of the frames.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>

#include "comm/Clock.h"
#include "common/FirebirdUtils.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/FrameMMSReadout.h"
#include "reader/gui/ParameterSetFrames.h"
#include "support/ModalDriver.h"
#include "support/Screenshots.h"
#include "support/TemplateDatabase.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

// Pauses cost no real time; their lengths are kept.
class PauseClock : public comm::Clock {
public:
  qint64 nowMs() const override { return m_now; }
  // Moves the fake time on by the pause, so code that compares nowMs() before and after still sees
  // it pass.
  void wait(qint64 ms) override
  {
    waits << ms;
    m_now += ms;
  }
  // Pauses in the order they were asked for, in milliseconds.
  QList<qint64> waits;

private:
  qint64 m_now = 0;
};

// A read-out page's two lists.
struct FakeSetListPage : SetListPage {
  explicit FakeSetListPage(QString p) : protocol(std::move(p)) {}
  QString setListProtocol() const override { return protocol; }
  void fillSetList(const QStringList &s) override { sets = s; }
  void fillVirtualArchiveList(const QStringList &v) override { archives = v; }
  QString protocol;
  // The starting text tells a list that was not filled from one that was filled with nothing.
  QStringList sets{"untouched"}, archives{"untouched"};
};

// Replaces the whole file and writes the line ends as given, since the file is not opened in text
// mode. The file closes on return, so the bytes are on disk before the code under test reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Rows count from 1, and blank ones are kept: a cleared row shows up as "" in the comparisons.
QStringList keysOf(const common::TValueListEditor *l)
{
  QStringList out;
  for (int r = 1; r <= l->RowCount(); ++r)
    out << l->Keys(r);
  return out;
}

// Gives each test a fresh database, editor and page around one host. Tests change `st`, `qs` and
// `setFile` directly, and the frames see the change through the host's pointers and its callback.
class ParameterSetsTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    host.state = &st;
    host.boolQS = &qs;
    host.db = &fb;
    host.clock = &clock;
    host.programFolder = tempPath(QString());
    // The path is read when the callback runs, so a test can set `setFile` long after the editor
    // was built.
    host.chooseSetFile = [this] { return setFile; };
    // The host is filled in before this point because both constructors take it, and the editor
    // comes first because the page is built on a reference to it.
    editor = std::make_unique<TFrameDevicesClusterOptionsMMS>(host, nullptr);
    page = std::make_unique<TFrameEditingDevicesOptionsMMS>(host, *editor, nullptr);
    // A modal box would otherwise hold up the test until somebody closed it. What was shown can be
    // read afterwards from modal.boxes as "title|text".
    modal.setFallback(modal.message());
  }
  void TearDown() override
  {
    // Reverse order of building: the page refers to the editor, and both reach the database
    // through the host, so they go before the base class tears it down.
    page.reset();
    editor.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  // Sets the device's protocol and the set's protocol to the same value; a test that needs them to
  // differ has to write to `st` itself.
  void device(bool isQs, const char *protocol, const char *type)
  {
    qs = isQs;
    st.ProtocolDev = st.TypeDeviceNabor = QString::fromUtf8(protocol);
    st.TypeDevice = QString::fromUtf8(type);
  }
  // Writes past the editor, straight into the store, so neither the editor's fields nor
  // st.NameNabor change.
  void storeSet(const QString &name, const QTime &period, const QString &key, const QStringList &params)
  {
    ASSERT_EQ(ParameterSetStore(fb).saveNew(name, period, key, params), ParameterSetStore::SaveResult::Saved);
  }
  QStringList paramsOf(const QString &name) { return ParameterSetStore(fb).parametersOf(name); }
  // A query without a value counts as 0.
  int count(const QString &sql) { return common::GetQueryAloneFieldValue(fb, sql, {}, 0).toInt(); }
  // Takes the list's row number from 1 and turns it into the table's row from 0. It just moves the
  // selection; the page's click handler has to be called separately.
  void click(common::TValueListEditor *l, int row) { l->setCurrentCell(row - 1, 0); }

  ReaderState st;
  bool qs = false;
  PauseClock clock;
  ParameterSetHost host;
  QString setFile;
  std::unique_ptr<TFrameDevicesClusterOptionsMMS> editor;
  std::unique_ptr<TFrameEditingDevicesOptionsMMS> page;
  testsupport::ModalDriver modal;
};

}  // namespace

// A set of 99 parameters takes no more; "Добавить всё" still copies the whole catalogue.
TEST_F(ParameterSetsTest, AddingStopsAtTheLimit)
{
  device(true, "MMS", "QSonic");
  page->btnCreateMMSSetOfParametersClick();
  ASSERT_EQ(editor->vledMMSReadyToOrderParameterList->RowCount(), 117);
  page->btnCreateMMSSetOfParametersClick();  // a second build gives the same list
  ASSERT_EQ(editor->vledMMSReadyToOrderParameterList->RowCount(), 117);
  // The selection stays on one row, so the 99 clicks add the same entry 99 times: the limit counts
  // entries, and duplicates are accepted.
  click(editor->vledMMSReadyToOrderParameterList, 1);
  for (int i = 0; i < 99; ++i)
    editor->btnAddParameterClick();
  EXPECT_EQ(editor->userParameters().size(), 99);
  EXPECT_TRUE(modal.boxes.isEmpty());
  // The hundredth click leaves the list at 99 and shows the warning.
  editor->btnAddParameterClick();
  EXPECT_EQ(editor->userParameters().size(), 99);
  EXPECT_EQ(modal.boxes.value(0), "Предупреждение|Максимальное количество параметров добавление больше не возможно!");
  // Copying the catalogue replaces the 99 entries instead of appending to them, and its 117
  // entries go beyond the limit for single additions.
  editor->btnAddAllParametersClick();
  EXPECT_EQ(editor->userParameters(), BuildParameterCatalogue(host.selection()));
  EXPECT_TRUE(editor->btnSaveMMSUserPrmListTo->isEnabled());
}

// The save refuses an empty set, an empty name and a name used by a set of any protocol.
TEST_F(ParameterSetsTest, SaveRefusals)
{
  // Stored under another protocol than the device chosen next, so the refusal of its name shows
  // that names are unique across protocols.
  storeSet("Давления", QTime(8, 0), "Lis200", {"Системный статус (1:100)"});
  device(true, "MMS", "QSonic");
  editor->lbl3->setText("Доступные параметры MMS");
  page->btnCreateMMSSetOfParametersClick();
  // Each of the three saves has one thing wrong: first a name without parameters, then a parameter
  // without a name, then both present but the name taken.
  editor->edtNameNabor->setText("Новый");
  editor->btnSaveMMSUserPrmListToClick();
  editor->setUserParameters({"серийный номер(0)"});
  editor->edtNameNabor->clear();
  editor->btnSaveMMSUserPrmListToClick();
  // The blanks around the name must not make it a new one: it is refused just like "Давления".
  editor->edtNameNabor->setText(" Давления ");
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_EQ(modal.boxes, QStringList({"Предупреждение|Введите хотя бы один параметр набора!",
                                      "Предупреждение|Введите название набора параметров!",
                                      "Предупреждение|Название набора параметров уже используется! Переименуйте "
                                      "набор параметров!"}));
  // The one set stored at the start is still the whole content of both tables, so the refused
  // saves wrote nothing.
  EXPECT_EQ(count("select count(*) from GROUP_PARAM_NAME"), 1);
  EXPECT_EQ(count("select count(*) from GROUP_PARAM"), 1);

  // The parameter entered before the refusals is still in the editor, so a free name is enough for
  // the save to go through.
  editor->edtNameNabor->setText("Счётчики");
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_EQ(ParameterSetStore(fb).namesOf("MMS"), QStringList{"Счётчики"});
  EXPECT_EQ(paramsOf("Счётчики"), QStringList{"серийный номер(0)"});
  EXPECT_EQ(keysOf(editor->vledMMSSetOfParameters), QStringList{"Счётчики"});
  // The saved set becomes the current one, and the save button goes off until there is something
  // new to store.
  EXPECT_EQ(st.NameNabor, "Счётчики");
  EXPECT_FALSE(editor->btnSaveMMSUserPrmListTo->isEnabled());
  EXPECT_EQ(editor->edtTimeReadout->time(), QTime(10, 0));
}

// Editing: a rename with a time change stores both; the time loaded with the set is no change; a rename to a
// used name is refused; a failing statement leaves the set as it was.
TEST_F(ParameterSetsTest, EditingAStoredSet)
{
  storeSet("Первый", QTime(8, 0), "MMS", {"qline(54)", "qlineabs(55)"});
  storeSet("Второй", QTime(9, 0), "MMS", {"Статус(117)"});
  device(true, "MMS", "QSonic");
  // The editor finds the set to load by this name.
  st.NameNabor = "Первый";
  editor->btnEditSetOfParametersClick();
  EXPECT_EQ(editor->userParameters(), QStringList({"qline(54)", "qlineabs(55)"}));
  EXPECT_EQ(editor->edtTimeReadout->time(), QTime(8, 0));
  // Loading puts 08:00 into the time field, which must not count as a change by the user.
  EXPECT_FALSE(editor->ChangeTimeSave);
  // The stored time changes meanwhile; a save without a change of the user keeps it.
  common::ExecIBQueryInTransaction(fb, "update GROUP_PARAM_NAME set PERIOD = '07:00' where ID = :p1",
                                   QVariantList{*ParameterSetStore(fb).idOf("Первый")});
  // The field still holds 08:00 while the database now says 07:00. Since the user changed the
  // parameters alone, the save must leave 07:00 in place.
  editor->setUserParameters({"Давление(109)"});
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_EQ(ParameterSetStore(fb).periodOf("Первый"), QTime(7, 0));
  EXPECT_EQ(paramsOf("Первый"), QStringList{"Давление(109)"});

  // A save ends the editing, so the set is named and loaded again before the next attempt.
  st.NameNabor = "Первый";
  editor->btnEditSetOfParametersClick();
  editor->edtNameNabor->setText("Второй");
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_EQ(modal.boxes.value(0),
            "Предупреждение|Название набора параметров уже используется! Переименуйте набор параметров!");
  EXPECT_EQ(paramsOf("Второй"), QStringList{"Статус(117)"});

  // New name, new time and a first parameter that fits, then one that does not. The failure at the
  // last step must undo the steps before it: the old name and its parameter stay, and "Третий"
  // does not exist. The second box is the report of this failure, the first being the refusal
  // above.
  editor->edtNameNabor->setText("Третий");
  editor->edtTimeReadout->setTime(QTime(11, 30));
  editor->setUserParameters({"Давление(109)", QString(120, u'x')});  // too long for its column
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_EQ(modal.boxes.size(), 2);
  EXPECT_EQ(paramsOf("Первый"), QStringList{"Давление(109)"});
  EXPECT_FALSE(ParameterSetStore(fb).idOf("Третий"));

  // The name, the time and the editing state survive the failure, so replacing the list is enough
  // to try again. The rename then moves the set: "Первый" is gone and "Третий" has 11:30.
  editor->setUserParameters({"Температура(110)", "Плотность(111)"});
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_FALSE(ParameterSetStore(fb).idOf("Первый"));
  EXPECT_EQ(ParameterSetStore(fb).periodOf("Третий"), QTime(11, 30));
  EXPECT_EQ(paramsOf("Третий"), QStringList({"Температура(110)", "Плотность(111)"}));
  EXPECT_FALSE(editor->ForEdit);
}

// Keys of new sets by protocol and model as the save stores them.
TEST_F(ParameterSetsTest, NewSetKeys)
{
  struct Case {
    bool qs;
    const char *protocol, *type, *caption, *key;
  } cases[] = {{true, "Modbus", "QSonic", "Доступные параметры Modbus Qsonic", "ModbusQS"},
               {false, "Lis200", "EK290", "Доступные параметры Lis200 EK290", "Lis200EK290"},
               {true, "MMS", "FC1", "Доступные параметры MMS", "MMS"}};
  // Numbers the names, "Набор 1" to "Набор 3", because a name already stored would be refused
  // whatever its protocol.
  int n = 0;
  for (const Case &c : cases) {
    device(c.qs, c.protocol, c.type);
    // The key of a new set depends on the caption as well as on protocol and type, so the label
    // gets the text that goes with the device.
    editor->lbl3->setText(QString::fromUtf8(c.caption));
    editor->setUserParameters({"x(1)"});
    const QString name = QStringLiteral("Набор %1").arg(++n);
    editor->edtNameNabor->setText(name);
    editor->btnSaveMMSUserPrmListToClick();
    // Read straight from the table, to check what was stored and not what the editor shows; trim()
    // drops padding blanks from the column.
    EXPECT_EQ(common::GetQueryAloneFieldValue(fb, "select trim(PARAMPROTOCOL) from GROUP_PARAM_NAME where NAME = :p1",
                                              name, QVariant())
                  .toString(),
              QString::fromUtf8(c.key));
  }
}

// "Набор из файла": lines up to the first empty one, a 300 ms pause before the first and after each.
TEST_F(ParameterSetsTest, SetFromTextFile)
{
  setFile = tempPath("set.txt");
  // The third line is empty, so reading stops there and "Плотность(111)" is not taken.
  writeFile(setFile, "Давление(109)\r\nТемпература(110)\r\n\r\nПлотность(111)\r\n");
  editor->btnLoadSetFromFileClick();
  EXPECT_EQ(editor->userParameters(), QStringList({"Давление(109)", "Температура(110)"}));
  // Two lines read give three pauses: one before the first line and one after each, 900 ms in all
  // on the fake clock.
  EXPECT_EQ(clock.waits, QList<qint64>({300, 300, 300}));
  EXPECT_EQ(editor->btnLoadSetFromFile->text(), "Набор из файла");
  EXPECT_TRUE(editor->btnSaveMMSUserPrmListTo->isEnabled());
}

// The page's lists: section lines in file order (a value with "=" whole), virtual archives in stored order,
// deletions.
TEST_F(ParameterSetsTest, PageListsAndDeletions)
{
  device(true, "MMS", "QSonic");
  // A section's name ends in its protocol key, which is how the page picks its sections: shown for
  // MMS, it leaves out "ГModbusQS". In "Param2=a=b(1)" the first "=" ends the key and the rest is
  // the value.
  writeFile(NaborParamPath(host.programFolder),
            "[АMMS]\r\nParam1=qline(54)\r\nParam2=a=b(1)\r\n[БMMS]\r\nParam1=Статус(117)\r\n[ВMMS]\r\nParam1=x(1)\r\n"
            "[ГModbusQS]\r\nParam1=y(2)\r\n");
  storeSet("Вирт", QTime(6, 0), "MMS", {"Статус(117)", "qline(54)", "Давление(109)"});
  // The editor would refuse a set without parameters, but the store takes it, and the page must
  // list it too.
  storeSet("Пустой", QTime(6, 0), "MMS", {});
  page->ShowParameterSetPage("MMS", QStringLiteral("QSonic № 1"));
  EXPECT_EQ(keysOf(page->vledMMSSetOfParameters), QStringList({"АMMS", "БMMS", "ВMMS"}));
  EXPECT_EQ(keysOf(page->vledMMSVirtualArchives), QStringList({"Вирт", "Пустой"}));
  EXPECT_EQ(page->btnMMSParametersOfGasMeter->text(), "QSonic № 1");

  click(page->vledMMSSetOfParameters, 1);
  page->vledMMSSetOfParametersClick();
  EXPECT_EQ(keysOf(page->vledMMSSetParameterList), QStringList({"qline(54)", "a=b(1)"}));
  EXPECT_EQ(editor->edtNameNabor->text(), "АMMS");
  // Two parameters were shown before and three now: the list has to grow and take the archive's
  // own order, not that of the catalogue.
  click(page->vledMMSVirtualArchives, 1);
  page->vledMMSVirtualArchivesClick();
  EXPECT_EQ(keysOf(page->vledMMSSetParameterList), QStringList({"Статус(117)", "qline(54)", "Давление(109)"}));
  EXPECT_EQ(st.NameNabor, "Вирт");

  // The section in the middle goes, the next one moves up, and a blank row stays at the end, so
  // the list keeps its three rows.
  click(page->vledMMSSetOfParameters, 2);
  page->btnMMSDeleteSetOfParametersClick();
  EXPECT_EQ(keysOf(page->vledMMSSetOfParameters), QStringList({"АMMS", "ВMMS", ""}));
  // The deleted section reads as empty while its neighbour in the file keeps its parameter.
  EXPECT_EQ(NaborSectionParameters(NaborParamPath(host.programFolder), "БMMS"), QStringList());
  EXPECT_EQ(NaborSectionParameters(NaborParamPath(host.programFolder), "ВMMS"), QStringList{"x(1)"});

  // Deleting the set without parameters leaves one name and the three parameters of "Вирт".
  click(page->vledMMSVirtualArchives, 2);
  page->btnDeleteMMSVirtualArchivesClick();
  EXPECT_EQ(keysOf(page->vledMMSVirtualArchives), QStringList({"Вирт", ""}));
  EXPECT_EQ(count("select count(*) from GROUP_PARAM_NAME"), 1);
  EXPECT_EQ(count("select count(*) from GROUP_PARAM"), 3);
  // With the last set its three parameter rows go as well; none may stay behind without a name.
  click(page->vledMMSVirtualArchives, 1);
  page->btnDeleteMMSVirtualArchivesClick();
  EXPECT_EQ(count("select count(*) from GROUP_PARAM"), 0);
}

// A set chosen on the MMS read-out page shows its parameters in this page's list (nothing of a longer set
// stays) and its name on the results view; an empty name clears the list.
TEST_F(ParameterSetsTest, ASetChosenOnTheMmsPageIsShownHere)
{
  device(true, "MMS", "QSonic");
  writeFile(NaborParamPath(host.programFolder),
            "[АMMS]\r\nParam1=qline(54)\r\nParam2=Статус(117)\r\n[БMMS]\r\nParam1=x(1)\r\n");
  // Three parameters, more than either ini section has, and chosen first so that the page's list
  // has rows which the shorter sets must blank.
  storeSet("Вирт", QTime(6, 0), "MMS", {"Статус(117)", "qline(54)", "Давление(109)"});
  page->ShowParameterSetPage("MMS", std::nullopt);
  click(page->vledMMSVirtualArchives, 1);
  page->vledMMSVirtualArchivesClick();

  // The read-out page works on the same state, database and folder as the editing page, and
  // reaches that page through setPage.
  MmsReadoutHost mmsHost;
  mmsHost.state = &st;
  mmsHost.boolQS = &qs;
  mmsHost.db = &fb;
  mmsHost.programFolder = host.programFolder;
  mmsHost.setPage = page.get();
  QStringList titles;
  mmsHost.resultsTitle = [&titles](const QString &t) { titles << t; };
  TFrameMMSReadout mms(mmsHost, nullptr);
  // The blank third row is like the one a deletion leaves in a list.
  mms.fillSetList({"АMMS", "БMMS", ""});
  // The expected lists keep three rows throughout: "БMMS" has one parameter and two blanks, "АMMS"
  // has two and one blank, and the blank row gives three blanks.
  const struct {
    int row;
    const char *name;
    QStringList shown;
  } choices[] = {{2, "БMMS", {"x(1)", "", ""}}, {1, "АMMS", {"qline(54)", "Статус(117)", ""}}, {3, "", {"", "", ""}}};
  for (const auto &c : choices) {
    SCOPED_TRACE(c.row);
    mms.vledMMSReadyToOrderListPrm->setCurrentCell(c.row - 1, 0);
    mms.vledMMSReadyToOrderListPrmClick();
    EXPECT_EQ(keysOf(page->vledMMSSetParameterList), c.shown);
    // Titles pile up over the loop, so the last one belongs to the current choice.
    EXPECT_EQ(titles.value(titles.size() - 1), c.name);
    // value(0) gives an empty string for an empty list too, so the blank choice may either clear
    // the list or hold a blank.
    EXPECT_EQ(mms.ListParamMMS.value(0), c.shown.value(0));
  }
  EXPECT_EQ(st.NameNabor, "");
}

// The read-out pages' lists follow the protocol; other protocols or a missing NaborParam.ini change nothing.
TEST_F(ParameterSetsTest, ReadoutPagesRefresh)
{
  // Two pages with different protocols, to see that a refresh reaches the one that matches the
  // device and leaves the other as it was.
  FakeSetListPage mms("MMS"), lis("Lis200");
  page->RegisterSetListPage(&mms);
  page->RegisterSetListPage(&lis);
  storeSet("Вирт", QTime(6, 0), "MMS", {"Статус(117)"});
  const QString ini = NaborParamPath(host.programFolder);
  device(true, "MMS", "QSonic");
  // The ini file does not exist yet, so the refresh must leave the lists untouched.
  page->GetNumberOfSections(ini);
  EXPECT_EQ(mms.sets, QStringList{"untouched"});
  writeFile(ini, "[АMMS]\r\nParam1=x(1)\r\n[БLis200]\r\nParam1=y(2)\r\n");
  // The file is there now, but no page goes with this protocol: the result is -1 and nothing is
  // filled.
  device(false, "Ririzi", "X");
  EXPECT_EQ(page->GetNumberOfSections(ini), -1);
  EXPECT_EQ(mms.sets, QStringList{"untouched"});
  device(true, "MMS", "QSonic");
  page->GetNumberOfSections(ini);
  // A read-out page gets the sections of the file unfiltered, "БLis200" included, while the
  // archives come from the database by protocol.
  EXPECT_EQ(mms.sets, QStringList({"АMMS", "БLis200"}));
  EXPECT_EQ(mms.archives, QStringList{"Вирт"});
  EXPECT_EQ(lis.sets, QStringList{"untouched"});
  // The fakes are locals and end with the test, before TearDown destroys the page that was given
  // their addresses.
  page->UnregisterSetListPage(&mms);
  page->UnregisterSetListPage(&lis);
}

// "Изменить" of both groups: the page's list into the editor; a virtual archive brings its time (00:00:00 for
// a missing one) and is saved as the existing set.
TEST_F(ParameterSetsTest, EditFromThePage)
{
  device(false, "Modbus", "EK280");
  // Three parameters first, one in the set edited after it, so leftovers of the first edit would
  // show in the editor.
  storeSet("Длинный", QTime(5, 0), "ModbusEK", {"Рабочий объём (801)", "Энергия (809)", "Давление (337)"});
  storeSet("Короткий", QTime(6, 15), "ModbusEK", {"Рабочий объём (801)"});
  page->ShowParameterSetPage("ModbusEK", std::nullopt);
  click(page->vledMMSVirtualArchives, 1);
  page->vledMMSVirtualArchivesClick();
  page->btnEditMMSVirtualArchivesClick();
  click(page->vledMMSVirtualArchives, 2);
  page->vledMMSVirtualArchivesClick();
  page->btnEditMMSVirtualArchivesClick();
  EXPECT_EQ(editor->userParameters(), QStringList{"Рабочий объём (801)"});
  EXPECT_EQ(editor->edtTimeReadout->time(), QTime(6, 15));
  // Editing uses the other builder, whose entry for address 801 has the extra word "Общий".
  EXPECT_TRUE(BuildEditCatalogue(host.selection()).contains("Общий Рабочий объём (801)"));
  EXPECT_EQ(keysOf(editor->vledMMSReadyToOrderParameterList), BuildEditCatalogue(host.selection()));

  // Saved under its own name, which is in use by this very set: no box may appear, and the time
  // stays 06:15.
  editor->setUserParameters({"Рабочий объём (801)", "Энергия (809)"});
  editor->btnSaveMMSUserPrmListToClick();
  EXPECT_TRUE(modal.boxes.isEmpty()) << modal.boxes.join('\n').toStdString();
  EXPECT_EQ(paramsOf("Короткий"), QStringList({"Рабочий объём (801)", "Энергия (809)"}));
  EXPECT_EQ(ParameterSetStore(fb).periodOf("Короткий"), QTime(6, 15));

  // No stored set has this name, so there is no time to load, and the 06:15 of the set before must
  // not stay in the field.
  st.NameNabor = "Нет такого";
  page->btnEditMMSVirtualArchivesClick();
  EXPECT_EQ(editor->edtTimeReadout->time(), QTime(0, 0));

  // Creating after editing starts afresh: no parameters, no name, no editing state, and the plain
  // catalogue again, with entry 22 lacking the word "Общий".
  page->btnCreateMMSVirtualArchivesClick();
  EXPECT_TRUE(editor->userParameters().isEmpty());
  EXPECT_TRUE(editor->edtNameNabor->text().isEmpty());
  EXPECT_FALSE(editor->ForEdit);
  EXPECT_EQ(keysOf(editor->vledMMSReadyToOrderParameterList).value(22), "Рабочий объём (801)");
}

// The editor's lists give the names the room: a name wider than its column ends in an ellipsis with its
// number kept (the whole name in its hint), a column that holds nothing stays narrow, nothing scrolls sideways.
TEST_F(ParameterSetsTest, TheEditorsListsGiveTheNamesTheRoom)
{
  device(true, "MMS", "QSonic");
  page->btnCreateMMSSetOfParametersClick();
  const QString longest = QStringLiteral("Требуется усиление для полученных импульсов для преобразователя пути 1A(15)");
  editor->setUserParameters({QStringLiteral("qline(54)"), longest});
  storeSet("Суточный", QTime(6, 0), "MMS", {"Давление(109)"});
  editor->fillStoredSets("MMS");
  // The widths depend on the window's size, so it is fixed here, and the checks wait until the
  // window is on screen and laid out.
  editor->resize(1024, 664);
  editor->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get(), 30000));
  for (common::TValueListEditor *list :
       {editor->vledMMSReadyToOrderParameterList, editor->vledMMSUserParametersList, editor->vledMMSSetOfParameters}) {
    SCOPED_TRACE(list->objectName().toStdString());
    // An empty list would pass the loop over its names without checking one.
    ASSERT_GE(list->RowCount(), 1);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
    // A missing heading counts as width 0. The limit is the heading plus 24 px but at least 40: a
    // heading of 30 px allows 54, one of 10 px allows 40.
    const int header = list->fontMetrics().horizontalAdvance(list->horizontalHeaderItem(1) ? list->horizontalHeaderItem(1)->text() : QString());
    EXPECT_LE(list->columnWidth(1), std::max(header + 24, 40));
    // The number stands at the end of a name, so the cut has to fall in the middle for "(15)" to
    // stay visible.
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    // Keys() counts rows from 1 and item() from 0, hence r - 1 for the same row.
    for (int r = 1; r <= list->RowCount(); ++r)
      if (list->fontMetrics().horizontalAdvance(list->Keys(r)) > list->columnWidth(0))
        EXPECT_EQ(list->item(r - 1, 0)->toolTip(), list->Keys(r));
  }
}

// The editor with a QSonic-over-MMS catalogue and a set, and the page with both lists, as a person sees them on
// a 1366x768 screen.
TEST(ParameterSetWindows, ScreenshotsUnderXvfb)
{
  // Names the disabled test below as the one to run on a virtual screen. The file names must match
  // what that test saves, which it builds from the frames' object names.
  testsupport::expectShotsUnderXvfb(QStringLiteral("ParameterSetsTest.DISABLED_Screenshots"),
                                    {QStringLiteral("FrameDevicesClusterOptionsMMS.png"),
                                     QStringLiteral("FrameEditingDevicesOptionsMMS.png")},
                                    QStringLiteral("1366x768x24"), testsupport::WindowManager::Openbox);
}

// The DISABLED_ prefix keeps it out of an ordinary run; it needs the variable with the output
// folder and stops at once without it.
TEST_F(ParameterSetsTest, DISABLED_Screenshots)
{
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  ASSERT_FALSE(dir.isEmpty());
  device(true, "MMS", "QSonic");
  editor->lbl3->setText("Доступные параметры MMS");
  page->btnCreateMMSSetOfParametersClick();
  editor->setUserParameters({"серийный номер(0)", "Количество акустических путей(3)", "qline(54)", "Статус(117)"});
  editor->edtNameNabor->setText("Основные");
  storeSet("Суточный", QTime(6, 0), "MMS", {"Давление(109)", "Температура(110)"});
  // The set was stored behind the editor's back, so its list has to be filled again to show it.
  editor->fillStoredSets("MMS");
  writeFile(NaborParamPath(host.programFolder), "[ПутиMMS]\r\nParam1=qline(54)\r\nParam2=qlineabs(55)\r\n");
  page->ShowParameterSetPage("MMS", QStringLiteral(" ООО Газ  QSonic № 1234567 MMS"));
  // Selecting the row and then calling the handler fills the parameter list, so the picture shows
  // the section's two entries.
  click(page->vledMMSSetOfParameters, 1);
  page->vledMMSSetOfParametersClick();
  for (QWidget *w : {static_cast<QWidget *>(editor.get()), static_cast<QWidget *>(page.get())}) {
    w->resize(1024, 664);
    w->show();
    // Gives the frame time to be laid out and drawn before it is grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(w->grab().save(dir + u'/' + w->objectName() + QStringLiteral(".png")));
  }
}
