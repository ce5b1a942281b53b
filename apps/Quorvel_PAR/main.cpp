// Quorvel_PAR: edits and tests the database connection keys of Quorvel.ini. No arguments.
#include <QApplication>

#include "common/gui/WindowBus.h"
#include "dbparams/gui/DbParamsForm.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    platform::prepareFirebirdEnvironment(platform::executableFolder());
    QApplication app(argc, argv);
    termination.onSignal();
    quorvel::common::InstallRussianWindows(app);
    dbparams::gui::TForm1 form;
    common::RegisterWindowOnBus(&form, QStringLiteral("TForm1"));
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
        return 0;
    // Started for the user by another program (a start-up error's settings): in front of that program.
    common::BringWindowToFront(&form);
    return app.exec();
}
