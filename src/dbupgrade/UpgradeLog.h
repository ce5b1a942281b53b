#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::dbupgrade {

// An on-screen log (a multi-line text control) as the log helpers see it.
class LogView {
public:
    virtual ~LogView() = default;
    virtual qsizetype length() const = 0;
    // Deletes the first `count` characters, also when the control is read-only for the user.
    virtual void removeLeading(qsizetype count) = 0;
    virtual void appendLine(const QString &line) = 0;
    virtual void scrollToEnd() = 0;
};

// "dd.mm.yyyy HH:nn:ss:zzz" of the moment (the present one when invalid), the stamp of a log line.
QString logTimeStamp(const QDateTime &moment = QDateTime());

// How the lines of a log file are encoded.
enum class LogEncoding { Utf8, Win1251 };

// Keeps an on-screen log short: when it holds at least limit - 500 characters its first half is deleted.
void TrimLogEdit(LogView &view, int limit);

// Appends "<stamp> <text>" to the file (when a name is given; its folder and the file are created when
// missing, and any failure is ignored) and to the view (trimmed at 100000 characters first, scrolled to
// the end). The stamp is of `moment`, the present moment when it is invalid.
void WriteLogLine(const QString &text, const QString &logFileName, LogView *view = nullptr,
                  const QDateTime &moment = QDateTime(), LogEncoding encoding = LogEncoding::Utf8);

}  // namespace quorvel::dbupgrade
