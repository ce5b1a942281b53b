// The channel list of a PC whose COM ports are pty pairs mapped through Quorvel.ini.

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/Topology.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/QuorvelIni.h"
#include "pty/PtyPair.h"
#include "ManagerTestSupport.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace quorvel::acquisition;
using quorvel::common::Quorvel_INIWrite;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::logText;
using quorvel::testsupport::startChild;

namespace {

// A channel template of this PC, one row per {ID, COM port, type, device, port settings}.
QStringList makeTemplate(const QList<QStringList> &rows)
{
    // The field row and the caption row come first, so the channel rows passed in begin at index 2
    // of the template.
    QStringList t{kChannelTemplateFields, kChannelTemplateCaptions};
    // The ID fills both the first field and the K field: {"20", "1", "безмодемный", "EK270 №1",
    // "9600,N,8,1"} begins "20|1|K20|безмодемный|EK270 №1|". The five values go in by one arg()
    // call, so a percent sign inside a value is not taken for a placeholder.
    for (const QStringList &r : rows)
        t << QString("%1|%2|K%1|%3|%4||3|Оператор|%5|PC|10.0.0.12|46000|").arg(r[0], r[1], r[2], r[3], r[4]);
    return t;
}

// Returns the first record whose port name matches exactly, or null. The pointer is borrowed from
// the list and must not be used after the list is cleared or merged again.
const TConnectRecordIS *find(const TChannelList &list, const QString &com)
{
    for (const auto &r : list)
        if (r->mst_COM == com)
            return r.get();
    return nullptr;
}

// Each test gets its own settings folder and ports: COM1 to COM3 lead to open pty pairs, COM7 to a
// path that does not exist. A test adds the rest of the picture through its template and through
// holdInChild().
class ChannelList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ptys[i].open());
            Quorvel_INIWrite("ComPorts", QString("COM%1").arg(i + 1), ptys[i].slavePath());
        }
        // Configured but impossible to open; a template row for COM7 therefore describes a channel
        // this PC does not have.
        Quorvel_INIWrite("ComPorts", "COM7", program.dir.filePath("no-such-tty"));
    }

    // Holds a port the way the serial driver does, in another process, until the test ends.
    void holdInChild(const QString &path)
    {
        // The child is this test program again, running only the disabled PortHolder test; the
        // path reaches it through the environment.
        holder = startChild("PortHolder.DISABLED_Hold", {"QUORVEL_TEST_HOLD=" + path});
        QByteArray out;
        // Output can arrive in pieces, so it is collected until the word is complete. A child that
        // ends early or stays silent for 30 seconds stops the loop, and the check below then fails
        // with whatever it printed.
        while (!out.contains("HELD") && holder->waitForReadyRead(30000))
            out += holder->readAllStandardOutput();
        ASSERT_TRUE(out.contains("HELD")) << out.toStdString();
    }
    void TearDown() override
    {
        // Closing the child's input is its signal to end: its read() returns 0 and it closes the
        // port. Waiting here keeps the pty pairs alive until the child has let go of them. Tests
        // that hold nothing leave the pointer null.
        if (holder) {
            holder->closeWriteChannel();
            holder->waitForFinished(30000);
        }
    }

    // One verification: scan, template merge, status merge, check; returns the free-channel list.
    QStringList verify(TConnectManager &m, const QStringList &templ, const TConnectManager::TakeRecheck &recheck = {})
    {
        // The order matters: the scan fills FStringListCOM, which LoadListCOM_Result reads after
        // the template rows are in FListCOM_Result. Both lists live in the manager, so a second
        // call on the same manager continues from the records of the first.
        m.BeforeListScanCOMPorts_OneCOMPortReg(m.FStringListCOM, recheck);
        m.LoadGFGListCOM_Result(m.FListCOM_Result, templ);
        const QStringList free = m.LoadListCOM_Result(m.FListCOM_Result, m.FStringListCOM);
        m.CheckConnect(m.FListCOM_Result);
        return free;
    }

    // Declared first so that the folder exists before SetUp writes settings and is destroyed last,
    // after the child process object and the pty pairs.
    TempAppFolder program;
    quorvel::tools::PtyPair ptys[3];
    std::unique_ptr<QProcess> holder;
};

}  // namespace

// Child: opens and locks the port as a reader does, says HELD and keeps it until its input closes.
TEST(PortHolder, DISABLED_Hold)
{
    const QByteArray path = qgetenv("QUORVEL_TEST_HOLD");
    // O_NONBLOCK keeps open() from waiting for a carrier, and O_NOCTTY keeps the pty from becoming
    // the child's controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open descriptor and lasts until it is closed; LOCK_NB makes a port
    // already locked fail at once instead of hanging the child.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::ioctl(fd, TIOCEXCL);
    std::printf("HELD\n");
    // Output to a pipe is buffered in blocks, so without the flush the parent would wait for HELD
    // until its timeout.
    std::fflush(stdout);
    char c;
    // Blocks while the parent keeps the pipe open; end of input or a read error ends the loop.
    while (::read(0, &c, 1) > 0) {
    }
    ::close(fd);
}

