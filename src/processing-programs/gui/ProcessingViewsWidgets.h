// The processing views on widgets: the coloured protocol with time stamps, the progress bar, three grids and
// the list of general facts.
#pragma once

#include "processing/ProcessingViews.h"

class QProgressBar;
class QTableWidget;
class QTextEdit;

namespace quorvel::processing_programs::gui {

// A text grid on a table widget; row 0 is the header row (shown as the header).
class TableWidgetGrid : public common::TextGrid
{
public:
    explicit TableWidgetGrid(QTableWidget *table) : m_table(table) {}
    int columnCount() const override;
    void setColumnCount(int count) override;
    int rowCount() const override;
    void setRowCount(int count) override;
    QString cell(int column, int row) const override;
    void setCell(int column, int row, const QString &text) override;

private:
    QTableWidget *m_table;
};

// Appends "hh:nn:ss:zzz" + two blanks + the text in the colour (TColor value) and scrolls to the end.
void AppendProtocolLine(QTextEdit *edit, const QString &text, quint32 colour);

class WidgetProcessingViews : public processing::ProcessingViews
{
public:
    WidgetProcessingViews(QTextEdit *log, QProgressBar *progress, QTableWidget *interval, QTableWidget *month,
                          QTableWidget *actual, QTableWidget *values);

    void logLine(const QString &text, processing::LogColour colour) override;
    void clearLog() override;
    void setProgress(int position, int maximum) override;
    processing::ProcessingGrid &intervalGrid() override { return m_interval; }
    processing::ProcessingGrid &monthGrid() override { return m_month; }
    processing::ProcessingGrid &actualGrid() override { return m_actual; }
    void clearValues() override;
    void setValue(const QString &key, const QString &value) override;
    void processEvents() override;

private:
    QTextEdit *m_log;
    QProgressBar *m_progress;
    TableWidgetGrid m_interval, m_month, m_actual;
    QTableWidget *m_values;
};

}  // namespace quorvel::processing_programs::gui
