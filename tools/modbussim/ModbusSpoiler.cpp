/*
 * Stands between master and device and passes whole frames both ways, one request at a time.
 * onBytes cuts requests out of m_pending, asks ruleFor whether to spoil each one, fetches the
 * device's answer and then writes, drops, replaces or holds it. Held answers wait in m_held for
 * the next request or in m_delayed for their clock time, which onBytes and onQuiet both check. The
 * mutex guards the rules, counters and clock shared with the controlling thread.
 */
#include "modbussim/ModbusSpoiler.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvel::sim {

namespace {

// Real time the device has to start its answer, and the longest pause inside an answer.
constexpr int kDeviceAnswerMs = 2000;
constexpr int kDeviceCharMs = 300;

// An ASCII frame runs up to its CR LF (0: not complete yet).
qsizetype asciiLength(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n");
    return end < 0 ? 0 : end + 2;
}

} // namespace

ModbusSpoiler::ModbusSpoiler(const QString &devicePath, ModbusFraming framing) : m_framing(framing)
{
    m_device = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_device >= 0) {
        // Without raw mode the terminal layer could echo bytes, wait for line ends or translate CR
        // and LF inside frames.
        termios raw{};
        if (::tcgetattr(m_device, &raw) == 0) {
            cfmakeraw(&raw);
            ::tcsetattr(m_device, TCSANOW, &raw);
        }
    }
    // Static, so all spoilers of the process count from the same start, and the lambda below can
    // use it without a capture.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    m_now = [] { return started.elapsed(); };
}

ModbusSpoiler::~ModbusSpoiler()
{
    // The serving thread uses m_device, so it has to end before the descriptor is closed.
    stop();
    if (m_device >= 0)
        ::close(m_device);
}

QString ModbusSpoiler::startPty()
{
    return m_device >= 0 ? PeerServer::startPty() : QString();
}

void ModbusSpoiler::addRule(const Rule &rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules << rule;
}

void ModbusSpoiler::clearRules()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

// The clock is called with m_mutex held, so it must not call back into the spoiler. Times already
// stored are compared with the new clock as they are.
void ModbusSpoiler::setClock(std::function<qint64()> nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = std::move(nowMs);
}

QList<int> ModbusSpoiler::registers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registers;
}

int ModbusSpoiler::spoiled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spoiled;
}

qint64 ModbusSpoiler::firstSpoiledMs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstSpoiled;
}

bool ModbusSpoiler::hungUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hungUp;
}

// A multiple write has 7 bytes before its data and 2 of CRC after it: two registers make 9 + 4 =
// 13 bytes. With another function code, whatever has arrived is taken as one request.
qsizetype ModbusSpoiler::requestLength(const QByteArray &bytes) const
{
    if (m_framing == ModbusFraming::Ascii)
        return asciiLength(bytes);
    // RTU: reads and single writes are 8 bytes, multiple writes carry their byte count.
    if (bytes.size() < 2)
        return 0;
    const quint8 function = quint8(bytes.at(1));
    qsizetype length = bytes.size();
    if (function == 3 || function == 6)
        length = 8;
    else if (function == 16)
        length = bytes.size() < 7 ? 0 : 9 + quint8(bytes.at(6));
    return length > 0 && bytes.size() >= length ? length : 0;
}

// A read of two 16-bit registers is 5 + 4 = 9 bytes long: address, function, byte count, data and
// CRC.
qsizetype ModbusSpoiler::answerLength(const QByteArray &bytes) const
{
    if (m_framing == ModbusFraming::Ascii)
        return asciiLength(bytes);
    // RTU: exceptions are 5 bytes, reads carry their byte count, writes are 8 bytes.
    if (bytes.size() < 3)
        return 0;
    const quint8 function = quint8(bytes.at(1));
    qsizetype length = 8;
    if (function & 0x80)
        length = 5;
    else if (function == 3)
        length = 5 + quint8(bytes.at(2));
    return bytes.size() >= length ? length : 0;
}

// The check is cut off without being compared; a damaged request still goes to the device, which
// judges it.
QByteArray ModbusSpoiler::pdu(const QByteArray &frame) const
{
    if (m_framing == ModbusFraming::Ascii) {
        const QByteArray bytes = QByteArray::fromHex(frame.trimmed().mid(1));
        return bytes.left(bytes.size() - 1);
    }
    return frame.left(frame.size() - 2);
}

QByteArray ModbusSpoiler::exceptionAnswer(const QByteArray &request, int code) const
{
    const QByteArray answer = QByteArray() + request.at(0) + char(quint8(request.at(1)) | 0x80) + char(code);
    if (m_framing == ModbusFraming::Ascii) {
        const QByteArray lrc(1, char(ModbusDevice::lrc(answer)));
        return ':' + (answer + lrc).toHex().toUpper() + "\r\n";
    }
    const quint16 crc = ModbusDevice::crc16(answer);
    return answer + char(crc & 0xFF) + char(crc >> 8);
}

// Returns one whole answer frame, or nothing when the device is not open, stays silent, stops
// midway or sends 1024 bytes without completing a frame. The master then gets no answer either.
QByteArray ModbusSpoiler::deviceAnswer(const QByteArray &request)
{
    if (m_device < 0)
        return {};
    for (qsizetype done = 0; done < request.size();) {
        const ssize_t n = ::write(m_device, request.constData() + done, size_t(request.size() - done));
        if (n <= 0 && errno != EINTR && errno != EAGAIN)
            return {};
        done += n > 0 ? n : 0;
    }
    QByteArray answer;
    while (answerLength(answer) == 0 && answer.size() < 1024) {
        pollfd p{m_device, POLLIN, 0};
        if (::poll(&p, 1, answer.isEmpty() ? kDeviceAnswerMs : kDeviceCharMs) <= 0)
            return {}; // the device said nothing, or stopped inside its answer
        char buf[256];
        const ssize_t n = ::read(m_device, buf, sizeof buf);
        if (n <= 0)
            return {};
        answer.append(buf, int(n));
    }
    return answer.left(answerLength(answer));
}

