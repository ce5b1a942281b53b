#pragma once

#include <QString>

namespace quorvel::platform {

// Points the Firebird client library at the suite's private root (<program folder>/firebird, SuperClassic
// mode) and at a lock folder shared by every program of the suite. Must run before the client library is
// first used (before the first QIBASE connection). Variables already set by the caller are kept.
void prepareFirebirdEnvironment(const QString &programFolder);

// The running executable and its folder, from /proc/self/exe; usable before QCoreApplication exists.
QString executablePath();
QString executableFolder();

}  // namespace quorvel::platform
