#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
                        const QString &entryName, QString *error)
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
    const QByteArray secret = password.toLatin1();
    zip_file_t *zf = zip_fopen_index_encrypted(za, 0, 0, secret.constData());
    if (!zf)
        return fail(QStringLiteral("Не удалось открыть архив: ") + zipErrorText(za));
    QDir().mkpath(folder);
    QSaveFile out(QDir(folder).filePath(entryName));
    bool ok = out.open(QIODevice::WriteOnly);
    char buf[1 << 16];
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(zf, buf, sizeof buf)) > 0)
        ok = out.write(buf, n) == n;
    if (n < 0)
        ok = false;
    const QString readError = n < 0 ? QString::fromLocal8Bit(zip_file_strerror(zf)) : QString();
    zip_fclose(zf);
    if (!ok || !out.commit()) {
        out.cancelWriting();
        return fail(QStringLiteral("Не удалось распаковать архив: ") + (readError.isEmpty() ? out.errorString() : readError));
    }
    zip_discard(za);
    return true;
}

}  // namespace quorvel::transfer
