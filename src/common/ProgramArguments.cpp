#include "common/ProgramArguments.h"

namespace quorvel::common {

ProgramArguments ParseProgramArguments(const QStringList &arguments, const QString &defaultType)
{
    static const QString kDbType = QStringLiteral("dbtype\\");
    static const QString kEncword = QStringLiteral("encword\\");
    ProgramArguments result;
    if (!arguments.isEmpty() && arguments[0].startsWith(kDbType))
        result.dbType = arguments[0].mid(kDbType.size());
    if (arguments.size() > 1 && arguments[1].startsWith(kEncword))
        result.encryptedPassword = arguments[1].mid(kEncword.size());
    if (result.encryptedPassword.isEmpty())
        result.encryptedPassword = qEnvironmentVariable(kEncwordEnvironment);
    if (result.dbType.isEmpty())
        result.dbType = defaultType;
    return result;
}

}  // namespace quorvel::common
