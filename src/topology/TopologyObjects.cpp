/*
 * Describes each kind of topology object to the generic editor: where it is stored, which cells
 * need a pick list, lookup or dialog, and which values the editor opens with. KindTable maps a
 * kind to its tables, StoredObjectDefaults or NewObjectDefaults produces the start values, and
 * PrepareSpecialFields sets up the cells. The start values are positional, so both functions must
 * keep the same order for a kind. Channel cells depend on the start values already held by the
 * object, and device cells on the session's CurrentObjectName, so both have to be set before the
 * cells are prepared.
 */
#include "topology/TopologyObjects.h"

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Secrets.h"
#include "platform/AppFolder.h"
#include "topology/DataMod.h"
#include "topology/TopologyRefs.h"

namespace quorvel::topology {

namespace {

const QStringList kYesNo = {QStringLiteral("Да"), QStringLiteral("Нет")};
const QStringList kPortSettings = {"300,E,7,1",  "300,N,8,1",  "1200,E,7,1", "1200,N,8,1",
                                   "2400,E,7,1", "2400,N,8,1", "4800,E,7,1", "4800,N,8,1",
                                   "9600,E,7,1", "9600,N,8,1", "19200,E,7,1", "19200,N,8,1"};

// The first name is the cell shown in the editor, the second the field it stands for. They differ
// where a translated column covers a raw one, as with DCD_RUS and DCD.
TSpeciallyEditedField *pick(TEditableDatabaseObject &obj, const char *field, const char *target, const QStringList &items)
{
  auto *f = obj.AddSpeciallyEditedField(QString::fromUtf8(field), QString::fromUtf8(target), esPickList);
  f->PickList = items;
  return f;
}

// Ties a cell that shows a name to the field that holds the ID: the reference table is matched on
// ID and displayed by Name, so ModemName stands for ModemID.
void lookup(TEditableDatabaseObject &obj, const char *field, const char *target, TEditStyle style, const char *table)
{
  auto *f = obj.AddSpeciallyEditedField(QLatin1String(field), QLatin1String(target), style);
  f->ReferenceTable = QLatin1String(table);
  f->ReferenceKey = QStringLiteral("ID");
  f->ReferenceValue = QStringLiteral("Name");
}

// Looks at the first letter only and in lower case. Whatever is neither "m" nor "s", null and
// empty values included, is shown as the consumer level.
QString accessLevelText(const QVariant &v)
{
  const QString letter = v.toString().left(1);
  if (letter == QLatin1String("m"))
    return QStringLiteral("производитель");
  if (letter == QLatin1String("s"))
    return QStringLiteral("поставщик");
  return QStringLiteral("потребитель");
}

// An empty or null flag stays empty, because at(0) on an empty string would be out of range.
// Otherwise the first character alone is converted.
QString flagText(const QVariant &v)
{
  const QString text = v.toString();
  return text.isEmpty() ? QString() : common::RusCharToStr(text.at(0));
}

QString timeText(const QVariant &v) { return common::TimeTruncateSeconds(common::EnsureVarToStr(v)); }

}  // namespace

// Created on first use with both dialogs empty. The ellipsis cells look here at the moment they
// are clicked, so the dialogs may be installed after an editor has been prepared.
TTopologyPickDialogs &TTopologyPickDialogs::Instance()
{
  static TTopologyPickDialogs dialogs;
  return dialogs;
}

// Matches anywhere in the text and with case respected, unlike IsMMSChannel. The kind "Прибор MMS"
// is enough by itself, whatever the name.
bool IsMMSDevice(const QString &aKind, const QString &aName)
{
  return aName.contains(QLatin1String("FC")) || aName.contains(QLatin1String("QS")) ||
         aKind.contains(QLatin1String("MMS"));
}

bool IsMMSChannel(const QString &aDeviceText)
{
  return aDeviceText.startsWith(QLatin1String("FC"), Qt::CaseInsensitive) ||
         aDeviceText.startsWith(QLatin1String("QS"), Qt::CaseInsensitive);
}

// The two device kinds are matched in any letter case, the others exactly. Callers must test
// MemTable before using the result, since an unknown kind gives an empty entry.
TKindTable KindTable(TDataMod &dm, const QString &aKind, bool aForCreation)
{
  if (aKind.compare(TOT_DEVICE, Qt::CaseInsensitive) == 0)
    return {QStringLiteral("X_Device"), QStringLiteral("DEVNUM"), &dm.mtDevices};
  if (aKind.compare(TOT_DEVICE_MMS, Qt::CaseInsensitive) == 0)
    return {QStringLiteral("X_Device"), QStringLiteral("DEVNUM"), aForCreation ? &dm.mtDevices : &dm.mtDevicesMMS};
  if (aKind == TOT_COMM_SERVER)
    return {QStringLiteral("X_CommServer"), QStringLiteral("ID"), &dm.mtCommServers};
  if (aKind == TOT_COMM_CHANNEL)
    return {QStringLiteral("X_Channel"), QStringLiteral("ID"), &dm.mtServerChannels};
  if (aKind == TOT_MODEM)
    return {QStringLiteral("X_Modem"), QStringLiteral("ID"), &dm.mtModems};
  if (aKind == TOT_MOBILE_OPERATOR)
    return {QStringLiteral("X_MOBILEOPERATOR"), QStringLiteral("ID"), &dm.mtMobileOperators};
  if (aKind == TOT_DEVICE_GROUP)
    return {QStringLiteral("X_Group"), QStringLiteral("ID"), &dm.mtDeviceGroup};
  // A group member is identified by group and device together, so no single key column is given.
  // StoredObjectDefaults skips its row search when an object's key is empty.
  if (aKind == TOT_GROUP_DEVICE)
    return {QStringLiteral("X_GroupDevice"), QString(), &dm.mtGroupDevices};
  return {};
}

void Prepare_COMM_SERVER_special_fields(TEditableDatabaseObject &obj)
{
  pick(obj, "SOCKETLEVEL", "SOCKETLEVEL", {"Quorvel_Connect_CenterSRV", "Quorvel_Connect_CenterCl"});
}

void Prepare_COMM_CHANNEL_special_fields(TEditableDatabaseObject &obj)
{
  // Position 4 is the device text in the channel lists of StoredObjectDefaults and
  // NewObjectDefaults. Moving it there without changing this index would make the MMS test read
  // another value.
  const QString device = obj.DefaultValues().size() > 4 ? obj.DefaultValues()[4].toString() : QString();
  // A new channel has no device text yet, so the session flag set for the creation decides
  // instead. DBObjectID of -1 marks the new object and keeps the flag from affecting stored
  // channels.
  const bool mms = IsMMSChannel(device) || (obj.DBObjectID == -1 && TTopologySession::Instance().CreatingMMSDetail);
  lookup(obj, "ModemName", "ModemID", esPickList, "X_Modem");
  lookup(obj, "MobileOperatorName", "MobileOperatorID", esPickList, "X_MobileOperator");
  if (!mms && !device.contains(QLatin1String("FC")) && !device.contains(QLatin1String("QS")))
    pick(obj, "INITPARAMS", "INITPARAMS", kPortSettings);
  // The modem connection is not offered to MMS channels.
  if (mms)
    pick(obj, "CHANTYPE", "CHANTYPE", {QStringLiteral("безмодемный"), QStringLiteral("TCP/IP")});
  else
    pick(obj, "CHANTYPE", "CHANTYPE",
         {QStringLiteral("модемный"), QStringLiteral("безмодемный"), QStringLiteral("TCP/IP")});
  // The dialog is fetched at the click. With none installed the handler returns false, the same
  // result as a dialog that returns false.
  obj.AddSpeciallyEditedField(QStringLiteral("DEVNUM"), QStringLiteral("DEVNUM"), esEllipsis)->PickDialog =
      [](QVariant &v) {
        const auto &dialog = TTopologyPickDialogs::Instance().DeviceFromXDevice;
        return dialog && dialog(v);
      };
}

void Prepare_DEVICE_special_fields(TEditableDatabaseObject &obj)
{
  // The kind or the name can make the device MMS, so a plain "Прибор" whose current object name
  // holds "FC" still gets the MMS type list and no serial settings.
  const bool mms = IsMMSDevice(obj.DBObjectType, TTopologySession::Instance().CurrentObjectName);
  obj.AddSpeciallyEditedField(QStringLiteral("DevType"), QStringLiteral("DevType"), esPickList)
      ->SetPickListCommaText(mms ? QStringLiteral("FC1,QSonic")
                                 : QStringLiteral("EK260,EK270,TC215,TC220,EK290,EK280,EK280R,TK220,ОРН-TK12,ЭK270,"
                                                  "ORN-TK,ОРН-ЭK22"));
  lookup(obj, "ModemName", "ModemID", esPickList, "X_Modem");
  lookup(obj, "MobileOperatorName", "MobileOperatorID", esPickList, "X_MobileOperator");
  if (!mms)
    pick(obj, "INITPARAMS", "INITPARAMS", kPortSettings);
  // The manufacturer level is left out of the choices, although accessLevelText shows it for a
  // stored value that begins with "m".
  pick(obj, "ACCESSLEVEL", "ACCESSLEVEL", {QStringLiteral("поставщик"), QStringLiteral("потребитель")});
  pick(obj, "LIVE_RUS", "LIVE", kYesNo);
  obj.AddSpeciallyEditedField(QStringLiteral("READOUTARCHIVES"), QStringLiteral("READOUTARCHIVES"), esEllipsis)
      ->PickDialog = [](QVariant &v) {
    const auto &dialog = TTopologyPickDialogs::Instance().ReadoutArchives;
    return dialog && dialog(v);
  };
}

void Prepare_MODEM_special_fields(TEditableDatabaseObject &obj)
{
  pick(obj, "Name", "Name",
       {"Wavecom Fastrack Supreme", "Siemens MC35i", "Siemens TC65", "IRZ MC52iT", "Cinterion MC52i"});
  pick(obj, "DCD_RUS", "DCD", kYesNo);
  pick(obj, "DSR_RUS", "DSR", kYesNo);
  pick(obj, "CTS_RUS", "CTS", kYesNo);
}

void Prepare_GROUP_special_fields(TEditableDatabaseObject &obj)
{
  // The target field is empty for both cells: they show values worked out over the group's
  // members, and StoredObjectDefaults reads them from the _CALC columns.
  pick(obj, "LIVE_CALC", "", kYesNo);
  pick(obj, "INITPARAMS_CALC", "", kPortSettings);
}

void Prepare_GROUP_DEVICE_special_fields(TEditableDatabaseObject &obj)
{
  // The group's name is resolved through X_Group as in the other lookups, but the simple style
  // offers no list to choose from.
  lookup(obj, "GroupName", "GroupID", esSimple, "X_Group");
  obj.AddSpeciallyEditedField(QStringLiteral("DEVNUM"), QStringLiteral("DEVNUM"), esSimple);
}

void PrepareSpecialFields(TEditableDatabaseObject &obj)
{
  const QString &kind = obj.DBObjectType;
  if (kind == TOT_COMM_SERVER)
    Prepare_COMM_SERVER_special_fields(obj);
  else if (kind == TOT_COMM_CHANNEL)
    Prepare_COMM_CHANNEL_special_fields(obj);
  else if (kind == TOT_DEVICE || kind == TOT_DEVICE_MMS)
    Prepare_DEVICE_special_fields(obj);
  else if (kind == TOT_MODEM)
    Prepare_MODEM_special_fields(obj);
  else if (kind == TOT_DEVICE_GROUP)
    Prepare_GROUP_special_fields(obj);
  else if (kind == TOT_GROUP_DEVICE)
    Prepare_GROUP_DEVICE_special_fields(obj);
}

QVariantList StoredObjectDefaults(TDataMod &dm, TEditableDatabaseObject &obj, const QString &aObjName, qint64 aObjID)
{
  const QString &kind = obj.DBObjectType;
  common::FirebirdDatabase &db = *dm.IBDatabase1;
  // A table without a current row gives null values, so the lists below keep their full length and
  // order even when nothing is selected.
  const auto row = [&](TMemTable &t, const char *field) {
    return t.RecNo() < 0 ? QVariant() : t.Value(t.RecNo(), QLatin1String(field));
  };
  // The list windows open the object of their current row; another row of the object is taken when the
  // current one is not it.
  if (TMemTable *t = obj.DataSet() == &dm.mtDevicesMMS ? &dm.mtDevicesMMS : dynamic_cast<TMemTable *>(obj.DataSet());
      t && !obj.KeyField().isEmpty() && t->FieldIndex(obj.KeyField()) >= 0 && t->RecNo() >= 0 &&
      t->Value(t->RecNo(), obj.KeyField()).toLongLong() != aObjID)
    TDataMod::Locate(*t, obj.KeyField(), aObjID);
  if (kind == TOT_COMM_SERVER) {
    QVariantList values{aObjID, aObjName};
    // The name comes from the caller, and these columns are queried one at a time by ID. A column
    // name cannot be a bound parameter, so it is placed into the text from this fixed list.
    for (const char *column : {"IPAddress", "Port", "SOCKETLEVEL"})
      values << common::GetQueryAloneFieldValue(
          db, QStringLiteral("select %1 from x_CommServer where id = :p1").arg(QLatin1String(column)), aObjID, -1);
    return values;
  }
  if (kind == TOT_COMM_CHANNEL) {
    TMemTable &t = dm.mtServerChannels;
    const QString devnum = row(t, "DEVNUM").toString();
    // Builds a text such as "EK270 №123", the form GetShortDevnum takes apart again. A channel
    // without a device gets an empty text, not a lone number sign.
    const QString device = devnum.isEmpty() ? QString() : row(t, "DEVTYPE").toString() + QStringLiteral(" №") + devnum;
    return {row(t, "ID"),        row(t, "COMMSERVERNAME"),     row(t, "NAME"),
            row(t, "CHANTYPE"),  device,                       row(t, "MODEMNAME"),
            row(t, "MOBILEOPERATORNAME"), row(t, "COMPORT"), row(t, "INITPARAMS")};
  }
  if (kind == TOT_MOBILE_OPERATOR)
    return {aObjID, aObjName};
  if (kind == TOT_DEVICE || kind == TOT_DEVICE_MMS) {
    // Must be the same table that was positioned on the object above, or the values would come
    // from the current row of the other device list.
    TMemTable &t = obj.DataSet() == &dm.mtDevicesMMS ? dm.mtDevicesMMS : dm.mtDevices;
    // The polling attributes are stored in the object in the same text form as in the returned
    // list, so later comparisons between the two see equal texts.
    obj.TimeSlotStart = timeText(row(t, "TIMESLOTSTART"));
    obj.TimeSlotStop = timeText(row(t, "TIMESLOTSTOP"));
    obj.Frequency = row(t, "FREQUENCY").toString();
    obj.Live = flagText(row(t, "LIVE"));
    return {row(t, "DEVTYPE"),          QString::number(aObjID),    row(t, "CUSTNAME"),
            obj.TimeSlotStart,          obj.TimeSlotStop,           obj.Frequency,
            obj.Live,                   row(t, "PHONENUMBER"),      row(t, "MOBILEOPERATORNAME"),
            row(t, "MODEMNAME"),        accessLevelText(row(t, "ACCESSLEVEL")), row(t, "ACCESSCODE"),
            row(t, "INITPARAMS"),       row(t, "RINT2"),            row(t, "READOUTARCHIVES"),
            row(t, "READOUTBLOCKSIZE"), row(t, "USERNAME"),         row(t, "USERMARK"),
            row(t, "ADDRESS485")};
  }
  if (kind == TOT_MODEM) {
    // Modems are read from the database, not from a memory table. If the row is gone, v gives
    // nulls and the list still has its 23 positions, matching the modem list in NewObjectDefaults.
    auto q = common::OpenIBQuery(&db, QStringLiteral("select xm.* from X_Modem as xm where xm.id=:pid"), aObjID);
    const auto v = [&](const char *c) { return q->eof() ? QVariant() : q->value(QLatin1String(c)); };
    QVariantList values{aObjID};
    for (const char *c : {"NAME", "RESETCMD", "INITCMD", "DIALCMD", "HANGUPCMD", "CMDTERMINAL", "OKMSG",
                          "CONNECTMSG", "BUSYMSG", "NOCARRIERMSG", "NODIALTONEMSG", "ERRORMSG", "DIALTIMEOUT",
                          "CMDTIMEOUT"})
      values << v(c);
    for (const char *c : {"DCD", "DSR", "CTS"})
      values << flagText(v(c));
    for (const char *c : {"SMSSCAN", "SMSINDICATION", "SMSTEXTSETTINGS", "SMSFORMAT", "SMSDELETE"})
      values << v(c);
    return values;
  }
  if (kind == TOT_DEVICE_GROUP) {
    TMemTable &t = dm.mtDeviceGroup;
    obj.Live = row(t, "LIVE_CALC").toString();
    obj.Frequency = row(t, "FREQUENCY_CALC").toString();
    // The mixed-value mark and an empty text pass unchanged, since neither is a time. Other texts
    // lose their seconds.
    const auto time = [&](const char *f) {
      const QString text = row(t, f).toString();
      return text == kMixedValue || text.isEmpty() ? text : common::TimeTruncateSeconds(text);
    };
    obj.TimeSlotStart = time("TIMESLOTSTART_CALC");
    obj.TimeSlotStop = time("TIMESLOTSTOP_CALC");
    return {row(t, "ID"), row(t, "NAME"), obj.Live, obj.Frequency, row(t, "INITPARAMS_CALC"),
            obj.TimeSlotStart, obj.TimeSlotStop, row(t, "MESSAGE")};
  }
  // Group members and unknown kinds have no stored start values.
  return {};
}

QVariantList NewObjectDefaults(const QString &aKind, const QString &aServerName, const QString &aGroupName,
                               bool aMMSChannel)
{
  // Gives for instance "НОВЫЙ МОДЕМ". Devices and group members do not use it, as their lists have
  // no position for an object name.
  const QString name = NewTopologyObjectCaption(aKind);
  if (aKind == TOT_COMM_SERVER)
    return {QVariant(), name, QString(), 46000, QStringLiteral("Quorvel_Connect_CenterSRV")};
  if (aKind == TOT_COMM_CHANNEL)
    return {QString(), aServerName, name,
            aMMSChannel ? QStringLiteral("безмодемный") : QStringLiteral("модемный"),
            QString(), QString(), QString(), QString(),
            aMMSChannel ? QStringLiteral("0.0.0.0") : QStringLiteral("19200,N,8,1")};
  if (aKind == TOT_MODEM)
    return {QVariant(), name, "E0", "E0|", "T", "H0", "+++", "OK", "CONNECT", "BUSY", "NO CARRIER", "NO DIAL TONE",
            "ERROR", 120000, 4000, QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Нет"), "+CPMS?",
            "+cnmi=0,1,1,1,0", "+csmp=17,169,0,0", "+cmgf=1", "+cmgd=|1,1"};
  if (aKind == TOT_MOBILE_OPERATOR)
    return {QVariant(), name};
  if (aKind == TOT_DEVICE || aKind == TOT_DEVICE_MMS) {
    // An MMS device starts with an address in INITPARAMS, a plain one with serial settings. Both
    // start with the polling window 00:00 to 00:00, which IsTimeInDailyWindow takes as the whole
    // day.
    const bool mms = aKind == TOT_DEVICE_MMS;
    return {QString(), QString(), QString(), QStringLiteral("00:00"), QStringLiteral("00:00"), QStringLiteral("2"),
            QStringLiteral("Да"), QString(), QString(), QString(), QStringLiteral("поставщик"),
            common::DeviceAccessCodeSetting(platform::appFolder() + QStringLiteral("QuorvelRDS.ini")),
            mms ? QStringLiteral("0.0.0.0") : QStringLiteral("19200,N,8,1"), mms ? 102 : 5,
            mms ? QStringLiteral("1;2;3;4;5;6") : QStringLiteral("1;2;3;4;5;7;16"), 10, QStringLiteral("user"), 12, 0};
  }
  // The five polling attributes start as mixed, in the same positions where StoredObjectDefaults
  // puts the group's calculated values.
  if (aKind == TOT_DEVICE_GROUP)
    return {QVariant(), name, kMixedValue, kMixedValue, kMixedValue, kMixedValue, kMixedValue, QString()};
  if (aKind == TOT_GROUP_DEVICE)
    return {aGroupName, QString(), QString(), QString()};
  return {};
}

}  // namespace quorvel::topology
