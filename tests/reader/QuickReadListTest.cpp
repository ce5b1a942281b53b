/*
 * Tests how the quick-read list is built from device rows, how its captions are laid out and split
 * again, which picture a caption gets, and how the recent devices are kept in the INI file.
 * Database tests insert customers and devices first, then build the panels and compare them with
 * the counters left in the reader state. Caption widths are given in pixels and measured with a
 * fixed 8 pixels per character, so the expected columns do not depend on a font.
 */
#include <gtest/gtest.h>

#include "QuickReadSupport.h"
#include "reader/QuickReadList.h"
#include "reader/ReaderState.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// A database with a reader state of its own, so the counters checked after a build come from that
// test alone.
struct Build : QuickReadDb {
  std::vector<QuickReadPanel> run()
  {
    // StartProgram is set only for the length of the build, and kQS restarts at 1 so that the
    // first panel is named Qsonic1.
    state.StartProgram = true;
    state.kQS = 1;
    TQuickReadBuild build(db, state, charWidth);
    auto panels = build.Build(rdsIni());
    state.StartProgram = false;
    return panels;
  }
  // `n` devices of one customer, numbers from 100001.
  void devices(int n, const QString &type = QStringLiteral("EK270"))
  {
    customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
    for (int i = 0; i < n; ++i)
      device(100001 + i, type, 10);
  }
  ReaderState state;
};

}  // namespace

TEST(QuickReadBuild, OnePanelPerDeviceAndOnePerEk290)
{
  Build b;
  b.devices(23);
  b.device(200001, QStringLiteral("EK290"), 10, 1);
  b.device(200001, QStringLiteral("EK290"), 10, 2);
  b.device(200002, QStringLiteral("EK290"), 10, 1);
  b.device(200002, QStringLiteral("EK290"), 10, 2);
  const auto panels = b.run();
  // The 23 EK270 rows give 23 panels, while the two EK290 devices have two flow rows each and
  // still give one panel apiece: 23 + 2 = 25.
  ASSERT_EQ(panels.size(), 25u);
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(panels[size_t(i)].name, QStringLiteral("Qsonic%1").arg(i + 1));
  // nQS counts the device rows, 23 + 4 = 27, while kQS is the next free panel number, 26 after 25
  // panels.
  EXPECT_EQ(b.state.nQS, 27);
  EXPECT_EQ(b.state.kQS, 26);
  EXPECT_EQ(b.state.NumberDevice, 200002);
  // Devices without a protocol make the window add the default connection rows.
  EXPECT_TRUE(b.state.bAddProtokolIfNot);
}

TEST(QuickReadBuild, LongListsAreCapped)
{
  {
    Build b;
    b.devices(31);
    // All 31 devices are in the table, but the list stops at 19 panels.
    EXPECT_EQ(b.run().size(), 19u);
  }
  {
    Build b;
    b.devices(89);
    b.device(123456, QStringLiteral("EK280"), 10);
    // The entry must be written before the build reads the file. Of the 90 devices only this
    // stored one gets a panel, and its name still starts from Qsonic1.
    common::IniFile(b.rdsIni()).writeString(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV0"), QStringLiteral("123456"));
    const auto panels = b.run();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].number, 123456);
    EXPECT_EQ(panels[0].name, QStringLiteral("Qsonic1"));
    // The counter ends at 81, short of the 90 rows in the table.
    EXPECT_EQ(b.state.nQS, 81);
  }
}

