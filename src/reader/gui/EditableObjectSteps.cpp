/*
 * Fills the value list of an editor frame from an editable object and then decides how each row
 * may be edited. Rows and data-set fields are tied together by the display label alone, so a label
 * in the key column must keep matching a field. The object has to be created first, then the rows
 * filled, then the cell properties assigned, because each step works on what the one before left
 * behind.
 */
#include "reader/gui/EditableObjectSteps.h"

#include "common/FirebirdUtils.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/ReaderEditing.h"

namespace quorvel::reader {

using common::TValueListEditor;
using topology::TEditableDatabaseObject;

namespace {

// Turns an unknown label into an exception, so callers can use the field without a null check.
const common::TDatasetField &fieldOfRow(const TEditableDatabaseObject &obj, const QString &label)
{
  const common::TDatasetField *field = obj.EditedFieldByLabel(label);
  if (!field)
    throw topology::ETopologyError(QStringLiteral("Field not found in object's dataset"));
  return *field;
}

// Table and column names cannot be bound as SQL parameters, so they are joined into the statement
// once IsSqlIdentifier() has accepted them. No database, a rejected name or a query without a
// result gives an empty list.
QStringList lookupItems(const TEditableDatabaseObject &obj, const topology::TSpeciallyEditedField &rule)
{
  common::FirebirdDatabase *db = obj.Database();
  if (!db || !common::IsSqlIdentifier(rule.ReferenceTable) || !common::IsSqlIdentifier(rule.ReferenceValue))
    return {};
  return common::GetQuerySingleFieldValuesAsStringList(
             *db, QStringLiteral("select ") + rule.ReferenceValue + QStringLiteral(" from ") + rule.ReferenceTable)
      .value_or(QStringList{});
}

}  // namespace

void FillObjectRows(TValueListEditor &list, const TEditableDatabaseObject &obj, TEditorFrame frame,
                    const std::optional<QStringList> &rows)
{
  list.ClearRows();
  for (int i = 0; i < obj.EditedFieldCount(); ++i) {
    const common::TDatasetField &field = obj.EditedField(i);
    if (field.Tag != 0)
      continue;
    if (rows && !rows->contains(field.DisplayLabel))
      continue;
    // The default is taken by the field index i and not by the row number, so a skipped field does
    // not shift the defaults of later rows.
    list.InsertRow(field.DisplayLabel, DefaultValueText(frame, obj.DefaultValues().value(i)));
  }
}

void DefineSpecFieldsInVLE(TValueListEditor &list, const TEditableDatabaseObject &obj,
                           const std::optional<QStringList> &specialRows)
{
  for (int row = 1; row <= list.RowCount(); ++row) {
    const QString key = list.Keys(row);
    if (specialRows && !specialRows->contains(key))
      continue;
    const common::TDatasetField &field = fieldOfRow(obj, key);
    const topology::TSpeciallyEditedField *rule = obj.FindSpeciallyEditedField(field.FieldName);
    if (!rule)
      continue;
    // This is a copy; nothing reaches the list before SetItemProps() below.
    common::TItemProp props = list.ItemProps(row);
    props.EditStyle = rule->EditStyle;
    switch (rule->EditStyle) {
    case common::esSimple:
      props.ReadOnly = true;
      break;
    case common::esPickList:
      if (!rule->PickList.isEmpty()) {
        props.PickList = rule->PickList;
        // The name row of X_MODEM stays open for typing, so a name outside the list can be
        // entered. Other rows with a fixed list become read-only.
        props.ReadOnly = !(key == QStringLiteral("Название") &&
                           obj.TableName().compare(QLatin1String("X_MODEM"), Qt::CaseInsensitive) == 0);
      } else if (!rule->ReferenceTable.isEmpty()) {
        props.PickList = lookupItems(obj, *rule);
        props.ReadOnly = true;
      }
      break;
    case common::esEllipsis:
      if (rule->PickDialog)
        props.ReadOnly = true;
      break;
    }
    list.SetItemProps(row, props);
  }
}

void DefineKeyAndReadonlyFieldsInVLE(TValueListEditor &list, const TEditableDatabaseObject &obj)
{
  // Both ids at -1 mark a device that has not been stored yet.
  const bool newDevice = obj.TableName().compare(QLatin1String("X_Device"), Qt::CaseInsensitive) == 0 &&
                         obj.DBObjectID == -1 && obj.DBObjectID2 == -1;
  for (int row = 1; row <= list.RowCount(); ++row) {
    const common::TDatasetField &field = fieldOfRow(obj, list.Keys(row));
    if (!field.ReadOnly && !obj.IsKeyField(field.FieldName))
      continue;
    if (newDevice && field.FieldName.compare(QLatin1String("DEVNUM"), Qt::CaseInsensitive) == 0)
      continue;
    common::TItemProp props = list.ItemProps(row);
    props.ReadOnly = true;
    list.SetItemProps(row, props);
  }
}

void AssignCellProperties(TValueListEditor &list, const TEditableDatabaseObject &obj,
                          const std::optional<QStringList> &specialRows, bool quietKeyStep)
{
  try {
    // The key step must come second: its read-only mark then wins over a pick list row left
    // writable here.
    DefineSpecFieldsInVLE(list, obj, specialRows);
    try {
      DefineKeyAndReadonlyFieldsInVLE(list, obj);
    } catch (const std::exception &) {
      // Rows the key step marked before the error keep their marks.
      if (!quietKeyStep)
        throw;
    }
  } catch (const std::exception &e) {
    throw topology::ETopologyError(QStringLiteral("AssignEvidentOrCustomizableCellProperties: ошибка; \"") +
                                   QString::fromUtf8(e.what()) + QLatin1Char('"'));
  }
}

topology::TEditableDatabaseObject *TEditorFrameCore::CreateOrFindFormOfObjectBeingCreated(const QString &aDBObjectType)
{
  auto obj = CreateEditableObject(m_frame, aDBObjectType, m_editing.st, m_editing.DataMod, m_tipTable);
  // ForCreation is read here before the next line sets it; in the other order the first device
  // card would not get its parent link.
  obj->SetEditor(this, m_frame == TEditorFrame::ConnectionOptions || !m_editing.st.ForCreation);
  m_editing.st.ForCreation = true;
  // Destroys the previous object, so pointers returned by earlier calls or by edbo() are no longer
  // valid.
  m_edbo = std::move(obj);
  return m_edbo.get();
}

void TEditorFrameCore::FillPropertyNamesAndDefaultValues()
{
  _PropertiesLoaded = false;
  TValueListEditor *list = CurrentList();
  if (list && m_edbo)
    FillObjectRows(*list, *m_edbo, m_frame, RowLabelsOfKind(m_frame, m_tipTable, m_editing.st));
}

void TEditorFrameCore::AssignEvidentOrCustomizableCellProperties()
{
  TValueListEditor *list = CurrentList();
  if (list && m_edbo)
    AssignCellProperties(*list, *m_edbo, SpecialRowLabelsOfKind(m_frame, m_tipTable, m_editing.st),
                         m_frame == TEditorFrame::DeviceCard);
}

}  // namespace quorvel::reader
