/*
 * Picks the database type and the password out of the argument list by position; missing or
 * unmatched arguments raise no error.
 */
#include "processing-programs/ProcessingCommandLine.h"

namespace quorvel::processing_programs {

ProcessingCommandLine ParseProcessingCommandLine(const QStringList &arguments)
{
    static const QString kDbType = QStringLiteral("dbtype\\"), kEncWord = QStringLiteral("encword\\");
    ProcessingCommandLine line;
    if (arguments.size() > 0 && arguments[0].startsWith(kDbType))
        line.dbType = arguments[0].mid(kDbType.size());
    // A bare "encword\" gives an empty password and does not fall back to the environment.
    if (arguments.size() > 1 && arguments[1].startsWith(kEncWord))
        line.encWord = arguments[1].mid(kEncWord.size());
    else
        line.encWord = qEnvironmentVariable(kEncWordVariable);
    return line;
}

}  // namespace quorvel::processing_programs
