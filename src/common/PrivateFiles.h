#pragma once

// Files that hold a copy of a database (backups, temporary copies, transport databases) are never open to
// more users than the database itself, from their first byte.

#include <QString>

namespace quorvel::common {

// The permission bits (owner, group, others) of `reference`; 0600 when it cannot be read.
unsigned FileModeOf(const QString &reference);

// Creates `path` new and exclusively, never through a link, with `mode`; returns the open descriptor
// (write only), -1 with the reason in *error.
int CreateNewFile(const QString &path, unsigned mode, QString *error = nullptr);

// Creates `path` new and empty with the permissions of `reference` (an existing file is kept and refused).
bool CreateEmptyFileLike(const QString &path, const QString &reference, QString *error = nullptr);

// Copies `source` to `target`, created new with the permissions of `reference`. No partial target stays.
bool CopyFileLike(const QString &source, const QString &target, const QString &reference, QString *error = nullptr);

// Makes the folder and its missing parents mode 0700; an existing folder of this user that others may write to
// becomes 0700 as well. False with the reason in *error when the folder cannot be made.
bool EnsurePrivateFolder(const QString &folder, QString *error = nullptr);

// A folder several runs share (the work folders beside a database): made with its missing parents with the
// permission bits of the folder `reference`; an existing one of this user gets them too, so that every account
// the database folder admits can make its runs' private folders in it. False with the reason in *error when
// the folder cannot be made or is no folder.
bool EnsureFolderLike(const QString &folder, const QString &reference, QString *error = nullptr);

// A folder of the program's own (mode 0700) made new under `parent` as ".<prefix>-<process id>-XXXXXX";
// removed with what it holds when the object ends.
class PrivateFolder
{
public:
    explicit PrivateFolder(const QString &parent, const QString &prefix = QStringLiteral("quorvel"));
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;
    // Leaves the folder and what it holds in place when the object ends.
    void release() { m_path.clear(); }
    // The reason when the folder could not be made.
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

// Removes the folders ".<prefix>-<process id>-*" of this user under `parent` whose process no longer runs: what a
// run killed before its end left. Returns their number.
int RemoveAbandonedFolders(const QString &parent, const QString &prefix);

}  // namespace quorvel::common
