// What every fuzz target shares: the process set-up (Qt application, the private Firebird root, a lock
// folder of its own), a scratch folder that lives as long as the process and the database it works on.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace quorvel::fuzz {

// Once per process, before the first input: environment, QCoreApplication, scratch folder.
void initProcess(int *argc, char ***argv);
// The scratch folder of the process (a fresh temporary folder, made on first use).
QString scratchPath(const QString &name = {});
// Writes the bytes into a file of the scratch folder and returns its full name.
QString writeScratchFile(const QString &name, const uint8_t *data, size_t size);
// A fresh database of the current schema in the scratch folder; its full name. It is a copy of the file
// given to useDatabaseTemplate, else of a template beside the program that the first process builds.
QString freshDatabase(const QString &name);
void useDatabaseTemplate(const QString &path);

}  // namespace quorvel::fuzz
