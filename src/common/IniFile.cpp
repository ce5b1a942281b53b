/*
 * Reads and changes INI text without disturbing lines nobody touched. Bytes are decoded and split
 * into typed lines; look-ups scan that list from the top, and edits replace, insert or remove
 * single lines before the list is joined into bytes again. The on-disk class builds on this: reads
 * parse the file afresh, while changes go through one routine that locks, re-reads, edits and
 * replaces the file. A separate process-wide reporter, guarded by a mutex, passes on settings
 * problems once per subject.
 */
#include "common/IniFile.h"

#include "common/Conversions.h"
#include "common/Win1251.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::common {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Strips one pair of quotes only, so blanks inside them survive: `" a "` gives ` a ` with its
// blanks. A lone quote character is too short to be a pair and stays as it is.
QString unquote(const QString &value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Exclusive advisory lock on "<file>.lock", held for the lifetime of the object.
class FileLock
{
public:
    // The lock sits on a side file because saving replaces the INI file by a rename: a lock on the
    // INI file itself would stay with the replaced file and not hold back a process that opens the
    // new one. Each object opens its own descriptor, so two threads of one process exclude each
    // other as well.
    explicit FileLock(const QString &fileName)
    {
        const QByteArray path = QFile::encodeName(fileName + QStringLiteral(".lock"));
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would
        // hold the lock beyond this object's life.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            throw IniError(QStringLiteral("Не удалось открыть файл блокировки %1: %2")
                               .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        // A signal may interrupt the wait for the lock; only a different error ends the loop
        // without the lock.
        int rc;
        do
            rc = ::flock(m_fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // here; errno is saved first because close may change it.
            const int err = errno;
            ::close(m_fd);
            throw IniError(QStringLiteral("Не удалось заблокировать файл %1: %2")
                               .arg(fileName, QString::fromLocal8Bit(std::strerror(err))));
        }
    }
    ~FileLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    // A copy would unlock and close the same descriptor a second time.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

// False means the file could not be opened, and `bytes` is then left as it was.
bool readAll(const QString &fileName, QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

struct ProblemReporter
{
    // Guards both fields below; hold it for any access to them.
    QMutex mutex;
    // Subjects already reported; entries are not removed, so a subject stays silent for the rest
    // of the process even if a new handler is set.
    QSet<QString> reported;
    SettingsProblemHandler handler;
};

ProblemReporter &problemReporter()
{
    // Created on first use, so a report made during static initialisation of another module finds
    // it ready.
    static ProblemReporter reporter;
    return reporter;
}

}  // namespace

void SetSettingsProblemHandler(SettingsProblemHandler handler)
{
    ProblemReporter &r = problemReporter();
    QMutexLocker lock(&r.mutex);
    r.handler = std::move(handler);
}

void ReportSettingsProblem(const QString &subject, const QString &text)
{
    ProblemReporter &r = problemReporter();
    SettingsProblemHandler handler;
    {
        QMutexLocker lock(&r.mutex);
        if (r.reported.contains(subject))
            return;
        // Recorded before the handler runs, so a handler that meets the same problem again does
        // not call itself without end.
        r.reported.insert(subject);
        // The handler is copied and called after the lock is released: the mutex is not recursive,
        // and a handler that reports another problem would otherwise block on it.
        handler = r.handler;
    }
    if (handler) {
        handler(text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

// ---- IniDocument ----

IniDocument::Line IniDocument::parseLine(const QString &text, const QString &eol)
{
    // Starts as kind Other. Blank lines, comments and lines without a usable "=" return that way,
    // with their text kept for saving but invisible to look-ups.
    Line line;
    line.text = text;
    line.eol = eol;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    // Tested before "=", so "[a=b]" is a section named "a=b" and not a key.
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        line.kind = Line::Section;
        // A header without its closing bracket still counts: "[Main" gives "Main". Text after the
        // bracket is ignored for the name.
        line.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return line;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Position 0 means there is no name before "=", as in "=5"; such a line is no key.
    if (eq <= 0)
        return line;
    line.kind = Line::Key;
    line.name = t.left(eq).trimmed();
    // The first "=" splits the line, so "a=b=c" has the value "b=c". A semicolon after the value
    // is part of the value.
    line.value = unquote(t.mid(eq + 1).trimmed());
    // Measured after the quotes are gone. The value is dropped but the line text stays, so saving
    // the document does not lose it.
    if (line.value.size() > kMaxIniValueLength) {
        line.tooLong = true;
        line.value.clear();
    }
    return line;
}

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    QByteArrayView body(bytes);
    // Every leading byte-order mark goes (one is written back), so that saving never changes the text.
    while (body.startsWith("\xEF\xBB\xBF")) {
        doc.m_bom = true;
        body = body.sliced(3);
    }
    QString text;
    // The whole body decides the encoding: a single invalid UTF-8 sequence makes every line
    // Windows-1251.
    if (isValidUtf8(body)) {
        doc.m_encoding = Encoding::Utf8;
        text = QString::fromUtf8(body);
    } else {
        doc.m_encoding = Encoding::Windows1251;
        text = fromWin1251(body);
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), pos);
        if (nl < 0) {
            doc.m_lines.append(parseLine(text.mid(pos), QString()));
            break;
        }
        // For "a=1\r\nb=2" the line feed is at 4 and the carriage return at 3, so the text is
        // "a=1" with the end "\r\n"; the next line starts at 5 and, lacking a line feed, gets an
        // empty end.
        const bool crlf = nl > pos && text.at(nl - 1) == QLatin1Char('\r');
        const qsizetype end = crlf ? nl - 1 : nl;
        doc.m_lines.append(parseLine(text.mid(pos, end - pos), crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")));
        pos = nl + 1;
    }
    return doc;
}

// Gives what a full parse would give while keeping just one look-up state per encoding. The
// encoding is known only at the end of the file, so reading continues after the key is found: an
// invalid byte further down switches the answer to the Windows-1251 result.
QString IniDocument::valueInFile(const QString &fileName, qint64 maxBytes, const QString &section, const QString &key)
{
    // Each line is read as both encodings; the one the whole file turns out to have gives the value.
    struct Lookup
    {
        bool inSection = false, done = false;
        QString value;
        void take(const Line &line, const QString &sectionName, const QString &keyName)
        {
            if (done)
                return;
            // Any header that follows the matching section ends the search, even one of the same
            // name, just as keyLine stops at sectionEnd.
            if (line.kind == Line::Section) {
                // The first section of that name holds the key or nothing does.
                done = inSection;
                inSection = inSection || sameName(line.name, sectionName);
            } else if (inSection && line.kind == Line::Key && sameName(line.name, keyName)) {
                // Set for a refused value too, so a later duplicate key cannot take its place and
                // the result stays empty.
                done = true;
                if (!line.tooLong)
                    value = line.value;
            }
        }
    } utf8, win1251;
    const QString sectionName = section.trimmed(), keyName = key.trimmed();
    bool validUtf8 = true;
    auto takeLine = [&](QByteArrayView bytes) {
        // A line feed never stands inside a UTF-8 sequence: the file is valid UTF-8 when each line is. A mark
        // inside the text stays, as in the whole text.
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // A fresh decoder for each line makes its error flag speak of that line alone.
        // ConvertInitialBom keeps a mark at the start of a later line as a character, where the
        // decoder would otherwise swallow it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString asUtf8 = decoder.decode(bytes);
        // Once false it stays false, and the UTF-8 look-up is no longer fed.
        validUtf8 = validUtf8 && !decoder.hasError();
        if (validUtf8)
            utf8.take(parseLine(asUtf8, {}), sectionName, keyName);
        win1251.take(parseLine(fromWin1251(bytes), {}), sectionName, keyName);
    };
    InputFileReader in(fileName, maxBytes);
    QByteArray pending;
    bool head = true;
    for (;;) {
        const QByteArray more = in.read(64 * 1024);
        pending += more;
        // Every leading byte-order mark goes.
        while (head && (pending.size() >= 3 || more.isEmpty())) {
            if (!pending.startsWith("\xEF\xBB\xBF")) {
                head = false;
                break;
            }
            pending.remove(0, 3);
        }
        // Fewer than three bytes cannot yet tell whether a mark follows, so more is read first.
        if (head && !more.isEmpty())
            continue;
        // What was pending before the new bytes holds no line feed.
        qsizetype from = 0, scanFrom = std::max<qsizetype>(0, pending.size() - more.size());
        for (qsizetype nl; (nl = pending.indexOf('\n', scanFrom)) >= 0; from = scanFrom = nl + 1)
            takeLine(QByteArrayView(pending).sliced(from, nl - from));
        // The unfinished last line stays for the next round, so no line is decoded in two halves.
        pending.remove(0, from);
        if (more.isEmpty())
            break;
    }
    // The last line of a file need not end with a line feed.
    if (!pending.isEmpty())
        takeLine(pending);
    return validUtf8 ? utf8.value : win1251.value;
}

QByteArray IniDocument::serialize() const
{
    QString text;
    for (const Line &line : m_lines)
        text += line.text + line.eol;
    QByteArray out;
    if (m_bom)
        out = "\xEF\xBB\xBF";
    bool ok = true;
    if (m_encoding == Encoding::Windows1251) {
        // `ok` turns false when a character has no Windows-1251 code; the text then falls through
        // to UTF-8 below.
        const QByteArray encoded = toWin1251(text, &ok);
        if (ok)
            return out + encoded;
    }
    return out + text.toUtf8();
}

// Takes the first line end found, so added lines match the file; a document without one gets "\n".
QString IniDocument::newLineEnd() const
{
    for (const Line &line : m_lines)
        if (!line.eol.isEmpty())
            return line.eol;
    return QStringLiteral("\n");
}

int IniDocument::sectionLine(const QString &section) const
{
    const QString name = section.trimmed();
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, name))
            return i;
    return -1;
}

// Comments and blank lines before the next header belong to the section above, and removeSection
// takes them along.
int IniDocument::sectionEnd(int headerLine) const
{
    int i = headerLine + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

int IniDocument::keyLine(const QString &section, const QString &key) const
{
    const int header = sectionLine(section);
    // Keys above the first header belong to no section and are not reached by this look-up.
    if (header < 0)
        return -1;
    const QString name = key.trimmed();
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key && sameName(m_lines[i].name, name))
            return i;
    return -1;
}

bool IniDocument::hasSection(const QString &section) const
{
    return sectionLine(section) >= 0;
}

bool IniDocument::hasKey(const QString &section, const QString &key) const
{
    return keyLine(section, key) >= 0;
}

QString IniDocument::value(const QString &section, const QString &key, bool *found) const
{
    int i = keyLine(section, key);
    // A refused value counts as not found here, though hasKey still answers true for it.
    if (i >= 0 && m_lines[i].tooLong)
        i = -1;
    if (found)
        *found = i >= 0;
    return i >= 0 ? m_lines[i].value : QString();
}

QString IniDocument::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    bool found = false;
    const QString v = value(section, key, &found);
    return found ? v : defaultValue;
}

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const Line &line : m_lines)
        if (line.kind == Line::Section)
            names.append(line.name);
    return names;
}

