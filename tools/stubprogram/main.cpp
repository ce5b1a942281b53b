// stubprogram [arguments...]
// Appends one JSON line to the file named by QUORVEL_STUB_RECORD: {"program": <own file name>,
// "args": [...], "cwd": <working folder>, "env": {<each variable named in QUORVEL_STUB_ENV (comma
// separated) that is set>}}.
// With QUORVEL_STUB_SET_VERSION and an argument "srcfdb\<database>", first writes that version into
// VERSIES.VERSNUM of the database, opened with the login of the Quorvel.ini beside the stub.
// Exits with QUORVEL_STUB_EXIT (default 0); 3 when recording or the action failed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "common/FirebirdUtils.h"
#include "platform/FirebirdEnvironment.h"

using namespace quorvel::common;

// Sanitizer options as in the tests (leaks inside the Firebird client are suppressed there).
extern "C" const char *__asan_default_options()
{
    return QUORVEL_ASAN_OPTIONS;
}
extern "C" const char *__lsan_default_options()
{
    return QUORVEL_LSAN_OPTIONS;
}

namespace {

void setVersion(const QStringList &args, const QString &version)
{
    for (const QString &arg : args) {
        if (!arg.startsWith(QStringLiteral("srcfdb\\")))
            continue;
        FirebirdDatabase db;
        if (!OpenQuorvelInterbaseDatabase(db, arg.mid(7)))
            throw std::runtime_error("cannot open the database");
        ExecIBQueryInTransaction(db, QStringLiteral("update VERSIES set VERSNUM = :p1"), version);
        db.close();
    }
}

bool record(const QString &file, const QStringList &args)
{
    QJsonObject env;
    for (const QString &name : qEnvironmentVariable("QUORVEL_STUB_ENV").split(u',', Qt::SkipEmptyParts))
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            env.insert(name, qEnvironmentVariable(name.toLocal8Bit().constData()));
    const QJsonObject line{{"program", QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
                           {"args", QJsonArray::fromStringList(args)},
                           {"cwd", QDir::currentPath()},
                           {"env", env}};
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n') > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    quorvel::platform::prepareFirebirdEnvironment(quorvel::platform::executableFolder());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (qEnvironmentVariableIsSet("QUORVEL_STUB_SET_VERSION"))
            setVersion(args, qEnvironmentVariable("QUORVEL_STUB_SET_VERSION"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "stubprogram: %s\n", e.what());
        return 3;
    }
    const QString file = qEnvironmentVariable("QUORVEL_STUB_RECORD");
    if (!file.isEmpty() && !record(file, args))
        return 3;
    return qEnvironmentVariableIntValue("QUORVEL_STUB_EXIT");
}
