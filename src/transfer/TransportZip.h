#pragma once

// The ZIP container of transport files: one AES-256 entry under its bare name.

#include <QString>

namespace quorvel::transfer {

// Packs `file` into <folder>/<file's base name>.zip (replacing it): deflate level 6, Zip64 when needed,
// the entry under the file's bare name, AES-256 with the password (8-bit text). Returns the archive path,
// empty on failure (error text in *error).
QString ZipTransportFile(const QString &file, const QString &folder, const QString &password,
                         QString *error = nullptr);

// Extracts the one entry `entryName` of the archive into the folder. The archive must hold exactly that
// entry, by its bare name; anything else (other entries, paths, a foreign or corrupt file, a wrong
// password) gives false with the reason in *error.
bool UnzipTransportFile(const QString &archive, const QString &folder, const QString &password,
                        const QString &entryName, QString *error = nullptr);

}  // namespace quorvel::transfer
