#include "support/TemplateDatabase.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlError>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "dbupgrade/SchemaScripts.h"

namespace quorvel::testsupport {

namespace {

struct Template {
    QTemporaryDir dir{QDir::temp().filePath(QStringLiteral("quorvel-test-template-XXXXXX"))};
    QString path;
    QString error;
};

Template &theTemplate()
{
    static Template t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.path = t.dir.filePath(QStringLiteral("template.fdb"));
        try {
            dbupgrade::createQuorvelDatabase(t.path);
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
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase DatabaseTest::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

}  // namespace quorvel::testsupport
