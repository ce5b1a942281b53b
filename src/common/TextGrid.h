// A grid of texts as the libraries fill it; widgets and tests implement it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::common {

// A grid of texts; row 0 is the header row.
class TextGrid
{
public:
    virtual ~TextGrid() = default;
    virtual int columnCount() const = 0;
    virtual void setColumnCount(int count) = 0;
    virtual int rowCount() const = 0;
    virtual void setRowCount(int count) = 0;
    virtual QString cell(int column, int row) const = 0;
    // Cells outside the grid are ignored.
    virtual void setCell(int column, int row, const QString &text) = 0;
};

// A grid in memory. Each row is kept as one UTF-8 text, its cells separated by a character no cell holds (a
// cell's own such character is dropped). Rows are kept in blocks of rows, each compressed but the one last
// used, so a grid of many rows costs a small part of its texts.
class MemoryGrid : public TextGrid
{
public:
    int columnCount() const override { return m_columns; }
    void setColumnCount(int count) override;
    int rowCount() const override { return m_rows; }
    void setRowCount(int count) override;
    QString cell(int column, int row) const override;
    void setCell(int column, int row, const QString &text) override;

private:
    static constexpr int kBlockRows = 256;
    // The rows of the block, which becomes the block last used; the one used before is compressed back.
    QList<QByteArray> &open(int block) const;

    int m_columns = 5;
    int m_rows = 5;
    mutable QList<QByteArray> m_blocks = QList<QByteArray>(1);  // compressed rows; empty: only empty rows
    mutable int m_open = -1;
    mutable QList<QByteArray> m_openRows;  // the rows of block m_open (not those after its last non-empty one)
    mutable bool m_changed = false;        // m_openRows differ from their compressed block
};

}  // namespace quorvel::common
