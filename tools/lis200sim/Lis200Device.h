#pragma once

// Protocol core of the simulated LIS-200 device: IEC 62056-21 mode C as the read-out speaks it.
// Bytes in, bytes out; no transport and no threads here.
//
// Sign-on "/?addr!\r\n" -> identification; ACK '0' Z Y CR LF -> mode (Y 1 or 6: programming,
// answered SOH "P0" STX "(serial)" ETX BCC; Y 0: data read-out). Programming mode telegrams
// SOH letter digit STX data ETX BCC:
//   R1/R2 "addr(..)"     value (echo of the address, then the value in brackets), or "(#nnnn)"
//   R3 "n:V.0(range)"    archive records in blocks of the range's block size, EOT between blocks,
//                        ETX after the last; ACK from the master asks for the next block, NAK
//                        for the same block again
//   W1/W2 "addr(value)"  store; n:171.0 opens lock n with its code, n:170.0(0) closes it,
//                        1:400.0 sets the clock; ACK or "(#nnnn)"
//   E1/E2, P1/P2         ACK
//   B0                   sign-off, back to idle
// A telegram with a wrong BCC is answered NAK; a NAK from the master repeats the last answer. Unknown addresses give "(#0004)", reads of a
// read-locked address with the lock closed "(#0018)", writes while the write lock is closed "(#0019)".
// Real-line behaviour of the content: a block size of its own, a line that echoes the master's
// telegrams, archives that never end.
// Range text "mode;from;to;blocksize": modes 1 and 2 select by record number, mode 3 by time stamp
// ("yyyy-m-d,h:m:s" without leading zeros); an empty bound is open.

#include "lis200sim/Lis200Content.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <functional>

namespace quorvel::sim {

class Lis200Device
{
public:
    enum State { Idle, Identified, Programming, DataBlocks };

    explicit Lis200Device(Lis200Content content = Lis200Content::defaultEk270());

    // Bytes from the master; returns what the device sends back.
    QByteArray feed(const QByteArray &in);
    // A new connection: back to idle, pending input dropped.
    void reset();

    State state() const { return m_state; }
    Lis200Content &content() { return m_content; }
    const Lis200Content &content() const { return m_content; }

    // Device clock (host clock plus the content's offset).
    QDateTime deviceTime() const;
    // Host clock; tests may pin it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // What the master sent: every byte, and every order as text ("/?12!", "ACK 061", "R1 4:170.0(1)",
    // "B0", "ACK", "NAK" during block transfers).
    QByteArray received;
    QStringList orders;

    // Fault injection.
    bool silentSignOn = false;  // no identification answer
    int corruptAnswers = 0;     // the next n framed answers go out with a wrong BCC
    int silentOrders = 0;       // the next n telegrams are ignored (no answer)
    int failBlockIndex = -1;    // this R3 block (0-based) goes out with a wrong BCC ...
    int failBlockTimes = 0;     // ... this many times

    static char bcc(const QByteArray &bytes);
    // start + body + end + BCC(body + end)
    static QByteArray frame(char start, const QByteArray &body, char end);

private:
    QByteArray framed(char start, const QByteArray &body, char end);
    QByteArray corrupted(QByteArray frame);
    bool takeSignOn(QByteArray &out);
    bool takeModeSelection(QByteArray &out);
    bool takeTelegram(QByteArray &out);
    void takeBlockReply(bool ack, QByteArray &out);
    QByteArray dispatch(char letter, char digit, const QByteArray &data);
    QByteArray readValue(const QString &request);
    QByteArray writeValue(const QString &request);
    QByteArray errorAnswer(const QString &code);
    QByteArray valueAnswer(const QString &request, const QString &value);
    QByteArray startArchive(int archive, const QString &range);
    QByteArray currentBlock();
    QStringList selectRecords(int archive, const QString &range, int *blockSize) const;
    bool lockOpen(int lock) const;

    Lis200Content m_content;
    State m_state = Idle;
    QByteArray m_in;
    QList<QByteArray> m_blocks; // R3 blocks of the running transfer (body only)
    int m_block = 0;
    QByteArray m_lastClean;  // last framed answer as it should be
    QByteArray m_lastAnswer; // answer of the last telegram, sent again on NAK
};

} // namespace quorvel::sim
