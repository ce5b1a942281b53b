/*
 * Runs schema scripts on the run's database file while the run's own connection is closed. Named
 * and in-memory scripts share one helper that closes the connection, executes the text, pauses,
 * reopens and refreshes the version. Execution failures collect in the shared UpgradeRun, so a
 * caller has to look there to learn of them.
 */
#include "dbupgrade/UpgradeScripts.h"

#include <QTime>

#include <optional>
#include <stdexcept>

#include "common/DbVersion.h"
#include "common/FirebirdDatabase.h"
#include "common/FormUtils.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/UpgradeLog.h"

namespace quorvel::dbupgrade {

namespace {

constexpr int kPauseAfterScriptMs = 2000;

// Runs the script text (or, when it could not be had, nothing) between closing and reopening the connection.
// A failure is kept with the script's name in front of its message.
void runWithConnectionClosed(UpgradeRun &run, const QString &name, const std::function<QString()> &scriptText)
{
    if (!run.database)
        throw std::invalid_argument("UpgradeRun without a database");
    common::FirebirdDatabase &db = *run.database;
    db.close();
    // Held back until the connection is open again, so the caller gets a usable database along
    // with the exception.
    std::optional<std::runtime_error> missing;
    try {
        const QString text = scriptText();
        // The inner try covers execution only: its errors are recorded, while a std::runtime_error
        // from scriptText() reaches the outer catch and is thrown on.
        try {
            if (run.userName.isEmpty())
                ExecuteIBScriptWithIniLogin(db.databaseName(), text);
            else
                ExecuteIBScript(db.databaseName(), run.userName, run.password, false, text);
        } catch (const ScriptError &e) {
            run.scriptErrors << ScriptError(name + QStringLiteral(": ") + e.message(), e.detail());
        } catch (const std::exception &e) {
            run.scriptErrors << ScriptError(name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    } catch (const std::runtime_error &e) {
        missing.emplace(e);
    }
    PauseRun(run, kPauseAfterScriptMs);
    db.open();
    run.currentVersion = common::GetQuorvelDBversionByIBX(db);
    if (missing)
        throw *missing;
}

}  // namespace

void PauseRun(const UpgradeRun &run, int ms)
{
    if (run.wait)
        run.wait(ms);
    else
        common::ProcessMessagesFor(ms);
}

void AppendProcessLog(const UpgradeRun &run, const QString &text)
{
    if (!run.processLog)
        return;
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    run.processLog->appendLine(text.isEmpty() ? time : time + u' ' + text);
}

void RunNamedScript(UpgradeRun &run, const QString &scriptName)
{
    // The lookup is deferred into the helper, so an unknown name is also reported only after the
    // reopening.
    runWithConnectionClosed(run, scriptName, [&] { return schemaScriptText(scriptName); });
}

void RunScriptLines(UpgradeRun &run, const QStringList &lines)
{
    runWithConnectionClosed(run, QStringLiteral("script lines"), [&] { return lines.join(u'\n'); });
}

void RunScriptResource(UpgradeRun &run, const QString &logText, const QString &scriptName)
{
    if (!scriptName.isEmpty())
        RunNamedScript(run, scriptName);
    // Written even when the script's failure was recorded, but not when its name is unknown, since
    // that throws first.
    AppendProcessLog(run, logText);
}

}  // namespace quorvel::dbupgrade
