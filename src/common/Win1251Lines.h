// Lines of a Windows-1251 text held as its bytes: a line is decoded when it is read, so a file's lines take
// about its own size rather than the size of its decoded texts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::common {

// Where a line stands in the bytes: its first byte and its length without the line break.
struct LineSpan
{
    qsizetype from = 0, size = 0;
};

// Splits the bytes into lines at CR, LF or CR LF, as SplitTextLines splits the decoded text: `line` gets each
// line that ends in the bytes with the length of its break. Unless `atEnd`, the bytes after the last break
// are no line yet, nor a CR at their end (an LF may follow it); returns how many bytes the lines took.
qsizetype SplitLineSpans(QByteArrayView bytes, bool atEnd, const std::function<void(LineSpan, int breakSize)> &line);

// The lines of bytes that come in parts, split as SplitLineSpans splits them: each line is given once it has
// ended, with its break and the file offset of its first byte. The bytes of a line not yet ended are scanned
// once, however many parts it takes.
class LineSplitter
{
public:
    using Line = std::function<void(QByteArrayView line, QByteArrayView lineBreak, qint64 offset)>;
    // `offset`: the file offset of the first byte fed.
    explicit LineSplitter(qint64 offset = 0) : m_at(offset) {}
    // More bytes; an empty part ends them, giving the last line without a break.
    void feed(QByteArrayView more, const Line &line);
    // The file offset of the next byte to feed.
    qint64 next() const { return m_at + m_pending.size(); }

private:
    QByteArray m_pending;
    qint64 m_at;
};

class Win1251Lines
{
public:
    Win1251Lines() = default;
    // The lines, each held as its Windows-1251 bytes.
    Win1251Lines(const QStringList &lines);
    // The lines of the bytes (SplitLineSpans).
    static Win1251Lines split(QByteArray bytes);
    // The lines at the spans of the bytes.
    Win1251Lines(QByteArray bytes, QList<LineSpan> spans) : m_bytes(std::move(bytes)), m_spans(std::move(spans)) {}

    qsizetype size() const { return m_spans.size() - m_first; }
    bool isEmpty() const { return size() == 0; }
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }
    // The line, or the empty text beyond the last.
    QString value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : QString(); }
    QByteArrayView bytesAt(qsizetype i) const;
    QString first() const { return at(0); }
    QString last() const { return at(size() - 1); }
    // The first line, no longer one of the lines (the others are not moved).
    QString takeFirst();
    void removeLast() { m_spans.removeLast(); }
    void clear();

    class const_iterator
    {
    public:
        const_iterator(const Win1251Lines &lines, qsizetype i) : m_lines(&lines), m_i(i) {}
        QString operator*() const { return m_lines->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_i == other.m_i; }

    private:
        const Win1251Lines *m_lines;
        qsizetype m_i;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }

private:
    QByteArray m_bytes;
    QList<LineSpan> m_spans;
    qsizetype m_first = 0;  // the spans before it are taken
};

}  // namespace quorvel::common
