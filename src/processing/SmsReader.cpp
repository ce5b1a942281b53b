/*
 * Turns one SMS report of a BPEK, KPRG or KMT unit into database rows. Header values stand on
 * fixed lines after labels of fixed width; the flag blocks are searched for in turn, each search
 * starting behind the block before. read() fills one Report in that order, derives the register
 * number and sensor states, then calls store(), so a report refused while parsing has executed no
 * statement. A line past the end raises an exception, which the entry function turns into result
 * 1; 0 means stored, 7 stored with some values missing.
 */
#include "processing/SmsReader.h"

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "processing/ProcessingDatabase.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace quorvel::processing {

namespace {

// The lines of the report, trimmed; a line past the last one is an error.
class ReportLines
{
public:
    explicit ReportLines(const QStringList &lines)
    {
        for (const QString &line : lines)
            m_lines << line.trimmed();
    }
    // Line n counted from 1.
    const QString &at(int n) const
    {
        // This check also ends the open loop in find(): a missing block word runs into the end of
        // the report and raises the error.
        if (n < 1 || n > m_lines.size())
            throw common::Error(QStringLiteral("Строка %1 за концом SMS-файла (строк в файле: %2)").arg(n).arg(m_lines.size()));
        return m_lines.at(n - 1);
    }
    // The value after a label of that length.
    QString value(int n, int labelLength) const { return at(n).mid(labelLength).trimmed(); }
    // The number of the first line from `from` on that is one of the words (letter case ignored).
    int find(int from, const QStringList &words) const
    {
        for (int n = from;; ++n) {
            const QString &line = at(n);
            for (const QString &w : words)
                if (line.compare(w, Qt::CaseInsensitive) == 0)
                    return n;
        }
    }

private:
    QStringList m_lines;
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

const QString kGoesOn = QStringLiteral(" записан в БД, но программа попытается продолжить обработку файла");

// One report as read: the unit, its time and telephone, the flags of its sensors and the sensor value.
struct Report
{
    qint64 devNum = 0;
    QDateTime date;
    QString phone;
    int sensors = 24;
    // Parallel lists in sensor order: index 0 is sensor 1. A flag that could not be read is held
    // as 255, so the later ones keep their places.
    QList<int> alarm, norm, reg;
    QStringList states;
    // Must be set before store(), which dereferences it without a check.
    std::optional<qint64> regValue;
    std::optional<double> sensorValue;
};

// Good for one report: flags() appends to the lists of m_r, so a second read() would start with
// the old flags still there. The lines are held by reference and must outlive the reader.
class SmsReader
{
public:
    SmsReader(ProcessingContext &ctx, const ReportLines &lines) : m_ctx(ctx), m_lines(lines) {}

    int read();

private:
    void log(const QString &text) { m_ctx._Outlog(text); }
    bool header(bool kprg);
    // Reads a block of flags after the first line from `from` on that is one of the words; returns the
    // number of the block's last line.
    int flags(int from, const QStringList &words, QList<int> &out, const QString &lexeme, const QString &tail);
    void store(bool kprg);

