/*
 * Checks the reader's editable database objects (special fields, default values, cell properties)
 * and the two frames that show them as rows of value lists. The fixture fills one ReaderState and
 * hands it to the editing object together with the database. A test changes state fields such as
 * ProtocolDev or FormConnect and then calls New_EditableDbObject, which builds the rows from the
 * state as it is at that moment, so the state has to be set first. FormConnect 1 sends the rows to
 * the connection editor's own lists, 0 to the lists lent by Options. The port listing at the end
 * needs no database and runs over pseudo-terminals.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>

#include "common/FirebirdUtils.h"
#include "common/GasTree.h"
#include "common/IniFile.h"
#include "common/gui/ValueListEditor.h"
#include "platform/ComPorts.h"
#include "reader/EditableObjects.h"
#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/EditableObjectSteps.h"
#include "reader/gui/FrameEditingConnectionOptions.h"
#include "reader/gui/ReaderEditing.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/ErrorText.h"
#include "support/TemplateDatabase.h"
#include "pty/PtyPair.h"

using namespace quorvel;
using namespace quorvel::reader;
using common::TValueListEditor;

namespace {

QStringList keysOf(const TValueListEditor &list)
{
  // Rows count from 1, so the loop includes RowCount() itself. A list without rows gives an empty
  // result, which is what the "XYZ" case compares with.
  QStringList keys;
  for (int r = 1; r <= list.RowCount(); ++r)
    keys << list.Keys(r);
  return keys;
}

// The device options frame's lists and pickers as the card sees them.
struct Options : TDeviceOptionsPickers {
  TValueListEditor connect, user;
  QDateTime arcDate, from, to;
  // archivaMMS keeps the last index handed to setRgArchivaMMSIndex and stays at -1 until the first
  // call.
  int rg1 = 0, archivaMMS = -1;
  Options()
  {
    // These lists are plain members that no form has named. DeviceCardRowsAndKindChoice puts the
    // same two names into TableCaption when the card has to choose a kind.
    connect.setObjectName("vledGasMeterConnect");
    user.setObjectName("vledGasMeterUser");
  }
  TValueListEditor *vledGasMeterConnect() override { return &connect; }
  TValueListEditor *vledGasMeterUser() override { return &user; }
  QDateTime dtpArcDate() const override { return arcDate; }
  QDateTime dtpDateTimePickefromRORange() const override { return from; }
  QDateTime dtpDateTimePickertoRORange() const override { return to; }
  int rg1ItemIndex() const override { return rg1; }
  void setRgArchivaMMSIndex(int index) override { archivaMMS = index; }
};

// The frames are raw pointers because their end has to be timed: both refer to the editing object,
// the card also to options, and the editing object to st and fb. TearDown therefore undoes SetUp
// in reverse, and the members die after it.
class EditingTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    // The base class comes first because the inserts below already use its database fb.
    testsupport::FirebirdDatabaseTest::SetUp();
    // CellProperties expects exactly these two names, in this order, as the pick list of the
    // "Модем" row.
    for (auto [id, name] : {std::pair{1, "Siemens MC35i"}, std::pair{2, "Мой модем"}})
      common::ExecIBQueryInTransaction(fb, "insert into X_MODEM (ID, NAME) values (:p1, :p2)",
                                       QVariantList{id, QString::fromUtf8(name)});
    st.NumberDevice = 12345678;
    st.TypeDevice = "EK280";
    // The value ends in a blank, and it stays so until a test assigns ProtocolDev itself;
    // CellProperties makes its device object with it.
    st.ProtocolDev = "Lis200 ";
    st.ComPortDev = "COM3";
    st.SpeedDev = 9600;
    st.FormatDev = "8N1";
    st.UseModem = "Нет";
    st.UseAddress = "Да";
    st.gst_Password = "52718364";
    // A quoted, comma-separated text in the form CreatePortSettings builds. As a pick list it
    // becomes the two entries COM1 and COM3, without the quotes.
    st._PICKLIST_COMPORT = "\"COM1\",\"COM3\"";
    // The editing object must exist before the frames, which take it by reference. It learns of
    // them afterwards through its two frame pointers, and without those New_EditableDbObject would
    // have no frame to fill.
    editing = std::make_unique<TReaderEditing>(st, &fb);
    conn = new TFrameEditingConnectionOptions(*editing, nullptr);
    card = new TFrameLis200ViewDeviceDetails(*editing, nullptr);
    editing->FrameEditingConnectionOptions = conn;
    editing->Lis200ViewDeviceDetails = card;
    card->options = &options;
  }
  void TearDown() override
  {
    // Frames go before the object they refer to, and the database last, since the editing object
    // was given its address.
    delete card;
    delete conn;
    editing.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  std::unique_ptr<topology::TEditableDatabaseObject> make(TEditorFrame frame, const QString &kind)
  {
    // Builds an object directly from the state, bypassing New_EditableDbObject, so a test can look
    // at fields and defaults without filling a frame's lists. A refusal leaves here as an
    // exception, which ErrorText turns into the text compared.
    QString tip;
    return CreateEditableObject(frame, kind, st, editing->DataMod, tip);
  }

  testsupport::TempAppFolder app;
  ReaderState st;
  std::unique_ptr<TReaderEditing> editing;
  TFrameEditingConnectionOptions *conn = nullptr;
  TFrameLis200ViewDeviceDetails *card = nullptr;
  Options options;
};

}  // namespace

// Kind texts, refused kinds, the connection field set by protocol and the defaults.
TEST_F(EditingTest, KindsFieldSetsAndDefaults)
{
  // Kinds are texts rather than enum values, and GetObjectTypeTable hands the same texts out, so
  // the wording itself is checked.
  EXPECT_EQ(TOT_CONNECT_OPT, "Опции Настройки");
  EXPECT_EQ(TOT_CONNECT_VIEW, "Опции Просмотра");
  EXPECT_EQ(TOT_MODBUS, "Модбас");
  EXPECT_EQ(TOT_GROUP_DEVICE, "Прибор в группе");
  EXPECT_EQ(testsupport::ErrorText([&] { make(TEditorFrame::DeviceCard, TOT_UNDEFINED); }), "aDBObjectType=TOT_UNDEFINED");
  // An unknown text such as "Что-то" ends in the same refusal as two known kinds that have no
  // dataset on the device card. Only the undefined kind above has its own message.
  for (const QString &kind : {TOT_COMM_CHANNEL, TOT_DEVICE_GROUP, QString("Что-то")})
    EXPECT_EQ(testsupport::ErrorText([&] { make(TEditorFrame::DeviceCard, kind); }),
              "TEditableDatabaseObject.Create() with aDataset=nil");
  // The same kind can be valid in one frame and refused in the other: TOT_CONNECT_VIEW fails here,
  // yet the loop below creates it for the device card.
  for (const QString &kind : {TOT_CONNECT_VIEW, TOT_USER})
    EXPECT_EQ(testsupport::ErrorText([&] { make(TEditorFrame::ConnectionOptions, kind); }),
              "TEditableDatabaseObject.Create() with aDataset=nil");

  for (const char *protocol : {"Lis200", "MMS", "Modbus"}) {
    st.ProtocolDev = protocol;
    const auto obj = make(TEditorFrame::DeviceCard, TOT_CONNECT_VIEW);
    const bool modbus = QLatin1String(protocol) == QLatin1String("Modbus");
    // The protocol splits the fields in two sets: Modbus has the transmission type and lacks the
    // modem and address fields, while Lis200 and MMS have it the other way round.
    EXPECT_EQ(obj->FindSpeciallyEditedField("TIPMODBUS") != nullptr, modbus) << protocol;
    EXPECT_EQ(obj->FindSpeciallyEditedField("UseModem") != nullptr, !modbus) << protocol;
    EXPECT_EQ(obj->FindSpeciallyEditedField("USEADDRESS") != nullptr, !modbus) << protocol;
    if (modbus)
      EXPECT_EQ(obj->FindSpeciallyEditedField("TIPMODBUS")->PickList, (QStringList{"RTU", "ASCII", "Архив"}));
    EXPECT_EQ(obj->FindSpeciallyEditedField("ComPort")->PickList, (QStringList{"COM1", "COM3"}));
    EXPECT_EQ(obj->DefaultValues().value(0).toString(), "12345678");  // the early caption
    // -1 marks an object that is not stored yet. CellProperties shows the effect of changing it to
    // a real number.
    EXPECT_EQ(obj->DBObjectID, -1);
    EXPECT_EQ(obj->DBObjectType, TOT_CONNECT_VIEW);
  }

  const auto device = make(TEditorFrame::DeviceCard, TOT_DEVICE);
  // Defaults are addressed by position, so a value inserted in the middle shifts the indexes after
  // it. Value 11 is gst_Password from SetUp. The loop above left ProtocolDev at "Modbus", so both
  // objects here are made under that protocol.
  const QVariantList &d = device->DefaultValues();
  EXPECT_EQ(d.value(5).toString(), "2");
  EXPECT_EQ(d.value(10).toString(), "s");
  EXPECT_EQ(d.value(11).toString(), "52718364");
  EXPECT_EQ(d.value(14).toString(), "1;2;3;4;5;7;25");
  const auto modem = make(TEditorFrame::ConnectionOptions, TOT_MODEM);
  EXPECT_EQ(modem->DefaultValues().value(1).toString(), "12345678");
  EXPECT_EQ(modem->DefaultValues().value(3).toString(), "E0|");
  EXPECT_EQ(modem->DefaultValues().value(13).toInt(), 120000);
  EXPECT_EQ(EditableDbObject_EarlyCaption(st, TOT_MMS), "12345678");

  // A field set naming a column its table lacks.
  topology::TEditableDatabaseObject bad(&fb, &editing->DataMod.mtCustInfo, "CUST", "", {}, topology::TEngineMode::Reader);
  // The device fields are prepared for an object on CUST, which has no such columns. The call has
  // to fail with the text of the existence check instead of adding a field that leads nowhere.
  EXPECT_EQ(testsupport::ErrorText([&] { Prepare_DEVICE_special_fields(bad); }),
            "AddSpeciallyEditedField: not FieldExists(aTargetTable, aTargetField...");
}

// Cell properties: read-only customer rows, the editable modem name, look-up pick lists, the key rows.
TEST_F(EditingTest, CellProperties)
{
  TValueListEditor list;
  const auto device = make(TEditorFrame::DeviceCard, TOT_DEVICE);
  // Cell properties belong to rows, so the rows have to be filled before AssignCellProperties
  // runs. The row count is asserted because the look-ups that follow rely on these rows.
  FillObjectRows(list, *device, TEditorFrame::DeviceCard, std::nullopt);
  ASSERT_EQ(list.RowCount(), 19);
  AssignCellProperties(list, *device, std::nullopt, false);
  int row = 0;
  ASSERT_TRUE(list.FindRow("Модем", row));
  EXPECT_EQ(list.ItemProps(row).PickList, (QStringList{"Siemens MC35i", "Мой модем"}));
  EXPECT_TRUE(list.ItemProps(row).ReadOnly);
  ASSERT_TRUE(list.FindRow("Серийный №", row));
  EXPECT_TRUE(list.RowEditable(row));  // a device being created keeps its number editable
  ASSERT_TRUE(list.FindRow("Потребитель", row));
  EXPECT_FALSE(list.RowEditable(row));
  // Going from -1 to 5 turns the new device into a stored one. Key rows are locked only when
  // DefineKeyAndReadonlyFieldsInVLE runs again: the serial number was editable before and is not
  // afterwards.
  device->DBObjectID = 5;
  DefineKeyAndReadonlyFieldsInVLE(list, *device);
  ASSERT_TRUE(list.FindRow("Серийный №", row));
  EXPECT_FALSE(list.RowEditable(row));

  st.FormConnect = 1;
  editing->New_EditableDbObject(TOT_MODEM);
  EXPECT_EQ(conn->tipTable(), TOT_MODEM);
  ASSERT_EQ(conn->vleConnectModem->RowCount(), 23);
  EXPECT_EQ(conn->vleConnectModem->Keys(1), "ID");
  EXPECT_FALSE(conn->vleConnectModem->RowEditable(1));
  EXPECT_EQ(conn->vleConnectModem->Keys(2), "Название");
  // Five names, although the modem look-up above gave two, so this list is not the content of
  // X_MODEM. The name also stays editable, which lets the user type one that is not listed.
  EXPECT_EQ(conn->vleConnectModem->ItemProps(2).PickList.size(), 5);
  EXPECT_TRUE(conn->vleConnectModem->RowEditable(2));
  EXPECT_FALSE(conn->vleConnectModem->ItemProps(2).ReadOnly);
  EXPECT_EQ(conn->vleConnectModem->ItemProps(16).PickList, (QStringList{"Да", "Нет"}));

  // A row whose key matches no field of the object stops the assignment with an error; it is not
  // skipped.
  conn->vleConnectModem->InsertRow("Чужая строка", "");
  EXPECT_EQ(testsupport::ErrorText([&] { conn->AssignEvidentOrCustomizableCellProperties(); }),
            "AssignEvidentOrCustomizableCellProperties: ошибка; \"Field not found in object's dataset\"");

  st.FormConnect = 0;
  // The blanks around the name are removed on the way to the list, where the row holds "Газпром".
  st.NameCust = "  Газпром ";
  editing->New_EditableDbObject(TOT_USER);
  EXPECT_EQ(keysOf(options.user), (QStringList{"Организация", "Адрес", "Телефон", "ФИО", "Должность"}));
  EXPECT_EQ(options.user.ValueOfRow(1), "Газпром");
  for (int r = 1; r <= 5; ++r)
    EXPECT_FALSE(options.user.RowEditable(r)) << r;
}

// The device card's connection rows per protocol and the kind choice of both frames.
TEST_F(EditingTest, DeviceCardRowsAndKindChoice)
{
  // One protocol and device type with the exact row titles expected, in their order.
  struct Case {
    const char *protocol, *type;
    QStringList rows;
  };
  const Case cases[] = {
      {"Lis200", "EK280", {"COM-порт", "Скорость", "Формат", "Использовать модем", "Использовать WiFi"}},
      {"Modbus", "QSonic", {"COM-порт", "Скорость", "Формат", "Тип передачи", "Адрес на шине"}},
      {"MMS", "QSonic", {"IP-адрес", "IP-порт"}},
      {"XYZ", "EK280", {}},
  };
  for (const Case &c : cases) {
    st.ProtocolDev = c.protocol;
    st.TypeDevice = c.type;
    // The same list is filled again for each case, and the comparison is exact, so rows left from
    // the previous protocol would show. The unknown "XYZ" comes last and must leave the list
    // empty.
    editing->New_EditableDbObject(TOT_CONNECT_VIEW);
    EXPECT_EQ(keysOf(options.connect), c.rows) << c.protocol;
  }
  st.ProtocolDev = "MMS";
  editing->New_EditableDbObject(TOT_CONNECT_VIEW);
  // Address and port are free text: no pick list, but editable.
  for (int r = 1; r <= 2; ++r)
    EXPECT_TRUE(options.connect.ItemProps(r).PickList.isEmpty() && options.connect.RowEditable(r)) << r;
  st.ProtocolDev = "Lis200";
  st.TypeDevice = "EK280";
  editing->New_EditableDbObject(TOT_CONNECT_VIEW);
  EXPECT_EQ(options.connect.ValueOfRow(1), "COM3");
  EXPECT_EQ(options.connect.ItemProps(1).PickList, (QStringList{"COM1", "COM3"}));
  EXPECT_EQ(options.connect.ItemProps(2).PickList, (QStringList{"300", "1200", "2400", "4800", "9600", "19200"}));
  EXPECT_EQ(options.connect.ItemProps(3).PickList, (QStringList{"7E1", "8N1"}));
  EXPECT_EQ(options.connect.ItemProps(4).PickList, (QStringList{"Да", "Нет"}));
  EXPECT_FALSE(options.connect.ItemProps(1).ReadOnly && !options.connect.RowEditable(1));
  st.ProtocolDev = "Modbus";
  st.TypeDevice = "EK290";
  editing->New_EditableDbObject(TOT_CONNECT_VIEW);
  EXPECT_EQ(options.connect.ItemProps(4).PickList, (QStringList{"RTU", "ASCII", "Архив"}));

  // The card: connection list first, then the customer list; the flags clear after the second.
  st.TableCaption[0] = "vledGasMeterUser";
  st.TableCaption[1] = "vledGasMeterConnect";
  QString kind = "x";
  // Each call answers for the next list, so the same variable gets TOT_USER first and
  // TOT_CONNECT_VIEW second with the captions set above.
  card->GetObjectTypeTable(kind);
  EXPECT_EQ(kind, TOT_USER);
  card->GetObjectTypeTable(kind);
  EXPECT_EQ(kind, TOT_CONNECT_VIEW);
  // The flags record which list has had its turn. A sum of 0 after the second call means both are
  // cleared and a new round can start.
  EXPECT_EQ(st.VhodViewDev[0] + st.VhodViewDev[1], 0);

  // The connection editor: each of its four lists once per loading.
  st.TableCaption = {};
  st.TableCaption[0] = "Lis200";
  st.TableCaption[1] = "Modbus";
  st.TableCaption[2] = "MMS";
  st.TableCaption[3] = "Modem";
  QStringList kinds;
  // Five calls for four lists. The argument is reset each time, so the fifth result "как было"
  // proves that a call with nothing left to hand out leaves it untouched.
  for (int i = 0; i < 5; ++i) {
    kind = "как было";
    conn->GetObjectTypeTable(kind);
    kinds << kind;
  }
  EXPECT_EQ(kinds, (QStringList{"Опции Настройки", "Модбас", "ММС", "Модем", "как было"}));
  st.FormConnect = 1;
  const QStringList counts[] = {{"Опции Настройки", "6"}, {"Модбас", "9"}, {"ММС", "2"}, {"Модем", "23"}};
  for (const QStringList &c : counts) {
    editing->New_EditableDbObject(c[0]);
    EXPECT_EQ(conn->CurrentList()->RowCount(), c[1].toInt()) << c[0].toStdString();
  }
  // The editor shows "Адрес на шине" for Lis200, which the device card leaves out: six rows here
  // against five there.
  EXPECT_EQ(keysOf(*conn->vleConnectLis200),
            (QStringList{"COM-порт", "Скорость", "Формат", "Адрес на шине", "Использовать модем", "Использовать WiFi"}));
}

// The two saves write the same 17 keys; only the address key differs. The interface and protocol combos.
TEST_F(EditingTest, ConnectionEditorSaves)
{
  st.FormConnect = 1;
  // Address and port are put into the state before the object is created, because the rows take
  // their values from it then. Both saves later write these two values.
  st.IPDev = "10.0.0.5";
  st.PortDev = 102;
  editing->New_EditableDbObject(TOT_MMS);
  conn->cbbInterface->setCurrentText("TCP-Соединение");
  EXPECT_EQ(conn->lstConnectInterface->ValueOfRow(1), "TCP-Соединение");
  // "TCP" is not a complete entry of the combo, so the row keeps the last full choice.
  conn->cbbInterface->setEditText("TCP");
  EXPECT_EQ(conn->lstConnectInterface->ValueOfRow(1), "TCP-Соединение");
  conn->cbbProtocol->setCurrentText("MMS");
  EXPECT_EQ(conn->lstConnectInterface->ValueOfRow(2), "MMS");

  conn->btnSaveConnection->click();
  conn->btnSaveConnectionTemplate->click();
  const common::IniDocument ini = common::IniFile(app.ini()).load();
  // The template's file name has a blank before the dot. Another spelling would open a different
  // file.
  const common::IniDocument tpl = common::IniFile(app.dir.filePath("Template .ini")).load();
  // The two spellings of the address key are part of the file formats: the program's ini has a
  // double "с" at the end, the template a single one.
  EXPECT_EQ(ini.value("MMS", "IP-адресс"), "10.0.0.5");
  EXPECT_EQ(tpl.value("MMS", "IP-адрес"), "10.0.0.5");
  EXPECT_FALSE(tpl.hasKey("MMS", "IP-адресс"));
  EXPECT_EQ(ini.value("MMS", "IP-порт"), "102");
  EXPECT_EQ(ini.value("Interfase", "Interface"), "TCP-Соединение");
  EXPECT_EQ(ini.value("Interfase", "Protokol"), "MMS");
  EXPECT_EQ(ini.value("LIS-200", "AddrRS485"), "");
  int keys = 0;
  // The count runs over the four sections together, so a key that is missing or added in one of
  // them changes the sum of 17.
  for (const char *section : {"MMS", "LIS-200", "Modbus", "Interfase"})
    keys += int(common::IniFile(app.ini()).keyNames(section).size());
  EXPECT_EQ(keys, 17);
  EXPECT_TRUE(tpl.hasKey("Modbus", "IP-адрес"));
}

// Usable ports: a free and a held port are listed, an absent one is not; two digits stay.
TEST(PortSettings, FreeAndHeldListedAbsentNot)
{
  tools::PtyPair com1, com3, com10;
  ASSERT_TRUE(com1.open() && com3.open() && com10.open());
  QTemporaryDir dir;
  // COM2 points to a path that does not exist. COM3 exists but is held by the line below, so the
  // listing must tell an occupied port from an absent one.
  platform::ComPortMap map{{"COM1", com1.slavePath()}, {"COM2", dir.filePath("missing")}, {"COM3", com3.slavePath()}};
  platform::ComPortHold hold(com3.slavePath());
  ASSERT_TRUE(hold.held());
  QString text;
  CreatePortSettings(text, map);
  // An entry is followed by a comma even when it is the last.
  EXPECT_EQ(text, "\"COM1\",\"COM3\",");
  map.insert("COM10", com10.slavePath());
  // The starting "x" shows that the function appends to the text and does not clear it. The ports
  // come in text order, so COM10 stands between COM1 and COM3.
  text = "x";
  CreatePortSettings(text, map);
  EXPECT_EQ(text, "x\"COM1\",\"COM10\",\"COM3\",");
}
