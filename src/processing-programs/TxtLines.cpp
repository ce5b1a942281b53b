/*
 * Cuts a file into lines through a refillable buffer and groups lines into blocks. In
 * TxtFileLines, read() hands each piece of a line to the caller's append and calls fill() for more
 * bytes. TxtBlocks and its BlockLines share one source and one read-ahead header, so a block's
 * lines must be taken before nextBlock moves on.
 */
#include "processing-programs/TxtLines.h"

#include "common/Conversions.h"
#include "common/Win1251.h"
#include "processing-programs/TxtReadoutFile.h"

namespace quorvel::processing_programs {

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;

}  // namespace

bool TxtListLines::next(QString &line)
{
    if (m_at >= m_lines.size())
        return false;
    line = m_lines.at(m_at++);
    return true;
}

TxtFileLines::TxtFileLines(const QString &fileName, qint64 maxBytes)
    : m_file(common::OpenInputFile(fileName)), m_fileName(fileName), m_maxBytes(maxBytes)
{
}

bool TxtFileLines::fill()
{
    if (m_end)
        return false;
    // Only consumed bytes go; a CR still waiting at m_pos moves to the front, and m_blockOffset +
    // m_pos keeps its value.
    m_block.remove(0, m_pos);
    m_blockOffset += m_pos;
    m_pos = 0;
    const QByteArray more = m_file->read(kBlockBytes);
    if (more.isEmpty() || m_file->atEnd())
        m_end = true;
    // The bound counts the bytes read, whatever size the file claims.
    if (m_maxBytes > 0 && m_blockOffset + m_block.size() + more.size() > m_maxBytes)
        throw common::FileTooLargeError(QStringLiteral("Файл \"%1\" не прочитан: в нём больше %2 байт")
                                            .arg(m_fileName)
                                            .arg(m_maxBytes));
    m_block += more;
    return !more.isEmpty();
}

template <typename Append>
bool TxtFileLines::read(Append &&append)
{
    m_lineOffset = m_blockOffset + m_pos;
    bool any = false;
    for (;;) {
        // A last line without CR LF still counts, while a file ending in CR LF gives no extra
        // empty line.
        if (m_pos >= m_block.size() && !fill())
            return any;
        any = true;
        char *d = m_block.data();
        const qsizetype n = m_block.size();
        const qsizetype start = m_pos;
        bool pending = false;  // a CR ends the block: the next byte decides what it is
        while (m_pos < n) {
            const char c = d[m_pos];
            if (c == '\r') {
                // With "ab" CR ending the block, "ab" is appended and fill() keeps the CR as byte
                // 0. If LF follows, an empty piece completes the line "ab"; otherwise the CR
                // becomes "|" and the line goes on.
                if (m_pos + 1 == n && !m_end) {
                    pending = true;
                    break;
                }
                if (m_pos + 1 < n && d[m_pos + 1] == '\n') {
                    append(QByteArrayView(d + start, m_pos - start));
                    m_pos += 2;
                    return true;
                }
                d[m_pos] = '|';
            } else if (c == '\n' || c == '\0') {
                d[m_pos] = '|';
            }
            ++m_pos;
        }
        append(QByteArrayView(d + start, m_pos - start));
        if (pending)
            fill();
    }
}

bool TxtFileLines::next(QString &line)
{
    line.clear();
    return read([&line](QByteArrayView bytes) {
        // Windows-1251 has one byte per character, so pieces can be decoded separately.
        if (line.isEmpty())
            line = common::fromWin1251(bytes);
        else if (!bytes.isEmpty())
            line += common::fromWin1251(bytes);
    });
}

bool TxtFileLines::nextBytes(QByteArray &line)
{
    line.clear();
    return read([&line](QByteArrayView bytes) { line += bytes; });
}

bool TxtBlocks::BlockLines::next(QString &line)
{
    TxtBlocks &o = m_owner;
    if (!o.m_inBlock)
        return false;
    if (!o.m_headerGiven) {
        o.m_headerGiven = true;
        line = std::move(*o.m_header);
        o.m_header.reset();
        return true;
    }
    if (!o.m_in.next(line)) {
        o.m_inBlock = false;
        return false;
    }
    // The header that ends this block is kept for nextBlock, since the source cannot step back.
    if (o.m_kind != 1 && GetTxtBlockKind(line) != 2) {
        o.m_header = std::move(line);
        o.m_inBlock = false;
        return false;
    }
    return true;
}

bool TxtBlocks::nextBlock(int &kind)
{
    QString line;
    // Draining the old block leaves either the next header in m_header or the source at its end.
    while (m_inBlock && m_block.next(line)) {
    }
    while (!m_header) {
        if (!m_in.next(line))
            return false;
        if (GetTxtBlockKind(line) != 2)
            m_header = std::move(line);
    }
    m_kind = kind = GetTxtBlockKind(*m_header);
    m_inBlock = true;
    m_headerGiven = false;
    return true;
}

}  // namespace quorvel::processing_programs
