// The processing protocol of a window: coloured, time-stamped lines in a rich edit and a progress bar; the
// grids and the value list stay in memory.
#pragma once

#include "processing/ProcessingViews.h"

#include <QPointer>
#include <QProgressBar>
#include <QTextEdit>

namespace quorvel::processing_programs::gui {

class RichEditProcessingViews : public processing::HeadlessProcessingViews
{
public:
    RichEditProcessingViews(QTextEdit *log, QProgressBar *progress) : m_log(log), m_progress(progress) {}

    // "hh:nn:ss:zzz", two blanks and the text in the colour; the edit scrolls to its end.
    void logLine(const QString &text, processing::LogColour colour) override;
    void clearLog() override;
    void setProgress(int position, int maximum) override;
    void processEvents() override;

private:
    QPointer<QTextEdit> m_log;
    QPointer<QProgressBar> m_progress;
};

}  // namespace quorvel::processing_programs::gui
