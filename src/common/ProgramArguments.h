#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::common {

// Arguments of the programs started with the database: argument 1 "dbtype\" + database type, argument 2
// "encword\" + enciphered password (exact, case-sensitive prefixes, only at those places). Without an
// "encword\" argument, or with an empty one, the enciphered password is taken from the environment variable
// kEncwordEnvironment.
inline constexpr char kEncwordEnvironment[] = "QUORVEL_ENCWORD";
struct ProgramArguments
{
    QString dbType;
    QString encryptedPassword;
};
// `arguments` without the program name.
ProgramArguments ParseProgramArguments(const QStringList &arguments, const QString &defaultType);

// What is wrong with the database type and the enciphered password a program was started with, in Russian,
// with what to do; empty when both can be used (an empty type stands for the program's default, an empty
// password for none).
QString ProgramArgumentsProblem(const QString &dbType, const QString &encryptedPassword);

}  // namespace quorvel::common
