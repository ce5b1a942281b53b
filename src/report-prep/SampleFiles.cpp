/*
 * Keeps device samples as XML data packets and turns them back into a tree or an SQL condition.
 * ReadSampleRecords is the one way in for loading, for the comment and for the filter; record 0 is
 * the comment, so device entries start at index 1 throughout. Saving takes each entry from the
 * node's caption, while loading matches it against a key built from the device's numbers, so both
 * texts must have the same form. For the filter the entries pass through GetSampleDevNumList,
 * ParseSampleEntries and SampleSQLFilter in that order.
 */
#include "report-prep/SampleFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "common/ClientDataset.h"
#include "common/GasTree.h"
#include "common/Utils.h"
#include "common/Win1251.h"

namespace quorvel::report_prep {

using namespace common;

// The lines are parted by carriage returns, which a window has to turn into line feeds before
// showing the text.
const QString kSampleMissingDevicesText = QStringLiteral(
    "Некоторые корректоры из файла выборки не найдены\rв БД (возможно, были удалены после создания выборки).\r"
    "Программа попытается продолжить работу. Чтобы это \rсообщение больше не появлялось, Вы можете открыть\r"
    "выборку (Свойства) и сохранить её в том же файле.");

namespace {

// The widths are declared in the packet's FIELD elements and also cut the values written, so the
// data cannot be longer than the packet says. A comment of 130 characters loses its last two.
constexpr int kDevNumWidth = 128;
constexpr int kDevTypWidth = 10;

// The packet's text: the encoding of its declaration (Windows-1251 or UTF-8), the declaration removed so
// that the reader takes the decoded text as it is.
QString decodePacket(const QByteArray &bytes)
{
    QByteArray data = bytes;
    // The byte order mark goes first: read as Latin-1 it would be three characters before the
    // declaration, and the pattern anchored at the start would not match.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    static const QRegularExpression enc(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 gives one character per byte, so the ASCII declaration can be searched before the
    // encoding is known. A declaration that does not end within the first 200 bytes counts as
    // absent here.
    const QString head = QString::fromLatin1(data.left(200));
    const auto dm = decl.match(head);
    QString encoding;
    if (dm.hasMatch()) {
        const auto em = enc.match(dm.captured(0));
        if (em.hasMatch())
            encoding = em.captured(1).toLower();
    }
    QString text;
    // Without a declared encoding the bytes decide: those not valid as UTF-8 are taken as
    // Windows-1251. Plain ASCII passes as UTF-8 and reads the same either way. A declared encoding
    // is followed without this test.
    if (encoding == u"windows-1251" || encoding == u"cp1251" || (encoding.isEmpty() && !isValidUtf8(data)))
        text = fromWin1251(data);
    else if (encoding.isEmpty() || encoding == u"utf-8" || encoding == u"utf8")
        text = QString::fromUtf8(data);
    else
        throw SampleFileError(QStringLiteral("Неподдерживаемая кодировка файла выборки: %1").arg(encoding));
    const auto tm = decl.match(text);
    if (tm.hasMatch())
        text.remove(0, tm.capturedLength());
    return text;
}

[[noreturn]] void loadError(const QString &fileName, const QString &why)
{
    throw SampleFileError(QStringLiteral("Ошибка чтения файла выборки \"%1\": %2").arg(fileName, why));
}

}  // namespace

QList<SampleRecord> ReadSampleRecords(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        loadError(fileName, f.errorString());
    QXmlStreamReader xml(decodePacket(f.readAll()));
    QList<SampleRecord> records;
    // A ROW counts only after both elements have opened. A file without DATAPACKET is refused
    // after the loop, while a packet without ROWDATA gives an empty list.
    bool packet = false, rowData = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"DATAPACKET") {
            packet = true;
        } else if (name == u"ROWDATA") {
            rowData = true;
        } else if (name == u"ROW" && packet && rowData) {
            const auto a = xml.attributes();
            // RowState is tested by bits, and a missing or non-numeric value counts as 0, a plain
            // row. So 4 is appended, 8 is merged into the row before, and 10 (8 + 2) is dropped
            // because the deleted bit is tested first.
            const int state = a.hasAttribute(QStringLiteral("RowState")) ? a.value(QStringLiteral("RowState")).toInt() : 0;
            if (state & 2)  // deleted
                continue;
            if ((state & 8) && !records.isEmpty()) {  // modified: the changed values of the row before
                if (a.hasAttribute(QStringLiteral("DevNum")))
                    records.last().DevNum = a.value(QStringLiteral("DevNum")).toString();
                // An attribute that is absent leaves the earlier value: a modified row with DevTyp
                // alone keeps the DevNum read before. An attribute present but empty does
                // overwrite it.
                if (a.hasAttribute(QStringLiteral("DevTyp")))
                    records.last().DevTyp = a.value(QStringLiteral("DevTyp")).toString();
                continue;
            }
            records.append({a.value(QStringLiteral("DevNum")).toString(), a.value(QStringLiteral("DevTyp")).toString()});
        }
    }
    // A parse error also ends the loop, so it has to be asked for here; the records read up to
    // that point are then discarded by the throw.
    if (xml.hasError())
        loadError(fileName, xml.errorString());
    if (!packet)
        loadError(fileName, QStringLiteral("нет пакета данных"));
    return records;
}

