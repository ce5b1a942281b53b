// Acquisition frames as a connection delivers them: the bytes arrive in pieces (the first byte of the input
// sets the piece size), are cut into frames and each frame is parsed into a message, whose objects are read
// and whose frame is built again.
#include "FuzzEntries.h"

#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"

using namespace quorvel;
using namespace quorvel::acquisition;

bool fuzz::framesInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return true;
    const size_t piece = 1 + data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QStringList logged;
    TMessFramer framer([&logged](const QString &line) { logged << line; });
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece)) {
        framer.append(bytes.mid(at, qsizetype(piece)));
        while (const auto frame = framer.next()) {
            TMessQuorvel mess;
            mess.SetMessQuorvelComplete(*frame);
            for (const char *object : {"MessCode", "MessSender", "MessReceiver", "MessNote", "MessBody"})
                TMessQuorvel::GetMessObj(QString::fromLatin1(object), QString(), *frame);
            for (const char *element : {"NAME", "HWND", "IP", "PORT"})
                TMessQuorvel::GetMessObj(QStringLiteral("MessSender"), QString::fromLatin1(element), *frame);
            mess.GetMessQuorvelSender();
            mess.GetMessQuorvelReceiver();
            mess.GetMessQuorvelComplete();
            MessFrameBytes(mess);
        }
    }
    framer.finish();
    return true;
}
