/*
 * Holds the device, modem, server, channel and group tables in memory and loads them from a
 * Firebird database. The constructor only lays out columns and opens the tables empty; Reopen then
 * picks the query for a table and fill copies the rows, matching query columns to table fields by
 * name and working out the derived fields. Servers and groups are masters whose current row
 * selects the channels or group devices, so moving through them goes through ScrollMaster, which
 * reloads the detail table. Group rows also get a summary of their members' settings. Two further
 * queries fill pick lists supplied by the caller.
 */
#include "topology/DataMod.h"

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "topology/TopologyRefs.h"

namespace quorvel::topology {

namespace {

// One column of a table. A null label hides the column, while an empty one leaves it visible with
// a blank caption, as for CUSTNAME in mtConnectOpt.
struct FieldDef {
  const char *name;
  const char *label;  // nullptr: hidden
  bool readOnly = false;
  bool calculated = false;
  int tag = 0;
};

// Adds the columns in list order and opens the table without reading any data. The field names are
// also the keys by which fill finds query columns, so renaming one here without its query leaves
// that column null.
void define(TMemTable &table, const char *name, common::FirebirdDatabase *db, std::initializer_list<FieldDef> fields)
{
  for (const FieldDef &def : fields) {
    common::TDatasetField &f = table.AddField(QString::fromLatin1(def.name), common::TFieldType::Variant);
    f.Visible = def.label != nullptr;
    f.DisplayLabel = def.label ? QString::fromUtf8(def.label) : QString();
    f.ReadOnly = def.readOnly;
    f.Calculated = def.calculated;
    f.Tag = def.tag;
  }
  table.setObjectName(QString::fromLatin1(name));
  table.HasDataDriver = true;
  table.DataDriverDatabase = db;
  table.Open();
}

}  // namespace

// Runs no query; the tables stay empty until OpenAll or Reopen. The database pointer is tested for
// null only when fill runs.
TDataMod::TDataMod(common::FirebirdDatabase *database) : IBDatabase1(database)
{
  // Shared by both device tables so that their columns stay the same. Hidden entries still matter:
  // LIVE, for example, is the source of the visible LIVE_RUS.
  const std::initializer_list<FieldDef> deviceFields = {{"DEVTYPE", "Тип"},
          {"DEVNUM", "Серийный №"},
          {"CUSTNAME", "Потребитель", true},
          {"TIMESLOTSTART", "Начало временного окна"},
          {"TIMESLOTSTOP", "Конец временного окна"},
          {"FREQUENCY", "Периодичность опроса, [ч]"},
          {"LIVE", nullptr},
          {"LIVE_RUS", "Сбор данных включён", false, true},
          {"SILENCECOUNT", nullptr},
          {"PHONENUMBER", "Телефон модема у прибора"},
          {"MODEMID", nullptr},
          {"MOBILEOPERATORID", nullptr},
          {"MOBILEOPERATORNAME", "Мобильный оператор"},
          {"MODEMNAME", "Модем"},
          {"ACCESSLEVEL", "Уровень доступа"},
          {"ACCESSCODE", "Код доступа"},
          {"INITPARAMS", "Настройки интерфейса"},
          {"RINT2", "RInt2 (для EK270)"},
          {"READOUTARCHIVES", "Считываемые архивы"},
          {"READOUTBLOCKSIZE", "Строк в блоке"},
          {"ARCHIVEMONTHS", nullptr},
          {"READOUTINTERVALHOURS", nullptr},
          {"USERNAME", "Имя пользователя"},
          {"USERMARK", "Метка пользователя"},
          {"ADDRESS485", "Адрес на шине RS-485"}};
  define(mtDevices, "mtDevices", database, deviceFields);
  define(mtDevicesMMS, "mtDevicesMMS", database, deviceFields);
  // In this table the same two columns carry an address and a port, so only their captions differ
  // from mtDevices.
  mtDevicesMMS.FieldByName(QStringLiteral("INITPARAMS")).DisplayLabel = QStringLiteral("IP-адрес");
  mtDevicesMMS.FieldByName(QStringLiteral("RINT2")).DisplayLabel = QStringLiteral("Порт");
  for (TMemTable *t : {&mtDevices, &mtDevicesMMS})
    for (const char *name : {"TIMESLOTSTART", "TIMESLOTSTOP"})
      t->FieldByName(QLatin1String(name)).DisplayFormat = QStringLiteral("HH:mm");
  // Reopen has no query for this table or for mtCustInfo, so calling it on either leaves the
  // contents as they are.
  define(mtConnectOpt, "mtConnectOpt", database,
         {{"DEVNUM", "Серийный №"},
          {"DEVTYPE", "Тип"},
          {"CUSTNAME", "", false, true},
          {"COMPORT", "COM-порт"},
          {"SPEED", "Скорость"},
          {"FORMAT", "Формат"},
          {"IPADRESS", "IP-адрес"},
          {"IPPORT", "IP-порт"},
          {"PHYSINTERFACE", "Физический Интерфейс"},
          {"PROTOCOL", "Протокол"},
          {"TIPMODBUS", "Тип передачи"},
          {"BUSADDRESS", "Адрес на шине"},
          {"USEMODEM", "Использовать модем"},
          {"USEADDRESS", "Использовать WiFi"}});
  define(mtModems, "mtModems", database,
         {{"ID", "ID"},
          {"NAME", "Название"},
          {"RESETCMD", "Сброс"},
          {"INITCMD", "Инициализация"},
          {"DIALCMD", "Набор"},
          {"HANGUPCMD", "Разрыв"},
          {"CMDTERMINAL", "Командный режим"},
          {"OKMSG", "Ответ"},
          {"CONNECTMSG", "Соединение"},
          {"BUSYMSG", "Занято"},
          {"NOCARRIERMSG", "Отказ"},
          {"NODIALTONEMSG", "Занято «А»"},
          {"ERRORMSG", "Ошибка"},
          {"DIALTIMEOUT", "Таймаут набора"},
          {"CMDTIMEOUT", "Таймаут команды"},
          {"CTS", nullptr},
          {"DSR", nullptr},
          {"DCD", nullptr},
          {"DCD_RUS", "Контроль DCD", false, true},
          {"DSR_RUS", "Контроль DSR", false, true},
          {"CTS_RUS", "Контроль CTS", false, true},
          {"SMSSCAN", "SMS scan"},
          {"SMSINDICATION", "SMS indication"},
          {"SMSTEXTSETTINGS", "SMS text settings"},
          {"SMSFORMAT", "SMS format"},
          {"SMSDELETE", "SMS delete"}});
  define(mtGroupDevices, "mtGroupDevices", database,
         {{"GROUPID", nullptr},
          {"GROUPNAME", "Группа", true},
          {"DEVTYPE", "Тип", true},
          {"DEVNUM", "Серийный №"},
          {"CUSTNAME", "Потребитель", true}});
  define(mtCustInfo, "mtCustInfo", database,
         {{"Name", "Организация"}, {"ADRESS", "Адрес"}, {"PHONE", "Телефон"}, {"PERSON", "ФИО"}, {"DUTY", "Должность"}});
  // Each _CALC field must be named after an X_Device column listed in summariseGroups plus that
  // ending, because the summary builds the field name that way.
  define(mtDeviceGroup, "mtDeviceGroup", database,
         {{"ID", "ID"},
          {"NAME", "Название"},
          {"ENABLED", nullptr},
          {"LIVE_CALC", "Сбор данных включён", false, true, 1},
          {"FREQUENCY_CALC", "Периодичность опроса, [ч]", false, true, 1},
          {"INITPARAMS_CALC", "Настройки интерфейса", false, true, 1},
          {"TIMESLOTSTART_CALC", "Начало временного окна", false, true, 1},
          {"TIMESLOTSTOP_CALC", "Конец временного окна", false, true, 1},
          {"MESSAGE", "Описание"}});
  define(mtCommServers, "mtCommServers", database,
         {{"ID", "ID"},
          {"NAME", "Название"},
          {"IPADDRESS", "IP-адрес"},
          {"PORT", "Порт"},
          {"SOCKETLEVEL", "Роль Менеджера связи"}});
  define(mtServerChannels, "mtServerChannels", database,
         {{"ID", "ID"},
          {"COMMSERVERID", nullptr},
          {"COMMSERVERNAME", "Сервер связи", true},
          {"NAME", "Название"},
          {"CHANTYPE", "Тип канала"},
          {"DEVTYPE", "Тип прибора", true},
          {"DEVNUM_calc", "Прибор", false, true},
          {"DEVNUM", nullptr},
          {"MODEMID", nullptr},
          {"MODEMNAME", "Модем"},
          {"MOBILEOPERATORID", nullptr},
          {"MOBILEOPERATORNAME", "Мобильный оператор"},
          {"COMPORT", "COM-порт"},
          {"INITPARAMS", "Настройки порта"},
          {"VIRTUAL", nullptr}});
  // This sets a caption only; the field stays hidden, and DEVNUM_calc is the visible copy.
  mtServerChannels.FieldByName(QStringLiteral("DEVNUM")).DisplayLabel = QStringLiteral("Прибор");
  mtServerChannels.ChannelView = true;
  define(mtMobileOperators, "mtMobileOperators", database, {{"ID", "ID"}, {"NAME", "Название"}});
  // OpenAll does not load this table; it needs its own Reopen call.
  define(mtArchiveNames, "mtArchiveNames", database,
         {{"ID", nullptr},
          {"DEVICE_TYPE", nullptr},
          {"ARCHIVE_NUMBER", "№ архива", true},
          {"ARCHIVE_NAME", "Описание", true}});
}

// A negative record number means there is no current group, and the name is then empty.
QString TDataMod::CurrentDeviceGroupName() const
{
  const int row = mtDeviceGroup.RecNo();
  return row < 0 ? QString() : mtDeviceGroup.Value(row, QStringLiteral("NAME")).toString();
}

namespace {

// The left joins keep devices that have no operator, modem or customer. The aliases match the
// field names in the device tables, and the trailing space lets Reopen append its where clause
// directly.
const char *const kDeviceSelect =
    "select xd.*, mo.Name as MobileOperatorName, xm.Name as ModemName, c.Name as CustName from X_Device as xd "
    "left join X_MobileOperator as mo on xd.MobileOperatorID = mo.ID left join X_Modem as xm on xd.ModemID = xm.ID "
    "left join Devices as d on xd.DevNum = d.DevNum left join Cust as c on d.CustNum = c.CustNum ";

// Converts the first character of a stored flag to display text. An empty value or one the
// conversion rejects gives an empty string, so a single odd flag does not abort loading the table.
QString rusChar(const QVariant &v)
{
  const QString text = v.toString();
  if (text.isEmpty())
    return {};
  try {
    return common::RusCharToStr(text.at(0));
  } catch (const std::exception &) {
    return {};
  }
}

// Reads a field of the current row, or gives `none` when no row is current. Reopen passes -1 as
// `none`, so a detail query still has a value to bind when its master is empty.
QVariant currentValue(const TMemTable &table, const char *field, const QVariant &none)
{
  const int row = table.RecNo();
  return row < 0 ? none : table.Value(row, QLatin1String(field));
}

}  // namespace

// Replaces the contents of a table with the result of a query. Table fields drive the copy, so
// extra query columns are ignored and the select order does not matter.
void TDataMod::fill(TMemTable &table, const QString &sql, const QVariant &params)
{
  if (!IBDatabase1)
    throw ETopologyError(QStringLiteral("cant calc TEditableDatabaseObject.Database(") + table.objectName() +
                         QLatin1Char(')'));
  // Opened before the table is touched, so if this throws, the old rows are still there.
  auto query = common::OpenIBQuery(IBDatabase1, sql, params);
  table.DisableControls();
  // Closing and reopening is the only step here that clears the old rows.
  table.Close();
  table.Open();
  QList<int> columns;
  // Positions are looked up once for all rows. A field the query lacks, such as LIVE_RUS, gets a
  // negative position and is appended as null, to be filled in below if it is derived.
  for (int f = 0; f < table.FieldCount(); ++f)
    columns << query->fieldIndex(table.Field(f).FieldName);
  for (; !query->eof(); query->next()) {
    QVariantList values;
    for (int f = 0; f < table.FieldCount(); ++f) {
      QVariant v = columns[f] >= 0 ? query->value(columns[f]) : QVariant();
      // Nulls are left out of the trimming so that they stay null and do not become empty strings.
      if (table.Field(f).FieldName == QLatin1String("MESSAGE") && !v.isNull())
        v = v.toString().trimmed();
      values << v;
    }
    // The values must be in field order, which the loop above ensures. Derived fields are set
    // afterwards because they read their source from the stored row.
    const int row = table.AppendRecord(values);
    // Writes only to fields the table has, which lets one routine serve tables with different
    // columns.
    const auto calc = [&](const char *field, const QVariant &v) {
      if (table.FieldIndex(QLatin1String(field)) >= 0)
        table.SetValue(row, QLatin1String(field), v);
    };
    if (table.FieldIndex(QStringLiteral("LIVE")) >= 0)
      calc("LIVE_RUS", rusChar(table.Value(row, QStringLiteral("LIVE"))));
    for (const char *flag : {"DCD", "DSR", "CTS"})
      if (table.FieldIndex(QLatin1String(flag)) >= 0)
        calc((QByteArray(flag) + "_RUS").constData(), rusChar(table.Value(row, QLatin1String(flag))));
    if (table.FieldIndex(QStringLiteral("DEVNUM_calc")) >= 0)
      calc("DEVNUM_calc", table.Value(row, QStringLiteral("DEVNUM")));
  }
  // A reload always moves to the first row, so a caller that wants to keep its place must find the
  // row again, for example with Locate.
  table.First();
  table.EnableControls();
}

// Fills the _CALC fields of each group from its member devices. It runs one query per member and
// column, so ten devices in a group cost fifty queries on top of the member list. It uses the
// database pointer unchecked and relies on fill having tested it just before.
void TDataMod::summariseGroups()
{
  // These names are put straight into the SQL text, since a parameter cannot stand for a column
  // name, so they must remain fixed literals.
  static const char *const columns[] = {"LIVE", "FREQUENCY", "INITPARAMS", "TIMESLOTSTART", "TIMESLOTSTOP"};
  for (int row = 0; row < mtDeviceGroup.RecordCount(); ++row) {
    const std::optional<QStringList> members =
        CreateGroupDeviceList(*IBDatabase1, mtDeviceGroup.Value(row, QStringLiteral("ID")).toLongLong());
    for (const char *column : columns) {
      // The starting value also remains for a group without members or without a member list.
      QString shown = kMixedValue;
      if (members && !members->isEmpty()) {
        QVariant common;
        bool mixed = false;
        for (const QString &devnum : *members) {
          const QVariant v = common::GetQueryAloneFieldValue(
              *IBDatabase1, QStringLiteral("select %1 from x_device where devnum=:p1").arg(QLatin1String(column)),
              devnum.toLongLong(), QVariant());
          // Unset values do not count as a difference: 24, null, 24 shows 24, while 24, 12 shows
          // kMixedValue. If all are null, the cell is blank.
          if (v.isNull())
            continue;
          if (common.isNull())
            common = v;
          else if (common::EnsureVarToStr(common) != common::EnsureVarToStr(v))
            mixed = true;
        }
        if (!mixed) {
          shown = common.isNull() ? QString() : common::EnsureVarToStr(common);
          // LIVE and the time slots get the same kind of treatment for display here; the
          // comparison above used the raw values.
          if (!common.isNull() && QByteArray(column) == "LIVE")
            shown = rusChar(common);
          else if (!common.isNull() && QByteArray(column).startsWith("TIMESLOT"))
            shown = common::TimeTruncateSeconds(shown);
        }
      }
      mtDeviceGroup.SetValue(row, QLatin1String(column) + QStringLiteral("_CALC"), shown);
    }
  }
}

// Chooses the query by the table's address, so the argument must be this object's own member. It
// reloads just that table; details of a master are refreshed by ScrollMaster.
void TDataMod::Reopen(TMemTable &table)
{
  if (&table == &mtCommServers) {
    fill(table, QStringLiteral("select * from X_CommServer order by Name"));
  } else if (&table == &mtServerChannels) {
    fill(table,
         QStringLiteral(
             "select ch.*, cs.Name as CommServerName, xd.DevType, mo.Name as MobileOperatorName, "
             "xm.Name as ModemName from X_Channel as ch left join X_CommServer as cs on ch.CommServerID = cs.ID "
             "left join X_MobileOperator as mo on ch.MobileOperatorID = mo.ID "
             "left join X_Modem as xm on ch.ModemID = xm.ID left join X_Device as xd on ch.DevNum = xd.DevNum "
             "where ch.CommServerID = :pCSID order by ch.ComPort, ch.Name"),
         currentValue(mtCommServers, "ID", -1));
  } else if (&table == &mtModems) {
    fill(table, QStringLiteral("select xm.* from X_Modem as xm order by xm.Name"));
  } else if (&table == &mtMobileOperators) {
    fill(table, QStringLiteral("select xmo.* from X_MobileOperator as xmo order by xmo.ID"));
  } else if (&table == &mtDevices) {
    // The type is lowercased and searched for any of these fragments, so EK270 matches through
    // 270.
    fill(table, QLatin1String(kDeviceSelect) +
                    QStringLiteral("where lower( xd.DEVTYPE ) similar to '%(260|270|280|290|tc|tk)%' order by xd.DevNum"));
  } else if (&table == &mtDevicesMMS) {
    // These are exact names, unlike the fragment search for mtDevices. A type that matches neither
    // filter appears in neither table.
    fill(table, QLatin1String(kDeviceSelect) +
                    QStringLiteral("where xd.DEVTYPE='FC1' or xd.DEVTYPE='QSonic' order by xd.DevNum"));
  } else if (&table == &mtDeviceGroup) {
    fill(table, QStringLiteral("select xg.* from X_GROUP as xg order by xg.ID"));
    // Must follow the fill, which has just replaced the rows and left their _CALC fields null.
    summariseGroups();
  } else if (&table == &mtGroupDevices) {
    fill(table,
         QStringLiteral("select xgd.*, xg.Name as GroupName, xd.DevType, c.Name as CustName from X_GroupDevice as xgd "
                        "left join X_Group as xg on xgd.GroupID = xg.ID left join X_Device as xd on xgd.DevNum = xd.DevNum "
                        "left join Devices as d on xgd.DevNum = d.DevNum left join Cust as c on d.CustNum = c.CustNum "
                        "where xgd.GroupID = :pGID order by xg.Name, xg.ID "),
         currentValue(mtDeviceGroup, "ID", -1));
  } else if (&table == &mtArchiveNames) {
    fill(table, QStringLiteral("select * from archive_names"));
  }
}

// The two detail tables are missing from the list because they depend on a current master row; the
// ScrollMaster calls load them once the masters are filled.
void TDataMod::OpenAll()
{
  for (TMemTable *t : {&mtCommServers, &mtModems, &mtMobileOperators, &mtDevices, &mtDevicesMMS, &mtDeviceGroup})
    Reopen(*t);
  ScrollMaster(mtCommServers, mtCommServers.RecNo());
  ScrollMaster(mtDeviceGroup, mtDeviceGroup.RecNo());
}

// Makes a row current and brings the dependent table up to date. A row out of range leaves the
// current record alone but still reloads the detail and calls the handler, which also covers an
// empty master.
void TDataMod::ScrollMaster(TMemTable &master, int row)
{
  if (row >= 0 && row < master.RecordCount())
    master.SetRecNo(row);
  if (&master == &mtCommServers) {
    Reopen(mtServerChannels);
    if (FMasterAfterScroll)
      FMasterAfterScroll();
  } else if (&master == &mtDeviceGroup) {
    Reopen(mtGroupDevices);
    if (GroupAfterScroll)
      GroupAfterScroll();
  }
}

bool TDataMod::Locate(TMemTable &table, const QString &field, const QVariant &value)
{
  for (int row = 0; row < table.RecordCount(); ++row)
    if (table.Value(row, field).toString() == value.toString()) {
      table.SetRecNo(row);
      return true;
    }
  return false;
}

namespace {

void fillPick(common::FirebirdDatabase *db, common::ClientDataset &into, const QString &sql, const QVariant &params)
{
  into.Close();
  if (into.FieldCount() == 0) {
    into.AddField(QStringLiteral("DEVTYPE"), common::TFieldType::String).DisplayLabel = QStringLiteral("Тип прибора");
    into.AddField(QStringLiteral("DEVNUM"), common::TFieldType::Variant).DisplayLabel = QStringLiteral("Серийный №");
    into.AddField(QStringLiteral("CUSTNAME"), common::TFieldType::String, 40).DisplayLabel =
        QStringLiteral("Потребитель");
  }
  auto query = common::OpenIBQuery(db, sql, params);
  into.Open();
  for (; !query->eof(); query->next())
    into.AppendRecord({query->value(0), query->value(1), query->value(2)});
  into.First();
}

}  // namespace

void TDataMod::OpenImportedDevices(common::ClientDataset &into) const
{
  fillPick(IBDatabase1, into,
           QStringLiteral("select d.Type as DevType, d.DevNum, c.Name as CustName from Devices as d left join cust as c "
                          "on d.CustNum = c.CustNum where d.devnum not in (select xd.devnum from X_Device as xd) "
                          "order by d.DevNum"),
           {});
}

void TDataMod::OpenSelectedDevices(common::ClientDataset &into, const QVariant &aMMS) const
{
  const QVariant mms = aMMS.isNull() || !aMMS.isValid() ? QVariant() : QVariant(aMMS.toBool() ? 1 : 0);
  fillPick(IBDatabase1, into,
           QStringLiteral(
               "select xd.DevType, xd.DevNum, c.Name as CustName from X_Device as xd left join devices as d on "
               "xd.DevNum = d.DevNum left join cust as c on d.CustNum = c.CustNum where ( ( cast(:pMMS1 as integer) "
               "<> 0 ) and ( ( xd.DevType LIKE 'FC1%' ) or ( xd.DevType LIKE 'QS%' ) ) ) or ( ( cast(:pMMS2 as "
               "integer) = 0 ) and not ( ( xd.DevType LIKE 'FC1%' ) or ( xd.DevType LIKE 'QS%' ) ) ) or ( "
               "COALESCE(cast(:pMMS3 as integer), -1) = -1 ) order by xd.DevNum"),
           QVariantList{mms, mms, mms});
}

}  // namespace quorvel::topology
