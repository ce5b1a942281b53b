#pragma once

// The ZIP container of transport files: one AES-256 entry under its bare name.

#include <QString>

namespace quorvel::transfer {

// The default bound of an unpacked entry: 4096 MB.
inline constexpr qint64 kTransportDBDefaultMaxSize = qint64(4096) << 20;

// Packs `file` into <folder>/<file's base name>.zip (replacing it): deflate level 6, Zip64 when needed,
// the entry under the file's bare name, AES-256 with the password (8-bit text). Returns the archive path,
// empty on failure (error text in *error).
QString ZipTransportFile(const QString &file, const QString &folder, const QString &password,
                         QString *error = nullptr);

// Extracts the one entry `entryName` of the archive into the folder. The archive must hold exactly that
// entry, by its bare name, AES-256 encrypted, of at most `maxBytes` (declared and unpacked) and no larger
// than the folder's free space; anything else (other entries, paths, a plain or otherwise encrypted entry,
// a foreign or corrupt file, a wrong password, a failed write) gives false with the reason in *error and
// leaves no partial file.
bool UnzipTransportFile(const QString &archive, const QString &folder, const QString &password,
                        const QString &entryName, QString *error = nullptr,
                        qint64 maxBytes = kTransportDBDefaultMaxSize);

}  // namespace quorvel::transfer
