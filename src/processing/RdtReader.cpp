#include "processing/RdtReader.h"

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/LockWait.h"
#include "common/Win1251.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessingDatabase.h"
#include "processing/SectionChecksums.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 toDevNum(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

// "b;c;e" entries of a block or section list; other entries are passed over.
struct ListEntry
{
    int b = 0, c = 0, e = 0;
};
QList<ListEntry> listEntries(const QString &list)
{
    QList<ListEntry> entries;
    for (const QString &item : list.split(u'|')) {
        const QStringList parts = item.split(u';');
        if (parts.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const ListEntry entry{parts[0].toInt(&ok1), parts[1].toInt(&ok2), parts[2].toInt(&ok3)};
        if (ok1 && ok2 && ok3)
            entries << entry;
    }
    return entries;
}

// Appends header line i with its code to a block or section list.
void appendHeader(QString &list, int i, int code)
{
    if (i == 0)
        list = u"0;"_s + QString::number(code) + u';';
    else
        list += QString::number(i - 1) + u'|' + QString::number(i) + u';' + QString::number(code) + u';';
}

// Time from a file name "YYMMDD_hhmmss..._<device>.rdt"; invalid when it has none.
QDateTime timeFromFileName(const QString &fileName, const common::FormatSettings &formats)
{
    const QStringList parts = QFileInfo(fileName).fileName().section(u'.', 0, 0).split(u'_');
    if (parts.size() != 3 || parts[0].size() < 6 || parts[1].size() < 6)
        return {};
    const QString &d = parts[0];
    const QString &t = parts[1];
    const QString text = d.mid(4, 2) + u'.' + d.mid(2, 2) + u".20"_s + d.left(2) + u' ' + t.left(2) + u':'
                         + t.mid(2, 2) + u':' + t.mid(4, 2);
    common::FormatSettings fs = formats;
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u':';
    fs.ShortDateFormat = u"dd.mm.yyyy"_s;
    QDateTime moment;
    return common::ConvStrToDateTimeBool(text, moment, fs) ? moment : QDateTime();
}

// The line breaks of a text, counted as the lines of a file are split (CR LF, CR or LF).
int lineBreaks(QByteArrayView text)
{
    int n = 0;
    common::SplitLineSpans(text, false, [&n](common::LineSpan, int) { ++n; });
    // A CR at the end is a break of its own here: nothing follows it.
    return text.endsWith('\r') ? n + 1 : n;
}

// The bytes as pieces with every "*[" read as "[".
QList<QByteArrayView> checkedPieces(QByteArrayView bytes)
{
    QList<QByteArrayView> pieces;
    for (qsizetype at; (at = bytes.indexOf("*[")) >= 0; bytes = bytes.sliced(at + 1))
        pieces << bytes.first(at);
    pieces << bytes;
    return pieces;
}

// Appends the bytes with every "*[" read as "[", noting where a "*" was dropped.
void appendChecked(QByteArray &text, QList<qsizetype> &starsBefore, QByteArrayView bytes)
{
    const QList<QByteArrayView> pieces = checkedPieces(bytes);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            starsBefore << text.size();
        text += pieces[i];
    }
}

// The length of a line without the blanks around it, as QString::trimmed takes them.
qsizetype trimmedSize(QByteArrayView bytes)
{
    static const auto kSpace = [] {
        std::array<bool, 256> space{};
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            space[b] = common::fromWin1251(QByteArrayView(&c, 1)).at(0).isSpace();
        }
        return space;
    }();
    qsizetype from = 0, to = bytes.size();
    while (from < to && kSpace[uchar(bytes[from])])
        ++from;
    while (to > from && kSpace[uchar(bytes[to - 1])])
        --to;
    return to - from;
}

// A line the settings may leave out: it holds "CRC E" in any letter case (no other character of the code
// page is one of these letters in upper case).
bool holdsCrcError(QByteArrayView bytes)
{
    for (qsizetype at = 0; (at = bytes.indexOf(' ', at)) >= 0; ++at) {
        if (at >= 3 && at + 1 < bytes.size() && (bytes[at + 1] | 0x20) == 'e' && (bytes[at - 3] | 0x20) == 'c'
            && (bytes[at - 2] | 0x20) == 'r' && (bytes[at - 1] | 0x20) == 'c')
            return true;
    }
    return false;
}