QString SampleBackupFileName(const QString &fileName)
{
    const QFileInfo fi(fileName);
    const QString ext = fi.suffix();
    // The dot is cut together with the suffix: "A.xek" has 5 characters, 5 - 3 - 1 leaves "A". A
    // name ending in a dot loses just the dot, and a name without one is kept whole, so "A." and
    // "A" both give "A.~".
    const QString base = ext.isEmpty() && !fileName.endsWith(u'.') ? fileName : fileName.left(fileName.size() - ext.size() - 1);
    return base + QStringLiteral(".~") + ext.left(3);
}

void WriteSampleRecords(const QString &fileName, const QList<SampleRecord> &records, int tries)
{
    // This comes before the new content is written. Where the present file is not moved, the
    // commit below replaces it.
    if (QFileInfo::exists(fileName))
        RenameFileNoReplace(fileName, SampleBackupFileName(fileName));  // an existing backup stays
    QString lastError;
    // At least one attempt is made even for zero or negative `tries`. Each attempt has its own
    // QSaveFile, whose destructor discards the temporary file if it was not committed.
    for (int attempt = 0; attempt < std::max(1, tries); ++attempt) {
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly)) {
            lastError = file.errorString();
            continue;
        }
        QXmlStreamWriter xml(&file);
        xml.writeStartDocument(QStringLiteral("1.0"), true);
        xml.writeStartElement(QStringLiteral("DATAPACKET"));
        xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
        xml.writeStartElement(QStringLiteral("METADATA"));
        xml.writeStartElement(QStringLiteral("FIELDS"));
        for (const auto &[name, width] : {std::pair{QStringLiteral("DevNum"), kDevNumWidth},
                                          std::pair{QStringLiteral("DevTyp"), kDevTypWidth}}) {
            xml.writeEmptyElement(QStringLiteral("FIELD"));
            xml.writeAttribute(QStringLiteral("attrname"), name);
            xml.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("string"));
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(width));
        }
        xml.writeEndElement();
        xml.writeEmptyElement(QStringLiteral("PARAMS"));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("ROWDATA"));
        for (const auto &r : records) {
            xml.writeEmptyElement(QStringLiteral("ROW"));
            xml.writeAttribute(QStringLiteral("DevNum"), r.DevNum.left(kDevNumWidth));
            xml.writeAttribute(QStringLiteral("DevTyp"), r.DevTyp.left(kDevTypWidth));
        }
        // Closes the ROWDATA and DATAPACKET elements still open.
        xml.writeEndDocument();
        // After a writer error commit() is not reached, so the target name is left alone. The size
        // is asked of the file under its final name, and an empty one counts as a failed attempt.
        if (!xml.hasError() && file.commit() && QFileInfo(fileName).size() > 0)
            return;
        lastError = file.errorString();
    }
    throw SampleFileError(QStringLiteral("Ошибка записи файла выборки \"%1\": %2").arg(fileName, lastError));
}

QString SampleEntryOfCaption(const QString &caption)
{
    const int at = caption.indexOf(u'№');
    // The sign and the one character after it are skipped: in "K № 15.2" the sign is at 2, so the
    // entry starts at 4 and is "15.2". A caption without the sign gives an empty entry.
    return at < 0 ? QString() : caption.mid(at + 2);
}

QString SampleKeyOfDevice(const TGasDevice &device)
{
    return device.IsEK290() ? QStringLiteral("%1.%2").arg(device.DevNum).arg(device.FlowNum) : QString::number(device.DevNum);
}

bool SaveSampleFile(const QString &fileName, const QList<const TreeItem *> &nodes, const QString &comment)
{
    // The comment has to be the first record, since the readers take index 0 for it.
    QList<SampleRecord> records{{comment, QString()}};
    for (const TreeItem *node : nodes)
        if (const TGasDevice *d = IsDeviceNode(node) ? GasDevice(node) : nullptr)
            records.append({SampleEntryOfCaption(node->text()), d->DevType});
    WriteSampleRecords(fileName, records);
    return true;
}

