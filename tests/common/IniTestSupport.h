#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <QCoreApplication>

#include "support/ProgramFolder.h"

#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quorvel::testing {

using testsupport::readBytes;
using testsupport::TempAppFolder;
using testsupport::writeBytes;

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
