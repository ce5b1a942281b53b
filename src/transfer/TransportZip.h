#pragma once

// The ZIP container of transport files: one AES-256 entry under its bare name.

#include <QString>

#include <functional>

namespace quorvel::transfer {

// The default bound of an unpacked entry: 4096 MB.
inline constexpr qint64 kTransportDBDefaultMaxSize = qint64(4096) << 20;

// Packs `file` into <folder>/<file's base name>.zip (replacing it): deflate level 6, Zip64 when needed,
// the entry under the file's bare name, AES-256 with the password (8-bit text); the archive is created with
// the file's permissions. Returns the archive path,
// empty on failure (error text in *error).
QString ZipTransportFile(const QString &file, const QString &folder, const QString &password,
                         QString *error = nullptr);

// What an unpacked entry may take: at most `maxBytes`, at most `ratio` times its packed size (what a real
// transport database reaches, with room to spare), and never more than the free space of the folder's disk
// less `reserveBytes`, counted while it is written. `freeBytes` reports that free space (the disk's own when
// unset); `mode` gives the file's permissions.
struct UnpackLimits
{
    UnpackLimits(qint64 max = kTransportDBDefaultMaxSize) : maxBytes(max) {}
    qint64 maxBytes;
    qint64 ratio = 200;
    qint64 reserveBytes = qint64(16) << 20;
    std::function<qint64(const QString &folder)> freeBytes;
    unsigned mode = 0600;
};

// Extracts the one entry `entryName` of the archive into the folder, as a file created new (never through a
// link). The archive must hold exactly that entry, by its bare name, AES-256 encrypted, stored or deflated,
// within the limits; it is read to its end and its authentication code, size and CRC (of an AE-1 entry; the CRC of
// an AE-2 entry tells nothing) must agree. Anything
// else (other or repeated entries, paths, a plain or otherwise encrypted entry, another method, a foreign,
// corrupt or changed file, a wrong password, a bound reached, a failed write) gives false with the reason in
// *error and leaves no partial file.
bool UnzipTransportFile(const QString &archive, const QString &folder, const QString &password,
                        const QString &entryName, QString *error = nullptr, const UnpackLimits &limits = {});

}  // namespace quorvel::transfer