    ProcessingContext &m_ctx;
    const ReportLines &m_lines;
    Report m_r;
};

bool SmsReader::header(bool kprg)
{
    if (!common::ConvStrToDateTimeBool(m_lines.value(1, 9), m_r.date, m_ctx.formats())) {
        log(QStringLiteral("Неуспешно обработана лексема vSMSDate в строке SMS-файла: ") + quoted(m_lines.at(1))
            + QStringLiteral("; обработка файла прервана;"));
        return false;
    }
    // Cuts the time to whole seconds; this one value then dates every row and update made from the
    // report.
    m_r.date = m_r.date.addMSecs(-m_r.date.time().msec());
    m_r.phone = m_lines.value(2, 9);
    if (m_r.phone.isEmpty())
        log(QStringLiteral("Неуспешно обработана лексема vPhoneNum в строке SMS-файла: ") + quoted(m_lines.at(2))
            + QStringLiteral("; № телефона не будет ") + kGoesOn);
    if (m_lines.value(3, 11).isEmpty()) {
        if (kprg)
            log(QStringLiteral("Неуспешно обработана лексема vKPRGType в строке SMS-файла: ") + quoted(m_lines.at(3))
                + QStringLiteral("; vKPRGType не будет ") + kGoesOn);
        else
            log(QStringLiteral("Неуспешно обработана лексема vBpekType в строке SMS-файла: ") + quoted(m_lines.at(3)));
    }
    bool ok = false;
    m_r.devNum = m_lines.value(4, 13).toLongLong(&ok);
    if (!ok) {
        log(QStringLiteral("Неуспешно обработана лексема ") + (kprg ? QStringLiteral("vKprgNum") : QStringLiteral("vBpekNum"))
            + QStringLiteral(" в строке SMS-файла: ") + quoted(m_lines.at(4)) + QStringLiteral("; обработка файла прервана"));
        return false;
    }
    return true;
}

// The n-th line after the block word belongs to sensor n, and its flag starts after 8 characters.
// Returning the last line lets the caller start the next search behind it, so a word of an earlier
// block is not met again.
int SmsReader::flags(int from, const QStringList &words, QList<int> &out, const QString &lexeme, const QString &tail)
{
    const int head = m_lines.find(from, words);
    for (int k = 1; k <= m_r.sensors; ++k) {
        const QString &line = m_lines.at(head + k);
        bool ok = false;
        const int flag = line.mid(8).trimmed().toInt(&ok);
        // 255 is excluded because it marks an unreadable flag. In the alarm and norm blocks it
        // leads to an empty sensor state and result 7; in the register block its three digits make
        // the length check in read() fail.
        if (ok && flag >= 0 && flag < 255) {
            out << flag;
        } else {
            out << 255;
            log(QStringLiteral("Неуспешно обработана лексема ") + lexeme + QStringLiteral(" в строке SMS-файла: ")
                + quoted(line) + tail);
        }
    }
    return head + m_r.sensors;
}

int SmsReader::read()
{
    // The type is needed before the header, since it chooses the log wording there and later the
    // number of sensors: 24 for KPRG and KMT, 6 for BPEK.
    const QString type = m_lines.at(3);
    const bool kprg = type.contains(QStringLiteral("KPRG"), Qt::CaseInsensitive)
                      || type.contains(QStringLiteral("KMT"), Qt::CaseInsensitive);
    if (!kprg && !type.contains(QStringLiteral("BPEK"), Qt::CaseInsensitive)) {
        log(QStringLiteral("Неуспешно обработан тип устройства в строке SMS-файла: ") + quoted(type)
            + QStringLiteral("; обработка файла прервана"));
        return 1;
    }
    if (!header(kprg))
        return 1;

    // A low battery report ends here: it is stored as a parameter of the unit, and neither flags
    // nor the device's register are touched.
    if (!kprg && m_lines.at(5) == QStringLiteral("Low Battery")) {
        common::IBQuery &q = m_ctx.db.statement(QStringLiteral("qInsOrUpdARCPARAM"));
        SetParamByName(q, QStringLiteral("pDEVNUM"), m_r.devNum);
        SetParamByName(q, QStringLiteral("pPARAMDATE"), m_r.date);
        SetParamByName(q, QStringLiteral("pPARAMTAG"), QStringLiteral("Батарея"));
        SetParamByName(q, QStringLiteral("pPARAMVALUE"), QStringLiteral("разряжена"));
        q.execute();
        return 0;
    }

    // Values the record is stored without.
    int leftOut = 0;
    int next = 5;
    m_r.sensors = kprg ? 24 : 6;
    if (kprg && m_lines.at(5).contains(QStringLiteral("Sensor Val"), Qt::CaseInsensitive)) {
        next = 6;
        const QString text = m_lines.value(5, 10);
        double value = 0;
        if (common::ConvStrToFloatBool(text, value)) {
            m_r.sensorValue = value;
        } else {
            ++leftOut;
            log(QStringLiteral("Неуспешно обработана лексема vSensorVal в строке SMS-файла: ") + quoted(m_lines.at(5))
                + QStringLiteral(" [") + quoted(QString(text).replace(QLatin1Char('.'), QLatin1Char(','))) + QStringLiteral("]; обработка файла прервана"));
        }
    }
    const QString keep = QStringLiteral("; %1 не будет ") + kGoesOn;
    next = flags(next, {QStringLiteral("ALARM")}, m_r.alarm, QStringLiteral("bSensAlarm"), keep.arg(QStringLiteral("bSensAlarm"))) + 1;
    next = flags(next, {QStringLiteral("NORM"), QStringLiteral("OK")}, m_r.norm, QStringLiteral("bSensNorm"),
                 keep.arg(QStringLiteral("bSensNorm"))) + 1;
    // No "goes on" text is passed for this block, because an unreadable register flag ends the
    // file at the length check below.
    const int lastReg = flags(next, {QStringLiteral("REGISTER")}, m_r.reg, QStringLiteral("bSensReg"), QString());

    // Register flags of sensors 1..n as one base-2 number, sensor 1 the lowest bit.
    QString digits;
    for (int flag : m_r.reg)
        digits += QString::number(flag);
    // One digit per sensor is needed, or the bits would shift to other sensors. A flag of 10 or
    // more, the 255 marker included, makes the text too long.
    if (digits.size() != m_r.sensors) {
        log(QStringLiteral("Неуспешно обработана лексема vReg в строке SMS-файла: ") + quoted(m_lines.at(kprg ? 5 : lastReg))
            + QStringLiteral("; обработка файла прервана"));
        return 1;
    }
    // The flags were joined with sensor 1 first, while base 2 wants the lowest bit last. With six
    // sensors and only sensor 3 set, "001000" becomes "000100", which is 4.
    std::reverse(digits.begin(), digits.end());
    m_r.regValue = common::BIN2DEC(digits);

    for (int k = 0; k < m_r.sensors; ++k) {
        m_r.states << SmsSensorState(m_r.alarm.at(k), m_r.norm.at(k), m_r.reg.at(k));
        // The increment sits in the condition: it runs only for an empty state and its result is
        // above zero, so it never suppresses the log line.
        if (m_r.states.last().isEmpty() && ++leftOut)
            log(QStringLiteral("Неуспешно импортированы SMS-данные о датчике ") + QString::number(k + 1)
                + QStringLiteral("; возможно, SMS-файл содержит ошибки. ")
                + QStringLiteral(" Программа попытается продолжить обработку файла"));
    }
    store(kprg);
    return leftOut > 0 ? 7 : 0;
}

// Writes the archive row first, then the device's current state, then the sensor value, and last
// one row per register bit that changed.
void SmsReader::store(bool kprg)
{
    ProcessingDatabase &db = m_ctx.db;
    common::IBQuery &arc = db.statement(QStringLiteral("qInsARCSMS"));
    SetParamByName(arc, QStringLiteral("pDEVNUM"), m_r.devNum);
    SetParamByName(arc, QStringLiteral("pSMSDATE"), m_r.date);
    SetParamByName(arc, QStringLiteral("pPHONENUM"), m_r.phone);
    // The statement has 24 state parameters, pSENSALARM01 to pSENSALARM24; for a unit with 6
    // sensors, 7 to 24 get an empty text.
    for (int k = 1; k <= 24; ++k)
        SetParamByName(arc, QStringLiteral("pSENSALARM%1").arg(k, 2, 10, QLatin1Char('0')),
                       k <= m_r.states.size() ? m_r.states.at(k - 1) : QString());
    SetParamByName(arc, QStringLiteral("pREG"), *m_r.regValue);
    arc.execute();

    common::IBQuery &last = db.statement(QStringLiteral("qSelectMaxRoDT"));
    SetParamByName(last, QStringLiteral("pDEVNUM"), m_r.devNum);
    last.open();
    // Stays when the query gives no row or no date, so that a first report is not taken for an old
    // one.
    QDateTime lastConn = common::ZeroDateTime();
    std::optional<qint64> storedReg;
    if (!last.eof()) {
        if (last.value(0).isValid())
            lastConn = last.value(0).toDateTime();
        if (last.value(1).isValid())
            storedReg = last.value(1).toLongLong();
    }
    last.close();
    // A report older than the last connection keeps its archive row but must not overwrite newer
    // current values or produce change rows. An equal date goes on.
    if (m_r.date < lastConn)
        return;

    common::IBQuery &dev = db.statement(QStringLiteral("qUpdDevLDREG"));
    SetParamByName(dev, QStringLiteral("pLASTCONN"), m_r.date);
    SetParamByName(dev, QStringLiteral("pCUR_REGSTAT"), *m_r.regValue);
    SetParamByName(dev, QStringLiteral("pDevNum"), m_r.devNum);
    dev.execute();

    if (kprg && m_r.sensorValue) {
        // The value belongs to the lowest-numbered sensor in state 2 or 3; 12345 marks an incident.
        qsizetype first = -1;
        for (qsizetype k = 0; k < m_r.states.size() && first < 0; ++k)
            if (m_r.states.at(k) == QStringLiteral("2") || m_r.states.at(k) == QStringLiteral("3"))
                first = k;
        if (first >= 0) {
            // The number is split as text: 12345.05 gives "12345" as the incident and "05" as its
            // value, with the leading zero kept. The separator is turned back to a point before
            // the split, whatever the settings use.
            QString text = QString::number(*m_r.sensorValue, 'g', 15);
            text.replace(QLatin1Char('.'), m_ctx.formats().DecimalSeparator);
            if (text.contains(QStringLiteral("12345"))) {
                const QString pointed = QString(text).replace(QLatin1Char(','), QLatin1Char('.'));
                if (pointed.contains(QStringLiteral("12345."))) {
                    const QStringList parts = pointed.split(QLatin1Char('.'));
                    common::IBQuery &q = db.statement(QStringLiteral("qUpdLastInci"));
                    SetParamByName(q, QStringLiteral("pLAST_INCI"), parts.value(0));
                    SetParamByName(q, QStringLiteral("pLAST_INCIVAL"), parts.value(1));
                    SetParamByName(q, QStringLiteral("pLAST_INCIDATE"), m_r.date);
                    SetParamByName(q, QStringLiteral("pPLUGNUM"), int(first + 1));
                    SetParamByName(q, QStringLiteral("pDevNum"), m_r.devNum);
                    q.execute();
                }
            } else {
                common::IBQuery &q = db.statement(QStringLiteral("qUpdCurVal"));
                SetParamByName(q, QStringLiteral("pCUR_VAL"), *m_r.sensorValue);
                SetParamByName(q, QStringLiteral("pCUR_VALDATE"), m_r.date);
                SetParamByName(q, QStringLiteral("pPLUGNUM"), int(first + 1));
                SetParamByName(q, QStringLiteral("pDevNum"), m_r.devNum);
                q.execute();
            }
        }
    }

    // Compares with the register read before the device update above. Without a stored register
    // there is nothing to compare, so no change rows are written.
    if (storedReg && *storedReg != *m_r.regValue) {
        const int n = m_r.sensors;
        const QString oldBits = common::IntToBin2(qint32(*storedReg), n);
        const QString newBits = common::IntToBin2(qint32(*m_r.regValue), n);
        // Walks from the last character, the lowest bit, so rows come in rising sensor order. With
        // n = 6, going from 1 ("000001") to 4 ("000100") gives plug 1 with status 0 at position 6
        // and plug 3 with status 1 at position 4.
        for (int pos = n; pos >= 1; --pos) {
            if (oldBits.at(pos - 1) == newBits.at(pos - 1))
                continue;
            common::IBQuery &q = db.statement(QStringLiteral("qInsCALC_ARCALARM"));
            SetParamByName(q, QStringLiteral("pDEVNUM"), m_r.devNum);
            SetParamByName(q, QStringLiteral("pARCDATE"), m_r.date);
            SetParamByName(q, QStringLiteral("pPLUGNUM"), n + 1 - pos);
            SetParamByName(q, QStringLiteral("pSTATUS"), QString(newBits.at(pos - 1)));
            SetParamByName(q, QStringLiteral("pAVALUE"), kprg && m_r.sensorValue ? QVariant(*m_r.sensorValue) : QVariant());
            q.execute();
        }
    }
}

}  // namespace

// Looks the three flags up as one combination, for example alarm 1, norm 0, register 1 gives "3".
// Alarm and norm both 1, or any flag other than 0 and 1, has no row and gives an empty text, which
// read() counts as left out.
QString SmsSensorState(int alarm, int norm, int reg)
{
    struct Row
    {
        int a, n, r;
        const char *state;
    };
    static const Row kRows[] = {{0, 0, 0, "0"}, {0, 0, 1, "1"}, {0, 1, 0, "2"},
                                {1, 0, 1, "3"}, {1, 0, 0, "4"}, {0, 1, 1, "5"}};
    for (const Row &row : kRows)
        if (row.a == alarm && row.n == norm && row.r == reg)
            return QLatin1String(row.state);
    return {};
}

// Exceptions from loading, parsing and the database all end here as a logged error and result 1.
// The closing log line says success for 0 alone, so a report stored with gaps (7) is also logged
// as unsuccessful.
int _sfSMSProc(ProcessingContext &ctx)
{
    const QString fileName = QFileInfo(ctx.fileName).absoluteFilePath();
    if (!QFileInfo(fileName).isFile()) {
        ctx._Outlog(QStringLiteral("Файл не найден."));
        return 1;
    }
    int result = 1;
    try {
        QStringList lines;
        common::StringListBlockLoadFromFile(lines, fileName, 0, common::kMaxSmsFileBytes);
        const ReportLines report(lines);
        SmsReader reader(ctx, report);
        result = reader.read();
    } catch (const std::exception &e) {
        ctx._Outlog(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        result = 1;
    }
    ctx._Outlog((result == 0 ? QStringLiteral("Успешно ") : QStringLiteral("Неуспешно ")) + QStringLiteral("обработан файл ")
                + quoted(fileName));
    return result;
}

}  // namespace quorvel::processing
