// Quorvel_DTA: the automatic processing program. Every 5 s it loads the ready read-out files of the archive
// folder into the database, files them under the processed-files folder and keeps a journal.
//
//   Quorvel_DTA [dbtype\<LocalFB|ServerFB|...>] [encword\<enciphered password>]
//
// The enciphered password may come from QUORVEL_ENCWORD instead. A second start ends at once and silently
// (exit code 0); SIGTERM, SIGINT and SIGHUP end it after the current file (exit code 0). A fatal stop (no
// Quorvel.ini, an unusable command line, no database, no archive folder) ends with exit code 1.
#include "platform/FirebirdEnvironment.h"
#include "platform/InstanceGuard.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"
#include "processing-programs/ManualProcessing.h"
#include "processing-programs/gui/AutoProcessorMainForm.h"
#include "processing-programs/TxtReadoutFile.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"

using namespace quorvel;

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();
    platform::TerminationSignals termination;
    processing_programs::ProgramArguments commandLine;
    try {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        commandLine = processing_programs::ParseProgramArguments(arguments, QString());
    } catch (const std::exception &) {
        return 1;
    }

    // One automatic processing per machine account: the guard stands for the named mutex "Quorvel_AUP".
    std::unique_ptr<platform::InstanceGuard> guard;
    try {
        guard = std::make_unique<platform::InstanceGuard>(QStringLiteral("Quorvel_AUP"), 1, -1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Quorvel_DTA: %s\n", e.what());
        return 1;
    }
    if (!guard->counted())
        return 0;

    platform::prepareFirebirdEnvironment(platform::executableFolder());
    QApplication app(argc, argv);
    quorvel::common::InstallRussianWindows(app);
    quorvel::common::SetApplicationTitle(QStringLiteral("КВОРВЕЛ - Автообработчик"));

    processing::ReaderRegistry readers;
    processing_programs::RegisterProcessingProgramReaders(readers);

    processing_programs::AutoProcessor::Options options;
    options.dbType = commandLine.dbType;
    options.commandLineProblem = common::ProgramArgumentsProblem(commandLine.dbType, commandLine.encryptedPassword);
    processing_programs::gui::TMainForm form(readers, options);
    // The window may close while it sits hidden in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&form, &processing_programs::gui::TMainForm::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    termination.onSignal([&form](int signal) {
        form.stopOnSignal(QString::fromLatin1(platform::terminationSignalName(signal)));
    });
    form.show();
    // The start runs once the event loop runs (message 1325 of the window to itself).
    QMetaObject::invokeMethod(&form, [&form] { form.processor().StartWork(); }, Qt::QueuedConnection);
    return app.exec();
}
