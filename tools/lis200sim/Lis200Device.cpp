/*
 * Plays the device end of the LIS-200 serial protocol on a stream of bytes. feed gathers input in
 * m_in, and the take functions cut finished telegrams from it and append the answers. A session
 * goes from Idle to Identified by a sign-on and to Programming by a mode selection, with
 * DataBlocks while an archive is sent in blocks. dispatch carries out orders on m_content, which
 * writes change for later reads. m_lastAnswer keeps what a NAK asks for again, orders logs what
 * the master sent, and counters such as corruptAnswers and silentOrders make answers fail on
 * purpose.
 */
#include "lis200sim/Lis200Device.h"

#include <QRegularExpression>

namespace quorvel::sim {

namespace {

constexpr char SOH = 1, STX = 2, ETX = 3, EOT = 4, ACK = 6, LF = 10, CR = 13, NAK = 21;

QString textOf(const QByteArray &b)
{
    return QString::fromLatin1(b);
}

// Bracketed values of a record line, 1-based.
QString bracketValue(const QString &line, int index)
{
    // Index 3 of "(7)(7)(2024-03-01,00:00:00)" gives the time. Too few values or a bracket left
    // open give an empty string, the same as an empty value.
    int n = 0;
    qsizetype pos = 0;
    while ((pos = line.indexOf(QLatin1Char('('), pos)) >= 0) {
        const qsizetype close = line.indexOf(QLatin1Char(')'), pos);
        if (close < 0)
            return {};
        if (++n == index)
            return line.mid(pos + 1, close - pos - 1).trimmed();
        pos = close + 1;
    }
    return {};
}

// "2024-3-1,0:0:0" (no leading zeros) and "2024-03-01,00:00:00" alike.
QDateTime parseRangeTime(const QString &text)
{
    // Other shapes give an invalid time, and so does a date that does not exist, such as month 13.
    static const QRegularExpression re(QStringLiteral("^(\\d+)-(\\d+)-(\\d+),(\\d+):(\\d+):(\\d+)$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    return QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                     QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
}

QString dataPart(const QString &request)
{
    // Runs from the first '(' to the last ')', so brackets inside survive: "6:21.0((2~4))" gives
    // "(2~4)". Without a closing bracket the rest of the text is taken.
    const qsizetype open = request.indexOf(QLatin1Char('('));
    if (open < 0)
        return {};
    const qsizetype close = request.lastIndexOf(QLatin1Char(')'));
    return request.mid(open + 1, (close > open ? close : request.size()) - open - 1);
}

// "3:V.0" -> 3 when the object is `object`; 0 otherwise.
int archiveOf(const QString &normalized, const QString &object)
{
    // Serves for locks as well: "3:170.0" with object "170.0" gives lock 3. The comparison is
    // exact, so the address must be normalized first.
    const qsizetype colon = normalized.indexOf(QLatin1Char(':'));
    if (colon < 0 || normalized.mid(colon + 1) != object)
        return 0;
    return normalized.left(colon).toInt();
}

} // namespace

Lis200Device::Lis200Device(Lis200Content content) : m_content(std::move(content)) {}

// XOR over the bytes: 'B', '0' and ETX give 0x42 ^ 0x30 ^ 0x03 = 0x71, the letter 'q'.
char Lis200Device::bcc(const QByteArray &bytes)
{
    char x = 0;
    for (char c : bytes)
        x = char(x ^ c);
    return x;
}

QByteArray Lis200Device::frame(char start, const QByteArray &body, char end)
{
    QByteArray out;
    out.append(start).append(body).append(end);
    // The check character covers the body and the end character but not the start character;
    // takeTelegram checks incoming telegrams in the same way.
    out.append(bcc(body + end));
    return out;
}

QByteArray Lis200Device::framed(char start, const QByteArray &body, char end)
{
    // The intact frame is kept before it may be damaged, so that a repeat can be right. With
    // corruptAnswers at 2, an order's answer and its first repeat are bad and the second repeat is
    // good.
    return corrupted(m_lastClean = frame(start, body, end));
}

QByteArray Lis200Device::corrupted(QByteArray out)
{
    if (corruptAnswers > 0) {
        --corruptAnswers;
        // The last byte of a frame is its check character, and XOR with a value other than 0 is
        // certain to change it.
        out[out.size() - 1] = char(out.back() ^ 0x5A);
    }
    return out;
}

// Ends the session and drops unread input, but leaves m_content alone: values written and locks
// opened before stay as they are.
void Lis200Device::reset()
{
    m_state = Idle;
    m_in.clear();
    m_blocks.clear();
    m_block = 0;
}

QDateTime Lis200Device::deviceTime() const
{
    return now().addSecs(m_content.clockOffsetSecs);
}

bool Lis200Device::lockOpen(int lock) const
{
    // A lock number without an entry counts as closed.
    return m_content.locks.contains(lock) && m_content.locks.value(lock).open;
}

QByteArray Lis200Device::feed(const QByteArray &in)
{
    received.append(in);
    m_in.append(in);
    QByteArray out;
    // One call may bring several telegrams or a piece of one. A pass either takes bytes off m_in
    // or finds the telegram unfinished and leaves it there for the next call.
    while (!m_in.isEmpty()) {
        const char c = m_in.at(0);
        // Has to come before the sign-on and mode tests: an ACK asks for the next block here, but
        // opens a mode selection after a sign-on.
        if (m_state == DataBlocks && (c == ACK || c == NAK)) {
            m_in.remove(0, 1);
            takeBlockReply(c == ACK, out);
            continue;
        }
        if (m_state == Programming && c == NAK) {
            // The master did not get the last answer right: send it again.
            m_in.remove(0, 1);
            orders << QStringLiteral("NAK");
            // A single ACK or NAK has no check character to spoil, so it is repeated unchanged.
            out.append(m_lastAnswer.size() > 1 ? corrupted(m_lastAnswer) : m_lastAnswer);
            continue;
        }
        bool complete = true;
        // Not tied to a state, so the master can sign on again in the middle of a session.
        if (c == '/')
            complete = takeSignOn(out);
        else if (c == ACK && m_state == Identified)
            complete = takeModeSelection(out);
        else if (c == SOH)
            complete = takeTelegram(out);
        else
            m_in.remove(0, 1); // wake-up NULs and stray bytes
        if (!complete)
            break;
    }
    return out;
}

bool Lis200Device::takeSignOn(QByteArray &out)
{
    const qsizetype lf = m_in.indexOf(LF);
    // Waits for the line end, but throws the input away at 256 bytes so that noise after a '/'
    // cannot block the device for good.
    if (lf < 0)
        return m_in.size() < 256 ? false : (m_in.clear(), true);
    const QString line = textOf(m_in.left(lf + 1));
    m_in.remove(0, lf + 1);
    m_blocks.clear();
    m_state = Idle;
    if (!line.startsWith(QLatin1String("/?")) || !line.endsWith(QLatin1String("!\r\n")))
        return true;
    // "/?12345678!" with CR LF has 13 characters; taking off 2 in front and 3 behind leaves the 8
    // of the address.
    const QString address = line.mid(2, line.size() - 5);
    orders << QStringLiteral("/?%1!").arg(address);
    // An address is compared when both sides have one. On a mismatch the state stays Idle, so the
    // mode selection that follows is dropped as stray bytes.
    if (silentSignOn || (!address.isEmpty() && !m_content.address.isEmpty() && address != m_content.address))
        return true;
    out.append(m_content.identification.toLatin1()).append("\r\n");
    m_state = Identified;
    return true;
}

bool Lis200Device::takeModeSelection(QByteArray &out)
{
    if (m_in.size() < 6)
        return false;
    // Six bytes: ACK, three characters, CR and LF. In ACK "051" the third character, '1', picks
    // the mode.
    const QByteArray sel = m_in.left(6);
    m_in.remove(0, 6);
    orders << QStringLiteral("ACK %1").arg(textOf(sel.mid(1, 3)));
    const char mode = sel.at(3);
    if (mode == '1' || mode == '6') {
        m_state = Programming;
        out.append(framed(SOH, "P0" + QByteArray(1, STX) + "(" + m_content.values.value(QStringLiteral("1:180.0")).toLatin1() + ")", ETX));
    } else {
        // Other modes get the stored values in a single frame closed by "!", and the session is
        // over, so further orders need a new sign-on.
        m_state = Idle;
        QByteArray data;
        for (auto it = m_content.values.cbegin(); it != m_content.values.cend(); ++it)
            data.append(valueAnswer(it.key(), it.value())).append("\r\n");
        out.append(framed(STX, data + "!\r\n", ETX));
    }
    return true;
}

bool Lis200Device::takeTelegram(QByteArray &out)
{
    qsizetype end = -1;
    for (qsizetype i = 1; i < m_in.size(); ++i) {
        if (m_in.at(i) == ETX || m_in.at(i) == EOT) {
            end = i;
            break;
        }
    }
    // The check character follows the end character, so a telegram ending in ETX is not complete
    // yet. Input that reaches 4096 bytes without completing is dropped.
    if (end < 0 || end + 1 >= m_in.size())
        return m_in.size() < 4096 ? false : (m_in.clear(), true);
    const QByteArray body = m_in.mid(1, end); // letter .. ETX
    const char check = m_in.at(end + 1);
    // Echoed before the check, so a damaged telegram comes back as well, ahead of its NAK.
    if (m_content.lineEcho)
        out.append(m_in.left(end + 2));
    m_in.remove(0, end + 2);
    if (bcc(body) != check) {
        orders << QStringLiteral("BAD BCC");
        out.append(NAK);
        return true;
    }
    if (body.size() < 3)
        return true;
    const char letter = body.at(0);
    const char digit = body.at(1);
    // Letter, digit, STX and ETX are the 4 bytes that are not data: a body of 14 bytes holds 10 of
    // data. "B0" with ETX has none.
    const QByteArray data = body.at(2) == STX ? body.mid(3, body.size() - 4) : QByteArray();
    orders << (data.isEmpty() ? textOf(body.left(2)) : textOf(body.left(2)) + QLatin1Char(' ') + textOf(data));
    // A break ends the session in whatever state it is and gets no answer.
    if (letter == 'B') {
        m_state = Idle;
        m_blocks.clear();
        return true;
    }
    // Orders before programming mode are logged but not answered.
    if (m_state != Programming && m_state != DataBlocks)
        return true;
    // An order during a block transfer breaks the transfer off. This must come before dispatch,
    // because startArchive sets DataBlocks again.
    m_state = Programming;
    // The order is dropped before it is carried out, so a silent W leaves the value as it was.
    if (silentOrders > 0) {
        --silentOrders;
        return true;
    }
    const QByteArray answer = dispatch(letter, digit, data);
    // m_lastClean belongs to the frame just built; for a single byte or an empty answer it would
    // still hold an older frame, so those are kept directly.
    m_lastAnswer = answer.size() > 1 ? m_lastClean : answer;
    out.append(answer);
    return true;
}

void Lis200Device::takeBlockReply(bool ack, QByteArray &out)
{
    orders << (ack ? QStringLiteral("ACK") : QStringLiteral("NAK"));
    // A NAK leaves m_block where it is, and the same block goes out again.
    if (ack)
        ++m_block;
    // With 3 blocks, the ACK of the third turns 3 into 0 and the archive starts over.
    if (m_content.endlessArchives && !m_blocks.isEmpty())
        m_block %= int(m_blocks.size());
    // The ACK of the last block ends the transfer without an answer and lets value orders in
    // again.
    if (m_block >= m_blocks.size()) {
        m_state = Programming;
        m_blocks.clear();
        return;
    }
    out.append(currentBlock());
}

QByteArray Lis200Device::currentBlock()
{
    // EOT tells the master that more blocks follow, ETX that this was the last; an endless
    // transfer therefore sends EOT throughout.
    const bool last = m_block == m_blocks.size() - 1 && !m_content.endlessArchives;
    QByteArray out = framed(STX, m_blocks.at(m_block), last ? ETX : EOT);
    // Counts sendings of this one block: with failBlockTimes at 2, the block and its first repeat
    // are bad and the next repeat goes out without this damage.
    if (m_block == failBlockIndex && failBlockTimes > 0) {
        --failBlockTimes;
        out[out.size() - 1] = char(out.back() ^ 0x5A);
    }
    return out;
}

QByteArray Lis200Device::dispatch(char letter, char digit, const QByteArray &data)
{
    Q_UNUSED(digit);
    const QString request = textOf(data);
    switch (letter) {
    case 'R': {
        const QString norm = Lis200Content::normalizeAddress(request);
        // An archive with an entry in errors goes to readValue instead, which looks there first
        // and gives the error answer.
        if (const int a = archiveOf(norm, QStringLiteral("V.0")); a > 0 && !m_content.errors.contains(norm))
            return startArchive(a, dataPart(request));
        return readValue(request);
    }
    case 'W':
        return writeValue(request);
    // E and P orders are acknowledged whatever data they carry.
    case 'E':
    case 'P':
        return QByteArray(1, ACK);
    default:
        return QByteArray(1, NAK);
    }
}

QByteArray Lis200Device::errorAnswer(const QString &code)
{
    if (code.compare(QLatin1String("NAK"), Qt::CaseInsensitive) == 0)
        return QByteArray(1, NAK);
    if (code.compare(QLatin1String("SILENT"), Qt::CaseInsensitive) == 0)
        return {};
    // This path skips framed, so it has to set m_lastClean itself.
    if (code.startsWith(QLatin1String("RAW:")))
        return m_lastClean = code.mid(4).toLatin1(); // a NAK gets the same again
    // Codes are filled up to four digits: "18" is sent as "(#0018)".
    return framed(STX, QStringLiteral("(#%1)").arg(code.trimmed(), 4, QLatin1Char('0')).toLatin1(), ETX);
}

QByteArray Lis200Device::valueAnswer(const QString &request, const QString &value)
{
    if (value.startsWith(QLatin1Char('=')))
        return value.mid(1).toLatin1(); // sent as it stands: no echo, no brackets
    // A value that brings its own brackets, such as "(1)(2)", is not wrapped again.
    QString text = value.startsWith(QLatin1Char('(')) ? value : QLatin1Char('(') + value + QLatin1Char(')');
    // Repeats the address as the master wrote it, not in normalized form: a read of "1:0181.0" is
    // answered with "1:0181.0(EK270)".
    if (m_content.echoAddress) {
        const qsizetype open = request.indexOf(QLatin1Char('('));
        text.prepend(open >= 0 ? request.left(open) : request);
    }
    return text.toLatin1();
}

// The order of the tests is the order of precedence: errors, read lock, sequence, stored value,
// then what is worked out from locks, clock and archives. A stored "1:400.0" thus hides the
// running clock.
QByteArray Lis200Device::readValue(const QString &request)
{
    const QString norm = Lis200Content::normalizeAddress(request);
    if (m_content.errors.contains(norm))
        return errorAnswer(m_content.errors.value(norm));
    if (const int lock = m_content.readLocks.value(norm); lock > 0 && !lockOpen(lock))
        return errorAnswer(QStringLiteral("0018"));
    auto answer = [&](const QString &value) { return framed(STX, valueAnswer(request, value), ETX); };
    // Takes the answer out of the list, so a sequence runs once and later reads get the stored
    // value.
    if (QStringList &seq = m_content.answerSequences[norm]; !seq.isEmpty())
        return answer(seq.takeFirst());
    if (m_content.values.contains(norm))
        return answer(m_content.values.value(norm));
    if (const int lock = archiveOf(norm, QStringLiteral("170.0")); lock > 0 && m_content.locks.contains(lock))
        return answer(lockOpen(lock) ? QStringLiteral("1") : QStringLiteral("0"));
    if (norm == QLatin1String("1:400.0"))
        return answer(deviceTime().toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss")));
    // Lists the archive numbers in rising order, as QMap keeps its keys: archives 1 and 3 give
    // "(1)(3)".
    if (norm == QLatin1String("2:30.0")) {
        QString list;
        for (auto it = m_content.archives.cbegin(); it != m_content.archives.cend(); ++it)
            list += QStringLiteral("(%1)").arg(it.key());
        return answer(list.isEmpty() ? QStringLiteral("()") : list);
    }
    // Gives 0 for an archive that does not exist, so the tests below fail and the read ends in
    // error 0004.
    const auto archive = [&](const char *object) {
        const int a = archiveOf(norm, QLatin1String(object));
        return m_content.archives.contains(a) ? a : 0;
    };
    if (const int a = archive("A32.0"))
        return answer(QString::number(m_content.archives.value(a).type));
    // Counts with the same selection that startArchive sends, so count and transfer agree for a
    // range; the block size plays no part.
    if (const int a = archive("V.A")) {
        int blockSize = 0;
        return answer(QString::number(selectRecords(a, dataPart(request), &blockSize).size()));
    }
    if (const int a = archive("V.2"))
        return answer(m_content.archives.value(a).descriptions);
    if (const int a = archive("V.3"))
        return answer(m_content.archives.value(a).units);
    if (const int a = archive("V.4"))
        return answer(m_content.archives.value(a).sources);
    return errorAnswer(QStringLiteral("0004"));
}

QByteArray Lis200Device::writeValue(const QString &request)
{
    const QString norm = Lis200Content::normalizeAddress(request);
    const QString value = dataPart(request);
    if (m_content.errors.contains(norm))
        return errorAnswer(m_content.errors.value(norm));
    if (const int lock = archiveOf(norm, QStringLiteral("171.0")); lock > 0) {
        if (m_content.locks.contains(lock)) {
            Lis200Lock &l = m_content.locks[lock];
            bool a = false, b = false;
            const qlonglong given = value.trimmed().toLongLong(&a), code = l.code.trimmed().toLongLong(&b);
            // Codes that both read as numbers are compared as numbers, so "00012345" opens a lock
            // with code "12345"; otherwise the trimmed texts must match. A wrong code is
            // acknowledged too and leaves the lock as it was.
            if ((a && b) ? given == code : value.trimmed() == l.code.trimmed())
                l.open = true;
        }
        return QByteArray(1, ACK);
    }
    if (const int lock = archiveOf(norm, QStringLiteral("170.0")); lock > 0 && m_content.locks.contains(lock)) {
        if (value.trimmed() == QLatin1String("0"))
            m_content.locks[lock].open = false;
        return QByteArray(1, ACK);
    }
    // Tested after the lock addresses on purpose: if it came first, a closed write lock could not
    // be opened by its code.
    if (m_content.writeLock > 0 && !lockOpen(m_content.writeLock))
        return errorAnswer(QStringLiteral("0019"));
    if (norm == QLatin1String("1:400.0")) {
        const QDateTime t = parseRangeTime(value);
        if (!t.isValid())
            return errorAnswer(QStringLiteral("0005"));
        // With now() at 12:00:00, writing 11:59:30 stores -30, and the clock runs on from there.
        m_content.clockOffsetSecs = now().secsTo(t);
        return QByteArray(1, ACK);
    }
    // The address need not exist yet; a new one is added and can be read from then on.
    m_content.values[norm] = value;
    return QByteArray(1, ACK);
}

QStringList Lis200Device::selectRecords(int archive, const QString &range, int *blockSize) const
{
    const Lis200Archive a = m_content.archives.value(archive);
    // The range reads "mode;from;to;block size". Missing parts count as empty, so an empty range
    // has mode 0 and no bounds and selects the whole archive.
    const QStringList p = range.split(QLatin1Char(';'));
    const int mode = p.value(0).trimmed().toInt();
    *blockSize = p.value(3).trimmed().toInt();
    const QString from = p.value(1).trimmed(), to = p.value(2).trimmed();
    QStringList out;
    for (const QString &line : a.records) {
        if (mode == 3) {
            const QDateTime t = parseRangeTime(bracketValue(line, a.timeColumn));
            // Both bounds are inclusive and an empty one is open. A record whose time cannot be
            // read drops out as soon as a bound is given.
            if (!from.isEmpty() && (!t.isValid() || t < parseRangeTime(from)))
                continue;
            if (!to.isEmpty() && (!t.isValid() || t > parseRangeTime(to)))
                continue;
        } else {
            const qlonglong n = bracketValue(line, a.ordinalColumn).toLongLong();
            if (!from.isEmpty() && n < from.toLongLong())
                continue;
            if (!to.isEmpty() && n > to.toLongLong())
                continue;
        }
        out << line;
    }
    return out;
}

QByteArray Lis200Device::startArchive(int archive, const QString &range)
{
    if (!m_content.archives.contains(archive))
        return errorAnswer(QStringLiteral("0004"));
    int blockSize = 0;
    const QStringList records = selectRecords(archive, range, &blockSize);
    // The size set in the content wins over the one in the range; with neither, the selection goes
    // out as one block. 25 records at size 10 make blocks of 10, 10 and 5.
    if (m_content.blockSize > 0)
        blockSize = m_content.blockSize;
    if (blockSize <= 0)
        blockSize = qMax<int>(1, records.size());
    m_blocks.clear();
    for (qsizetype i = 0; i < records.size(); i += blockSize)
        m_blocks << records.mid(i, blockSize).join(QStringLiteral("\r\n")).toLatin1();
    // An empty selection still needs one block, empty and closed by ETX, because currentBlock
    // reads the block at m_block.
    if (m_blocks.isEmpty())
        m_blocks << QByteArray();
    m_block = 0;
    // Set once there are blocks to send; the error answer above leaves the session in Programming.
    m_state = DataBlocks;
    return currentBlock();
}

} // namespace quorvel::sim
