#pragma once

#include <QString>

#include <stdexcept>

#include "common/Error.h"
#include "common/DbConnectPrompt.h"

namespace quorvel::common {

class FirebirdDatabase;

// Dotted version numbers compared part by part as integers: -1, 0 or 1. A part that is no number counts 0,
// missing parts count 0 (1.0 equals 1.0.0; 1.0.10 is above 1.0.9). The versions of the earlier product
// generation, "4.6.0.0", "5.0.0.3" and "5.1.0.0", rank below every other version.
int CompareDottedVersions(const QString &a, const QString &b);

// True for digits separated by single dots ("1", "1.0.0").
bool IsDottedVersion(const QString &version);

// The stored version cannot be read or is no version number.
class DbVersionError : public Error
{
public:
    using Error::Error;
};

struct VersionCheckOptions
{
    // The variant of the topology configurator and the communication manager: no LeadHandle argument, and
    // "newer" is tested only after the possible upgrade, on the version read then.
    bool upgradeFirst = false;
    // Appended with a blank to the outdated message of that variant when not empty.
    QString siteAddress;
    // The variant of the multifunction reader: an older or unreadable version is not upgraded; the user is
    // told to run Quorvel_UDB (updateDatabaseText) and the process ends with kConnectFailureExitCode.
    bool messageOnly = false;

    // The variant the named program uses (Quorvel_TPL and Quorvel_MCS: upgradeFirst, with the site address
    // of Quorvel.ini; Quorvel_RDM: messageOnly).
    static VersionCheckOptions forProgram(const QString &programName);
};

// The question of the upgrade offer for a stored version.
QString upgradeQuestionText(const QString &storedVersion);
inline const QString kUpgradeCaption = QStringLiteral("КВОРВЕЛ: обновление БД");
// "Версия программного обеспечения устарела. Новую версию ПО "КВОРВЕЛ" вы можете скачать на сайте".
QString outdatedProgramText(const VersionCheckOptions &options = {});
// "Необходимо обновить базу данных (версия <stored>) до версии 1.0.0. Для этого закройте все открытые
// приложения и запустите программу Quorvel_UDB.exe из каталога Quorvel"
QString updateDatabaseText(const QString &storedVersion);

// Checks the version of the connected database against NEW_Quorvel_DB_VERSION (dotted numbers).
// Equal: true. Newer: the outdated message, then the process ends with kConnectFailureExitCode.
// messageOnly: older or unreadable gives updateDatabaseText, then the process ends the same way.
// Older (a missing version included): asks whether to back up, closes the database, runs Quorvel_UDB from
// the program folder with "srcfdb\<database name>", "nobackup" when the answer was No, and
// "LeadHandle=<main window>" when there is a main window (not in the upgradeFirst variant), waits for it,
// reopens the database and reads the version again: true when it now equals the program's version.
// A version that cannot be read, or is no version number, throws DbVersionError. Reopening errors propagate.
bool VerifyQuorvelDbVersion(FirebirdDatabase &DB, DbConnectPrompt &prompt,
                            const VersionCheckOptions &options = VersionCheckOptions::forProgram(runningProgramName()));

}  // namespace quorvel::common
