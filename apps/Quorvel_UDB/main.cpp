// Quorvel_UDB: creates or upgrades a database of the suite to the current schema version.
//
//   Quorvel_UDB                                   the window
//   Quorvel_UDB QuorvelSetup                      creates or upgrades the local database of Quorvel.ini and ends
//   Quorvel_UDB srcfdb\<file.fdb> [dstfdb\<file.fdb>] [LeadHandle=<id>] [nobackup]
//                                                 upgrades the file (and moves it over the destination) and ends
//
// The automatic modes end with 0 only when the database stands at the current version; errors go to the
// standard error output. Without a display they run on the offscreen platform.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowBus.h"
#include "dbupgrade/UpgradeProgram.h"
#include "dbupgrade/gui/DbUpgradeMainForm.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;

namespace {

constexpr int kAnotherInstanceExitCode = 3;

}  // namespace

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const dbupgrade::UdbArguments arguments = dbupgrade::parseUdbArguments(raw);
    const bool automatic = arguments.mode != dbupgrade::UdbArguments::Mode::Interactive;
    if (automatic && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    platform::prepareFirebirdEnvironment(platform::executableFolder());
    QApplication app(argc, argv);
    termination.onSignal();
    quorvel::common::InstallRussianWindows(app);
    if (!automatic)
        quorvel::common::ShowSettingsProblemsInMessageBoxes();
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - обновление версии БД"));

    dbupgrade::TQuorvelDBUMainForm form(arguments);
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1)) {
        if (automatic) {
            std::fprintf(stderr, "Quorvel_UDB: another instance is running\n");
            return kAnotherInstanceExitCode;
        }
        return 0;
    }
    form.show();
    if (!automatic)
        return app.exec();
    int code = 1;
    QTimer::singleShot(0, &form, [&] {
        code = form.runAutomatic();
        app.quit();
    });
    app.exec();
    return termination.exitCode(code);
}
