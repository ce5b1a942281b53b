// Window programs started by a test work their commands as a user would: the guidriver plugin (tools/guidriver),
// loaded into the program by Qt, presses the named buttons and commands in turn.
#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

namespace quorvel::testsupport {

// Lets the program started with `env` work through `steps` ("press <name>", "text <name> <value>"); each step
// is noted in `log` as it starts.
inline void driveProgram(QProcessEnvironment &env, const QStringList &steps, const QString &log)
{
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUORVEL_BIN_DIR "/testplugins"));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quorvelguidriver"));
    env.insert(QStringLiteral("QUORVEL_GUI_STEPS"), steps.join(u';'));
    env.insert(QStringLiteral("QUORVEL_GUI_STEPS_LOG"), log);
}

// The steps the program has begun, as noted in the log.
inline QStringList stepsBegun(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace quorvel::testsupport
