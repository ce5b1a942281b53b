/*
 * Formats moments for display: dates by the session's DFormat(), times by a fixed pattern in which
 * "nn" means minutes.
 */
#include "analysis/AnalysisSession.h"

namespace quorvel::analysis {

QString TAnalysisSession::FormatDate(const QDateTime &moment) const
{
    return common::FormatDelphiDateTime(Formats.DFormat(), moment);
}

QString TAnalysisSession::FormatTime(const QDateTime &moment) const
{
    return common::FormatDelphiDateTime(QStringLiteral("hh:nn:ss"), moment);
}

}  // namespace quorvel::analysis
