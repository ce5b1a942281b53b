/*
 * Checks the call into a library loaded from the program folder and the length-prefixed strings
 * that cross its boundary. The first test copies a stub library into a temporary program folder
 * and compares the answers; the second converts texts into a guarded buffer and back.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "common/AtpLibrary.h"
#include "common/Win1251.h"
#include "support/ProgramFolder.h"

using namespace quorvel::common;
using quorvel::testsupport::TempAppFolder;

namespace {

bool install(const TempAppFolder &folder, const char *builtName)
{
    // Copies under the file name the loader looks for, whatever the stub was called when built;
    // QFile::copy fails if the target already exists.
    return QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + QLatin1String(builtName),
                       folder.dir.filePath(QLatin1String(kAtpLibraryFileName)));
}

}  // namespace

TEST(AtpLibrary, FirstGapFromTheLibraryOfTheProgramFolder)
{
    {
        TempAppFolder folder;
        EXPECT_EQ(DoGetLIS200FirstDBHole(12345678, QStringLiteral("EK280"), 1, 3), QString());  // no library
        ASSERT_TRUE(install(folder, "libatpstub.so"));
        // The stub builds its answer from the arguments: 2 and 7 become 02.07, and serial number
        // ending 01 becomes 2001. Below, 70000 arrives as 65535, so it is clamped rather than
        // wrapped to 4464.
        EXPECT_EQ(DoGetLIS200FirstDBHole(12345601, QStringLiteral("EK280"), 2, 7), QStringLiteral("02.07.2001"));
        EXPECT_EQ(DoGetLIS200FirstDBHole(12345678, QStringLiteral("QSonic"), 1, 3), QStringLiteral("#NO_HOLE"));
        // Loaded and unloaded per call: a second call works the same.
        EXPECT_EQ(DoGetLIS200FirstDBHole(12345618, QStringLiteral("EK280"), 1, 70000), QStringLiteral("01.65535.2018"));
    }
    TempAppFolder other;
    ASSERT_TRUE(install(other, "libatpstub_noexport.so"));
    EXPECT_EQ(DoGetLIS200FirstDBHole(12345678, QStringLiteral("EK280"), 1, 3), QString());
}

// The texts crossing the library's exports: a length byte and at most 255 Windows-1251 bytes, never more.
TEST(ShortString, LengthByteAndAtMost255Bytes)
{
    const struct
    {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"", ""},
        {"EK280", "EK280"},
        {"ЭK270", "\xDDK270"},
        {"a\u2713b", "a?b"},
        {QString(300, u'Ж'), QByteArray(255, '\xC6')},
    };
    for (const auto &c : cases) {
        unsigned char buffer[kShortStringSize + 1];
        std::memset(buffer, 0x5A, sizeof buffer);
        toShortString(c.text, buffer);
        EXPECT_EQ(buffer[0], c.bytes.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer) + 1, buffer[0]), c.bytes);
        EXPECT_EQ(buffer[kShortStringSize], 0x5A);  // nothing written past 256 bytes
        // Compared with the converted bytes, not the original text, because replacement by ? and
        // truncation lose characters.
        EXPECT_EQ(fromShortString(buffer), fromWin1251(c.bytes));
    }
    EXPECT_EQ(fromShortString(nullptr), QString());
}
