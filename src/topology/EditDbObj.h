// The editable database object: one row of one table shown as named values (the visible fields of a data
// set), with the special editing rules of some of its cells. The editor that shows the values is bound from
// outside; the object never owns it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "common/ClientDataset.h"
#include "common/EditStyle.h"
#include "common/Error.h"

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::topology {

class ETopologyError : public common::Error {
public:
  using Error::Error;
};

using common::esEllipsis;
using common::esPickList;
using common::esSimple;
using common::TEditStyle;

// Shows a picking dialog behind an ellipsis cell; true with the picked value in aResult.
using TEllipsisPickDialog = std::function<bool(QVariant &aResult)>;

class TEditableDatabaseObject;

// A memory table of the data module; with a data driver it belongs to that database.
class TMemTable : public common::ClientDataset {
public:
  explicit TMemTable(QObject *parent = nullptr) : ClientDataset(parent) {}
  // The server channels' table: an object editing it swaps the grid's device columns for DEVNUM.
  bool ChannelView = false;
  bool HasDataDriver = false;
  common::FirebirdDatabase *DataDriverDatabase = nullptr;
};

// A rule for one edited field whose cell is not a plain text cell.
class TSpeciallyEditedField {
public:
  TEditableDatabaseObject *ParentObject = nullptr;
  QString FieldName;    // matched without regard to case
  QString TargetField;  // the table column written in its place; empty when not stored
  TEditStyle EditStyle = esSimple;
  TEllipsisPickDialog PickDialog;
  QStringList PickList;
  QString ReferenceTable, ReferenceKey, ReferenceValue;  // look-up: shown column of the row with that key

  // Sets the pick list from comma text (CommaTextItems).
  void SetPickListCommaText(const QString &commaText);
};

// The items of a comma text: items separated by commas, a double-quoted item keeps its commas and blanks
// (a doubled quote is one quote), an unquoted one is cut at blanks too.
QStringList CommaTextItems(const QString &commaText);

// The editor an object is shown in: fills its rows from the object's labels and defaults, then gives the
// rows their edit styles, pick lists and read-only marks.
class TObjectEditor {
public:
  virtual ~TObjectEditor() = default;
  virtual void FillPropertyNamesAndDefaultValues() = 0;
  virtual void AssignEvidentOrCustomizableCellProperties() = 0;
  // The object page's rows (0-based, in edited-field order of the fields with Tag 0): whether row i exists
  // and is read-only; the value of the row with a caption (empty when none); the window caption.
  virtual bool RowExists(int /*aRow*/) const { return false; }
  virtual bool RowReadOnly(int /*aRow*/) const { return false; }
  virtual QString RowValue(const QString & /*aCaption*/) const { return {}; }
  virtual QString Caption() const { return {}; }
  // Configurator only: before the fill step and after the cell-property step of Edit().
  virtual void BeforeEdit() {}
  virtual void AfterEdit() {}

  TEditableDatabaseObject *ParentDBObject = nullptr;
  bool ObjectIsBeingCreated = false;
};

// Configurator: rules are checked against the edited fields too. Reader: only the target column is checked.
enum class TEngineMode { Configurator, Reader };

class TEditableDatabaseObject {
public:
  // aDB is the caller's database connection (kept for the caller, the column checks use Database()).
  // Throws "TEditableDatabaseObject.Create() with aDataset=nil" for a null data set.
  TEditableDatabaseObject(common::FirebirdDatabase *aDB, common::ClientDataset *aDataset, const QString &aTableName,
                          const QString &aKeyField, const QVariant &aKeyValue,
                          TEngineMode mode = TEngineMode::Configurator);
  // Frees the rules; the editor stays, only its back link to this object is cleared.
  ~TEditableDatabaseObject();
  TEditableDatabaseObject(const TEditableDatabaseObject &) = delete;
  TEditableDatabaseObject &operator=(const TEditableDatabaseObject &) = delete;

  TEngineMode Mode() const { return m_mode; }
  // Binds the editor Edit() drives; with setParent the editor's ParentDBObject becomes this object.
  void SetEditor(TObjectEditor *editor, bool setParent = true);
  TObjectEditor *Editor() const { return m_editor; }
  // Makes the editor show the object: its fill step, then its cell-property step.
  void Edit();

  common::ClientDataset *DataSet() const { return FDataSet; }
  // The database of the data set: a memory table's data driver database; null for other data sets. Throws
  // "Self.DataSet=nil" without a data set, "cant calc TEditableDatabaseObject.Database(" for a memory table
  // without a data driver.
  common::FirebirdDatabase *Database() const;
  common::FirebirdDatabase *ConnectionDatabase() const { return m_db; }

  const QString &TableName() const { return FTableName; }
  const QString &KeyField() const { return FKeyField; }
  const QVariant &KeyValue() const { return FKeyValue; }
  bool IsKeyField(const QString &aField) const;

  int EditedFieldCount() const { return int(FEditedFields.size()); }
  int EditedFieldCount_Tag0() const;
  // The data-set field of an edited index; throws ETopologyError outside 0..count-1.
  const common::TDatasetField &EditedField(int aIndex) const;
  const std::vector<int> &EditedFields() const { return FEditedFields; }
  int EditedFieldAbsoluteIndex(const QString &aFieldName) const;
  // The edited field whose display label is the text; null when none.
  const common::TDatasetField *EditedFieldByLabel(const QString &aLabel) const;

  // One default per edited field, by position. More values than fields raises
  // "Length(aDefaultValues) > Length(EditedFields)", fewer raises
  // "Error when "DefaultValues[i] := aDefaultValues[i]"; " + the cause.
  void AssignDefaultFieldValues(const QVariantList &aDefaultValues);
  const QVariantList &DefaultValues() const { return FDefaultValues; }

  // Registers and returns a new rule, owned by the object. A non-empty target column that the table lacks
  // in Database() raises "AddSpeciallyEditedField: not FieldExists(aTargetTable, aTargetField...".
  TSpeciallyEditedField *AddSpeciallyEditedField(const QString &aFieldName, const QString &aTargetField,
                                                 TEditStyle aEditStyle);
  TSpeciallyEditedField *FindSpeciallyEditedField(const QString &aFieldName) const;
  int SpeciallyEditedFieldCount() const { return int(FSpeciallyEditedFields.size()); }

  // ":p1,:p2,...,:pN"; empty for 0.
  static QString SQLFormalParamList(int aParamCount);

  // The row's name: the editor's "Название", or the kind, a blank and the time as "yymmddhhnnss" when empty.
  QString GetObjectName() const;
  // "insert into <table> (<columns>) values (:p1,...)" over the stored edited fields.
  QString InsertSQL() const;
  // "<column>=:pN,..." for an update of the row.
  QString SqlUpdateSetParamsList() const;
  // The values of InsertSQL (false) or of an update (true: the key value last), in parameter order. Raises
  // the first error of a conversion or look-up ("Серийный номер должен быть >=0" among them).
  QVariantList ActualParameterList(bool aPutKeyValueAtTheEnd) const;
  int WritableFieldCount() const;
  bool IsKeyFieldEditable() const;
  static bool TableAndFieldSuit(const QString &aTable, const QString &aField, const QStringList &aTables,
                                const QStringList &aFields);

  qint64 DBObjectID = -1;   // the row's identity; -1 while not stored
  qint64 DBObjectID2 = -1;  // second identity (the type of a device); -1 while not stored
  QString DBObjectType;     // the kind text
  bool IsObjectChanged = false;
  bool IsAttributeChanged = false;
  QString Live, Frequency, TimeSlotStart, TimeSlotStop;  // polling attributes as the editor opened
  void *GridForm = nullptr;                              // the list window the editor came from
  QVariantList FValues;  // current values, one per edited field

private:
  common::FirebirdDatabase *m_db;
  std::vector<std::unique_ptr<TSpeciallyEditedField>> FSpeciallyEditedFields;
  common::ClientDataset *FDataSet;
  std::vector<int> FEditedFields;
  QVariantList FDefaultValues;
  QString FTableName, FKeyField;
  QVariant FKeyValue;
  TEngineMode m_mode;
  TObjectEditor *m_editor = nullptr;
  TMemTable *m_channelView = nullptr;
  void setChannelEditView(bool editing);
};

}  // namespace quorvel::topology
