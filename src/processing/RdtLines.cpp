/*
 * Turns the raw text of RDT lines into section types, addresses, unit codes and typed values. A
 * parameter line goes through _sfParseParamstr, which cuts it at the brackets, normalises the
 * address and maps the unit through the form table; on the way it can change the pressure state of
 * the context and write to its log. Archive rows take another path: BracketsLineToArray cuts a row
 * into columns, CorrelateFldAddr writes column numbers into description entries, RetResStr joins
 * them, and ResolveRdtField with RdtFieldValue reads typed values. Correlation must come before
 * the joined string is resolved, as the column is taken from there.
 */
#include "processing/RdtLines.h"

#include "common/Conversions.h"
#include "common/Win1251.h"

#include <QHash>

#include <utility>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

struct SectionInfo
{
    TRDTSectionType type;
    const char16_t *header;  // as written
    // Empty for a section without a name of its own; SectionRDTTypeByInt then writes thirty
    // underscores before the header.
    const char16_t *title;
};

// Serves both directions, header to type and number to title. Headers are compared in upper case,
// so their spelling here matters only for the log. A header missing here is read as rdtXZ, and a
// type missing here gets an empty title.
const SectionInfo kSections[] = {
    {TRDTSectionType::rdtDevicedata, u"[Device data]", u"Информация о приборе"},
    {TRDTSectionType::rdtACTVAL, u"[Actual counters]", u"Актуальные счетчики"},
    {TRDTSectionType::rdtPARAMARC, u"[Device Param]", u"Метрологические параметры"},
    {TRDTSectionType::rdtArchive1, u"[Archive1]", u"Месячный архив 1"},
    {TRDTSectionType::rdtArchive2, u"[Archive2]", u"Месячный архив 2"},
    {TRDTSectionType::rdtArchive3, u"[Archive3]", u"Интервальный архив"},
    {TRDTSectionType::rdtArchive4, u"[Archive4]", u"Архив событий"},
    {TRDTSectionType::rdtArchive5, u"[Archive5]", u"Архив изменений"},
    {TRDTSectionType::rdtArchive7, u"[Archive7]", u"Суточный архив"},
    {TRDTSectionType::rdtArchive16, u"[Archive16]", u""},
    {TRDTSectionType::rdtArchive21, u"[Archive21]", u"Месячный архив 1, поток 2"},
    {TRDTSectionType::rdtArchive22, u"[Archive22]", u"Месячный архив 2, поток 2"},
    {TRDTSectionType::rdtArchive23, u"[Archive23]", u"Интервальный архив, поток 2"},
    {TRDTSectionType::rdtArchive27, u"[Archive27]", u"Суточный архив, поток 2"},
    {TRDTSectionType::rdtArchive36, u"[Archive36]", u""},
    {TRDTSectionType::rdtCutOff, u"[Cut off]", u"Обрыв считывания"},
};

// Unit codes by their written forms, in the order they are tried.
struct UnitGroup
{
    // A form must match the whole unit text apart from letter case; a part of it is not enough.
    // Forms with a backslash and x are the escapes as they stand in the text, since they are
    // compared without decoding.
    QStringList forms;
    // Handed on in place of the written form; _sfParseParamstr relies on its first letter when it
    // converts the archive interval.
    QString code;
    bool pressure = false;  // a form of bar or kPa
};