// A line of the device number (1:180) or type (1:181), as the read-out writes them or with four digits.
bool holdsDeviceLine(QByteArrayView bytes)
{
    return bytes.contains("1:180") || bytes.contains("1:0180") || bytes.contains("1:181") || bytes.contains("1:0181");
}

// The section's value in a checksum list "|101|102|".
bool verified(const QString &crcok, int type)
{
    return crcok.contains(u'|' + QString::number(type) + u'|');
}

}  // namespace

QString RdtBlockList(const QList<std::pair<int, int>> &headers, int first, int end)
{
    QString list;
    for (const auto &[line, code] : headers)
        if (line >= first && line <= end)
            appendHeader(list, line, code);
    if (!list.isEmpty())
        list += QString::number(end);
    return list;
}

QString RdtBlockList(const QStringList &lines, int first, int end)
{
    QString list;
    for (int i = first; i <= end && i < lines.size(); ++i) {
        const int code = GSectionTypeByStr(lines[i]);
        if (code != -1)
            appendHeader(list, i, code);
        if (i == end && !list.isEmpty())
            list += QString::number(i);
    }
    return list;
}

void TDEVICERecord::clearVariants()
{
    DEVNUM = DEVTYPE = SWVERSION = DAYBOUND = PERIOD = CINT = CINAME = iFlowNum = QVariant();
}

QTime TDEVICERecord::dayBoundTime() const
{
    const QTime t = QTime::fromString(DAYBOUND.toString(), u"hh:mm:ss"_s);
    return t.isValid() ? t : QTime(10, 0);
}

RdtReader::RdtReader(ProcessingContext &context, std::unique_ptr<RdtArchiveSections> archives)
    : ctx(context), m_archives(std::move(archives))
{
    if (!m_archives)
        m_archives = std::make_unique<RdtArchiveSections>();
}

int _sfRDTProc(ProcessingContext &ctx)
{
    RdtReader reader(ctx);
    return reader._sfRDTProc();
}

void RdtReader::stepProgress()
{
    ctx.views.setProgress(++m_progress, m_progressMax);
}

void RdtReader::logSectionTitle(TRDTSectionType type)
{
    ctx._Outlog(SectionRDTTypeByInt(int(type)) + u" (записей: "_s + QString::number(SectionData.size()) + u')');
}

