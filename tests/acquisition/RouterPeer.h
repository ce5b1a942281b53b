// A test peer of the central router: a TCP socket that sends messages as a scheduler, a client or a reader
// would, and keeps every message it receives.
#pragma once

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"

#include <QList>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace quorvel::testsupport {

class RouterPeer
{
public:
    // Waits long enough for a router answer on a busy machine.
    static constexpr int kWaitMs = 10000;

    RouterPeer(const QString &name, const QString &ip = QStringLiteral("127.0.0.1"), const QString &hwnd = "7")
        : agent(acquisition::MakeAgentString(name, hwnd, ip, QStringLiteral("46000")))
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            framer.append(socket.readAll());
            while (const std::optional<QString> frame = framer.next()) {
                acquisition::TMessQuorvel m;
                m.SetMessQuorvelComplete(*frame);
                received << m;
            }
        });
    }

    // Connects and waits for the greeting 5101.
    bool connectTo(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
    {
        socket.connectToHost(host, port);
        return socket.waitForConnected(kWaitMs) && waitFor(acquisition::Quorvel_Ev_Connect_Center_Active).has_value();
    }

    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    void send(int code, const QString &receiver = {}, const QString &body = {}, const QString &sender = {})
    {
        acquisition::TMessQuorvel m;
        m.MessCode = acquisition::EvIntToStr(code);
        m.MessNote = acquisition::EvDecoder(code);
        m.MessSender = sender.isEmpty() ? agent : sender;
        m.MessReceiver = receiver;
        m.MessBody = body;
        sendRaw(acquisition::MessFrameBytes(m));
    }

    // The first message of the code received after the given count of messages (taken out of the list).
    std::optional<acquisition::TMessQuorvel> waitFor(int code, int timeoutMs = kWaitMs)
    {
        const QString text = acquisition::EvIntToStr(code);
        std::optional<acquisition::TMessQuorvel> found;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < received.size(); ++i)
                    if (received[i].MessCode == text) {
                        found = received.takeAt(i);
                        return true;
                    }
                return false;
            },
            timeoutMs));
        return found;
    }

    // Codes received so far (empty codes included), in order.
    QStringList codes() const
    {
        QStringList list;
        for (const auto &m : received)
            list << m.MessCode;
        return list;
    }

    // Real time for messages that must not come.
    QStringList codesAfterQuiet(int ms = 600)
    {
        QTest::qWait(ms);
        return codes();
    }

    QString agent;
    QTcpSocket socket;
    acquisition::TMessFramer framer;
    QList<acquisition::TMessQuorvel> received;
};

}  // namespace quorvel::testsupport
