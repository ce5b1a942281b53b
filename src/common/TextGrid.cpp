/*
 * Keeps a grid of texts in memory in compressed blocks of 256 rows, with one block at a time
 * unpacked for use. Reads and writes of cells go through open(), which packs the previous block
 * back if it changed and unpacks the wanted one. Rows hold no more separators than their cells
 * needed, and blocks no more rows than were filled, so a missing cell or row reads as an empty
 * text. Neighbouring accesses are therefore cheap, while jumping between blocks costs an unpacking
 * each time.
 */
#include "common/TextGrid.h"

#include <algorithm>
#include <utility>

namespace quorvel::common {

namespace {

// The separator of a row's cells (the information separator one; never part of a UTF-8 sequence).
constexpr char kCellSeparator = '\x1F';

// Start and length of cell `column` of a row; the length is -1 past the row's last separator.
std::pair<qsizetype, qsizetype> cellSpan(const QByteArray &row, int column)
{
    // For a row of cells "a" and "b" (3 bytes), column 1 gives start 2 and length 1, and column 2
    // gives start 3 and length -1. An empty row still has a column 0, of length 0.
    qsizetype start = 0;
    for (int c = 0; c < column; ++c) {
        const qsizetype next = row.indexOf(kCellSeparator, start);
        if (next < 0)
            return {row.size(), -1};
        start = next + 1;
    }
    const qsizetype end = row.indexOf(kCellSeparator, start);
    return {start, (end < 0 ? row.size() : end) - start};
}

// A block's rows: each its length (7 bits a byte, low bits first) and its bytes, then compressed.
QByteArray packRows(const QList<QByteArray> &rows)
{
    // Trailing empty rows are not stored; a block without any text packs to an empty array.
    qsizetype count = rows.size();
    while (count > 0 && rows.at(count - 1).isEmpty())
        --count;
    if (count == 0)
        return {};
    QByteArray plain;
    for (qsizetype i = 0; i < count; ++i) {
        // A length of 300 becomes the bytes AC 02: the low seven bits (2C) with the high bit set
        // as "more follows", then 300 >> 7 = 2.
        for (quint64 n = quint64(rows.at(i).size());; n >>= 7) {
            plain.append(char((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
            if (n <= 0x7F)
                break;
        }
        plain.append(rows.at(i));
    }
    return qCompress(plain, 1);
}

// Reverses packRows(). The list may be shorter than the block, as trailing empty rows were left
// out.
QList<QByteArray> unpackRows(const QByteArray &packed)
{
    QList<QByteArray> rows;
    if (packed.isEmpty())
        return rows;
    const QByteArray plain = qUncompress(packed);
    for (qsizetype at = 0; at < plain.size();) {
        quint64 size = 0;
        for (int shift = 0; at < plain.size(); shift += 7) {
            const auto byte = quint8(plain.at(at++));
            size |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        rows.append(plain.mid(at, qsizetype(size)));
        at += qsizetype(size);
    }
    return rows;
}

}  // namespace

// Reading a cell may swap blocks too, hence const with mutable members. The reference holds the
// wanted rows only until another block is opened, and whoever alters them must set m_changed, or
// the change is lost at the next swap.
QList<QByteArray> &MemoryGrid::open(int block) const
{
    if (m_open != block) {
        if (m_open >= 0 && m_changed)
            m_blocks[m_open] = packRows(m_openRows);
        m_openRows = unpackRows(m_blocks.at(block));
        m_open = block;
        m_changed = false;
    }
    return m_openRows;
}

// Narrowing cuts the surplus cells out of the rows, so that they don't reappear if the grid is
// widened later. Widening leaves the rows alone.
void MemoryGrid::setColumnCount(int count)
{
    const int columns = std::max(0, count);
    if (columns < m_columns)
        for (int block = 0; block < m_blocks.size(); ++block)
            for (QByteArray &row : open(block)) {
                // A row with no more cells than that stays as it is.
                const auto [cut, length] = cellSpan(row, columns);
                // Column 0 has no separator before it to cut at. Otherwise the cut takes that
                // separator along: "a", "b", "c" narrowed to two columns is cut at 4 - 1 = 3
                // bytes.
                if (columns == 0)
                    row.clear();
                else if (length >= 0)
                    row.truncate(cut - 1);
                m_changed = true;
            }
    m_columns = columns;
}

void MemoryGrid::setRowCount(int count)
{
    const int rows = std::max(0, count);
    // Rounded up: 600 rows need 3 blocks, the last of them keeping 600 - 512 = 88 rows.
    const int blocks = (rows + kBlockRows - 1) / kBlockRows;
    if (rows < m_rows) {
        // The unpacked block is among those removed, so it is dropped unpacked; open() would
        // otherwise write it back past the end of m_blocks.
        if (m_open >= blocks) {
            m_open = -1;
            m_openRows.clear();
            m_changed = false;
        }
        m_blocks.resize(blocks);
        // The rows cut off the last block kept are empty should the grid grow again.
        if (const int kept = rows - (blocks - 1) * kBlockRows; blocks > 0 && kept < kBlockRows) {
            QList<QByteArray> &last = open(blocks - 1);
            if (last.size() > kept) {
                last.resize(kept);
                m_changed = true;
            }
        }
    } else {
        m_blocks.resize(blocks);
    }
    m_rows = rows;
}

QString MemoryGrid::cell(int column, int row) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return {};
    const QList<QByteArray> &rows = open(row / kBlockRows);
    static const QByteArray kEmpty;
    const QByteArray &line = row % kBlockRows < rows.size() ? rows.at(row % kBlockRows) : kEmpty;
    const auto [start, length] = cellSpan(line, column);
    return length < 0 ? QString() : QString::fromUtf8(line.constData() + start, length);
}

void MemoryGrid::setCell(int column, int row, const QString &text)
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return;
    QList<QByteArray> &rows = open(row / kBlockRows);
    // The unpacked list may end before this row: row 300 is index 44 of block 1, so the list grows
    // to 45 rows.
    if (rows.size() <= row % kBlockRows)
        rows.resize(row % kBlockRows + 1);
    m_changed = true;
    QByteArray cellText = text.toUtf8();
    cellText.replace(kCellSeparator, "");
    QByteArray &line = rows[row % kBlockRows];
    const qsizetype separators = line.count(kCellSeparator);
    // The row ends before this cell, so the missing separators are added first: writing column 3
    // into a row holding just "a" appends three separators, then the text.
    if (column > separators) {
        line.append(QByteArray(column - separators, kCellSeparator));
        line.append(cellText);
    } else {
        const auto [start, length] = cellSpan(line, column);
        line.replace(start, length, cellText);
    }
}

}  // namespace quorvel::common