bool RdtReader::CRC_ALL_File(const QString &sFile, QString &crcok)
{
    crcok.clear();
    m_sectionChecks.clear();
    m_verifiedTexts.clear();
    m_groups.clear();
    m_sections.clear();
    m_deviceLines.clear();
    m_marks.clear();
    m_crcErrorLines.clear();
    m_lineCount = 0;
    m_fileSize = 0;
    m_file.reset();
    try {
        m_file = std::make_unique<common::InputFileReader>(sFile, common::kMaxRdtFileBytes);
        // The elements of the text split at CR LF "[": each but the first begins on a line after a CR LF that
        // begins with "[" (or "*["), after that "[", and ends before that CR LF. Once what is left begins with
        // CR LF "[" itself (the element before it empty), the rest of the file is the last element.
        CheckElement element;
        bool rest = false;
        bool afterCrLf = false;
        bool ended = false;  // the device data's checksum is wrong
        int line = 0;
        common::LineSplitter splitter;
        const auto onLine = [&](QByteArrayView bytes, QByteArrayView lineBreak, qint64 offset) {
            if (ended)
                return;
            markLine(bytes, line, offset);
            const qsizetype bracket = bytes.startsWith('[') ? 1 : bytes.startsWith("*[") ? 2 : 0;
            if (!rest && afterCrLf && bracket > 0 && element.text == "\r\n") {
                rest = true;
                appendChecked(element.text, element.starsBefore, bytes);
            } else if (!rest && afterCrLf && bracket > 0) {
                element.text.chop(2);
                if (!checkElement(element, crcok)) {
                    ended = true;
                    return;
                }
                element = {QByteArray(), line, offset + bracket, {}};
                appendChecked(element.text, element.starsBefore, bytes.sliced(bracket));
            } else {
                appendChecked(element.text, element.starsBefore, bytes);
            }
            element.text += lineBreak;
            afterCrLf = lineBreak.size() == 2;
            ++line;
        };
        for (bool atEnd = false; !atEnd && !ended;) {
            const QByteArray more = m_file->read(std::max<qint64>(1, ctx.settings.readBlockBytes));
            atEnd = more.isEmpty();
            splitter.feed(more, onLine);
        }
        if (ended || !checkElement(element, crcok))
            return false;
        m_lineCount = line;
        m_fileSize = m_file->bytesRead();
        m_marks = m_groups + m_sections + m_deviceLines;
        std::sort(m_marks.begin(), m_marks.end(), [](const LineMark &a, const LineMark &b) { return a.line < b.line; });
        crcok.prepend(u'|');
        if (crcok == u"|") {
            ctx._Outlog(u"Ошибка при разборе CRC"_s, LogColour::Red);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка6: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        return false;
    }
}

bool RdtReader::checkElement(const CheckElement &checked, QString &crcok)
{
    const QByteArrayView element = checked.text;
    const int line = checked.line;
    const QList<QByteArrayView> parts = SplittViews(element, QByteArrayView("#("));
    if (parts.size() != 2) {
        try {
            const qsizetype close = element.indexOf(']');
            const QString name = common::fromWin1251(close < 0 ? element : element.first(close)).toUpper();
            if (name.size() < 30 && !name.contains(u"CORRECTOR ARCHIVE") && !name.contains(u"BPEK ARCHIVE")
                && !name.contains(u"KPRG ARCHIVE") && !name.contains(u"SPG 761"))
                ctx._Outlog(u"Не удалось разобрать CRC секции: "_s + name);
            if (SectionRDTTypeByStr(u'[' + name + u']') != TRDTSectionType::rdtXZ)
                m_sectionChecks.insert(line, parts.size() < 2 ? SectionCheck::NoChecksum : SectionCheck::SeveralChecksums);
        } catch (const std::exception &e) {
            ctx._Outlog(u"Ошибка5: "_s + QString::fromUtf8(e.what()));
        }
        return true;
    }
    // The section S: the text before "#(" without the line break before it, "[" first.
    const QByteArrayView body = parts[0].chopped(std::min<qsizetype>(2, parts[0].size()));
    const bool opened = body.startsWith('[');
    const QList<QByteArrayView> S = opened ? QList<QByteArrayView>{body} : QList<QByteArrayView>{"[", body};
    QString checksum = common::fromWin1251(parts[1]);
    checksum.remove(u')').remove(u'\r').remove(u'\n');

    // Section name and value: what stands after S's first "[" up to the next "]".
    auto nameAfterBracket = [](QByteArrayView t) {
        const qsizetype close = t.indexOf(']');
        return common::fromWin1251(close < 0 ? t : t.first(close)).toUpper();
    };
    QString name = nameAfterBracket(opened ? body.sliced(1) : body);
    int headerLine = line;
    // S whole; only for the group line, which is short, or the rare element of a group line and its section.
    const auto whole = [&] { return opened ? body.toByteArray() : '[' + body.toByteArray(); };
    if (name == u"CORRECTOR ARCHIVE"
        && (body.size() + (opened ? 0 : 1) != 19
            || common::fromWin1251(whole()).compare(u"[CORRECTOR ARCHIVE]"_s, Qt::CaseInsensitive) != 0)) {
        // The group line and the section in one element (rare): S is put together.
        const QByteArray wholeText = whole();
        const qsizetype afterGroup = wholeText.indexOf(']') + 1;
        const QByteArrayView rest = QByteArrayView(wholeText).sliced(afterGroup);
        const qsizetype open = rest.indexOf('[');
        name = open < 0 ? QString() : nameAfterBracket(rest.sliced(open + 1));
        // The section's own header follows the group line.
        headerLine += lineBreaks(QByteArrayView(wholeText).first(afterGroup + std::max<qsizetype>(0, open)));
    }
    const TRDTSectionType value = SectionRDTTypeByStr(u'[' + name + u']');
    const auto note = [&](SectionCheck check) {
        if (value != TRDTSectionType::rdtXZ)
            m_sectionChecks.insert(headerLine, check);
    };
    const qsizetype crcAt = checksum.indexOf(u"CRC");
    if (crcAt >= 0)
        checksum.truncate(crcAt);
    bool isNumber = false;
    const qint64 written = checksum.trimmed().toLongLong(&isNumber);
    if (!isNumber) {
        ctx._Outlog(u"Ошибка при разборе CRC: контрольная сумма секции ["_s + name + u"] не число: '"_s
                        + checksum.trimmed() + u'\'',
                    LogColour::Red);
        note(SectionCheck::Unreadable);
        return true;
    }
    const quint32 expected = quint32(quint64(written) & 0xFFFFFFFFu);
    const SectionChecksumMatch check = MatchSectionChecksum(S, expected);
    if (check.result == SectionChecksum::NotComputed) {
        ctx._Outlog(u"Ошибка расчета CRC"_s);
        note(SectionCheck::NotComputed);
        return true;
    }
    const bool match = check.result == SectionChecksum::Matches;
    note(match ? SectionCheck::Verified : SectionCheck::Wrong);
    if (!match) {
        ctx._Outlog(u"CRC не верна: ["_s + name + u']', LogColour::Red);
        return value != TRDTSectionType::rdtDevicedata;
    }
    if (value != TRDTSectionType::rdtXZ) {
        // Where the verified text stands in the file, for the section to be verified again as it is read: the
        // body's bytes and the "*" dropped before them.
        const qsizetype starsIn = std::lower_bound(checked.starsBefore.cbegin(), checked.starsBefore.cend(), body.size())
                                  - checked.starsBefore.cbegin();
        m_verifiedTexts.insert(headerLine, {checked.from, checked.from + body.size() + starsIn, !opened, check.form, expected});
    }
    // Each type once: the list is searched for every section of the file.
    if (value != TRDTSectionType::rdtXZ && !verified(u'|' + crcok, int(value)))
        crcok += QString::number(int(value)) + u'|';
    return true;
}

void RdtReader::markLine(QByteArrayView bytes, int line, qint64 offset)
{
    // Headers are short: a longer line is decoded only when it holds a device line.
    if (bytes.contains('[')) {
        const qsizetype size = trimmedSize(bytes);
        if (size > 0 && size <= 64) {
            const QString text = common::fromWin1251(bytes);
            if (const int code = GSectionTypeByStr(text); code != -1)
                m_groups << LineMark{line, offset, code};
            if (const TRDTSectionType type = SectionRDTTypeByStr(text); type != TRDTSectionType::rdtXZ)
                m_sections << LineMark{line, offset, int(type)};
        }
    }
    if (holdsDeviceLine(bytes))
        m_deviceLines << LineMark{line, offset, 0};
    if (holdsCrcError(bytes))
        m_crcErrorLines << line;
}

qint64 RdtReader::offsetOfLine(int line)
{
    if (line >= m_lineCount)
        return m_fileSize;
    const auto after = std::upper_bound(m_marks.cbegin(), m_marks.cend(), line,
                                        [](int l, const LineMark &m) { return l < m.line; });
    const LineMark from = after == m_marks.cbegin() ? LineMark{} : *std::prev(after);
    if (from.line == line)
        return from.offset;
    // Read on from the marked line before it.
    int at = from.line;
    qint64 found = -1;
    common::LineSplitter splitter(from.offset);
    for (bool atEnd = false; found < 0 && !atEnd;) {
        const QByteArray more = m_file->readAgain(splitter.next(), std::max<qint64>(1, ctx.settings.readBlockBytes));
        atEnd = more.isEmpty();
        splitter.feed(more, [&](QByteArrayView bytes, QByteArrayView lineBreak, qint64 offset) {
            if (found < 0 && ++at == line)
                found = offset + bytes.size() + lineBreak.size();
        });
    }
    return found >= 0 ? found : m_fileSize;
}

QString RdtReader::lineAt(qint64 offset)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray more =
            m_file->readAgain(offset + bytes.size(), std::max<qint64>(1, ctx.settings.readBlockBytes));
        // The bytes before the new ones hold no break.
        const qsizetype scanFrom = bytes.size();
        bytes += more;
        const qsizetype cr = bytes.indexOf('\r', scanFrom), lf = bytes.indexOf('\n', scanFrom);
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
        if (end >= 0 || more.isEmpty())
            return common::fromWin1251(end >= 0 ? QByteArrayView(bytes).first(end) : QByteArrayView(bytes));
    }
}

