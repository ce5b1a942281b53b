// Quorvel_DTT: processing of read-out files chosen by hand.
//
//   Quorvel_DTT [dbtype\<LocalFB|ServerFB>] [encword\<enciphered password>]
//
// Without a type the local database is opened; the enciphered password may also come in QUORVEL_ENCWORD.
// An unusable type or password is told in a box and ends with exit code 2.
#include <QApplication>

#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "processing-programs/gui/ManualProcessingForm.h"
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
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - Обработка данных"));
    processing_programs::gui::TQuorvelPrcMainForm form(QApplication::arguments().mid(1));
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
        return 0;
    form.show();
    if (!form.InitializeDesktopMode())
        return termination.exitCode(2);
    return app.exec();
}