// Includes refused and duplicate keys. sectionValues walks the same lines, so on one document
// entry i of both lists comes from the same line; a refused key has an empty value there.
QStringList IniDocument::keyNames(const QString &section) const
{
    QStringList names;
    const int header = sectionLine(section);
    if (header < 0)
        return names;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key)
            names.append(m_lines[i].name);
    return names;
}

QStringList IniDocument::sectionValues(const QString &section) const
{
    QStringList values;
    const int header = sectionLine(section);
    if (header < 0)
        return values;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key)
            values.append(m_lines[i].value);
    return values;
}

QStringList IniDocument::refusedKeys() const
{
    QStringList keys;
    QString section;
    for (const Line &line : m_lines) {
        if (line.kind == Line::Section)
            section = line.name;
        else if (line.kind == Line::Key && line.tooLong)
            keys << QLatin1Char('[') + section + QStringLiteral("] ") + line.name;
    }
    return keys;
}

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    // All checks come before the first change, so a throw leaves the document as it was.
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    if (s.isEmpty() || s.contains(QLatin1Char(']')) || hasLineBreak(s))
        throw IniError(QStringLiteral("Недопустимое имя раздела INI-файла: '%1'").arg(section));
    // A key starting with "[" or ";" would be read back as a section or a comment.
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';'))
        || hasLineBreak(k))
        throw IniError(QStringLiteral("Недопустимое имя ключа INI-файла: '%1'").arg(key));
    if (hasLineBreak(value))
        throw IniError(QStringLiteral("Значение ключа %1 INI-файла содержит перевод строки").arg(k));
    if (value.size() > kMaxIniValueLength)
        throw IniError(QStringLiteral("Значение ключа %1 INI-файла длиннее %2 символов").arg(k).arg(kMaxIniValueLength));

    const QString text = k + QLatin1Char('=') + value;
    const int existing = keyLine(s, k);
    if (existing >= 0) {
        Line &line = m_lines[existing];
        // A refused line has an empty stored value, so without the `tooLong` test setting it to
        // the empty text would look like no change.
        if (line.value == value && !line.tooLong)
            return false;
        line = parseLine(line.name + QLatin1Char('=') + value, line.eol);  // the key keeps its spelling
        m_modified = true;
        return true;
    }
    const QString eol = newLineEnd();
    int header = sectionLine(s);
    if (header < 0) {
        // Without this the new header would be joined to the last line of a file that lacks a
        // final line end.
        if (!m_lines.isEmpty() && m_lines.last().eol.isEmpty())
            m_lines.last().eol = eol;
        m_lines.append(parseLine(QLatin1Char('[') + s + QLatin1Char(']'), eol));
        m_lines.append(parseLine(text, eol));
    } else {
        // After the last key of the section (blank lines and comments before the next section stay there).
        int insertAt = header + 1;
        // With "[A]", "x=1", a blank line and "[B]" at 0 to 3, the last key is at 1, so the new
        // key goes in at 2, above the blank line. A section without keys gets it right below the
        // header.
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i)
            if (m_lines[i].kind == Line::Key)
                insertAt = i + 1;
        if (insertAt > 0 && m_lines[insertAt - 1].eol.isEmpty())
            m_lines[insertAt - 1].eol = eol;
        m_lines.insert(insertAt, parseLine(text, eol));
    }
    m_modified = true;
    return true;
}

