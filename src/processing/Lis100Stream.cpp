// The interval archive of a LIS-100 temporary file: the values of x1, x2, ... of [IVDATA] joined into one
// stream of three-character tokens, read from its end (the oldest data) towards its start.
#include "processing/Lis100TempFile.h"

#include "common/Utils.h"
#include "processing/Decoders.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quorvel::processing {

namespace {

using common::ConversionError;

// The stream ends inside a record or a period is out of range. Like a failed conversion, this can
// come from a newest record that was cut short.
class StreamError : public common::Error
{
public:
    using common::Error::Error;
};

// Changes of the impulse value or the factor whose old values contradict each other: every reading of the
// stream would be restarted by another one.
class StreamConflict : public common::Error
{
public:
    using common::Error::Error;
};

// Reads the stream token by token from its end. run() decides by a token which record begins and
// lets that record's method read the fields, so a method must consume exactly its own tokens or
// the rest is read out of step. The methods share m_clock, the end of the latest interval, and the
// date fields, which stay as the last record left them. Results go to the grids of the views and
// into the channel, both held by reference, so they have to outlive the parser.
class StreamParser
{
public:
    StreamParser(ProcessingContext &ctx, Lis100Channel &ch, QString stream, int keyCount)
        : m_ctx(ctx), m_views(ctx.views), m_ch(ch), m_stream(std::move(stream)), m_progressMax(4 * keyCount)
    {
    }

    void run();
    // Nothing but the F padding of the stream's blocks is left before the token just read: the newest record
    // ran into the end of the stream.
    bool onlyPaddingLeft() const
    {
        // A token that was read but failed to convert may itself be padding, so its three
        // characters are counted back in; a read that found too few characters left m_pos where it
        // was. An empty rest counts as padding, which covers a record that used up the stream
        // exactly.
        const qsizetype unread = m_pos + 1 + (m_exhausted ? 0 : 3);
        const QStringView rest = QStringView(m_stream).left(std::clamp<qsizetype>(unread, 0, m_stream.size()));
        return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c == QLatin1Char('F'); });
    }

private:
    // Tokens and fields.
    QString read3();
    QString read2();
    int decimal() { return decimalOf(read3()); }
    static int decimalOf(const QString &token);
    static int hexOf(const QString &token);
    int year();
    void skip(int count)
    {
        for (int i = 0; i < count; ++i)
            read3();
    }
    void progress(int step);

    // Clock and state.
    void intervalSetUp();
    QDateTime dateFields(int second) const;
    QDateTime alignedTime() const;
    void startPosition();
    void appendRow(ProcessingGrid &grid, const QStringList &cells);
    void restart(const QString &cause);
    void setImpulse(const QString &code);
    QString moment(const QDateTime &t) const { return m_ctx.formatMoment(t); }
    QString fixed(double v) const { return FormatFixed(v, 6, m_ctx.formats()); }

    void datedRecord(const QString &kind);
    void eventRecord();
    void dayStart();
    void intervalValue(int value);
    void damagedValue(const QString &token);

    ProcessingContext &m_ctx;
    ProcessingViews &m_views;
    Lis100Channel &m_ch;
    const QString m_stream;
    qsizetype m_pos = -1;
    bool m_exhausted = false;  // a read found too few characters left
    int m_progress = 0;
    const int m_progressMax;

    int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
    QDateTime m_recordTime;
    QDateTime m_clock = common::ZeroDateTime();
    int m_intervalMinutes = 0;
    int m_expected = 0;
    int m_count = 0;
    // While m_searching is set no interval values are taken, as their time is not known.
    // m_firstDay exempts a possibly partial day from the count check. m_intervalKnown tells that
    // the stream itself has given a period.
    bool m_searching = true, m_firstDay = true, m_intervalKnown = false;
    bool m_markPending = false;
    QString m_markText;
    int m_markCode = 0;
    QDateTime m_readingStart;
    double m_readingStartValue = 0;
    // The impulse values and factors the stream was read with: a restart to one of them would repeat a
    // reading already done, and so on for ever.
    QList<std::pair<QString, double>> m_readWith;
};

