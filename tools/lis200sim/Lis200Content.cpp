/*
 * Builds the data a simulated device answers from, either in code through the ready-made contents
 * or from sectioned key=value text through parse. parse hands a line to applyDeviceKey or
 * applyArchiveKey, or stores it in one of the address maps, as its section says. Those maps are
 * keyed by what normalizeAddress returns, so a lookup has to normalize its address in the same
 * way. The ready-made contents build on one another: ek270InService refines withHourlyRecords,
 * which starts from defaultEk270.
 */
#include "lis200sim/Lis200Content.h"

#include "peerserver/ContentFile.h"

#include <QRegularExpression>

namespace quorvel::sim {

namespace {

// Wants two-digit fields: "2024-3-1,0:0:0" gives an invalid time here, which callers must test
// for.
QDateTime parseIecTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
}

// Fails on an unknown key or a bad clock and puts the reason into error when one is given. Flags
// are off for "0" and on for other text; a number that cannot be read becomes 0.
bool applyDeviceKey(Lis200Content &c, const QString &key, const QString &value, QString *error)
{
    const QString k = key.toLower();
    if (k == QLatin1String("identification")) {
        c.identification = value;
    } else if (k == QLatin1String("address")) {
        c.address = value;
    } else if (k == QLatin1String("echo")) {
        c.echoAddress = value.trimmed() != QLatin1String("0");
    } else if (k == QLatin1String("blocksize")) {
        c.blockSize = value.toInt();
    } else if (k == QLatin1String("lineecho")) {
        c.lineEcho = value.trimmed() != QLatin1String("0");
    } else if (k == QLatin1String("endless")) {
        c.endlessArchives = value.trimmed() != QLatin1String("0");
    } else if (k == QLatin1String("writelock")) {
        c.writeLock = value.toInt();
    } else if (k == QLatin1String("clock")) {
        // "+90" / "-600": seconds ahead of the host; otherwise an absolute device time.
        bool ok = false;
        // The number is tried first; a time such as "2024-03-01,00:00:00" fails to convert and
        // falls through to the date branch.
        const qint64 secs = value.toLongLong(&ok);
        if (ok) {
            c.clockOffsetSecs = secs;
        } else {
            const QDateTime t = parseIecTime(value);
            if (!t.isValid()) {
                if (error)
                    *error = QStringLiteral("bad clock: %1").arg(value);
                return false;
            }
            // Keeps the distance rather than the time, so the device clock runs on: with the host
            // at 12:00:00, a clock of 12:01:30 is stored as 90.
            c.clockOffsetSecs = QDateTime::currentDateTime().secsTo(t);
        }
    } else if (k.startsWith(QLatin1String("lock")) && k.size() == 5 && k.at(4).isDigit()) {
        // lockN=code,open|closed
        const QStringList parts = value.split(QLatin1Char(','));
        // "lock3=12345,open" stores code "12345" and opens lock 3. Without the second part
        // value(1) is empty and the lock stays closed.
        Lis200Lock lock;
        lock.code = parts.value(0).trimmed();
        lock.open = parts.value(1).trimmed().compare(QLatin1String("open"), Qt::CaseInsensitive) == 0;
        c.locks[k.at(4).digitValue()] = lock;
    } else {
        if (error)
            *error = QStringLiteral("unknown device key: %1").arg(key);
        return false;
    }
    return true;
}

// record and generate add to the records already there, so both may be mixed in one section; the
// other keys replace what was set before.
bool applyArchiveKey(Lis200Archive &a, const QString &key, const QString &value, QString *error)
{
    const QString k = key.toLower();
    if (k == QLatin1String("type")) {
        a.type = value.toInt();
    } else if (k == QLatin1String("v.2") || k == QLatin1String("descriptions")) {
        a.descriptions = value;
    } else if (k == QLatin1String("v.3") || k == QLatin1String("units")) {
        a.units = value;
    } else if (k == QLatin1String("v.4") || k == QLatin1String("sources")) {
        a.sources = value;
    } else if (k == QLatin1String("record")) {
        a.records << value;
    } else if (k == QLatin1String("timecolumn")) {
        a.timeColumn = value.toInt();
    } else if (k == QLatin1String("ordinalcolumn")) {
        a.ordinalColumn = value.toInt();
    } else if (k == QLatin1String("check")) {
        a.check = value;
    } else if (k == QLatin1String("generate")) {
        // generate=count;first number;start time;step seconds
        const QStringList p = value.split(QLatin1Char(';'));
        // value(2) of a short list is an empty string and gives an invalid time, so it can be read
        // before the parts are counted. "3;100;2024-03-01,00:00:00;3600" makes records 100, 101
        // and 102, an hour apart.
        const QDateTime start = parseIecTime(p.value(2));
        if (p.size() != 4 || !start.isValid()) {
            if (error)
                *error = QStringLiteral("bad generate: %1").arg(value);
            return false;
        }
        // Uses the check value known at this point: a check line has to stand before the generate
        // line whose records it is to close.
        Lis200Content::generateRecords(a, p.value(0).toInt(), p.value(1).toLongLong(), start, p.value(3).toInt());
    } else {
        if (error)
            *error = QStringLiteral("unknown archive key: %1").arg(key);
        return false;
    }
    return true;
}

} // namespace

