// Quorvel_TPL: the topology configurator. Takes no command line; works on the server database for the
// administrator only. A second start brings the running one forward and ends.
#include <QApplication>
#include <QLocale>

#include "acquisition/manager/ConnectManager.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "topology/gui/TopologyMainForm.h"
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
  termination.onSignal();
  quorvel::common::InstallRussianWindows(app);
  quorvel::common::SetApplicationTitle(topology::kTopologyCaption);
  topology::TMainForm form;
  common::RegisterWindowOnBus(&form, QStringLiteral("TMainForm"));
  if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
    acquisition::TerminateCurrentProcess(acquisition::TStructuredLog(), true);
  if (!form.actFileConnectToDB())
    return termination.exitCode(topology::kTopologyRefusedExitCode);
  form.show();
  return app.exec();
}
