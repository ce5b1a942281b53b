#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "platform/AppFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::testsupport {

// A fresh, empty program folder for the lifetime of the object (Quorvel.ini is looked for there).
struct TempAppFolder
{
    QTemporaryDir dir;
    platform::ScopedAppFolderOverride folder{dir.path()};
    QString ini() const { return dir.filePath("Quorvel.ini"); }
    // Puts the shipped Quorvel.ini into the folder; false when copying fails.
    bool installShippedIni() const
    {
        QFile::remove(ini());
        return QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/Quorvel.ini"), ini());
    }
};

// Copies a folder with everything below it (permissions kept).
inline void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            QFile::copy(it.filePath(), target);
            QFile::setPermissions(target, it.fileInfo().permissions());
        }
    }
}

// Puts a program of the build into a folder: a hard link where the folders share a file system, a copy
// otherwise. False when neither works.
inline bool installBuiltProgram(const QString &program, const QString &folder)
{
    const QString from = QStringLiteral(QUORVEL_BIN_DIR "/") + program;
    const QString to = QDir(folder).filePath(program);
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 || QFile::copy(from, to);
}

// The files below a folder whose names match the pattern, hidden ones too.
inline QStringList filesBelow(const QString &folder, const QString &pattern = QStringLiteral("*"))
{
    QStringList files;
    for (QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

// The permission bits (owner, group, others) of a file or folder, not following a link; 0 when it is missing.
inline unsigned fileMode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

// The files below a folder that another user could read although `mode` (permission bits of the database they
// copy) keeps them from it: wider than `mode` and in a folder open to others. Files in a folder of mode 0700
// are out of others' reach whatever their own mode.
inline QStringList filesWiderThan(const QString &folder, unsigned mode)
{
    QStringList wide;
    for (const QString &file : filesBelow(folder)) {
        const unsigned own = fileMode(file);
        if ((fileMode(QFileInfo(file).absolutePath()) & 077) != 0 && (own & ~mode) != 0)
            wide << file + QStringLiteral(" ") + QString::number(own, 8);
    }
    return wide;
}

inline QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

}  // namespace quorvel::testsupport
