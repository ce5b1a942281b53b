/*
 * Presents one row of a data set as a list of editable values and builds the SQL fragments and
 * parameter values that store it. The constructor fixes the edited fields from the columns visible
 * at that moment; their positions then index the values, the defaults and the editor's rows alike.
 * Rules added by AddSpeciallyEditedField redirect a field to another column and steer how its text
 * is converted. The SQL builders and ActualParameterList walk the same fields separately, so a
 * change to what one of them skips has to be weighed against the others. Data set and editor are
 * held as plain pointers and must stay alive while the object uses them.
 */
#include "topology/EditDbObj.h"

#include "common/FirebirdDatabase.h"
#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "topology/TopologyRefs.h"

namespace quorvel::topology {

// Scans once from left to right, and each pass of the outer loop takes one item and at most one
// comma after it. The text a b,"c,d" gives a, b and c,d. Two commas in a row give an empty item
// between them, while a comma at the very end adds none.
QStringList CommaTextItems(const QString &commaText)
{
  QStringList items;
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
          // A doubled quote inside a quoted item adds one quote and the item goes on; a single one
          // ends it. An item whose closing quote is absent runs to the end of the text.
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
    items << item;
    skipBlanks();
    if (i < n && commaText[i] == QLatin1Char(',')) {
      ++i;
      skipBlanks();
    }
  }
  return items;
}

void TSpeciallyEditedField::SetPickListCommaText(const QString &commaText)
{
  PickList = CommaTextItems(commaText);
}

TEditableDatabaseObject::TEditableDatabaseObject(common::FirebirdDatabase *aDB, common::ClientDataset *aDataset,
                                                 const QString &aTableName, const QString &aKeyField,
                                                 const QVariant &aKeyValue, TEngineMode mode)
    : m_db(aDB), FDataSet(aDataset), FTableName(aTableName), FKeyField(aKeyField), FKeyValue(aKeyValue),
      m_mode(mode)
{
  if (!aDataset)
    throw ETopologyError(QStringLiteral("TEditableDatabaseObject.Create() with aDataset=nil"));
  // The column swap has to come before the visible fields are collected below, because it decides
  // that DEVNUM is among the edited fields and DEVNUM_calc and DEVTYPE are not.
  if (auto *mem = dynamic_cast<TMemTable *>(aDataset); mem && mem->ChannelView && mode == TEngineMode::Configurator) {
    m_channelView = mem;
    setChannelEditView(true);
  }
  // The indexes are a snapshot: hiding or showing a column later does not change which fields this
  // object edits.
  for (int i = 0; i < aDataset->FieldCount(); ++i)
    if (aDataset->Field(i).Visible)
      FEditedFields.push_back(i);
  // Values and defaults start as one null per edited field, so both lists can be indexed by edited
  // position from the start.
  for (size_t i = 0; i < FEditedFields.size(); ++i) {
    FValues << QVariant();
    FDefaultValues << QVariant();
  }
}

TEditableDatabaseObject::~TEditableDatabaseObject()
{
  // The back link is cleared only while it still points here, since another object may have been
  // bound to the same editor in the meantime.
  if (m_editor && m_editor->ParentDBObject == this)
    m_editor->ParentDBObject = nullptr;
  if (m_channelView)
    setChannelEditView(false);
}

// Works on the shared table itself, so the grid's columns change too until the destructor calls
// this again with false. A column the table lacks is passed over.
void TEditableDatabaseObject::setChannelEditView(bool editing)
{
  const auto show = [&](const char *name, bool visible) {
    if (common::TDatasetField *f = m_channelView->FindField(QLatin1String(name)))
      f->Visible = visible;
  };
  show("DEVNUM_calc", !editing);
  show("DEVTYPE", !editing);
  show("DEVNUM", editing);
  // Visibility is set directly on the fields, so attached views are told here to read their
  // headers again. The count check keeps the last section from becoming -1 on a table without
  // fields.
  if (m_channelView->FieldCount() > 0)
    Q_EMIT m_channelView->headerDataChanged(Qt::Horizontal, 0, m_channelView->FieldCount() - 1);
}

void TEditableDatabaseObject::SetEditor(TObjectEditor *editor, bool setParent)
{
  m_editor = editor;
  if (editor && setParent)
    editor->ParentDBObject = this;
}

// The rows must be filled before they get their cell properties, as the second step works on rows
// the first one made. Without an editor nothing happens, and Reader mode leaves out both hooks.
void TEditableDatabaseObject::Edit()
{
  if (!m_editor)
    return;
  const bool configurator = m_mode == TEngineMode::Configurator;
  if (configurator)
    m_editor->BeforeEdit();
  m_editor->FillPropertyNamesAndDefaultValues();
  m_editor->AssignEvidentOrCustomizableCellProperties();
  if (configurator)
    m_editor->AfterEdit();
}

