#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QStorageInfo>
#include <QtEndian>

#include "common/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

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

// WinZip AES-256: the entry's data are a salt of 16 bytes, a password check of 2, the encrypted data and an
// authentication code of 10 (HMAC-SHA1 of the encrypted data, its first 10 bytes).
constexpr int kAesSaltLength = 16;
constexpr int kAesCheckLength = 2;
constexpr int kAesCodeLength = 10;
constexpr int kAesKeyLength = 32;

// Whether the authentication code of the one AES-256 entry holds for the password: its raw data are read once
// more and the code computed here. libzip checks a stored entry's CRC against the header's, which AE-2 sets to 0
// and which then tells nothing; the code alone vouches for the data.
bool aesAuthenticationHolds(zip_t *za, const QByteArray &password, zip_uint64_t packedSize)
{
    if (packedSize < zip_uint64_t(kAesSaltLength + kAesCheckLength + kAesCodeLength))
        return false;
    zip_file_t *zf = zip_fopen_index(za, 0, ZIP_FL_ENCRYPTED);
    if (!zf)
        return false;
    const zip_uint64_t dataEnd = packedSize - kAesCodeLength;
    QByteArray head;
    QByteArray code;
    std::unique_ptr<QMessageAuthenticationCode> mac;
    std::vector<char> buffer(1 << 16);
    zip_uint64_t at = 0;
    zip_int64_t n = 0;
    // The raw data may end in an error of the stored entry's CRC: what counts is that all of them came.
    while (at < packedSize && (n = zip_fread(zf, buffer.data(), buffer.size())) > 0) {
        for (zip_int64_t i = 0; i < n;) {
            const zip_uint64_t pos = at + zip_uint64_t(i);
            if (pos < zip_uint64_t(kAesSaltLength + kAesCheckLength)) {
                const zip_int64_t take = qMin<zip_int64_t>(n - i, zip_int64_t(kAesSaltLength + kAesCheckLength - pos));
                head.append(buffer.data() + i, take);
                i += take;
                if (head.size() == kAesSaltLength + kAesCheckLength) {
                    const QByteArray keys = QPasswordDigestor::deriveKeyPbkdf2(
                        QCryptographicHash::Sha1, password, head.left(kAesSaltLength), 1000, 2 * kAesKeyLength + kAesCheckLength);
                    mac = std::make_unique<QMessageAuthenticationCode>(QCryptographicHash::Sha1, keys.mid(kAesKeyLength, kAesKeyLength));
                }
            } else if (pos < dataEnd) {
                const zip_int64_t take = qMin<zip_int64_t>(n - i, zip_int64_t(dataEnd - pos));
                mac->addData(buffer.data() + i, take);
                i += take;
            } else {
                const zip_int64_t take = qMin<zip_int64_t>(n - i, zip_int64_t(packedSize - pos));
                code.append(buffer.data() + i, take);
                i += take;
            }
        }
        at += zip_uint64_t(n);
    }
    zip_fclose(zf);
    return at == packedSize && mac && code.size() == kAesCodeLength && mac->result().left(kAesCodeLength) == code;
}

// The vendor version of the WinZip AES extra field (0x9901) of the archive's one entry in its central directory: 1
// (AE-1, the CRC holds), 2 (AE-2, the CRC tells nothing), 0 when it is not found. libzip reads the field but does
// not tell it.
int aesVendorVersion(const QString &archive)
{
    QFile f(archive);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 22)
        return 0;
    const qint64 size = f.size();
    const qint64 tailAt = qMax<qint64>(0, size - (22 + 0xffff + 20));
    f.seek(tailAt);
    const QByteArray tail = f.readAll();
    const qsizetype eocd = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > tail.size())
        return 0;
    quint64 directory = qFromLittleEndian<quint32>(tail.constData() + eocd + 16);
    // Zip64: the end record's locator stands just before it and names the Zip64 end record.
    if (directory == 0xffffffffu && eocd >= 20 && tail.mid(eocd - 20, 4) == QByteArray("PK\x06\x07", 4)) {
        f.seek(qint64(qFromLittleEndian<quint64>(tail.constData() + eocd - 20 + 8)));
        const QByteArray end64 = f.read(56);
        if (end64.size() < 56 || !end64.startsWith(QByteArray("PK\x06\x06", 4)))
            return 0;
        directory = qFromLittleEndian<quint64>(end64.constData() + 48);
    }
    if (directory >= quint64(size) || !f.seek(qint64(directory)))
        return 0;
    const QByteArray header = f.read(46);
    if (header.size() < 46 || !header.startsWith(QByteArray("PK\x01\x02", 4)))
        return 0;
    const quint16 nameLength = qFromLittleEndian<quint16>(header.constData() + 28);
    const quint16 extraLength = qFromLittleEndian<quint16>(header.constData() + 30);
    f.seek(qint64(directory) + 46 + nameLength);
    const QByteArray extra = f.read(extraLength);
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = qFromLittleEndian<quint16>(extra.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(extra.constData() + at + 2);
        if (id == 0x9901 && length >= 2 && at + 6 <= extra.size())
            return qFromLittleEndian<quint16>(extra.constData() + at + 4);
        at += 4 + length;
    }
    return 0;
}

}  // namespace