const QList<UnitGroup> &unitGroups()
{
    // Built once, on the first call. The first group with a matching form wins, so a form added to
    // a later group has no effect if an earlier group already holds it in any letter case.
    static const QList<UnitGroup> kGroups{
        {{u"bar"_s, u"б\\xe0\\xf0"_s, u"бар"_s, u"^ar"_s, u"^ар"_s, u"^ap"_s, u"\\xe1\\xe0\\xf0"_s,
          u"\\xC1\\xe0\\xf0"_s, u"^\\xe0\\xf0"_s, u"\\xc1ap"_s},
         u"бар"_s, true},
        {{u"kPa"_s, u"кПа"_s, u"\\xEA\\xCF\\xe0"_s, u"\\xCA\\xCF\\xe0"_s, u"\\xEA\\xEF\\xe0"_s}, u"кПа"_s, true},
        {{u"MPa"_s, u"МПа"_s}, u"МПа"_s},
        {{u"мин"_s, u"\\xec\\xe8@."_s, u"\\xec\\xe8\\xed."_s}, u"мин"_s},
        {{u"\\xec\\xe5\\xf1."_s}, u"мес"_s},
        {{u"kWh|m3"_s, u"kWh\\x2fm3"_s, u"kWh/m3"_s}, u"кВт.ч/м3"_s},
        {{u"kg|m3"_s, u"\\xea\\xe3|\\xec3"_s, u"\\xea\\xe3/\\xec3"_s}, u"кг/м3"_s},
        {{u"\\xea\\xe3\\x2f\\xec"_s}, u"кг/м"_s},
        {{u"%"_s}, u"%"_s},
        {{u"m3"_s, u"\\xec3|>"_s, u"\\x2fm3"_s, u"/m3"_s, u"|m3"_s}, u"м3"_s},
        {{u"h"_s, u"\\xf7."_s, u"ч"_s}, u"ч"_s},
        {{u"{C"_s, u"C"_s, u"С"_s, u"\\xb0C"_s, u"T"_s, u"Т"_s}, u"C"_s},
        {{u"K"_s, u"К"_s}, u"K"_s},
        {{u"\\xec3|\\xf7"_s, u"\\xec3/ч"_s, u"\\xec3/\\xf7"_s}, u"м3/ч"_s},
        {{u"mol-%"_s}, u"моль/%"_s},
        {{u"\\xea\\xc2\\xf2"_s, u"kW"_s}, u"кВт"_s},
        {{u"\\xec3\\x2f\\xf7"_s}, u"м3/ч"_s},
        {{u"g\\x2fm3"_s}, u"г/м3"_s},
    };
    return kGroups;
}

// Addresses whose value is itself a unit.
const QStringList kUnitAddresses{u"02:3302"_s, u"04:3302"_s, u"06:3310"_s, u"07:3310"_s,
                                 u"24:3302"_s, u"22:3302"_s, u"26:3310"_s, u"27:3310"_s};

