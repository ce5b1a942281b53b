// Whether a file is still being written. Linux has no exclusive-sharing open: a writer of the suite holds an
// advisory lock on its file while it writes, and any other writer (a copy, an FTP transfer) is seen by the
// file being open elsewhere.
#pragma once

#include <QString>

namespace quorvel::platform {

// Advisory lock (flock) a writer holds on a read-out file while it writes it. The lock ends with the object.
class ReadoutFileLock
{
public:
    explicit ReadoutFileLock(const QString &fileName);
    ~ReadoutFileLock();
    ReadoutFileLock(const ReadoutFileLock &) = delete;
    ReadoutFileLock &operator=(const ReadoutFileLock &) = delete;
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// True when another writer holds the lock of the file.
bool isReadoutFileLocked(const QString &fileName);

// True when a writer holds the file's lock, or another open of the file exists (in this or another process:
// a write lease is refused). A file that cannot be opened, or where leases are not supported, is judged by
// the lock alone.
bool isFileBusy(const QString &fileName);

// True when the file is a regular file that opens for reading and writing and is not busy. Nothing is read
// or written; the file is closed again at once.
bool isFileReadyForUse(const QString &fileName);

}  // namespace quorvel::platform