TEST_F(ChannelList, StatesOfPresentHeldUnconfiguredAndAbsentPorts)
{
    // The port must be held before the first verification, as the scan decides there whether COM2
    // can be had.
    holdInChild(ptys[1].slavePath());
    TConnectManager m;
    // Makes one placeholder per port number, COM1 to COM256, for the template and the scan to
    // fill.
    TConnectManager::CreateListCOM_Result(256, m.FListCOM_Result);
    ASSERT_EQ(m.FListCOM_Result.size(), 256u);
    EXPECT_EQ(m.FListCOM_Result.back()->mst_COM, "COM256");

    // COM1 twice (the later row wins); COM7 left at the schema's capitalised default type.
    const QStringList templ = makeTemplate({{"20", "1", "безмодемный", "EK270 №1", "9600,N,8,1"},
                                            {"21", "1", "безмодемный", "EK270 №2", "19200,N,8,1"},
                                            {"22", "2", "модемный", "EK260 №3", "19200,N,8,1"},
                                            {"27", "7", "Модемный", "EK260 №7", "19200,N,8,1"}});
    // Only COM1 is both configured and available. ID 21 and 19200 in the entry come from the
    // second COM1 row, not from row 20.
    const QStringList free = verify(m, templ);
    EXPECT_EQ(free, QStringList{"безмодемный|21|COM1|19200,N,8,1|3|"});

    // The four states cover the combinations of template and PC: COM1 is in both and available,
    // COM2 in both but held, COM3 only in the PC, COM7 only in the template.
    const struct
    {
        const char *com;
        const char *state;
        const char *text;
    } cases[] = {{"COM1", "0", "Канал свободен"},
                 {"COM2", "1", "Канал занят"},
                 {"COM3", "2", "Канал отсутствует в БД"},
                 {"COM7", "3", "Канал отсутствует в ПК"}};
    for (const auto &c : cases) {
        const TConnectRecordIS *r = find(m.FListCOM_Result, c.com);
        ASSERT_NE(r, nullptr) << c.com;
        EXPECT_EQ(r->mst_StatusSched, c.state) << c.com;
        EXPECT_EQ(ChStatDecoder(r->mst_StatusSched), c.text) << c.com;
    }
    EXPECT_EQ(find(m.FListCOM_Result, "COM1")->mst_Device, "EK270 №2");
    EXPECT_EQ(find(m.FListCOM_Result, "COM2")->mst_Status, "5");
    EXPECT_EQ(find(m.FListCOM_Result, "COM200"), nullptr);  // untouched placeholders leave the list

    // A port reserved for a reader of this manager is not opened and counts as held.
    m.ReservePortForReader("COM1");
    // The first pass dropped the unused placeholders, so the list is built anew to give this pass
    // the same start.
    TConnectManager::ClearListCOM_Result(m.FListCOM_Result);
    TConnectManager::CreateListCOM_Result(256, m.FListCOM_Result);
    // COM1 was the only free channel, so reserving it leaves nothing to offer, and its state
    // becomes the one COM2 has through another process.
    EXPECT_TRUE(verify(m, templ).isEmpty());
    EXPECT_EQ(find(m.FListCOM_Result, "COM1")->mst_StatusSched, "1");
    m.ReleasePortOfReader("COM1");
    // After the release COM1 is offered again, this time without rebuilding the list first.
    EXPECT_EQ(verify(m, templ).size(), 1);
}

TEST_F(ChannelList, TcpIpRecordsAreRenewedByTheirOwnDevice)
{
    TConnectManager m;
    // Stands in for the socket status query: port 5001 answers as busy, every other port as free.
    m.GetStatusChanSocket = [](const QString &, const QString &port, const QString &) {
        return QString(port == "5001" ? "1" : "0");
    };
    // Both rows share one address, and the first device name is the beginning of the second. A
    // match by address or by part of the name would mix the two records up. The type is accepted
    // in either case.
    const QStringList templ = makeTemplate({{"31", "5000", "TCP/IP", "EK270 №1", "10.1.1.1"},
                                            {"32", "5001", "tcp/ip", "EK270 №12", "10.1.1.1"}});
    // Each pass merges the same template into the surviving records and then adds the record's own
    // ID to its counter. A record made anew would lose its earlier sum, and an exchanged one would
    // collect the other's ID; kept apart, they reach 3 * 31 = 93 and 3 * 32 = 96.
    for (int pass = 0; pass < 3; ++pass) {
        const QStringList free = verify(m, templ);
        EXPECT_EQ(free, QStringList{"TCP/IP|31|IPport:5000|10.1.1.1|3|"});
        for (auto &r : m.FListCOM_Result)
            r->dwo_CounterNumberOfStarts += r->mst_ID.toInt();
    }
    // Repeated merging adds no copies, and the scanned COM ports add no records here because no
    // placeholders were created for them.
    ASSERT_EQ(m.FListCOM_Result.size(), 2u);
    EXPECT_EQ(find(m.FListCOM_Result, "IPport:5000")->dwo_CounterNumberOfStarts, 3 * 31);
    EXPECT_EQ(find(m.FListCOM_Result, "IPport:5001")->dwo_CounterNumberOfStarts, 3 * 32);
    EXPECT_EQ(find(m.FListCOM_Result, "IPport:5001")->mst_StatusSched, "1");
}

