/*
 * Answers the connection prompts of programs without windows by printing to standard error and
 * returning fixed replies, and derives the program's name from its path.
 */
#include "common/DbConnectPrompt.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace quorvel::common {

namespace {
void printLine(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
}  // namespace

void HeadlessDbConnectPrompt::message(MsgDlgType, const QString &text, const QString &caption)
{
    printLine(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
}

bool HeadlessDbConnectPrompt::confirm(const QString &caption, const QString &text)
{
    printLine(caption + QStringLiteral(": ") + text);
    return true;
}

std::optional<QString> HeadlessDbConnectPrompt::askServerPassword(FirebirdDatabase &)
{
    // Means cancelled; an empty string would instead count as an empty password entered.
    return std::nullopt;
}

QString runningProgramName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Just this ending is cut, so "App.v2.EXE" gives "App.v2".
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

}  // namespace quorvel::common
