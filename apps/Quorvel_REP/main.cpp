// Quorvel_REP: group reports over samples of metering nodes, and reports node by node.
//
//   Quorvel_REP dbtype\<LocalFB|ServerFB> [encword\<enciphered password>]
//
// The enciphered password may also come in QUORVEL_ENCWORD. Started without arguments it shows an error and
// ends with exit code 2; a failed connection ends with a non-zero code too.
#include <QApplication>
#include <QLocale>

#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "report-prep/gui/RepMainForm.h"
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
    quorvel::common::ShowSettingsProblemsInMessageBoxes();
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - подготовка отчётов"));
    report_prep::gui::TMainForm form;
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
        return 0;
    form.show();
    form.repaint();
    if (!form.InitializeDesktopMode(QApplication::arguments().mid(1)))
        return termination.exitCode(2);
    return app.exec();
}
