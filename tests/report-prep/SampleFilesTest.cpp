/*
 * Checks how sample files are written, read, turned into an SQL condition and loaded into a tree.
 * A sample is a list of records whose first one is a comment and whose others name devices as
 * "number" or "number.flow". Writing and reading are tested on files in a temporary folder, the
 * condition on plain entry lists, and loading on a small customer tree that serves as the source
 * for the copied nodes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/Win1251.h"
#include "report-prep/SampleFiles.h"

using namespace quorvel::common;
using namespace quorvel::report_prep;

namespace {

// A file that cannot be opened reads as empty, so it looks the same as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves just this helper; the calling test goes on after a
// failure.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A customer tree: "Город" > "Склад" > devices, and a second "Склад" under "Село".
struct SourceTree
{
    // Declared first because the node members below call tree.add in their initializers, which run
    // in the order of declaration; a parent likewise has to come before its children.
    GasTreeView tree;
    TreeItem *addDevice(TreeItem *parent, qint64 num, int flow, const QString &type)
    {
        auto *d = new TGasDevice(nullptr, nullptr);
        d->DevNum = num;
        d->FlowNum = qint16(flow);
        d->DevType = type;
        // An EK290 caption carries the flow, as in "EK290 № 23456789.2"; other types show the
        // number alone.
        const QString caption = type + QStringLiteral(" № ") + (type == u"EK290" ? QStringLiteral("%1.%2").arg(num).arg(flow) : QString::number(num));
        TreeItem *n = tree.add(parent, caption, d);
        // Links both ways: the node holds the device as its data, and the device knows its node.
        d->SetTreeNode(n);
        return n;
    }
    TreeItem *city = tree.add(nullptr, QStringLiteral("Город"));
    TreeItem *store1 = tree.add(city, QStringLiteral("Склад"));
    TreeItem *village = tree.add(nullptr, QStringLiteral("Село"));
    TreeItem *store2 = tree.add(village, QStringLiteral("Склад"));
};

QStringList dump(const TreeView &tree)
{
    QStringList out;
    for (TreeItem *n : tree.allNodes())
        out << QString(n->level() * 2, u' ') + n->text();
    return out;
}

}  // namespace

TEST(SampleFile, SavingKeepsTheOldestBackupAndReadsBack)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A.xek"));
    EXPECT_EQ(SampleBackupFileName(a), dir.filePath(QStringLiteral("A.~xek")));
    WriteSampleRecords(a, {{QStringLiteral("первая"), {}}, {QStringLiteral("111"), QStringLiteral("EK260")}});
    const QByteArray first = readAll(a);
    // The second save moves the first content to A.~xek; the third finds that backup and leaves it
    // alone.
    WriteSampleRecords(a, {{QStringLiteral("вторая"), {}}});
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("A.~xek"))), first);
    WriteSampleRecords(a, {{QStringLiteral("третья"), {}}, {QStringLiteral("23456789.2"), QStringLiteral("EK290")}});
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("A.~xek"))), first);  // the older backup stays
    EXPECT_EQ(GetSampleFirstDevNum(a), QStringLiteral("третья"));
    // The device list starts after the comment record, which GetSampleFirstDevNum returns.
    EXPECT_EQ(GetSampleDevNumList(a), QStringList{QStringLiteral("23456789.2")});
    const QString text = QString::fromUtf8(readAll(a));
    EXPECT_TRUE(text.contains(QStringLiteral("<FIELD attrname=\"DevNum\" fieldtype=\"string\" WIDTH=\"128\"/>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<FIELD attrname=\"DevTyp\" fieldtype=\"string\" WIDTH=\"10\"/>")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no temporary file left behind
}

TEST(SampleFile, AFailingSaveGivesUpWithAnError)
{
    QTemporaryDir dir;
    // The folder does not exist, and saving does not create it.
    EXPECT_THROW(WriteSampleRecords(dir.filePath(QStringLiteral("missing/A.xek")), {{QStringLiteral("x"), {}}}),
                 SampleFileError);
}

TEST(SampleFile, ReadsWhatOtherProducersWrite)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList devNums;  // comment first
    };
    // The declaration names windows-1251, so the comment has to be in that encoding too; the rest
    // of the packet is plain ASCII.
    const QByteArray cp1251 = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\r\n"
                                         "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                                         "<FIELD attrname=\"DevNum\" fieldtype=\"string\" WIDTH=\"128\"/>"
                                         "<FIELD attrname=\"DevTyp\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS>"
                                         "<PARAMS CHANGE_LOG=\"1 0 4\"/></METADATA><ROWDATA><ROW DevNum=\"")
                              + toWin1251(u"Котельные") + QByteArray("\"/><ROW DevNum=\"12345678\" DevTyp=\"EK260\"/>"
                                                                    "</ROWDATA></DATAPACKET>");
    // In the second packet the references decode to "Ко&". Of the rows with a state, the one with
    // 4 is read, the one with 2 is dropped, and the one with 8 takes the place of the row before
    // it, so "3" followed by "3.2" gives "3.2".
    const Case cases[] = {
        {"cp1251", cp1251, {QStringLiteral("Котельные"), QStringLiteral("12345678")}},
        {"utf8 with references and change log",
         QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS/>"
                    "<PARAMS/></METADATA><ROWDATA><ROW DevNum=\"&#1050;&#x43E;&amp;\" DevTyp=\"\"/>"
                    "<ROW RowState=\"4\" DevNum=\"1\"/><ROW RowState=\"2\" DevNum=\"2\"/>"
                    "<ROW RowState=\"4\" DevNum=\"3\" DevTyp=\"EK290\"/><ROW RowState=\"8\" DevNum=\"3.2\"/>"
                    "</ROWDATA></DATAPACKET>"),
         {QStringLiteral("Ко&"), QStringLiteral("1"), QStringLiteral("3.2")}},
        {"no declaration, empty packet", QByteArray("<DATAPACKET><ROWDATA/></DATAPACKET>"), {}},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xek"));
        writeAll(path, c.bytes);
        QStringList got;
        for (const auto &r : ReadSampleRecords(path))
            got << r.DevNum;
        EXPECT_EQ(got, c.devNums) << c.name;
    }
    // In turn: an unclosed ROW, a different root element, an empty file, an encoding that is not
    // accepted, and a reference to an undefined entity.
    for (const QByteArray &bad : {QByteArray("<DATAPACKET><ROWDATA><ROW DevNum=\"1\"></DATAPACKET>"),
                                  QByteArray("<?xml version=\"1.0\"?><other/>"), QByteArray(),
                                  QByteArray("<?xml version=\"1.0\" encoding=\"koi8-r\"?><DATAPACKET/>"),
                                  QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><DATAPACKET><ROWDATA><ROW DevNum=\"&b;\"/>"
                                             "</ROWDATA></DATAPACKET>")}) {
        const QString path = dir.filePath(QStringLiteral("bad.xek"));
        writeAll(path, bad);
        // The error has to come through GetSampleSQLFilter as well, so that an unreadable sample
        // is not mistaken for an empty one, which has a condition of its own.
        EXPECT_THROW(GetSampleSQLFilter(path), SampleFileError) << bad.constData();
    }
    EXPECT_THROW(GetSampleDevNumList(dir.filePath(QStringLiteral("none.xek"))), SampleFileError);
}

TEST(SampleFile, SqlConditionComesFromParsedNumbersOnly)
{
    struct Case {
        QStringList entries;
        QString condition;
    };
    // A number without a dot means flow 1. In the second list a number that overflows, a missing
    // or non-numeric flow and an empty entry are dropped, while "8.3;drop" yields 8 and 3 and
    // loses its tail. With nothing left the condition is (1=0), which selects no rows; an empty
    // text could not do that.
    const Case cases[] = {
        {{QStringLiteral("12345678"), QStringLiteral("23456789.2")},
         QStringLiteral("(((d.DEVNUM=12345678) and (d.FLOWNUM=1)) OR ((d.DEVNUM=23456789) and (d.FLOWNUM=2)))")},
        {{QStringLiteral("1) OR (1=1"), QStringLiteral("5.x"), QStringLiteral("99999999999999999999"),
          QStringLiteral("7."), QStringLiteral(""), QStringLiteral("8.3;drop")},
         QStringLiteral("(((d.DEVNUM=8) and (d.FLOWNUM=3)))")},
        {{}, QStringLiteral("(1=0)")},
        {{QStringLiteral("abc")}, QStringLiteral("(1=0)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SampleSQLFilter(ParseSampleEntries(c.entries)), c.condition) << c.entries.join(u'|').toStdString();
}

TEST(SampleFile, SaveAndLoadRebuildTheTree)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("S.xek"));
    SourceTree src;
    TreeItem *d1 = src.addDevice(src.store1, 12345678, 1, QStringLiteral("EK260"));
    TreeItem *d2 = src.addDevice(src.store2, 23456789, 2, QStringLiteral("EK290"));
    src.addDevice(src.store2, 34567890, 1, QStringLiteral("EK270"));
    // The folder node src.city is passed along but writes no record, so the file holds the comment
    // and two devices. The EK260 is stored without a flow, the EK290 with one.
    ASSERT_TRUE(SaveSampleFile(path, {src.city, d1, d2}, QStringLiteral("Моя выборка")));
    EXPECT_EQ(GetSampleFirstDevNum(path), QStringLiteral("Моя выборка"));
    EXPECT_EQ(GetSampleDevNumList(path), (QStringList{QStringLiteral("12345678"), QStringLiteral("23456789.2")}));
    // Record 0 is the comment and record 1 the EK260.
    EXPECT_EQ(ReadSampleRecords(path).at(2).DevTyp, QStringLiteral("EK290"));

    TreeView target;
    QStringList messages;
    int loaded = 0;
    // The first hook collects messages as title and text, the second counts completed loads.
    const SampleLoadHooks hooks{[&](const QString &c, const QString &t) { messages << c + u':' + t; }, [&] { ++loaded; }};
    ASSERT_TRUE(LoadSampleFile(path, src.tree, target, hooks));
    // Both "Склад" ancestors share one copy.
    EXPECT_EQ(dump(target), (QStringList{QStringLiteral("Город"), QStringLiteral("  Склад"),
                                          QStringLiteral("    EK260 № 12345678"), QStringLiteral("    EK290 № 23456789.2")}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(loaded, 1);
    // The tree must not be left in its update state after loading, and the copied nodes start
    // collapsed.
    EXPECT_FALSE(target.updating());
    EXPECT_FALSE(target.getFirstNode()->expanded());

    // The EK290 node now shows flow 1: its entry 23456789.2 is not found; the others are kept.
    static_cast<TGasDevice *>(d2->data())->FlowNum = 1;
    ASSERT_TRUE(LoadSampleFile(path, src.tree, target, hooks));
    // Город, Склад and the EK260 remain. The target held four nodes from the first load, so it is
    // emptied before it is filled again.
    EXPECT_EQ(target.count(), 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Открытие файла выборки:") + kSampleMissingDevicesText);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Некоторые корректоры из файла выборки не найдены")));
}

TEST(SampleFile, FirstRecordIsAlwaysTheComment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("S.xek"));
    // The first record looks like a device that does exist in the tree, yet it has to be taken as
    // the comment by both the loader and the SQL condition.
    WriteSampleRecords(path, {{QStringLiteral("12345678"), QStringLiteral("EK260")}, {QStringLiteral("34567890"), {}}});
    SourceTree src;
    src.addDevice(src.store1, 12345678, 1, QStringLiteral("EK260"));
    src.addDevice(src.store1, 34567890, 1, QStringLiteral("EK270"));
    TreeView target;
    ASSERT_TRUE(LoadSampleFile(path, src.tree, target));
    EXPECT_EQ(dump(target).last(), QStringLiteral("    EK270 № 34567890"));
    // Город, Склад and the one device; a node for 12345678 would make it four.
    EXPECT_EQ(target.count(), 3);
    EXPECT_EQ(GetSampleSQLFilter(path), QStringLiteral("(((d.DEVNUM=34567890) and (d.FLOWNUM=1)))"));

    writeAll(path, "not xml");
    target.add(nullptr, QStringLiteral("old"));
    // Loading answers an unreadable file with false instead of an exception, and the target ends
    // up empty, without the old nodes.
    EXPECT_FALSE(LoadSampleFile(path, src.tree, target));
    EXPECT_EQ(target.count(), 0);
    // A null third argument is a caller's mistake and is answered with an assertion, not with a
    // copy.
    EXPECT_THROW(FastCopyNode(src.store1, target, nullptr), AssertionError);
}
