// Quorvel_TRF: export and import of archive data in transport files, and the migration of older databases.
// Started by the analysis program:
//
//   Quorvel_TRF [dbtype\<LocalFB|ServerFB>] [encword\<enciphered password>] [action\<Export|Import|Migrate>]
//
// or with "action\..." alone (the local database). The enciphered password may come from QUORVEL_ENCWORD
// instead. A second start ends at once (exit code 0); missing or unknown arguments and a failed start end with
// exit code 1.
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/WindowBus.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "transfer/TransferProgram.h"
#include "transfer/gui/TransferMainForm.h"

#include <QApplication>
#include <QLocale>

#include <iterator>
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;

namespace {

// Whether the program knows the command line: each argument of the form of its place (or "action\..." alone)
// and an action that names its pages. None at all is the bare start.
bool knownArguments(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return true;
    if (transfer::ParseTransferArguments(arguments).kind == transfer::TTransferAction::None)
        return false;
    if (arguments.size() == 1)
        return true;
    static const char *const kPlaces[] = {"dbtype\\", "encword\\", "action\\"};
    if (arguments.size() > qsizetype(std::size(kPlaces)))
        return false;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1String(kPlaces[i])))
            return false;
    return true;
}

}  // namespace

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
    // An unknown command line is refused as the bare start is.
    QStringList arguments = QApplication::arguments().mid(1);
    if (!knownArguments(arguments))
        arguments.clear();
    transfer::TMainForm form(dm, arguments, transfer::TMainForm::Dialogs{});
    if (platform::CheckPreviousInstance(common::BusHandleOf(&form), 1))
        return 0;
    form.show();
    form.repaint();
    QMetaObject::invokeMethod(&form, &transfer::TMainForm::StartFromCommandLine, Qt::QueuedConnection);
    return app.exec();
}
