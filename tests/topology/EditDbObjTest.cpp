/*
 * Exercises TEditableDatabaseObject on the memory tables of the topology data module: which fields
 * it edits, which defaults and special field rules it refuses, which database it reports and how
 * it drives an editor. The connection `fb` and the data module `dm` come from the fixture. An
 * object created without a mode follows the configurator's stricter rules, so the reader's are
 * asked for explicitly. Refusals are mostly checked by their error text, which makes the wording
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "support/ErrorText.h"
#include "support/TemplateDatabase.h"
#include "topology/DataMod.h"
#include "topology/EditDbObj.h"
#include "topology/TopologyFixture.h"

using namespace quorvel;
using namespace quorvel::topology;

namespace {

using EngineTest = TopologyDbTest;

// Records the calls in order, so the test can see that property names are filled in before cell
// properties are assigned.
struct Editor : TObjectEditor {
  QStringList calls;
  void FillPropertyNamesAndDefaultValues() override { calls << "fill"; }
  void AssignEvidentOrCustomizableCellProperties() override { calls << "assign"; }
};

}  // namespace

// Edited fields are the visible ones in field order; values and defaults are sized to them.
TEST_F(EngineTest, EditedFieldsAndDefaults)
{
  TEditableDatabaseObject modem(&fb, &dm->mtModems, "X_Modem", "ID", QVariant());
  EXPECT_EQ(modem.EditedFieldCount(), 23);
  EXPECT_EQ(modem.EditedField(0).FieldName, "ID");
  EXPECT_EQ(modem.EditedField(15).FieldName, "DCD_RUS");
  // The name is matched without regard to case. CTS in the next check gives -1 because only its
  // counterpart CTS_RUS is among the edited fields.
  EXPECT_EQ(modem.EditedFieldAbsoluteIndex("cts_rus"), 17);
  EXPECT_EQ(modem.EditedFieldAbsoluteIndex("CTS"), -1);
  EXPECT_EQ(modem.FValues.size(), 23);
  EXPECT_TRUE(modem.IsKeyField("id"));
  EXPECT_EQ(TEditableDatabaseObject(&fb, &dm->mtDevices, "X_Device", "DEVNUM", {}).EditedFieldCount(), 19);
  EXPECT_EQ(TEditableDatabaseObject(&fb, &dm->mtConnectOpt, "ConnectOpt", "ID", {}).EditedFieldCount(), 14);
  EXPECT_EQ(TEditableDatabaseObject(&fb, &dm->mtGroupDevices, "X_GroupDevice", "", {}).EditedFieldCount(), 4);
  EXPECT_EQ(TEditableDatabaseObject(&fb, &dm->mtCustInfo, "CUST", "", {}).EditedFieldCount(), 5);

  // One value more than the 23 edited fields is refused before anything is assigned by index.
  EXPECT_EQ(testsupport::ErrorText([&] { modem.AssignDefaultFieldValues(QVariantList(24)); }),
            "Length(aDefaultValues) > Length(EditedFields)");
  // A list that is too short passes the length check and fails while the values are copied one by
  // one. rfind(..., 0) returning 0 means that the text begins this way; the rest is left open.
  EXPECT_EQ(testsupport::ErrorText([&] { modem.AssignDefaultFieldValues(QVariantList(3)); }).rfind(
                "Error when \"DefaultValues[i] := aDefaultValues[i]\"; ", 0),
            0u);
  // Valid indexes run from 0 to 22, so 23 is the first one past the end.
  EXPECT_EQ(testsupport::ErrorText([&] { modem.EditedField(23); }).empty(), false);
  EXPECT_EQ(testsupport::ErrorText([] { TEditableDatabaseObject(nullptr, nullptr, "X_Modem", "ID", {}); }),
            "TEditableDatabaseObject.Create() with aDataset=nil");
}

// Rules: target columns are checked in the data set's database; the configurator also refuses a second
// rule and an unknown field. Look-up is without regard to case.
TEST_F(EngineTest, SpeciallyEditedFields)
{
  TEditableDatabaseObject reader(&fb, &dm->mtModems, "X_Modem", "ID", {}, TEngineMode::Reader);
  auto *dcd = reader.AddSpeciallyEditedField("DCD_RUS", "DCD", esPickList);
  EXPECT_EQ(dcd->ParentObject, &reader);
  EXPECT_EQ(reader.FindSpeciallyEditedField("dcd_rus"), dcd);
  EXPECT_EQ(reader.FindSpeciallyEditedField("DSR_RUS"), nullptr);
  // The reader accepts a second rule for the same field, and an empty target column is not looked
  // up in the database. A column that is named must exist in this mode too, as the next check
  // shows.
  EXPECT_NO_THROW(reader.AddSpeciallyEditedField("DCD_RUS", "", esSimple));
  EXPECT_EQ(testsupport::ErrorText([&] { reader.AddSpeciallyEditedField("DCD_RUS", "NO_COLUMN", esPickList); }),
            "AddSpeciallyEditedField: not FieldExists(aTargetTable, aTargetField...");

  TEditableDatabaseObject conf(&fb, &dm->mtModems, "X_Modem", "ID", {});
  conf.AddSpeciallyEditedField("CTS_RUS", "CTS", esPickList);
  // "cts_rus" counts as the field already defined as CTS_RUS, and the message quotes the name as
  // the caller wrote it.
  EXPECT_EQ(testsupport::ErrorText([&] { conf.AddSpeciallyEditedField("cts_rus", "CTS", esPickList); }),
            "AddSpeciallyEditedField: попытка повторного определения TSpeciallyEditedField поля \"cts_rus\"");
  EXPECT_EQ(testsupport::ErrorText([&] { conf.AddSpeciallyEditedField("NOPE", "", esSimple); }),
            "AddSpeciallyEditedField: попытка определить несуществующее поле \"NOPE\"");

  TSpeciallyEditedField f;
  // Outside quotes a space separates items just as a comma does, so Siemens MC35i becomes two
  // entries, while the quoted name stays whole. The space after EK260 adds no empty entry, and a
  // doubled quote inside quotes yields one quote.
  f.SetPickListCommaText("\"Wavecom Fastrack Supreme\",Siemens MC35i, EK260 ,\"a\"\"b\"");
  EXPECT_EQ(f.PickList, (QStringList{"Wavecom Fastrack Supreme", "Siemens", "MC35i", "EK260", "a\"b"}));
}

// The database: a memory table's driver; none for a plain data set; an error without a driver.
TEST_F(EngineTest, DatabaseAndEditor)
{
  TEditableDatabaseObject obj(&fb, &dm->mtCustInfo, "CUST", "", {});
  EXPECT_EQ(obj.Database(), &fb);
  common::ClientDataset plain;
  plain.AddField("NAME", common::TFieldType::String);
  // The connection passed to the constructor is no substitute: the answer depends on the data set,
  // and a plain one has no driver to ask.
  EXPECT_EQ(TEditableDatabaseObject(&fb, &plain, "CUST", "", {}).Database(), nullptr);
  TMemTable loose;
  loose.AddField("NAME", common::TFieldType::String);
  EXPECT_EQ(testsupport::ErrorText([&] { TEditableDatabaseObject(&fb, &loose, "CUST", "", {}).Database(); }),
            "cant calc TEditableDatabaseObject.Database(CUST)");

  // Declared outside the block so that it outlives the object bound to it; the checks after the
  // block read its state once that object is gone.
  Editor editor;
  {
    TEditableDatabaseObject bound(&fb, &dm->mtCustInfo, "CUST", "", {});
    bound.SetEditor(&editor);
    EXPECT_EQ(editor.ParentDBObject, &bound);
    bound.Edit();
  }
  EXPECT_EQ(editor.calls, (QStringList{"fill", "assign"}));
  EXPECT_EQ(editor.ParentDBObject, nullptr);  // freed object: the editor stays, its link is cleared
  EXPECT_EQ(TEditableDatabaseObject::SQLFormalParamList(0), "");
  // Parameters are numbered from 1, matching the :p1, :p2 names used in the tests' own SQL.
  EXPECT_EQ(TEditableDatabaseObject::SQLFormalParamList(3), ":p1,:p2,:p3");
}
