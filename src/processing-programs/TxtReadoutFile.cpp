#include "processing-programs/TxtReadoutFile.h"

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/Win1251.h"
#include "common/WinPath.h"
#include "processing-programs/KprgArchive.h"
#include "processing-programs/Lis200TxtExport.h"
#include "processing/LibraryReaders.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace quorvel::processing_programs {

using namespace Qt::Literals::StringLiterals;
using processing::ProcessingContext;

namespace {

// A line of the file and the offset of its first byte (the text is Windows-1251: one byte per character).
struct Line
{
    QString text;
    qint64 offset = 0;
};

QString headerForm(const QString &line)
{
    return line.trimmed().toUpper();
}

// "[DEVICE]" with the Cyrillic capital Es, or with that letter's UTF-8 bytes read back as Windows-1251.
bool isCyrillicDeviceHeader(const QString &upper)
{
    return upper == u"[DEVIСE]" || upper == u"[DEVIРЎE]";
}

bool isDeviceHeader(const QString &upper)
{
    return upper == u"[DEVICE]" || isCyrillicDeviceHeader(upper);
}

QList<Line> splitLines(const QString &text)
{
    QList<Line> lines;
    lines.reserve(text.count(u"\r\n"_s) + 1);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u"\r\n"_s, start);
        const qsizetype stop = end < 0 ? text.size() : end;
        lines.append({text.mid(start, stop - start), start});
        if (end < 0)
            break;
        start = end + 2;
        // A final line break makes no empty line.
    }
    return lines;
}

QStringList textsOf(const QList<Line> &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const Line &l : lines)
        texts << l.text;
    return texts;
}

struct ChecksumScan
{
    bool sectionCheck = false;  // a Cyrillic [DEVICE] header: the file carries a [CRC] section
    bool sectionFound = false;
    qint64 sectionValue = -1;
    bool tailFound = false;
    QString tailValue;
    qint64 tailOffset = 0;
};

// Walks the lines from the last to the first; empty lines are left out (in one pass at the end), so the line
// after "[CRC]" is the next one that is not empty.
ChecksumScan scanChecksums(ProcessingContext &ctx, QList<Line> &lines, bool withTail)
{
    ChecksumScan scan;
    qsizetype next = -1;  // the nearest line below that is not empty
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString upper = headerForm(lines.at(i).text);
        if (upper.isEmpty())
            continue;
        const qsizetype after = next;
        next = i;
        if (isCyrillicDeviceHeader(upper)) {
            scan.sectionCheck = true;
        } else if (upper == u"[CRC]") {
            scan.sectionFound = true;
            if (after < 0) {
                ctx._Outlog(u"Ошибка: нет строки после [CRC]"_s);
                continue;
            }
            bool ok = false;
            const qint64 v = lines.at(after).text.trimmed().toLongLong(&ok);
            if (ok)
                scan.sectionValue = v;
            else
                ctx._Outlog(u"Ошибка при разборе секции CRC, строка: "_s + lines.at(after).text);
        } else if (withTail && upper.startsWith(u"CRC"_s)) {
            scan.tailFound = true;
            scan.tailValue = QString(lines.at(i).text).remove(u"CRC "_s, Qt::CaseInsensitive);
            scan.tailOffset = lines.at(i).offset;
        }
    }
    lines.removeIf([](const Line &l) { return l.text.trimmed().isEmpty(); });
    return scan;
}