// Moves backwards but keeps the characters of a token in forward order: "AAABBB" gives "BBB", then
// "AAA", and leaves m_pos at -1. The flag is set before the throw because onlyPaddingLeft has to
// know that nothing was taken.
QString StreamParser::read3()
{
    if (m_pos + 1 < 3) {
        m_exhausted = true;
        throw StreamError(QStringLiteral("Ошибка ТМП файла"));
    }
    const QString token = m_stream.mid(m_pos - 2, 3);
    m_pos -= 3;
    progress(3);
    return token;
}

// Drops the first character of a token and returns the other two, so "012" gives "12". The
// position still moves by three to stay on the token borders.
QString StreamParser::read2()
{
    if (m_pos + 1 < 4) {
        m_exhausted = true;
        throw StreamError(QStringLiteral("Ошибка ТМП файла"));
    }
    const QString token = m_stream.mid(m_pos - 1, 2);
    m_pos -= 3;
    progress(2);
    return token;
}

int StreamParser::decimalOf(const QString &token)
{
    bool ok = false;
    const int v = token.toInt(&ok, 10);
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(token));
    return v;
}

int StreamParser::hexOf(const QString &token)
{
    bool ok = false;
    const int v = token.toInt(&ok, 16);
    // toInt also reads signed text, and "-1F" would become -31, so signs are refused.
    if (!ok || token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+')))
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(token));
    return v;
}

int StreamParser::year()
{
    int y = decimal();
    // 124 is brought down to 24 and gives 2024, while 98 gives 1998. 100 itself is not reduced and
    // comes out as 1900 + 100, the same year as 0.
    if (y > 100)
        y -= 100;
    return y > 59 ? 1900 + y : 2000 + y;
}

void StreamParser::progress(int step)
{
    m_progress += step;
    m_views.setProgress(std::min(m_progress, m_progressMax), m_progressMax);
}

void StreamParser::intervalSetUp()
{
    // This has to come before the range test, because run() puts the number of periodText into
    // period and 98 would fail there. While periodText is 98, periods set by later records are
    // replaced by 60 too.
    if (m_ch.periodText == QStringLiteral("98"))
        m_ch.period = 60;
    m_second = 0;
    if (m_ch.period <= 0 || (m_ch.period > 59 && m_ch.period != 60))
        throw StreamError(QStringLiteral("Неверный период: %1").arg(m_ch.period));
    m_expected = 1440 / m_ch.period;
    m_intervalMinutes = m_ch.period;
}

QDateTime StreamParser::dateFields(int second) const
{
    const QDate date(m_year, m_month, m_day);
    const QTime time(m_hour, m_minute, second);
    if (!date.isValid() || !time.isValid())
        throw ConversionError(QStringLiteral("'%1.%2.%3 %4:%5:%6' is not a valid date and time")
                                  .arg(m_day)
                                  .arg(m_month)
                                  .arg(m_year)
                                  .arg(m_hour)
                                  .arg(m_minute)
                                  .arg(second));
    return QDateTime(date, time);
}

QDateTime StreamParser::alignedTime() const
{
    const QDate date(m_year, m_month, m_day);
    // An FFE record can bring a period that has not been through intervalSetUp, so zero is kept
    // away from the remainder below. Minutes are rounded down: 10:47 gives 10:45 at a period of 15
    // and 10:00 at 60.
    const int period = m_ch.period > 0 ? m_ch.period : 1;
    const QTime time(m_hour, m_minute - m_minute % period, 0);
    if (!date.isValid() || !time.isValid())
        throw ConversionError(QStringLiteral("Неверная дата в архиве"));
    return QDateTime(date, time);
}

void StreamParser::startPosition()
{
    // Only the first date after a search sets the clock; later calls leave it running. The caller
    // must have filled the date fields and m_recordTime before.
    if (!m_searching)
        return;
    m_ctx._Outlog(QStringLiteral("Стартовая позиция в архиве корректора: ") + moment(m_recordTime));
    m_clock = alignedTime();
    m_searching = false;
}

void StreamParser::appendRow(ProcessingGrid &grid, const QStringList &cells)
{
    // An empty first cell marks the last row as free, so it is filled before a new one is added.
    // The grid needs at least one row already.
    if (!grid.cell(0, grid.rowCount() - 1).isEmpty())
        grid.setRowCount(grid.rowCount() + 1);
    const int row = grid.rowCount() - 1;
    for (int c = 0; c < cells.size(); ++c)
        grid.setCell(c, row, cells.at(c));
}

