/*
 * Turns one temporary file of a Lis100 reading into rows of the database and returns a result
 * code. _acDS100Proc loads the file through TempFileContent, checks the header keys, fills a
 * Lis100Channel with kind, unit and factors, and lets showHeader put the header values on screen.
 * Unless the period is "88", the numbered values are then joined into one stream and parsed.
 * StoreLis100Channel comes last and reads interval and monthly values back from the grids of
 * ctx.views, so grid text is the link between parsing and storing. The day start travels in ctx
 * together with its flag UndefinedGasDay.
 */
#include "processing/Lis100TempFile.h"

#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasDay.h"
#include "common/Token.h"
#include "common/Utils.h"
#include "common/Win1251.h"
#include "common/Win1251Lines.h"
#include "processing/Decoders.h"
#include "processing/ProcessingDatabase.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quorvel::processing {

namespace {

using common::ConversionError;

// The header keys that must be present with a value, in the order they are checked.
const char16_t *const kRequiredKeys[] = {u"a", u"b", u"z", u"l", u"j", u"h", u"^", u"t",
                                         u"s", u"r", u"p", u"|", u"n", u"Y", u"T", u"V"};

// Columns of a channel kind (Y): device number and unit, monthly value from the stream and from the header.
struct KindColumns
{
    // These names are pasted into SQL text because a column name cannot be bound as a parameter,
    // so each must be an existing column.
    const char *number, *unit, *monthFromStream, *monthFromHeader;
};
// Indexed by Lis100Channel::kind, so the order must match the kinds "00" to "03". Kinds 2 and 3
// name the same column twice: for them the header's monthly value and the stream's share one
// column.
const KindColumns kKindColumns[4] = {
    {"VchNum", "UnitV", "Vcomm", "Vadj"},
    {"NchNum", "UnitN", "VStandComm", "VstandUndist"},
    {"PchNum", "UnitP", "Paver", "Paver"},
    {"TchNum", "UnitT", "Taver", "Taver"},
};

// Returns the reciprocal of the decoded code: a decoded 10 gives 0.1. A decoded 0 gives infinity,
// which the finite check turns into a ConversionError before it can spread into every scaled
// value.
double impulseFactor(const QString &code, const common::FormatSettings &fs)
{
    const double factor = 1.0 / DecodeCP(code, fs);
    if (!std::isfinite(factor))
        throw ConversionError(QStringLiteral("Неверная цена импульса: '%1'").arg(code));
    return factor;
}

// "yymmddhhnnss" as the date text, two blanks and the time text.
QString readingText(const QString &digits, const common::FormatSettings &fs)
{
    // For "240315093000" the time part is taken from position 6, that is "093000". The text
    // follows the format settings, so readingMoment must parse it with the same ones.
    return GetDateStr(digits, 2, fs) + QStringLiteral("  ") + GetTimeStr(digits.mid(6, 6), 2, fs);
}

// Goes through the display text instead of picking the digits apart, so the shown and the stored
// moment come from the same string. Throws when that text does not parse.
QDateTime readingMoment(const QString &digits, const common::FormatSettings &fs)
{
    QDateTime moment;
    const QString text = readingText(digits, fs);
    if (!common::TryStrToDateTime(text, fs, moment) || !moment.isValid())
        throw ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return moment;
}

// The header rows of the value list and the titles of the grids' value columns.
void showHeader(ProcessingContext &ctx, Lis100Channel &ch)
{
    ProcessingViews &views = ctx.views;
    const common::FormatSettings &fs = ctx.formats();
    const QString a = ch.key(QStringLiteral("a"));
    const QString z = ch.key(QStringLiteral("z"));
    views.setValue(QStringLiteral("Версия ПО               "), GetSWVers(a));
    views.setValue(QStringLiteral("Дата и время чтения данных "), readingText(z, fs));
    views.setValue(QStringLiteral("Предыдущее чтение проводил   "), ch.key(QStringLiteral("e")));
    // The key g is not among the required ones, so the row is left out when it is empty instead of
    // formatting a date from nothing.
    const QString g = ch.key(QStringLiteral("g"));
    if (!g.isEmpty())
        views.setValue(QStringLiteral("Дата и время предыдущего чтения данных"), readingText(g, fs));
    // The day start is optional too. When present it is parsed from the same text that is shown,
    // and a text that is no time ends the file with an exception.
    const QString dayBound = ch.key(QStringLiteral("\\"));
    if (!dayBound.isEmpty()) {
        const QString text = TimeDayBound(dayBound);
        views.setValue(QStringLiteral("Начало дня              "), text);
        QTime dayStart;
        if (!common::TryStrToTime(text, fs, dayStart))
            throw ConversionError(QStringLiteral("'%1' is not a valid time").arg(text));
        ctx.DayStart_in_Corrector = dayStart;
        ctx.UndefinedGasDay = false;
    } else {
        // Left true, the flag makes StoreLis100Channel supply a day start later: the default for a
        // new device, the device's own for a known one.
        ctx.UndefinedGasDay = true;
    }
    views.setValue(QStringLiteral("Номер канала            "), ch.key(QStringLiteral("l")));
    views.setValue(QStringLiteral("Номер счётчика          "), ch.key(QStringLiteral("j")));
    views.setValue(QStringLiteral("Период измерения        "), ch.periodText);
    views.setValue(QStringLiteral("Единица измерения       "), ch.unit);

    struct Rows
    {
        // Digits after the separator in the three value rows: 3 for kind 0, 2 for the others.
        int decimals;
        const char16_t *current, *monthStart, *atReading;
        const char16_t *intervalTitle, *monthTitle, *actualTitle;
    };
    static const Rows kRows[4] = {
        {3, u"Регулируемый счётчик", u"Регулируемый счётчик - начало месяца", u"Общий счётчик на момент чтения данных",
         u"Интевальный расход  [", u"счётчик на начало месяца  [", u"Актуальное состояние счётчика ["},
        {2, u"Невозмущённый счётчик ", u"Невозмущённый счётчик - начало месяца",
         u"Общий счётчик на момент чтения данных", u"Интевальный расход  [", u"счётчик на начало месяца  [",
         u"Актуальное состояние счётчика ["},
        {2, u"Среднее давление - текущий месяц", u"Среднее давление - предыдущий месяц",
         u"Давление на момент чтения данных", u"Среднее за интервал  [", u"Среднее на начало месяца  [",
         u"Актуальное значение давления  ["},
        {2, u"Средняя температура - текущий месяц", u"Средняя температура - предыдущий месяц",
         u"Температура на момент чтения данных", u"Среднее за интервал  [", u"Среднее на начало месяца  [",
         u"Актуальное значение температуры ["},
    };
    // Needs a kind from 0 to 3; _acDS100Proc returns 6 for other kinds before it calls this
    // function.
    const Rows &rows = kRows[ch.kind];
    // Counters are scaled by the header factor, averages and momentary values by the interval factor.
    const double factor = ch.kind <= 1 ? ch.headerFactor : ch.intervalFactor;
    // Scales a header value and shows it with its unit: 1234.5 with factor 0.1 and three decimals
    // becomes 123.450. The keys passed below are all required ones, so they are not empty here.
    auto row = [&](const char16_t *name, const char *key) {
        const double value = StrToFloatP(ch.key(QLatin1String(key)), fs) * factor;
        views.setValue(QString::fromUtf16(name), FormatFixed(value, rows.decimals, fs) + QStringLiteral("  ") + ch.unit);
    };
    row(rows.current, "t");
    row(rows.monthStart, "|");
    row(rows.atReading, "s");
    const QString close = QStringLiteral("]");
    // Cells are addressed as column, row. Row 0 holds the titles and data starts at row 1, which
    // the storing loops rely on.
    views.intervalGrid().setCell(1, 0, QString::fromUtf16(rows.intervalTitle) + ch.unit + close);
    views.monthGrid().setCell(1, 0, QString::fromUtf16(rows.monthTitle) + ch.unit + close);
    views.actualGrid().setCell(1, 0, QString::fromUtf16(rows.actualTitle) + ch.unit + close);
    // Changes the channel, not just the display: the stream parser receives ch afterwards, so this
    // function has to run before it. The interval factor keeps its value.
    if (ch.kind == 1)
        ch.counterFactor = 1;
}

// What the reader takes of a temporary file, read a line at a time from its bytes as ReadTempFileSections reads
// its lines: whether a [COMMONDATA] section is there (letter case ignored), the lines of [COMMONDATA] and
// where the first value of each key x1, x2, ... of [IVDATA] stands.
class TempFileContent
{
public:
    // Makes one pass over the bytes and keeps only offsets for the [IVDATA] values, so their text
    // is decoded on request and not held twice.
    explicit TempFileContent(const QString &fileName)
        : m_bytes(common::ReadInputFile(fileName, 0, common::kMaxLis100FileBytes))
    {
        QString section;
        bool inSection = false;
        common::SplitLineSpans(m_bytes, true, [&](common::LineSpan span, int) {
            // Windows-1251 has one byte per character, so an index in the decoded text is also a
            // byte offset in the line. addValue depends on this.
            const QString raw = common::fromWin1251(QByteArrayView(m_bytes).sliced(span.from, span.size));
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                return;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed();
                inSection = true;
                // Only this test ignores letter case. A file whose sole header section is written
                // [CommonData] passes it, but its lines are not collected below, so the file ends
                // with code 6 for missing keys and not with code 1.
                hasCommon = hasCommon || section.compare(QStringLiteral("COMMONDATA"), Qt::CaseInsensitive) == 0;
            } else if (inSection && section == QStringLiteral("COMMONDATA")) {
                keys << line;
            } else if (inSection && section == QStringLiteral("IVDATA")) {
                // Only blanks precede the first kept character, so its first occurrence in the raw
                // line is where the trimmed text begins.
                addValue(span.from + raw.indexOf(line.front()), line);  // the first character kept by trimmed()
            }
        });
        // The sort must be stable: equal keys stay in file order, so unique keeps the first one.
        // The ascending order is also what the binary search in value() needs.
        std::stable_sort(m_values.begin(), m_values.end(), [](const Value &a, const Value &b) { return a.key < b.key; });
        m_values.erase(std::unique(m_values.begin(), m_values.end(), [](const Value &a, const Value &b) { return a.key == b.key; }),
                       m_values.end());
    }

