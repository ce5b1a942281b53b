// The About and archive-gap library as the programs use it: the real Quorvel_ATP.so, copied into a program
// folder and loaded there by the client for each call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QtTest/QTest>

#include "QuorvelVersion.h"
#include "common/AtpLibrary.h"
#include "common/QuorvelIni.h"
#include "common/Win1251.h"
#include "support/Lis200TestData.h"
#include "support/ProgramFolder.h"

#include <dlfcn.h>

using namespace quorvel;
using namespace quorvel::common;
using quorvel::testsupport::TempAppFolder;

namespace {

const QString kBuiltLibrary = QStringLiteral(QUORVEL_BIN_DIR "/Quorvel_ATP.so");
const QString kModule = QStringLiteral("КВОРВЕЛ - Считыватель классический");

// A program folder holding a library under the name the programs load.
struct AtpFolder
{
    TempAppFolder app;

    explicit AtpFolder(const QString &builtLibrary = kBuiltLibrary)
    {
        EXPECT_TRUE(QFile::copy(builtLibrary, AtpLibraryPath()));
        Quorvel_INIWrite("Interface", "SiteAddress", "https://gas.example/quorvel");
    }
    // True while the library file of this folder is mapped into the process.
    bool loaded() const
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(AtpLibraryPath()));
    }
};

// Runs `handle` on the first modal window that appears while `call` runs; false when none appeared.
bool onModalWindow(const std::function<void()> &call, const std::function<void(QWidget *)> &handle)
{
    bool seen = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            poll.stop();
            seen = true;
            handle(w);
        } else if (waited.elapsed() > 20000) {
            poll.stop();
        }
    });
    poll.start(20);
    call();
    return seen;
}

QString label(QWidget *w, const char *name)
{
    auto *l = w->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

}  // namespace

TEST(AtpLibrary, ExportsExactlyTheTwoEntries)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), kBuiltLibrary});
    ASSERT_TRUE(nm.waitForFinished(60000)) << nm.errorString().toStdString();
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QSet<QString> names;
    for (const QString &line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        names.insert(line.section(u' ', -1));
    EXPECT_EQ(names, (QSet<QString>{"DLL_ShowAbout", "DLL_GetLIS200FirstDBHole"}));
}

// Without the library nothing happens; a library without the exports is released again silently.
TEST(AtpLibrary, MissingLibraryOrExportIsSilent)
{
    TempAppFolder empty;
    DoShowAbout(kModule);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(DoGetLIS200FirstDBHole(12345678, "EK280", 1, 3), QString());

    AtpFolder noExport(QStringLiteral(QUORVEL_BIN_DIR "/libatpstub_noexport.so"));
    DoShowAbout(kModule);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(noExport.loaded());
    EXPECT_EQ(DoGetLIS200FirstDBHole(12345678, "EK280", 1, 3), QString());
    EXPECT_FALSE(noExport.loaded());
}

