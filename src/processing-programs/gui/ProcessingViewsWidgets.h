// The processing views on widgets: the coloured protocol with time stamps, the progress bar, three grids and
// the list of general facts.
#pragma once

#include "common/gui/TableWidgetGrid.h"
#include "processing/ProcessingViews.h"

class QProgressBar;
class QTableWidget;
class QTextEdit;

namespace quorvel::processing_programs::gui {

using common::TableWidgetGrid;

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
