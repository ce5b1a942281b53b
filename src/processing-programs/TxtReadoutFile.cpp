#include "processing-programs/TxtReadoutFile.h"

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/Win1251.h"
#include "common/WinPath.h"
#include "processing-programs/KprgArchive.h"
#include "processing-programs/Lis200TxtExport.h"
#include "processing-programs/TxtLines.h"
#include "processing/LibraryReaders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel::processing_programs {

using namespace Qt::Literals::StringLiterals;
using processing::ProcessingContext;

namespace {

// The line without its leading and trailing spaces, compared without regard to letter case.
bool isHeader(QStringView line, QStringView header)
{
    return line.trimmed().compare(header, Qt::CaseInsensitive) == 0;
}

// "[DEVICE]" with the Cyrillic capital Es, or with that letter's UTF-8 bytes read back as Windows-1251.
bool isCyrillicDeviceHeader(QStringView line)
{
    return isHeader(line, u"[DEVIСE]") || isHeader(line, u"[DEVIРЎE]");
}

bool isDeviceHeader(QStringView line)
{
    return isHeader(line, u"[DEVICE]") || isCyrillicDeviceHeader(line);
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// A byte QString::trimmed takes for a space in Windows-1251 text (NBSP included).
bool isSpaceByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\xA0';
}

QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    qsizetype b = 0, e = bytes.size();
    while (b < e && isSpaceByte(bytes.at(b)))
        ++b;
    while (e > b && isSpaceByte(bytes.at(e - 1)))
        --e;
    return bytes.sliced(b, e - b);
}

// What the checksum checks need of a file, read in one pass over its lines: the line count, the letter es in
// one of its first four lines, its checksum section and tail line. Lines that are empty once trimmed count as
// none of the file's lines for the "[CRC]" section: the line after it is the next one that is not empty.
struct ChecksumScan
{
    qint64 lineCount = 0;
    bool esInLine[4] = {};
    bool sectionCheck = false;  // a Cyrillic [DEVICE] header: the file carries a [CRC] section
    bool sectionFound = false;
    qint64 sectionValue = -1;
    QStringList sectionLogs;  // in file order
    bool tailFound = false;
    QString tailValue;
    qint64 tailOffset = 0;
    qint64 filledLines = 0;  // lines not empty
    bool lastIsSection = false, beforeLastIsSection = false;  // the last two of those are "[CRC]" lines
};

ChecksumScan scanChecksums(const QString &fileName)
{
    // Only a short line can be a header: a longer one is not decoded for the test.
    constexpr qsizetype kHeaderBytes = 32;
    ChecksumScan scan;
    TxtFileLines file(fileName, common::kMaxTxtFileBytes);
    QByteArray bytes;
    bool sectionPending = false;  // a "[CRC]" line waits for the line after it
    while (file.nextBytes(bytes)) {
        if (scan.lineCount < 4)
            scan.esInLine[scan.lineCount] = bytes.contains('\xF1');  // "с" in Windows-1251
        ++scan.lineCount;
        const QByteArrayView t = trimmedBytes(bytes);
        if (t.isEmpty())
            continue;
        ++scan.filledLines;
        if (sectionPending) {
            sectionPending = false;
            const QString text = common::fromWin1251(bytes);
            bool ok = false;
            const qint64 v = text.trimmed().toLongLong(&ok);
            if (!ok)
                scan.sectionLogs << u"Ошибка при разборе секции CRC, строка: "_s + text;
            else if (scan.sectionValue == -1)
                scan.sectionValue = v;  // the first readable one
        }
        const QString head = t.size() <= kHeaderBytes ? common::fromWin1251(t) : QString();
        scan.beforeLastIsSection = scan.lastIsSection;
        scan.lastIsSection = isHeader(head, u"[CRC]");
        if (isCyrillicDeviceHeader(head)) {
            scan.sectionCheck = true;
        } else if (isHeader(head, u"[CRC]")) {
            scan.sectionFound = true;
            sectionPending = true;
        } else if (!scan.tailFound && t.size() >= 3 && QByteArrayView(t.first(3)).compare("CRC", Qt::CaseInsensitive) == 0) {
            scan.tailFound = true;
            scan.tailValue = common::fromWin1251(bytes).remove(u"CRC "_s, Qt::CaseInsensitive);
            scan.tailOffset = file.lineOffset();
        }
    }
    if (sectionPending)
        scan.sectionLogs << u"Ошибка: нет строки после [CRC]"_s;
    return scan;
}

