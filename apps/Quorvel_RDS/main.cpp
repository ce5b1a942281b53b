// Quorvel_RDS: the classic reader of one LIS-200 device at a time.
//
//   Quorvel_RDS                       the window
//   Quorvel_RDS <file> [<file> ...]   reads the device of each parameter file of TASKDIR in turn and ends;
//                                     the exit code is 1 when a file was missing or a job failed
#include <QApplication>

#include "classic-reader/gui/MainForm.h"
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    QApplication app(argc, argv);
    quorvel::common::InstallRussianWindows(app);
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - Считывание данных"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    classic_reader::TfrmMain form({}, arguments);
    termination.onSignal([&form](int) { form.stopOnSignal(); });
    form.show();
    const int code = app.exec();
    return termination.exitCode(code != 0 ? code : form.exitCode());
}
