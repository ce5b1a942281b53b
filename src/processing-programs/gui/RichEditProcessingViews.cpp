#include "processing-programs/gui/RichEditProcessingViews.h"

#include "common/gui/ThemeColors.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTime>

namespace quorvel::processing_programs::gui {

void RichEditProcessingViews::logLine(const QString &text, processing::LogColour colour)
{
    if (!m_log)
        return;
    QTextCharFormat format;
    format.setForeground(common::TColorToQColor(quint32(colour)));
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral("  ") + text,
                      format);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    processEvents();
}

void RichEditProcessingViews::clearLog()
{
    if (m_log)
        m_log->clear();
}

void RichEditProcessingViews::setProgress(int position, int maximum)
{
    if (!m_progress)
        return;
    m_progress->setMaximum(maximum);
    m_progress->setValue(position);
}

void RichEditProcessingViews::processEvents()
{
    QCoreApplication::processEvents();
}

}  // namespace quorvel::processing_programs::gui
