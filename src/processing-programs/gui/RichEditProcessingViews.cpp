#include "processing-programs/gui/RichEditProcessingViews.h"

#include "processing-programs/gui/ProcessingViewsWidgets.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTextEdit>

namespace quorvel::processing_programs::gui {

void RichEditProcessingViews::logLine(const QString &text, processing::LogColour colour)
{
    if (!m_log)
        return;
    AppendProtocolLine(m_log, text, quint32(colour));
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
