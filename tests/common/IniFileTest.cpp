/*
 * Checks the settings-file code at two levels: a document parsed, changed and serialized in
 * memory, and the calls that read, write or delete a key in a file on disk. The disk cases put
 * exact bytes into a temporary folder, make the calls and often compare the bytes again, so line
 * ends, spacing, encoding and byte order marks matter as much as values. The two-writer case runs
 * this same executable twice more on a disabled test, handing over the file and key prefix through
 * environment variables.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "IniTestSupport.h"
#include "common/Conversions.h"
#include "common/IniFile.h"
#include "common/Win1251.h"

using namespace quorvel::common;
using quorvel::testing::readBytes;
using quorvel::testing::writeBytes;

TEST(IniFile, SectionAndKeyNamesIgnoreLetterCase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    // The quotes and the trailing space of x are stripped on reading, yet must still be in the
    // file after another key is written.
    writeBytes(file, "[DIRECTORIES]\r\nLOGDIR=.\\MyLog\r\n[Param]\r\nx = \"quoted\" \r\n");
    EXPECT_EQ(ReadIni(file, "Directories", "LOGDir", "def"), ".\\MyLog");
    EXPECT_EQ(ReadIni(file, "PARAM", "X"), "quoted");
    EXPECT_EQ(ReadIni(file, "Directories", "Missing", "def"), "def");
    // A file that does not exist reads like a missing key: the default comes back and nothing is
    // thrown.
    EXPECT_EQ(ReadIni(dir.filePath("none.ini"), "A", "B", "def"), "def");
    // The write finds the existing key in spite of the letter case and replaces only its value;
    // the file keeps its own spelling, LOGDIR.
    WriteIni(file, "directories", "logdir", "other");
    EXPECT_EQ(readBytes(file), QByteArray("[DIRECTORIES]\r\nLOGDIR=other\r\n[Param]\r\nx = \"quoted\" \r\n"));
}

TEST(IniFile, EmptyValueIsEmptyTextNotTheDefault)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    // The key is there with nothing after the equals sign, so the default, meant for an absent
    // key, must not be used.
    writeBytes(file, "[S]\nK=\n");
    EXPECT_EQ(ReadIni(file, "S", "K", "def"), "");
}

TEST(IniDocument, UntouchedTextKeepsItsBytes)
{
    // Covers what a rewrite could easily normalize: a byte order mark, a last line without a line
    // end, spaces around the equals sign, text after a semicolon, an empty file, and lines that
    // are neither section nor key.
    const QByteArray cases[] = {
        "\xEF\xBB\xBF; comment\r\n[A]\r\nk=v\r\n\r\n[B]\r\nx=y",
        "[A]\nk = v ; not a comment\n\n",
        "",
        "loose line\n[A]\nnot a key\n",
    };
    for (const QByteArray &bytes : cases)
        EXPECT_EQ(IniDocument::parse(bytes).serialize(), bytes) << bytes.constData();
}

TEST(IniDocument, KeysKeepTheirOrderAndNewKeysGoAfterTheLastKeyOfTheSection)
{
    IniDocument doc = IniDocument::parse("[A]\r\nk1=1\r\n\r\n[B]\r\nz=1");
    // k2 has to land directly after k1, before the blank line, so that the blank line still
    // separates the sections.
    EXPECT_TRUE(doc.setValue("a", "k2", "2"));
    // The text ends in z=1 without a line end; one must be added first, or the result would be
    // z=1y=3.
    EXPECT_TRUE(doc.setValue("B", "y", "3"));
    EXPECT_TRUE(doc.setValue("C", "c", "4"));
    // False means nothing changed: K1 is the existing k1 and already holds 1.
    EXPECT_FALSE(doc.setValue("A", "K1", "1"));
    EXPECT_EQ(doc.serialize(), QByteArray("[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nz=1\r\ny=3\r\n[C]\r\nc=4\r\n"));
    EXPECT_EQ(doc.keyNames("b"), QStringList({"z", "y"}));
    EXPECT_EQ(doc.sectionNames(), QStringList({"A", "B", "C"}));
}

TEST(IniDocument, RefusesTextThatWouldBreakTheFile)
{
    IniDocument doc;
    // Written as it is, this value would come back as two lines, the second a key B of its own.
    EXPECT_THROW(doc.setValue("S", "K", "a\nB=2"), IniError);
    EXPECT_THROW(doc.setValue("S", "K=1", "v"), IniError);
    EXPECT_THROW(doc.setValue("S]", "K", "v"), IniError);
    EXPECT_THROW(doc.setValue("S", "", "v"), IniError);
    // A refused call must leave the document as it was, not half changed.
    EXPECT_FALSE(doc.isModified());
}

TEST(IniFile, DeleteKeyAndSection)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    const QByteArray original = "[A]\r\nk=1\r\nj=2\r\n; about B\r\n[B]\r\nx=1\r\n";
    writeBytes(file, original);
    EXPECT_FALSE(IniDeleteKey(file, "A", "missing"));
    EXPECT_FALSE(IniDeleteKey(file, "Missing", "k"));
    EXPECT_FALSE(IniDeleteSection(file, "Missing"));
    EXPECT_EQ(readBytes(file), original);
    EXPECT_TRUE(IniDeleteKey(file, "a", "K"));
    EXPECT_TRUE(IniDeleteSection(file, "b"));
    // The comment about B stands above the [B] line, so by position it belongs to section A and
    // outlives the deletion of B.
    EXPECT_EQ(readBytes(file), QByteArray("[A]\r\nj=2\r\n; about B\r\n"));
    // Deleting from a missing file returns false and must not create the file.
    EXPECT_FALSE(IniDeleteKey(dir.filePath("none.ini"), "A", "k"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.ini")));
}

TEST(IniFile, Windows1251FileIsReadAndWrittenBackInWindows1251)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    const QByteArray original = toWin1251(u"[Scheduler]\r\nViaMobileOperId=Да\r\n[DefaultUnits]\r\nPressure=бар\r\n");
    // Guards the premise: if these bytes were also valid UTF-8, the test would not show that
    // Windows-1251 is recognized.
    ASSERT_FALSE(isValidUtf8(original));
    writeBytes(file, original);
    EXPECT_EQ(ReadIni(file, "scheduler", "viamobileoperid"), QString("Да"));
    EXPECT_EQ(ReadIni(file, "DefaultUnits", "Pressure"), QString("бар"));
    WriteIni(file, "DefaultUnits", "Temperature", "К");
    EXPECT_EQ(readBytes(file), original + toWin1251(u"Temperature=К\r\n"));
    EXPECT_EQ(IniFile(file).load().encoding(), IniDocument::Encoding::Windows1251);
}

TEST(IniFile, ValueOutsideWindows1251TurnsTheFileIntoUtf8WithoutLoss)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    writeBytes(file, toWin1251(u"[A]\nk=бар\n"));
    // These characters have no Windows-1251 form, so the whole file is re-encoded, including the
    // old value; the line ends stay and no byte order mark is added.
    WriteIni(file, "A", "z", "日本");
    EXPECT_EQ(readBytes(file), QString("[A]\nk=бар\nz=日本\n").toUtf8());
}

TEST(IniFile, NewFileIsUtf8AndAWriteThatCannotHappenRaises)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("new.ini");
    WriteIni(file, "Раздел", "Ключ", "Значение");
    EXPECT_EQ(readBytes(file), QString("[Раздел]\nКлюч=Значение\n").toUtf8());
    // The missing folders are not created; the caller gets an error instead of a silently lost
    // value.
    EXPECT_THROW(WriteIni(dir.filePath("no/such/folder/a.ini"), "A", "k", "v"), IniError);
}

// Child side of the two-writer test: writes its keys one call at a time.
TEST(IniChild, DISABLED_WriteKeys)
{
    const QString file = qEnvironmentVariable("QUORVEL_INI_CHILD_FILE");
    const QString prefix = qEnvironmentVariable("QUORVEL_INI_CHILD_PREFIX");
    ASSERT_FALSE(file.isEmpty());
    // Even numbers go to one section and odd ones to the other (a0 to Even, a1 to Odd), so both
    // writers keep changing the same two sections.
    for (int i = 0; i < 60; ++i)
        WriteIni(file, i % 2 ? "Odd" : "Even", prefix + QString::number(i), QString::number(i));
}

TEST(IniFile, TwoProcessesWritingDifferentKeysAtOnceLoseNeither)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shared.ini");
    // Only Even exists at the start, so either child may be the one to create Odd.
    writeBytes(file, "[Even]\n");
    QProcess *a = quorvel::testing::startTestChild("IniChild.DISABLED_WriteKeys",
                                                   {"QUORVEL_INI_CHILD_FILE=" + file, "QUORVEL_INI_CHILD_PREFIX=a"});
    // Started before the first child is waited for, so that the two can overlap.
    QProcess *b = quorvel::testing::startTestChild("IniChild.DISABLED_WriteKeys",
                                                   {"QUORVEL_INI_CHILD_FILE=" + file, "QUORVEL_INI_CHILD_PREFIX=b"});
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardOutput().constData();
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardOutput().constData();
    delete a;
    delete b;
    const IniDocument doc = IniFile(file).load();
    for (const char *prefix : {"a", "b"})
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(doc.value(i % 2 ? "Odd" : "Even", prefix + QString::number(i)), QString::number(i))
                << prefix << i;
    // Odd must appear once, even if both children found it missing at about the same time.
    EXPECT_EQ(doc.sectionNames(), QStringList({"Even", "Odd"}));
}

TEST(IniFile, SeveralByteOrderMarksBecomeOneAndTheKeysBehindThemAreRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    writeBytes(file, "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nk=v\r\n");
    EXPECT_EQ(ReadIni(file, "A", "k"), "v");
    WriteIni(file, "A", "j", "w");
    const QByteArray once = readBytes(file);
    EXPECT_EQ(once, QByteArray("\xEF\xBB\xBF[A]\r\nk=v\r\nj=w\r\n"));
    // The value is changed and then put back, so the file is really rewritten; the single mark
    // must neither multiply nor vanish.
    WriteIni(file, "A", "j", "x");
    WriteIni(file, "A", "j", "w");
    EXPECT_EQ(readBytes(file), once);
}

// A value no setting comes near (an 8 MB "path") is refused: it reads as missing, is reported once, and the next
// write of the key replaces it. Values that long cannot be written either.
TEST(IniFile, AValueBeyondTheBoundIsRefusedReportedOnceAndReplacedByTheNextWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    // 8 << 20 is 8388608 characters, far over the bound; the login after it must still be
    // readable.
    writeBytes(file, "[DatabaseConnection]\nLocalDatabase=" + QByteArray(8 << 20, 'x') + "\nLocalLogin=SYSDBA\n");
    QStringList reports;
    SetSettingsProblemHandler([&](const QString &text) { reports << text; });
    EXPECT_EQ(ReadIni(file, "DatabaseConnection", "LocalDatabase", "default"), "default");
    EXPECT_EQ(ReadIni(file, "DatabaseConnection", "LocalDatabase", "default"), "default");
    EXPECT_EQ(ReadIni(file, "DatabaseConnection", "LocalLogin"), "SYSDBA");
    // Starts as true, so a false afterwards can only come from the lookup.
    bool found = true;
    IniFile(file).load().value("DatabaseConnection", "LocalDatabase", &found);
    EXPECT_FALSE(found);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("[DatabaseConnection] LocalDatabase")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains("32768")) << reports[0].toStdString();

    WriteIni(file, "DatabaseConnection", "LocalDatabase", "/srv/DB/Quorvel.fdb");
    EXPECT_EQ(ReadIni(file, "DatabaseConnection", "LocalDatabase"), "/srv/DB/Quorvel.fdb");
    EXPECT_EQ(readBytes(file), "[DatabaseConnection]\nLocalDatabase=/srv/DB/Quorvel.fdb\nLocalLogin=SYSDBA\n");

    // The bound is inclusive: a value of exactly this length is written and read back, one
    // character more throws.
    const QString longest(kMaxIniValueLength, 'y');
    WriteIni(file, "A", "k", longest);
    EXPECT_EQ(ReadIni(file, "A", "k"), longest);
    EXPECT_THROW(WriteIni(file, "A", "k", longest + 'y'), IniError);
    // The refused write is told by its exception alone; the handler gets no second report.
    EXPECT_EQ(reports.size(), 1);
    // The handler refers to the local list of reports, so it has to be removed before that list
    // goes away.
    SetSettingsProblemHandler({});
}

// A value looked up in a file read a line at a time is the one the whole text gives: the encoding decided by
// the whole file (one byte beyond a block that is no UTF-8 makes it Windows-1251), marks at the start dropped
// and marks inside kept, the first section of the name, a refused value missing.
TEST(IniDocument, AValueLookedUpInAFileReadALineAtATimeIsTheWholeTextsValue)
{
    // The same section name in both encodings: a lookup finds it only if the file's encoding was
    // judged correctly.
    const QByteArray utf8Name = QStringLiteral("Прибор").toUtf8(), winName = toWin1251(QStringLiteral("Прибор"));
    const QByteArray key = "DEVICENO (KNo)";
    const QByteArray longLine = "; " + QByteArray(70 * 1024, 'c') + "\r\n";
    // In the fourth entry the final 0xFF makes the whole file Windows-1251, so its UTF-8 section
    // name reads as other text and the 8 is not found; the third, with the name in Windows-1251,
    // gives 7.
    const QList<QByteArray> files{
        "[" + utf8Name + "]\r\n" + key + "=123\r\n",
        "[" + winName + "]\r\n" + key + " = \"456\"\n",
        longLine + "[" + winName + "]\r\n" + key + "=7\r\n" + longLine + "\xFF",
        longLine + "[" + utf8Name + "]\r\n" + key + "=8\r\n" + longLine + "\xFF",
        "\xEF\xBB\xBF\xEF\xBB\xBF[" + utf8Name + "]\n" + key + "=9",
        "[X]\n\xEF\xBB\xBF[" + utf8Name + "]\n" + key + "=10\n",
        "[" + utf8Name + "]\n[A]\n" + key + "=11\n[" + utf8Name + "]\n" + key + "=12\n",
        key + "=13\n[" + utf8Name + "]\n;" + key + "=14\n" + key + "\n",
        "[" + utf8Name + "]\n" + key + "=" + QByteArray(kMaxIniValueLength + 1, 'v') + "\n" + key + "=15\n",
        "[" + utf8Name + "\r" + key + "=16\r",
        "",
        "\xEF\xBB",
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("a.agr");
    for (const QByteArray &bytes : files) {
        writeBytes(file, bytes);
        // The expected value is whatever parsing the same bytes as a whole gives, so the two ways
        // of reading must be changed together.
        EXPECT_EQ(IniDocument::valueInFile(file, 0, QStringLiteral("Прибор"), QString::fromLatin1(key)),
                  IniDocument::parse(bytes).value(QStringLiteral("Прибор"), QString::fromLatin1(key)))
            << bytes.left(80).toStdString();
    }
    // The second argument limits the file size: this file is longer than 10 bytes and raises,
    // while the 0 used above let files of over 140 KB through.
    writeBytes(file, files[0]);
    EXPECT_THROW(IniDocument::valueInFile(file, 10, QStringLiteral("Прибор"), QString::fromLatin1(key)),
                 FileTooLargeError);
}
