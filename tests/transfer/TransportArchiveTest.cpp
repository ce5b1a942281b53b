#include "TransferFixture.h"

#include "common/GasTreeHelpers.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"
#include "transfer/TransportZip.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <zip.h>

namespace quorvel::transfer::test {

namespace {

const QString kSection = QStringLiteral("Transport Parameters");
constexpr qint64 kMB = 1024 * 1024;
// A wrong password and a damaged salt or password check cannot be told apart: the reason names both.
const QString kNotDecrypted = QStringLiteral("Файл QuorvelTransportDB.fdb в архиве не расшифровывается паролем "
                                             "транспортных файлов: пароль не тот или архив повреждён: транспортный файл не принят");

// An archive of one entry written by libzip: compressed with `method`, encrypted with `em` (ZIP_EM_NONE: plain).
QString makeArchive(const QString &path, const QByteArray &data, zip_uint16_t em, const QString &password,
                    zip_int32_t method = ZIP_CM_DEFLATE, const char *entry = "QuorvelTransportDB.fdb")
{
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return {};
    const QByteArray secret = password.toLatin1();
    zip_source_t *src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t i = zip_file_add(za, entry, src, 0);
    if (i < 0 || zip_set_file_compression(za, zip_uint64_t(i), method, 9) < 0 ||
        (em != ZIP_EM_NONE && zip_file_set_encryption(za, zip_uint64_t(i), em, secret.constData()) < 0) || zip_close(za) < 0) {
        zip_discard(za);
        return {};
    }
    return path;
}

// Writes `size` as the uncompressed size of the archive's one entry into its local header and its central
// directory record (a lying archive; the entry's data stay as they are).
bool declareSize(const QString &zip, quint32 size)
{
    QByteArray b = testsupport::readBytes(zip);
    const qsizetype eocd = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (!b.startsWith(QByteArray("PK\x03\x04", 4)) || eocd < 0 || eocd + 22 > b.size())
        return false;
    const quint32 cd = qFromLittleEndian<quint32>(b.constData() + eocd + 16);
    if (qsizetype(cd) + 46 > b.size() || b.mid(cd, 4) != QByteArray("PK\x01\x02", 4))
        return false;
    qToLittleEndian<quint32>(size, b.data() + 22);
    qToLittleEndian<quint32>(size, b.data() + cd + 24);
    testsupport::writeBytes(zip, b);
    return true;
}

// Gives the archive's one AES entry the vendor version `ae` (1: AE-1, whose CRC must agree; 2: AE-2, whose CRC
// tells nothing, the authentication code standing for it) and the CRC `crc`, in its local header, its central
// directory record and, when it has one, its data descriptor.
bool markAes(const QString &zip, quint16 ae, quint32 crc)
{
    QByteArray b = testsupport::readBytes(zip);
    const qsizetype eocd = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (!b.startsWith(QByteArray("PK\x03\x04", 4)) || eocd < 0)
        return false;
    const quint32 cd = qFromLittleEndian<quint32>(b.constData() + eocd + 16);
    // The AES extra field (0x9901): its vendor version follows the field's id and size.
    const auto markVersion = [&b, ae](qsizetype extra, qsizetype length) {
        for (qsizetype at = extra; at + 4 <= extra + length;) {
            const quint16 id = qFromLittleEndian<quint16>(b.constData() + at);
            const quint16 size = qFromLittleEndian<quint16>(b.constData() + at + 2);
            if (id == 0x9901) {
                qToLittleEndian<quint16>(ae, b.data() + at + 4);
                return true;
            }
            at += 4 + size;
        }
        return false;
    };
    const quint16 localName = qFromLittleEndian<quint16>(b.constData() + 26);
    const quint16 localExtra = qFromLittleEndian<quint16>(b.constData() + 28);
    const quint16 centralName = qFromLittleEndian<quint16>(b.constData() + cd + 28);
    const quint16 centralExtra = qFromLittleEndian<quint16>(b.constData() + cd + 30);
    if (!markVersion(30 + localName, localExtra) || !markVersion(cd + 46 + centralName, centralExtra))
        return false;
    qToLittleEndian<quint32>(crc, b.data() + 14);
    qToLittleEndian<quint32>(crc, b.data() + cd + 16);
    if (qFromLittleEndian<quint16>(b.constData() + 6) & 0x08) {
        const quint32 packed = qFromLittleEndian<quint32>(b.constData() + cd + 20);
        qsizetype descriptor = 30 + localName + localExtra + packed;
        if (b.mid(descriptor, 4) == QByteArray("PK\x07\x08", 4))
            descriptor += 4;
        qToLittleEndian<quint32>(crc, b.data() + descriptor);
    }
    testsupport::writeBytes(zip, b);
    return true;
}

// AE-2 as it prescribes: CRC 0.
bool markAe2WithoutCrc(const QString &zip)
{
    return markAes(zip, 2, 0);
}

// A tmpfs of `bytes` mounted on the folder for the lifetime of the object (root only).
class SmallDisk
{
public:
    SmallDisk(const QString &folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        if (!m_mounted)
            m_error = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    const char *error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    const char *m_error = "";
};

// Bytes that deflate hardly shrinks, as a real database's pages at a high ratio would not.
QByteArray noise(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// The offset of the one entry's packed data and its packed size, from the central directory.
std::pair<qsizetype, qsizetype> entryData(const QByteArray &b)
{
    const qsizetype eocd = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const quint32 cd = qFromLittleEndian<quint32>(b.constData() + eocd + 16);
    const quint32 packed = qFromLittleEndian<quint32>(b.constData() + cd + 20);
    const qsizetype start = 30 + qFromLittleEndian<quint16>(b.constData() + 26) + qFromLittleEndian<quint16>(b.constData() + 28);
    return {start, qsizetype(packed)};
}

// Flips one bit of the archive at `offset` bytes into the entry's packed data (negative: from its end).
bool flipBit(const QString &zip, qsizetype offset)
{
    QByteArray b = testsupport::readBytes(zip);
    const auto [start, packed] = entryData(b);
    const qsizetype at = start + (offset < 0 ? packed + offset : offset);
    if (at < start || at >= start + packed)
        return false;
    b[at] = char(b[at] ^ 0x10);
    testsupport::writeBytes(zip, b);
    return true;
}

}  // namespace

class TransportArchiveTest : public TransferTest
{
protected:
    // What is left in the work folder, hidden files and folders (a partial write, a folder of an import) too.
    QStringList workFolderFiles() const
    {
        return QDir(TransportWorkFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The unpacking of the transport file through the import's own entry; empty when refused.
    QString unpack(const QString &tf)
    {
        dm->LogListText.clear();
        return DecryptTransportTFtoFDB(*dm, tf);
    }
};

// Each hostile or damaged transport file is refused with its reason through the import itself: nothing of it is
// imported, nothing stays in the work folder, and no more is ever written than the file declares, the bound
// allows or the disk can spare (the free space is given to the import; it drops while one case writes, as
// when another program fills the disk).
TEST_F(TransportArchiveTest, AHostileOrDamagedTransportFileIsRefusedWithItsReasonAndLeavesNothing)
{
    common::Quorvel_INIWrite(kSection, QStringLiteral("TransportDBMaxSizeMB"), QStringLiteral("8"));
    EXPECT_EQ(TransportDBMaxSize(), 8 * kMB);
    const QString damaged = QStringLiteral("Файл QuorvelTransportDB.fdb в архиве повреждён или изменён (");
    const QString refused = QStringLiteral("): транспортный файл не принят");
    struct Case
    {
        const char *name;
        QByteArray data;
        std::function<bool(const QString &)> spoil;
        QString message;  // empty: accepted
        zip_int32_t method = ZIP_CM_DEFLATE;
        qint64 freeLater = 1024 * kMB;  // free bytes after the first question
    };
    const auto declare = [](quint32 size) { return [size](const QString &tf) { return declareSize(tf, size); }; };
    const auto flip = [](qsizetype at) { return [at](const QString &tf) { return flipBit(tf, at); }; };
    const auto markAesAs = [](quint16 ae, quint32 crc) { return [ae, crc](const QString &tf) { return markAes(tf, ae, crc); }; };
    const Case cases[] = {
        {"sound.tf", noise(kMB), {}, {}},
        {"stored.tf", noise(kMB), {}, {}, ZIP_CM_STORE},
        {"over-bound.tf", noise(8 * kMB + 1), {},
         QStringLiteral("(8388609 байт) больше допустимого (8388608 байт): транспортный файл не принят")},
        {"bomb-declared-4k.tf", QByteArray(64 * kMB, '\0'), declare(4096),
         damaged + QStringLiteral("распаковывается больше объявленных 4096 байт") + refused},
        {"bomb-declared-0.tf", QByteArray(64 * kMB, '\0'), declare(0),
         damaged + QStringLiteral("распаковывается больше объявленных 0 байт") + refused},
        {"declared-larger.tf", noise(kMB), declare(kMB + 10),
         damaged + QStringLiteral("распаковано 1048576 байт вместо объявленных 1048586") + refused},
        {"bomb-told.tf", QByteArray(8 * kMB, '\0'), {}, QStringLiteral("сжат сильнее, чем сжимается база данных")},
        {"bzip2.tf", noise(4096), {}, QStringLiteral("сжат неизвестным методом (12): транспортный файл не принят"),
         ZIP_CM_BZIP2},
        {"flipped-code.tf", noise(64 * 1024), flip(-1), damaged + QStringLiteral("код подлинности не совпал") + refused},
        {"changed-data.tf", noise(64 * 1024), flip(20000), damaged},
        {"changed-stored.tf", noise(64 * 1024), flip(20000), damaged + QStringLiteral("код подлинности не совпал") + refused,
         ZIP_CM_STORE},
        {"disk-fills.tf", noise(6 * kMB), {}, QStringLiteral("осталось меньше 16777216 байт: распаковка файла QuorvelTransportDB.fdb прервана"),
         ZIP_CM_DEFLATE, 10 * kMB},
        // AE-2 as it prescribes: CRC 0, the authentication code alone vouches for the data, stored or deflated.
        {"stored-ae2.tf", noise(kMB), markAe2WithoutCrc, {}, ZIP_CM_STORE},
        {"deflated-ae2.tf", noise(kMB), markAe2WithoutCrc, {}},
        {"changed-stored-ae2.tf", noise(64 * 1024),
         [](const QString &tf) { return markAe2WithoutCrc(tf) && flipBit(tf, 20000); },
         damaged + QStringLiteral("код подлинности не совпал") + refused, ZIP_CM_STORE},
        {"changed-code-stored-ae2.tf", noise(64 * 1024),
         [](const QString &tf) { return markAe2WithoutCrc(tf) && flipBit(tf, -1); },
         damaged + QStringLiteral("код подлинности не совпал") + refused, ZIP_CM_STORE},
        // AE-2 whose writer put a CRC there anyway: it tells nothing, the code vouches for the data.
        {"stored-ae2-wrong-crc.tf", noise(64 * 1024), markAesAs(2, 0x12345678), {}, ZIP_CM_STORE},
        {"deflated-ae2-wrong-crc.tf", noise(64 * 1024), markAesAs(2, 0x12345678), {}},
        // AE-1 keeps its CRC, also one of 0.
        {"stored-ae1-crc-0.tf", noise(64 * 1024), markAesAs(1, 0), damaged + QStringLiteral("контрольная сумма не совпала") + refused,
         ZIP_CM_STORE},
        {"deflated-ae1-crc-0.tf", noise(64 * 1024), markAesAs(1, 0), damaged + QStringLiteral("контрольная сумма не совпала") + refused},
        {"stored-ae1-wrong-crc.tf", noise(64 * 1024), markAesAs(1, 0x12345678),
         damaged + QStringLiteral("контрольная сумма не совпала") + refused, ZIP_CM_STORE},
        // The salt and the password check come first in the entry's data: a damaged one is no proof of a wrong
        // password.
        {"damaged-salt.tf", noise(64 * 1024), flip(3), kNotDecrypted},
        {"damaged-password-check.tf", noise(64 * 1024), flip(16), kNotDecrypted},
    };
    const qint64 devices = count(QStringLiteral("DEVICES"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.method == ZIP_CM_BZIP2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 1))
            continue;
        const QString tf = makeArchive(dir.filePath(QString::fromUtf8(c.name)), c.data, ZIP_EM_AES_256, TransportPassword(),
                                       c.method);
        ASSERT_FALSE(tf.isEmpty());
        if (c.spoil) {
            ASSERT_TRUE(c.spoil(tf));
        }
        int asked = 0;
        dm->freeBytes = [&](const QString &) { return ++asked == 1 ? 1024 * kMB : c.freeLater; };
        const QString db = unpack(tf);
        if (c.message.isEmpty()) {
            EXPECT_EQ(testsupport::readBytes(db), c.data) << dm->LogListText.toStdString();
            RemoveTransportCopy(db);
        } else {
            EXPECT_TRUE(db.isEmpty());
            EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + tf + QStringLiteral("; ")));
            EXPECT_TRUE(dm->LogListText.contains(c.message)) << dm->LogListText.toStdString();
            dm->DeleteTFAfterImport = true;
            asked = 0;
            EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
            EXPECT_TRUE(QFile::exists(tf)) << "the refused file is kept";
            EXPECT_EQ(count(QStringLiteral("DEVICES")), devices);
        }
        EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();
    }

