/*
 * Stores autostart commands as desktop entries and reads them back for comparison. Writing splits
 * a command into words, quotes each word for Exec, then escapes the whole line as an entry value;
 * reading undoes these steps in the opposite order. A status check passes the stored and the
 * expected command through the same word joining, so differences in quoting don't count as a
 * different command. No state is kept in memory: each query reads the entry again, and setting a
 * value ends with such a query to fill the status.
 */
#include "platform/Autorun.h"

#include "platform/FirebirdEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel::platform {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

QString entryFile(RunKey key, const QString &valueName)
{
    return autostartFolder(key) + u'/' + valueName + QStringLiteral(".desktop");
}

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must become "" in the line, or it would vanish when the line is split
    // again.
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument)
        if (reserved.contains(c))
            return true;
    return false;
}

QString quoteArgument(const QString &argument)
{
    QString out = argument;
    // A percent sign starts a field code in an Exec line, so a literal one is doubled whether or
    // not quotes are needed: 50% becomes 50%%, and "50% a" becomes "50%% a" inside quotes.
    out.replace(u'%', QStringLiteral("%%"));
    if (!needsQuotes(argument))
        return out;
    QString quoted;
    for (const QChar c : out) {
        // These four characters stay special inside double quotes, so each gets a backslash: a$b
        // becomes "a\$b".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// The string escapes of a desktop-entry value.
QString escapeValue(const QString &value)
{
    // Runs after the Exec quoting, so the backslashes added there are doubled in the file: "a\$b"
    // is stored as "a\\$b". Escaping line breaks also keeps a value on its single line.
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        // An unknown escape yields the character itself, which also turns a doubled backslash into
        // one.
        out += n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n;
    }
    return out;
}

// The words of a command: the whole text when it names an existing file (a path with blanks), else the
// command split like a Windows command line.
QStringList commandWords(const QString &command)
{
    // This test must come before splitting, or an unquoted "/opt/my app/run" would break into two
    // words. The result therefore depends on which files exist at the time of the call.
    if (QFileInfo(command).isFile())
        return {command};
    const QString unix = QString(command).replace(u'\\', u'/');
    if (QFileInfo(unix).isFile())
        return {unix};
    QStringList words = QProcess::splitCommand(command);
    // Only the program word gets forward slashes; backslashes in the arguments may carry meaning
    // and stay.
    if (!words.isEmpty())
        words[0].replace(u'\\', u'/');
    return words;
}

QString joinWords(const QStringList &words)
{
    // A lone word stays unquoted even with blanks, so a stored program path compares equal to the
    // plain path. With several words, those that are empty or contain a space get their quotes
    // back.
    if (words.size() == 1)
        return words[0];
    QStringList parts;
    for (const QString &w : words)
        parts << (w.contains(u' ') || w.isEmpty() ? u'"' + w + u'"' : w);
    return parts.join(u' ');
}

// The key = value pairs of the [Desktop Entry] group.
std::optional<QList<QPair<QString, QString>>> readEntry(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QList<QPair<QString, QString>> pairs;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header ends the reading of pairs, so an Exec key in a different
            // group is not mistaken for the main one.
            inGroup = line == kGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are dropped. The split is at the first "=",
        // so a value may contain more of them.
        if (!inGroup || line.startsWith(u'#') || eq <= 0)
            continue;
        pairs.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return pairs;
}

QString programPathOr(const QString &programPath)
{
    return programPath.isEmpty() ? executablePath() : programPath;
}

}  // namespace

QString autostartFolder(RunKey key)
{
    if (key == RunKey::CurrentUser) {
        QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (home.isEmpty())
            home = QDir::homePath() + QStringLiteral("/.config");
        return QDir::cleanPath(home + QStringLiteral("/autostart"));
    }
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // Empty parts are skipped, so ":/a:/b" gives /a; an unset or empty variable gives /etc/xdg.
    const QString first = dirs.split(u':', Qt::SkipEmptyParts).value(0, QStringLiteral("/etc/xdg"));
    return QDir::cleanPath(first + QStringLiteral("/autostart"));
}

QString execLineOfCommand(const QString &command)
{
    QStringList quoted;
    for (const QString &word : commandWords(command))
        quoted << quoteArgument(word);
    return quoted.join(u' ');
}

