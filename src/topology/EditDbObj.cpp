#include "topology/EditDbObj.h"

#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"

namespace quorvel::topology {

void TSpeciallyEditedField::SetPickListCommaText(const QString &commaText)
{
  PickList.clear();
  int i = 0;
  const int n = int(commaText.size());
  auto skipBlanks = [&] {
    while (i < n && commaText[i].isSpace())
      ++i;
  };
  skipBlanks();
  while (i < n) {
    QString item;
    if (commaText[i] == QLatin1Char('"')) {
      ++i;
      while (i < n) {
        if (commaText[i] == QLatin1Char('"')) {
          if (i + 1 < n && commaText[i + 1] == QLatin1Char('"')) {
            item += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += commaText[i++];
      }
    } else {
      while (i < n && commaText[i] != QLatin1Char(',') && !commaText[i].isSpace())
        item += commaText[i++];
    }
    PickList << item;
    skipBlanks();
    if (i < n && commaText[i] == QLatin1Char(',')) {
      ++i;
      skipBlanks();
    }
  }
}

TEditableDatabaseObject::TEditableDatabaseObject(common::FirebirdDatabase *aDB, common::ClientDataset *aDataset,
                                                 const QString &aTableName, const QString &aKeyField,
                                                 const QVariant &aKeyValue, TEngineMode mode)
    : m_db(aDB), FDataSet(aDataset), FTableName(aTableName), FKeyField(aKeyField), FKeyValue(aKeyValue),
      m_mode(mode)
{
  if (!aDataset)
    throw ETopologyError(QStringLiteral("TEditableDatabaseObject.Create() with aDataset=nil"));
  for (int i = 0; i < aDataset->FieldCount(); ++i)
    if (aDataset->Field(i).Visible)
      FEditedFields.push_back(i);
  for (size_t i = 0; i < FEditedFields.size(); ++i) {
    FValues << QVariant();
    FDefaultValues << QVariant();
  }
}

TEditableDatabaseObject::~TEditableDatabaseObject()
{
  if (m_editor && m_editor->ParentDBObject == this)
    m_editor->ParentDBObject = nullptr;
}

void TEditableDatabaseObject::SetEditor(TObjectEditor *editor, bool setParent)
{
  m_editor = editor;
  if (editor && setParent)
    editor->ParentDBObject = this;
}

void TEditableDatabaseObject::Edit()
{
  if (!m_editor)
    return;
  m_editor->FillPropertyNamesAndDefaultValues();
  m_editor->AssignEvidentOrCustomizableCellProperties();
}

common::FirebirdDatabase *TEditableDatabaseObject::Database() const
{
  if (!FDataSet)
    throw ETopologyError(QStringLiteral("Self.DataSet=nil"));
  if (const auto *mem = dynamic_cast<const TMemTable *>(FDataSet)) {
    if (!mem->HasDataDriver)
      throw ETopologyError(QStringLiteral("cant calc TEditableDatabaseObject.Database(") + FTableName +
                           QLatin1Char(')'));
    return mem->DataDriverDatabase;
  }
  return nullptr;
}

bool TEditableDatabaseObject::IsKeyField(const QString &aField) const
{
  return aField.compare(FKeyField, Qt::CaseInsensitive) == 0;
}

int TEditableDatabaseObject::EditedFieldCount_Tag0() const
{
  int count = 0;
  for (int index : FEditedFields)
    if (FDataSet->Field(index).Tag == 0)
      ++count;
  return count;
}

const common::TDatasetField &TEditableDatabaseObject::EditedField(int aIndex) const
{
  if (aIndex < 0 || aIndex >= EditedFieldCount())
    throw ETopologyError(QStringLiteral("Range check error: edited field %1").arg(aIndex));
  return FDataSet->Field(FEditedFields[size_t(aIndex)]);
}

int TEditableDatabaseObject::EditedFieldAbsoluteIndex(const QString &aFieldName) const
{
  for (int i = 0; i < EditedFieldCount(); ++i)
    if (EditedField(i).FieldName.compare(aFieldName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

const common::TDatasetField *TEditableDatabaseObject::EditedFieldByLabel(const QString &aLabel) const
{
  for (int i = 0; i < EditedFieldCount(); ++i)
    if (EditedField(i).DisplayLabel == aLabel)
      return &EditedField(i);
  return nullptr;
}

void TEditableDatabaseObject::AssignDefaultFieldValues(const QVariantList &aDefaultValues)
{
  if (aDefaultValues.size() > qsizetype(FEditedFields.size()))
    throw ETopologyError(QStringLiteral("Length(aDefaultValues) > Length(EditedFields)"));
  if (aDefaultValues.size() < qsizetype(FEditedFields.size()))
    throw ETopologyError(QStringLiteral("Error when \"DefaultValues[i] := aDefaultValues[i]\"; ") +
                         QStringLiteral("Range check error: %1 values for %2 fields")
                             .arg(aDefaultValues.size())
                             .arg(FEditedFields.size()));
  FDefaultValues = aDefaultValues;
}

TSpeciallyEditedField *TEditableDatabaseObject::AddSpeciallyEditedField(const QString &aFieldName,
                                                                        const QString &aTargetField,
                                                                        TEditStyle aEditStyle)
{
  if (m_mode == TEngineMode::Configurator) {
    const QString quoted = QLatin1Char('"') + aFieldName + QLatin1Char('"');
    if (FindSpeciallyEditedField(aFieldName))
      throw ETopologyError(
          QStringLiteral("AddSpeciallyEditedField: попытка повторного определения TSpeciallyEditedField поля ") +
          quoted);
    if (EditedFieldAbsoluteIndex(aFieldName) < 0 && aFieldName.compare(QLatin1String("DEVNUM"), Qt::CaseInsensitive))
      throw ETopologyError(QStringLiteral("AddSpeciallyEditedField: попытка определить несуществующее поле ") +
                           quoted);
  }
  if (!aTargetField.isEmpty()) {
    common::FirebirdDatabase *db = nullptr;
    try {
      db = Database();
    } catch (const std::exception &) {
      db = nullptr;
    }
    if (!db || !common::FieldExists(FTableName, aTargetField, *db))
      throw ETopologyError(QStringLiteral("AddSpeciallyEditedField: not FieldExists(aTargetTable, aTargetField..."));
  }
  auto field = std::make_unique<TSpeciallyEditedField>();
  field->ParentObject = this;
  field->FieldName = aFieldName;
  field->TargetField = aTargetField;
  field->EditStyle = aEditStyle;
  FSpeciallyEditedFields.push_back(std::move(field));
  return FSpeciallyEditedFields.back().get();
}

TSpeciallyEditedField *TEditableDatabaseObject::FindSpeciallyEditedField(const QString &aFieldName) const
{
  for (const auto &field : FSpeciallyEditedFields)
    if (field->FieldName.compare(aFieldName, Qt::CaseInsensitive) == 0)
      return field.get();
  return nullptr;
}

QString TEditableDatabaseObject::SQLFormalParamList(int aParamCount)
{
  QStringList params;
  for (int i = 1; i <= aParamCount; ++i)
    params << QStringLiteral(":p%1").arg(i);
  return params.join(QLatin1Char(','));
}

}  // namespace quorvel::topology