TEST(QuickReadBuild, CaptionColumnsAndTheirSplit)
{
  Build b;
  b.customer(10, QStringLiteral("ООО  Газ   Сервис"), QStringLiteral("ул.   Ленина, 1"));
  b.customer(11, QStringLiteral("Неразобранные"), QString(), QStringLiteral("unsorted"));
  b.device(111111, QStringLiteral("EK280R"), 10);
  b.device(222222, QStringLiteral("TC220"), 11);
  b.connectRow(111111, QStringLiteral("Lis200"));
  const auto panels = b.run();
  ASSERT_EQ(panels.size(), 2u);
  const QString &first = panels[0].caption;
  // Customer 328 px (41 characters) and three blanks, address 236 px (29.5 characters), ...
  EXPECT_TRUE(first.startsWith(QStringLiteral("Потребитель: ООО Газ Сервис"))) << first.toStdString();
  // The type column starts after 41 + 3 characters of customer and 29 + 3 of address, the half
  // character of 29.5 being dropped: position 76.
  const qsizetype typeAt = 44 + 29 + 3;
  // The type is indented inside its column, 7 blanks before EK280 and 8 before TC220. The device
  // stored as EK280R appears here, and in the split below, as EK280.
  EXPECT_EQ(first.mid(typeAt, 12), QStringLiteral("       EK280"));
  EXPECT_EQ(panels[1].caption.mid(typeAt, 13), QStringLiteral("        TC220"));
  EXPECT_TRUE(first.contains(QStringLiteral("№ 111111")));
  EXPECT_EQ(panels[0].protocol, QStringLiteral("Lis200"));

  QString number, type, address, node;
  // The results come back in the order number, type, address, customer. The number keeps its sign,
  // unlike the plain integer of DeviceNumberOfCaption.
  GetDevParamFromPanelCaption(first, number, type, address, node);
  EXPECT_EQ(node, QStringLiteral("ООО Газ Сервис"));
  EXPECT_EQ(address, QStringLiteral("ул. Ленина, 1"));
  EXPECT_EQ(type, QStringLiteral("EK280"));
  EXPECT_EQ(number, QStringLiteral("№ 111111"));
  EXPECT_EQ(DeviceNumberOfCaption(panels[1].caption), 222222);
}

TEST(QuickReadBuild, ManyCustomersAreAllKept)
{
  Build b;
  // More customers than a fixed table of 4001 texts would hold.
  b.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 4100) DO BEGIN "
                        "INSERT INTO Cust (CUSTNUM, PARENTCUST, NAME, KIND) VALUES (1000 + :i, -1, 'c' || :i, 'ek'); "
                        "i = i + 1; END END"));
  // The block numbers its customers 1000 to 5099, so this device belongs to the very last one,
  // c4099; a list cut short would lose its name.
  b.device(300001, QStringLiteral("EK270"), 1000 + 4099);
  const auto panels = b.run();
  EXPECT_EQ(b.state.kEK, 4100);
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_TRUE(panels[0].caption.startsWith(QStringLiteral("Потребитель: c4099"))) << panels[0].caption.toStdString();
}

TEST(QuickReadPictures, ByTypeWithOverrides)
{
  // Where a caption holds two known names one of them wins: BK-G4_TC over EK270 (9), but QSonic
  // over BK-G4_TC (4). A caption with no known name gives -1.
  const struct {
    const char *caption;
    bool doubleClick;
    int index;
  } cases[] = {
      {"Потребитель: x   EK290   № 1", false, 3},  {"QSonic № 1", false, 4},       {"EK280 № 1", false, 2},
      {"BK-G4_TC EK270", false, 9},                {"QSonic BK-G4_TC", false, 4},  {"TC215 № 2", false, 8},
      {"TC215 № 2", true, 8},                      {"BK-G6_TC", true, 10},         {"FC1", false, 5},
      {"ЭK270", true, 13},                         {"nothing", false, -1},
      // A meter names its type in its own case ("QsonicMax", fitted to "QsonicM" in a caption).
      {"Потребитель: Неразобранные   Адрес:   QsonicM   № 10000003   MMS", false, 4},
      {"QsonicPlus № 7", true, 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DevicePictureIndex(QString::fromUtf8(c.caption), c.doubleClick), c.index) << c.caption;
}

TEST(QuickReadDoubleClick, AddsAPanelOnceAndTheOptionsRowOnce)
{
  Build b;
  b.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
  b.device(654321, QStringLiteral("TC220"), 10);
  // The new panel takes its number from kQS, hence Qsonic4. The device has no connection row, and
  // its protocol still comes out as Lis200.
  b.state.kQS = 4;
  auto panel = PanelForDeviceNode(b.db, b.state, QStringLiteral("TC220 № 654321"), {}, b.rdsIni(), charWidth);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->name, QStringLiteral("Qsonic4"));
  EXPECT_EQ(panel->protocol, QStringLiteral("Lis200"));
  EXPECT_EQ(panel->picture, 10);
  EXPECT_TRUE(panel->caption.contains(QStringLiteral("Потребитель: Газ")));
  EXPECT_EQ(b.count(QStringLiteral("select count(*) from Lis200_option where DevNum = 654321 and DevType = 'TC220' "
                                    "and ARCHIV3 = 1 and ARCHIV16 = 1")),
            1);
  // A device that has a panel gets none; a second panel of it would not add a second options row either.
  EXPECT_FALSE(PanelForDeviceNode(b.db, b.state, QStringLiteral("TC220 № 654321"), {panel->caption}, b.rdsIni(), charWidth));
  // The empty caption list makes the device look as if it had no panel, so the whole path runs
  // again and meets the options row it added before.
  ASSERT_TRUE(PanelForDeviceNode(b.db, b.state, QStringLiteral("TC220 № 654321"), {}, b.rdsIni(), charWidth));
  EXPECT_EQ(b.count(QStringLiteral("select count(*) from Lis200_option where DevNum = 654321")), 1);
  // Not a TC or TK: no options row.
  b.device(777777, QStringLiteral("EK270"), 10);
  ASSERT_TRUE(PanelForDeviceNode(b.db, b.state, QStringLiteral("EK270 № 777777"), {}, b.rdsIni(), charWidth));
  EXPECT_EQ(b.count(QStringLiteral("select count(*) from Lis200_option where DevNum = 777777")), 0);
}

