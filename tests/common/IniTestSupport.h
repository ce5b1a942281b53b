#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoreApplication>

#include "platform/AppFolder.h"

#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quorvel::testing {

// A fresh, empty program folder for the lifetime of the object (Quorvel.ini is looked for there).
struct TempAppFolder
{
    QTemporaryDir dir;
    platform::ScopedAppFolderOverride folder{dir.path()};
    QString ini() const { return dir.filePath("Quorvel.ini"); }
};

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

// Starts this test executable again running only the (disabled) test `test`, with extra environment.
inline QProcess *startTestChild(const QString &test, const QStringList &environment, QObject *parent = nullptr)
{
    auto *p = new QProcess(parent);
    QStringList env = QProcess::systemEnvironment();
    env += environment;
    p->setEnvironment(env);
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments({QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
    p->start();
    return p;
}

}  // namespace quorvel::testing