bool IniDocument::removeKey(const QString &section, const QString &key)
{
    const int i = keyLine(section, key);
    if (i < 0)
        return false;
    m_lines.removeAt(i);
    m_modified = true;
    return true;
}

bool IniDocument::removeSection(const QString &section)
{
    const int header = sectionLine(section);
    if (header < 0)
        return false;
    m_lines.remove(header, sectionEnd(header) - header);
    m_modified = true;
    return true;
}

// ---- IniFile ----

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

bool IniFile::exists() const
{
    return QFile::exists(m_fileName);
}

IniDocument IniFile::load() const
{
    QByteArray bytes;
    if (!readAll(m_fileName, bytes))
        return IniDocument();
    IniDocument doc = IniDocument::parse(bytes);
    // Runs at each load, but the file name and key form the subject, so repeated reads do not
    // repeat the message.
    for (const QString &key : doc.refusedKeys())
        ReportSettingsProblem(m_fileName + u' ' + key,
                              QStringLiteral("Файл настроек %1: значение %2 длиннее %3 символов и не используется.\n"
                                             "Исправьте его в файле настроек.")
                                  .arg(m_fileName, key)
                                  .arg(kMaxIniValueLength));
    return doc;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return load().value(section, key, defaultValue);
}

bool IniFile::keyExists(const QString &section, const QString &key) const
{
    return load().hasKey(section, key);
}

