#include <gtest/gtest.h>

#include <QFile>

#include "common/AtpLibrary.h"
#include "support/ProgramFolder.h"

using namespace quorvel::common;
using quorvel::testsupport::TempAppFolder;

namespace {

bool install(const TempAppFolder &folder, const char *builtName)
{
    return QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + QLatin1String(builtName),
                       folder.dir.filePath(QLatin1String(kAtpLibraryFileName)));
}

}  // namespace

TEST(AtpLibrary, FirstGapFromTheLibraryOfTheProgramFolder)
{
    {
        TempAppFolder folder;
        EXPECT_EQ(DoGetLIS200FirstDBHole(QStringLiteral("EK280"), 1, 3, 12345678), QString());  // no library
        ASSERT_TRUE(install(folder, "libatpstub.so"));
        EXPECT_EQ(DoGetLIS200FirstDBHole(QStringLiteral("EK280"), 2, 7, 12345601), QStringLiteral("02.07.2001"));
        EXPECT_EQ(DoGetLIS200FirstDBHole(QStringLiteral("QSonic"), 1, 3, 12345678), QStringLiteral("#NO_HOLE"));
        // Loaded and unloaded per call: a second call works the same.
        EXPECT_EQ(DoGetLIS200FirstDBHole(QStringLiteral("EK280"), 1, 70000, 12345618), QStringLiteral("01.65535.2018"));
    }
    TempAppFolder other;
    ASSERT_TRUE(install(other, "libatpstub_noexport.so"));
    EXPECT_EQ(DoGetLIS200FirstDBHole(QStringLiteral("EK280"), 1, 3, 12345678), QString());
}