int RdtReader::crcErrorLinesIn(int first, int last) const
{
    if (last < first)
        return 0;
    const auto from = std::lower_bound(m_crcErrorLines.cbegin(), m_crcErrorLines.cend(), first);
    const auto to = std::upper_bound(from, m_crcErrorLines.cend(), last);
    return int(to - from);
}

bool RdtReader::readSection(int header, int end, common::Win1251Lines &body)
{
    body.clear();
    const auto verifiedText = m_verifiedTexts.constFind(header);
    if (verifiedText == m_verifiedTexts.cend())
        return false;
    const VerifiedText &v = *verifiedText;
    const qint64 from = offsetOfLine(header), to = offsetOfLine(end + 1);
    const qint64 heldFrom = std::min(from, v.from), heldTo = std::max(to, v.to);
    QByteArray held = m_file->readAgain(heldFrom, heldTo - heldFrom);
    if (held.size() != heldTo - heldFrom)
        return false;
    // The section is stored only from bytes its own checksum verifies.
    QList<QByteArrayView> text;
    if (v.bracket)
        text << "[";
    text << checkedPieces(QByteArrayView(held).sliced(v.from - heldFrom, v.to - v.from));
    if (!SectionChecksumFormMatches(text, v.form, v.expected))
        return false;
    const bool dropCrcErrors = ctx.settings.ProcessCRCError == 0;
    const qsizetype base = from - heldFrom;
    QList<common::LineSpan> spans;
    common::SplitLineSpans(QByteArrayView(held).sliced(base, to - from), true, [&](common::LineSpan span, int) {
        span.from += base;
        if (!dropCrcErrors || !holdsCrcError(QByteArrayView(held).sliced(span.from, span.size)))
            spans << span;
    });
    // Without its header and its last line, then without the checksum line that came before a last line.
    if (spans.size() < 2) {
        spans.clear();
    } else {
        spans.removeFirst();
        spans.removeLast();
    }
    if (!spans.isEmpty() && QByteArrayView(held).sliced(spans.last().from, spans.last().size).startsWith("#("))
        spans.removeLast();
    body = common::Win1251Lines(std::move(held), std::move(spans));
    return true;
}

