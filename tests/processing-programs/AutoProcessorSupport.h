// A program folder for the automatic processing: Quorvel.ini naming the archive, processed-files and log
// folders and a database copied from the template, a private message bus with the analysis window as a
// peer, autostart folders of its own, and a host that keeps the journal in a real memo.
#pragma once

#include "../processing/RdtFixture.h"

#include "common/LogFiles.h"
#include "common/gui/PlainTextLogView.h"
#include "platform/MessageBus.h"
#include "processing-programs/AutoProcessor.h"
#include "processing-programs/TxtReadoutFile.h"

#include <QPlainTextEdit>
#include <QTest>

namespace quorvel::testing {

using processing_programs::AutoProcessor;
using processing_programs::AutoProcessorHost;

// Stands in for the program's window: what the processor reports is kept in plain members for the
// tests to read. One host serves every processor a test makes through the fixture, so entries pile
// up over passes and restarts until the test clears them.
struct RecordingHost : AutoProcessorHost
{
    QPlainTextEdit memo;
    // Holds a pointer to memo, so memo must stay declared before it: it is then built first and
    // destroyed last.
    common::PlainTextLogView view{&memo};
    QStringList fatal, status;
    bool toTray = false, autorun = false;

    processing::HeadlessProcessingViews protocol;

    common::LogView *journalView() override { return &view; }
    processing::ProcessingViews *processingViews() override { return &protocol; }
    // The processing protocol, one text per line.
    QString protocolText() const
    {
        QStringList out;
        for (const auto &[text, colour] : protocol.lines)
            out << text;
        return out.join(u'\n');
    }
    // Counts text blocks, and an empty QPlainTextEdit still has one, so a cleared journal gives 1
    // and not 0.
    int journalLineCount() const override { return memo.blockCount(); }
    void clearJournal() override { memo.clear(); }
    void statusLine(const QString &text) override { status << text; }
    void fillSettings(bool minimizeToTray, bool autorunOn) override
    {
        toTray = minimizeToTray;
        autorun = autorunOn;
    }
    void fatalStop(const QString &text) override { fatal << text; }
    // The journal lines without their time stamps.
    QStringList lines() const
    {
        QStringList out;
        // Drops the first 24 characters, the width of the stamp; a line no longer than that
        // becomes empty. An empty memo gives a list with one empty string.
        for (const QString &line : memo.toPlainText().split(u'\n'))
            out << line.mid(24);
        return out;
    }
    // Matches whole lines only: a longer line that merely begins with the text is not counted.
    int count(const QString &line) const { return int(lines().count(line)); }
};

// Environment variables set for the lifetime of the object.
class ScopedEnv
{
public:
    // Remembers the current state before overwriting it. Only the pointer to the name is stored,
    // so the name must outlive this object, as a string literal does.
    void set(const char *name, const QByteArray &value)
    {
        // qgetenv returns an empty array for an unset variable as well as for an empty one, so the
        // flag is what tells them apart on restore.
        m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Undoes the newest change first. If one name was set twice, the second entry holds the
        // first new value and the first entry the original, so only the reverse order ends with
        // the original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->was)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool was;
    };
    QList<Saved> m_saved;
};

class AutoProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variables come before the BusWindow below and before any processor, so that both
        // start out with the folders under the temporary directory.
        env.set("QUORVEL_BUS_DIR", QFile::encodeName(app.dir.filePath(u"bus"_s)));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(app.dir.filePath(u"home"_s)));
        env.set("XDG_CONFIG_DIRS", QFile::encodeName(app.dir.filePath(u"xdg"_s)));
        common::setProgramNameOverride(u"Quorvel_DTA"_s);
        arc = app.dir.filePath(u"Arc"_s);
        obs = app.dir.filePath(u"Obs"_s);
        dbFile = app.dir.filePath(u"Quorvel.fdb"_s);
        writeBytes(app.ini(), "[Directories]\r\n");
        Quorvel_INIWrite(u"Directories"_s, u"ArcDir"_s, arc);
        Quorvel_INIWrite(u"Directories"_s, u"OBSDir"_s, obs);
        Quorvel_INIWrite(u"Directories"_s, u"LOGDir"_s, app.dir.filePath(u"Log"_s));
        Quorvel_INIWrite(u"DatabaseConnection"_s, u"LocalDatabase"_s, dbFile);
        Quorvel_INIWrite(u"DatabaseConnection"_s, u"LocalLogin"_s, u"SYSDBA"_s);
        quorvel::testsupport::copyTemplateDatabase(dbFile);
        {
            // A failure here returns from SetUp before the readers and the window exist.
            // GoogleTest then skips the test body but still runs TearDown, which copes with a null
            // processor.
            FirebirdDatabase db;
            ASSERT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
            EnsureServiceFoldersExist(db);
        }
        processing_programs::RegisterProcessingProgramReaders(readers);
        analysis = std::make_unique<platform::BusWindow>(processing_programs::kAnalysisWindowClass, u"Анализ"_s);
        // Only the message code is kept; the two other arguments are ignored.
        QObject::connect(analysis.get(), &platform::BusWindow::messageReceived,
                         [this](int code, qint64, qint64) { messages << code; });
    }
    void TearDown() override
    {
        // The processor goes while the program name override still holds, so whatever it does on
        // destruction runs under the same name as its work.
        processor.reset();
        common::setProgramNameOverride({});
    }

    // Builds a processor without starting it, for tests that expect StartWork to fail or need a
    // limit on failed passes. Changes to the ini file or clockFactor have to be made before the
    // call.
    AutoProcessor &make(const QString &dbType = u"LocalFB"_s, int maxFailedPasses = 0)
    {
        AutoProcessor::Options o;
        o.dbType = dbType;
        // At the default factor of 0.0001, the 5000 ms between passes take 50,000,000 ms of real
        // time, nearly 14 hours; at 50 they take 100 ms. The options get a bare pointer, so the
        // fixture owns the clock.
        clock = std::make_unique<comm::ScaledClock>(clockFactor);
        o.clock = clock.get();
        // Reads the member at each call, so a test moves the processor's time by assigning to
        // moment between ticks.
        o.now = [this] { return moment; };
        o.programPath = app.dir.filePath(u"Quorvel_DTA"_s);
        o.maxFailedPasses = maxFailedPasses;
        processor = std::make_unique<AutoProcessor>(readers, host, o);
        return *processor;
    }
    AutoProcessor &started(const QString &dbType = u"LocalFB"_s)
    {
        AutoProcessor &p = make(dbType);
        // ASSERT_TRUE needs a void function, so a failed start is recorded with its fatal text and
        // the test goes on.
        EXPECT_TRUE(p.StartWork()) << host.fatal.join(u'\n').toStdString();
        return p;
    }
    // Lets the bus deliver what was posted.
    int dataChangedMessages()
    {
        // Waits the full 300 ms with the event loop running. The result is the total since SetUp,
        // not the number of new messages: a second call counts the earlier ones again.
        QTest::qWait(300);
        return int(messages.count(processing_programs::kDataChangedMessage));
    }
    // The text of every journal file of the program.
    QString journal() const
    {
        QString text;
        // Files are joined in name order and decoded from Windows-1251. A missing folder lists no
        // files, so the result is then an empty string.
        const QDir folder(app.dir.filePath(u"Log/LogQUORVEL_DTA"_s));
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
            text += fromWin1251(quorvel::testsupport::readBytes(folder.filePath(name)));
        return text;
    }
    // A file without a device number is looked up under -1, which gives a folder ending in "№ -1".
    QString happily(qint64 device) const { return obs + u"/Happily/№ "_s + QString::number(device); }
    QString awfully(qint64 device) const { return obs + u"/Awfully/№ "_s + QString::number(device); }
    QString arcFile(const QString &name) const { return arc + u'/' + name; }

    // An RDT file of device 12345678 with device data, actual counters and `records` interval records.
    QString rdtFile(const QString &folder, const QString &name, int records = 6)
    {
        QDir().mkpath(folder);
        QStringList lines{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)"
                          u"(0035:0161)(0034:0161)"_s};
        const QDateTime start(QDate(2026, 11, 1), QTime(0, 0));
        // Record i is numbered i + 1, stamped i hours after midnight and its two counters grow by
        // 2. With six records the last has number 6, time 05:00:00 and values 1010 and 910. The
        // header above and each record have nine columns, which must stay in step.
        for (int i = 0; i < records; ++i)
            lines << u"(%1)(%1)(%2)(%3)(%4)(0x8104)(0)(1.01)(283.15)"_s.arg(i + 1)
                         .arg(start.addSecs(3600LL * i).toString(u"yyyy-MM-dd,hh:mm:ss"_s))
                         .arg(1000 + 2 * i)
                         .arg(900 + 2 * i);
        return RdtWriter(folder, name)
            .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK270"_s, kUnits), kGroup)
            .section(u"[Actual counters]"_s, counters())
            .section(u"[Archive3]"_s, lines)
            .finish();
    }

    // Opens a connection of its own, so it counts only rows already committed. The device number
    // is a bound parameter, while the table name becomes part of the SQL text and must be an
    // identifier.
    int rows(const QString &table, qint64 device)
    {
        FirebirdDatabase db;
        EXPECT_TRUE(OpenInterbaseDatabase(db, dbFile, u"SYSDBA"_s, u"masterkey"_s));
        return GetQueryAloneFieldValue(db, u"SELECT COUNT(*) FROM "_s + table + u" WHERE DevNum = :p1"_s,
                                       QVariantList{device}, 0)
            .toInt();
    }

    // Members are destroyed from the bottom up: the processor goes before the readers, host and
    // clock it was given, and the environment is restored last.
    ScopedEnv env;
    TempAppFolder app;
    QString arc, obs, dbFile;
    QDateTime moment{QDate(2026, 12, 17), QTime(10, 15)};
    // The pass timer's clock: by default the next pass is never due by itself; tests run the ticks.
    double clockFactor = 0.0001;
    std::unique_ptr<comm::ScaledClock> clock;
    RecordingHost host;
    ReaderRegistry readers;
    std::unique_ptr<platform::BusWindow> analysis;
    QList<int> messages;
    std::unique_ptr<AutoProcessor> processor;
};

}  // namespace quorvel::testing