TEST(QuickReadStoredList, TheTwentySixthStartsAgainAtZero)
{
  QuickReadDb d;
  // There are 25 places, INDEXDEV0 to INDEXDEV24. The 26th device overwrites 500001 in place 0,
  // and NUMINDEXDEV then points to place 1 as the next to fill.
  for (int i = 1; i <= 26; ++i)
    RecordQuickReadDevice(d.rdsIni(), 500000 + i);
  const common::IniFile ini(d.rdsIni());
  EXPECT_EQ(ini.readString(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV0")), QStringLiteral("500026"));
  EXPECT_EQ(ini.readString(QStringLiteral("DEVICE"), QStringLiteral("INDEXDEV24")), QStringLiteral("500025"));
  EXPECT_EQ(ini.readString(QStringLiteral("DEVICE"), QStringLiteral("NUMINDEXDEV")), QStringLiteral("1"));
}

TEST(QuickReadStoredList, RemovingRenumbersFromZero)
{
  QuickReadDb d;
  for (int i = 0; i < 5; ++i)
    RecordQuickReadDevice(d.rdsIni(), 100 + i);
  // The node text carries a part after the dot, yet the entry removed is 101, the device number
  // alone.
  RemoveQuickReadDevice(d.rdsIni(), NodeDeviceNumber(QStringLiteral("EK290 № 101.2")));
  const common::IniFile ini(d.rdsIni());
  // Four devices and NUMINDEXDEV make five keys, so the freed last place is deleted from the file;
  // reading it gives "0".
  EXPECT_EQ(ini.keyNames(QStringLiteral("DEVICE")).size(), 5);
  EXPECT_EQ(StoredQuickReadDevices(d.rdsIni()).mid(0, 5),
            (QStringList{"100", "102", "103", "104", "0"}));
  EXPECT_EQ(ini.readString(QStringLiteral("DEVICE"), QStringLiteral("NUMINDEXDEV")), QStringLiteral("4"));
}

TEST(QuickReadCaption, ColumnsFitTheirWidth)
{
  EXPECT_EQ(SelLengthCaption(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
  EXPECT_EQ(SelLengthCaption(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef"));
  // 40 pixels hold 5 characters, so "abc" is padded to 5 and three separating blanks follow. In
  // the next case 36 pixels hold 4.5, rounded down to 4, and the text is cut to "abcd".
  EXPECT_EQ(GetColumnOnDevPanelName(QStringLiteral("abc"), 40, charWidth), QStringLiteral("abc  ") + QStringLiteral("   "));
  EXPECT_EQ(GetColumnOnDevPanelName(QStringLiteral("abcdefgh"), 36, charWidth), QStringLiteral("abcd   "));
  // The indent of the type column gives way first.
  EXPECT_EQ(GetColumnOnDevPanelName(QStringLiteral("       QsonicMax"), 96, charWidth), QStringLiteral("   QsonicMax   "));
  // Only runs between words shrink to one blank; the two leading blanks and the trailing one stay.
  EXPECT_EQ(SingleInnerBlanks(QStringLiteral("  a   b  c ")), QStringLiteral("  a b c "));
}
