/*
 * Turns an object kind and an editor frame into a ready editable object, and tells which value
 * list and rows that frame shows for it. CreateEditableObject is the centre: its branches choose
 * the table, key, data set, defaults and field set, and it writes the current kind into tipTable,
 * which the list and row functions then take. The two ObjectTypeTable functions pick the next
 * list's kind by searching the captions in ReaderState and setting flags there, so their result
 * depends on earlier calls.
 */
#include "reader/EditableObjects.h"

#include "reader/ReaderState.h"

#include <algorithm>

namespace quorvel::reader {

using topology::esPickList;
using topology::esSimple;
using topology::TEditableDatabaseObject;

namespace {

// Baud rates offered for a connection's Speed and for the INITPARAMS fields of a device and a
// group, so a change here reaches all three.
const QStringList kSpeeds = {"300", "1200", "2400", "4800", "9600", "19200"};
const QStringList kYesNo = {QStringLiteral("Да"), QStringLiteral("Нет")};

topology::TSpeciallyEditedField *pick(TEditableDatabaseObject &obj, const QString &field, const QString &target,
                                     const QStringList &items)
{
  auto *f = obj.AddSpeciallyEditedField(field, target, esPickList);
  f->PickList = items;
  return f;
}

// Makes the field draw on a reference table through its ID and Name columns, so each table passed
// here must have both.
void lookup(topology::TSpeciallyEditedField *f, const QString &table)
{
  f->ReferenceTable = table;
  f->ReferenceKey = QStringLiteral("ID");
  f->ReferenceValue = QStringLiteral("Name");
}

// The values carry no field names, so their order is what ties them to the device's fields;
// inserting one in the middle shifts all that follow. Empty strings hold the places that have no
// default.
QVariantList deviceDefaults(const ReaderState &st)
{
  return {QString(), QString(), QString(), QStringLiteral("00:00"), QStringLiteral("00:00"), QStringLiteral("2"),
          QStringLiteral("Да"), QString(), QString(), QString(), QStringLiteral("s"), st.gst_Password,
          QStringLiteral("19200,N,8,1"), 5, QStringLiteral("1;2;3;4;5;7;25"), 10, QStringLiteral("user"), 12, 0};
}

// Starts a connection from the reader's current settings, again by position. Numbers become text,
// so a SpeedDev of 9600 turns into "9600", the form kSpeeds uses.
QVariantList connectionDefaults(const ReaderState &st)
{
  return {EditableDbObject_EarlyCaption(st, TOT_CONNECT_OPT),
          st.TypeDevice,
          QString(),
          st.ComPortDev,
          QString::number(st.SpeedDev),
          st.FormatDev,
          st.IPDev,
          QString::number(st.PortDev),
          st.PhysInterDev,
          st.ProtocolDev,
          QString::number(st.TipmodbusDev),
          QString::number(st.BusAddrDev),
          st.UseModem,
          st.UseAddress};
}

// The leading invalid QVariant keeps the first place without a value, so the caption, which is the
// device number, lands second.
QVariantList modemDefaults(const ReaderState &st)
{
  return {QVariant(),
          EditableDbObject_EarlyCaption(st, TOT_MODEM),
          QStringLiteral("E0"),
          QStringLiteral("E0|"),
          QStringLiteral("T"),
          QStringLiteral("H0"),
          QStringLiteral("+++"),
          QStringLiteral("OK"),
          QStringLiteral("CONNECT"),
          QStringLiteral("BUSY"),
          QStringLiteral("NO CARRIER"),
          QStringLiteral("NO DIAL TONE"),
          QStringLiteral("ERROR"),
          120000,
          4000,
          QStringLiteral("Да"),
          QStringLiteral("Нет"),
          QStringLiteral("Нет"),
          QStringLiteral("+CPMS?"),
          QStringLiteral("+cnmi=0,1,1,1,0"),
          QStringLiteral("+csmp=17,169,0,0"),
          QStringLiteral("+cmgf=1"),
          QStringLiteral("+cmgd=|1,1")};
}

bool isModbus(const ReaderState &st) { return st.ProtocolDev.trimmed() == QLatin1String("Modbus"); }

}  // namespace

QString EditableDbObject_EarlyCaption(const ReaderState &st, const QString &)
{
  return QString::number(st.NumberDevice).toUpper();
}

void Prepare_DEVICE_special_fields(TEditableDatabaseObject &obj)
{
  obj.AddSpeciallyEditedField(QStringLiteral("DevType"), QStringLiteral("DevType"), esPickList)
      ->SetPickListCommaText(QStringLiteral("EK-88,EK260,EK270,TC215,TC220,EK290,EK280R,TK220,ОРН-TK12,ЭK270,ОРН-ЭK22"));
  lookup(obj.AddSpeciallyEditedField(QStringLiteral("ModemName"), QStringLiteral("ModemID"), esPickList),
         QStringLiteral("X_Modem"));
  lookup(obj.AddSpeciallyEditedField(QStringLiteral("MobileOperatorName"), QStringLiteral("MobileOperatorID"),
                                     esPickList),
         QStringLiteral("X_MobileOperator"));
  pick(obj, QStringLiteral("INITPARAMS"), QStringLiteral("INITPARAMS"), kSpeeds);
  pick(obj, QStringLiteral("ACCESSLEVEL"), QStringLiteral("ACCESSLEVEL"),
       {QStringLiteral("производитель"), QStringLiteral("поставщик"), QStringLiteral("потребитель")});
  pick(obj, QStringLiteral("LIVE_RUS"), QStringLiteral("LIVE"), kYesNo);
}

// The modem and address choices are added only when the protocol is not Modbus, the transfer type
// only when it is. ProtocolDev is read at the moment of the call, so it must be set first.
void Prepare_Lis200_special_fields(TEditableDatabaseObject &obj, const ReaderState &st)
{
  obj.AddSpeciallyEditedField(QStringLiteral("ComPort"), QStringLiteral("ComPort"), esPickList)
      ->SetPickListCommaText(st._PICKLIST_COMPORT);
  pick(obj, QStringLiteral("Speed"), QStringLiteral("Speed"), kSpeeds);
  pick(obj, QStringLiteral("Format"), QStringLiteral("Format"), {QStringLiteral("7E1"), QStringLiteral("8N1")});
  if (!isModbus(st)) {
    pick(obj, QStringLiteral("UseModem"), QStringLiteral("UseModem"), kYesNo);
    pick(obj, QStringLiteral("USEADDRESS"), QStringLiteral("USEADDRESS"), kYesNo);
  } else {
    pick(obj, QStringLiteral("TIPMODBUS"), QStringLiteral("TIPMODBUS"),
         {QStringLiteral("RTU"), QStringLiteral("ASCII"), QStringLiteral("Архив")});
  }
}

void Prepare_MODEM_special_fields(TEditableDatabaseObject &obj)
{
  pick(obj, QStringLiteral("Name"), QStringLiteral("Name"),
       {QStringLiteral("Wavecom Fastrack Supreme"), QStringLiteral("Siemens MC35i"), QStringLiteral("Siemens TC65"),
        QStringLiteral("IRZ MC52iT"), QStringLiteral("Cinterion MC52i")});
  pick(obj, QStringLiteral("DCD_RUS"), QStringLiteral("DCD"), kYesNo);
  pick(obj, QStringLiteral("DSR_RUS"), QStringLiteral("DSR"), kYesNo);
  pick(obj, QStringLiteral("CTS_RUS"), QStringLiteral("CTS"), kYesNo);
}

void Prepare_GROUP_special_fields(TEditableDatabaseObject &obj)
{
  pick(obj, QStringLiteral("LIVE_CALC"), QString(), kYesNo);
  pick(obj, QStringLiteral("INITPARAMS_CALC"), QString(), kSpeeds);
}

void Prepare_GROUP_DEVICE_special_fields(TEditableDatabaseObject &obj)
{
  lookup(obj.AddSpeciallyEditedField(QStringLiteral("GroupName"), QStringLiteral("GroupID"), esSimple),
         QStringLiteral("X_Group"));
  obj.AddSpeciallyEditedField(QStringLiteral("DEVNUM"), QStringLiteral("DEVNUM"), esSimple);
}

void Prepare_USER_special_fields(TEditableDatabaseObject &obj)
{
  // These five follow the order of the customer defaults in CreateEditableObject: name, address,
  // phone, person, duty.
  for (const char *name : {"Name", "Adress", "PHONE", "PERSON", "DUTY"})
    obj.AddSpeciallyEditedField(QLatin1String(name), QLatin1String(name), esSimple);
}

// The branches only fill in locals; the object is built once at the end. A kind that no branch
// takes, such as TOT_DEVICE_GROUP or, outside the device card, TOT_USER, still yields an object,
// with an empty table name, the key "ID", no data set and no defaults.
std::unique_ptr<TEditableDatabaseObject> CreateEditableObject(TEditorFrame frame, const QString &kind,
                                                              const ReaderState &st, topology::TDataMod &dm,
                                                              QString &tipTable)
{
  if (kind == TOT_UNDEFINED)
    throw topology::ETopologyError(QStringLiteral("aDBObjectType=TOT_UNDEFINED"));
  const bool card = frame == TEditorFrame::DeviceCard;
  QString table, key = QStringLiteral("ID"), newTip = tipTable;
  common::ClientDataset *dataSet = nullptr;
  QVariantList defaults;
  std::function<void(TEditableDatabaseObject &)> prepare;
  // Shared by the four connection kinds, which differ here only in the tip. The stored function
  // keeps a reference to st, which is enough because it runs before this function returns.
  const auto connection = [&](const QString &tip) {
    table = QStringLiteral("ConnectOpt");
    dataSet = &dm.mtConnectOpt;
    newTip = tip;
    defaults = connectionDefaults(st);
    prepare = [&st](TEditableDatabaseObject &o) { Prepare_Lis200_special_fields(o, st); };
  };
  if (kind == TOT_DEVICE) {
    table = QStringLiteral("X_Device");
    key = QStringLiteral("DEVNUM");
    dataSet = &dm.mtDevices;
    newTip = TOT_DEVICE;
    defaults = deviceDefaults(st);
    prepare = Prepare_DEVICE_special_fields;
  } else if (kind == TOT_CONNECT_OPT || (card && kind == TOT_CONNECT_VIEW)) {
    // On the device card FormConnect decides the tip, whichever of the two kinds was asked for: 1
    // gives TOT_CONNECT_OPT, any other value TOT_CONNECT_VIEW. The connection editor gets
    // TOT_CONNECT_OPT.
    connection(!card || st.FormConnect == 1 ? TOT_CONNECT_OPT : TOT_CONNECT_VIEW);
  } else if (kind == TOT_MODBUS) {
    connection(TOT_MODBUS);
  } else if (kind == TOT_MMS) {
    connection(TOT_MMS);
  } else if (kind == TOT_MODEM) {
    table = QStringLiteral("X_Modem");
    dataSet = &dm.mtModems;
    newTip = TOT_MODEM;
    defaults = modemDefaults(st);
    prepare = Prepare_MODEM_special_fields;
  } else if (kind == TOT_GROUP_DEVICE) {
    table = QStringLiteral("X_GroupDevice");
    key.clear();
    dataSet = &dm.mtGroupDevices;
    newTip = TOT_GROUP_DEVICE;
    defaults = {dm.CurrentDeviceGroupName(), QString(), QString(), QString()};
    prepare = Prepare_GROUP_DEVICE_special_fields;
  } else if (card && kind == TOT_USER) {
    table = QStringLiteral("CUST");
    key.clear();
    dataSet = &dm.mtCustInfo;
    newTip = TOT_USER;
    defaults = {st.NameCust, st.ADRESS, st.PHONE, st.PERSON, st.DUTY};
    prepare = Prepare_USER_special_fields;
  } else if (kind == TOT_COMM_CHANNEL) {
    table = QStringLiteral("X_Channel");
    newTip = TOT_COMM_CHANNEL;
  }
  // Written before the object is built, so if the constructor or a later step throws, tipTable
  // already holds the new kind.
  tipTable = newTip;
  auto obj = std::make_unique<TEditableDatabaseObject>(dm.IBDatabase1, dataSet, table, key, QVariant(),
                                                       topology::TEngineMode::Reader);
  obj->DBObjectID = -1;
  obj->DBObjectID2 = -1;
  // Keeps the kind that was asked for, which can differ from the tip: on the device card a
  // TOT_CONNECT_VIEW request with FormConnect 1 has the tip TOT_CONNECT_OPT.
  obj->DBObjectType = kind;
  obj->IsObjectChanged = false;
  obj->AssignDefaultFieldValues(defaults);
  // Calling an empty std::function throws std::bad_function_call, so kinds without a field set
  // must skip this.
  if (prepare)
    prepare(*obj);
  return obj;
}

// These names contain the words that the two ObjectTypeTable functions search captions for, for
// example "Modbus" in vleConnectModbus, so a rename has to be made in both places.
QString ValueListOfKind(TEditorFrame frame, const QString &tipTable)
{
  if (frame == TEditorFrame::DeviceCard) {
    if (tipTable == TOT_CONNECT_VIEW)
      return QStringLiteral("vledGasMeterConnect");
    if (tipTable == TOT_USER)
      return QStringLiteral("vledGasMeterUser");
    return {};
  }
  if (tipTable == TOT_CONNECT_OPT)
    return QStringLiteral("vleConnectLis200");
  if (tipTable == TOT_MODBUS)
    return QStringLiteral("vleConnectModbus");
  if (tipTable == TOT_MMS)
    return QStringLiteral("vleConnectMMS");
  if (tipTable == TOT_MODEM)
    return QStringLiteral("vleConnectModem");
  return {};
}

// An empty list means no rows, whereas nullopt means every row, so the two must not be swapped. On
// the device card the protocol has to match exactly after trimming; an unknown one gives no rows.
std::optional<QStringList> RowLabelsOfKind(TEditorFrame frame, const QString &tipTable, const ReaderState &st)
{
  const QString protocol = st.ProtocolDev.trimmed();
  if (frame == TEditorFrame::DeviceCard) {
    if (tipTable == TOT_CONNECT_VIEW) {
      if (protocol == QLatin1String("Lis200"))
        return QStringList{"COM-порт", "Скорость", "Формат", "Использовать модем", "Использовать WiFi"};
      if (protocol == QLatin1String("Modbus"))
        return QStringList{"COM-порт", "Скорость", "Формат", "Тип передачи", "Адрес на шине"};
      if (protocol == QLatin1String("MMS"))
        return QStringList{"IP-адрес", "IP-порт"};
      return QStringList{};
    }
    if (tipTable == TOT_USER)
      return QStringList{"Организация", "Адрес", "Телефон", "ФИО", "Должность"};
    return QStringList{};
  }
  if (tipTable == TOT_CONNECT_OPT)
    return QStringList{"COM-порт", "Скорость", "Формат", "Адрес на шине", "Использовать модем", "Использовать WiFi"};
  if (tipTable == TOT_MODBUS)
    return QStringList{"COM-порт",     "Скорость", "Формат",        "IP-адрес",     "IP-порт",
                       "Физический Интерфейс", "Протокол", "Тип передачи", "Адрес на шине"};
  if (tipTable == TOT_MMS)
    return QStringList{"IP-адрес", "IP-порт"};
  if (tipTable == TOT_MODEM)
    return std::nullopt;
  return QStringList{};
}

// Chooses differently from RowLabelsOfKind for the device card's connection: substrings are
// enough, Modbus is tested before the QSonic type, and whatever is left gets the serial port rows
// instead of none.
std::optional<QStringList> SpecialRowLabelsOfKind(TEditorFrame frame, const QString &tipTable,
                                                  const ReaderState &st)
{
  if (frame == TEditorFrame::DeviceCard) {
    if (tipTable == TOT_CONNECT_VIEW) {
      if (st.ProtocolDev.contains(QLatin1String("Modbus")))
        return QStringList{"Скорость", "COM-порт", "Формат", "Тип передачи", "Адрес на шине"};
      if (st.TypeDevice.contains(QLatin1String("QSonic")))
        return QStringList{"IP-адрес", "IP-порт"};
      return QStringList{"Скорость", "COM-порт", "Формат", "Использовать модем", "Использовать WiFi", "Адрес на шине"};
    }
    if (tipTable == TOT_USER)
      return QStringList{"Организация", "Адрес", "Телефон", "ФИО", "Должность"};
    return QStringList{};
  }
  if (tipTable == TOT_CONNECT_OPT)
    return QStringList{"Скорость", "COM-порт", "Формат", "Использовать модем", "Использовать WiFi", "Адрес на шине"};
  if (tipTable == TOT_MODBUS)
    return QStringList{"IP-адрес", "IP-порт", "Скорость", "COM-порт", "Формат", "Протокол", "Физический Интерфейс",
                       "Тип передачи", "Адрес на шине"};
  if (tipTable == TOT_MMS)
    return QStringList{"IP-адрес", "IP-порт"};
  if (tipTable == TOT_MODEM)
    return std::nullopt;
  return QStringList{};
}

QString DefaultValueText(TEditorFrame frame, const QVariant &value)
{
  if (value.isNull() || !value.isValid())
    return {};
  const QString text = value.toString();
  return frame == TEditorFrame::DeviceCard ? text.trimmed() : text;
}

// Position in TableCaption decides which list comes next; a flag of 0 means not handed out yet.
// With cleared flags, the user list at 0 and the connection list at 1, the first call gives
// TOT_USER and the second TOT_CONNECT_VIEW. That second call finds two flags set and clears them
// all, so a third gives TOT_USER again.
void DeviceCardObjectTypeTable(ReaderState &st, QString &kind)
{
  for (int k = 0; k < kTableCaptions; ++k) {
    const QString &caption = st.TableCaption[size_t(k)];
    int &flag = st.VhodViewDev[size_t(k)];
    if (caption.contains(QLatin1String("vledGasMeterConnect")) && flag == 0) {
      kind = TOT_CONNECT_VIEW;
      flag = 1;
      if (std::count(st.VhodViewDev.begin(), st.VhodViewDev.end(), 1) >= 2)
        st.VhodViewDev.fill(0);
      return;
    }
    if (caption.contains(QLatin1String("vledGasMeterUser")) && flag == 0) {
      kind = TOT_USER;
      flag = 1;
      return;
    }
  }
}

// Takes the first unflagged caption that holds one of the words and flags it. The flags are not
// cleared here, so once the matching captions are used up, further calls leave kind alone until
// Vhod is reset.
void ConnectionOptionsObjectTypeTable(ReaderState &st, QString &kind)
{
  // Words are tried in this order, so a caption holding two of them takes the earlier one.
  static const std::pair<const char *, const QString *> words[] = {
      {"Lis200", &TOT_CONNECT_OPT}, {"Modbus", &TOT_MODBUS}, {"MMS", &TOT_MMS}, {"Modem", &TOT_MODEM}};
  for (int k = 0; k < kTableCaptions; ++k) {
    if (st.Vhod[size_t(k)] != 0)
      continue;
    for (const auto &[word, result] : words) {
      if (st.TableCaption[size_t(k)].contains(QLatin1String(word))) {
        kind = *result;
        st.Vhod[size_t(k)] = 1;
        return;
      }
    }
  }
}

// Appends without clearing first, so a reused string keeps its old ports. COM3 and COM5 give
// "COM3","COM5", with a comma after the last one too.
void CreatePortSettings(QString &text, const platform::ComPortMap &overrides)
{
  for (const QString &port : platform::usableComPorts(overrides))
    text += QLatin1Char('"') + port + QStringLiteral("\",");
}

}  // namespace quorvel::reader