void StreamParser::restart(const QString &cause)
{
    // The caller has stored the new values already. Suppose one change record goes from B to D and
    // a later one names C as the old code: the stream is read with B, then with C, and the first
    // record asks for B again. That pair is in the list, so the reading stops instead of circling.
    const std::pair<QString, double> with{m_ch.impulse, m_ch.intervalFactor};
    if (m_readWith.contains(with))
        throw StreamConflict(cause);
    m_readWith.append(with);
    m_pos = m_stream.size() - 1;
    m_searching = true;
    m_ctx._Outlog(QStringLiteral("Перерасчёт таблиц"));
    _GridClear(m_views.intervalGrid());
    _GridClear(m_views.monthGrid());
    m_firstDay = true;
    m_count = 0;
    m_ch.skippedValues = 0;
}

void StreamParser::setImpulse(const QString &code)
{
    m_ch.impulse = code;
    m_ch.intervalFactor = 1.0 / DecodeCP(code, m_ctx.formats());
    // Code "03" decodes to 10 and gives the factor 0.1. A decoded zero would make the factor
    // infinite and is stopped here.
    if (!std::isfinite(m_ch.intervalFactor))
        throw ConversionError(QStringLiteral("Неверная цена импульса: '%1'").arg(code));
    m_ch.counterFactor = m_ch.kind == 1 ? 1.0 : m_ch.intervalFactor;
}

void StreamParser::datedRecord(const QString &kind)
{
    m_year = year();
    m_month = decimal();
    m_day = decimal();
    m_hour = decimal();
    m_minute = decimal();
    m_second = 0;
    QString comment;
    try {
        m_recordTime = dateFields(0);
    } catch (const std::exception &e) {
        m_ctx._Outlog(QStringLiteral("Дата в архиве некорректна: ") + QString::fromUtf8(e.what()));
        throw;
    }
    if (kind == QStringLiteral("FF2")) {
        m_second = decimal();
        comment = QStringLiteral(" Cтарый старт");
    } else if (kind == QStringLiteral("FFA")) {
        const int c1 = decimal(), c2 = decimal(), c3 = decimal(), c4 = decimal();
        const double counter = (c1 * 1000000.0 + c2 * 10000.0 + c3 * 100.0 + c4) * m_ch.counterFactor;
        m_ch.period = decimal();
        intervalSetUp();
        m_intervalKnown = true;
        m_count = 0;
        read3();
        comment = QStringLiteral(" Граница месяца");
        appendRow(m_views.monthGrid(), {moment(m_recordTime), fixed(counter) + QLatin1Char(' ')});
    } else if (kind == QStringLiteral("FFC")) {
        m_second = decimal();
        // Kept until the end of run(), where it may become the incomplete last interval; a later
        // FFC record replaces it. It is scaled with the factor in force at this point.
        m_readingStartValue = hexOf(read3()) * m_ch.intervalFactor;
        m_readingStart = dateFields(m_second);
        comment = QStringLiteral(" Начало чтения данных ");
    } else {
        m_second = decimal();
        comment = QStringLiteral(" Конец чтения данных ");
    }
    m_recordTime = dateFields(m_second);
    m_ctx._Outlog(moment(m_recordTime) + QStringLiteral("- ") + comment);
    startPosition();
}

