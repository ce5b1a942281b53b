// Archive lists of polled devices ("1;2;3;7"; "0" for none) kept consistent with ARCHIVE_NAMES.
#pragma once

#include <QString>

namespace quorvel::topology {

class TDataMod;

// Restricts the module's archive-name table to the type's rows; true when it has any. Errors give false.
bool FilterArchiveNamesByType(TDataMod &dm, const QString &aDevType);
// Closes the archive-name table and drops the restriction.
void ClearArchiveNamesFilter(TDataMod &dm);
// Blanks and semicolons trimmed off both ends; "0" for an empty result.
QString NormalizeArchiveList(const QString &aText);
// The archives of aCurrentList (every archive of the type with aReplaceAll) that the type has, in the given
// order; "0" when none.
QString ArchiveListForType(TDataMod &dm, const QString &aDevType, const QString &aCurrentList, bool aReplaceAll);
// The list text split into its elements.
QStringList SplitArchiveList(const QString &aText);

}  // namespace quorvel::topology
