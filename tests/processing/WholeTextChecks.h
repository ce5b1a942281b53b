// The checksum forms of RDT sections and the file check built as whole texts, as a second path to the
// reader's own, which works on views of the file's bytes read a section at a time.
#pragma once

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/Win1251.h"
#include "processing/RdtLines.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace quorvel::processing::test {

// The forms of a section's checksum built as whole texts, in the order they are tried.
inline QList<std::optional<quint32>> wholeForms(const QString &s)
{
    using namespace Qt::Literals::StringLiterals;
    const QString a = u"*[Corrector Archive]\r\n"_s, b = u"*[BPEK Archive]\r\n"_s, k = u"*[KPRG Archive]\r\n"_s;
    const QString sn = s + u"\r\n"_s;
    auto mem = [](const QString &t) { return common::CalcMemoryStreamCRC32(common::toWin1251(t)); };
    auto str = [](const QString &t) -> std::optional<quint32> {
        quint32 crc = 0;
        return common::CalcStrCRC32(t, crc) ? std::optional<quint32>(crc) : std::nullopt;
    };
    auto crc16 = [](const QString &t) { return quint32(common::GetCRC16(t.toUtf8())); };
    return {mem(s),      mem(a + s),      mem(a + sn),      mem(sn),          str(sn),
            str(a + sn), crc16(sn),       crc16(b + sn),    crc16(k + sn),    crc16(a + sn)};
}

// The file check as the whole text gives it: the file decoded at once, every "*[" replaced by "[", split with
// Splitt at CR LF "[" and each element at "#(". `checks`: by the line of the section's header, 0 verified,
// 1 wrong, 2 no checksum line, 3 unreadable, 5 several checksum lines.
struct WholeTextCheck
{
    bool ok = false;
    QString crcok;
    QStringList log;
    QMap<int, int> checks;
};

inline WholeTextCheck wholeTextCheck(const QByteArray &bytes)
{
    using namespace Qt::Literals::StringLiterals;
    WholeTextCheck r;
    QString text = common::fromWin1251(bytes);
    text.replace(u"*["_s, u"["_s);
    const auto breaks = [](const QString &t) { return int(common::SplitTextLines(t + u'x').size()) - 1; };
    int nextLine = 0;
    for (const QString &element : Splitt(text, u"\r\n["_s)) {
        const int line = nextLine;
        nextLine = line + breaks(element) + 1;
        const QStringList parts = Splitt(element, u"#("_s);
        if (parts.size() != 2) {
            const qsizetype close = element.indexOf(u']');
            const QString name = (close < 0 ? element : element.left(close)).toUpper();
            if (name.size() < 30 && !name.contains(u"CORRECTOR ARCHIVE") && !name.contains(u"BPEK ARCHIVE")
                && !name.contains(u"KPRG ARCHIVE") && !name.contains(u"SPG 761"))
                r.log << u"Не удалось разобрать CRC секции: "_s + name;
            if (SectionRDTTypeByStr(u'[' + name + u']') != TRDTSectionType::rdtXZ)
                r.checks[line] = parts.size() < 2 ? 2 : 5;
            continue;
        }
        const QString body = parts[0].chopped(std::min<qsizetype>(2, parts[0].size()));
        const QString S = body.startsWith(u'[') ? body : u'[' + body;
        QString checksum = parts[1];
        checksum.remove(u')').remove(u'\r').remove(u'\n');
        QString name = S.mid(1).section(u']', 0, 0).toUpper();
        int headerLine = line;
        if (name == u"CORRECTOR ARCHIVE" && S.compare(u"[CORRECTOR ARCHIVE]"_s, Qt::CaseInsensitive) != 0) {
            const qsizetype afterGroup = S.indexOf(u']') + 1;
            const QString rest = S.mid(afterGroup);
            name = rest.section(u'[', 1).section(u']', 0, 0).toUpper();
            headerLine += breaks(S.left(afterGroup + std::max<qsizetype>(0, rest.indexOf(u'['))));
        }
        const TRDTSectionType value = SectionRDTTypeByStr(u'[' + name + u']');
        const auto note = [&](int check) {
            if (value != TRDTSectionType::rdtXZ)
                r.checks[headerLine] = check;
        };
        if (checksum.contains(u"CRC"))
            checksum.truncate(checksum.indexOf(u"CRC"));
        bool isNumber = false;
        const qint64 written = checksum.trimmed().toLongLong(&isNumber);
        if (!isNumber) {
            r.log << u"Ошибка при разборе CRC: контрольная сумма секции ["_s + name + u"] не число: '"_s
                         + checksum.trimmed() + u'\'';
            note(3);
            continue;
        }
        if (!wholeForms(S).contains(quint32(quint64(written) & 0xFFFFFFFFu))) {
            note(1);
            r.log << u"CRC не верна: ["_s + name + u']';
            if (value == TRDTSectionType::rdtDevicedata)
                return r;
            continue;
        }
        note(0);
        if (value != TRDTSectionType::rdtXZ && !(u'|' + r.crcok).contains(u'|' + QString::number(int(value)) + u'|'))
            r.crcok += QString::number(int(value)) + u'|';
    }
    r.crcok.prepend(u'|');
    r.ok = r.crcok != u"|";
    if (!r.ok)
        r.log << u"Ошибка при разборе CRC"_s;
    return r;
}

}  // namespace quorvel::processing::test
