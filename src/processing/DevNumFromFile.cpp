/*
 * Extracts a device number from a read-out file by trying the places where its kind of file may
 * hold one. The dispatcher at the end chooses the readings by RecognizeFileKind and falls back
 * from one to the next. The readings report failure differently, as "-1", an empty text or a
 * single blank, and the fallbacks test for exactly these values, so they cannot be changed on one
 * side alone. The text becomes an integer only in the last step, where whatever is no number ends
 * as -1.
 */
#include "processing/DevNumFromFile.h"

#include "common/Conversions.h"
#include "common/IniFile.h"
#include "processing/Decoders.h"
#include "processing/Lis100TempFile.h"
#include "processing/ProcessingEntry.h"

#include <QFileInfo>

namespace quorvel::processing {

namespace {

// The lines as the list's text: each followed by CR LF.
QString listText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// The [DATA] head of a parameter file: the third tab field of a second line beginning with M.
QString dataHeadNumber(const QString &fileName, bool &refused)
{
    QStringList lines;
    common::LoadTempFile(lines, fileName, 500);
    refused = false;
    if (lines.size() < 2)
        return {};
    // A first line other than [DATA] sets refused, which makes the caller return -1; a [DATA] head
    // without an M line merely gives no number.
    if (lines.at(0) != QStringLiteral("[DATA]")) {
        refused = true;
        return {};
    }
    if (lines.at(1).startsWith(QLatin1Char('M')))
        return _MidDelStr(lines.at(1), QLatin1Char('\t'), 2);
    return {};
}

// The value of "l" in [COMMONDATA] of a LIS-100 temporary file, or nothing.
QString lis100Number(const QString &fileName)
{
    QList<TempFileSection> sections;
    try {
        sections = ReadTempFileSections(fileName);
    } catch (const common::FileOpenError &) {
        return {};
    }
    bool found = false;
    common::TStrList values;
    for (const TempFileSection &s : sections) {
        if (s.name.compare(QStringLiteral("COMMONDATA"), Qt::CaseInsensitive) == 0) {
            found = true;
            values << s.lines;
        }
    }
    if (!found)
        return {};
    try {
        // GetDevNumber throws for a value shorter than five characters; that counts as no number,
        // like a file that cannot be opened.
        return GetDevNumber(values.GetVal(QStringLiteral("l")));
    } catch (const std::exception &) {
        return {};
    }
}

}  // namespace

QString _MidDelStr(const QString &text, QChar delimiter, int index)
{
    QString field;
    int count = 0;
    // With ';' and index 2, "M;7;123;x" skips two fields, collects "123" and stops at the third
    // delimiter. Too few delimiters end in the single blank as well.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            break;
        if (c == delimiter) {
            if (++count > index)
                break;
            continue;
        }
        if (count == index)
            field += c;
    }
    field = field.trimmed();
    return field.isEmpty() ? QStringLiteral(" ") : field;
}

QString _sfGetDevnumFromTempFileAGR(const QString &fileName)
{
    QStringList lines;
    common::LoadTempFile(lines, fileName, 135);
    const QString whole = listText(lines);
    for (const QString &line : lines) {
        if (line.compare(QStringLiteral("[DATA]"), Qt::CaseInsensitive) != 0)
            continue;
        // A head without the bracketed description, or no number after it, names nothing here: the
        // parameter-file and [DATA]-head readings are tried next.
        const qsizetype bracket = whole.indexOf(QLatin1Char(')'));
        if (bracket < 0)
            break;
        QString rest = whole;
        // The bracket and the one character behind it are cut off, and the number runs up to the
        // next tab. The bracket was searched in the whole loaded text, so the first one counts
        // even if it stands before the [DATA] line.
        rest.remove(0, bracket + 2);
        const QString number = rest.left(rest.indexOf(QLatin1Char('\t')));
        bool isNumber = false;
        number.trimmed().toLongLong(&isNumber);
        if (!isNumber)
            break;
        if (number != QStringLiteral("0"))
            return number;
    }
    return QStringLiteral("-1");
}

QString GetDevnumFromTempFileAsLIS200ParametricAGR(const QString &fileName)
{
    try {
        return common::IniDocument::valueInFile(fileName, common::kMaxAgrFileBytes, QStringLiteral("Прибор"),
                                                QStringLiteral("DEVICENO (KNo)"));
    } catch (const common::FileOpenError &) {
        return {};
    }
}

QString _sfGetDevnumFromTempFileAsLIS200ParametricTXT(const QString &fileName)
{
    QStringList lines;
    common::LoadTempFile(lines, fileName, 135);
    static const QStringList kDeviceHeaders{QStringLiteral("[DEVICE]"), QStringLiteral("[DEVIСE]"),
                                            QStringLiteral("[DEVIРЎE]")};
    for (int i = 0; i < lines.size(); ++i) {
        QString result;
        const QString line = lines.at(i);
        if (line.trimmed().toUpper() == QStringLiteral("DEVICE DATA")) {
            const QString whole = listText(lines).trimmed();
            const qsizetype open = whole.indexOf(QLatin1Char('('));
            const qsizetype close = whole.indexOf(QLatin1Char(')'));
            // The first brackets of the whole loaded text are used, and the result is returned
            // even when empty; an empty one sends the dispatcher on to the [DATA] head.
            result = open >= 0 && close > open ? whole.mid(open + 1, close - open - 1) : QString();
            return result;
        }
        if (kDeviceHeaders.contains(line)) {
            for (int k = i; k < lines.size(); ++k) {
                if (lines.at(k).contains(QStringLiteral("Device number"), Qt::CaseInsensitive)) {
                    // 13 is the length of "Device number", so the label has to open the line:
                    // "Device number 1234" gives "1234".
                    result = lines.at(k).mid(13).trimmed();
                    break;
                }
            }
            if (!result.isEmpty() && result != QStringLiteral("0"))
                return result;
        }
    }
    return QStringLiteral("-1");
}

QString _sfGetDevNumFromFile(const QString &fileName)
{
    // The folders above the file play no part: only its own name is read.
    const QString name = QFileInfo(fileName.trimmed()).fileName();
    const qsizetype end = name.contains(QLatin1Char('('))
                              ? name.indexOf(QStringLiteral(" ("))
                              : name.indexOf(QLatin1Char('.'));
    // The date and time with their underscores take 17 characters. In "240315_123456789_1234567
    // (2).rdt" the " (" is at 24, which leaves the seven characters from 17 on. An end that was
    // not found is -1 and fails here too.
    if (end < 17)
        return {};
    return name.mid(17, end - 17);
}

qint64 _GetDevnumFromTempFile_DEPRECATED(const QString &fileName)
{
    QString text;
    bool refused = false;
    switch (RecognizeFileKind(fileName)) {
    case FileKind::Agr:
        text = _sfGetDevnumFromTempFileAGR(fileName);
        // The first reading says "-1" for nothing and the INI reading gives an empty text, so the
        // two tests differ and have to keep this order.
        if (text == QStringLiteral("-1"))
            text = GetDevnumFromTempFileAsLIS200ParametricAGR(fileName);
        if (text.isEmpty())
            text = dataHeadNumber(fileName, refused);
        break;
    case FileKind::Lis100Temp: text = lis100Number(fileName); break;
    case FileKind::Rdt: text = _sfGetDevNumFromFile(fileName); break;
    case FileKind::Txt:
        text = _sfGetDevnumFromTempFileAsLIS200ParametricTXT(fileName);
        if (text.isEmpty())
            text = dataHeadNumber(fileName, refused);
        break;
    default: break;
    }
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return refused || !ok ? -1 : number;
}

}  // namespace quorvel::processing