bool RdtReader::_sfCheckDevInDB(qint64 iDevNum)
{
    const bool found = common::RecordExists(ctx.db.IBDatabase1(), u"DEVICES"_s, u"DEVNUM = :PDN"_s, iDevNum);
    ctx.views.processEvents();
    return found;
}

int RdtReader::_sfRDTProc()
{
    recordsLeftOut = 0;
    storedActualValues = storedParameters = 0;
    m_uncommittedLines = 0;
    _devnum = -1;
    _deviceid = -1;
    _devtype.clear();
    _devcurdatetime = QDateTime();
    _devcurdatetimefile = QDateTime();
    _sysvar = {};
    _sysvar._crc_checked = true;
    _DevicesRec = {};
    m_archives->beginFile(*this);

    const QString fullName = QFileInfo(ctx.fileName).absoluteFilePath();
    if (!QFileInfo(fullName).isFile()) {
        ctx._Outlog(u"Файл не найден."_s, LogColour::Red);
        return 11;
    }

    int result = 0;
    // A failure of one block stays the file's result while later blocks are still stored.
    auto blockResult = [&result](int code) {
        if (result == 0)
            result = code;
    };
    try {
        _sysvar._crc_checked = CRC_ALL_File(fullName, CRCOK);
        if (!_sysvar._crc_checked) {
            result = 5;
        } else {
            const int last = m_lineCount - 1;
            QList<int> positions;  // device headers, then the last line
            QList<std::pair<int, int>> groups;
            for (const LineMark &g : std::as_const(m_groups)) {
                groups << std::pair{g.line, g.code};
                if (g.code == 3)
                    positions << g.line;
            }
            int deviceCount = int(positions.size());
            positions << last;

            bool unknownDevice = false;
            if (deviceCount == 0) {
                _devnum = toDevNum(_sfGetDevNumFromFile(ctx.fileName));
                if (_devnum > 0 && _sfCheckDevInDB(_devnum)) {
                    deviceCount = 1;
                    _DevicesRec.DEVNUM = _devnum;
                    _sysvar._bCorrWODevData = true;
                    // The device's type as its card gives it: the archives are read by it.
                    const QString stored = common::GetDeviceType(ctx.db.IBDatabase1(), _devnum).trimmed();
                    if (!stored.isEmpty())
                        _DevicesRec.DEVTYPE = stored;
                } else {
                    ctx._Outlog(u"Отсутствует секция [DEVICE DATA] и прибор в БД"_s, LogColour::Red);
                    result = 6;
                    unknownDevice = true;
                }
            }

            if (!unknownDevice) {
                _devcurdatetimefile = timeFromFileName(fullName, ctx.formats());

                for (int k = 1; k <= deviceCount; ++k) {
                    const int first = deviceCount == 1 ? 0 : positions[k - 1];
                    const int end = deviceCount == 1 ? last : positions[k];

                    // Device scan of the lot: the first device-number line names the device.
                    if (!_sysvar._bCorrWODevData) {
                        _devnum = -1;
                        _devtype.clear();
                    }
                    bool numberFound = false;
                    for (const LineMark &mark : std::as_const(m_deviceLines)) {
                        if (mark.line < first || mark.line > end)
                            continue;
                        const int i = mark.line;
                        const QString line = lineAt(mark.offset);
                        QVariant addr, value, unit;
                        // The read-out writes the register with four digits ("1:0180.0").
                        if (line.contains(u"1:180") || line.contains(u"1:0180")) {
                            if (numberFound || !_sfParseParamstr(ctx, line, i, addr, value, unit))
                                continue;
                            const QVariant previous = _DevicesRec.DEVNUM;
                            if (CheckDevNum(value)) {
                                _devnum = _DevicesRec.DEVNUM.toLongLong();
                                numberFound = true;
                            } else {
                                _DevicesRec.DEVNUM = previous;
                            }
                        } else if (line.contains(u"1:181") || line.contains(u"1:0181")) {
                            if (!_sfParseParamstr(ctx, line, i, addr, value, unit))
                                continue;
                            if (value.toString() == u"EK280R")
                                value = u"EK280"_s;
                            _sfCheckDevType(value);
                        }
                    }
                    if (!numberFound && !_sysvar._bCorrWODevData)
                        _devnum = toDevNum(_sfGetDevNumFromFile(ctx.fileName));

                    const QString blockList = RdtBlockList(groups, first, end);
                    if (blockList.isEmpty()) {
                        ctx._Outlog(u"Не удалось разобрать секции файла"_s, LogColour::Red);
                        result = 1;
                        break;
                    }
                    for (const ListEntry &entry : listEntries(blockList)) {
                        if (entry.e + 1 == entry.b)
                            continue;
                        try {
                            if ((entry.c == 0 && _sysvar._bCorrWODevData) || entry.c == 3 || entry.c == 4)
                                blockResult(_sfParseCorrSection(entry.b, entry.e));
                            else if (entry.c == 0)
                                leaveOutSectionsAfterHead(entry.b, entry.e);
                        } catch (const common::LockTimeoutError &) {
                            throw;
                        } catch (const std::exception &e) {
                            ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
                            blockResult(6);
                        }
                    }
                }
            }
        }
    } catch (const common::LockTimeoutError &e) {
        // Every further section would wait as long again: the file waits for a later pass.
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        result = 8;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        blockResult(6);
    }
    // What was left out makes the file's result: 7 with the rest stored, 5 when it stored no row at all.
    if (result == 0 && recordsLeftOut > 0)
        result = storedActualValues + storedParameters + m_archives->storedRows() > 0 ? 7 : 5;
    if (result != 7)
        ctx._Outlog(result == 0 ? u"---------------Файл успешно обработан---------------"_s
                                : u"---------------Файл не обработан---------------"_s,
                    result == 0 ? LogColour::Green : LogColour::Red);
    return result;
}

