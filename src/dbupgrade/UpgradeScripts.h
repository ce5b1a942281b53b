#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "dbupgrade/ScriptRunner.h"

namespace quorvel::common {
class FirebirdDatabase;
class LogView;
}

namespace quorvel::dbupgrade {

using common::LogView;

// What the script steps share with one upgrade run.
struct UpgradeRun {
    common::FirebirdDatabase *database = nullptr;  // the run's connection
    QString currentVersion;                       // read again after every script
    LogView *processLog = nullptr;                // the window's process log, when there is one
    // The pause after each script (default: 2000 ms with the event loop running).
    std::function<void(int ms)> wait;
    // Failures of the scripts run so far; a failing script never stops the run.
    QList<ScriptError> scriptErrors;
    // Login of the scripts' connections; when the user name is empty, that of the settings file for the
    // file's storage type.
    QString userName;
    QString password;
    // Ids of the table steps that ended with an error, in the order they ran.
    QList<int> failedSteps;
    // True once the program is asked to end: the table phase stops before its next step.
    std::function<bool()> stopRequested;
};

// The pause of a run: run.wait when set, else that long with the event loop running.
void PauseRun(const UpgradeRun &run, int ms);

// "hh:nn:ss <text>" (only the time for an empty text) in the run's process log, when it has one.
void AppendProcessLog(const UpgradeRun &run, const QString &text);

// Closes the run's connection (committing it), runs the named schema script on its file with the login of
// the settings file, waits, opens the connection again and reads the version. An error of the script is
// kept in scriptErrors and goes no further; a name without a script throws, after the connection is open
// again.
void RunNamedScript(UpgradeRun &run, const QString &scriptName);

// The same for script lines built in memory.
void RunScriptLines(UpgradeRun &run, const QStringList &lines);

// RunNamedScript when a name is given, then "hh:nn:ss <logText>" in the process log.
void RunScriptResource(UpgradeRun &run, const QString &logText, const QString &scriptName = {});

}  // namespace quorvel::dbupgrade
