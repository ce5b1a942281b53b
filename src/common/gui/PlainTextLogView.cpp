/*
 * Lets the log code write to and trim a text edit; once the edit is destroyed the QPointer is null
 * and the calls do nothing.
 */
#include "common/gui/PlainTextLogView.h"

#include <QScrollBar>
#include <QTextCursor>

namespace quorvel::common {

// The document counts a closing paragraph separator as a character, so an empty log gives 1 - 1 =
// 0.
qsizetype PlainTextLogView::length() const
{
    return m_edit ? m_edit->document()->characterCount() - 1 : 0;
}

void PlainTextLogView::removeLeading(qsizetype count)
{
    if (!m_edit || count <= 0)
        return;
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(0);
    cursor.setPosition(int(qMin(count, length())), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void PlainTextLogView::appendLine(const QString &line)
{
    if (m_edit)
        m_edit->appendPlainText(LogViewLine(line));
}

void PlainTextLogView::scrollToEnd()
{
    if (!m_edit)
        return;
    m_edit->moveCursor(QTextCursor::End);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

}  // namespace quorvel::common