void RdtReader::leaveOutSectionsAfterHead(int first, int last)
{
    QStringList titles;
    for (const LineMark &section : std::as_const(m_sections))
        if (section.line >= first && section.line <= last)
            titles << SectionRDTTypeByInt(section.code);
    if (titles.isEmpty())
        return;
    recordsLeftOut += titles.size();
    ctx._Outlog(u"Секции после повторного заголовка [Application] не записаны: "_s + titles.join(u", "_s) + u" (строка "_s
                    + QString::number(first + 1) + u')',
                LogColour::Red);
}

QString RdtReader::unverifiedText(SectionCheck check)
{
    switch (check) {
    case SectionCheck::Wrong: return u"контрольная сумма неверна"_s;
    case SectionCheck::NoChecksum: return u"нет строки контрольной суммы"_s;
    case SectionCheck::Unreadable: return u"контрольная сумма не читается"_s;
    case SectionCheck::NotComputed: return u"контрольная сумма не рассчитана"_s;
    case SectionCheck::SeveralChecksums: return u"строк контрольной суммы больше одной"_s;
    default: return u"контрольная сумма секции не найдена"_s;
    }
}

RdtReader::SectionCheck RdtReader::sectionCheck(int fileLine) const
{
    return m_sectionChecks.value(fileLine, SectionCheck::Unmatched);
}

