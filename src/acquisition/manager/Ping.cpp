/*
 * Reduces one ICMP echo to a one-character state and hands the detailed code back separately. That
 * code may come from the resolver, the system or the echo itself, and SystemErrorText tells these
 * apart by one special value and by sign. The remaining helpers convert a Y/N value and check for
 * an administrator login.
 */
#include "acquisition/manager/Ping.h"

#include "common/Error.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"
#include "platform/IcmpEcho.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace quorvel::acquisition {

namespace {

// First IPv4 address of a name (or of a dotted address); the resolver's code (EAI_*, negative) on failure.
int resolve(const QString &host, QHostAddress &out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list);
    // EAI_SYSTEM only says that the cause is in errno, so errno is returned in its place and read
    // before another call can change it.
    if (rc != 0)
        return rc == EAI_SYSTEM ? errno : rc;
    // QHostAddress takes its own copy of the address, so the list can be freed right after.
    out = QHostAddress(list->ai_addr);
    ::freeaddrinfo(list);
    return 0;
}

}  // namespace

QString PingHost(const QString &hostName, const QString &address, int &status)
{
    status = 0;
    QString target = hostName.trimmed();
    if (target.isEmpty())
        target = address.trimmed();
    if (target.isEmpty())
        return QStringLiteral("2");
    QHostAddress ip;
    // A name that does not resolve ends the call with "3"; the dotted address is not tried as a
    // second choice.
    if (const int rc = resolve(target, ip); rc != 0) {
        status = rc;
        return QStringLiteral("3");
    }
    const platform::IcmpEchoResult r = platform::icmpEcho(ip, 64, 5000);
    status = r.status;
    // A reply without data does not count as an answer and falls through to "3", in which case the
    // status is 0.
    if (r.sent && r.status == 0 && r.replyDataSize > 0)
        return QStringLiteral("0");
    if (r.sent && r.status == platform::kIcmpRequestTimedOut && r.replyDataSize == 0)
        return QStringLiteral("1");
    return QStringLiteral("3");
}

QString LastErrorText()
{
    return common::GetLastWindowsErrorText();
}

QString SystemErrorText(int code)
{
    if (code == platform::kIcmpRequestTimedOut)
        return QStringLiteral("Request timed out.");
    if (code < 0)
        return QString::fromLocal8Bit(::gai_strerror(code));
    return QString::fromLocal8Bit(std::strerror(code));
}

QString RusCharToBit(const QVariant &value)
{
    const QString text = value.isNull() ? QString() : value.toString();
    if (text.isEmpty())
        return {};
    // Only the first character decides: "No" gives "0", while a lower-case "n" reaches the throw.
    if (text.front() == QLatin1Char('N'))
        return QStringLiteral("0");
    if (text.front() == QLatin1Char('Y'))
        return QStringLiteral("1");
    throw common::Error(QStringLiteral("RusCharToBit: неверный аргумент!"));
}

bool IsServerAdministrator(const QString &databasePath, common::DbConnectPrompt &prompt)
{
    common::FirebirdDatabase db;
    try {
        if (!common::OpenQuorvelInterbaseDatabase(db, databasePath))
            return false;
    } catch (const std::exception &) {
        // A failure to open and a failed login both end as false, so the caller cannot tell them
        // from a user without the right.
        return false;
    }
    common::LoginState login;
    try {
        return common::IdentifyQuorvelServerUser(db, true, {}, login, prompt) == common::Quorvel_SERVER_ADMIN_NAME;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace quorvel::acquisition
