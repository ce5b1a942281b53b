/*
 * Runs the commands that start the companion programs, open the help manuals and compress the
 * local database, and checks their effects from outside. A command that starts a program finds a
 * copy of the stub under that program's name in the application folder; the stub adds a JSON line
 * to a record file, which the tests read back. Hints, opened documents and time pass through hooks
 * that the fixture replaces, while message boxes are answered by a modal driver scripted before
 * the command runs. Stubs must be copied and settings written before the command that looks for
 * them.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/Lis200ProgramActions.h"
#include "analysis/gui/RiriziFrame.h"
#include "comm/Clock.h"
#include "common/ConnectParams.h"
#include "common/DbConnect.h"
#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/QuorvelIni.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/RiriziDatabase.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;

namespace {

// Clock time moves only when the test or a pause moves it.
class TestClock : public comm::Clock {
public:
    qint64 now = 100000;
    qint64 nowMs() const override { return now; }
    void wait(qint64 ms) override
    {
        // The pause costs no real time: the clock jumps by the full amount, and pending events are
        // handled so that the window stays alive as it would during a real pause.
        now += ms;
        QApplication::processEvents();
    }
};

// The analysis window on a template copy with a customer and an EK280 read from "C:\Data\dev123.old.ini";
// the started programs are stubs recording their arguments and environment.
class ProgramActions : public testsupport::AnalysisWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isValid());
        // The bus folder goes into the environment before any child process starts, because a
        // process takes over its parent's environment at that moment.
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(bus.path()));
        prepareDatabase();
        execute({"INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Газпотребитель', 'customer')",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM, INIFILE) VALUES "
                 "(12345678, 1, 'EK280', 10, 'C:\\Data\\dev123.old.ini')"});
        record = app.dir.filePath(QStringLiteral("record.jsonl"));
        qputenv("QUORVEL_STUB_RECORD", QFile::encodeName(record));
        // Names the variable that the stubs copy into the "env" object of their record.
        qputenv("QUORVEL_STUB_ENV", "QUORVEL_ENCWORD");
    }
    void TearDown() override
    {
        // The window goes down first. Closing the write channel then gives the bus peers an end of
        // input, and each gets up to 5 s to leave. The variables belong to the whole test process,
        // so without the last step they would carry over into the next test.
        AnalysisWindowFixture::TearDown();
        for (auto &p : peers) {
            p->closeWriteChannel();
            p->waitForFinished(5000);
        }
        for (const char *v : {"QUORVEL_STUB_RECORD", "QUORVEL_STUB_ENV", "QUORVEL_BUS_DIR"})
            qunsetenv(v);
    }
    void open()
    {
        // The MMS and Modbus databases stay unreachable.
        makeForm(true);
        // The hooks are replaced before connecting, so anything the connection triggers already
        // uses the test's clock and lists.
        actions = InstallLis200ProgramActions(*form);
        actions->clock = &clock;
        actions->showHint = [this](const QString &text) { hints << text; };
        actions->openDocument = [this](const QString &path) { documents << path; };
        form->ConnectToDatabase(common::kStorageLocalFB, false);
    }
    void stub(const QString &program)
    {
        // QFile::copy does not overwrite, so installing the same program twice in one test fails
        // here.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), app.dir.filePath(program)));
    }
    // The records of the started stubs once `count` have arrived.
    QList<QJsonObject> records(int count)
    {
        QList<QJsonObject> result;
        // Counting line ends keeps a half-written record from being taken for a finished one.
        // After 10 s the wait gives up and the list is simply shorter, so callers check its size
        // before indexing.
        QTest::qWaitFor([&] { return testsupport::readBytes(record).count('\n') >= count; }, 10000);
        for (const QByteArray &line : testsupport::readBytes(record).split('\n'))
            if (!line.isEmpty())
                result << QJsonDocument::fromJson(line).object();
        return result;
    }
    static QStringList args(const QJsonObject &o)
    {
        QStringList list;
        for (const QJsonValue &v : o.value("args").toArray())
            list << v.toString();
        return list;
    }
    TreeItem *node(const QString &text)
    {
        // The first node containing the text wins, so the text has to be distinctive. Without a
        // match the result is null, which selectNode turns into a failure.
        for (TreeItem *n : form->tree().allNodes())
            if (n->text().contains(text))
                return n;
        return nullptr;
    }
    void selectNode(TreeItem *n)
    {
        ASSERT_NE(n, nullptr);
        // The tree's selection is set first because the handler, called directly here, reacts to a
        // selection that has already changed.
        form->tree().setSelected(n);
        form->tvTreeViewHeaderChange(n);
    }
    // A program registered on the bus under a window caption.
    void busWindow(const QString &caption)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(QUORVEL_BIN_DIR "/buspeer"), {"listen", "TfrmPeer", caption});
        ASSERT_TRUE(p->waitForStarted(10000));
        // The peer's first line, starting with "id ", is the sign that it is listening. Without
        // this wait a command could look at the bus too early and miss the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->canReadLine() || p->waitForReadyRead(100); }, 10000));
        ASSERT_TRUE(p->readLine().startsWith("id "));
        // The process object has to be kept: destroying a QProcess kills its process, and the
        // caption would vanish from the bus.
        peers.push_back(std::move(p));
    }
    qint64 customerRows()
    {
        // A connection of its own sees the committed rows, whatever the window's connection is
        // doing. It is local to the call so that it does not stay behind as another attachment
        // when compression starts.
        common::FirebirdDatabase db;
        EXPECT_TRUE(common::OpenInterbaseDatabase(db, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        return common::GetQueryAloneFieldValue(db, QStringLiteral("SELECT COUNT(*) FROM CUST"), {}, 0).toLongLong();
    }

    QTemporaryDir bus;
    QString record;
    TLis200ProgramActions *actions = nullptr;
    TestClock clock;
    QStringList hints, documents;
    std::vector<std::unique_ptr<QProcess>> peers;
};

}  // namespace

TEST(ReaderParameter, IniFileNameUpToItsFirstDot)
{
    // The folder is cut at either kind of separator and the first dot ends the name:
    // "C:\Data\dev123.old.ini" loses "C:\Data\" and ".old.ini" and leaves "dev123". Without a dot
    // there is no parameter, so "dev5" gives an empty string just as an empty path does.
    const std::pair<QString, QString> cases[] = {{"C:\\Data\\dev123.old.ini", "dev123"},
                                                 {"/var/lib/quorvel/dev77.ini", "dev77"},
                                                 {"dev5", ""},
                                                 {"", ""}};
    for (const auto &[file, parameter] : cases)
        EXPECT_EQ(ReaderParameterOfIniFile(file), parameter) << file.toStdString();
}

// Seven clicks at set times give three starts, at 100000, 116000 and 124000. An ignored click
// begins a rest of 5 s counted from itself, and a click within the rest renews it: 106000 lies
// before 107000, so the rest moves on to 111000. The last click starts the program because the
// rest begun at 117000 ended at 122000.
TEST_F(ProgramActions, ReaderClickGuardAndItsParameter)
{
    stub("Quorvel_RDM");
    open();
    selectNode(node("Газпотребитель"));
    auto click = [&](qint64 at) {
        // Setting the time outright discards whatever the pause of an earlier start added to the
        // clock.
        clock.now = at;
        actions->actReadDataExecute();
    };
    click(100000);   // starts (the pause moves the clock to 101000)
    click(102000);   // 2 s after: nothing, a rest until 107000
    EXPECT_TRUE(hints.isEmpty());
    click(106000);   // inside the rest: the rest runs to 111000
    click(110000);   // inside again: to 115000
    selectNode(node("EK280"));
    TreeItem *protocol = node("Lis200");
    selectNode(protocol);
    click(116000);   // after the rest and 6 s after the previous click: starts
    click(117000);   // 1 s after it (right after its pause): "mouse needs rest", a rest until 122000
    EXPECT_EQ(hints, QStringList{"mouse needs rest"});
    click(124000);
    const QList<QJsonObject> r = records(3);
    ASSERT_EQ(r.size(), 3);
    // With the customer selected the program still gets one argument, an empty one. With the
    // protocol node selected it gets the name taken from the device's INIFILE.
    EXPECT_EQ(args(r[0]), QStringList{""});
    EXPECT_EQ(args(r[1]), QStringList{"dev123"});
    EXPECT_EQ(r[1].value("program").toString(), "Quorvel_RDM");
    // Compared as folders, not as strings, so that another spelling of the same path still
    // matches.
    EXPECT_EQ(QDir(r[1].value("cwd").toString()), QDir(app.dir.path()));
}

TEST_F(ProgramActions, ProgramsThatCannotStartAreReported)
{
    open();
    testsupport::ModalDriver modal;
    // No stub was copied, so neither program exists in the application folder. Both answers are
    // queued beforehand because a box blocks its command until it is closed.
    modal.then(modal.message()).then(modal.message());
    actions->actReadDataExecute();
    actions->actLaunchAUPExecute();
    EXPECT_EQ(modal.boxes.size(), 2);
    // A box is recorded as its title and text joined by "|". value() gives an empty string for a
    // missing box, so a shortfall fails the check without an index out of range.
    EXPECT_TRUE(modal.boxes.value(0).endsWith("|Невозможно запустить программу считывания данных!"));
    EXPECT_TRUE(modal.boxes.value(1).endsWith("|Невозможно запустить программу автообработки данных!"));
}

TEST_F(ProgramActions, ProgramsGetTheCommandLineBlockAndThePasswordInTheEnvironment)
{
    for (const char *p : {"Quorvel_TRF", "Quorvel_DTT", "Quorvel_DTA", "Quorvel_REP"})
        stub(QLatin1String(p));
    open();
    // The password reaches the programs through the environment; on the command line "encword\"
    // stays empty, as the expected lines below show.
    session.Login.CurrentEncryptedPassword = QStringLiteral("c2VjcmV0");
    // The peer poses as the transport program in import mode, which conflicts with an export but
    // not with another import.
    busWindow(QStringLiteral("КВОРВЕЛ - Импорт данных - Локальная БД"));
    testsupport::ModalDriver modal;
    modal.then(modal.message());
    actions->actTransportExportExecute();
    ASSERT_EQ(modal.boxes.size(), 1);
    EXPECT_EQ(modal.boxes[0], "Перенос данных|Для выполнения экспорта необходимо закрыть приложение «КВОРВЕЛ - Импорт "
                              "данных - Локальная БД»");
    actions->actTransportImportExecute();  // no other mode's window: no message
    actions->actProcessDataExecute();
    actions->actLaunchAUPExecute();
    actions->actReportForSampleExecute();
    EXPECT_EQ(modal.boxes.size(), 1);
    // Five commands give five records, the export among them: its message informs the user but
    // does not hold back the start.
    QList<QJsonObject> r = records(5);
    ASSERT_EQ(r.size(), 5);
    std::sort(r.begin(), r.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return QString(QJsonDocument(a).toJson()) < QString(QJsonDocument(b).toJson());
    });
    QStringList lines;
    for (const QJsonObject &o : r) {
        lines << o.value("program").toString() + " " + args(o).join(' ');
        EXPECT_EQ(o.value("env").toObject().value("QUORVEL_ENCWORD").toString(), "c2VjcmV0");
    }
    // The programs run side by side and may record themselves in any order, hence the sorting.
    // "action\Export" comes before "action\import" because upper-case letters sort before
    // lower-case ones.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QStringList{"Quorvel_DTA dbtype\\LocalFB encword\\", "Quorvel_DTT dbtype\\LocalFB encword\\",
                                  "Quorvel_REP dbtype\\LocalFB encword\\",
                                  "Quorvel_TRF dbtype\\LocalFB encword\\ action\\Export",
                                  "Quorvel_TRF dbtype\\LocalFB encword\\ action\\import"}));
    EXPECT_TRUE(session.IBDatabase1.connected());
}

TEST_F(ProgramActions, LocalDatabaseKeepsTheSettingsFileAndHelpOpensFromTheHelpFolder)
{
    open();
    // The file is compared byte by byte, so even a rewrite with equal values in another layout
    // would show.
    const QByteArray before = testsupport::readBytes(app.ini());
    actions->actFileOpenLocalDBExecute();
    EXPECT_EQ(testsupport::readBytes(app.ini()), before);
    EXPECT_TRUE(session.IBDatabase1.connected());
    EXPECT_FALSE(form->action("actFileOpenLocalDB")->isEnabled());
    EXPECT_TRUE(form->action("actFileOpenServerFB")->isEnabled());

    // A manual that is not there is named in a message; one that is there is opened.
    const QString help = app.dir.filePath(QStringLiteral("help"));
    QDir().mkpath(help);
    // HelpDir is written after the window was opened, so the help command has to read it when it
    // runs.
    common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("HelpDir"), help);
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        actions->actHelpContentsExecute();
        EXPECT_EQ(modal.boxes, QStringList{form->windowTitle() + QStringLiteral("|Файл справки не найден: ") + help +
                                           QStringLiteral("/Quorvel1000_manual.pdf")});
    }
    EXPECT_TRUE(documents.isEmpty());
    // The content is irrelevant, since the openDocument hook records the path and no viewer reads
    // the file.
    for (const char *name : {"Quorvel1000_manual.pdf", "Инструкция по настройке модемов.pdf"})
        testsupport::writeBytes(help + u'/' + QString::fromUtf8(name), "%PDF");
    actions->actHelpContentsExecute();
    actions->actHelpModemTuningExecute();
    EXPECT_EQ(documents, (QStringList{help + "/Quorvel1000_manual.pdf", help + "/Инструкция по настройке модемов.pdf"}));
}

TEST_F(ProgramActions, CompressionWaitsForOtherAttachmentsAndKeepsEveryRow)
{
    testsupport::RiriziDatabase ririzi(app.dir.filePath(QStringLiteral("ririzi.fdb")));
    // The helper's own connection is closed so that it does not hold the file, and the settings
    // point to the file before the window is made.
    ririzi.db.close();
    ririzi.useInSettings(app.ini());
    open();
    // Both connections are up before compressing, so the later checks can tell that each one came
    // back.
    ASSERT_TRUE(form->FrameRirizi->ReconnectRiriziDatabase());
    const qint64 rows = customerRows();

    // Another program attached: Cancel, then Retry while it stays attached.
    {
        // The enclosing block ends this attachment before the next step, which needs the database
        // to itself.
        common::FirebirdDatabase other;
        ASSERT_TRUE(common::OpenInterbaseDatabase(other, dbFile, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Cancel));
        actions->actCompressLocalDBExecute();
        ASSERT_EQ(modal.boxes.size(), 1);
        EXPECT_TRUE(modal.boxes[0].startsWith("Сжатие локальной БД|Файл базы данных заблокирован."));
        EXPECT_TRUE(session.IBDatabase1.connected());
        EXPECT_TRUE(session.RiriziDM.Connected());

        modal.then(modal.message(QMessageBox::Retry)).then(modal.message());
        actions->actCompressLocalDBExecute();
        // The driver collects boxes over both runs: one from the cancelled run, then the lock
        // message again and the final refusal, three in all.
        ASSERT_EQ(modal.boxes.size(), 3);
        EXPECT_EQ(modal.boxes[2],
                  "Сжатие локальной БД|Файл базы данных по-прежнему заблокирован.\r\rОперация сжатия отменена.");
        EXPECT_TRUE(session.IBDatabase1.connected());
    }

    // Alone: compressed, every row kept, both connections back.
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        actions->actCompressLocalDBExecute();
        EXPECT_EQ(modal.boxes, QStringList{"Сжатие локальной БД|Сжатие локальной БД выполнено!"});
        EXPECT_TRUE(session.IBDatabase1.connected());
        EXPECT_TRUE(session.RiriziDM.Connected());
        EXPECT_EQ(customerRows(), rows);
    }

    // A backup that cannot be written: reported, the database left as it was.
    {
        const QString backup = common::QuorvelLocalDBDir() + "Backup";
        // A plain file takes the place of the backup folder, so no folder of that name can be
        // created. Anything the successful run left there is removed first, as a file cannot be
        // written over a folder.
        QDir(backup).removeRecursively();
        testsupport::writeBytes(backup, "not a folder");
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        actions->actCompressLocalDBExecute();
        EXPECT_EQ(modal.boxes, QStringList{"Сжатие локальной БД|Сжатие локальной БД не выполнено!"});
        EXPECT_TRUE(session.IBDatabase1.connected());
        EXPECT_EQ(customerRows(), rows);
    }
}