TEST(AtpLibrary, AboutBoxShowsTheModuleVersionAndIssueDate)
{
    AtpFolder folder;
    const QString issued = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toString("dd.MM.yyyy");
    const QString version = QLatin1String(kSuiteVersion) + QStringLiteral(".0");
    // Two calls: each loads the library, shows the box and releases the library again. Backspace closes the
    // box, and so does a click on the product title.
    const std::function<void(QWidget *)> closers[] = {
        [](QWidget *w) { QTest::keyClick(w, Qt::Key_Backspace); },
        [](QWidget *w) { QTest::mouseClick(w->findChild<QLabel *>("lbProduct"), Qt::LeftButton); },
    };
    for (const auto &close : closers) {
        const bool shown = onModalWindow([&] { DoShowAbout(kModule); }, [&](QWidget *w) {
            EXPECT_TRUE(folder.loaded());
            EXPECT_EQ(w->windowTitle(), "О программе");
            EXPECT_EQ(w->size(), QSize(465, 233));
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(label(w, "lbProduct"), kModule);
            EXPECT_EQ(label(w, "lbAbout"), "КВОРВЕЛ версия " + version + ".\nМодуль издан: " + issued);
            auto *link = w->findChild<QLabel *>("lblInfo2");
            ASSERT_NE(link, nullptr);
            EXPECT_TRUE(link->isVisible());
            EXPECT_EQ(link->text(), "https://gas.example/quorvel");
            // A click on the logo leaves the box open.
            QTest::mouseClick(w->findChild<QLabel *>("imgLogo"), Qt::LeftButton);
            EXPECT_TRUE(w->isVisible());
            close(w);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(folder.loaded());
    }
}

// The exports called as the programs call them: the result of the About box, and null pointers.
TEST(AtpLibrary, ExportResults)
{
    AtpFolder folder;
    void *library = ::dlopen(QFile::encodeName(AtpLibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto show = reinterpret_cast<TDllShowAbout>(::dlsym(library, kDllShowAbout));
    auto gap = reinterpret_cast<TDllGetLIS200FirstDBHole>(::dlsym(library, kDllGetLIS200FirstDBHole));
    ASSERT_TRUE(show && gap);

    unsigned char name[kShortStringSize];
    toShortString(kModule, name);
    std::uint8_t result = 0;
    EXPECT_TRUE(onModalWindow([&] { result = show(name); }, [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(show(nullptr), 0);

    unsigned char answer[kShortStringSize];
    std::memset(answer, 0xAA, sizeof answer);
    unsigned char type[kShortStringSize];
    toShortString(u"EK280", type);
    EXPECT_EQ(gap(nullptr, 1, type, 1, 1), nullptr);
    EXPECT_EQ(gap(answer, 1, nullptr, 1, 1), nullptr);
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(gap(answer, 1, type, 1, 1), answer);  // Quorvel.ini names no database
    EXPECT_EQ(fromShortString(answer), "#DB_NOT_FOUND");
    ::dlclose(library);
}

TEST(AtpLibrary, AboutWithoutGuiApplicationGivesZero)
{
    AtpFolder folder;
    for (const QStringList &mode : {QStringList{}, QStringList{"--core"}}) {
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(QStringLiteral(QUORVEL_BIN_DIR "/atpcall"), QStringList{AtpLibraryPath()} + mode);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), "RESULT:0") << mode.join(' ').toStdString();
    }
}

// The first-gap query on a real database named by the Quorvel.ini of the program folder.
class AtpGapTest : public testsupport::Lis200Db
{
protected:
    void SetUp() override
    {
        Lis200Db::SetUp();
        folder = std::make_unique<AtpFolder>();
        Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", dbPath());
    }
    void TearDown() override
    {
        folder.reset();
        Lis200Db::TearDown();
    }
    QString ask(int months, const QString &type = "EK280")
    {
        commit();
        const QString answer = DoGetLIS200FirstDBHole(kDev, type, 1, months);
        EXPECT_FALSE(folder->loaded());
        return answer;
    }
    static QDateTime dayStart(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

    const QDate today = QDate::currentDate();
    const QDate monthStart = QDate(today.year(), today.month(), 1);
    std::unique_ptr<AtpFolder> folder;
};

TEST_F(AtpGapTest, DatabaseNotFoundWithoutAnyServer)
{
    for (const char *name : {"/nonexistent/folder/base.fdb", "10.255.255.1:/db/base.fdb", ""}) {
        Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", name);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(ask(1), "#DB_NOT_FOUND") << name;
        EXPECT_LT(t.elapsed(), 10000) << name;  // no connection was attempted
    }
}

TEST_F(AtpGapTest, FirstDayWithoutAllHoursOfTheFlow)
{
    // Last month: the 1st and 2nd complete, the 3rd missing; flow 2 is complete there and does not count.
    const QDate lastMonth = monthStart.addMonths(-1);
    hourly(dayStart(lastMonth), 48);
    hourly(dayStart(lastMonth), 31 * 24, 100, 1, 2);
    EXPECT_EQ(ask(1), lastMonth.addDays(2).toString("dd.MM.yyyy"));
    EXPECT_EQ(ask(0), monthStart.toString("dd.MM.yyyy"));  // this month has no rows of flow 1 at all
}

TEST_F(AtpGapTest, TodayIsAGapUntilItIsComplete)
{
    const int daysBeforeToday = int(monthStart.daysTo(today));
    hourly(dayStart(monthStart), daysBeforeToday * 24);
    EXPECT_EQ(ask(0), today.toString("dd.MM.yyyy"));
    hourly(dayStart(today), 24, 1000);
    EXPECT_EQ(ask(0), "#NO_HOLE");
    // One month more reaches into last month, which has no rows.
    EXPECT_EQ(ask(1), monthStart.addMonths(-1).toString("dd.MM.yyyy"));
}

TEST_F(AtpGapTest, OtherDeviceTypesGetTheSearchError)
{
    const QString answer = ask(1, "QSonic");
    EXPECT_TRUE(answer.contains("IsLIS200(aDevType) error")) << answer.toStdString();
    EXPECT_LE(toWin1251(answer).size(), 255);
}
