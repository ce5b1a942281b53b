// A grid of texts as the libraries fill it; widgets and tests implement it.
#pragma once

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
    QList<QStringList> m_rows = QList<QStringList>(5, QStringList(5));
};

}  // namespace quorvel::common
