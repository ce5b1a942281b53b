#pragma once

// A spoiling peer on the line between a Modbus master and a device (the simulator's pty): requests go on
// to the device and its answers come back, except where a rule spoils them as a bad line or a failing
// device would: the line hangs up, an answer comes late, the device is busy, the device answers with an
// exception, it falls silent, or the line repeats an answer.

#include "modbussim/ModbusDevice.h"
#include "peerserver/PeerServer.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace quorvel::sim {

class ModbusSpoiler : public tools::PeerServer
{
public:
    struct Rule
    {
        enum Kind {
            HangUp,    // the master's side of the line is closed instead of answering
            Late,      // the answer comes `param` ms (spoiler's clock) after the request, and the requests
                       // after it wait for it (a slow device); with `param` below 0 it is held back until
                       // the next request has come
            Delay,     // the answer comes `param` ms (spoiler's clock) after the request while the requests
                       // after it are answered as they come (a proxy that holds one answer back)
            Busy,      // the device is busy for `param` ms (spoiler's clock) after the request: it drops the
                       // requests that come meanwhile and answers this one at the end
            Exception, // an exception answer with code `param` instead of the device's answer
            Silence,   // no answer
            Repeat,    // the answer comes, and `copies` copies of it follow, `param` ms (spoiler's clock)
                       // apart (a radio link or a gateway that repeats)
        };
        Kind kind = Silence;
        int reg = -1;         // first register of the request it applies to; -1: any
        int skip = 0;         // requests it would apply to that are let through first
        int count = 1;        // requests it applies to; -1: every one
        bool onwards = false; // once it applied, it applies to every later request, whatever its register
        int param = 0;
        int copies = 1;
    };

    // `devicePath`: the line of the device (the slave path of the simulator's pty).
    explicit ModbusSpoiler(const QString &devicePath, ModbusFraming framing = ModbusFraming::Rtu);
    ~ModbusSpoiler() override;

    // Serves the master's side; returns the path the master opens (empty on failure).
    QString startPty();

    void addRule(const Rule &rule);
    // The line behaves again as the device does.
    void clearRules();
    // The clock of late answers (ms); the monotonic real clock unless set.
    void setClock(std::function<qint64()> nowMs);

    // First register of every request the master sent, in order.
    QList<int> registers();
    // Requests spoiled so far, the clock time of the first one (-1: none yet), and whether the line has
    // hung up.
    int spoiled();
    qint64 firstSpoiledMs();
    bool hungUp();

protected:
    void onBytes(int fd, const QByteArray &bytes) override;
    int quietMs() const override;
    void onQuiet(int fd) override;

private:
    qsizetype requestLength(const QByteArray &bytes) const;
    QByteArray deviceAnswer(const QByteArray &request);
    qsizetype answerLength(const QByteArray &bytes) const;
    QByteArray exceptionAnswer(const QByteArray &request, int code) const;
    // The request's bytes without framing and check (address, function, data).
    QByteArray pdu(const QByteArray &frame) const;
    bool ruleFor(int reg, Rule &out);
    // Holds an answer back until its clock time.
    void holdUntil(qint64 at, const QByteArray &answer);
    // Writes the answers held back whose time has come.
    void writeDue(int fd);

    ModbusFraming m_framing;
    int m_device = -1;
    QByteArray m_pending; // bytes of a request not complete yet (serving thread)
    QByteArray m_held;    // an answer held back until the next request (serving thread)
    QList<QPair<qint64, QByteArray>> m_delayed; // answers held back until their clock time, earliest first
                                                // (serving thread)
    qint64 m_busyUntil = -1;                    // clock time a busy device takes requests again (serving thread)
    std::mutex m_mutex;
    QList<Rule> m_rules;
    QList<int> m_registers;
    int m_spoiled = 0;
    qint64 m_firstSpoiled = -1;
    bool m_hungUp = false;
    std::function<qint64()> m_now;
};

} // namespace quorvel::sim