void RdtReader::tellCutOff()
{
    for (const QString line : std::as_const(SectionData)) {
        if (line.trimmed().isEmpty())
            continue;
        const QString bytes = line.section(u';', 0, 0).trimmed();
        const QString title = line.section(u';', 1).trimmed();
        QString what;
        if (bytes == u"0")
            what = u"секции после последней целой не считаны"_s;
        else if (title.isEmpty())
            what = u"неполная секция не записана (отброшено байт: "_s + bytes + u')';
        else
            what = u"секция "_s + title + u" считана не до конца и не записана (отброшено байт: "_s + bytes + u')';
        ctx._Outlog(u"Файл закончен после обрыва считывания: "_s + what, LogColour::Red);
        ++recordsLeftOut;
    }
}

void RdtReader::clearBlockRecords()
{
    const bool dp = _DevicesRec.FieldExists_DP, tamb = _DevicesRec.FieldExists_Tamb,
               q = _DevicesRec.FieldExists_Q, fall = _DevicesRec.bPressureFallSensorFlag;
    _DevicesRec = {};
    _DevicesRec.FieldExists_DP = dp;
    _DevicesRec.FieldExists_Tamb = tamb;
    _DevicesRec.FieldExists_Q = q;
    _DevicesRec.bPressureFallSensorFlag = fall;
    _UNITsRec = {};
    _ACTVALRec = {};
    _ParamArc.PADDR.clear();
    _ParamArc.PVALUE.clear();
    _ParamArc.PLABEL.clear();
    _ParamArc.sCmode.clear();
    SectionData.clear();
    _devtype.clear();
    _devcurdatetime = QDateTime();
    swVersionLeftOut = false;
}

bool RdtReader::runSection(TRDTSectionType type, qsizetype lines, const std::function<void()> &process)
{
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    db.ensureTransaction();
    ctx.db.statement(u"qSectionSavepoint"_s).execute();
    try {
        process();
        // A lock time-out the section's own code caught still fails the section.
        if (db.lockTimedOut())
            throw common::LockTimeoutError(common::lockTimeoutText(db.lockTimeout()));
        ctx.db.statement(u"qSectionRelease"_s).execute();
        m_uncommittedLines += lines + 1;
        if (m_uncommittedLines >= kLinesPerCommit) {
            common::Commit_Transaction(db);
            m_uncommittedLines = 0;
        }
        return true;
    } catch (const std::exception &e) {
        const bool lockTimeout = db.lockTimedOut();
        // Only a failure of the database fails the file; a section that cannot be stored for what it holds is
        // left out and the file goes on.
        const bool database = dynamic_cast<const common::FirebirdError *>(&e) != nullptr;
        ctx.noteDatabaseFailure(e);
        bool undone = true;
        try {
            ctx.db.statement(u"qSectionUndo"_s).execute();
        } catch (...) {
            // The sections since the last commit go with it.
            try {
                db.rollback();
            } catch (...) {
            }
            m_uncommittedLines = 0;
            undone = false;
        }
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        ctx._Outlog(u"Секция не записана: "_s + SectionRDTTypeByInt(int(type)), LogColour::Red);
        if (lockTimeout)
            throw common::LockTimeoutError(common::lockTimeoutText(db.lockTimeout()));
        if (!database && undone) {
            ++recordsLeftOut;
            return true;
        }
        return false;
    }
}

