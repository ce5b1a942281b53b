// The programs that take their database from the command line, installed beside a local database and started
// offscreen with a database type or an enciphered password they cannot use: each says in a Russian box what is
// wrong and what to do, and ends with a non-zero exit code once the box is answered. A settings value they
// refuse is told in a box too.

#include <gtest/gtest.h>

#include "support/InstalledProgram.h"

#include <QRegularExpression>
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

// Runs the installed program until it ends, answering `boxes` message boxes; the texts of the boxes answered.
QStringList boxesOfRun(const testsupport::InstalledProgram &installed, const QStringList &arguments, int boxes,
                       int &exitCode)
{
    testsupport::ProgramRun run(installed, arguments, QStringList(boxes, QStringLiteral("box ok")));
    EXPECT_TRUE(run.started);
    const bool ended = run.process.waitForFinished(testsupport::kProgramStartMs);
    if (!ended) {
        run.process.kill();
        run.process.waitForFinished(10000);
    }
    const QStringList steps = testsupport::stepsBegun(run.stepsLog);
    EXPECT_TRUE(ended) << "still running; steps: " << steps.join(u',').toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    exitCode = run.process.exitCode();
    QStringList texts;
    for (const QString &step : steps)
        if (step.startsWith(QStringLiteral("text ")))
            texts << step.mid(5);
    return texts;
}

}  // namespace

TEST_P(ProgramCommandLine, UnusableOneIsToldAndEndsWithAnErrorCode)
{
    const BadCommandLine &c = GetParam();
    testsupport::InstalledProgram installed;
    installed.install(c.program);
    if (HasFatalFailure())
        return;
    int exitCode = 0;
    const QString box = boxesOfRun(installed, c.arguments, 1, exitCode).value(0);
    EXPECT_NE(exitCode, 0);
    EXPECT_TRUE(box.startsWith(QString::fromUtf8(c.told))) << box.toStdString();
}

// The transfer program with a command line it does not know says what its start without arguments says and ends
// with the same exit code: an unknown argument, an unknown action, an argument out of its place, one too many.
TEST(TransferProgramCommandLine, UnknownArgumentsAreToldAsTheBareStart)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_TRF");
    if (HasFatalFailure())
        return;
    const QString bare = QStringLiteral("КВОРВЕЛ-Перенос данных - ошибка: неправильно указаны параметры!");
    const QString action = QStringLiteral("action\\Export");
    const QStringList cases[] = {
        {},
        {QStringLiteral("--help")},
        {kLocal, QStringLiteral("encword\\"), QStringLiteral("action\\Exports")},
        {kLocal, action},
        {kLocal, QStringLiteral("encword\\"), action, QStringLiteral("extra")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        int exitCode = 0;
        EXPECT_EQ(boxesOfRun(installed, arguments, 1, exitCode), QStringList{bare});
        EXPECT_EQ(exitCode, 1);
    }
}

// An over-long LocalDatabase is refused: the box names the value, then the program goes on without it.
TEST(ProgramSettings, RefusedLocalDatabaseIsToldInABox)
{
    testsupport::InstalledProgram installed;
    installed.install("Quorvel_REP");
    if (HasFatalFailure())
        return;
    const QString ini = installed.bin() + QStringLiteral("/Quorvel.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QRegularExpression(QStringLiteral("(?m)^LocalDatabase=.*$")),
                 QStringLiteral("LocalDatabase=") + QString(40000, u'x'));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    int exitCode = 0;
    const QStringList boxes = boxesOfRun(installed, {QStringLiteral("dbtype\\LocalFB")}, 3, exitCode);
    EXPECT_NE(exitCode, 0);
    EXPECT_EQ(boxes.value(0), QStringLiteral("Файл настроек ") + ini
                                  + QStringLiteral(": значение [DatabaseConnection] LocalDatabase длиннее 32768 "
                                                   "символов и не используется. | Исправьте его в файле настроек."))
        << boxes.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, ::testing::ValuesIn(kCases), nameOf);
