#pragma once

#include <QStringList>

#include <algorithm>

#include "dbupgrade/UpgradeLog.h"

namespace quorvel::testsupport {

// A process log that keeps its lines ("hh:nn:ss text").
class RecordingLogView : public dbupgrade::LogView {
public:
    QStringList lines;
    qsizetype length() const override { return lines.join(u'\n').size(); }
    void removeLeading(qsizetype) override {}
    void appendLine(const QString &line) override { lines << line; }
    void scrollToEnd() override {}

    // Whether a line, its time left out, is the text (or begins with it).
    bool has(const QString &text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.mid(9) == text; });
    }
    bool hasStart(const QString &text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.mid(9).startsWith(text); });
    }
};

}  // namespace quorvel::testsupport