    // The first value of x<key>, decoded.
    std::optional<QString> value(int key) const
    {
        const auto found = std::lower_bound(m_values.begin(), m_values.end(), key,
                                            [](const Value &v, int k) { return v.key < k; });
        // An absent key gives nullopt, while a line such as "x3=" gives an empty string, so the
        // caller can tell the two apart.
        if (found == m_values.end() || found->key != key)
            return std::nullopt;
        return common::fromWin1251(QByteArrayView(m_bytes).sliced(found->from, found->size));
    }

    // Tells a file without the section (code 1) from one whose section lacks keys (code 6).
    bool hasCommon = false;
    // Trimmed lines of all [COMMONDATA] sections in file order. _acDS100Proc moves them out, after
    // which the list must not be read here again.
    common::TStrList keys;

private:
    // A line "x<key>=value" whose trimmed text starts at byte `from`; other names are never looked up.
    void addValue(qsizetype from, const QString &line)
    {
        // At least one character must stand between "x" and "=". A missing "=" gives -1 and is
        // dropped by the same test.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 2 || line.front() != QLatin1Char('x'))
            return;
        bool ok = false;
        const QStringView digits = QStringView(line).mid(1, eq - 1);
        const int key = digits.toInt(&ok);
        // Only the plain decimal form counts: "x01" parses as 1 but differs from "1" and is
        // ignored, as are "x+1", "x0" and numbers too large for int.
        if (!ok || key <= 0 || digits != QString::number(key))
            return;
        // With from = 102 and the line "x12=ab", eq is 3, so the value starts at byte 106 and is 6
        // - 3 - 1 = 2 bytes long. Offsets are narrowed to qint32, so a larger kMaxLis100FileBytes
        // must still fit that type.
        m_values.push_back({key, qint32(from + eq + 1), qint32(line.size() - eq - 1)});
    }

