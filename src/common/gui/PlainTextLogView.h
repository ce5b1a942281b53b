#pragma once

#include <QPlainTextEdit>
#include <QPointer>

#include "common/LogFiles.h"

namespace quorvel::common {

// LogView over a QPlainTextEdit (the process log of a window).
class PlainTextLogView : public LogView {
public:
    explicit PlainTextLogView(QPlainTextEdit *edit) : m_edit(edit) {}

    qsizetype length() const override;
    void removeLeading(qsizetype count) override;
    void appendLine(const QString &line) override;
    void scrollToEnd() override;

private:
    QPointer<QPlainTextEdit> m_edit;
};

}  // namespace quorvel::common