void StreamParser::eventRecord()
{
    // Only codes 9, 12 and 15 use this count, so 005 makes them skip three tokens. The other codes
    // with parameters read a fixed number.
    const int paramCount = hexOf(read3()) - 2;
    const int code = hexOf(read3());
    auto timeSet = [&] {
        m_year = year();
        m_month = decimal();
        m_day = decimal();
        m_hour = decimal();
        m_minute = decimal();
        m_second = decimal();
        m_recordTime = dateFields(m_second);
    };
    switch (code) {
    case 1:
        skip(2);
        m_ctx._Outlog(QStringLiteral("  Смена границы дня"));
        break;
    case 2: {
        timeSet();
        m_ctx._Outlog(QStringLiteral("Поправка времени вперед  ") + moment(m_recordTime));
        startPosition();
        ProcessingGrid &grid = m_views.intervalGrid();
        // The mark goes into the existing last row and replaces the time there. With its first
        // cell filled, the next value opens a new row.
        grid.setCell(0, grid.rowCount() - 1, moment(m_recordTime));
        grid.setCell(2, grid.rowCount() - 1, QStringLiteral("Поправка времени вперед "));
        // startPosition does nothing once the clock is running, so the corrected time is set here
        // for that case.
        m_clock = alignedTime();
        break;
    }
    case 3: {
        const QString oldCode = read2();
        const QString newCode = read2();
        m_ctx._Outlog(QStringLiteral("Смена Ср значения"));
        // Both codes are read before this exit to keep the stream in step. An analog channel is
        // scaled by the factor of code 4 instead, and while searching there are no values to
        // scale.
        if (m_searching || m_ch.analog)
            break;
        if (oldCode != m_ch.impulse) {
            // The values so far were scaled with the wrong impulse value: read the stream again with it.
            setImpulse(oldCode);
            restart(QStringLiteral("Противоречивые смены Ср значения: перерасчёт таблиц прерван"));
        } else {
            setImpulse(newCode);
        }
        break;
    }
    case 4: {
        // Six pairs make the twelve characters that decodeBF cuts up: eight of mantissa, two of
        // sign and two of exponent.
        QString oldFactor, newFactor;
        for (int i = 0; i < 6; ++i)
            oldFactor += read2();
        for (int i = 0; i < 6; ++i)
            newFactor += read2();
        m_ctx._Outlog(QStringLiteral("Смена фактора вычисления"));
        if (m_searching || !m_ch.analog)
            break;
        const double oldValue = decodeBF(oldFactor, m_ctx.formats());
        // An exact comparison works because after a restart the factor came from decodeBF with
        // these same digits, so the record that asked for it can compare equal.
        if (oldValue != m_ch.intervalFactor) {
            m_ch.intervalFactor = oldValue;
            restart(QStringLiteral("Противоречивые смены фактора вычисления: перерасчёт таблиц прерван"));
            _GridClear(m_views.actualGrid());
        } else {
            m_ch.intervalFactor = decodeBF(newFactor, m_ctx.formats());
        }
        break;
    }
    case 5: m_ctx._Outlog(QStringLiteral("Удаленный счётчик")); break;
    case 6:
        skip(2);
        m_ctx._Outlog(QStringLiteral("Событие"));
        break;
    case 7: {
        const int d1 = decimal(), d2 = decimal();
        const double value = (d1 * 100.0 + d2) * m_ch.counterFactor;
        m_ctx._Outlog(QStringLiteral("Суточный счётчик ") + QString::number(value, 'g', 15));
        break;
    }
    case 8: {
        const int c1 = decimal(), c2 = decimal(), c3 = decimal(), c4 = decimal();
        const double value = (c1 * 1000000.0 + c2 * 10000.0 + c3 * 100.0 + c4) * m_ch.counterFactor;
        appendRow(m_views.actualGrid(), {moment(m_recordTime), fixed(value)});
        break;
    }
    case 9:
    case 12:
    case 15:
        if (paramCount >= 1)
            skip(paramCount);
        break;
    case 10: {
        timeSet();
        const QString text = QStringLiteral("Поправка времени назад  ") + moment(m_recordTime);
        m_ctx._Outlog(text);
        // Unlike the forward correction, this mark waits for the next value and is written in that
        // value's row with code 8.
        m_markPending = true;
        m_markText = text;
        m_markCode = 8;
        startPosition();
        m_clock = alignedTime();
        break;
    }
    case 11:
        skip(2);
        m_ctx._Outlog(QStringLiteral("Переход на летнее время"));
        break;
    case 13: m_ctx._Outlog(QStringLiteral("Изменение счётчика")); break;
    case 14: m_ctx._Outlog(QStringLiteral("Данные восстановлены")); break;
    default: break;
    }
}