Lis200Content Lis200Content::withHourlyRecords(const QString &type, int records)
{
    Lis200Content c = defaultEk270();
    c.identification = QStringLiteral("/LNT6") + type;
    c.values[QStringLiteral("1:181.0")] = type;
    // Gives these addresses a stand-by value, so that a read finds something instead of ending in
    // error 0004. normalizeAddress matters here: "3:0C21.0" is stored as "3:C21.0".
    for (const char *a : {"1:1F1.0", "2:150.0", "3:150.0", "2:300.0", "2:301.0", "4:300.0", "4:301.0", "2:302.0", "4:302.0",
                          "7:310.0", "6:310.0", "3:0C21.0", "8:317.0"})
        c.values[normalizeAddress(QLatin1String(a))] = QStringLiteral("1");
    Lis200Archive a;
    a.type = 17;
    a.descriptions = QStringLiteral("(GONo)(AONo)(Time)(VmT)");
    a.units = QStringLiteral("()()()(m3)");
    a.sources = QStringLiteral("(1:0)(2:0)(1:400)(4:300)");
    // Has to be set before generateRecords runs, which copies it to the end of the records it
    // makes.
    a.check = QStringLiteral("CRC Ok");
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600LL * records);
    // The start drops its minutes so that records fall on full hours: at 14:25 with 3 records,
    // 11:25 becomes 11:00 and the records carry 11:00, 12:00 and 13:00.
    generateRecords(a, records, 1, QDateTime(start.date(), QTime(start.time().hour(), 0)), 3600);
    c.archives[3] = a;
    return c;
}

Lis200Content Lis200Content::ek270InService(qint64 number, int records)
{
    // Asks for no records, because the ones made there have fewer columns than the nine described
    // below; archive 3 itself, with its type and column numbers, is kept.
    Lis200Content c = withHourlyRecords(QStringLiteral("EK270"), 0);
    c.values[QStringLiteral("1:180.0")] = QString::number(number);
    const std::pair<const char *, const char *> values[] = {
        {"4:3302.0", "m3"},         {"2:3302.0", "kWh/m3"},      {"7:3310.0", "bar"},          {"6:3310.0", "C"},
        {"2:302.0", "12345.678*m3"}, {"2:300.0", "10.5*m3"},      {"4:302.0", "23456.5*m3"},    {"4:300.0", "99.5*m3"},
        {"7:310.0", "1.01325*bar"},  {"6:310_1.0", "293.15*K"}};
    // Replaces the "1" set by withHourlyRecords where the address is the same, as for "2:302.0".
    // "6:310_1.0" is a key of its own beside "6:310.0".
    for (const auto &[address, value] : values)
        c.values[normalizeAddress(QLatin1String(address))] = QLatin1String(value);
    Lis200Archive &a = c.archives[3];
    a.descriptions = QStringLiteral("(GONo)(AONo)(Time)(VmT)(VbT)(St.2)(Event)(p.MP)(T.MP)");
    a.units = QStringLiteral("()()()(m3)(m3)()()(bar)(K)");
    a.sources = QStringLiteral("(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)"
                               "(0035:0161)(0034:0161)");
    // With no check value, records generated into this archive later end without one too, like
    // those written below.
    a.check.clear();
    a.records.clear();
    const QDateTime now = QDateTime::currentDateTime().addSecs(-3600LL * records);
    const QDateTime start(now.date(), QTime(now.time().hour(), 0));
    // The values follow the order of the descriptions above. Both volumes grow by 2 an hour, so
    // the third record starts "(3)(3)", then the time, then "(1004)(904)".
    for (int i = 0; i < records; ++i)
        a.records << QStringLiteral("(%1)(%1)(%2)(%3)(%4)(0x8104)(0)(1.01)(283.15)")
                         .arg(i + 1)
                         .arg(start.addSecs(3600LL * i).toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss")))
                         .arg(1000 + 2 * i)
                         .arg(900 + 2 * i);
    c.markForAutomaticReadout(3);
    return c;
}

// The addresses asked for here are ones ek270InService fills, apart from 1:400.0, the clock, which
// the device works out itself. An address changed there has to be changed here as well.
QByteArray Lis200Content::ek270InServiceCommands()
{
    return "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\nR1 1:400.0\r\nR1 4:3302.0\r\nR1 2:3302.0\r\nR1 7:3310.0\r\n"
           "R1 6:3310.0\r\n#[Actual counters]\r\nR1 2:302.0\r\nR1 2:300.0\r\nR1 4:302.0\r\nR1 4:300.0\r\n"
           "R1 7:310.0\r\nR1 6:310_1.0\r\n";
}

void Lis200Content::markForAutomaticReadout(int archive)
{
    // For archive 3 and instance 2 this sets "3:B02.0" to "1" and "3:B12.0", "3:B22.0" and
    // "3:B32.0" to empty. The empty entries are needed: a stored empty value is answered with
    // "()", a missing one with error 0004.
    for (int instance = 0; instance <= 4; ++instance) {
        const auto address = [&](int notice) {
            return normalizeAddress(QStringLiteral("%1:B%2%3.0").arg(archive).arg(notice).arg(instance));
        };
        values[address(0)] = QStringLiteral("1");
        for (int notice = 1; notice <= 3; ++notice)
            values[address(notice)] = QString();
    }
}

Lis200Content Lis200Content::defaultEk270()
{
    Lis200Content c;
    // The device reports the state of a lock from its entry in this map, and a lock without an
    // entry cannot be opened.
    for (int n = 1; n <= 4; ++n)
        c.locks[n] = Lis200Lock{QStringLiteral("0"), false};
    c.locks[3].code = QStringLiteral("12345");
    const std::pair<const char *, const char *> values[] = {
        {"1:180.0", "12345678"}, {"1:181.0", "EK270"},   {"2:190.0", "2.11"},
        {"2:100.0", "0"},        {"6:21.0", "(2~4)"},    {"1:1B.0", "(1)(2)(3)(4)(5)"},
    };
    for (const auto &[a, v] : values)
        c.values[normalizeAddress(QLatin1String(a))] = QLatin1String(v);
    return c;
}

// " 01:0181.0(5)" loses its data part, then splits into instance 1, object "0181" and code ".0",
// and becomes "1:181.0". Text without a colon is just put in capitals, and an instance that is no
// number is kept as written.
QString Lis200Content::normalizeAddress(const QString &address)
{
    QString a = address.trimmed();
    const qsizetype paren = a.indexOf(QLatin1Char('('));
    if (paren >= 0)
        a.truncate(paren);
    const qsizetype colon = a.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return a.toUpper();
    bool ok = false;
    const int instance = a.left(colon).trimmed().toInt(&ok);
    QString rest = a.mid(colon + 1).trimmed().toUpper();
    QString code;
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        code = rest.mid(dot);
        rest.truncate(dot);
    }
    // Stops at the last character, so an object of "0000" becomes "0" and not an empty string.
    while (rest.size() > 1 && rest.startsWith(QLatin1Char('0')))
        rest.remove(0, 1);
    return (ok ? QString::number(instance) : a.left(colon).trimmed()) + QLatin1Char(':') + rest + code;
}