QStringList argumentsOfExecLine(const QString &exec)
{
    QStringList words;
    QString word;
    bool inWord = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // A backslash escapes only inside quotes; outside them it is an ordinary character.
            if (c == u'\\' && i + 1 < exec.size())
                word += exec[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                word += c;
        } else if (c == u'"') {
            // Marking the word as begun here lets "" produce an empty word. Quotes needn't enclose
            // a whole word: "a b"c gives the single word a bc.
            inQuotes = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    // Percent signs are restored once the words are complete; a field code with a single percent
    // sign remains in the text.
    for (QString &w : words)
        w.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return words;
}

std::optional<QString> readRunValue(RunKey key, const QString &valueName)
{
    const auto pairs = readEntry(entryFile(key, valueName));
    if (!pairs)
        return std::nullopt;
    std::optional<QString> exec;
    for (const auto &[k, v] : *pairs) {
        // A hidden entry counts as absent wherever the key stands, even after Exec. If Exec is
        // repeated, the last one wins; without one the result is nullopt.
        if (k == QStringLiteral("Hidden") && v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        if (k == QStringLiteral("Exec"))
            exec = joinWords(argumentsOfExecLine(unescapeValue(v)));
    }
    return exec;
}

bool writeRunValue(RunKey key, const QString &valueName, const QString &command)
{
    const QString folder = autostartFolder(key);
    if (!QDir().mkpath(folder))
        return false;
    const QStringList words = commandWords(command);
    const QString program = words.value(0);
    QString text = kGroup + u'\n';
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + escapeValue(valueName) + u'\n';
    text += QStringLiteral("Exec=") + escapeValue(execLineOfCommand(command)) + u'\n';
    // A bare program name has no folder to start in, so Path is written only for an absolute
    // program path; an empty command leaves it out too.
    if (QDir::isAbsolutePath(program))
        text += QStringLiteral("Path=") + escapeValue(QFileInfo(program).absolutePath()) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    // The text goes to a temporary file that replaces the entry only on commit, so a failed write
    // leaves the previous entry intact and returns false.
    QSaveFile f(entryFile(key, valueName));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return f.commit();
}

bool deleteRunValue(RunKey key, const QString &valueName)
{
    const QString file = entryFile(key, valueName);
    // exists() follows links and reports a dangling one as missing, so the link test is needed for
    // such an entry to be removed as well.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return true;
    return QFile::remove(file);
}

QString AutorunStatusText(bool on)
{
    return on ? QStringLiteral("Автозапуск при старте системы: ВКЛЮЧЁН")
              : QStringLiteral("Автозапуск при старте системы: ВЫКЛЮЧЕН");
}

namespace {

bool isValue(RunKey key, const QString &valueName, const QString &command, QString &status)
{
    const std::optional<QString> data = readRunValue(key, valueName);
    // A value under the same name that holds another command counts as off, as does a missing or
    // unreadable one.
    const bool on = data && data->compare(joinWords(commandWords(command)), Qt::CaseInsensitive) == 0;
    status = AutorunStatusText(on);
    return on;
}

bool trySet(RunKey key, const QString &valueName, const QString &command, bool enable, QString &status)
{
    const bool ok = enable ? writeRunValue(key, valueName, command) : deleteRunValue(key, valueName);
    // The return value tells whether the operation succeeded, while the status is read back from
    // disk: after a failed removal it can still say that autostart is on.
    isValue(key, valueName, command, status);
    return ok;
}

}  // namespace

bool IsAutorunValue(const QString &valueName, const QString &command, QString &status)
{
    return isValue(RunKey::CurrentUser, valueName, command, status);
}

bool TrySetAutorunValue(const QString &valueName, const QString &command, bool enable, QString &status)
{
    return trySet(RunKey::CurrentUser, valueName, command, enable, status);
}

bool IsAutorunOfThisExe(const QString &valueName, QString &status, const QString &programPath)
{
    return isValue(RunKey::LocalMachine, valueName, programPathOr(programPath), status);
}

bool TrySetAutorunOfThisExe(const QString &valueName, bool enable, QString &status, const QString &programPath)
{
    return trySet(RunKey::LocalMachine, valueName, programPathOr(programPath), enable, status);
}

}  // namespace quorvel::platform
