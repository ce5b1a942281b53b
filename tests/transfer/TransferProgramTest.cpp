// The data transfer program's command line, caption, period menu, search and tree moves, without widgets.

#include "common/ProgramArguments.h"
#include "common/TreeItems.h"
#include "transfer/TransferProgram.h"
#include "transfer/TransportFileSelection.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::transfer;

TEST(TransferProgram, CommandLineSelectsTypePasswordAndAction)
{
    // The variable supplies the password when the second argument does not, as the end of this
    // test shows. A value inherited from the shell would break the rows that expect an empty
    // password.
    qunsetenv(common::kEncwordEnvironment);
    struct Case
    {
        QStringList arguments;
        const char *dbType;
        const char *password;
        const char *action;
        TTransferAction kind;
    };
    // Each row gives the arguments and then the expected type, password, action text and action
    // kind. The action text is kept as typed even when it names no known action, so "Exports"
    // comes back with the kind None.
    const Case cases[] = {
        {{"action\\Export"}, "LocalFB", "", "Export", TTransferAction::Export},
        {{"dbtype\\ServerFB", "encword\\abc=", "action\\MIGRATE"}, "ServerFB", "abc=", "MIGRATE",
         TTransferAction::Migrate},
        {{"dbtype\\LocalFB", "encword\\", "action\\import"}, "LocalFB", "", "import", TTransferAction::Import},
        // Prefixes are exact and bound to their places.
        {{"DBTYPE\\ServerFB", "encword\\x", "Action\\Export"}, "LocalFB", "x", "", TTransferAction::None},
        {{"encword\\x", "dbtype\\ServerFB", "action\\Export"}, "LocalFB", "", "Export", TTransferAction::Export},
        {{"dbtype\\ServerFB", "encword\\x", "action\\Exports"}, "ServerFB", "x", "Exports", TTransferAction::None},
        {{"dbtype\\ServerFB", "encword\\x", "action\\premigration"}, "ServerFB", "x", "premigration",
         TTransferAction::Migrate},
    };
    for (const Case &c : cases) {
        const TTransferArguments a = ParseTransferArguments(c.arguments);
        EXPECT_FALSE(a.none);
        EXPECT_EQ(a.dbType, c.dbType) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(a.encryptedPassword, c.password) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(a.action, c.action) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(a.kind, c.kind) << c.arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(ParseTransferArguments({}).none);
    qputenv(common::kEncwordEnvironment, "fromenv=");
    // The second argument "x" lacks the encword prefix, so the password comes from the
    // environment. In the next check a password given on the command line wins over it.
    EXPECT_EQ(ParseTransferArguments({"dbtype\\ServerFB", "x", "action\\Import"}).encryptedPassword, "fromenv=");
    EXPECT_EQ(ParseTransferArguments({"dbtype\\ServerFB", "encword\\given", "action\\Import"}).encryptedPassword,
              "given");
    qunsetenv(common::kEncwordEnvironment);
}

TEST(TransferProgram, CaptionNamesTheWorkAndTheDatabase)
{
    EXPECT_EQ(TransferCaption(true, false, false, "LocalFB"), "КВОРВЕЛ - Экспорт данных - Локальная БД");
    EXPECT_EQ(TransferCaption(false, true, false, "ServerFB"), "КВОРВЕЛ - Импорт данных - Серверная БД");
    EXPECT_EQ(TransferCaption(false, false, true, "ServerFB"), "КВОРВЕЛ - Миграция данных - Серверная БД");
    EXPECT_EQ(TransferCaption(false, false, false, "Other"), "КВОРВЕЛ - Перенос данных");
}

TEST(TransferProgram, PeriodMenuEndsTomorrow)
{
    // The start is the day before the period's first day and the end is the day after today. For
    // 15 March, "this month" therefore begins on 28 February and ends on 16 March.
    const QDate today(2026, 3, 15);
    const struct
    {
        TDatesMenuItem item;
        QDate start;
    } cases[] = {
        {TDatesMenuItem::AllTime, QDate(2000, 1, 1)},
        {TDatesMenuItem::ThisMonth, QDate(2026, 2, 28)},
        {TDatesMenuItem::ThisAndLastMonth, QDate(2026, 1, 31)},
        {TDatesMenuItem::ThisYear, QDate(2025, 12, 31)},
    };
    for (const auto &c : cases) {
        const TDateRange r = DatesMenuRange(c.item, today);
        EXPECT_EQ(r.start, c.start) << int(c.item);
        EXPECT_EQ(r.end, QDate(2026, 3, 16)) << int(c.item);
    }
    // Last month lies in the previous year here: it begins on 1 December 2025, and one day earlier
    // is 30 November.
    EXPECT_EQ(DatesMenuRange(TDatesMenuItem::ThisAndLastMonth, QDate(2026, 1, 10)).start, QDate(2025, 11, 30));
    EXPECT_TRUE(ExportPeriodValid(today, today));
    EXPECT_FALSE(ExportPeriodValid(today.addDays(1), today));
}

TEST(TransferProgram, SearchWrapsToTheTop)
{
    // In tree order the nodes have the indexes 0 Город, 1 EK270, 2 Котельная and 3 ek290. "EK2"
    // finds 1 and 3, so the search ignores case and looks inside the text.
    common::TreeView tree;
    common::TreeItem *town = tree.add(nullptr, "Город");
    tree.add(town, "EK270 № 11");
    tree.add(town, "Котельная");
    tree.add(nullptr, "ek290 № 12");
    int pos = FindNextNodeIndex(tree, "EK2", -1);
    EXPECT_EQ(pos, 1);
    pos = FindNextNodeIndex(tree, "EK2", pos);
    EXPECT_EQ(pos, 3);
    // The last node was the hit: the next search begins at the top again.
    EXPECT_EQ(FindNextNodeIndex(tree, "EK2", pos), 1);
    // The search starts after node 2 and finds nothing in node 3. It does not wrap from the middle
    // of the tree, so the match at node 2 itself is not reported again.
    EXPECT_EQ(FindNextNodeIndex(tree, "котел", 2), -1);
    EXPECT_EQ(FindNextNodeIndex(tree, "котел", -1), 2);
}

TEST(TransferProgram, MovedNodesBringTheirPathAndEmptiedParentsGo)
{
    common::TreeView source;
    common::TreeItem *town = source.add(nullptr, "Город");
    common::TreeItem *street = source.add(town, "Улица");
    common::TreeItem *b = source.add(street, "EK270 № 2");
    // № 2 is added before № 1 and Area after Город, so the expected list below also proves that
    // the chosen tree is kept sorted.
    common::TreeItem *a = source.add(street, "EK270 № 1");
    common::TreeItem *other = source.add(nullptr, "Area");
    common::TreeItem *c = source.add(other, "EK270 № 3");

    common::TreeView chosen;
    common::TreeItem *copyB = CopyToChosenTree(b, chosen);
    EXPECT_EQ(chosen.selected(), copyB);
    CopyToChosenTree(a, chosen);
    CopyToChosenTree(c, chosen);
    QStringList texts;
    // Each level of depth becomes one leading space, which lets one list of strings check order
    // and nesting together.
    for (common::TreeItem *n : chosen.allNodes())
        texts << QString(n->level(), u' ') + n->text();
    EXPECT_EQ(texts, QStringList({"Area", " EK270 № 3", "Город", " Улица", "  EK270 № 1", "  EK270 № 2"}));

    // Removing one of two devices keeps the street; removing the last one takes street and town too.
    common::TreeItem *first = chosen.allNodes()[4];
    // Index 4 is "EK270 № 1". The call returns the node to go on with, here its neighbour, which
    // is also the selected one, as the next removal relies on.
    EXPECT_EQ(RemoveFromChosenTree(chosen, first)->text(), "EK270 № 2");
    EXPECT_EQ(chosen.count(), 5);
    EXPECT_EQ(RemoveFromChosenTree(chosen, chosen.selected()), nullptr);
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.getFirstNode()->text(), "Area");
}

TEST(TransferProgram, WhichTransportVersionsAreUpgraded)
{
    const struct
    {
        const char *version;
        bool file;    // due on the file page
        bool folder;  // due on the folder page
    } cases[] = {
        {"1.0.0", false, false}, {"5.0.0.3", true, true}, {"4.6.0.0", true, true}, {"5.1.0.0", true, true},
        {"0.5", true, true},     {"1.2.0", true, false},  {"2.0.0", false, false}, {"old", true, true},
        {"?", true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TransportUpgradeDue(c.version, "1.0.0", false), c.file) << c.version;
        EXPECT_EQ(TransportUpgradeDue(c.version, "1.0.0", true), c.folder) << c.version;
    }
    EXPECT_EQ(MajorVersionNumber("12.3"), 12);
    // The major number counts only when a dot follows it, so a bare "12" gives 0, just like text
    // that is no number.
    EXPECT_EQ(MajorVersionNumber("12"), 0);
    EXPECT_EQ(MajorVersionNumber("x.1"), 0);
}