// Null is a regular result here, both for a data set that is no memory table and for a driver
// without a database, so callers have to test for it.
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

// Returns the position among the edited fields, not the column number in the data set: if columns
// 0, 2 and 5 are visible, the field in column 5 gives 2. The result suits EditedField, FValues and
// the editor's row numbers.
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

// The count must match exactly, and both checks come before the assignment, so a rejected list
// leaves the earlier defaults in place.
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
  // Only Configurator mode refuses a second rule for a field or a rule for a field that is not
  // edited. DEVNUM is exempt from the second check and may have a rule while its column is hidden.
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
  // An empty target skips the column check. Otherwise an exception from Database() is treated like
  // a null database, so both end in the one error below.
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
  // The list holds owning pointers, so the returned rule keeps its address when further rules are
  // added, and the caller can go on filling in its pick list or reference.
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

QString TEditableDatabaseObject::GetObjectName() const
{
  const QString name = m_editor ? m_editor->RowValue(QStringLiteral("Название")) : QString();
  if (!name.isEmpty())
    return name;
  return DBObjectType + QLatin1Char(' ') + common::CreateUniqueString();
}

namespace {

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

}  // namespace

// Table and field are tested independently, so every listed table is paired with every listed
// field. Both comparisons ignore case.
bool TEditableDatabaseObject::TableAndFieldSuit(const QString &aTable, const QString &aField,
                                                const QStringList &aTables, const QStringList &aFields)
{
  return aTables.contains(aTable, Qt::CaseInsensitive) && aFields.contains(aField, Qt::CaseInsensitive);
}

// A read-only field still counts when it has a rule, because the rule can store its value in
// another column.
int TEditableDatabaseObject::WritableFieldCount() const
{
  int count = 0;
  for (int i = 0; i < EditedFieldCount(); ++i) {
    const common::TDatasetField &f = EditedField(i);
    if (f.Tag == 0 && (!f.ReadOnly || FindSpeciallyEditedField(f.FieldName)))
      ++count;
  }
  return count;
}

// The key's edited position is used directly as the editor row. Without an editor, or when that
// row does not exist, the key counts as not editable.
bool TEditableDatabaseObject::IsKeyFieldEditable() const
{
  if (FKeyField.isEmpty() || !m_editor)
    return false;
  const int row = EditedFieldAbsoluteIndex(FKeyField);
  return row >= 0 && m_editor->RowExists(row) && !m_editor->RowReadOnly(row);
}

QString TEditableDatabaseObject::InsertSQL() const
{
  const bool device = same(FTableName, "X_DEVICE");
  QStringList names;
  for (int i = 0; i < EditedFieldCount(); ++i) {
    const common::TDatasetField &f = EditedField(i);
    if (f.ReadOnly)
      continue;
    const TSpeciallyEditedField *rule = FindSpeciallyEditedField(f.FieldName);
    // For tables other than X_DEVICE the key is left out, and a calculated field takes part only
    // if its rule names a column to store it in. X_DEVICE keeps its key and calculated fields.
    if (!device) {
      if (f.FieldName.compare(FKeyField, Qt::CaseInsensitive) == 0)
        continue;
      if (f.Calculated && !(rule && !rule->TargetField.isEmpty()))
        continue;
    }
    names << (rule ? rule->TargetField : f.FieldName);
  }
  return QStringLiteral("insert into %1 (%2) values (%3)")
      .arg(FTableName, names.join(QLatin1Char(',')), SQLFormalParamList(int(names.size())));
}

QString TEditableDatabaseObject::SqlUpdateSetParamsList() const
{
  QStringList items;
  const bool keyEditable = IsKeyFieldEditable();
  // A row counts as read-only only if the editor confirms it; with no editor bound, the field is
  // written.
  const auto rowReadOnly = [&](int row) { return m_editor && m_editor->RowExists(row) && m_editor->RowReadOnly(row); };
  // A group updates just these three columns, numbered by a counter of their own rather than by
  // edited position.
  if (m_mode == TEngineMode::Configurator && same(FTableName, "X_GROUP")) {
    int k = 0;
    for (int i = 0; i < EditedFieldCount(); ++i) {
      const common::TDatasetField &f = EditedField(i);
      if (f.FieldName == FKeyField && !keyEditable)
        continue;
      if (!same(f.FieldName, "MESSAGE") && !same(f.FieldName, "ENABLED") && !same(f.FieldName, "NAME"))
        continue;
      ++k;
      if (const TSpeciallyEditedField *rule = FindSpeciallyEditedField(f.FieldName))
        items << rule->TargetField + QStringLiteral("=:p%1").arg(k);
      else if (!rowReadOnly(i))
        items << f.FieldName + QStringLiteral("=:p%1").arg(k);
    }
    return items.join(QLatin1Char(','));
  }
  // The bound is a count but the index starts at 0, so fields with Tag 0 have to come first in the
  // edited order. The parameter number is the edited index: with an uneditable key at index 0, the
  // next two columns become :p1 and :p2.
  for (int i = 0; i < EditedFieldCount_Tag0(); ++i) {
    const common::TDatasetField &f = EditedField(i);
    if (f.FieldName == FKeyField && !keyEditable)
      continue;
    if (const TSpeciallyEditedField *rule = FindSpeciallyEditedField(f.FieldName))
      items << rule->TargetField + QStringLiteral("=:p%1").arg(i);
    else if (!rowReadOnly(i))
      items << f.FieldName + QStringLiteral("=:p%1").arg(i);
  }
  return items.join(QLatin1Char(','));
}

