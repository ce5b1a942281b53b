/*
 * Shows a processing run in the window's widgets: coloured protocol lines, a progress bar and a
 * key/value table. The widgets are passed in by pointer and are not deleted here. Each logged line
 * also runs the event loop, so the window repaints and other handlers can run before logLine
 * returns.
 */
#include "processing-programs/gui/ProcessingViewsWidgets.h"

#include <QApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTime>

#include "common/gui/ThemeColors.h"

namespace quorvel::processing_programs::gui {


void AppendProtocolLine(QTextEdit *edit, const QString &text, quint32 colour)
{
    QTextCharFormat format;
    format.setForeground(common::TColorToQColor(colour));
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty block; adding another would leave a blank first line.
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral("  ") + text,
                      format);
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

WidgetProcessingViews::WidgetProcessingViews(QTextEdit *log, QProgressBar *progress, QTableWidget *interval,
                                             QTableWidget *month, QTableWidget *actual, QTableWidget *values)
    : m_log(log), m_progress(progress), m_interval(interval), m_month(month), m_actual(actual), m_values(values)
{
}

void WidgetProcessingViews::logLine(const QString &text, processing::LogColour colour)
{
    AppendProtocolLine(m_log, text, quint32(colour));
    processEvents();
}

void WidgetProcessingViews::clearLog()
{
    m_log->clear();
}

void WidgetProcessingViews::setProgress(int position, int maximum)
{
    // A range of 0 to 0 would turn the bar into a busy indicator, so (5, 0) shows as 1 of 1. The
    // maximum goes first because QProgressBar ignores values outside its range.
    m_progress->setMaximum(std::max(1, maximum));
    m_progress->setValue(std::clamp(position, 0, std::max(1, maximum)));
}

void WidgetProcessingViews::clearValues()
{
    m_values->setRowCount(0);
}

void WidgetProcessingViews::setValue(const QString &key, const QString &value)
{
    for (int r = 0; r < m_values->rowCount(); ++r) {
        const QTableWidgetItem *k = m_values->item(r, 0);
        if (k && k->text() == key) {
            // The table owns its items and deletes the replaced one.
            m_values->setItem(r, 1, new QTableWidgetItem(value));
            return;
        }
    }
    const int r = m_values->rowCount();
    // The row must exist before setItem can fill it.
    m_values->setRowCount(r + 1);
    m_values->setItem(r, 0, new QTableWidgetItem(key));
    m_values->setItem(r, 1, new QTableWidgetItem(value));
}

void WidgetProcessingViews::processEvents()
{
    QApplication::processEvents();
}

}  // namespace quorvel::processing_programs::gui
