// Helpers of the communication-manager tests.
#pragma once

#include "support/ProgramFolder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QString>

#include <memory>

namespace quorvel::testsupport {

// Every log file under the program folder, concatenated.
inline QString logText(const TempAppFolder &program)
{
    QString all;
    QDirIterator it(program.dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += QString::fromUtf8(readBytes(it.next()));
    return all;
}

// Runs a disabled test of this executable in a child process with extra environment.
inline std::unique_ptr<QProcess> startChild(const QString &test, const QStringList &environment)
{
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(QProcess::systemEnvironment() + environment);
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments({"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"});
    p->start();
    return p;
}

}  // namespace quorvel::testsupport