bool isUnitAddress(const QString &address)
{
    // The list holds padded addresses, so the argument must already be normalised. The variant
    // with suffix "_1" counts too: "06:3310_1" is accepted, "06:3310_2" is not.
    for (const QString &a : kUnitAddresses)
        if (address.compare(a, Qt::CaseInsensitive) == 0 || address.compare(a + u"_1"_s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The text between the first `open` and the first `close` after it; empty when either is missing.
QString between(const QString &text, QChar open, QChar close)
{
    const qsizetype a = text.indexOf(open);
    if (a < 0)
        return {};
    const qsizetype b = text.indexOf(close, a + 1);
    return b < 0 ? QString() : text.mid(a + 1, b - a - 1);
}

// The normalised address of a written one; empty when it has no register.
QString normaliseAddress(const QString &address)
{
    QString core = address;
    // Only the part between the first and second dash is kept, or everything after a single dash:
    // "0-6:310_1" leaves "6:310_1".
    const qsizetype dash = address.indexOf(u'-');
    if (dash >= 0) {
        const qsizetype next = address.indexOf(u'-', dash + 1);
        core = next < 0 ? address.mid(dash + 1) : address.mid(dash + 1, next - dash - 1);
    }
    // The suffix is cut off the core here and taken from the full text below, so that the padding
    // sees the bare register.
    const qsizetype coreUnderscore = core.indexOf(u'_');
    if (coreUnderscore >= 0)
        core.truncate(coreUnderscore);
    QString suffix;
    const qsizetype underscore = address.indexOf(u'_');
    if (underscore >= 0)
        suffix = u'_' + address.mid(underscore + 1).section(u'_', 0, 0);
    const qsizetype colon = core.indexOf(u':');
    if (colon < 0)
        return {};
    const QString instance = core.left(colon).trimmed();
    const QString reg = core.mid(colon + 1).section(u':', 0, 0).trimmed();
    if (reg.isEmpty())
        return {};
    // Padding makes addresses comparable as plain text: instance "6", register "310" and suffix
    // "_1" give "06:0310_1". Parts that are already longer are not shortened.
    QString result = instance.rightJustified(2, u'0') + u':' + reg.rightJustified(4, u'0') + suffix;
    const qsizetype star = result.indexOf(u'*');
    if (star >= 0)
        result.truncate(star);
    return result;
}

QVariant textOrNull(const QString &text)
{
    QVariant v;
    common::ConvStrToVar(text, v);
    return v;
}

}  // namespace

int GSectionTypeByStr(const QString &aParsedLine)
{
    const QString s = aParsedLine.trimmed().toUpper();
    // Only the application head is also accepted without the star. The literals must stay in upper
    // case, because the line has been converted to it.
    if (s == u"[APPLICATION]" || s == u"*[APPLICATION]")
        return 0;
    if (s == u"*[BPEK ARCHIVE]")
        return 1;
    if (s == u"*[KPRG ARCHIVE]")
        return 2;
    if (s == u"*[CORRECTOR ARCHIVE]")
        return 3;
    if (s == u"*[SPG 761.1ARCHIVE]")
        return 4;
    return -1;
}

TRDTSectionType SectionRDTTypeByStr(const QString &aParsedLine)
{
    // Built once from kSections with upper-case keys; if two rows held the same header, the
    // earlier one would win.
    static const QHash<QString, TRDTSectionType> kByHeader = [] {
        QHash<QString, TRDTSectionType> byHeader;
        for (const SectionInfo &info : kSections)
            if (!byHeader.contains(QString::fromUtf16(info.header).toUpper()))
                byHeader.insert(QString::fromUtf16(info.header).toUpper(), info.type);
        return byHeader;
    }();
    // Every header holds "[": a record line is passed over without copies.
    if (!aParsedLine.contains(u'['))
        return TRDTSectionType::rdtXZ;
    return kByHeader.value(aParsedLine.trimmed().toUpper(), TRDTSectionType::rdtXZ);
}

QString SectionRDTTypeByInt(int intind)
{
    for (const SectionInfo &info : kSections) {
        if (int(info.type) != intind)
            continue;
        const QString title = QString::fromUtf16(info.title);
        const QString name = title.isEmpty() ? QString() : u'"' + title + u'"';
        // For 7 the quoted title has 16 characters, so 14 underscores follow before "[Archive7]".
        // A title longer than 30 would push the header to the right, not be cut.
        return name.leftJustified(30, u'_') + QString::fromUtf16(info.header);
    }
    return {};
}

QStringList Splitt(QString text, const QString &delimiter)
{
    QStringList parts;
    qsizetype at;
    // A delimiter at position 0 ends the loop, so empty elements do not arise between two
    // delimiters: "a,,b" split at "," gives "a" and ",b". An empty delimiter returns the whole
    // text as one element.
    while (!delimiter.isEmpty() && (at = text.indexOf(delimiter)) > 0) {
        parts << text.left(at);
        text.remove(0, at + delimiter.size());
    }
    parts << text;
    return parts;
}

QString _sfSetUnit(const QVariant &PARAMUNIT, TPressureEdizm &pressureState)
{
    // Null counts as an empty text, which matches no form and comes back empty.
    const QString text = PARAMUNIT.isNull() ? QString() : PARAMUNIT.toString();
    for (const UnitGroup &group : unitGroups()) {
        for (const QString &form : group.forms) {
            if (text.compare(form, Qt::CaseInsensitive) == 0) {
                // The state is only switched to bar here, for a kPa form as well, and not switched
                // back; any other unit leaves it as it was.
                if (group.pressure)
                    pressureState = TPressureEdizm::peiBar;
                return group.code;
            }
        }
    }
    return text.size() > 9 ? u"???"_s : text;
}

bool _sfParseParamstr(ProcessingContext &ctx, const QString &str, int strnum, QVariant &PARAMADDR,
                      QVariant &PARAMVALUE, QVariant &PARAMUNIT, QString *refusal)
{
    // The results are emptied first, so a caller that reuses its variables does not see values of
    // the previous line after a refusal.
    PARAMADDR = PARAMVALUE = PARAMUNIT = QVariant();
    if (str.isEmpty() || str.contains(u"()"))
        return false;
    // With `refusal` given, the caller decides whether the text reaches the log; without it the
    // text is logged at once.
    auto tell = [&](const QString &text) {
        if (refusal)
            *refusal = text;
        else
            ctx._Outlog(text);
    };
    const QString tail = QString::number(strnum) + u":   "_s + str;
    // Clears all three results again, because later refusals come after the address, or the value
    // too, has been set.
    auto refuse = [&](const QString &what) {
        PARAMADDR = PARAMVALUE = PARAMUNIT = QVariant();
        tell(what + tail);
        return false;
    };
    const qsizetype close = str.indexOf(u')');
    if (!str.contains(u'(') || close < 0)
        return refuse(u"Не удалось разобрать строку "_s);

    const bool digitFirst = str.at(0) >= u'0' && str.at(0) <= u'9';
    // The line ends at its first ")". If it does not begin with a digit, its first character is
    // dropped: "*7:310(5*m3)" leaves "7:310(5*m3". The test of `close` matters, since a length of
    // -1 would make mid() take the whole rest of the line.
    const QString kept = digitFirst ? str.left(close) : close > 1 ? str.mid(1, close - 1) : QString();
    const QStringList parts = kept.split(u'(');
    // Catches lines whose "(" stood only in the dropped first character or after the first ")".
    if (parts.size() < 2)
        return refuse(u"Не удалось распарсить строку "_s);
    // An opening bracket in first place means that no address precedes the value, as in "*(5)".
    if (kept.startsWith(u'('))
        return refuse(u"Ошибочная строка "_s);

    // Anything from the first dot on is not part of the address: "7:310.1" is read as "7:310".
    const QString writtenAddress = parts.at(0).section(u'.', 0, 0).trimmed();
    const QString value = parts.at(1).trimmed();
    if (!writtenAddress.contains(u':'))
        return refuse(u"Не удалось разобрать адрес "_s);
    // A lone star is a unit separator with neither number nor unit around it.
    if (value.isEmpty() || value == u"*")
        return refuse(u"Не удалось разобрать значение "_s);
    const QString address = normaliseAddress(writtenAddress);
    if (address.isEmpty())
        return refuse(u"Не удалось разобрать адрес "_s);
    PARAMADDR = textOrNull(address);

    const qsizetype star = value.indexOf(u'*');
    if (star < 0) {
        // Without a star the whole text is the value. At the unit addresses it names a unit, so it
        // is translated like one and may set the pressure state; the unit result stays Null.
        PARAMVALUE = textOrNull(isUnitAddress(address) ? _sfSetUnit(value, ctx._PressureEdizm) : value);
    } else {
        const QString number = value.left(star).trimmed();
        // A unit without a number, such as "*m3", is refused here; by now the address is set, and
        // `refuse` takes it back.
        if (number.isEmpty())
            return refuse(u"Не удалось разобрать значение "_s);
        PARAMVALUE = textOrNull(number);
        // Only the text up to a second star is the unit: "5*m3*x" gives the value "5" and the unit
        // "м3".
        PARAMUNIT = textOrNull(_sfSetUnit(value.mid(star + 1).section(u'*', 0, 0).trimmed(), ctx._PressureEdizm));
    }
    if (PARAMVALUE.isNull() && PARAMUNIT.isNull()) {
        tell(u"Не удалось разобрать строку: "_s + str);
        PARAMADDR = QVariant();
        return false;
    }

    // The archive interval in minutes.
    if (address == u"04:0150" && !PARAMUNIT.isNull()) {
        // The unit has already passed through _sfSetUnit, so a written "h" arrives here as "ч".
        // The address is compared with its full text, hence one with a suffix is not converted.
        const QString unit = PARAMUNIT.toString();
        int factor = 0;
        if (unit.startsWith(u'ч'))
            factor = 60;
        else if (unit.startsWith(u'д'))
            factor = 60 * 24;
        else if (unit.startsWith(u'м'))
            factor = 1;
        // A factor of 1 leaves the value text as written, and 0 leaves the unit as well. With
        // "1*h" the factor is 60, and the result is "60" with "мин".
        if (factor > 1) {
            double minutes = 0;
            if (!common::ConvStrToFloatBool(PARAMVALUE.toString(), minutes))
                return refuse(u"Не удалось разобрать значение "_s);
            // Fifteen significant digits instead of the default six keep larger minute counts out
            // of exponent notation.
            PARAMVALUE = QString::number(minutes * factor, 'g', 15);
        }
        if (factor > 0)
            PARAMUNIT = u"мин"_s;
    }
    return true;
}

QStringList BracketsLineToArray(const QString &str)
{
    // Joining the brackets first turns "(1)(2)(3)" into "(1|2|3)", so one pair of brackets remains
    // to be cut. A "|" inside a field therefore splits it too, and a line without brackets gives a
    // list with one empty element, not an empty list.
    const QString s = QString(str).replace(u")("_s, u"|"_s);
    return between(s, u'(', u')').split(u'|');
}

void CorrelateFldAddr(QStringList &RecStrArray, const QStringList &FieldsLineArray, const QString &FldName,
                      const QString &Addr)
{
    if (FldName.isEmpty() || Addr.isEmpty())
        return;
    for (QString &entry : RecStrArray) {
        if (!entry.contains(FldName))
            continue;
        // The order of the columns decides, not that of `Addr`: the lowest column whose address is
        // accepted is taken.
        const QStringList accepted = Addr.split(u'|');
        for (int l = 0; l < FieldsLineArray.size(); ++l) {
            if (accepted.contains(FieldsLineArray.at(l))) {
                // Exactly one character gives way to the number, so the entry must end in a
                // placeholder of one character: "VB$D$x" with column 12 becomes "VB$D$12".
                entry.chop(1);
                entry += QString::number(l);
                break;
            }
        }
        // Only the first entry with the name is considered, even if none of its addresses was
        // found; it then keeps its placeholder.
        return;
    }
}

QString RetResStr(const QStringList &RecStrArray)
{
    QString s;
    for (const QString &entry : RecStrArray)
        s += entry + u'|';
    return s;
}

RdtField ResolveRdtField(const QString &Param, const QString &RecStr)
{
    QString rec = RecStr;
    if (rec.endsWith(u"||"))
        rec.chop(1);
    // The name is searched as plain text, and its first occurrence counts. For "VB" in "VB$D$12|"
    // the text after the name and one separator is "D$12".
    const qsizetype at = rec.indexOf(Param);
    if (Param.isEmpty() || at < 0)
        return {};
    const QString field = rec.mid(at + Param.size() + 1).section(u'|', 0, 0);
    const QStringList parts = field.split(u'$');
    // The length test is needed beside the letter test, because an empty text or a run such as
    // "DT" would also be contained in the list of kinds.
    if (parts.size() != 2 || parts.at(0).size() != 1 || !u"IDTSC"_s.contains(parts.at(0)))
        return {};
    bool isColumn = false;
    const int column = parts.at(1).toInt(&isColumn);
    // A placeholder that was not replaced by a number fails here. Negative numbers are refused
    // too, since RdtFieldValue checks only the upper bound.
    if (!isColumn || column < 0)
        return {};
    return {parts.at(0).at(0), column};
}

QVariant RdtFieldValue(const RdtField &field, const QStringList &CurLineArray, const common::FormatSettings &formats)
{
    // The kind is tested first, so the default field with column -1 is not used as an index. A row
    // shorter than expected gives Null.
    if (field.kind.isNull() || field.column >= CurLineArray.size())
        return {};
    const QString &text = CurLineArray.at(field.column);
    switch (field.kind.unicode()) {
    case u'I': {
        bool ok = false;
        // Only whole numbers within the range of int pass; "5.0" or an overflow gives Null.
        const int v = text.trimmed().toInt(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case u'D': {
        double v = 0;
        return common::ConvStrToFloatBool(text, v) ? QVariant(v) : QVariant();
    }
    case u'T': {
        QDateTime v;
        return RdtStrToDateTime(text, v, formats) ? QVariant(v) : QVariant();
    }
    case u'S': return text;
    // Gives 1 or 0 and not Null, provided that the column exists.
    case u'C': return text.toUpper().contains(u"CRC ERR") ? 1 : 0;
    default: return {};
    }
}

QVariant GetVal(const QString &Param, const QString &RecStr, const QStringList &CurLineArray,
                const common::FormatSettings &formats)
{
    return RdtFieldValue(ResolveRdtField(Param, RecStr), CurLineArray, formats);
}

QVariant Win1251toUTF8(const QVariant &str)
{
    if (str.isNull() || !str.isValid())
        return QVariant();
    const QString text = str.toString();
    // A text without escapes is returned unchanged, not even trimmed.
    if (!text.contains(u"\\x"))
        return text;
    auto hexByte = [](QStringView two, char &byte) {
        bool ok = false;
        const uint v = two.toUInt(&ok, 16);
        byte = char(v);
        return ok && two.size() == 2;
    };
    // Real spaces are doubled before each escape mark becomes a single space, so that the two can
    // be told apart after the split: an empty word stands for a space. "a b\xe0" becomes "a  b e0"
    // and splits into "a", "", "b", "e0".
    const QStringList words = QString(text).replace(u" "_s, u"  "_s).replace(u"\\x"_s, u" "_s).split(u' ');
    QString out;
    for (const QString &word : words) {
        char byte = 0;
        if (word.isEmpty())
            out += u' ';
        else if (word.size() == 1)
            out += word;
        else if (hexByte(QStringView(word).left(2), byte))
            out += common::fromWin1251(QByteArrayView(&byte, 1)) + word.mid(2);
        else
            out += word;
    }
    // Escapes next to spaces or at the start leave extra empty words, which show up here as
    // surplus spaces.
    return out.replace(u"  "_s, u" "_s).trimmed();
}

bool RdtStrToDateTime(const QString &text, QDateTime &out, const common::FormatSettings &formats)
{
    // The devices' own form, as nearly every record carries it, read directly.
    if (text.size() == 19 && text.at(10) == u',') {
        // Returns -1 on a character other than a digit, which makes the month, day or time invalid
        // below.
        auto number = [&](int from, int count) {
            int v = 0;
            for (int k = from; k < from + count; ++k) {
                const QChar c = text.at(k);
                if (c < u'0' || c > u'9')
                    return -1;
                v = v * 10 + (c.unicode() - u'0');
            }
            return v;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        // Qt accepts negative years, so the lower limit also catches a year that was read as -1. A
        // text that fails here is not refused yet but goes on to the general conversion.
        if (text.at(4) == u'-' && text.at(7) == u'-' && text.at(13) == u':' && text.at(16) == u':'
            && date.isValid() && time.isValid() && date.year() > 1899) {
            out = QDateTime(date, time);
            return true;
        }
    }
    if (common::ConvStrToDateTimeBool(text, out, formats))
        return true;
    const QString t = text.trimmed();
    const qsizetype comma = t.indexOf(u',');
    // Ten characters before the comma are the length of a full date. With a space in its place,
    // "31.01.2024,06:00" is offered to the conversion as "31.01.2024 06:00".
    return comma == 10 && common::ConvStrToDateTimeBool(t.left(comma) + u' ' + t.mid(comma + 1), out, formats);
}

QString _sfDeletZero(const QString &aPADDR)
{
    const qsizetype colon = aPADDR.indexOf(u':');
    const bool leadingZero = aPADDR.startsWith(u'0');
    const bool registerZero = colon >= 0 && colon + 1 < aPADDR.size() && aPADDR.at(colon + 1) == u'0';
    // With no zero to remove the address is returned whole, including a part after a dot;
    // otherwise that part is cut off below.
    if (!leadingZero && !registerZero)
        return aPADDR;
    const QString cut = aPADDR.section(u'.', 0, 0);
    const qsizetype c = cut.indexOf(u':');
    QString left = c < 0 ? cut : cut.left(c);
    QString right = c < 0 ? QString() : cut.mid(c + 1);
    auto stripZeros = [](QString &s) {
        qsizetype n = 0;
        while (n < s.size() && s.at(n) == u'0')
            ++n;
        s.remove(0, n);
    };
    stripZeros(left);
    stripZeros(right);
    // Both sides lose their leading zeros and a suffix stays: "06:0310_1" gives "6:310_1". The
    // colon is added even if the text had none.
    return left + u':' + right;
}

QString ReplaceIncorrectParamName(QString str)
{
    // Latin and Cyrillic letters of the same shape are spelt out: \u0420 Р, \u0440 р, \u0435 е, \u041d Н,
    // \u0441 с, \u041e О, \u043e о, \u0421 С, \u041a К.
    static const QList<std::pair<QString, QString>> kSteps{
        {u"QpH\u041f\u041f"_s, u"Q\u0440H\u041f\u041f"_s},
        {u"QpB\u041f\u041f"_s, u"Q\u0440B\u041f\u041f"_s},
        {u"Qpmax"_s, u"Q\u0440max"_s},
        {u"Pe.p"_s, u"\u0420\u0435.p"_s},
        {u"Pe.T"_s, u"\u0420\u0435.T"_s},
        {u"T.H\u041f\u041f"_s, u"T.\u041d\u041f\u041f"_s},
        {u"\u0422\u0438\u043d\u0442="_s, u"\u0422\u0418\u043d\u04422="_s},
        {u"\u0420\u0438\u043d\u0442="_s, u"\u0420\u0418\u043d\u04422="_s},
        {u"C\u0418\u043d\u04422="_s, u"\u0421\u0438\u043d\u04422="_s},
        {u"T\u0418\u043d\u04422="_s, u"\u0422\u0418\u043d\u04422="_s},
        {u"C\u0418\u043d\u04421="_s, u"\u0421\u0418\u043d\u04421="_s},
        {u"\u0422\u0438\u043d\u0442"_s, u"\u0422\u0418\u043d\u0442"_s},
        {u"\u0420\u0438\u043d\u0442"_s, u"\u0420\u0418\u043d\u0442"_s},
        {u"Tc"_s, u"T\u0441"_s},
        {u"Pe.\u041a"_s, u"\u0420\u0435.\u041a"_s},
        {u"\u0420\u0435.\u041a"_s, u"\u0420\u0435.\u041a"_s},
        {u"\u041f\u0438\u0442Oc"_s, u"\u041f\u0438\u0442\u041e\u0441"_s},
        {u"K.n"_s, u"K.\u041f\u043e\u0434"_s},
        {u"\u041a.\u041fo\u0434"_s, u"K.\u041f\u043e\u0434"_s},
        {u"\u0412\u0435p\u0441"_s, u"\u0412\u0435\u0440\u0441"_s},
    };
    // The steps run in table order, each on the result of the one before. Letter case is ignored
    // in the search, but the replacement brings its own, so a step whose two sides look equal
    // still settles the case.
    for (const auto &[from, to] : kSteps)
        str.replace(from, to, Qt::CaseInsensitive);
    return str;
}

}  // namespace quorvel::processing
