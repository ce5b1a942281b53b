#pragma once

// What the analysis program holds for its run: the fixed date and time formats, the main database of the
// LIS-200 data module, the logged-in user and the databases of the archive views.

#include "analysis/ArchiveViewDatabases.h"
#include "analysis/RiriziDM.h"
#include "common/ConnectParams.h"
#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::analysis {

// Messages the analysis window receives.
inline constexpr int WM_DATACHANGED = 1125;
inline constexpr int WM_FIRSTFILLTREE = 1126;
inline constexpr int WM_ANALYS_SETTINGS_RELOAD = 1344;

inline const QString kAnalysisWindowClass = QStringLiteral("TQuorvel_DataAnForm");

struct TAnalysisSession {
    // Dates "dd.mm.yyyy" with the full stop, times "hh:nn:ss" with the colon, whatever the locale.
    common::FormatSettings Formats;
    // The LIS-200 data module's main database (DM.IBDatabase1).
    common::FirebirdDatabase IBDatabase1;
    common::LoginState Login;
    ArchiveViewDatabases ArchiveViews;
    // The Ririzi views' own database, opened by their connect step.
    TRiriziDM RiriziDM;
    // Processes of the programs started for the user (the connection settings), brought to the front once the
    // main window shows.
    QList<qint64> ProgramsForUser;

    QString FormatDate(const QDateTime &moment) const;  // "dd.mm.yyyy"
    QString FormatTime(const QDateTime &moment) const;  // "hh:nn:ss"
};

}  // namespace quorvel::analysis