QVariantList TEditableDatabaseObject::ActualParameterList(bool aPutKeyValueAtTheEnd) const
{
  QVariantList result;
  const bool keyEditable = IsKeyFieldEditable();
  for (int i = 0; i < EditedFieldCount(); ++i) {
    const common::TDatasetField &f = EditedField(i);
    if (f.Tag != 0)
      continue;  // a group's member attribute, written to the members, not to the group
    QVariant v = i < FValues.size() ? FValues[i] : QVariant();
    // This check comes before the key is skipped, so the number is tested even when it is not
    // among the results. "12" passes; "0", an empty value or letters raise the error.
    if (same(FTableName, "X_DEVICE") && same(f.FieldName, "DEVNUM")) {
      bool ok = false;
      const qint64 number = v.toString().trimmed().toLongLong(&ok);
      if (!ok || number < 1)
        throw ETopologyError(QStringLiteral("Серийный номер должен быть >=0"));
    }
    if (f.FieldName == FKeyField && !keyEditable)
      continue;
    // Null stays null instead of turning into an empty text, which keeps the two apart for the
    // steps below.
    if (!v.isNull())
      v = v.toString().trimmed();
    if (const TSpeciallyEditedField *rule = FindSpeciallyEditedField(f.FieldName)) {
      // A reference rule turns the shown text into the key of its row. An empty value becomes null
      // without a query, and if the query yields no key the text itself is passed on.
      if (!rule->ReferenceTable.isEmpty()) {
        if (v.isNull() || v.toString().isEmpty()) {
          v = QVariant();
        } else {
          common::FirebirdDatabase *db = Database();
          if (!db)
            db = m_db;
          if (!db)
            throw ETopologyError(QStringLiteral("Self.DataSet=nil"));
          const QVariant key = common::GetQueryAloneFieldValue(
              *db,
              QStringLiteral("select %1 from %2 where %3 = :p").arg(rule->ReferenceKey, rule->ReferenceTable,
                                                                    rule->ReferenceValue),
              v, QVariant());
          if (!key.isNull())
            v = key;
        }
      } else if (TableAndFieldSuit(FTableName, f.FieldName, {"X_MODEM"}, {"DCD_RUS", "DSR_RUS", "CTS_RUS"}) ||
                 TableAndFieldSuit(FTableName, f.FieldName, {"X_DEVICE", "X_GROUP"}, {"LIVE_RUS"})) {
        v = QString(common::RusBooleanStrToChar(v.toString()));
      } else if (TableAndFieldSuit(FTableName, f.FieldName, {"X_DEVICE"}, {"ACCESSLEVEL"})) {
        v = QString(common::AccessLevel_RusToChar(v.toString()));
      } else if (TableAndFieldSuit(FTableName, f.FieldName, {"X_CHANNEL", "X_GROUPDEVICE"}, {"DEVNUM"})) {
        v = GetShortDevnum(v);
      }
      // Fields with a rule finish here, before the editor's read-only mark is looked at, just as
      // SqlUpdateSetParamsList tests the rule first.
      result << v;
      continue;
    }
    if (m_editor && m_editor->RowExists(i) && m_editor->RowReadOnly(i))
      continue;
    // For fields without a rule the trimmed text is dropped: the last branch reads FValues again
    // and passes the value with its own type and blanks.
    if (f.DisplayLabel == QStringLiteral("Название"))
      v = GetObjectName();
    else if (f.FieldName.contains(QLatin1String("TIMESLOT"), Qt::CaseInsensitive))
      v = common::EnsureStrToVarTime(v.toString());
    else
      v = i < FValues.size() ? FValues[i] : QVariant();
    result << v;
  }
  // The identity goes last so that it can fill a condition placed after the set list. It is
  // DBObjectID, not the key value given to the constructor.
  if (aPutKeyValueAtTheEnd && !FKeyField.isEmpty())
    result << DBObjectID;
  return result;
}

}  // namespace quorvel::topology
