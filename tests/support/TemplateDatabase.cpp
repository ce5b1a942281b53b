/*
 * Gives each database test its own file without building the schema each time. The first process
 * of a test program to need a template builds it beside the program under a file lock; later ones
 * find it by a name that carries a hash of its inputs. Within a process the outcome, path or
 * error, is kept in a static. The fixtures' SetUp copies the template into a temporary folder and
 * opens it, and TearDown closes it before the folder goes.
 */
#include "support/TemplateDatabase.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QSqlError>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/FirebirdUtils.h"
#include "dbupgrade/SchemaScripts.h"
#include "platform/FirebirdEnvironment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::testsupport {

namespace {

// The outcome of one build: path counts only while error is empty, since it is set before later
// steps that can fail.
struct Template {
    QString path;
    QString error;
};

// A key of what the template is made of: the schema scripts and this test program (the code that runs them).
QString templateKey()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString &name : dbupgrade::schemaScriptNames()) {
        hash.addData(name.toUtf8());
        hash.addData(dbupgrade::schemaScriptText(name).toUtf8());
    }
    // Size and modification time stand in for the program's contents, so a relinked program gets a
    // new template even with unchanged scripts.
    const QFileInfo program(platform::executablePath());
    hash.addData(QByteArray::number(program.size()));
    hash.addData(QByteArray::number(program.lastModified().toMSecsSinceEpoch()));
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// Building a template runs the whole table phase (seconds), and every test is a process of its own: the
// processes of one test program share one template file beside the program, built by the first under a lock.
void buildShared(Template &t, bool emptyTransport = false)
{
    const QFileInfo program(platform::executablePath());
    QDir dir(program.absolutePath() + QStringLiteral("/test-templates"));
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error("Cannot create " + dir.path().toStdString());
    const QString stem = (emptyTransport ? QStringLiteral("empty-") : QString()) + program.fileName() + u'-';
    t.path = dir.filePath(stem + templateKey() + QStringLiteral(".fdb"));
    const QByteArray lockName = QFile::encodeName(dir.filePath(stem + QStringLiteral("lock")));
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise hold
    // the lock after it is closed here.
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        throw std::runtime_error("Cannot lock the test template folder");
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // Looked up only under the lock: a process that waited for it finds the file the first one
    // finished.
    if (QFileInfo::exists(t.path))
        return;
    // Names with another key are leftovers of earlier builds. The lock file has no .fdb ending and
    // no leading dot, so it stays.
    for (const QString &old : dir.entryList({stem + QStringLiteral("*.fdb"), QStringLiteral(".") + stem + u'*'},
                                            QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(old));
    if (!emptyTransport) {
        dbupgrade::createQuorvelDatabase(t.path);
        return;
    }
    // Built in a work folder and renamed at the end, so the shared name appears only once this
    // template is complete.
    const QString work = dir.filePath(QStringLiteral(".") + stem + QStringLiteral("build"));
    QDir(work).removeRecursively();
    const QString made = dbupgrade::createEmptyTransportTemplate(work);
    if (!QFile::rename(made, t.path))
        throw std::runtime_error("Cannot keep the empty transport template");
    QDir(work).removeRecursively();
}

Template &theTemplate()
{
    static Template t;
    static std::once_flag once;
    std::call_once(once, [] {
        // The exception is caught inside the lambda because call_once would otherwise run the
        // build again for the next caller; this way a failure is kept and every caller gets the
        // same message.
        try {
            buildShared(t);
        } catch (const std::exception &e) {
            t.error = QString::fromStdString(e.what());
        }
    });
    return t;
}

}  // namespace

QString templateDatabasePath()
{
    Template &t = theTemplate();
    if (!t.error.isEmpty())
        throw std::runtime_error("Template database: " + t.error.toStdString());
    return t.path;
}

void makeEmptyTransportTemplate(const QString &localDatabaseFolder)
{
    static Template t;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            buildShared(t, true);
        } catch (const std::exception &e) {
            t.error = QString::fromStdString(e.what());
        }
    });
    if (!t.error.isEmpty())
        throw std::runtime_error("Empty transport template: " + t.error.toStdString());
    const QString path = dbupgrade::emptyTransportTemplatePath(localDatabaseFolder);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(path);
    if (!QFile::copy(t.path, path))
        throw std::runtime_error("Cannot copy the empty transport template to " + path.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

void copyTemplateDatabase(const QString &path)
{
    const QString source = templateDatabasePath();
    if (!QFile::copy(source, path))
        throw std::runtime_error("Cannot copy the template database to " + path.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

void DatabaseTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(m_path));
    static QAtomicInt counter;
    m_connection = QStringLiteral("quorvel-test-db-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connection);
    db.setDatabaseName(m_path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(QStringLiteral("masterkey"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
}

void DatabaseTest::TearDown()
{
    // Empty when SetUp stopped before naming the connection.
    if (m_connection.isEmpty())
        return;
    {
        // The handle must be gone before removeDatabase, which warns about a connection still in
        // use; hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase DatabaseTest::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

void FirebirdDatabaseTest::SetUp()
{
    DatabaseTest::SetUp();
    // An ASSERT in the base SetUp returns only from that method, so its failure has to be asked
    // for here.
    if (!HasFatalFailure())
        ASSERT_TRUE(common::OpenInterbaseDatabase(fb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
}

void FirebirdDatabaseTest::TearDown()
{
    fb.close();
    DatabaseTest::TearDown();
}

}  // namespace quorvel::testsupport
