/*
 * Checks how upgrade messages reach a log file and an on-screen text view. Each test calls
 * WriteLogLine with a file name, a view or both, then reads the file back as UTF-8 or takes the
 * widget's text, and strips the time stamp with a shared pattern to compare the message. Files
 * live in a temporary folder made per test, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dbupgrade/UpgradeLog.h"
#include "common/gui/PlainTextLogView.h"

using namespace quorvel::dbupgrade;

namespace {
// Anchored at both ends, so a line without a stamp fails to match; capture 1 is the message alone.
// Milliseconds follow a colon, not a dot.
const QRegularExpression kStampedLine(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} (.*)$"));
}

TEST(UpgradeLog, WriteLogLineCreatesFolderAndAppendsStampedLines)
{
    QTemporaryDir dir;
    // Neither Log nor UDB exists in the fresh folder, so the open below succeeds only if the first
    // write created both.
    const QString file = dir.filePath(QStringLiteral("Log/UDB/upgrade.log"));
    WriteLogLine(QStringLiteral("Создание таблицы устройств"), file);
    WriteLogLine(QStringLiteral("second"), file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const auto m = kStampedLine.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("Создание таблицы устройств"));
    EXPECT_EQ(kStampedLine.match(lines[1]).captured(1), QStringLiteral("second"));
}

// A text of several lines is an entry per line, each stamped, in the file and in the window's log.
TEST(UpgradeLog, ATextOfSeveralLinesIsAnEntryPerLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("upgrade.log"));
    QPlainTextEdit edit;
    quorvel::common::PlainTextLogView view(&edit);
    WriteLogLine(QStringLiteral("Ошибка выполнения скрипта:\r\nunsuccessful metadata update\r\n"), file, &view);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file's text drops empty parts because its last line ends in a newline; the view's text
    // keeps them, so a blank line left by the trailing \r\n would make the count 3.
    for (const QStringList &lines : {QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts),
                                     edit.toPlainText().split(u'\n')}) {
        ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
        EXPECT_EQ(kStampedLine.match(lines[0]).captured(1), QStringLiteral("Ошибка выполнения скрипта:"));
        EXPECT_EQ(kStampedLine.match(lines[1]).captured(1), QStringLiteral("unsuccessful metadata update"));
    }
}

TEST(UpgradeLog, EmptyFileNameWritesNothingAndBadFileIsIgnored)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // Relative names now resolve inside the temporary folder, so a stray file from the empty name
    // would show up in the listing at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    WriteLogLine(QStringLiteral("x"), QString());
    // A folder where the file should be: the line is lost, nothing raises.
    QDir().mkpath(QStringLiteral("busy.log"));
    WriteLogLine(QStringLiteral("x"), QStringLiteral("busy.log"));
    QDir::setCurrent(before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("busy.log")});
}

TEST(UpgradeLog, ControlIsTrimmedToItsSecondHalfNearTheLimit)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    quorvel::common::PlainTextLogView view(&edit);

    // 49,799 + 1 newline + 49,800 = 99,600, past the 99,500 threshold. Half is 49,800, exactly
    // where the tail starts, so the cut removes the head and its newline.
    const QString head = QString(49799, u'a');
    const QString tail = QString(49800, u'b');
    edit.setPlainText(head + u'\n' + tail);  // 99,600 characters
    ASSERT_EQ(view.length(), 99600);
    WriteLogLine(QStringLiteral("next"), QString(), &view);
    const QString text = edit.toPlainText();
    EXPECT_TRUE(text.startsWith(tail)) << text.left(20).toStdString();
    EXPECT_TRUE(kStampedLine.match(text.section(u'\n', -1)).hasMatch());
    EXPECT_EQ(kStampedLine.match(text.section(u'\n', -1)).captured(1), QStringLiteral("next"));
    EXPECT_TRUE(edit.isReadOnly());

    // Below limit - 500 nothing is cut.
    edit.setPlainText(QString(99499, u'c'));
    TrimLogEdit(view, 100000);
    EXPECT_EQ(view.length(), 99499);
}

TEST(UpgradeLog, AnOverlongLineIsShownCutButWrittenWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("upgrade.log"));
    QPlainTextEdit edit;
    quorvel::common::PlainTextLogView view(&edit);
    const QString path = QStringLiteral("/DB/") + QString(1 << 20, u'x');
    WriteLogLine(QStringLiteral("Создание БД ") + path, file, &view);
    const QString shown = edit.toPlainText();
    // The cap counts the whole shown line, with its stamp and the closing ellipsis.
    EXPECT_EQ(shown.size(), quorvel::common::kMaxLogViewLineLength);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(kStampedLine.match(shown).captured(1).startsWith(QStringLiteral("Создание БД /DB/xxx")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).trimmed().endsWith(path));
}
