// The programs that take their database from the command line, installed beside a local database and started
// offscreen with a database type or an enciphered password they cannot use: each says in a Russian box what is
// wrong and what to do, and ends with a non-zero exit code once the box is answered.

#include <gtest/gtest.h>

#include "support/InstalledProgram.h"

#include <QTest>

using namespace quorvel;

namespace {

struct BadCommandLine
{
    const char *name;
    const char *program;
    QStringList arguments;
    const char *told;  // the start of the box's text
};

void PrintTo(const BadCommandLine &c, std::ostream *os)
{
    *os << c.name;
}

const QString kType = QStringLiteral("dbtype\\Oracle");
const QString kLocal = QStringLiteral("dbtype\\LocalFB");
const QString kBrokenPassword = QStringLiteral("encword\\no-cipher!");
const char kUnknownType[] = "Неизвестный тип базы данных в командной строке: \"dbtype\\Oracle\". | Укажите dbtype\\LocalFB";
const char kBroken[] = "Зашифрованный пароль в командной строке (encword\\) повреждён. | Запустите программу заново";

const BadCommandLine kCases[] = {
    {"REP_type", "Quorvel_REP", {kType}, kUnknownType},
    {"REP_password", "Quorvel_REP", {kLocal, kBrokenPassword}, kBroken},
    {"DTT_type", "Quorvel_DTT", {kType}, kUnknownType},
    {"DTT_password", "Quorvel_DTT", {kLocal, kBrokenPassword}, kBroken},
    {"DTA_type", "Quorvel_DTA", {kType}, kUnknownType},
    {"DTA_password", "Quorvel_DTA", {kLocal, kBrokenPassword}, kBroken},
    {"TRF_type", "Quorvel_TRF", {kType, QStringLiteral("encword\\"), QStringLiteral("action\\Export")}, kUnknownType},
    {"TRF_password", "Quorvel_TRF", {kLocal, kBrokenPassword, QStringLiteral("action\\Export")}, kBroken},
};

std::string nameOf(const ::testing::TestParamInfo<BadCommandLine> &info)
{
    return info.param.name;
}

class ProgramCommandLine : public ::testing::TestWithParam<BadCommandLine>
{};

}  // namespace

TEST_P(ProgramCommandLine, UnusableOneIsToldAndEndsWithAnErrorCode)
{
    const BadCommandLine &c = GetParam();
    testsupport::InstalledProgram installed;
    installed.install(c.program);
    if (HasFatalFailure())
        return;
    testsupport::ProgramRun run(installed, c.arguments, {QStringLiteral("box ok")});
    ASSERT_TRUE(run.started);
    const bool ended = run.process.waitForFinished(testsupport::kProgramStartMs);
    if (!ended) {
        run.process.kill();
        run.process.waitForFinished(10000);
    }
    const QStringList steps = testsupport::stepsBegun(run.stepsLog);
    ASSERT_TRUE(ended) << "still running; steps: " << steps.join(u',').toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(run.process.exitCode(), 0);
    const QString box = steps.filter(QStringLiteral("text ")).value(0);
    EXPECT_TRUE(box.startsWith(QStringLiteral("text ") + QString::fromUtf8(c.told)))
        << box.toStdString() << "\n" << run.process.readAll().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, ::testing::ValuesIn(kCases), nameOf);