// The checksum checks; 0 when they pass (or the file carries none), else the file's result code.
int checkChecksums(ProcessingContext &ctx, const QString &fileName, qint64 fileSize, QList<Line> &lines)
{
    // Exports of the Russian software carry a tail line: the letter es in one of the first lines.
    bool withTail = false;
    for (int n : {2, 1, 4, 3}) {
        if (n > lines.size())
            throw common::Error(u"Файл слишком короткий: нет строки "_s + QString::number(n));
        if (lines.at(n - 1).text.contains(u'с')) {
            withTail = true;
            break;
        }
    }
    const ChecksumScan scan = scanChecksums(ctx, lines, withTail);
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
        if (lines.size() >= 2 && headerForm(lines.at(lines.size() - 2).text) == u"[CRC]")
            lines.remove(lines.size() - 2, 2);
        return 0;
    }
    if (scan.tailFound) {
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

int dispatch(ProcessingContext &ctx, QStringList lines, const QString &fileName)
{
    auto dropCorrectorArchive = [&] {
        lines.removeIf([](const QString &l) { return headerForm(l) == u"[CORRECTOR ARCHIVE]"; });
    };
    if (!lines.isEmpty() && headerForm(lines.first()) == u"[CORRECTOR ARCHIVE]")
        dropCorrectorArchive();
    const QString first = lines.isEmpty() ? QString() : headerForm(lines.first());
    if (first.contains(u"DATA"_s))
        return ProcessLis200TxtSections(ctx, lines);
    if (isDeviceHeader(first))
        return ParseKprgArchive(ctx, lines, fileName);

    dropCorrectorArchive();
    const QList<TxtBlock> blocks = SplitTxtBlocks(lines);
    if (blocks.isEmpty()) {
        ctx._Outlog(u"Не удалось разобрать файл"_s);
        return 5;
    }
    // The whole file is one transaction: the first failing block decides the file's result.
    for (const TxtBlock &block : blocks) {
        const int code = block.kind == 0 ? ProcessLis200TxtSections(ctx, block.lines)
                                         : ParseKprgArchive(ctx, block.lines, fileName);
        if (code != 0)
            return code;
    }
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
    const QString upper = headerForm(line);
    if (isDeviceHeader(upper))
        return 1;
    return upper == u"DEVICE DATA" ? 0 : 2;
}

QList<TxtBlock> SplitTxtBlocks(const QStringList &lines)
{
    QList<TxtBlock> blocks;
    for (const QString &line : lines) {
        const int kind = GetTxtBlockKind(line);
        const bool inKprg = !blocks.isEmpty() && blocks.last().kind == 1;
        if (kind != 2 && !inKprg)
            blocks.append(TxtBlock{kind, {}});
        if (!blocks.isEmpty())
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
    QByteArray bytes;
    try {
        bytes = common::ReadInputFile(fileName, 0, common::kMaxTxtFileBytes);
    } catch (const common::FileOpenError &) {
        return -1;
    }
    QByteArray counted;
    counted.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        if (bytes.at(i) != '[') {
            counted.append(bytes.at(i++));
            continue;
        }
        if (i + 1 >= bytes.size())
            break;  // a bracket ending the file is not counted
        if (bytes.at(i + 1) != 'C') {
            counted.append(bytes.mid(i, 2));
            i += 2;
            continue;
        }
        if (i + 2 >= bytes.size())
            break;
        if (bytes.at(i + 2) == 'R')
            break;  // the "[CR" marker ends the reading
        counted.append(bytes.mid(i, 3));
        i += 3;
    }
    quint16 crc = common::Crc16Register(counted, 0xFFFF);
    // The last ten counted bytes (zeros before a shorter text), folded in as five words, low byte first.
    std::array<quint8, 10> window{};
    const qsizetype have = std::min<qsizetype>(counted.size(), 10);
    for (qsizetype k = 0; k < have; ++k)
        window[10 - have + k] = quint8(counted.at(counted.size() - have + k));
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
        // The file's bytes, its text and its lines one after the other, each let go once the next is made.
        QByteArray bytes = common::ReadInputFile(fileName, 0, common::kMaxTxtFileBytes);
        const qint64 size = bytes.size();
        QString text = common::fromWin1251(bytes);
        bytes = QByteArray();
        text = NormalizeLineBreaks(std::move(text));
        QList<Line> lines = splitLines(text);
        text = QString();
        result = checkChecksums(ctx, fileName, size, lines);
        if (result == 0)
            result = dispatch(ctx, textsOf(lines), fileName);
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
