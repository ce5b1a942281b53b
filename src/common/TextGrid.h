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
// cell's own such character is dropped), so a grid of many short cells costs little more than its texts.
class MemoryGrid : public TextGrid
{
public:
    int columnCount() const override { return m_columns; }
    void setColumnCount(int count) override;
    int rowCount() const override { return int(m_rows.size()); }
    void setRowCount(int count) override;
    QString cell(int column, int row) const override;
    void setCell(int column, int row, const QString &text) override;

private:
    int m_columns = 5;
    QList<QByteArray> m_rows = QList<QByteArray>(5);
};

}  // namespace quorvel::common
