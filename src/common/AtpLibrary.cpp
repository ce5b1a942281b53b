#include "common/AtpLibrary.h"

#include "platform/AppFolder.h"

#include <QLibrary>

#include <limits>

namespace quorvel::common {

QString DoGetLIS200FirstDBHole(const QString &devType, std::uint8_t flowNum, int monthCount, qint64 devNum)
{
    QLibrary library(platform::appFolder() + QLatin1String(kAtpLibraryFileName));
    if (!library.load())
        return QString();
    QString answer;
    if (auto call = reinterpret_cast<TDllGetLIS200FirstDBHole>(library.resolve(kDllGetLIS200FirstDBHole))) {
        char result[1024] = {};
        const int months = qBound(0, monthCount, int(std::numeric_limits<std::uint16_t>::max()));
        call(devNum, devType.toUtf8().constData(), flowNum, std::uint16_t(months), result, int(sizeof result));
        result[sizeof result - 1] = '\0';
        answer = QString::fromUtf8(result);
    }
    library.unload();
    return answer;
}

}  // namespace quorvel::common