void Lis200Content::generateRecords(Lis200Archive &archive, int count, qint64 first, const QDateTime &start,
                                    int stepSecs)
{
    for (int i = 0; i < count; ++i) {
        // With first = 100 the third record has n = 102: the number stands in it twice, the time
        // is two steps after start and the value is 1102. A count of 0 or less adds nothing.
        const qint64 n = first + i;
        archive.records << QStringLiteral("(%1)(%1)(%2)(%3)(0x8104)")
                               .arg(n)
                               .arg(start.addSecs(qint64(stepSecs) * i).toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss")))
                               .arg(1000 + n)
                           + (archive.check.isEmpty() ? QString() : QStringLiteral("(%1)").arg(archive.check));
    }
}

// Stops at the first bad line and returns false with its number in error. Lines before it have
// already been applied, and content held before the call is added to, not cleared.
bool Lis200Content::parse(const QString &text, QString *error)
{
    static const QRegularExpression archiveSection(QStringLiteral("^archive\\s*(\\d+)$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QString section;
    int archiveNo = 0;
    int lineNo = 0;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        // Trimming also takes off the CR of files with CR LF line ends.
        const QString line = raw.trimmed();
        // Comments need a line of their own; a ';' further on belongs to the value, as generate
        // relies on.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            const auto m = archiveSection.match(section);
            // "[Archive 3]" gives 3. Archive 0 is not accepted: its section keeps the name
            // "archive 0", and keys below it are refused as outside a known section.
            archiveNo = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (archiveNo > 0) {
                archives[archiveNo]; // present even without keys
                section = QStringLiteral("archive");
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a missing '=' and an empty key alike. The line is split at its first '=', so
        // "1:180.0==abc" stores "=abc", the form of a raw answer.
        if (eq <= 0) {
            if (error)
                *error = QStringLiteral("line %1: expected key=value").arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        QString why;
        bool ok = true;
        // A repeated address replaces the earlier entry. In [sequence], "2:190.0=0|0|EK" makes
        // three answers, handed out from left to right.
        if (section == QLatin1String("device"))
            ok = applyDeviceKey(*this, key, value, &why);
        else if (section == QLatin1String("values"))
            values[normalizeAddress(key)] = value;
        else if (section == QLatin1String("errors"))
            errors[normalizeAddress(key)] = value;
        else if (section == QLatin1String("readlock"))
            readLocks[normalizeAddress(key)] = value.toInt();
        else if (section == QLatin1String("sequence"))
            answerSequences[normalizeAddress(key)] = value.split(QLatin1Char('|'));
        else if (section == QLatin1String("archive"))
            ok = applyArchiveKey(archives[archiveNo], key, value, &why);
        else {
            ok = false;
            why = QStringLiteral("key outside a known section");
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
            return false;
        }
    }
    return true;
}

bool Lis200Content::loadFile(const QString &path, QString *error)
{
    return tools::loadContentFile(*this, path, error);
}

} // namespace quorvel::sim