TEST_F(ChannelList, DebugLinesOnlyWithTheSwitch)
{
    TStructuredLog log;
    TConnectManager quiet(&log, false);
    verify(quiet, makeTemplate({}));
    EXPECT_EQ(logText(program), "");

    TConnectManager loud(&log, true);
    // Both managers write to the same log, which was still empty after the quiet one, so the lines
    // found below come from this run.
    verify(loud, makeTemplate({}));
    const QString text = logText(program);
    for (const char *line : {"Сканирование COM портов системы и определение статуса... ",
                             "Завершение сканирования COM портов системы и определения статуса. ",
                             "В результирующий список добавлены COM порты. ", "Проверены статусы соединений. "})
        EXPECT_TRUE(text.contains(line)) << line;
}

TEST(PortNames, Normalised)
{
    // The digits after COM are kept up to the first other character and at most three of them, so
    // COM1234 becomes COM123. A device path prefix is dropped; a name without COM or without
    // digits gives an empty string.
    const struct
    {
        const char *name;
        const char *normal;
    } cases[] = {{"COM3:", "COM3"}, {"COM12", "COM12"}, {"COM1234", "COM123"}, {"COM256", "COM256"},
                 {"\\\\.\\COM5", "COM5"}, {"COM", ""},   {"LPT1:", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeCOMPortName(c.name), c.normal) << c.name;
}

// Child: reads the settings and takes the lock file of the program folder given.
TEST(LockFile, DISABLED_Start)
{
    quorvel::platform::ScopedAppFolderOverride folder(qEnvironmentVariable("QUORVEL_TEST_APPFOLDER"));
    TStructuredLog log;
    // When another process holds the lock, this call ends the process itself, so STARTED is
    // printed only by a start that got the lock.
    const TManagerStartSettings s = LoadIniAndLockFile(quorvel::common::QuorvelIniFile(), log);
    std::printf("STARTED debug=%d arc=%s\n", int(s.debugLog), s.arcDir.toUtf8().constData());
    std::fflush(stdout);
}

TEST(LockFile, SecondManagerOfAFolderEndsAtTheLock)
{
    TempAppFolder program;
    const QStringList env{"QUORVEL_TEST_APPFOLDER=" + program.dir.path()};
    const struct
    {
        const char *value;  // nullptr: key missing
        bool debug;
    } cases[] = {{nullptr, false}, {"0", false}, {"x", false}, {"1", true}, {"2", true}};
    // The folder is shared by all cases and a written key stays, so the case without the key has
    // to come first. A value that is not a number counts as off, and 2 switches the log on just as
    // 1 does.
    for (const auto &c : cases) {
        if (c.value)
            Quorvel_INIWrite("PARAM", "DebugLogCMS", c.value);
        auto child = startChild("LockFile.DISABLED_Start", env);
        // The child must have ended, and its lock with it, before the next case starts one in the
        // same folder.
        ASSERT_TRUE(child->waitForFinished(60000));
        const QString out = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_TRUE(out.contains(QString("STARTED debug=%1 arc=%2ARC/").arg(int(c.debug)).arg(program.dir.path() + "/")))
            << out.toStdString();
        EXPECT_EQ(child->exitCode(), 0);
    }

    // This process holds the lock now: a second start from the folder ends with a non-zero code.
    TStructuredLog log;
    // The returned settings are dropped, yet the lock stays with this process, as the refused
    // child below shows.
    LoadIniAndLockFile(quorvel::common::QuorvelIniFile(), log);
    auto second = startChild("LockFile.DISABLED_Start", env);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_FALSE(second->readAllStandardOutput().contains("STARTED"));
    // A refused start leaves through an ordinary exit with its own code, not through a crash.
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), kLockFileHeldExitCode);
    EXPECT_TRUE(logText(program).contains(kLockFileHeldText));
}