void StreamParser::dayStart()
{
    const int day = decimal();
    // The record holds no year or month, so those of the last full date stay in force; day 0 means
    // the day after the previous one. A day that the month does not have makes dateFields throw.
    m_day = day == 0 ? m_day + 1 : day;
    m_hour = decimal();
    m_minute = decimal();
    if (m_ctx.UndefinedGasDay) {
        m_ctx.DayStart_in_Corrector = QTime(m_hour, 0);
        m_ctx.UndefinedGasDay = false;
    }
    read3();
    m_second = 0;
    m_recordTime = dateFields(0);
    // A difference is only reported; the record's time wins and the clock goes on from it.
    if (m_recordTime != m_clock)
        m_ctx._Outlog(QStringLiteral("Нет синхронизации ") + moment(m_recordTime) + QStringLiteral("  ") + moment(m_clock));
    m_clock = m_recordTime;
    QString comment = QStringLiteral(" Начало дня ");
    LogColour colour = LogColour::WindowText;
    if (m_firstDay) {
        m_firstDay = false;
    } else if (m_count > m_expected) {
        comment = QStringLiteral("Начало дня.  Интервальных значений больше требуемого");
        colour = LogColour::Red;
    } else if (m_count < m_expected) {
        comment = QStringLiteral(" Начало дня.  Интервальных значений меньше требуемого");
        colour = LogColour::Red;
    }
    m_views.logLine(moment(m_recordTime) + QStringLiteral(" - ") + comment, colour);
    m_count = 0;
}

void StreamParser::intervalValue(int raw)
{
    const double value = raw * m_ch.intervalFactor;
    ++m_count;
    // The clock moves before the row is written, so a row carries the end of its interval: the
    // first 60-minute value after a day start at 06:00 gets 07:00.
    m_clock = m_clock.addSecs(60LL * m_intervalMinutes);
    if (m_markPending) {
        m_ctx._Outlog(moment(m_clock) + QStringLiteral("   %1 [%2] - %3 ").arg(fixed(value), m_ch.unit, m_markText));
        m_markPending = false;
    } else {
        m_markCode = 0;
        m_markText.clear();
    }
    appendRow(m_views.intervalGrid(), {moment(m_clock), fixed(value), m_markText, QString::number(m_markCode)});
}

// A value that is no number still takes its interval: the clock goes on, the interval has no row.
void StreamParser::damagedValue(const QString &token)
{
    ++m_count;
    m_clock = m_clock.addSecs(60LL * m_intervalMinutes);
    // The mark belonged to the damaged value and must not pass to the next one.
    m_markPending = false;
    ++m_ch.skippedValues;
    m_ctx._Outlog(moment(m_clock) + QStringLiteral(": Неверное значение '%1'; запись пропущена.").arg(token),
                  LogColour::Red);
}

void StreamParser::run()
{
    m_ch.period = decimalOf(m_ch.periodText);
    intervalSetUp();
    // The starting pair goes in first, so that a change record leading back to it is seen as a
    // repetition.
    m_readWith = {{m_ch.impulse, m_ch.intervalFactor}};
    m_pos = m_stream.size() - 1;
    m_views.setProgress(0, m_progressMax);
    while (m_pos >= 0) {
        m_views.processEvents();
        const QString token = read3();
        if (token == QStringLiteral("FFC") || token == QStringLiteral("FFD") || token == QStringLiteral("FFA")
            || token == QStringLiteral("FF2")) {
            datedRecord(token);
        } else if (token == QStringLiteral("FF1")) {
            m_views.monthGrid().setRowCount(2);
            m_views.actualGrid().setRowCount(2);
            m_ctx._Outlog(QStringLiteral(" Новый старт !!!"));
            m_searching = m_firstDay = true;
            m_count = 0;
        } else if (token == QStringLiteral("FF8")) {
            eventRecord();
        } else if (m_searching) {
            // Without a clock, tokens are dropped one by one until a dated record or a time
            // correction turns up. Those branches stand above this one because they alone can end
            // the search.
            continue;
        } else if (token == QStringLiteral("FFB")) {
            dayStart();
        } else if (token == QStringLiteral("FF9")) {
            // The mark's own token is read here, or it would be taken for a value.
            m_views.logLine(QStringLiteral(" Метка пользователя ") + read3(), LogColour::WindowText);
        } else if (token == QStringLiteral("FF3") || token == QStringLiteral("FF4") || token == QStringLiteral("FF5")) {
            static const QString kMarks[3] = {QStringLiteral(" Неверное значение"), QStringLiteral(" Подстановочное значение"),
                                              QStringLiteral(" Исправленное значение")};
            const int index = token.at(2).unicode() - '3';
            m_markPending = true;
            m_markText = kMarks[index];
            m_markCode = 3 + index;
        } else if (token == QStringLiteral("FFE")) {
            m_ch.period = decimal();
            m_ctx._Outlog(QStringLiteral("Новый интервал = ") + QString::number(m_ch.period));
            if (m_intervalKnown) {
                intervalSetUp();
            } else {
                // Until the stream has named a period, the rows rest on the one from periodText.
                // They are dropped, and the clock goes back to the last date fields read, rounded
                // to the new period.
                _GridClear(m_views.intervalGrid());
                m_clock = alignedTime();
                m_ctx._Outlog(QStringLiteral("Предыдущие интервальные данные сброшены, неизвестный интервал!"));
                m_intervalKnown = true;
            }
        } else if (token.startsWith(QStringLiteral("FF"))) {
            hexOf(token);  // FF0 and above are no values; a record kind that is no number breaks the stream
        } else {
            bool ok = false;
            // Values run from 000 to FEF, 0 to 4079, because FF opens the records. Signed text
            // would convert as well, so it is sorted out as damaged.
            const int value = token.toInt(&ok, 16);
            if (!ok || token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+')))
                damagedValue(token);
            else
                intervalValue(value);
        }
    }
    // The reading started within the last interval: its value closes the archive as an incomplete interval.
    if (m_readingStart.isValid() && m_readingStart > m_clock.addSecs(-60LL * m_intervalMinutes)) {
        // With the clock at 10:00, 60-minute intervals and a reading begun at 10:20, the row is
        // stamped 11:00.
        m_clock = m_clock.addSecs(60LL * m_intervalMinutes);
        appendRow(m_views.intervalGrid(), {moment(m_clock), fixed(m_readingStartValue), QStringLiteral("Неполный интервал")});
    }
}

}  // namespace