    // A setting that is no size leaves the default of 4 GiB.
    for (const char *bad : {"много", "0", "-5"}) {
        common::Quorvel_INIWrite(kSection, QStringLiteral("TransportDBMaxSizeMB"), QString::fromUtf8(bad));
        EXPECT_EQ(TransportDBMaxSize(), 4096 * kMB) << bad;
    }
}

// The work folder on a small real disk: an entry that needs more than the free space less the reserve is refused
// before writing, a bomb that declares 4 kB stops there; neither leaves a partial file, the space is given back.
TEST_F(TransportArchiveTest, ASmallDiskIsNeverFilled)
{
    SmallDisk disk(TransportWorkFolder(), 20 * kMB);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    struct Case { QByteArray data; quint32 declared; const char *message; };
    const Case cases[] = {
        {noise(5 * kMB), 5 * kMB, "Недостаточно места на диске для распаковки файла QuorvelTransportDB.fdb: нужно 5242880 байт и запас 16777216 байт, свободно"},
        {QByteArray(64 * kMB, '\0'), 4096, "распаковывается больше объявленных 4096 байт"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        const QString tf = makeArchive(dir.filePath(QStringLiteral("big.tf")), c.data, ZIP_EM_AES_256, TransportPassword());
        ASSERT_FALSE(tf.isEmpty());
        if (c.declared != c.data.size()) {
            ASSERT_TRUE(declareSize(tf, c.declared));
        }
        EXPECT_TRUE(unpack(tf).isEmpty());
        EXPECT_TRUE(dm->LogListText.contains(QString::fromUtf8(c.message))) << dm->LogListText.toStdString();
        EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();
        EXPECT_GE(QStorageInfo(TransportWorkFolder()).bytesAvailable(), 20 * kMB - 64 * 1024) << "the space is given back";
    }
}

// A link another program put in the work folder under the entry's name is never written through: the import
// unpacks into a folder of its own, and the unpacking never opens an existing name.
TEST_F(TransportArchiveTest, ALinkUnderTheEntrysNameIsNeverWrittenThrough)
{
    const QString victim = dir.filePath(QStringLiteral("victim"));
    testsupport::writeBytes(victim, "untouched");
    QDir().mkpath(TransportWorkFolder());
    const QString link = QDir(TransportWorkFolder()).filePath(kTransportDbName);
    ASSERT_TRUE(QFile::link(victim, link));
    const QByteArray data = noise(64 * 1024);
    const QString tf = makeArchive(dir.filePath(QStringLiteral("good.tf")), data, ZIP_EM_AES_256, TransportPassword());

    const QString db = unpack(tf);
    EXPECT_NE(db, link);
    EXPECT_FALSE(QFileInfo(db).isSymLink());
    EXPECT_EQ(testsupport::readBytes(db), data);
    RemoveTransportCopy(db);
    EXPECT_EQ(workFolderFiles(), QStringList{kTransportDbName}) << "only the link stays";

    QString error;
    EXPECT_FALSE(UnzipTransportFile(tf, TransportWorkFolder(), TransportPassword(), kTransportDbName, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Не удалось распаковать архив: ")) && error.contains(QStringLiteral("File exists")))
        << error.toStdString();
    EXPECT_EQ(testsupport::readBytes(victim), "untouched");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Only the AES-256 entry the export writes, with the password of the settings, is taken: a plain or otherwise
// encrypted entry of the right name is refused with its reason.
TEST_F(TransportArchiveTest, OnlyTheAesEntryTheExportWritesIsAccepted)
{
    const QByteArray data(5000, 'q');
    const QString notAes = QStringLiteral("; Файл QuorvelTransportDB.fdb в архиве не зашифрован AES-256: транспортный файл не принят");
    struct Case { const char *name; zip_uint16_t em; zip_int32_t method; QString password; QString message; };
    QList<Case> cases = {
        {"plain-stored.tf", ZIP_EM_NONE, ZIP_CM_STORE, {}, notAes},
        {"plain-deflated.tf", ZIP_EM_NONE, ZIP_CM_DEFLATE, {}, notAes},
        {"aes128.tf", ZIP_EM_AES_128, ZIP_CM_DEFLATE, TransportPassword(), notAes},
        {"wrong-password.tf", ZIP_EM_AES_256, ZIP_CM_DEFLATE, QStringLiteral("HalvenBrookmat"), QStringLiteral("; ") + kNotDecrypted},
    };
    if (zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1))
        cases.append({"pkware.tf", ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE, TransportPassword(), notAes});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tf = makeArchive(dir.filePath(QString::fromUtf8(c.name)), data, c.em, c.password, c.method);
        ASSERT_FALSE(tf.isEmpty());
        EXPECT_TRUE(unpack(tf).isEmpty());
        EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + tf + c.message))
            << dm->LogListText.toStdString();
        EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();
        dm->LogListText.clear();
        EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
        EXPECT_TRUE(dm->LogListText.contains(c.message)) << dm->LogListText.toStdString();
    }
    const QString good = makeArchive(dir.filePath(QStringLiteral("good.tf")), data, ZIP_EM_AES_256, TransportPassword());
    EXPECT_EQ(testsupport::readBytes(unpack(good)), data);
}

// Export and import agree on the password of the settings (the default when it is unset) and it never reaches
// the log file, not even when a file with another password is refused.
TEST_F(TransportArchiveTest, ThePasswordOfTheSettingsCarriesTheRoundTripAndNeverReachesTheLog)
{
    EXPECT_EQ(TransportPassword(), QStringLiteral("PivmelaGrundwick"));
    dm->Logging = true;
    const QString secret = QStringLiteral("Gr8-Secret_of.this+site");
    common::Quorvel_INIWrite(kSection, QStringLiteral("TransportPassword"), secret);
    ASSERT_EQ(TransportPassword(), secret);

    const int customer = addCustomer(QStringLiteral("C1"));
    addDevice(101, customer);
    gdb::execInTransaction(db(), QStringLiteral("INSERT INTO INTVAL (DEVNUM, DEVDATE) VALUES (101, '2026-03-10 12:00:00')"));
    common::GasTreeView tree;
    addDeviceNode(tree, addConsumerNode(tree, nullptr, customer), 101);
    const QString tf = ExportTransportFile(*dm, tree.getFirstNode(), QDate(2026, 3, 10), QDate(2026, 3, 10));
    ASSERT_FALSE(tf.isEmpty()) << dm->LogListText.toStdString();
    const QString copy = dir.filePath(QStringLiteral("copy.tf"));
    ASSERT_TRUE(QFile::copy(tf, copy));
    EXPECT_FALSE(UnzipTransportFile(tf, dir.filePath(QStringLiteral("default")), QStringLiteral("PivmelaGrundwick"),
                                    kTransportDbName));

    useOtherInstallation();
    ASSERT_TRUE(ImportATransportFile(*dm, tf, true, true)) << dm->LogListText.toStdString();
    EXPECT_EQ(count(QStringLiteral("INTVAL"), QStringLiteral("DEVNUM = 101")), 1);

    // Another installation with the default password cannot read it.
    ASSERT_TRUE(common::QuorvelIniDeleteKey(kSection, QStringLiteral("TransportPassword")));
    EXPECT_FALSE(ImportATransportFile(*dm, copy, true, true));
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + copy + QStringLiteral("; ") + kNotDecrypted));

    const QByteArray log = testsupport::readBytes(dm->LogFileName);
    EXPECT_TRUE(log.contains(QStringLiteral("Дешифрование транспортного файла...").toUtf8()));
    EXPECT_TRUE(log.contains(kNotDecrypted.toUtf8()));
    for (const QString &password : {secret, QStringLiteral("PivmelaGrundwick")}) {
        EXPECT_FALSE(log.contains(password.toUtf8())) << password.toStdString();
        EXPECT_FALSE(log.contains(password.toLatin1().toHex())) << password.toStdString();
        EXPECT_FALSE(dm->LogListText.contains(password)) << password.toStdString();
    }
}

}  // namespace quorvel::transfer::test