// The checksum checks; 0 when they pass (or the file carries none), else the file's result code. `dropFrom`
// gets the number of the first of the lines not empty to leave out (the "[CRC]" section ending the file), -1
// when none is.
int checkChecksums(ProcessingContext &ctx, const QString &fileName, qint64 fileSize, const ChecksumScan &scan,
                   qint64 &dropFrom)
{
    dropFrom = -1;
    // Exports of the Russian software carry a tail line: the letter es in one of the first lines.
    bool withTail = false;
    for (int n : {2, 1, 4, 3}) {
        if (n > scan.lineCount)
            throw common::Error(u"Файл слишком короткий: нет строки "_s + QString::number(n));
        if (scan.esInLine[n - 1]) {
            withTail = true;
            break;
        }
    }
    // Logged as a walk from the last line to the first finds them.
    for (qsizetype i = scan.sectionLogs.size() - 1; i >= 0; --i)
        ctx._Outlog(scan.sectionLogs.at(i));
    if (withTail && !scan.tailFound) {
        ctx._Outlog(u"Проверка CRC не пройдена! Рассчитанный CRC не найден!"_s);
        return 6;
    }
    if (scan.sectionCheck) {
        if (!scan.sectionFound || scan.sectionValue == -1) {
            ctx._Outlog(u"Ошибка при разборе файла с CRC: "_s + fileName);
            return 6;
        }
        const qint64 crc = CalcFileCRC16ToCrcSection(fileName);
        if (crc < 0 || (crc & 0xFFFF) != scan.sectionValue) {
            ctx._Outlog(u"Проверка CRC не пройдена - CRC файла: "_s + QString::number(scan.sectionValue));
            return 6;
        }
        if (scan.filledLines >= 2 && scan.beforeLastIsSection)
            dropFrom = scan.filledLines - 2;
        return 0;
    }
    if (withTail && scan.tailFound) {
        // The tail line itself is left out; the values are compared as numbers.
        bool ok = false;
        const qint64 expected = scan.tailValue.trimmed().toLongLong(&ok);
        const QString computed = CalcFileTailCRC16(fileName, fileSize - scan.tailOffset);
        if (!ok || computed.toLongLong() != expected) {
            ctx._Outlog(u"Проверка CRC не пройдена - CRC файла: "_s + scan.tailValue);
            return 6;
        }
    }
    return 0;
}

// The lines of the file that are not empty once trimmed, without the two from `dropFrom` on.
class FilledLines : public TxtLineSource
{
public:
    FilledLines(const QString &fileName, qint64 dropFrom)
        : m_file(fileName, common::kMaxTxtFileBytes), m_dropFrom(dropFrom)
    {
    }
    bool next(QString &line) override
    {
        while (m_file.next(line)) {
            if (isBlank(line))
                continue;
            const qint64 at = m_at++;
            if (m_dropFrom < 0 || at < m_dropFrom || at > m_dropFrom + 1)
                return true;
        }
        return false;
    }

private:
    TxtFileLines m_file;
    qint64 m_dropFrom;
    qint64 m_at = 0;
};

// The lines of a source, the first read ahead; without the "[CORRECTOR ARCHIVE]" headers once told so.
class AheadLines : public TxtLineSource
{
public:
    explicit AheadLines(TxtLineSource &in) : m_in(in) {}
    bool next(QString &line) override
    {
        if (m_ahead) {
            line = std::move(*m_ahead);
            m_ahead.reset();
            if (!dropped(line))
                return true;
        }
        while (m_in.next(line))
            if (!dropped(line))
                return true;
        return false;
    }
    // The line next() gives next; null when there is none.
    const QString *first()
    {
        if (m_ahead && dropped(*m_ahead))
            m_ahead.reset();
        if (!m_ahead) {
            QString line;
            if (!next(line))
                return nullptr;
            m_ahead = std::move(line);
        }
        return &*m_ahead;
    }
    void dropCorrectorArchiveHeaders() { m_drop = true; }

private:
    bool dropped(const QString &line) const { return m_drop && isHeader(line, u"[CORRECTOR ARCHIVE]"); }

    TxtLineSource &m_in;
    std::optional<QString> m_ahead;
    bool m_drop = false;
};

int dispatch(ProcessingContext &ctx, TxtLineSource &file, const QString &fileName)
{
    AheadLines lines(file);
    const QString *first = lines.first();
    if (first && isHeader(*first, u"[CORRECTOR ARCHIVE]")) {
        lines.dropCorrectorArchiveHeaders();
        first = lines.first();
    }
    if (first && first->contains(u"DATA"_s, Qt::CaseInsensitive))
        return ProcessLis200TxtSections(ctx, lines);
    if (first && isDeviceHeader(*first))
        return ParseKprgArchive(ctx, lines, fileName);

    lines.dropCorrectorArchiveHeaders();
    TxtBlocks blocks(lines);
    int kind = 0;
    if (!blocks.nextBlock(kind)) {
        ctx._Outlog(u"Не удалось разобрать файл"_s);
        return 5;
    }
    // The whole file is one transaction: the first failing block decides the file's result.
    do {
        const int code = kind == 0 ? ProcessLis200TxtSections(ctx, blocks.lines())
                                   : ParseKprgArchive(ctx, blocks.lines(), fileName);
        if (code != 0)
            return code;
    } while (blocks.nextBlock(kind));
    return 0;
}

}  // namespace

