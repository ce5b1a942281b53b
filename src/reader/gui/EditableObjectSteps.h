// The editor steps both editor frames run on one value list: filling the rows of the current kind and
// giving them their cell properties.
#pragma once

#include <QStringList>

#include <optional>

#include "reader/EditableObjects.h"

namespace quorvel::common {
class TValueListEditor;
}

namespace quorvel::reader {

// Clears the list and appends, for every edited field with Tag 0 whose display label is among `rows`
// (nullopt: every field), a row: key = the label, value = the field's default as text.
void FillObjectRows(common::TValueListEditor &list, const topology::TEditableDatabaseObject &obj,
                    TEditorFrame frame, const std::optional<QStringList> &rows);
// The special rows (nullopt: every row) take the edit style, pick list and read-only mark of their field's
// rule; a look-up rule without a pick list reads its items from the look-up table. A row label that no
// data-set field has raises "Field not found in object's dataset".
void DefineSpecFieldsInVLE(common::TValueListEditor &list, const topology::TEditableDatabaseObject &obj,
                           const std::optional<QStringList> &specialRows);
// Rows of read-only fields and of the key field become read-only, except the DEVNUM row of a device being
// created.
void DefineKeyAndReadonlyFieldsInVLE(common::TValueListEditor &list, const topology::TEditableDatabaseObject &obj);
// Both steps; an error is raised again as "AssignEvidentOrCustomizableCellProperties: ошибка; " + the
// quoted message. With `quietKeyStep` an error of the key step only ends that step.
void AssignCellProperties(common::TValueListEditor &list, const topology::TEditableDatabaseObject &obj,
                          const std::optional<QStringList> &specialRows, bool quietKeyStep);

}  // namespace quorvel::reader