// Call with m_mutex held, as it counts the rules down. The first rule that fits wins; one that
// still has requests to skip uses up one and leaves the choice to the rules after it. With skip 1
// and count 1, the first fitting request passes, the second is spoiled and the third passes again.
bool ModbusSpoiler::ruleFor(int reg, Rule &out)
{
    for (Rule &r : m_rules) {
        if (r.count == 0 || (r.reg >= 0 && r.reg != reg))
            continue;
        if (r.skip > 0) {
            --r.skip;
            continue;
        }
        out = r;
        // The caller's copy is already taken, so the stored rule can turn into one for any
        // register without a limit.
        if (r.onwards) {
            r.reg = -1;
            r.count = -1;
            r.onwards = false;
        } else if (r.count > 0) {
            --r.count;
        }
        return true;
    }
    return false;
}

void ModbusSpoiler::onBytes(int fd, const QByteArray &bytes)
{
    m_pending += bytes;
    for (qsizetype length = requestLength(m_pending); length > 0; length = requestLength(m_pending)) {
        const QByteArray frame = m_pending.left(length);
        m_pending.remove(0, length);
        const QByteArray request = pdu(frame);
        const int reg = request.size() >= 4 ? (quint8(request.at(2)) << 8) | quint8(request.at(3)) : -1;
        Rule rule;
        bool spoil = false, busy = false;
        qint64 asked = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_registers << reg;
            asked = m_now();
            // While the device is busy no rule is consulted, so dropped requests do not use up
            // skips or counts.
            busy = asked < m_busyUntil;
            spoil = !busy && ruleFor(reg, rule);
            m_spoiled += spoil ? 1 : 0;
            if (spoil && m_firstSpoiled < 0)
                m_firstSpoiled = asked;
            if (spoil && rule.kind == Rule::HangUp)
                m_hungUp = true;
        }
        if (spoil && rule.kind == Rule::HangUp) {
            m_pending.clear();
            hangUp();
            return;
        }
        // The answer held since an earlier request goes out first, so the master reads it in place
        // of the one it is now waiting for.
        if (!m_held.isEmpty())
            writeAll(fd, std::exchange(m_held, QByteArray()));
        writeDue(fd);
        if (busy)
            continue; // a busy device does not take the request
        // The device is asked even when its answer is then dropped or replaced, so writes take
        // effect there.
        QByteArray answer = deviceAnswer(frame);
        if (spoil && rule.kind == Rule::Silence)
            continue;
        if (spoil && rule.kind == Rule::Exception && request.size() >= 2)
            answer = exceptionAnswer(request, rule.param);
        if (spoil && (rule.kind == Rule::Delay || rule.kind == Rule::Busy)) {
            // Time runs from the arrival of the request: asked at 1000 with param 500, the answer
            // is due at 1500. A busy device takes requests again from 1500 on, and writeDue sends
            // the held answer before that of the new request.
            holdUntil(asked + rule.param, answer);
            if (rule.kind == Rule::Busy)
                m_busyUntil = asked + rule.param;
            continue;
        }
        if (spoil && rule.kind == Rule::Late && rule.param < 0) {
            m_held = answer;
            continue;
        }
        if (spoil && rule.kind == Rule::Late) {
            // The clock may be one set by setClock, so it is looked at every 5 ms instead of
            // sleeping for the whole time. Staying in this loop is what makes later requests wait.
            for (;;) {
                qint64 now = 0;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    now = m_now();
                }
                if (now >= asked + rule.param)
                    break;
                if (!pause(5))
                    return;
            }
        }
        writeAll(fd, answer);
        if (spoil && rule.kind == Rule::Repeat) {
            qint64 sent = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                sent = m_now();
            }
            // Counted from the moment the answer was written: sent at 1000 with param 200 and two
            // copies, they follow at 1200 and 1400.
            for (int copy = 1; copy <= rule.copies; ++copy)
                holdUntil(sent + qint64(copy) * rule.param, answer);
        }
    }
    if (m_pending.size() > 4096)
        m_pending.clear();
}

int ModbusSpoiler::quietMs() const
{
    // Asks for a quiet call every 5 ms while answers are waiting, so they go out even if the
    // master sends nothing more.
    return m_delayed.isEmpty() ? 0 : 5;
}

void ModbusSpoiler::onQuiet(int fd)
{
    writeDue(fd);
}

// Searches from the back and stops at an equal time, so answers due together keep the order they
// were added in. writeDue relies on the earliest being first.
void ModbusSpoiler::holdUntil(qint64 at, const QByteArray &answer)
{
    qsizetype i = m_delayed.size();
    while (i > 0 && m_delayed.at(i - 1).first > at)
        --i;
    m_delayed.insert(i, qMakePair(at, answer));
}

void ModbusSpoiler::writeDue(int fd)
{
    qint64 now = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        now = m_now();
    }
    while (!m_delayed.isEmpty() && m_delayed.first().first <= now)
        writeAll(fd, m_delayed.takeFirst().second);
}

} // namespace quorvel::sim
