#include "topology/DataMod.h"

namespace quorvel::topology {

namespace {

struct FieldDef {
  const char *name;
  const char *label;  // nullptr: hidden
  bool readOnly = false;
  bool calculated = false;
};

void define(TMemTable &table, common::FirebirdDatabase *db, std::initializer_list<FieldDef> fields)
{
  for (const FieldDef &def : fields) {
    common::TDatasetField &f = table.AddField(QString::fromLatin1(def.name), common::TFieldType::Variant);
    f.Visible = def.label != nullptr;
    f.DisplayLabel = def.label ? QString::fromUtf8(def.label) : QString();
    f.ReadOnly = def.readOnly;
    f.Calculated = def.calculated;
  }
  table.HasDataDriver = true;
  table.DataDriverDatabase = db;
  table.Open();
}

}  // namespace

TDataMod::TDataMod(common::FirebirdDatabase *database) : IBDatabase1(database)
{
  define(mtDevices, database,
         {{"DEVTYPE", "Тип"},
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
          {"ADDRESS485", "Адрес на шине RS-485"}});
  for (const char *name : {"TIMESLOTSTART", "TIMESLOTSTOP"})
    mtDevices.FieldByName(QLatin1String(name)).DisplayFormat = QStringLiteral("HH:mm");
  define(mtConnectOpt, database,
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
  define(mtModems, database,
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
  define(mtGroupDevices, database,
         {{"GROUPID", nullptr},
          {"GROUPNAME", "Группа", true},
          {"DEVTYPE", "Тип", true},
          {"DEVNUM", "Серийный №"},
          {"CUSTNAME", "Потребитель", true}});
  define(mtCustInfo, database,
         {{"Name", "Организация"}, {"ADRESS", "Адрес"}, {"PHONE", "Телефон"}, {"PERSON", "ФИО"}, {"DUTY", "Должность"}});
  define(mtDeviceGroup, database, {{"ID", "ID"}, {"NAME", "Название"}});
}

QString TDataMod::CurrentDeviceGroupName() const
{
  const int row = mtDeviceGroup.RecNo();
  return row < 0 ? QString() : mtDeviceGroup.Value(row, QStringLiteral("NAME")).toString();
}

}  // namespace quorvel::topology
