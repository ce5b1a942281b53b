/*
 * Finds lines ended by CR, LF or CR LF in raw bytes, as positions rather than copies. LineSplitter
 * runs the scan on data arriving in pieces, Win1251Lines on a whole block, whose lines are decoded
 * when asked for.
 */
#include "common/Win1251Lines.h"

#include "common/Win1251.h"

namespace quorvel::common {

qsizetype SplitLineSpans(QByteArrayView bytes, bool atEnd,
                         const std::function<void(LineSpan, int breakSize)> &line)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        int breakSize = 1;
        if (c == '\r') {
            // This CR may be the first half of a CR LF; ending the line now would turn a following
            // LF into an extra empty line.
            if (i + 1 == bytes.size() && !atEnd)
                return start;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                breakSize = 2;
        }
        line({start, i - start}, breakSize);
        i += breakSize - 1;
        start = i + 1;
    }
    // A text ending in a break gets no extra empty line; break size 0 marks a last line without
    // one.
    if (atEnd && start < bytes.size()) {
        line({start, bytes.size() - start}, 0);
        return bytes.size();
    }
    return start;
}

void LineSplitter::feed(QByteArrayView more, const Line &line)
{
    // An empty piece means the end of the data, so one passed earlier would end the pending line
    // too soon.
    const bool atEnd = more.isEmpty();
    // What is pending holds no break but a CR at its end: without a break in the new bytes no line ends.
    const bool goesOn = !atEnd && !m_pending.endsWith('\r') && !more.contains('\r') && !more.contains('\n');
    m_pending += more;
    if (goesOn)
        return;
    const QByteArrayView bytes(m_pending);
    // For "ab\r\ncd" the line "ab" is passed on, used is 4 and "cd" stays pending. The views point
    // into m_pending, so they hold only until the remove below.
    const qsizetype used = SplitLineSpans(bytes, atEnd, [&](LineSpan span, int breakSize) {
        line(bytes.sliced(span.from, span.size), bytes.sliced(span.from + span.size, breakSize), m_at + span.from);
    });
    m_pending.remove(0, used);
    m_at += used;
}

Win1251Lines::Win1251Lines(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QByteArray bytes = toWin1251(line);
        m_spans.append({m_bytes.size(), bytes.size()});
        m_bytes += bytes;
    }
}

Win1251Lines Win1251Lines::split(QByteArray bytes)
{
    QList<LineSpan> spans;
    SplitLineSpans(bytes, true, [&spans](LineSpan span, int) { spans.append(span); });
    return Win1251Lines(std::move(bytes), std::move(spans));
}

QByteArrayView Win1251Lines::bytesAt(qsizetype i) const
{
    const LineSpan &span = m_spans.at(m_first + i);
    return QByteArrayView(m_bytes).sliced(span.from, span.size);
}

QString Win1251Lines::at(qsizetype i) const
{
    return fromWin1251(bytesAt(i));
}

QString Win1251Lines::takeFirst()
{
    QString line = at(0);
    // The bytes stay; the index base moves, so at(0) is now the next line.
    ++m_first;
    return line;
}

void Win1251Lines::clear()
{
    m_bytes.clear();
    m_spans.clear();
    m_first = 0;
}

}  // namespace quorvel::common
