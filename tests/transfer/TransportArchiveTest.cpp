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

#include <sys/mount.h>
#include <zip.h>

namespace quorvel::transfer::test {

namespace {

const QString kSection = QStringLiteral("Transport Parameters");
constexpr qint64 kMB = 1024 * 1024;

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

}  // namespace

class TransportArchiveTest : public TransferTest
{
protected:
    // Files left in the work folder, hidden ones (a partial write) included.
    QStringList workFolderFiles() const
    {
        return QDir(TransportWorkFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // The unpacking of the transport file through the import's own entry; empty when refused.
    QString unpack(const QString &tf)
    {
        dm->LogListText.clear();
        return DecryptTransportTFtoFDB(*dm, tf);
    }
};

// A few kB of deflated zeros that unpack to more than the bound, told truly or with a small size in the
// headers: refused before writing, or stopped at the bound; no partial file stays in either case.
TEST_F(TransportArchiveTest, AnEntryBeyondTheSizeBoundIsRefusedWhateverItsHeadersSay)
{
    common::Quorvel_INIWrite(kSection, QStringLiteral("TransportDBMaxSizeMB"), QStringLiteral("1"));
    EXPECT_EQ(TransportDBMaxSize(), kMB);
    struct Case { qint64 size; qint64 declared; bool accepted; const char *message; };
    const Case cases[] = {
        {kMB, kMB, true, nullptr},
        {kMB + 1, kMB + 1, false, "больше допустимого (1048576 байт): транспортный файл не принят"},
        {3 * kMB, 3 * kMB, false, "больше допустимого (1048576 байт): транспортный файл не принят"},
        {kMB + 1, 1000, false, "больше допустимого размера (1048576 байт): распаковка прервана"},
        {3 * kMB, 1000, false, "больше допустимого размера (1048576 байт): распаковка прервана"},
        {3 * kMB, 0, false, "больше допустимого размера (1048576 байт): распаковка прервана"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " declared " << c.declared);
        const QString tf = makeArchive(dir.filePath(QStringLiteral("bomb.tf")), QByteArray(c.size, '\0'), ZIP_EM_AES_256,
                                       TransportPassword());
        ASSERT_FALSE(tf.isEmpty());
        ASSERT_LT(QFileInfo(tf).size(), 20000);
        if (c.declared != c.size) {
            ASSERT_TRUE(declareSize(tf, quint32(c.declared)));
        }
        const QString db = unpack(tf);
        if (c.accepted) {
            EXPECT_EQ(QFileInfo(db).size(), c.size) << dm->LogListText.toStdString();
            QFile::remove(db);
        } else {
            EXPECT_TRUE(db.isEmpty());
            EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + tf +
                                                 QStringLiteral("; Файл QuorvelTransportDB.fdb в архиве")));
            EXPECT_TRUE(dm->LogListText.contains(QString::fromUtf8(c.message))) << dm->LogListText.toStdString();
        }
        EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();
    }

    // An import of such a file fails at once, its file kept.
    const QString tf = makeArchive(dir.filePath(QStringLiteral("bomb.tf")), QByteArray(3 * kMB, '\0'), ZIP_EM_AES_256,
                                   TransportPassword());
    ASSERT_TRUE(declareSize(tf, 1000));
    dm->DeleteTFAfterImport = true;
    EXPECT_FALSE(ImportATransportFile(*dm, tf, true, true));
    EXPECT_TRUE(QFile::exists(tf));
    EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();

    // A setting that is no size leaves the default of 4 GiB.
    for (const char *bad : {"много", "0", "-5"}) {
        common::Quorvel_INIWrite(kSection, QStringLiteral("TransportDBMaxSizeMB"), QString::fromUtf8(bad));
        EXPECT_EQ(TransportDBMaxSize(), 4096 * kMB) << bad;
    }
}

// The work folder on a 1 MB disk: an entry declared larger than the free space is refused before writing, one
// that lies about its size stops at the failed write; neither leaves a partial file.
TEST_F(TransportArchiveTest, TooLittleFreeSpaceOrAFullDiskLeavesNoPartialFile)
{
    SmallDisk disk(TransportWorkFolder(), kMB);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    struct Case { quint32 declared; const char *message; };
    for (const Case &c : {Case{3 * kMB, "Недостаточно места на диске для распаковки файла QuorvelTransportDB.fdb: нужно 3145728 байт, свободно"},
                          Case{1000, "Не удалось распаковать архив: No space left on device"}}) {
        SCOPED_TRACE(c.declared);
        const QString tf = makeArchive(dir.filePath(QStringLiteral("big.tf")), QByteArray(3 * kMB, '\0'), ZIP_EM_AES_256,
                                       TransportPassword());
        ASSERT_FALSE(tf.isEmpty());
        if (c.declared != 3 * kMB) {
            ASSERT_TRUE(declareSize(tf, c.declared));
        }
        EXPECT_TRUE(unpack(tf).isEmpty());
        EXPECT_TRUE(dm->LogListText.contains(QString::fromUtf8(c.message))) << dm->LogListText.toStdString();
        EXPECT_TRUE(workFolderFiles().isEmpty()) << workFolderFiles().join(u',').toStdString();
        EXPECT_GE(QStorageInfo(TransportWorkFolder()).bytesAvailable(), kMB - 64 * 1024) << "the space is given back";
    }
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
        {"wrong-password.tf", ZIP_EM_AES_256, ZIP_CM_DEFLATE, QStringLiteral("HalvenBrookmat"),
         QStringLiteral("; Не удалось открыть архив: ")},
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
    EXPECT_TRUE(dm->LogListText.contains(QStringLiteral("DecryptTransportTFtoFDB: ") + copy + QStringLiteral("; Не удалось открыть архив: ")));

    const QByteArray log = testsupport::readBytes(dm->LogFileName);
    EXPECT_TRUE(log.contains(QStringLiteral("Дешифрование транспортного файла...").toUtf8()));
    EXPECT_TRUE(log.contains(QStringLiteral("Не удалось открыть архив").toUtf8()));
    for (const QString &password : {secret, QStringLiteral("PivmelaGrundwick")}) {
        EXPECT_FALSE(log.contains(password.toUtf8())) << password.toStdString();
        EXPECT_FALSE(log.contains(password.toLatin1().toHex())) << password.toStdString();
        EXPECT_FALSE(dm->LogListText.contains(password)) << password.toStdString();
    }
}

}  // namespace quorvel::transfer::test
