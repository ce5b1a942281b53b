#pragma once

// The modes of the database upgrade program: the arguments, the lead window, the command-line run and the
// installer run. The window only shows what these do.

#include <QList>
#include <QString>
#include <QStringList>

#include "dbupgrade/VersionUpgrade.h"

namespace quorvel::dbupgrade {

struct UdbArguments
{
    enum class Mode { Interactive, Installer, CommandLine };
    Mode mode = Mode::Interactive;
    QString source;       // after "srcfdb\" (command-line mode)
    QString destination;  // after "dstfdb\" in the second argument; empty: the source itself
    QList<QString> leadHandles;  // the texts after "LeadHandle=" in order
    bool noBackup = false;
};

// Reads the arguments (without the program name).
UdbArguments parseUdbArguments(const QStringList &arguments);

// The first "LeadHandle=<id>" naming a window on the message bus; -1 when none.
qint32 leadWindowHandle(const UdbArguments &arguments);

// Command-line mode: checks the source ("prm1: not FileExists(sSrcFDB)", "prm1: ExtractFileExt(sSrcFDB))<>'.fdb'")
// and the destination (it must end in ".fdb"), upgrades the source and, when a destination is given and the
// database then stands at the current version, moves the source over it. Throws UpgradeError.
UpgradeResult RunCommandLineUpgrade(const UdbArguments &arguments, LogView *processLog, UpgradeUi *ui,
                                    const UpgradeOptions &options = {});

// The local database of the settings file as a full path (empty when the settings name none).
QString localDatabaseFile();

// Installer mode: creates the local database from the schema scripts when it is missing, then upgrades it.
UpgradeResult RunInstallerUpgrade(LogView *processLog, UpgradeUi *ui, const UpgradeOptions &options = {});

}  // namespace quorvel::dbupgrade
