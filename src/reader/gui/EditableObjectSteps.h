// The editor steps both editor frames run on one value list: filling the rows of the current kind and
// giving them their cell properties.
#pragma once

#include <QStringList>

#include <optional>

#include "reader/EditableObjects.h"

#include <memory>

namespace quorvel::common {
class TValueListEditor;
}

namespace quorvel::reader {

class TReaderEditing;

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

// What both editor frames share: their current object (owned; replaced by every creation), their current
// kind and the two editor steps on the list of that kind.
class TEditorFrameCore : public topology::TObjectEditor {
public:
  TEditorFrameCore(TReaderEditing &editing, TEditorFrame frame) : m_editing(editing), m_frame(frame) {}

  // A new object of the kind, bound to this frame (the device card sets its parent link only until the
  // first card has been bound).
  topology::TEditableDatabaseObject *CreateOrFindFormOfObjectBeingCreated(const QString &aDBObjectType);
  void FillPropertyNamesAndDefaultValues() override;
  void AssignEvidentOrCustomizableCellProperties() override;

  const QString &tipTable() const { return m_tipTable; }
  topology::TEditableDatabaseObject *edbo() const { return m_edbo.get(); }
  bool PropertiesLoaded() const { return _PropertiesLoaded; }
  // The value list of the current kind; null for kinds the frame does not show.
  virtual common::TValueListEditor *CurrentList() const = 0;

protected:
  TReaderEditing &m_editing;

private:
  TEditorFrame m_frame;
  std::unique_ptr<topology::TEditableDatabaseObject> m_edbo;
  QString m_tipTable;
  bool _PropertiesLoaded = false;
};

}  // namespace quorvel::reader