QString NormalizeLineBreaks(QString out)
{
    // In place: a CR the scan changed stood before no LF, so the LF test still reads the CR it is after.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == QChar(0))
            out[i] = u'|';
        else if (c == u'\r' && (i + 1 >= out.size() || out.at(i + 1) != u'\n'))
            out[i] = u'|';
        else if (c == u'\n' && (i == 0 || out.at(i - 1) != u'\r'))
            out[i] = u'|';
    }
    return out;
}

int GetTxtBlockKind(const QString &line)
{
    if (isDeviceHeader(line))
        return 1;
    return isHeader(line, u"DEVICE DATA") ? 0 : 2;
}

QList<TxtBlock> SplitTxtBlocks(const QStringList &lines)
{
    QList<TxtBlock> blocks;
    TxtListLines source(lines);
    TxtBlocks split(source);
    int kind = 0;
    while (split.nextBlock(kind)) {
        blocks.append(TxtBlock{kind, {}});
        QString line;
        while (split.lines().next(line))
            blocks.last().lines << line;
    }
    return blocks;
}

QString CalcFileTailCRC16(const QString &fileName, qint64 tailBytes)
{
    std::unique_ptr<QFile> file;
    try {
        file = common::OpenInputFile(fileName);
    } catch (const common::FileOpenError &) {
        return u"65535"_s;
    }
    if (file->size() <= tailBytes)
        return u"65535"_s;
    qint64 left = std::min(file->size(), common::kMaxTxtFileBytes) - tailBytes;
    quint16 crc = 0xFFFF;
    while (left > 0) {
        const QByteArray block = file->read(std::min<qint64>(left, 1024));
        if (block.isEmpty())
            break;
        crc = common::Crc16Register(block, crc);
        left -= block.size();
    }
    return QString::number(quint16(crc ^ 0xFFFF));
}

qint64 CalcFileCRC16ToCrcSection(const QString &fileName)
{
    std::unique_ptr<QFile> input;
    try {
        input = common::OpenInputFile(fileName);
    } catch (const common::FileOpenError &) {
        return -1;
    }
    QFile &file = *input;
    qint64 read = 0;
    // The file read in blocks: "[" and "[C" wait for the byte after them ("[CR" ends the reading; a bracket
    // ending the file is not counted).
    quint16 crc = 0xFFFF;
    std::array<quint8, 10> window{};  // the last ten counted bytes, zeros before a shorter text
    QByteArray counted;
    auto count = [&](char c) {
        counted.append(c);
        std::copy(window.begin() + 1, window.end(), window.begin());
        window.back() = quint8(c);
    };
    int held = 0;  // 1: "[" waits; 2: "[C" waits
    bool ended = false;
    while (!ended) {
        const QByteArray block = file.read(64 * 1024);
        if (block.isEmpty())
            break;
        read += block.size();
        if (read > common::kMaxTxtFileBytes)
            return -1;  // as a file too large to read
        counted.clear();
        for (const char c : block) {
            if (held == 1) {
                held = c == 'C' ? 2 : 0;
                if (!held) {
                    count('[');
                    count(c);
                }
            } else if (held == 2) {
                if (c == 'R') {
                    ended = true;
                    break;
                }
                held = 0;
                count('[');
                count('C');
                count(c);
            } else if (c == '[') {
                held = 1;
            } else {
                count(c);
            }
        }
        crc = common::Crc16Register(counted, crc);
    }
    // The last ten counted bytes folded in as five words, low byte first.
    for (int k = 0; k < 5; ++k)
        crc ^= quint16(window[2 * k] | (window[2 * k + 1] << 8));
    return crc;
}

int ProcessTxtFile(ProcessingContext &ctx)
{
    const QString fileName = QFileInfo(common::fromWinPath(ctx.fileName)).absoluteFilePath();
    if (!QFileInfo::exists(fileName)) {
        ctx._Outlog(u"Файл не найден."_s);
        return 11;
    }
    int result = 0;
    try {
        // Two passes over the file's lines, each decoded as it is read: the checksum checks, then the readers.
        const qint64 size = QFileInfo(fileName).size();
        const ChecksumScan scan = scanChecksums(fileName);
        qint64 dropFrom = -1;
        result = checkChecksums(ctx, fileName, size, scan, dropFrom);
        if (result == 0) {
            FilledLines lines(fileName, dropFrom);
            result = dispatch(ctx, lines, fileName);
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()));
        result = 5;
    }
    ctx._Outlog((result == 0 ? u"Успешно обработан файл '"_s : u"Неуспешно обработан файл '"_s) + fileName + u'\'');
    return result;
}

void RegisterProcessingProgramReaders(processing::ReaderRegistry &registry)
{
    processing::RegisterLibraryReaders(registry);
    registry.setProcessTxtFile(ProcessTxtFile);
}

}  // namespace quorvel::processing_programs
