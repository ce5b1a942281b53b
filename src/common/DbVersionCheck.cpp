/*
 * Decides whether the program may work with the connected database, by comparing the stored
 * version with the one compiled in. The stored text is fetched and validated, then compared part
 * by part, and the sign of the result selects the path: go on, end the process with a message, or
 * run the external upgrade program and compare again. VersionCheckOptions changes the order and
 * outcome of these steps for particular programs. The connection has to be open on entry, and the
 * upgrade path closes and reopens it.
 */
#include "common/DbVersionCheck.h"

#include <QRegularExpression>

#include "common/DbVersion.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"

namespace quorvel::common {

namespace {

// The next part of a dotted version as an integer (0 when it is no number); the part and its dot are removed.
qint64 cutNextVersionPart(QString &rest)
{
    // "1.0.10" returns 1 and leaves "0.10". The last part leaves an empty text, and a further call
    // on that returns 0, which is what lets versions of different length be compared.
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QString part = dot < 0 ? rest : rest.left(dot);
    rest = dot < 0 ? QString() : rest.mid(dot + 1);
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    return ok ? value : 0;
}

// The stored version: "?" or an empty text counts as missing (older than any version); anything else must
// be a dotted number.
QString readVersion(FirebirdDatabase &DB)
{
    // "old" stands for a missing connection as well as a failed query, so the branch below looks
    // for the table to choose the more helpful message. If that lookup fails too, the general
    // message is used.
    const QString version = GetQuorvelDBversionByIBX(DB).trimmed();
    if (version == QLatin1String("old")) {
        const QString head = QStringLiteral("Не удалось прочитать версию БД \"") + DB.databaseName() + u'"';
        bool tableMissing = false;
        try {
            tableMissing = DB.connected() && !TableExists(QStringLiteral("VERSIES"), DB);
        } catch (const std::exception &) {
        }
        if (tableMissing)
            throw DbVersionError(head + QStringLiteral(": в ней нет таблицы версий VERSIES. Это не БД КВОРВЕЛ, или она "
                                                       "создана не до конца: создайте её программой Quorvel_UDB."));
        throw DbVersionError(head + QStringLiteral(" из таблицы VERSIES."));
    }
    if (version.isEmpty() || version == QLatin1String("?"))
        return QString();
    if (!IsDottedVersion(version))
        throw DbVersionError(QStringLiteral("Некорректная версия БД: ") + version);
    return version;
}

// Negative means the database is behind the program, positive that the program is behind the
// database. The empty text readVersion returns for a missing version is negative, so it leads to
// the upgrade.
int compareWithProgram(const QString &version)
{
    return version.isEmpty() ? -1 : CompareDottedVersions(version, QLatin1String(NEW_Quorvel_DB_VERSION));
}

// Callers rely on this not returning: no code after the call handles the newer database. The
// message has to come before the process is ended.
[[noreturn]] void endOutdated(DbConnectPrompt &prompt, const VersionCheckOptions &options)
{
    prompt.message(MsgDlgType::Warning, outdatedProgramText(options));
    KillTheProcess(kConnectFailureExitCode);
}

}  // namespace

namespace {

// Versions of the earlier product generation's databases: older than every version of this one.
bool isEarlierGenerationVersion(const QString &version)
{
    // Taken as plain numbers these would rank above 1.0.0 and the database would look newer than
    // the program, so they are matched as whole texts. Another spelling, such as "5.1.0", is not
    // recognised and compares numerically.
    static const QStringList versions{QStringLiteral("4.6.0.0"), QStringLiteral("5.0.0.3"), QStringLiteral("5.1.0.0")};
    return versions.contains(version.trimmed());
}

}  // namespace

int CompareDottedVersions(const QString &a, const QString &b)
{
    const bool earlierA = isEarlierGenerationVersion(a);
    const bool earlierB = isEarlierGenerationVersion(b);
    if (earlierA != earlierB)
        return earlierA ? -1 : 1;
    QString restA = a;
    QString restB = b;
    // Each round removes one part from both texts, so the loop ends once the longer one is used
    // up. For "1.0" and "1.0.0" the pairs are 1/1, 0/0 and 0/0, giving 0; for "1.0.10" and "1.0.9"
    // the third pair is 10/9, giving 1.
    for (;;) {
        const qint64 partA = cutNextVersionPart(restA);
        const qint64 partB = cutNextVersionPart(restB);
        if (partA != partB)
            return partA < partB ? -1 : 1;
        if (restA.isEmpty() && restB.isEmpty())
            return 0;
    }
}

bool IsDottedVersion(const QString &version)
{
    // At most nine digits per part keeps each one well inside qint64, so cutNextVersionPart cannot
    // overflow on an accepted text and fall back to 0. An empty text, "1..0" and "1." are
    // rejected.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return pattern.match(version).hasMatch();
}

VersionCheckOptions VersionCheckOptions::forProgram(const QString &programName)
{
    // Program names match in any letter case, and a name not listed here keeps the defaults.
    // Quorvel.ini is asked for the address only in the variant that shows it.
    VersionCheckOptions options;
    options.upgradeFirst = programName.compare(QStringLiteral("Quorvel_TPL"), Qt::CaseInsensitive) == 0
                           || programName.compare(QStringLiteral("Quorvel_MCS"), Qt::CaseInsensitive) == 0;
    if (options.upgradeFirst)
        options.siteAddress = QuorvelSiteAddress();
    options.messageOnly = programName.compare(QStringLiteral("Quorvel_RDM"), Qt::CaseInsensitive) == 0;
    return options;
}

QString upgradeQuestionText(const QString &storedVersion)
{
    // The wording has to agree with VerifyQuorvelDbVersion: the answer decides about the backup
    // copy, not about whether the upgrade runs.
    return QStringLiteral("База данных (версия ") + storedVersion + QStringLiteral(") устарела")
           + QStringLiteral(" и будет обновлена до версии ") + QLatin1String(NEW_Quorvel_DB_VERSION)
           + QStringLiteral(". ") + QStringLiteral("\n\n")
           + QStringLiteral("При нажатии [Да] будет автоматически создана резервная копия БД,") + QLatin1Char('\n')
           + QStringLiteral("в противном случае резервная копия создана не будет.");
}

QString outdatedProgramText(const VersionCheckOptions &options)
{
    QString text = QStringLiteral("Версия программного обеспечения устарела. Новую версию ПО ")
                   + QStringLiteral("\"КВОРВЕЛ\"") + QStringLiteral(" вы можете скачать на сайте");
    // Both conditions are needed: an address set without upgradeFirst is not shown, and an empty
    // one must not leave a trailing blank.
    if (options.upgradeFirst && !options.siteAddress.isEmpty())
        text += QLatin1Char(' ') + options.siteAddress;
    return text;
}

QString updateDatabaseText(const QString &storedVersion)
{
    return QStringLiteral("Необходимо обновить базу данных (версия ") + storedVersion + QStringLiteral(") до версии ")
           + QLatin1String(NEW_Quorvel_DB_VERSION) + QStringLiteral(". ")
           + QStringLiteral("Для этого закройте все открытые приложения и запустите программу Quorvel_UDB.exe из "
                            "каталога Quorvel");
}

bool VerifyQuorvelDbVersion(FirebirdDatabase &DB, DbConnectPrompt &prompt, const VersionCheckOptions &options)
{
    if (options.messageOnly) {
        // The raw text is used here rather than readVersion, so "old", "?" or any other text that
        // is no version number counts as older and leads to the message instead of a
        // DbVersionError.
        const QString stored = GetQuorvelDBversionByIBX(DB).trimmed();
        const int order = IsDottedVersion(stored) ? compareWithProgram(stored) : -1;
        if (order > 0)
            endOutdated(prompt, options);
        if (order < 0) {
            prompt.message(MsgDlgType::Warning, updateDatabaseText(stored));
            KillTheProcess(kConnectFailureExitCode);
        }
        return true;
    }
    QString version = readVersion(DB);
    int order = compareWithProgram(version);
    // In the standard variant a newer database ends the program before anything is offered or
    // changed.
    if (order > 0 && !options.upgradeFirst)
        endOutdated(prompt, options);
    if (order < 0) {
        // Read again because readVersion returns an empty text for a missing version, while the
        // question should show the stored "?".
        const QString shown = GetQuorvelDBversionByIBX(DB);
        // Either answer continues with the upgrade; No merely adds "nobackup" to the arguments.
        const bool backup = prompt.confirm(kUpgradeCaption, upgradeQuestionText(shown));
        // This program's own connection must not stay open while Quorvel_UDB works on the same
        // database.
        DB.close();
        QStringList arguments{QStringLiteral("srcfdb\\") + DB.databaseName()};
        if (!backup)
            arguments << QStringLiteral("nobackup");
        const QString handle = prompt.mainWindowHandle();
        if (!options.upgradeFirst && !handle.isEmpty())
            arguments << QStringLiteral("LeadHandle=") + handle;
        try {
            ExecuteAndWaitWithRepaint(QStringLiteral("Quorvel_UDB"), arguments, QStringLiteral("."), QString(),
                                      prompt.launchHooks());
        } catch (const std::exception &) {
            // Only the version read afterwards counts.
        }
        // A failed launch also arrives here: the database is reopened, the old version is found
        // again and the result is false. readVersion needs the open connection, otherwise it would
        // throw.
        DB.open();
        version = readVersion(DB);
        order = compareWithProgram(version);
    }
    // The upgrade-first variant tests "newer" on the version as it is after the possible upgrade.
    if (order > 0 && options.upgradeFirst)
        endOutdated(prompt, options);
    // A database still older after the upgrade attempt gives false, so the caller must not go on
    // as if it were connected to a matching one.
    return order == 0;
}

}  // namespace quorvel::common
