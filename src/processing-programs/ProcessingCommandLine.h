// The command line of the processing programs: argument 1 "dbtype\" + database type, argument 2
// "encword\" + the enciphered password.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::processing_programs {

// The environment variable that hands the enciphered password to a processing program (it is kept off the
// command line, which every user of the machine can read).
inline constexpr char kEncWordVariable[] = "QUORVEL_ENCWORD";

struct ProcessingCommandLine
{
    QString dbType;   // empty when argument 1 does not start with "dbtype\"
    QString encWord;  // never logged
};

// `arguments` without the program itself. The prefixes count only at their positions and only in exactly
// that letter case; the rest of the argument is the value. Without "encword\" the password is taken from
// kEncWordVariable.
ProcessingCommandLine ParseProcessingCommandLine(const QStringList &arguments);

}  // namespace quorvel::processing_programs
