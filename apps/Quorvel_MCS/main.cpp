// Quorvel_MCS: the communication manager of a PC with device channels; on the central PC also the router of
// the acquisition chain. No command line. A second start hands over to the running instance and ends.
// QUORVEL_CLOCK_SCALE (a factor > 1) makes its time-outs and timers run faster (tests).
#include <QApplication>

#include "acquisition/manager/PrlSingletonRun.h"
#include "acquisition/manager/gui/CentralControlConnect.h"
#include "comm/Clock.h"
#include "platform/FirebirdEnvironment.h"
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    acquisition::TPrlSingletonRun guard(acquisition::kManagerInstanceName);
    if (guard.ActivatePrevInstance(0))
        return 0;

    platform::prepareFirebirdEnvironment(platform::executableFolder());
    QApplication app(argc, argv);
    quorvel::common::InstallRussianWindows(app);
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - Менеджер связи"));

    const std::unique_ptr<comm::ScaledClock> scaled = comm::scaledClockFromEnvironment();
    acquisition::TfrmCentralControlConnect form(scaled ? *scaled : comm::Clock::system());
    if (!form.Started())
        return acquisition::TfrmCentralControlConnect::kDatabaseExitCode;
    form.SingletonGuard = &guard;
    termination.onSignal([&form](int signal) {
        form.stopOnSignal(QString::fromLatin1(platform::terminationSignalName(signal)));
    });
    form.show();
    return app.exec();
}