int ParseLis100Stream(ProcessingContext &ctx, const common::TStrList &ivdata, Lis100Channel &ch)
{
    // The value of each name is that of its first line.
    QHash<QStringView, QStringView> values;
    // The views point into the lines of ivdata, so the list must stay unchanged until the stream
    // is joined.
    values.reserve(ivdata.size());
    for (const QString &line : ivdata) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && !values.contains(QStringView(line).left(eq)))
            values.insert(QStringView(line).left(eq), QStringView(line).mid(eq + 1));
    }
    QString stream;
    int key = 0;
    const bool joined = JoinLis100Stream(
        [&](int k) -> std::optional<QString> {
            const auto found = values.constFind(QStringView(QStringLiteral("x") + QString::number(k)));
            if (found == values.cend())
                return std::nullopt;
            return found->toString();
        },
        stream, key);
    return joined ? ParseLis100Stream(ctx, stream, key, ch) : 6;
}

// Counts keys up from 1 until valueOf has none or gives the X filler, so after three joined values
// key is 4; on failure it is the key of the bad value. A value needs exactly 12 characters, four
// tokens, as another length would shift the tokens of the values read after it.
bool JoinLis100Stream(const Lis100StreamValue &valueOf, QString &stream, int &key)
{
    stream.clear();
    for (key = 1;; ++key) {
        const std::optional<QString> value = valueOf(key);
        if (!value || *value == QStringLiteral("XXXXXXXXXXXX"))
            return true;
        if (value->size() != 12)
            return false;
        stream += *value;
    }
}

int ParseLis100Stream(ProcessingContext &ctx, const QString &stream, int key, Lis100Channel &ch)
{
    // The parser is created outside the try block so that its position can still be asked after a
    // failure. The conflict is caught first, since it says nothing about a record cut short and
    // must not reach that test.
    StreamParser parser(ctx, ch, stream, key);
    try {
        parser.run();
    } catch (const StreamConflict &conflict) {
        ctx._Outlog(QString::fromUtf8(conflict.what()), LogColour::Red);
        ctx._Outlog(QStringLiteral("Ошибка в структуре ТМП файла !!"), LogColour::Red);
        return 5;
    } catch (const std::exception &) {
        ctx._Outlog(QStringLiteral("Ошибка в структуре ТМП файла !!"), LogColour::Red);
        if (!parser.onlyPaddingLeft())
            return 5;
        // The newest record is cut short: everything before it was read whole and is stored.
        ctx._Outlog(QStringLiteral("Последняя запись архива неполная и пропущена; прочитанные значения записываются."),
                    LogColour::Red);
        // Counted together with the damaged values, although the result is 0.
        ++ch.skippedValues;
    }
    return 0;
}

}  // namespace quorvel::processing