int RdtReader::_sfParseCorrSection(int first, int last)
{
    struct ClearAtEnd
    {
        RdtReader &r;
        ~ClearAtEnd() { r.clearBlockRecords(); }
    } clearAtEnd{*this};

    ctx._Outlog(u"Разбор секции: *[Corrector Archive]"_s);
    // The block's sections: the line of the file of each header and its section type.
    struct Header
    {
        int line = 0, type = 0;
    };
    QList<Header> headers;
    const bool dropCrcErrors = ctx.settings.ProcessCRCError == 0;
    int kept = last - first + 1;
    try {
        if (dropCrcErrors) {
            const int removed = crcErrorLinesIn(first, last);
            kept -= removed;
            recordsLeftOut += removed;
            if (removed > 0)
                ctx._Outlog(u"Не удалось разобрать секцию корректора: \"CRC ERROR\", строк удалено: "_s
                            + QString::number(removed));
        }
        m_progress = 0;
        m_progressMax = kept;
        ctx.views.setProgress(0, m_progressMax);
        _UNITsRec = {};

        for (const LineMark &section : std::as_const(m_sections)) {
            if (section.line < first || section.line > last)
                continue;
            headers << Header{section.line, section.code};
            if (section.code > 20 && section.code < 100)
                _DevicesRec.FlowNum = 2;
        }
        if (headers.isEmpty()) {
            ctx._Outlog(u"Не удалось разобрать файл"_s);
            return 0;
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(1): "_s + QString::fromUtf8(e.what()), LogColour::Red);
    }

    // A section runs from its header to the line before the next one, the last to the end of the block. Its
    // body is read when it is stored, and verified on the bytes read.
    const auto endOf = [&](qsizetype j) { return j + 1 < headers.size() ? headers[j + 1].line - 1 : last; };
    const auto unverified = [&](const Header &h, SectionCheck check) {
        ctx._Outlog(u"Секция не записана ("_s + unverifiedText(check) + u"): "_s + SectionRDTTypeByInt(h.type),
                    LogColour::Red);
    };
    int result = 0;
    try {
        bool isNumber = false;
        const qint64 devnum = _DevicesRec.DEVNUM.toString().toLongLong(&isNumber);
        if (!isNumber) {
            ctx._Outlog(u"Файл архива сформирован не полностью повторите чтение архивов!"_s, LogColour::Red);
            return 6;
        }
        _devnum = devnum;
        _devtype = _DevicesRec.DEVTYPE.toString();
        _devcurdatetime = _DevicesRec.DT;

        // Device pass: the device data first, in a transaction of its own.
        for (qsizetype j = 0; j < headers.size(); ++j) {
            const Header &h = headers[j];
            if (h.type > 20 && h.type < 100)
                _DevicesRec.FlowNum = 2;
            if (h.type != int(TRDTSectionType::rdtDevicedata))
                continue;
            // Nothing of the device is stored without its verified device data.
            if (const SectionCheck check = sectionCheck(h.line); check != SectionCheck::Verified) {
                unverified(h, check);
                return 5;
            }
            if (!readSection(h.line, endOf(j), SectionData)) {
                unverified(h, SectionCheck::Wrong);
                return 5;
            }
            if (SectionData.isEmpty())
                break;
            int code = 0;
            const bool stored = runSection(TRDTSectionType::rdtDevicedata, SectionData.size(), [&] {
                code = _sfPrcDevicedata(TRDTSectionType::rdtDevicedata);
                if (code != 0)
                    throw common::Error(u"Информация о приборе не записана"_s);
            });
            if (code != 0)
                return 6;
            if (!stored)
                return 8;
            _devnum = _DevicesRec.DEVNUM.toLongLong();
        }
        if (_devnum == -1) {
            ctx._Outlog(u"Номер устройства не определен."_s, LogColour::Red);
            return 6;
        }

        // Section pass.
        for (qsizetype j = 0; j < headers.size(); ++j) {
            const Header &h = headers[j];
            if (h.type == int(TRDTSectionType::rdtDevicedata))
                continue;
            // Each section is stored only on its own checksum: one that does not verify (wrong, missing,
            // unreadable, or no longer the text it was verified on) is left out whole, and said.
            const SectionCheck check = sectionCheck(h.line);
            if (check != SectionCheck::Verified || !readSection(h.line, endOf(j), SectionData)) {
                unverified(h, check == SectionCheck::Verified ? SectionCheck::Wrong : check);
                ++recordsLeftOut;
                continue;
            }
            const auto type = TRDTSectionType(h.type);
            if (type == TRDTSectionType::rdtCutOff) {
                tellCutOff();
                continue;
            }
            if (SectionData.isEmpty())
                continue;
            bool ok = true;
            switch (type) {
            case TRDTSectionType::rdtACTVAL: ok = runSection(type, SectionData.size(), [&] { _sfPrcACTVAL(type); }); break;
            case TRDTSectionType::rdtPARAMARC:
                ok = runSection(type, SectionData.size(), [&] { _sfPrcPARAMARC(type); });
                break;
            default:
                ok = runSection(type, SectionData.size(), [&] {
                    if (!m_archives->processSection(*this, type))
                        logSectionTitle(type);
                });
                break;
            }
            if (!ok && result == 0)
                result = 8;
        }
        // The increments need none of the sections' lines.
        const qsizetype held = SectionData.size();
        SectionData.clear();
        if (!runSection(TRDTSectionType::rdtXZ, held, [&] { m_archives->afterSections(*this); }) && result == 0)
            result = 8;
    } catch (const common::LockTimeoutError &) {
        throw;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + QString::fromUtf8(e.what()), LogColour::Red);
        if (result == 0)
            result = 8;
    }
    return result;
}

}  // namespace quorvel::processing