QString ZipTransportFile(const QString &file, const QString &folder, const QString &password, QString *error)
{
    const QFileInfo info(file);
    const QString archive = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".zip"));
    QFile::remove(archive);
    // Made first, empty and with the file's permissions: libzip writes its temporary file with the mode of the
    // archive it replaces, so the archive is never open to more users than the file.
    QString created;
    if (!common::CreateEmptyFileLike(archive, file, &created)) {
        setError(error, QStringLiteral("Не удалось создать архив ") + created);
        return {};
    }
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        QFile::remove(archive);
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
                        const QString &entryName, QString *error, const UnpackLimits &limits)
{
    const QString refused = QStringLiteral(": транспортный файл не принят");
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        if (code == ZIP_ER_EXISTS) {
            setError(error, QStringLiteral("Архив содержит два файла с одним именем") + refused);
            return false;
        }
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
    const zip_uint64_t needed = ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(za, 0, 0, &st) < 0 || (st.valid & needed) != needed)
        return fail(QStringLiteral("Не удалось открыть архив: ") + zipErrorText(za));
    if (st.encryption_method != ZIP_EM_AES_256)
        return fail(QStringLiteral("Файл %1 в архиве не зашифрован AES-256").arg(entryName) + refused);
    if (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE)
        return fail(QStringLiteral("Файл %1 в архиве сжат неизвестным методом (%2)").arg(entryName).arg(st.comp_method) +
                    refused);
    const qint64 declared = qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(std::numeric_limits<qint64>::max())));
    if (declared > limits.maxBytes)
        return fail(QStringLiteral("Файл %1 в архиве (%2 байт) больше допустимого (%3 байт)")
                        .arg(entryName)
                        .arg(declared)
                        .arg(limits.maxBytes) +
                    refused);
    const qint64 packed = qint64(qMin<zip_uint64_t>(st.comp_size, zip_uint64_t(limits.maxBytes)));
    if (declared / limits.ratio > packed)
        return fail(QStringLiteral("Файл %1 в архиве (%2 байт) сжат сильнее, чем сжимается база данных (%3 байт в архиве)")
                        .arg(entryName)
                        .arg(declared)
                        .arg(packed) +
                    refused);
    const auto freeBytes = [&] {
        return limits.freeBytes ? limits.freeBytes(folder) : QStorageInfo(folder).bytesAvailable();
    };
    const auto noSpace = [&](qint64 available) {
        return QStringLiteral("Недостаточно места на диске для распаковки файла %1: нужно %2 байт и запас %3 байт, "
                              "свободно %4 байт в %5")
            .arg(entryName)
            .arg(declared)
            .arg(limits.reserveBytes)
            .arg(available)
            .arg(QDir::toNativeSeparators(folder));
    };
    QDir().mkpath(folder);
    const qint64 available = freeBytes();
    if (available >= 0 && declared > available - limits.reserveBytes)
        return fail(noSpace(available));
    const QByteArray secret = password.toLatin1();
    // The packed data, decrypted, read to their end: only there is the authentication code compared.
    zip_file_t *zf = zip_fopen_index_encrypted(za, 0, ZIP_FL_COMPRESSED, secret.constData());
    // The password check is made of the password and the salt: a wrong password and a damaged salt or check
    // look alike.
    if (!zf && zip_error_code_zip(zip_get_error(za)) == ZIP_ER_WRONGPASSWD)
        return fail(QStringLiteral("Файл %1 в архиве не расшифровывается паролем транспортных файлов: пароль не тот "
                                   "или архив повреждён").arg(entryName) +
                    refused);
    if (!zf)
        return fail(QStringLiteral("Не удалось открыть архив: ") + zipErrorText(za));
    const QString target = QDir(folder).filePath(entryName);
    QString reason;
    const int fd = common::CreateNewFile(target, limits.mode, &reason);
    if (fd < 0) {
        zip_fclose(zf);
        return fail(QStringLiteral("Не удалось распаковать архив: ") + reason);
    }
    const auto damaged = [&](const QString &why) {
        return QStringLiteral("Файл %1 в архиве повреждён или изменён (%2)").arg(entryName, why) + refused;
    };
    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    z_stream z{};
    bool ended = !deflated;
    bool ok = !deflated || inflateInit2(&z, -MAX_WBITS) == Z_OK;
    if (!ok)
        reason = QStringLiteral("Не удалось распаковать архив: zlib");
    uLong crc = crc32(0, nullptr, 0);
    qint64 written = 0;
    qint64 checkedAt = 0;
    static constexpr qint64 kSpaceCheckStep = qint64(4) << 20;
    std::vector<char> in(1 << 16);
    std::vector<char> out(1 << 16);
    // Writes unpacked bytes within every bound; false with the reason when one is reached.
    const auto put = [&](const char *data, qint64 n) {
        if (n > declared - written) {
            reason = damaged(QStringLiteral("распаковывается больше объявленных %1 байт").arg(declared));
            return false;
        }
        if (written + n - checkedAt >= kSpaceCheckStep) {
            checkedAt = written + n;
            const qint64 left = freeBytes();
            if (left >= 0 && left - n < limits.reserveBytes) {
                reason = QStringLiteral("На диске в %1 осталось меньше %2 байт: распаковка файла %3 прервана")
                             .arg(QDir::toNativeSeparators(folder))
                             .arg(limits.reserveBytes)
                             .arg(entryName);
                return false;
            }
        }
        for (qint64 done = 0; done < n;) {
            const ssize_t w = ::write(fd, data + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                reason = QStringLiteral("Не удалось распаковать архив: ") + QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            done += w;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(n));
        written += n;
        return true;
    };
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(zf, in.data(), in.size())) > 0) {
        if (!deflated) {
            ok = put(in.data(), n);
            continue;
        }
        if (ended) {
            reason = damaged(QStringLiteral("данные после конца сжатого потока"));
            ok = false;
            break;
        }
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(n);
        while (ok && z.avail_in > 0 && !ended) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                reason = damaged(QStringLiteral("сжатый поток не читается"));
                ok = false;
                break;
            }
            ok = put(out.data(), qint64(out.size() - z.avail_out));
            ended = rc == Z_STREAM_END;
            if (rc == Z_BUF_ERROR && z.avail_out != 0)
                break;
        }
        if (ok && ended && z.avail_in > 0) {
            reason = damaged(QStringLiteral("данные после конца сжатого потока"));
            ok = false;
        }
    }
    // AE-2 entries carry no CRC that counts (the authentication code stands for it); an AE-1 entry's CRC must
    // agree, also one of 0.
    const bool ae2 = aesVendorVersion(archive) == 2;
    if (ok && n < 0) {
        const bool mismatch = zip_error_code_zip(zip_file_get_error(zf)) == ZIP_ER_CRC;
        // The whole data of a stored entry came: libzip checks its CRC as well as the authentication code, and
        // the code, computed again here, tells which of the two failed.
        if (mismatch && !deflated && written == declared) {
            if (!aesAuthenticationHolds(za, secret, st.comp_size)) {
                reason = damaged(QStringLiteral("код подлинности не совпал"));
                ok = false;
            } else if (!ae2) {
                reason = damaged(QStringLiteral("контрольная сумма не совпала"));
                ok = false;
            }
        } else {
            reason = mismatch ? damaged(QStringLiteral("код подлинности не совпал"))
                              : QStringLiteral("Не удалось распаковать архив: ") + QString::fromLocal8Bit(zip_file_strerror(zf));
            ok = false;
        }
    }
    if (deflated)
        inflateEnd(&z);
    zip_fclose(zf);
    if (ok && !ended) {
        reason = damaged(QStringLiteral("сжатый поток оборван"));
        ok = false;
    }
    if (ok && written != declared) {
        reason = damaged(QStringLiteral("распаковано %1 байт вместо объявленных %2").arg(written).arg(declared));
        ok = false;
    }
    if (ok && !ae2 && (st.valid & ZIP_STAT_CRC) && st.crc != crc) {
        reason = damaged(QStringLiteral("контрольная сумма не совпала"));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        reason = QStringLiteral("Не удалось распаковать архив: ") + QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(QFile::encodeName(target).constData());
        return fail(reason);
    }
    zip_discard(za);
    return true;
}

}  // namespace quorvel::transfer
