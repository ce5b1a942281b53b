#include <gtest/gtest.h>

#include "common/QuorvelIni.h"
#include "common/gui/HelpFile.h"
#include "support/ProgramFolder.h"

#include <QDir>

using namespace quorvel;

// The help folder is taken against the program folder, never the current one: empty or missing (with and
// without the processing programs' default, which an empty value also gives), relative, absolute.
TEST(HelpFile, TheHelpFolderIsTakenAgainstTheProgramFolder)
{
    testsupport::TempAppFolder app;
    const QString program = app.dir.path();
    const struct {
        const char *helpDir;  // nullptr: no key
        const char *fallback;
        QString path;
    } cases[] = {{nullptr, "", program + "/m.pdf"},
                 {nullptr, ".\\Help", program + "/Help/m.pdf"},
                 {"", "", program + "/m.pdf"},
                 {"", ".\\Help", program + "/Help/m.pdf"},
                 {"..\\help", "", QDir::cleanPath(program + "/../help/m.pdf")},
                 {"/opt/manuals", "", "/opt/manuals/m.pdf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.helpDir ? c.helpDir : "(none)");
        testsupport::writeBytes(app.ini(), c.helpDir ? QByteArray("[Directories]\r\nHelpDir=") + c.helpDir + "\r\n"
                                                     : QByteArray("[Directories]\r\n"));
        EXPECT_EQ(common::HelpFilePath(QStringLiteral("m.pdf"), QString::fromUtf8(c.fallback)), c.path);
    }
}
