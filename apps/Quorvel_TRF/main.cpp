// Quorvel_TRF: export and import of archive data in transport files, and the migration of older databases.
// Started by the analysis program:
//
//   Quorvel_TRF [dbtype\<LocalFB|ServerFB>] [encword\<enciphered password>] [action\<Export|Import|Migrate>]
//
// or with "action\..." alone (the local database). The enciphered password may come from QUORVEL_ENCWORD
// instead. A second start ends at once (exit code 0); missing arguments and a failed start end with exit
// code 1.
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "transfer/gui/TransferMainForm.h"

#include <QApplication>
#include <QLocale>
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
    quorvel::common::SetApplicationTitle(transfer::kTransferTitle);
    transfer::TExpDataModule dm;
    transfer::TMainForm form(dm, QApplication::arguments().mid(1), transfer::TMainForm::Dialogs{});
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
        return 0;
    form.show();
    form.repaint();
    QMetaObject::invokeMethod(&form, &transfer::TMainForm::StartFromCommandLine, Qt::QueuedConnection);
    return app.exec();
}
