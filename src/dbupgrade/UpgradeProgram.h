#pragma once

// The modes of the database upgrade program: the arguments, the lead window, the command-line run and the
// installer run. The window only shows what these do.

#include <QList>
#include <QString>
#include <QStringList>

#include "common/FirebirdDatabase.h"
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

// A command line the command-line mode cannot use; the text says in Russian what is wrong and what to do.
class UdbCommandLineError : public UpgradeError
{
public:
    using UpgradeError::UpgradeError;
};

// Command-line mode: checks the source (named, an existing file, ending in ".fdb") and the destination (it
// must end in ".fdb", in an existing folder it may write into), throwing UdbCommandLineError, upgrades the
// source and, when a destination is given and the database then stands at the current version, moves the
// source over it. Throws UpgradeError.
// Puts the upgraded source in the destination's place in one step (rename), also on another file system (a copy
// beside the destination, renamed over it); the source goes only once the destination is whole. Throws
// UpgradeError saying in Russian what failed.
void MoveUpgradedDatabase(const QString &source, const QString &destination);

// "The upgrade did not finish: the database stays at <version>", in Russian.
QString stayedAtVersionText(const QString &version);

UpgradeResult RunCommandLineUpgrade(const UdbArguments &arguments, LogView *processLog, UpgradeUi *ui,
                                    const UpgradeOptions &options = {});

// The local database of the settings file as a full path (empty when the settings name none).
QString localDatabaseFile();

// Adds the administrator row "QuorvelADMIN" to USERS, with the default administrator password enciphered, when
// the database has none; an existing row keeps its password.
void EnsureAdministratorRow(common::FirebirdDatabase &db, LogView *processLog);

// Points [DatabaseConnection] ServerDatabase, ModBusDatabase and MMSDatabase at the local database when they
// name no database: empty, or a file on this computer that does not exist. Names with a host stay.
void SettleDatabaseKeys(LogView *processLog);

// Installer mode: creates the local database from the schema scripts when it is missing and upgrades it; a
// database at the current version then gets the administrator row and the settings keys that name no
// database point at it.
UpgradeResult RunInstallerUpgrade(LogView *processLog, UpgradeUi *ui, const UpgradeOptions &options = {});

}  // namespace quorvel::dbupgrade