TreeItem *FastCopyNode(const TreeItem *node, TreeView &target, TreeCopyCache *cache)
{
    if (!cache)
        throw AssertionError(QStringLiteral("FastCopyNode() error: external aNodeCopyCache not assigned!"));
    TreeItem *parentCopy = node->parent() ? CopyNodeWithoutChildren(node->parent(), target, *cache) : nullptr;
    TreeItem *copy = CopySubtree(node, &target, parentCopy);
    // A caption already in the cache now points to this full copy, so nodes looked up later by
    // that caption go under it.
    if (cache->contains(node->text()))
        (*cache)[node->text()] = copy;
    return copy;
}

bool LoadSampleFile(const QString &fileName, const TreeView &source, TreeView &target, const SampleLoadHooks &hooks)
{
    target.BeginUpdateTree();
    // Ends the update on each way out, the early return and exceptions included.
    struct Unlock {
        TreeView &t;
        ~Unlock() { t.EndUpdateTree(); }
    } unlock{target};
    target.clear();
    QList<SampleRecord> records;
    try {
        records = ReadSampleRecords(fileName);
    } catch (const SampleFileError &) {
        return false;
    }
    // Index 0, the comment, is left out, so a comment that looks like a device number selects
    // nothing.
    QSet<QString> keys;
    for (int i = 1; i < records.size(); ++i)
        keys.insert(records[i].DevNum);
    TreeCopyCache cache;
    int found = 0;
    for (const TreeItem *node : source.allNodes()) {
        const TGasDevice *d = IsDeviceNode(node) ? GasDevice(node) : nullptr;
        if (d && keys.contains(SampleKeyOfDevice(*d))) {
            FastCopyNode(node, target, &cache);
            ++found;
        }
    }
    // The count is of nodes found against entries in the file: 5 records are 4 entries, so 3 nodes
    // found bring the message. A file without records gives 0 < -1, which is false, and no
    // message.
    if (found < records.size() - 1 && hooks.inform)
        hooks.inform(QString::fromUtf16(kSampleMissingDevicesCaption), kSampleMissingDevicesText);
    if (hooks.loaded)
        hooks.loaded();
    if (TreeItem *first = target.getFirstNode()) {
        target.setTopItem(first);
        for (int i = 0; i < target.topCount(); ++i)
            target.topNode(i)->collapse(true);
    }
    // A file that was read but matched no device also gives false.
    return target.getFirstNode() != nullptr;
}

QString GetSampleFirstDevNum(const QString &fileName)
{
    const auto records = ReadSampleRecords(fileName);
    return records.isEmpty() ? QString() : records.first().DevNum;
}

QStringList GetSampleDevNumList(const QString &fileName)
{
    const auto records = ReadSampleRecords(fileName);
    QStringList list;
    for (int i = 1; i < records.size(); ++i)
        list.append(records[i].DevNum);
    return list;
}

QList<SampleDevice> ParseSampleEntries(const QStringList &entries)
{
    QList<SampleDevice> devices;
    for (const QString &e : entries) {
        const int dot = e.indexOf(u'.');
        const QString number = dot < 0 ? e : e.left(dot);
        // Only the first character after the dot is taken: "15.2" gives flow 2 and "15" gives flow
        // 1, while "15." leaves an empty flow and is dropped below.
        const QString flow = dot < 0 ? QStringLiteral("1") : e.mid(dot + 1, 1);
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        // isDigit() also accepts digits of other scripts; the comparison with '9' leaves those
        // out, so the subtraction below gives 0 to 9.
        if (!ok || flow.size() != 1 || !flow[0].isDigit() || flow[0].unicode() > u'9')
            continue;
        devices.append({n, flow[0].unicode() - u'0'});
    }
    return devices;
}

QString SampleSQLFilter(const QList<SampleDevice> &devices)
{
    if (devices.isEmpty())
        return QStringLiteral("(1=0)");
    QStringList terms;
    for (const auto &d : devices)
        terms.append(QStringLiteral("((d.DEVNUM=%1) and (d.FLOWNUM=%2))").arg(d.DevNum).arg(d.FlowNum));
    // The outer brackets keep the ORs together when the condition is joined to others by AND.
    // Devices 15.2 and 7 give "(((d.DEVNUM=15) and (d.FLOWNUM=2)) OR ((d.DEVNUM=7) and
    // (d.FLOWNUM=1)))".
    return u'(' + terms.join(QStringLiteral(" OR ")) + u')';
}

QString GetSampleSQLFilter(const QString &fileName)
{
    return SampleSQLFilter(ParseSampleEntries(GetSampleDevNumList(fileName)));
}

}  // namespace quorvel::report_prep
