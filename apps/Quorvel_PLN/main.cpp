// Quorvel_PLN: the scheduler of the acquisition chain. It decides which device is read when and asks the
// communication manager's router for channels and read-outs. No command line. A second start hands over to
// the running instance and ends (exit code 0); a fatal stop or a missing server database name ends with
// exit code 1. QUORVEL_CLOCK_SCALE (a factor > 1) makes its time-outs, pauses and timers run faster (tests).
#include "acquisition/scheduler/gui/QuorvelSchedulerMainForm.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"

#include <QApplication>

#include <memory>
#include "common/ApplicationTitle.h"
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
  quorvel::common::InstallRussianWindows(app);
  quorvel::common::SetApplicationTitle(acquisition::kSchedulerCaption);
  // The window may close while it sits in the notification area.
  QApplication::setQuitOnLastWindowClosed(false);

  const std::unique_ptr<comm::ScaledClock> scaled = comm::scaledClockFromEnvironment();

  acquisition::TQuorvelSchedulerMainForm form(scaled ? *scaled : comm::Clock::system());
  if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
    return 0;
  if (!form.FormCreate())
    return acquisition::kSchedulerFatalExitCode;
  QObject::connect(&form, &acquisition::TQuorvelSchedulerMainForm::closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  termination.onSignal([&form](int signal) {
    form.stopOnSignal(QString::fromLatin1(platform::terminationSignalName(signal)));
  });
  form.show();
  return app.exec();
}
