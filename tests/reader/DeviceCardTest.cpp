/*
 * Tests the device card against a small hand-built tree: which node commands a selection enables,
 * how a device node is found by text, and how the range list turns into read-out settings. The
 * Card fixture holds the state, the card, a tree and named actions; a test changes the state or
 * selects a node, calls the card's update method directly and reads the actions back. Pickers
 * supplies the options page's dates and indexes, so no options frame is needed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>

#include "comm/Settings.h"
#include "common/DateWindows.h"
#include "common/GasTree.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/ReaderEditing.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TreeItem;

namespace {

struct Pickers : TDeviceOptionsPickers {
  common::TValueListEditor connect, user;
  QDateTime arcDate, from, to;
  // The -1 shows that no MMS archive index has been set yet, and 2 is the read mode the card finds
  // on the options page.
  int rg1 = 2, archivaMMS = -1;
  common::TValueListEditor *vledGasMeterConnect() override { return &connect; }
  common::TValueListEditor *vledGasMeterUser() override { return &user; }
  QDateTime dtpArcDate() const override { return arcDate; }
  QDateTime dtpDateTimePickefromRORange() const override { return from; }
  QDateTime dtpDateTimePickertoRORange() const override { return to; }
  int rg1ItemIndex() const override { return rg1; }
  void setRgArchivaMMSIndex(int index) override { archivaMMS = index; }
};

// A main tree: a customer with an EK290 stream 2 and a TC220, a customer named with the number, a service
// folder and a virtual device; the window's actions by name.
struct Card {
  ReaderState st;
  TReaderEditing editing{st, nullptr};
  TFrameLis200ViewDeviceDetails card{editing, nullptr};
  Pickers pickers;
  common::GasTreeView tree;
  TDeviceCardCommands commands;
  QList<QAction *> owned;
  QAction show, remove;
  QStringList errors, panels;
  QList<qint64> virtuals;
  // Nodes of the tree kept for selection and comparison; they are no longer valid once a test
  // clears the tree.
  TreeItem *customer, *ek290, *tc220, *numbered, *folder, *virt;

  Card()
  {
    card.options = &pickers;
    card.commands = &commands;
    commands.tree = &tree;
    commands.ShowPanelDevice = &show;
    commands.DeletePanelDevice = &remove;
    commands.showError = [this](const QString &t) { errors << t; };
    commands.showVirtualDeviceProperties = [this](qint64 id) { virtuals << id; };
    // Takes the panel number from what follows the first six characters of the name and counts
    // from 1, so number 2 gives panels[1]. A name without a number, or one past the list, gives an
    // empty caption.
    commands.panelCaption = [this](const QString &name) {
      const int n = name.mid(6).toInt();
      return n >= 1 && n <= panels.size() ? panels[n - 1] : QString();
    };
    for (const char *name : {"actNodeDelete", "actNodeProperties", "actViewArchives", "actViewMonthCounters",
                             "actViewCustomer", "actNodeSubordinate", "actReportForSample", "actNodeClear",
                             "actToolbarsGraphic", "actNodeDeleteAll"}) {
      auto *a = new QAction(QString::fromLatin1(name));
      owned << a;
      commands.actions.insert(QString::fromLatin1(name), a);
    }
    // Added before the real device, so a search that accepted customers would meet this node
    // first.
    numbered = consumer(nullptr, "Котельная 12345678", "ek");
    customer = consumer(nullptr, "Газпром", "ek");
    ek290 = device(customer, "EK290 № 12345678.2", "EK290", 12345678);
    tc220 = device(customer, "TC220 № 555", "TC220", 555);
    folder = consumer(nullptr, "Неразобранные", "unsorted");
    virt = device(customer, "Виртуальный № 77", "Virtual", 77);
    tree.setTag(-1);
  }
  ~Card() { qDeleteAll(owned); }
  TreeItem *consumer(TreeItem *parent, const char *name, const char *kind)
  {
    auto *c = new common::TGasConsumer(nullptr, nullptr);
    c->Name = QString::fromUtf8(name);
    c->Kind = QString::fromLatin1(kind);
    TreeItem *node = tree.add(parent, c->Name, c);
    // The link runs both ways: the node carries the object and the object knows its node.
    c->SetTreeNode(node);
    return node;
  }
  TreeItem *device(TreeItem *parent, const char *text, const char *type, qint64 number)
  {
    // The owner is taken from the parent node's object, so the parent must be a customer node.
    auto *d = new common::TGasDevice(nullptr, common::GasConsumer(parent));
    d->DevType = QString::fromUtf8(type);
    d->DevNum = number;
    TreeItem *node = tree.add(parent, QString::fromUtf8(text), d);
    d->SetTreeNode(node);
    return node;
  }
  bool on(const char *name) const { return qobject_cast<QAction *>(commands.actions.value(name))->isEnabled(); }
  // Selecting alone is not relied on to refresh the commands, so the update is called explicitly.
  void select(TreeItem *node)
  {
    tree.setSelected(node);
    card.Lis200_UpdateSelectedNodeCommands();
  }
};

}  // namespace

// Node commands for a device, a TC220, a customer, a service folder and a virtual device.
TEST(DeviceCard, NodeCommands)
{
  Card c;
  // At 20 both panel commands stay hidden for a device; at 21, below, they appear.
  c.st.nQS = 20;
  c.select(c.ek290);
  EXPECT_FALSE(c.show.isVisible());
  EXPECT_FALSE(c.remove.isVisible());
  EXPECT_TRUE(c.on("actNodeDelete"));
  EXPECT_TRUE(c.on("actViewMonthCounters"));

  c.st.nQS = 21;
  // The second panel already shows device 12345678, although its caption lacks the node's ".2", so
  // showing is off and removing is on. The TC220 has no panel and gets the reverse.
  c.panels = {"EK280 № 111", "EK290 № 12345678", "x"};
  c.select(c.ek290);
  EXPECT_TRUE(c.show.isVisible());
  EXPECT_FALSE(c.show.isEnabled());
  EXPECT_TRUE(c.remove.isEnabled());

  c.select(c.tc220);
  EXPECT_FALSE(c.on("actViewMonthCounters"));
  EXPECT_TRUE(c.on("actViewArchives"));
  EXPECT_TRUE(c.show.isEnabled());
  EXPECT_FALSE(c.remove.isEnabled());

  c.st.kQS = 5;
  c.select(c.customer);
  EXPECT_FALSE(c.show.isVisible());
  EXPECT_TRUE(c.on("actViewCustomer"));
  EXPECT_FALSE(c.on("actViewArchives"));
  EXPECT_FALSE(c.on("actToolbarsGraphic"));
  EXPECT_TRUE(c.on("actNodeClear"));

  c.select(c.folder);
  EXPECT_FALSE(c.on("actNodeDelete"));
  EXPECT_FALSE(c.on("actNodeProperties"));

  c.select(c.virt);
  EXPECT_FALSE(c.on("actViewArchives"));
  EXPECT_FALSE(c.on("actNodeSubordinate"));
  // Selecting the virtual device was enough to ask for its properties, by its number 77.
  EXPECT_EQ(c.virtuals, QList<qint64>{77});

  // Leaves an empty tree with nothing selected, for which the update must switch commands off
  // without reporting an error.
  c.tree.releaseObjects();
  c.tree.clear();
  c.card.Lis200_UpdateSelectedNodeCommands();
  EXPECT_FALSE(c.on("actNodeDeleteAll"));
  EXPECT_FALSE(c.on("actViewCustomer"));
  EXPECT_TRUE(c.errors.isEmpty());

  // A plain QObject under a command's name cannot be enabled as an action; the failure arrives as
  // text through showError and does not leave the update as an exception.
  QObject notAnAction;
  c.commands.actions.insert("actNodeDeleteAll", &notAnAction);
  c.card.Lis200_UpdateSelectedNodeCommands();
  EXPECT_EQ(c.errors, QStringList{"  TVUchetChange error: SetCommandsEnabled: Недопустимый параметр!"});
}

// The search returns device nodes only; a customer named with the number is skipped.
TEST(DeviceCard, TreeItemSearch)
{
  Card c;
  EXPECT_EQ(TFrameLis200ViewDeviceDetails::TreeItemSearch(&c.tree, "12345678"), c.ek290);
  EXPECT_EQ(TFrameLis200ViewDeviceDetails::TreeItemSearch(&c.tree, "Котельная"), nullptr);
  EXPECT_EQ(TFrameLis200ViewDeviceDetails::TreeItemSearch(&c.tree, ""), nullptr);
  EXPECT_EQ(TFrameLis200ViewDeviceDetails::TreeItemSearch(nullptr, "555"), nullptr);
}

// Range modes: read-out settings for LIS-200 devices, the MMS archive choice for QSonic and FC1 panels.
TEST(DeviceCard, RangeModes)
{
  Card c;
  comm::TSettings &s = c.editing.ownSettings;
  // Keeps the default locale for the end of the block. Russian writes a decimal comma, so the
  // expected "45000.5" shows that the day numbers are written with a point whatever the locale.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Russian));
  // Day numbers with the time as a fraction: 45000.5 is noon of day 45000, and 45010.25 is six in
  // the morning.
  c.pickers.arcDate = common::DateTimeOfValue(45000.5);
  c.pickers.from = common::DateTimeOfValue(44990);
  c.pickers.to = common::DateTimeOfValue(45010.25);
  // Changes the index and then calls the handler, which stores the settings.
  const auto choose = [&](int index) {
    c.card.cbb1->setCurrentIndex(index);
    c.card.cbb1Change();
  };
  choose(0);
  EXPECT_EQ(s.mst_RORange, "RO:5");
  choose(1);
  EXPECT_EQ(s.mst_RORange, "MO:1");
  choose(2);
  EXPECT_EQ(s.mst_RORange, "TO:45000.5");
  EXPECT_EQ(s.mst_RORangeStatic, "TO:45000.5");
  choose(3);
  // In this mode mst_fromRORange carries the archive date, while mst_RORange carries the start
  // picker's 44990.
  EXPECT_EQ(s.mst_fromRORange, "TA:45000.5");
  EXPECT_EQ(s.mst_RORange, "TA:44990");
  EXPECT_EQ(s.mst_toRORange, "TA:45010.25");
  // The value equals the pickers' rg1, 2, and not the list index 3 chosen last.
  EXPECT_EQ(s.min_CallReadFileTO, 2);
  QLocale::setDefault(saved);

  c.st.nameQS = "FC1 № 4711";
  c.card.cbb1->clear();
  c.card.cbb1->addItems({"Автоматически", "Последние записи", "Записи между датами"});
  // A known value that must survive: for an FC1 caption the choice goes to the MMS archive index
  // and leaves the LIS-200 range alone.
  s.mst_RORange = "MO:1";
  choose(2);
  EXPECT_EQ(c.pickers.archivaMMS, 2);
  EXPECT_EQ(s.mst_RORange, "MO:1");
}