bool IniFile::sectionExists(const QString &section) const
{
    return load().hasSection(section);
}

QStringList IniFile::sectionNames() const
{
    return load().sectionNames();
}

QStringList IniFile::keyNames(const QString &section) const
{
    return load().keyNames(section);
}

QStringList IniFile::sectionValues(const QString &section) const
{
    return load().sectionValues(section);
}

// `change` must not write to the same file through another IniFile call: that would wait for the
// lock held here. If it throws, the lock is released and the file stays as it was.
void IniFile::update(const std::function<void(IniDocument &)> &change)
{
    FileLock lock(m_fileName);
    // Loaded only after the lock is held; a copy read earlier could miss another writer's change
    // and overwrite it.
    IniDocument doc = load();
    change(doc);
    if (!doc.isModified())
        return;
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw IniError(QStringLiteral("Не удалось записать файл %1: %2").arg(m_fileName, out.errorString()));
    const QByteArray bytes = doc.serialize();
    // Only commit puts the new file in place. When it is not reached or fails, the temporary file
    // is discarded and the old content remains.
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw IniError(QStringLiteral("Не удалось записать файл %1: %2").arg(m_fileName, out.errorString()));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    bool found = false;
    // `found` separates a missing key from an empty value, so writing the empty text to a missing
    // key still creates it. This look runs without the lock; setValue compares again under it.
    if (load().value(section, key, &found) == value && found)
        return;
    update([&](IniDocument &doc) { doc.setValue(section, key, value); });
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    // A missing key leaves the file (and its lock file) untouched.
    if (!keyExists(section, key))
        return false;
    // Filled under the lock, so the result is false when another process removed the key after the
    // check above.
    bool existed = false;
    update([&](IniDocument &doc) { existed = doc.removeKey(section, key); });
    return existed;
}

bool IniFile::eraseSection(const QString &section)
{
    if (!sectionExists(section))
        return false;
    bool existed = false;
    update([&](IniDocument &doc) { existed = doc.removeSection(section); });
    return existed;
}

// ---- profile routines ----

QString ReadIni(const QString &file, const QString &section, const QString &key, const QString &defaultValue)
{
    // Parses the whole file on each call. Code that needs several values from the same state of
    // the file should load one document and query that.
    return IniFile(file).readString(section, key, defaultValue);
}

void WriteIni(const QString &file, const QString &section, const QString &key, const QString &value)
{
    // Related values written by separate calls can be seen half changed by other readers;
    // IniFile::update writes them together.
    IniFile(file).writeString(section, key, value);
}

bool IniDeleteKey(const QString &file, const QString &section, const QString &key)
{
    return IniFile(file).deleteKey(section, key);
}

bool IniDeleteSection(const QString &file, const QString &section)
{
    return IniFile(file).eraseSection(section);
}

}  // namespace quorvel::common