    // A value as a range of m_bytes, without its text.
    struct Value
    {
        int key;
        qint32 from, size;
    };
    // The ranges in m_values point into these bytes, so they must stay unchanged for the life of
    // the object.
    const QByteArray m_bytes;
    std::vector<Value> m_values;
};

}  // namespace

// Formats in the C locale, which writes no group separators, and then swaps the point: 1234.5 with
// two decimals and a comma separator gives "1234,50".
QString FormatFixed(double value, int decimals, const common::FormatSettings &fs)
{
    QString text = QLocale::c().toString(value, 'f', decimals);
    if (fs.DecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), fs.DecimalSeparator);
    return text;
}

// Reverses FormatFixed: "1234,50" becomes 1234.5 when the separator is a comma. Empty text, other
// text and infinite values throw, and the message quotes the text as it came in.
double ParseFixed(const QString &text, const common::FormatSettings &fs)
{
    QString t = text.trimmed();
    t.replace(fs.DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// Keeps sections in file order, and a repeated name gives a second entry. Blank lines, lines
// starting with ";" and lines before the first section header are dropped.
QList<TempFileSection> ReadTempFileSections(const QString &fileName)
{
    QStringList lines;
    common::LoadTempFile(lines, fileName, 0, common::kMaxLis100FileBytes);
    QList<TempFileSection> sections;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            sections.append({line.mid(1, line.size() - 2).trimmed(), {}});
        else if (!sections.isEmpty())
            sections.last().lines << line;
    }
    return sections;
}

// Joins the lines of all sections with this name, compared with letter case, in file order. An
// unknown name gives an empty list.
common::TStrList SectionLines(const QList<TempFileSection> &sections, const QString &name)
{
    common::TStrList lines;
    for (const TempFileSection &s : sections)
        if (s.name == name)
            lines << s.lines;
    return lines;
}

// Returns 1 without a [COMMONDATA] section, 2 for an unlisted device code, 3 for period "99", 4
// for a pulse input with n "99", 6 for a missing key, an unlisted kind or input, or a stream that
// cannot be joined, and 5 for an exception. Other results come from the stream parser,
// databaseFailure and SkippedRecordsResult.
int _acDS100Proc(ProcessingContext &ctx)
{
    const common::FormatSettings &fs = ctx.formats();
    try {
        // Held in an optional so that the file's bytes can be released before parsing, once the
        // joined stream exists.
        std::optional<TempFileContent> file(std::in_place, ctx.fileName);
        if (!file->hasCommon)
            return 1;

        Lis100Channel ch;
        ch.keys = std::move(file->keys);
        // Runs before anything is shown or stored, so later code can read these keys without
        // testing for empty ones.
        for (const char16_t *key : kRequiredKeys)
            if (ch.key(QString::fromUtf16(key)).isEmpty())
                return 6;
        const QString a = ch.key(QStringLiteral("a"));
        static const QStringList kDeviceCodes{QStringLiteral("91"), QStringLiteral("92"), QStringLiteral("95"),
                                              QStringLiteral("84")};
        if (!kDeviceCodes.contains(a.left(2)))
            return 2;
        ch.periodText = ch.key(QStringLiteral("p"));
        if (ch.periodText == QStringLiteral("99"))
            return 3;
        const QString input = ch.key(QStringLiteral("V"));
        static const QStringList kPulseInputs{QStringLiteral("Vx"), QStringLiteral("Vy"), QStringLiteral("Vz"),
                                              QStringLiteral("_z"), QStringLiteral("_x")};
        static const QStringList kKinds{QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"),
                                        QStringLiteral("03")};
        const QString n = ch.key(QStringLiteral("n"));
        if (kPulseInputs.contains(input) && n == QStringLiteral("99"))
            return 4;
        // Only the listed input and channel kinds have factors and columns.
        ch.kind = int(kKinds.indexOf(ch.key(QStringLiteral("Y"))));
        // An unknown kind has index -1. It must be stopped here because kind indexes the row table
        // in showHeader and kKindColumns without a further check.
        if (ch.kind < 0 || (!kPulseInputs.contains(input) && input != QStringLiteral("aa")))
            return 6;
        ch.unit = ch.key(QStringLiteral("^"));
        ch.headerFactor = decodeBF(ch.key(QStringLiteral("T")), fs);
        ch.analog = input == QStringLiteral("aa");
        // An analog channel uses the header factor for everything. A pulse channel scales interval
        // and counter values by the reciprocal of its impulse code and keeps the header factor for
        // header values.
        if (ch.analog) {
            ch.intervalFactor = ch.counterFactor = ch.headerFactor;
        } else {
            ch.impulse = n;
            ch.intervalFactor = ch.counterFactor = impulseFactor(n, fs);
        }

        showHeader(ctx, ch);

        // With period "88" no stream is read, and the header's own monthly and actual values are
        // still stored.
        if (ch.periodText != QStringLiteral("88")) {
            QString stream;
            int key = 0;
            if (!JoinLis100Stream([&](int k) { return file->value(k); }, stream, key))
                return 6;
            file.reset();  // only the stream is read from here on
            const int code = ParseLis100Stream(ctx, stream, key, ch);
            // A parser failure leaves before StoreLis100Channel, so that function writes nothing
            // for such a file.
            if (code != 0)
                return code;
        }
        StoreLis100Channel(ctx, ch);
        return SkippedRecordsResult(ch.storedValues, ch.skippedValues);
    } catch (const common::FirebirdError &e) {
        // This handler stands before the general one, so database errors get their own result
        // instead of code 5.
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(QStringLiteral("Некорректный файл архива!"), LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }
}

// Needs ch with its kind, unit, factors and keys set and the grids already filled. The device row
// comes first because the later update of Devices finds it by number; the day start must be
// settled before the header's monthly value is dated.
void StoreLis100Channel(ProcessingContext &ctx, Lis100Channel &ch)
{
    const common::FormatSettings &fs = ctx.formats();
    ProcessingDatabase &pdb = ctx.db;
    common::FirebirdDatabase &db = pdb.IBDatabase1();
    ProcessingViews &views = ctx.views;
    const KindColumns &columns = kKindColumns[ch.kind];
    auto now = [&] { return ctx.formatMoment(QDateTime::currentDateTime()); };

    ctx._Outlog(now() + QStringLiteral(" - Запись данных в базу"));

    // The channel number is a decimal number; its device is the number with the channel digit set to 0.
    const QString channelText = ch.key(QStringLiteral("l")).trimmed();
    // Starting from "not empty" makes an empty number fail too. The limit of 128 excludes digits
    // of other scripts, which isDigit() accepts.
    bool numeric = !channelText.isEmpty();
    for (const QChar c : channelText)
        numeric = numeric && c.isDigit() && c.unicode() < 128;
    if (!numeric)
        throw ConversionError(QStringLiteral("Неверный номер канала: '%1'").arg(channelText));
    const QString devNumText = GetDevNumber(channelText);
    const qint64 devNum = TruncateDevNumber(devNumText);
    const qint64 chanNum = TruncateDevNumber(channelText);
    // The letter selects the interval statement below, and "T" marks values that need conversion
    // to Celsius.
    const QChar letter = common::GetLis100ChannelLetterByChannelNumber(chanNum);
    const QString a = ch.key(QStringLiteral("a"));
    const QString devType = GetDevType(a);

    // Only the existence of a row for this number and type matters, so the query is closed at
    // once.
    common::IBQuery &select = pdb.statement(QStringLiteral("qSelectDevice"));
    SetParamByName(select, QStringLiteral("PDN"), devNum);
    SetParamByName(select, QStringLiteral("PDT"), devType);
    select.open();
    const bool known = !select.eof();
    select.close();
    views.processEvents();
    if (!known) {
        // Reports a shortened number. A text too long for 64 bits converts to 0, so it normally
        // differs from devNum as well and is reported too.
        if (devNumText.toLongLong() != devNum)
            ctx._Outlog(QStringLiteral("Cлишком длинный номер прибора: ") + devNumText + QStringLiteral(" заменен на ")
                        + QString::number(devNum));
        if (ctx.UndefinedGasDay) {
            // A new device without a day start in the file gets the suite's default.
            ctx.DayStart_in_Corrector = common::GAS_BEGIN_10_HOURS;
            ctx.UndefinedGasDay = false;
        }
        const QDateTime dayBound = common::TimeOfDayDateTime(ctx.DayStart_in_Corrector.value_or(common::GAS_BEGIN_10_HOURS));
        common::IBQuery &insert = pdb.statement(QStringLiteral("qInsertDevice"));
        SetParamByName(insert, QStringLiteral("pDN"), devNum);
        SetParamByName(insert, QStringLiteral("pDT"), devType);
        SetParamByName(insert, QStringLiteral("pFN"), 1);
        SetParamByName(insert, QStringLiteral("pSWVersion"), GetSWVers(a));
        SetParamByName(insert, QStringLiteral("pDayBound"), dayBound);
        SetParamByName(insert, QStringLiteral("pDayBoundPr"), dayBound);
        // An interval length that is not positive is passed as an empty value, not as 0.
        SetParamByName(insert, QStringLiteral("pInterval"), ch.period > 0 ? QVariant(qint16(ch.period)) : QVariant());
        insert.execute();
        // Inside the file's transaction: a file that fails later leaves no device behind.
        PlaceDeviceInProcessedFolder(db, devNum);
        views.processEvents();
    }

    // The channel's number and unit, unless some device already holds that channel number.
    const QString numberColumn = QLatin1String(columns.number);
    if (!common::RecordExists(db, QStringLiteral("Devices"), numberColumn + QStringLiteral(" = :p1"), chanNum))
        common::ExecIBQuery(db,
                            QStringLiteral("UPDATE Devices SET %1 = :p1, %2 = :p2 WHERE DevNum = :p3")
                                .arg(numberColumn, QLatin1String(columns.unit)),
                            QVariantList{chanNum, ch.unit, devNum});

    // Interval values as the grid shows them: times to the second (stored to the minute), six decimals.
    ctx._Outlog(now() + QStringLiteral(" - Запись интервальных данных в БД"));
    ProcessingGrid &interval = views.intervalGrid();
    // An empty first data cell means that there are no interval rows, and then the statement is
    // not needed either.
    if (!interval.cell(0, 1).isEmpty()) {
        const QString name = QStringLiteral("qUpdOrInsIntval_") + letter;
        if (!pdb.hasStatement(name))
            throw common::Error(QStringLiteral("qUpdateIntvalChannel=nil"));
        common::IBQuery &upsert = pdb.statement(name);
        // Prepared once, then executed for each row with new parameters.
        upsert.prepare();
        for (int row = 1; row < interval.rowCount(); ++row) {
            views.processEvents();
            // The try block covers a single row: one whose time, value or code does not convert is
            // counted as skipped and the loop goes on. Other exceptions leave the loop and end the
            // file.
            try {
                QDateTime time;
                if (!common::TryStrToDateTime(interval.cell(0, row), fs, time) || !time.isValid())
                    throw ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(interval.cell(0, row)));
                // Drops the seconds, so 10:15:42 is stored as 10:15:00.
                time.setTime(QTime(time.time().hour(), time.time().minute()));
                QVariant value = ParseFixed(interval.cell(1, row), fs);
                if (letter == QLatin1Char('T'))
                    value = common::Convert2Celsius(value);
                // An empty code cell means code 0; other text must be a whole number.
                const QString codeText = interval.cell(3, row).trimmed();
                const qint64 code = codeText.isEmpty() ? 0 : common::StrToInt(codeText);
                SetParamByName(upsert, QStringLiteral("pDevDate"), time);
                SetParamByName(upsert, QStringLiteral("pDN"), devNum);
                SetParamByName(upsert, QStringLiteral("pFN"), 1);
                SetParamByName(upsert, QStringLiteral("pChanVal"), value);
                SetParamByName(upsert, QStringLiteral("pChanErr"), code);
                SetParamByName(upsert, QStringLiteral("pCheckSum"), 7777777);
                upsert.execute();
                // Counted after execute(), so the result is based on rows that were really
                // written.
                ++ch.storedValues;
            } catch (const ConversionError &) {
                ctx._Outlog(QStringLiteral("Попытка записи в БД дублирующих инт. данных блокирована."));
                ++ch.skippedValues;
            }
        }
        ctx._Outlog(now() + QStringLiteral(" - Интервальные данные записаны в БД"));
    }

    // Monthly values: one row per device, flow 1 and month start, the channel's column replaced.
    auto storeMonth = [&](const char *column, const QDateTime &monDate, double value) {
        const QString col = QLatin1String(column);
        QVariant v = value;
        // The column name decides about the conversion, so temperatures from the grid and from the
        // header are treated alike.
        if (col == QLatin1String("Taver"))
            v = common::Convert2Celsius(v);
        common::ExecIBQuery(db,
                            QStringLiteral("UPDATE OR INSERT INTO MonValues (DevNum, FlowNum, MonDate, %1) "
                                           "VALUES (:p1, 1, :p2, :p3) MATCHING (DevNum, FlowNum, MonDate)")
                                .arg(col),
                            QVariantList{devNum, monDate, v});
    };
    ProcessingGrid &month = views.monthGrid();
    // A grid with a single empty data row holds no monthly values.
    if (month.rowCount() > 2 || !month.cell(0, 1).isEmpty()) {
        for (int row = 1; row < month.rowCount(); ++row) {
            QDateTime monDate;
            // There is no handler per row here: one bad date or value ends the whole file, unlike
            // in the interval loop.
            if (!common::TryStrToDateTime(month.cell(0, row), fs, monDate) || !monDate.isValid())
                throw ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(month.cell(0, row)));
            storeMonth(columns.monthFromStream, monDate, ParseFixed(month.cell(1, row), fs));
        }
    }

    // Day starts of the device; the corrector's is the device's when neither the header nor the stream gave it.
    ctx.loadDeviceDayStarts(devNum);
    // DayStart_Device is read only after loadDeviceDayStarts has run for this device. For a newly
    // inserted device the flag is already false, so the default chosen above stays.
    if (ctx.UndefinedGasDay) {
        ctx.DayStart_in_Corrector = ctx.DayStart_Device;
        ctx.UndefinedGasDay = false;
    }
    views.processEvents();

    // The current month's value from the header, at the month's first day and the day-start hour.
    const QString z = ch.key(QStringLiteral("z"));
    const QTime dayStart = ctx.DayStart_in_Corrector.value_or(QTime(0, 0));
    // The date 2000-01-01 only carries the time. The format keeps the hour and writes "00" for the
    // minutes, so a day start of 10:30 gives "1000".
    const QDateTime monthStart = MonthBegin(z, common::FormatDelphiDateTime(QStringLiteral("hh00"), QDateTime(QDate(2000, 1, 1), dayStart)), fs);
    // Runs after the grid's months. For kinds 2 and 3, which have one column for both sources, the
    // header's value therefore replaces a grid value with the same date.
    storeMonth(columns.monthFromHeader, monthStart, StrToFloatP(ch.key(QStringLiteral("|")), fs) * ch.headerFactor);
    views.processEvents();

    // Actual values of the reading.
    QVariant atReading = StrToFloatP(ch.key(QStringLiteral("s")), fs) * ch.headerFactor;
    QVariant archive = StrToFloatP(ch.key(QStringLiteral("t")), fs) * ch.headerFactor;
    // Here the channel number's fifth digit, not the letter, decides about the conversion. Both
    // values are converted so that the row holds one unit.
    if (common::Get5thDigitFromChannelNumber(chanNum) == 4) {
        atReading = common::Convert2Celsius(atReading);
        archive = common::Convert2Celsius(archive);
    }
    // The key s goes to Common and t to Archive. Matching on channel, flow and reading moment
    // makes a second import of the same reading replace its row instead of adding one.
    common::ExecIBQuery(db,
                        QStringLiteral("UPDATE OR INSERT INTO ActValues (FlowNum, ChanNum, ActDate, Archive, Common) "
                                       "VALUES (1, :p1, :p2, :p3, :p4) MATCHING (ChanNum, FlowNum, ActDate)"),
                        QVariantList{chanNum, readingMoment(z, fs), archive, atReading});
    views.processEvents();
}

}  // namespace quorvel::processing
