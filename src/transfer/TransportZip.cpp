#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <zip.h>

namespace quorvel::transfer {

namespace {

QString zipErrorText(zip_t *za)
{
    return QString::fromLocal8Bit(zip_strerror(za));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

}  // namespace

QString ZipTransportFile(const QString &file, const QString &folder, const QString &password, QString *error)
{
    const QFileInfo info(file);
    const QString archive = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".zip"));
    QFile::remove(archive);
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        setError(error, QStringLiteral("Не удалось создать архив %1 (%2)").arg(archive).arg(code));
        return {};
    }
    const QByteArray source = QFile::encodeName(info.absoluteFilePath());
    const QByteArray name = info.fileName().toUtf8();
    const QByteArray secret = password.toLatin1();
    zip_source_t *src = zip_source_file(za, source.constData(), 0, -1);
    zip_int64_t index = src ? zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        if (src)
            zip_source_free(src);
    }
    if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) < 0 ||
        zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, secret.constData()) < 0 ||
        zip_close(za) < 0) {
        setError(error, zipErrorText(za));
        zip_discard(za);
        QFile::remove(archive);
        return {};
    }
    return archive;
}

bool UnzipTransportFile(const QString &archive, const QString &folder, const QString &password,
                        const QString &entryName, QString *error, qint64 maxBytes)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, QStringLiteral("Файл не является архивом ZIP: ") + QString::fromLocal8Bit(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        return false;
    }
    const auto fail = [&](const QString &text) {
        setError(error, text);
        zip_discard(za);
        return false;
    };
    if (zip_get_num_entries(za, 0) != 1)
        return fail(QStringLiteral("Архив должен содержать один файл %1").arg(entryName));
    const char *raw = zip_get_name(za, 0, ZIP_FL_ENC_GUESS);
    if (!raw || QString::fromUtf8(raw) != entryName)
        return fail(QStringLiteral("Архив содержит посторонний файл: %1").arg(QString::fromUtf8(raw ? raw : "")));
    // Only the entry the export writes: libzip would hand out a plain entry whatever the password.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, 0, 0, &st) < 0 || !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("Не удалось открыть архив: ") + zipErrorText(za));
    if (st.encryption_method != ZIP_EM_AES_256)
        return fail(QStringLiteral("Файл %1 в архиве не зашифрован AES-256: транспортный файл не принят").arg(entryName));
    if (st.size > zip_uint64_t(maxBytes))
        return fail(QStringLiteral("Файл %1 в архиве (%2 байт) больше допустимого (%3 байт): транспортный файл не принят")
                        .arg(entryName)
                        .arg(st.size)
                        .arg(maxBytes));
    QDir().mkpath(folder);
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && st.size > zip_uint64_t(available))
        return fail(QStringLiteral("Недостаточно места на диске для распаковки файла %1: нужно %2 байт, свободно %3 байт в %4")
                        .arg(entryName)
                        .arg(st.size)
                        .arg(available)
                        .arg(QDir::toNativeSeparators(folder)));
    const QByteArray secret = password.toLatin1();
    zip_file_t *zf = zip_fopen_index_encrypted(za, 0, 0, secret.constData());
    if (!zf)
        return fail(QStringLiteral("Не удалось открыть архив: ") + zipErrorText(za));
    // The sizes in the headers may lie: the bound holds for the bytes actually unpacked.
    const QString unpackFailed = QStringLiteral("Не удалось распаковать архив: ");
    QSaveFile out(QDir(folder).filePath(entryName));
    bool ok = out.open(QIODevice::WriteOnly);
    QString reason = ok ? QString() : unpackFailed + out.errorString();
    char buf[1 << 16];
    qint64 written = 0;
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(zf, buf, sizeof buf)) > 0) {
        if (n > maxBytes - written) {
            reason = QStringLiteral("Файл %1 в архиве больше допустимого размера (%2 байт): распаковка прервана")
                         .arg(entryName)
                         .arg(maxBytes);
            ok = false;
        } else if (out.write(buf, n) != n) {
            reason = unpackFailed + out.errorString();
            ok = false;
        }
        written += n;
    }
    if (n < 0) {
        reason = unpackFailed + QString::fromLocal8Bit(zip_file_strerror(zf));
        ok = false;
    }
    zip_fclose(zf);
    if (ok && !out.commit()) {
        reason = unpackFailed + out.errorString();
        ok = false;
    }
    if (!ok) {
        out.cancelWriting();
        return fail(reason);
    }
    zip_discard(za);
    return true;
}

}  // namespace quorvel::transfer
