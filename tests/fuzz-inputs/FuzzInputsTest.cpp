// The inputs kept under tests/fuzz/inputs/<target>/ (the faults fuzzing and reading the code found, and
// the findings of later runs) through the entries of their fuzz targets in the ordinary build: each input in
// a process of its own (fuzz_replay), which must end within a generous bound, with code 0 (no crash, no
// sanitizer report, no fault the entry checks for). One test per target.
#include "support/TemplateDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

namespace {

// A hang (the faults kept here looped for ever) is told from a slow machine by a wide margin. The inputs of
// the readers that once grew quadratically (TXT empty lines, LIS-100 keys, the AGR head) are large enough that
// such growth would take several times this bound, while the linear readers end in seconds.
constexpr int kBoundMs = 120000;

const QString kInputs = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/fuzz/inputs");

std::vector<std::string> targets()
{
    std::vector<std::string> out;
    for (const QString &name : QDir(kInputs).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out.push_back(name.toStdString());
    return out;
}

class FuzzInputs : public testing::TestWithParam<std::string>
{
};

}  // namespace

TEST_P(FuzzInputs, EveryKeptInputEndsWithinItsBound)
{
    const QString target = QString::fromStdString(GetParam());
    const QDir dir(kInputs + u'/' + target);
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    const QString database = quorvel::testsupport::templateDatabasePath();
    for (const QString &name : names) {
        const QString input = dir.filePath(name);
        SCOPED_TRACE(name.toStdString());
        QProcess replay;
        replay.setProcessChannelMode(QProcess::MergedChannels);
        replay.start(QStringLiteral(QUORVEL_BIN_DIR "/fuzz_replay"), {QStringLiteral("--database"), database, target, input});
        ASSERT_TRUE(replay.waitForStarted()) << replay.errorString().toStdString();
        const bool ended = replay.waitForFinished(kBoundMs);
        if (!ended) {
            replay.kill();
            replay.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(replay.readAll());
        EXPECT_TRUE(ended) << "still running after " << kBoundMs / 1000 << " s";
        EXPECT_EQ(replay.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(replay.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("done ") + input)) << output.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(targets()),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });
