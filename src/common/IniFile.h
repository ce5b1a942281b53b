#pragma once

#include "common/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace quorvel::common {

// Failure to write an INI file (or a name/value that cannot be stored in one).
class IniError : public Error
{
public:
    using Error::Error;
};

// The longest value an INI key may hold; a longer one (no setting of the suite comes near) is refused: it
// reads as missing, and replacing it writes the new value over it.
inline constexpr qsizetype kMaxIniValueLength = 32768;

// Problems with settings files that do not stop a program: a file that cannot be written, a value too long to
// be used. Each subject (a file, a key of a file) is reported once per process, by default on the standard
// error output; a program with windows may show them instead.
using SettingsProblemHandler = std::function<void(const QString &text)>;
void SetSettingsProblemHandler(SettingsProblemHandler handler);
void ReportSettingsProblem(const QString &subject, const QString &text);

// The text of one INI file in memory. Section and key names are compared without regard to letter case;
// the first of duplicate sections or keys counts. Lines that are not touched keep their exact text, so a
// document that is parsed and serialised unchanged gives the same bytes back.
class IniDocument
{
public:
    enum class Encoding { Utf8, Windows1251 };

    IniDocument() = default;

    // Bytes are taken as UTF-8 when they are valid UTF-8, else as Windows-1251. Leading UTF-8 byte-order
    // marks are dropped; a file that had any gets one back when serialised.
    static IniDocument parse(const QByteArray &bytes);
    // parse(the file's bytes).value(section, key), the file read a line at a time and never held whole: at most
    // `maxBytes` of it (ReadInputFile's bound and errors).
    static QString valueInFile(const QString &fileName, qint64 maxBytes, const QString &section, const QString &key);
    // The text in the document's encoding. Should a value not fit into Windows-1251, the whole document is
    // written as UTF-8 instead, so that nothing is lost.
    QByteArray serialize() const;

    Encoding encoding() const { return m_encoding; }
    bool isModified() const { return m_modified; }

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    // The value (blanks around it and one pair of enclosing double quotes removed); `found` tells whether the
    // key exists. A missing key gives the empty text.
    QString value(const QString &section, const QString &key, bool *found = nullptr) const;
    QString value(const QString &section, const QString &key, const QString &defaultValue) const;
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;
    // The values of every key line of the section in file order, duplicate keys included.
    QStringList sectionValues(const QString &section) const;
    // "[section] key" of every key whose value is longer than kMaxIniValueLength.
    QStringList refusedKeys() const;

    // Sets the key, creating the section and the key when missing; returns whether the text changed.
    // Throws IniError for names or values that an INI line cannot hold (line breaks, "=" in a key, "]" in a
    // section name, empty names).
    bool setValue(const QString &section, const QString &key, const QString &value);
    bool removeKey(const QString &section, const QString &key);
    bool removeSection(const QString &section);

private:
    struct Line
    {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        QString text;  // the line without its line end
        QString eol;   // "\r\n", "\n" or "" (last line without line end)
        QString name;  // section or key name (trimmed)
        QString value; // key value (trimmed, quotes removed)
        bool tooLong = false;  // a key whose value is refused: it reads as missing
    };

    static Line parseLine(const QString &text, const QString &eol);
    int sectionLine(const QString &section) const;       // -1 when missing
    int sectionEnd(int headerLine) const;                 // index of the next section header or size
    int keyLine(const QString &section, const QString &key) const;
    QString newLineEnd() const;

    QList<Line> m_lines;
    Encoding m_encoding = Encoding::Utf8;
    bool m_bom = false;
    bool m_modified = false;
};

// An INI file on disk. Every call opens the file, acts and closes it; nothing is cached, so a value written
// by one process is seen by the next read of any other. Writes take an exclusive lock (flock on the side
// file "<name>.lock"), re-read the file, apply the change and replace the file atomically (temporary file +
// rename); a file whose text did not change is not rewritten. A missing file reads as empty; a write creates
// it (UTF-8).
class IniFile
{
public:
    explicit IniFile(QString fileName);

    const QString &fileName() const { return m_fileName; }
    bool exists() const;

    // The file's text; keys with refused values are reported (ReportSettingsProblem).
    IniDocument load() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    bool keyExists(const QString &section, const QString &key) const;
    bool sectionExists(const QString &section) const;
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;
    QStringList sectionValues(const QString &section) const;

    // All throw IniError when the file cannot be written. A value the file holds already is not written again
    // (nor is the file locked).
    void writeString(const QString &section, const QString &key, const QString &value);
    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

    // Several changes in one locked read-modify-write. The file is written only when the document changed.
    void update(const std::function<void(IniDocument &)> &change);

private:
    QString m_fileName;
};

// The profile routines of the suite: one INI file, one call.
// `ReadIni` gives the key's text (an existing empty value is the empty text), or the default when the key
// or the file is missing.
QString ReadIni(const QString &file, const QString &section, const QString &key, const QString &defaultValue = {});
void WriteIni(const QString &file, const QString &section, const QString &key, const QString &value);
bool IniDeleteKey(const QString &file, const QString &section, const QString &key);
bool IniDeleteSection(const QString &file, const QString &section);

}  // namespace quorvel::common
