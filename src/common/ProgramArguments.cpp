/*
 * Takes the database type and the enciphered password from their fixed places on the command line
 * and checks their form. ParseProgramArguments fills gaps from the environment and the given
 * default but judges nothing; ProgramArgumentsProblem does the judging and returns a message or an
 * empty text. The password is not deciphered here.
 */
#include "common/ProgramArguments.h"

#include "common/ConnectParams.h"

#include <QRegularExpression>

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

QString ProgramArgumentsProblem(const QString &dbType, const QString &encryptedPassword)
{
    if (!dbType.isEmpty() && dbType != kStorageLocalFB && dbType != kStorageServerFB)
        return QStringLiteral("Неизвестный тип базы данных в командной строке: \"dbtype\\") + dbType
               + QStringLiteral("\".\nУкажите dbtype\\LocalFB (локальная БД) или dbtype\\ServerFB (серверная БД).");
    // The cipher's text is Base64 with padding: groups of four characters of its alphabet.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    // The pattern alone would accept "QUI"; the length test refuses its three characters. An empty
    // password passes both.
    if (encryptedPassword.size() % 4 != 0 || !base64.match(encryptedPassword).hasMatch())
        return QStringLiteral("Зашифрованный пароль в командной строке (encword\\) повреждён.\n"
                              "Запустите программу заново из программы анализа данных.");
    return {};
}

}  // namespace quorvel::common
