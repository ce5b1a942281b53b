#pragma once

// Reading a chosen transport file or folder before an import: the version of each transport database against
// the main database's, the upgrade of an older one by the database upgrade program, the conversion of
// transport files of the Access format, and the contents of a single file.

#include "transfer/TransferSession.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::common {
class GasTreeView;
}

namespace quorvel::transfer {

inline const QString kCurrentTransportVersion = QStringLiteral("1.0.0");
inline const QString kMdbTransportVersion = QStringLiteral("старый ТФ формата MDB");
inline const QString kUndefinedPeriodText = QStringLiteral("Период выборки импортируемого ТФ не определен.");

// The number before the first full stop; 0 without a full stop or when it is no number.
int MajorVersionNumber(const QString &version);
// One of the listed versions of the earlier product generation (the text occurs, letter case ignored, in
// "4.6.0.0  5.0.0.3  5.1.0.0").
bool IsListedOlderTransportVersion(const QString &version);
// Whether a transport database of `version` must be upgraded before the import into a main database of
// `mainVersion`: never the current version; always a listed older one; otherwise when its major number is
// not above the main database's (on the folder page: below it).
bool TransportUpgradeDue(const QString &version, const QString &mainVersion, bool folderPage);

// Runs the database upgrade program with the arguments and waits for its end; false when it could not start.
using UpgradeProgramRunner = std::function<bool(const QString &program, const QStringList &arguments)>;

struct TTransportFileCheck
{
    UpgradeProgramRunner runUpgrade;
    // The main window's bus id, handed to the upgrade program ("LeadHandle=").
    qint32 windowHandle = -1;
};

// Unpacks the chosen file into the work folder (the path becomes dm.CurrentTransportDB) and opens
// TransportIBDB on it; returns the transport database's version, kMdbTransportVersion when the file held no
// database. Empty path: nothing unpacked.
QString OpenTransportFileVersion(TExpDataModule &dm, const QString &transportFile);

// Upgrades the opened transport database with the upgrade program and puts the result, packed with the
// current password, in place of the chosen file (renamed over it). False, with the chosen file kept, when
// the program could not run or the version is still not current afterwards.
bool UpgradeTransportFile(TExpDataModule &dm, const QString &transportFile, const QString &version,
                          const TTransportFileCheck &check);

// The older Access-format transport file: copies it into the conversion folder, restores its signature,
// converts it into a transport file and puts that at the chosen path, the chosen file kept beside it as
// ".tf(mdb)". False when the conversion failed (the chosen file unchanged).
bool ConvertMdbTransportFile(TExpDataModule &dm, const QString &transportFile);

// Copies an Access-format transport file into `folder` as <name>.mdb with the Jet signature written back at
// offset 4; the copy's path, empty when a step failed.
QString RestoreMDBTransportFile(const QString &file, const QString &folder);

// The file-import page with a chosen file: the version check with the upgrade or conversion, then the
// exported period and the contents tree. `period` gets the period text; the result says whether the file
// may be imported. The contents tree owns the objects of its nodes. The transport database is closed and its
// unpacked file removed at the end.
struct TTransportContents
{
    QString period;
    bool importable = false;
};
TTransportContents ReadTransportFileContents(TExpDataModule &dm, const QString &transportFile,
                                             common::GasTreeView &contents, const TTransportFileCheck &check);

// The folder-import page: every "*.tf" file of the folder and its subfolders (the folder's own files first)
// is checked and, when due, upgraded. Returns the listed files.
QStringList CheckTransportFolder(TExpDataModule &dm, const QString &folder, const TTransportFileCheck &check);

}  // namespace quorvel::transfer
